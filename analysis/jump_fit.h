#pragma once
#include <cstddef>
#include <optional>
#include <span>

// A potential jump fitted by E(V) = A + h(u) + D (sqrt(1 + u^2) - 1), u = k (V - V0), where
// h(u) solves (exp(h / b2) - exp(-h / b1)) / 2 = u.
//
// Why this shape: close to any equivalence point the balance reduces to two species that
// trade places (H+ and OH- for a strong acid, HA and OH- for a weak one, Ag+ and Cl- for a
// precipitation, Fe2+ and MnO4- for a redox titration). Each side's potential is the log of
// its own species, so the titrant's excess is a difference of two exponentials of the
// potential: b1 and b2 are the electrode slopes (over ln 10) of the species before and after
// the EP. When the two carry the same charge or electrons, b1 = b2 = B and h = B asinh(u);
// with unequal electrons (Fe2+ by permanganate: 1 and 5) the jump is lopsided and its
// inflection lies off the EP, while V0 stays where the excess is zero. k is how sharp the jump
// is. The D term is the even part that a buffer on one side and the dilution add. The
// logarithmic flanks pin V0 even when the steep part falls between two measured points,
// which the derivative of the raw points cannot do.
//
// A weak acid's (or base's) buffer does not grow exponentially before the EP: the acid left
// saturates at its total. Its charge balance gives the saturated shape, E = A + B ln X with
// 2u (1 - epsilon X) = X - (1 + beta) / (X + beta), beta = 1 / (2 k V0 - 1) (the buffer runs
// out at the titration's start) and epsilon the titrant's own share of a dose after the EP;
// it is taken where it fits clearly better and places V0 better than the even shape.

// A lopsided fit's own terms, signed as JumpFit's: where the points could not tell an even
// jump from a lopsided one, the start of a fit over more points that may.
struct LopsidedAlternative {
    double centreMl = 0.0;
    double centreMv = 0.0;
    double beforeSlopeMv = 0.0;
    double afterSlopeMv = 0.0;
    double steepnessPerMl = 0.0;
};

struct JumpFit {
    double centreMl = 0.0;        // V0
    double centreMv = 0.0;        // A, the potential at V0
    double amplitudeMv = 0.0;     // sqrt(b1 b2), signed: its sign is the direction of the jump
    double beforeSlopeMv = 0.0;   // b1, signed as amplitudeMv
    double afterSlopeMv = 0.0;    // b2, signed as amplitudeMv
    bool lopsided = false;        // b1 and b2 were fitted apart (else b1 = b2)
    double steepnessPerMl = 0.0;  // k
    double asymmetryMv = 0.0;     // D
    // The saturated shape (a weak acid or base): beta, the sample's buffer saturating before
    // the EP ([H+] at the EP over Ka for a weak acid), and epsilon, the titrant's own species'
    // share of a dose after it ([OH-] at the EP over the titrant's concentration). Both 0 for
    // the even and lopsided shapes (a lopsided fit may saturate too, its beta tied to the start
    // the same way; it is not reported).
    bool saturated = false;
    double saturation = 0.0;
    double dilution = 0.0;
    // The amphoteric shape (a buffer on both sides, see FitAmphotericJump).
    bool amphoteric = false;
    // How far the shape itself may place V0 off, whatever the noise (0 where it is exact to
    // well within the fit's error): the amphoteric shape leaves water's own ions out.
    double modelErrorMl = 0.0;
    double centreStdErrorMl = 0.0;  // one standard error of V0 from the fit's covariance
    // How far the lopsided shape's V0 lies from the even one's where the data cannot tell
    // which fits (0 where they can): the centre is known no better than that.
    double shapeSpreadMl = 0.0;
    // The standard error of that other shape's V0 (0 where there is none): the EP may lie
    // anywhere in either shape's interval.
    double otherShapeStdErrorMl = 0.0;
    std::optional<LopsidedAlternative> otherShape;  // that lopsided fit, where there is one
    double residualRmsMv = 0.0;
    // The weighted sum of squares per degree of freedom: about 1 where the shape describes
    // the points to within their errors, far above where it does not.
    double reducedChiSquare = 0.0;
};

// The readings' own scatter, which weights each point's residual: a potential read on the
// steep part of a jump is off by the slope times the volume's error as much as by its noise.
struct ReadingErrors {
    double potentialMv = 0.0;  // one standard deviation; a small floor is applied
    double volumeMl = 0.0;     // one standard deviation (a volume rounded to d: d / sqrt(12))
};

// Fewer points than this leave too few degrees of freedom to judge the fit by.
inline constexpr std::size_t kMinJumpFitPoints = 8;

// Weighted least squares over the given points (volumes rising). V0 is searched inside
// [centreLowMl, centreHighMl]. The lopsided shape is taken only where it fits clearly better
// than the even one. Empty when the points cannot pin the parameters (too few, degenerate, or
// a centre that ends outside the search range).
std::optional<JumpFit> FitJump(std::span<const double> volumeMl,
                               std::span<const double> potentialMv, double centreLowMl,
                               double centreHighMl, const ReadingErrors& errors = {});

// The saturated shape alone, refined from an earlier fit of the same jump (over fewer points,
// say): a weak acid's or base's shape over a whole run, where an even fit from scratch over so
// many points can settle in the wrong valley. A lopsided earlier fit is refined in the
// saturated lopsided form; an even one whose points could not tell it from a lopsided one
// (otherShape) is refined both ways, the lopsided taken where it fits clearly better. Empty
// where it does not converge, starts far off the points (a jump of another kind) or its centre
// ends outside [centreLowMl, centreHighMl].
std::optional<JumpFit> FitSaturatedJump(std::span<const double> volumeMl,
                                        std::span<const double> potentialMv, double centreLowMl,
                                        double centreHighMl, const JumpFit& from,
                                        const ReadingErrors& errors = {});

// An amphoteric EP's shape alone (a diprotic acid's first EP, carbonate to hydrogen
// carbonate), refined from an even fit of the same jump: with the dose past the EP over the
// dose to it t = (V - V0) / V0 and Y = exp(h / B), t = (Y^2 - 1) / (Y^2 + rho Y + 1), the
// charge balance of the three species in amounts, so the sample's dilution drops out; both
// buffers run out a centre's distance from the EP (at the start and at the next EP), and rho
// = 2 k V0. Four parameters: A, B, k, V0. The points must lie inside 0 < V < 2 V0. Empty where
// the earlier fit is lopsided, the start lies far off the points, the refinement fails or its
// centre ends outside [centreLowMl, centreHighMl].
std::optional<JumpFit> FitAmphotericJump(std::span<const double> volumeMl,
                                         std::span<const double> potentialMv, double centreLowMl,
                                         double centreHighMl, const JumpFit& from,
                                         const ReadingErrors& errors = {});

// The saturated shape over a whole run that no earlier fit describes (a run stopped a few
// points past a broad EP, where the region's fit cannot be made): started from a grid over the
// centre and k, then refined as FitSaturatedJump does. direction: the jump's sign (> 0
// rising). Empty where no start is found or the refinement fails.
std::optional<JumpFit> FitSaturatedRun(std::span<const double> volumeMl,
                                       std::span<const double> potentialMv, double centreLowMl,
                                       double centreHighMl, double direction,
                                       const ReadingErrors& errors = {});
