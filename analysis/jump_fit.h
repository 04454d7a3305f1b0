#pragma once
#include <cstddef>
#include <optional>
#include <span>

// A potential jump fitted by E(V) = A + B asinh(u) + D (sqrt(1 + u^2) - 1), u = k (V - V0).
//
// Why this shape: close to any equivalence point the charge balance reduces to two species
// that trade places (H+ and OH- for a strong acid, HA and OH- for a weak one, H2A and A2- at
// the first point of a diprotic acid), which makes the electrode's log term an inverse
// hyperbolic sine of the excess titrant. B is the electrode slope over ln 10 (25.7 mV for a
// Nernstian electrode at 25 C), k how sharp the jump is, and V0 is where the excess is zero.
// The D term is the even part that a buffer on one side and the dilution add: it lets the
// flanks differ, so V0 stays on the equivalence point while the inflection moves by D/(B k^2).
// The logarithmic flanks pin V0 even when the steep part falls between two measured points,
// which the derivative of the raw points cannot do.
struct JumpFit {
    double centreMl = 0.0;          // V0
    double centreMv = 0.0;          // A, the potential at V0
    double amplitudeMv = 0.0;       // B; its sign is the direction of the jump
    double steepnessPerMl = 0.0;    // k
    double asymmetryMv = 0.0;       // D
    double centreStdErrorMl = 0.0;  // one standard error of V0 from the fit's covariance
    double residualRmsMv = 0.0;
};

// Fewer points than this leave too few degrees of freedom to judge the fit by.
inline constexpr std::size_t kMinJumpFitPoints = 8;

// Least squares over the given points (volumes rising). V0 is searched inside
// [centreLowMl, centreHighMl]. Empty when the points cannot pin the parameters (too few,
// degenerate, or a centre that ends outside the search range).
std::optional<JumpFit> FitJump(std::span<const double> volumeMl,
                               std::span<const double> potentialMv, double centreLowMl,
                               double centreHighMl);
