#include "analysis/dynamic_dose.h"

#include <algorithm>
#include <cmath>

#include "analysis/curve_points.h"
#include "analysis/format_number.h"

namespace {

// The slope is taken as the steeper of the last interval and the last two together. The
// last interval alone sees the jump coming first; the two together halve the noise on a
// flat stretch and keep the dose small for one more step right after the steepest interval.
double RecentSlopeMvPerMl(const CurvePoints& points) {
    const std::size_t last = points.Size() - 1;
    const auto secant = [&](std::size_t from) {
        return std::fabs((points.potentialMv[last] - points.potentialMv[from]) /
                         (points.volumeMl[last] - points.volumeMl[from]));
    };
    const double lastInterval = secant(last - 1);
    return last >= 2 ? std::max(lastInterval, secant(last - 2)) : lastInterval;
}

}  // namespace

std::string DynamicDoseOptionsError(const DynamicDoseOptions& options) {
    if (!std::isfinite(options.targetStepMv) || options.targetStepMv <= 0.0) {
        return "The target potential step must be above 0 mV, not " +
               FormatNumber(options.targetStepMv) + ".";
    }
    if (!std::isfinite(options.minDoseMl) || options.minDoseMl <= 0.0) {
        return "The minimum dose must be above 0 ml, not " + FormatNumber(options.minDoseMl) + ".";
    }
    if (!std::isfinite(options.maxDoseMl) || options.maxDoseMl < options.minDoseMl) {
        return "The maximum dose (" + FormatNumber(options.maxDoseMl) +
               " ml) must be at least the minimum (" + FormatNumber(options.minDoseMl) + " ml).";
    }
    if (!std::isfinite(options.maxGrowth) || options.maxGrowth < 1.0) {
        return "The growth limit must be a factor of 1 or more, not " +
               FormatNumber(options.maxGrowth) + ".";
    }
    return {};
}

double StartDoseMl(const DynamicDoseOptions& options) {
    return std::sqrt(options.minDoseMl * options.maxDoseMl);
}

std::optional<double> NextDoseMl(std::span<const double> volumeMl,
                                 std::span<const double> potentialMv,
                                 const DynamicDoseOptions& options) {
    if (!DynamicDoseOptionsError(options).empty()) {
        return std::nullopt;
    }
    const CurvePoints points = CleanCurve(volumeMl, potentialMv);
    if (points.Size() < 2) {
        return StartDoseMl(options);
    }
    const double slopeMvPerMl = RecentSlopeMvPerMl(points);
    double doseMl = slopeMvPerMl > 0.0 ? options.targetStepMv / slopeMvPerMl : options.maxDoseMl;
    const std::size_t last = points.Size() - 1;
    const double lastDoseMl = points.volumeMl[last] - points.volumeMl[last - 1];
    doseMl = std::min(doseMl, options.maxGrowth * lastDoseMl);
    return std::clamp(doseMl, options.minDoseMl, options.maxDoseMl);
}
