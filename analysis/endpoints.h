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

struct VolumeWindow {
    double startMl = 0.0;
    double endMl = 0.0;
};

struct EndpointOptions {
    // A jump counts only if the derivative's extreme reaches this steepness...
    double minSlopeMvPerMl = 50.0;
    // ...and the potential changes by this much across its region (the run of intervals
    // around the extreme whose slope has the same sign and at least a tenth of the extreme).
    double minJumpMv = 30.0;
    // When set, only EPs inside [startMl, endMl] are reported; the points outside still
    // shape the derivative and the fit, so an EP near the edge is located as well as any.
    std::optional<VolumeWindow> window;
    EndpointMethod method = EndpointMethod::kJumpFit;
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
    // standard errors of its centre, at least 2 % of the steepest interval (half of it where
    // dense points were averaged). The parabola: out to the far end of the steepest interval,
    // and of each neighbour whose slope the noise could have made the steepest.
    double uncertaintyMl = 0.0;
    EndpointMethod method = EndpointMethod::kDerivativeParabola;  // what located this EP
};

// EPs in rising volume. Works on any prefix of a run: an EP is reported once the slope after
// it has fallen back below a tenth of its extreme, so the answer for a run in progress only
// ever gains EPs as points arrive (and refines them), and a caller that stops the run
// "n EPs after the start" can rely on the count.
// Where the points are so dense that the noise swamps the secant between neighbours, they are
// first averaged in groups of neighbours (the group size follows the estimated noise; while
// it changes as a run grows, an EP near the threshold can come and go).
std::vector<Endpoint> FindEndpoints(std::span<const double> volumeMl,
                                    std::span<const double> potentialMv,
                                    const EndpointOptions& options = {});
// The EP numbered `number`, or null when none is.
const Endpoint* EndpointNumbered(std::span<const Endpoint> endpoints, int number);

// The same from points already cleaned.
std::vector<Endpoint> FindEndpoints(const CurvePoints& points, const EndpointOptions& options = {});
