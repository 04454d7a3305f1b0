#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/curve_points.h"

// Equivalence points (EPs) of a titration curve: where the potential jumps, located between
// the measured points. See docs/endpoints.md for the method, its accuracy and its limits.

enum class EndpointMethod {
    // The vertex of the parabola through the three first-derivative values around the
    // steepest interval. Needs nothing but the derivative; on a sharp jump it can only say
    // which interval the EP is in.
    kDerivativeParabola,
    // A jump shape fitted to the points around the steepest interval (see jump_fit.h);
    // falls back to the parabola where the fit cannot be made.
    kJumpFit,
};

// Which jumps count: a titration's EPs all go one way, so a lab names it and a bump the other
// way is never an EP.
enum class JumpDirection {
    kBoth,
    kRising,
    kFalling,
};

struct VolumeWindow {
    double startMl = 0.0;
    double endMl = 0.0;

    bool operator==(const VolumeWindow&) const = default;
};

struct EndpointOptions {
    // A jump counts only if the derivative's extreme reaches this steepness...
    double minSlopeMvPerMl = 10.0;
    // ...the potential changes by this much across its region (the intervals around the
    // extreme down to a tenth of its height above the curve's slope on either side)...
    double minJumpMv = 30.0;
    // ...and the extreme is this many times steeper than the curve on either side of it,
    // before it and after it: the criterion relative to the curve, which lets a weak jump out
    // of a sloping buffer count and keeps a wobble on a steep stretch out.
    double minSlopeRatio = 2.0;
    JumpDirection direction = JumpDirection::kBoth;
    // Single-point outliers (see FindOutliers) are left out before the recognition and
    // reported; false keeps every reading.
    bool rejectOutliers = true;
    // When set, only EPs inside [startMl, endMl] are reported; the points outside still
    // shape the derivative and the fit, so an EP near the edge is located as well as any.
    std::optional<VolumeWindow> window;
    // How many EPs the titration has (0: as many as are found). With fewer found, the
    // missing ones are reported; with more, the ones with the largest jumps are kept.
    int expectedCount = 0;
    // When not empty, EP n is the steepest jump inside endpointWindows[n - 1], and an EP
    // whose window holds none is reported missing: never renumbered. Jumps outside every
    // window are reported as not used. expectedCount is then the number of windows.
    std::vector<VolumeWindow> endpointWindows;
    EndpointMethod method = EndpointMethod::kJumpFit;

    bool operator==(const EndpointOptions&) const = default;
};

// Empty when the options are usable, else why not. FindEndpoints finds nothing with options
// that fail this check.
std::string EndpointOptionsError(const EndpointOptions& options);

struct Endpoint {
    // The EP's number as the results and the reports name it (1-based): its place among the
    // EPs found, unless the options expect EPs in windows of their own.
    int number = 0;
    double volumeMl = 0.0;
    double potentialMv = 0.0;   // at volumeMl, from the fit or interpolated between points
    double slopeMvPerMl = 0.0;  // the first derivative's extreme (signed: < 0 on a falling
                                // curve), as the drawn derivative shows it
    double jumpMv = 0.0;        // signed potential change across the EP's region
    // Half-width of the interval around volumeMl that the method vouches for. The fit: four
    // standard errors of its centre, at least 2 % of the steepest interval. The parabola: out
    // to the far end of the steepest interval, and of each neighbour whose slope the noise
    // could have made the steepest.
    double uncertaintyMl = 0.0;
    EndpointMethod method = EndpointMethod::kDerivativeParabola;  // what located this EP
    // The fit found the jump lopsided (unequal electrons or charges on its two sides): the
    // volume is still where the titrant's excess is zero, not the steepest point.
    bool lopsided = false;
    // The points cannot tell an even jump from a lopsided one: the volume is the shape taken
    // (an even one's inflection, when not lopsided), and the claim spans both shapes' intervals,
    // so it holds the EP either way.
    bool shapeUndecided = false;
};

// An EP the options expect that no jump matched.
struct MissingEndpoint {
    int number = 0;
    std::optional<VolumeWindow> window;  // the window it was looked for in, if any
};

// A jump under way when the run ended: the slope had not fallen back yet.
struct UnfinishedJump {
    double startMl = 0.0;       // where its region begins
    double lastVolumeMl = 0.0;  // the run's last volume
    double slopeMvPerMl = 0.0;  // the steepest slope seen, signed
    // The EP from the points there are, when the slope had passed its extreme and the fit
    // could place it; it is not one of the EPs.
    std::optional<double> estimateMl;
    double estimateUncertaintyMl = 0.0;  // the fit's claim around estimateMl
};

// A reading left out as a single-point outlier.
struct Outlier {
    double volumeMl = 0.0;
    double potentialMv = 0.0;
};

// What the recognition noticed beside the EPs, for the reader to judge them by.
struct EndpointNotes {
    std::vector<MissingEndpoint> missing;
    std::vector<Endpoint> unused;  // jumps found outside every window, or beyond the count
    std::optional<UnfinishedJump> unfinished;
    std::vector<Outlier> outliers;
    std::vector<BackwardStep> backwardSteps;  // in the points as given
    double noiseMv = 0.0;                     // EstimateNoiseMv of the points
};

struct EndpointAnalysis {
    std::vector<Endpoint> endpoints;  // in rising volume (and number)
    EndpointNotes notes;
};

// EPs in rising volume. Works on any prefix of a run: an EP is reported once the slope after
// it has fallen back to the relative criterion, so the answer for a run in progress only
// gains EPs as points arrive (and refines them), and a caller that stops the run "n EPs
// after the start" can rely on the count.
// Where the points are so dense that the noise swamps the secant between neighbours, they are
// first averaged in groups of neighbours for the recognition (the group size follows the
// estimated noise; while it changes as a run grows, an EP near the threshold can come and
// go); the fit always uses the points themselves.
EndpointAnalysis AnalyzeEndpoints(std::span<const double> volumeMl,
                                  std::span<const double> potentialMv,
                                  const EndpointOptions& options = {});
std::vector<Endpoint> FindEndpoints(std::span<const double> volumeMl,
                                    std::span<const double> potentialMv,
                                    const EndpointOptions& options = {});

// The EP numbered `number`, or null when none is.
const Endpoint* EndpointNumbered(std::span<const Endpoint> endpoints, int number);

// The same from points already cleaned.
std::vector<Endpoint> FindEndpoints(const CurvePoints& points, const EndpointOptions& options = {});
