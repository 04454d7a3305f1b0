#include "analysis/endpoint_dose.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/curve_points.h"
#include "analysis/format_number.h"

namespace {

constexpr double kUnknownMl = std::numeric_limits<double>::infinity();
// The calibration's zero point is its potential at this pH.
constexpr double kZeroPointPh = 7.0;

double Sign(EndpointDirection direction) {
    return direction == EndpointDirection::kRising ? 1.0 : -1.0;
}

// The potential's progress towards the target per ml between points from and to.
double ProgressSlope(const CurvePoints& points, std::size_t from, std::size_t to,
                     EndpointDirection direction) {
    return Sign(direction) * (points.potentialMv[to] - points.potentialMv[from]) /
           (points.volumeMl[to] - points.volumeMl[from]);
}

// The volume the straight line through the recent slope still needs; unknown when the
// potential does not move towards the target.
double StraightLineMl(const CurvePoints& points, double gapMv, EndpointDirection direction) {
    const std::size_t last = points.Size() - 1;
    double slope = ProgressSlope(points, last - 1, last, direction);
    if (last >= 2) {
        slope = std::max(slope, ProgressSlope(points, last - 2, last, direction));
    }
    return slope > 0.0 ? gapMv / slope : kUnknownMl;
}

// The inverse slopes of the last three intervals bend down towards zero sooner than the last
// two alone say when the curve is past the flattest point of a buffer region: the parabola
// through them reaches zero where the straight line would still see a long way to go. The
// parabola's first zero past the last middle; farMl when it has none before.
double BentSteepestMl(const CurvePoints& points, EndpointDirection direction, double farMl) {
    const std::size_t last = points.Size() - 1;
    double middleMl[3];
    double inverse[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t to = last - 2 + k;
        const double slope = ProgressSlope(points, to - 1, to, direction);
        if (slope <= 0.0) {
            return farMl;
        }
        middleMl[k] = (points.volumeMl[to - 1] + points.volumeMl[to]) / 2.0;
        inverse[k] = 1.0 / slope;
    }
    // inverse = a t^2 + b t + c with t the volume past the last middle; c > 0.
    const double t0 = middleMl[0] - middleMl[2];
    const double t1 = middleMl[1] - middleMl[2];
    const double c = inverse[2];
    const double a = ((inverse[0] - c) / t0 - (inverse[1] - c) / t1) / (t0 - t1);
    const double b = (inverse[1] - c) / t1 - a * t1;
    const double discriminant = b * b - 4.0 * a * c;
    if (a == 0.0 || discriminant < 0.0) {
        return b < 0.0 ? std::min(farMl, middleMl[2] - c / b) : farMl;
    }
    const double root1 = (-b - std::sqrt(discriminant)) / (2.0 * a);
    const double root2 = (-b + std::sqrt(discriminant)) / (2.0 * a);
    const double low = std::min(root1, root2);
    const double high = std::max(root1, root2);
    const double first = low > 0.0 ? low : high;
    return first > 0.0 ? std::min(farMl, middleMl[2] + first) : farMl;
}

// The volume the jump ahead still needs, unknown unless the slope grows. The inverse of the
// slope, carried on as a straight line through the last two intervals' middles, reaches zero
// at the jump's steepest point, Vj (or sooner, where the last three bend; BentSteepestMl);
// the slope there grows as b / (Vj - V), so the potential
// gains b ln((Vj - V) / (Vj - Vlast)) from the last point on, and the gap takes
// (Vj - Vlast) (1 - exp(-gap / b)), always short of Vj. A growth the noise could make is no
// jump: the last interval must move the potential by more than the tolerance beyond what the
// slope before it would.
double JumpAheadMl(const CurvePoints& points, double gapMv, EndpointDirection direction,
                   double toleranceMv) {
    const std::size_t last = points.Size() - 1;
    if (last < 2) {
        return kUnknownMl;
    }
    const double before = ProgressSlope(points, last - 2, last - 1, direction);
    const double now = ProgressSlope(points, last - 1, last, direction);
    const double intervalMl = points.volumeMl[last] - points.volumeMl[last - 1];
    if (before <= 0.0 || (now - before) * intervalMl <= toleranceMv) {
        return kUnknownMl;
    }
    const double middleBefore = (points.volumeMl[last - 2] + points.volumeMl[last - 1]) / 2.0;
    const double middleNow = (points.volumeMl[last - 1] + points.volumeMl[last]) / 2.0;
    double steepestMl = middleNow + (middleNow - middleBefore) * before / (now - before);
    if (last >= 3) {
        steepestMl = BentSteepestMl(points, direction, steepestMl);
    }
    const double logSlopeMv = now * (steepestMl - middleNow);
    return (steepestMl - points.volumeMl[last]) * -std::expm1(-gapMv / logSlopeMv);
}

}  // namespace

std::string EndpointDoseOptionsError(const EndpointDoseOptions& options) {
    if (!std::isfinite(options.targetMv)) {
        return "The target potential must be a number, not " + FormatNumber(options.targetMv) + ".";
    }
    if (!std::isfinite(options.minDoseMl) || options.minDoseMl <= 0.0) {
        return "The minimum dose must be above 0 ml, not " + FormatNumber(options.minDoseMl) + ".";
    }
    if (!std::isfinite(options.maxDoseMl) || options.maxDoseMl < options.minDoseMl) {
        return "The maximum dose (" + FormatNumber(options.maxDoseMl) +
               " ml) must be at least the minimum (" + FormatNumber(options.minDoseMl) + " ml).";
    }
    if (!std::isfinite(options.toleranceMv) || options.toleranceMv < 0.0) {
        return "The tolerance must be 0 mV or more, not " + FormatNumber(options.toleranceMv) + ".";
    }
    if (!std::isfinite(options.fraction) || options.fraction <= 0.0 || options.fraction > 1.0) {
        return "The share of the volume still needed must be above 0 and at most 1, not " +
               FormatNumber(options.fraction) + ".";
    }
    if (!std::isfinite(options.maxGrowth) || options.maxGrowth < 1.0) {
        return "The growth limit must be a factor of 1 or more, not " +
               FormatNumber(options.maxGrowth) + ".";
    }
    return {};
}

EndpointDirection DirectionToTarget(double startMv, double targetMv) {
    return targetMv >= startMv ? EndpointDirection::kRising : EndpointDirection::kFalling;
}

bool AtOrPastTarget(double potentialMv, const EndpointDoseOptions& options) {
    return Sign(options.direction) * (potentialMv - options.targetMv) >= -options.toleranceMv;
}

std::optional<double> NextEndpointDoseMl(std::span<const double> volumeMl,
                                         std::span<const double> potentialMv,
                                         const EndpointDoseOptions& options) {
    if (!EndpointDoseOptionsError(options).empty()) {
        return std::nullopt;
    }
    const CurvePoints points = CleanCurve(volumeMl, potentialMv);
    if (points.Size() == 0) {
        return std::nullopt;
    }
    const std::size_t last = points.Size() - 1;
    if (AtOrPastTarget(points.potentialMv[last], options)) {
        return 0.0;
    }
    if (points.Size() < 2) {
        return std::sqrt(options.minDoseMl * options.maxDoseMl);
    }
    const double gapMv = Sign(options.direction) * (options.targetMv - points.potentialMv[last]);
    const double jumpAheadMl = JumpAheadMl(points, gapMv, options.direction, options.toleranceMv);
    const double neededMl = std::min(StraightLineMl(points, gapMv, options.direction), jumpAheadMl);
    const double lastDoseMl = points.volumeMl[last] - points.volumeMl[last - 1];
    const double growth = jumpAheadMl < kUnknownMl ? 1.0 : options.maxGrowth;
    double doseMl = std::min(options.fraction * neededMl, growth * lastDoseMl);
    doseMl = std::min(doseMl, neededMl + options.minDoseMl);
    return std::clamp(doseMl, options.minDoseMl, options.maxDoseMl);
}

std::optional<double> PotentialMvForPh(const PhCalibration& calibration, double ph) {
    if (!calibration.Ok() || !calibration.accepted || calibration.sampleSlopeMvPerPh == 0.0 ||
        !std::isfinite(ph)) {
        return std::nullopt;
    }
    return calibration.zeroPointMv + calibration.sampleSlopeMvPerPh * (ph - kZeroPointPh);
}
