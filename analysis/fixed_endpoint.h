#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/curve_points.h"

// A fixed endpoint (FP): the volume at which the curve reaches a set potential or a set pH,
// such as pH 8.2 and 4.5 for the p and m alkalinities of a water. It is read off the curve,
// not recognised: the first crossing in rising volume, interpolated linearly between the two
// measured points that bracket it.

enum class FixedQuantity { kPotentialMv, kPh };

struct FixedTarget {
    FixedQuantity quantity = FixedQuantity::kPh;
    double value = 0.0;  // mV or pH
};

// Bounds that catch a slip of the finger, not a chemist's choice.
inline constexpr double kMinTargetPh = -2.0;
inline constexpr double kMaxTargetPh = 16.0;
inline constexpr double kMaxTargetMv = 5000.0;  // either sign
inline constexpr int kMaxFixedEndpoints = 10;

// "8.2pH,4.5pH,250mV": targets separated by commas, each a plain decimal with its unit right
// after it (pH or mV, in any case). False with a reason ("'8,2pH' is not a target: write it
// like 8.2pH or 250mV") for anything else, a target out of range, or more than
// kMaxFixedEndpoints of them.
bool ParseFixedTargets(std::string_view text, std::vector<FixedTarget>* targets,
                       std::string* error);
// The targets as ParseFixedTargets reads them: "8.2pH,250mV".
std::string FixedTargetsText(std::span<const FixedTarget> targets);
// "pH 8.20" or "250.0 mV", as the readable lines name a target.
std::string TargetText(const FixedTarget& target);

struct FixedEndpoint {
    int number = 0;  // 1-based, in the order asked for: FP1, FP2, ...
    FixedTarget target;
    double volumeMl = 0.0;     // where the curve reaches the target
    double potentialMv = 0.0;  // there, interpolated as the volume is
    // Why there is no volume: the curve never reaches the target, or the target cannot be
    // read on it (a pH without a calibration); a whole sentence that names the FP.
    std::string error;

    bool Reached() const { return error.empty(); }
};

// "FP1 (pH 8.20)".
std::string FixedEndpointName(int number, const FixedTarget& target);

// The first crossing of target by `values`, one per point of `points` (their potentials for
// a mV target, their pH for a pH one), in rising volume. A point right on the target is the
// crossing; otherwise the first interval whose two points lie on either side of it, and the
// volume where the line between them meets it. A curve that never reaches it gets the range
// it does cover: "FP1 (pH 8.20) not reached: the curve stays between pH 3.10 and 6.90."
FixedEndpoint LocateFixedEndpoint(int number, const FixedTarget& target, const CurvePoints& points,
                                  std::span<const double> values);

// An FP whose target cannot be read on the curve: "FP1 (pH 8.20) cannot be evaluated: "
// and the reason.
FixedEndpoint FixedEndpointNotEvaluated(int number, const FixedTarget& target,
                                        const std::string& reason);

// The FP numbered `number`, or null when none is.
const FixedEndpoint* FixedEndpointNumbered(std::span<const FixedEndpoint> fixedEndpoints,
                                           int number);
