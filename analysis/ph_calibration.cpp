/*
 * Fits the least-squares line of potential over pH through the buffers and later reads pH back
 * from it. CalibratePh has CheckInput turn bad input away first, because the fit divides by the
 * spread of the pH values. Failure travels as text in the result's error, which PhFromMv answers
 * with an empty optional. A slope outside the acceptance range is no such failure: accepted stays
 * false, but PhFromMv still converts.
 */
#include "analysis/ph_calibration.h"

#include <algorithm>
#include <cmath>

#include "analysis/format_number.h"

namespace {

constexpr double kMinTemperatureC = 0.0;
constexpr double kMaxTemperatureC = 100.0;
constexpr double kNeutralPh = 7.0;

PhCalibration Refused(std::string reason) {
    PhCalibration calibration;
    calibration.error = std::move(reason);
    return calibration;
}

std::string CheckInput(std::span<const PhBuffer> buffers, const PhCalibrationOptions& options) {
    const auto count = static_cast<int>(buffers.size());
    if (count < kMinBuffers || count > kMaxBuffers) {
        return "A calibration takes 2 to 5 buffers, not " + std::to_string(count) + ".";
    }
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (!std::isfinite(buffers[i].ph) || !std::isfinite(buffers[i].potentialMv)) {
            return "Buffer " + std::to_string(i + 1) + " has no pH or no potential.";
        }
        // Looking back at earlier buffers tests each pair once, and those are already known to be
        // finite. The spacing also keeps sxx above zero in CalibratePh.
        for (std::size_t j = 0; j < i; ++j) {
            if (std::fabs(buffers[i].ph - buffers[j].ph) < kMinBufferSpacingPh) {
                return "Buffers " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                       " have the same pH (" + FormatNumber(buffers[i].ph) + ").";
            }
        }
    }
    // NaN compares false with both limits, so it needs the isfinite test.
    if (!std::isfinite(options.temperatureC) || options.temperatureC < kMinTemperatureC ||
        options.temperatureC > kMaxTemperatureC) {
        return "The buffer temperature must lie between 0 and 100 C, not " +
               FormatNumber(options.temperatureC) + ".";
    }
    if (!std::isfinite(options.minSlopePercent) || !std::isfinite(options.maxSlopePercent) ||
        options.minSlopePercent > options.maxSlopePercent) {
        return "The acceptance range of the slope (" + FormatNumber(options.minSlopePercent) +
               " to " + FormatNumber(options.maxSlopePercent) + " %) is not a range.";
    }
    return {};
}

}  // namespace

double TheoreticalSlopeMvPerPh(double temperatureC) {
    // At 25 C this is 0.198416 * 298.15, about 59.16 mV per pH.
    return kNernstMvPerPhPerK * (temperatureC + kZeroCelsiusK);
}

PhCalibration CalibratePh(std::span<const PhBuffer> buffers, const PhCalibrationOptions& options) {
    if (std::string error = CheckInput(buffers, options); !error.empty()) {
        return Refused(std::move(error));
    }
    const double n = static_cast<double>(buffers.size());
    double meanPh = 0.0;
    double meanMv = 0.0;
    for (const PhBuffer& buffer : buffers) {
        meanPh += buffer.ph;
        meanMv += buffer.potentialMv;
    }
    meanPh /= n;
    meanMv /= n;
    double sxx = 0.0;
    double sxy = 0.0;
    for (const PhBuffer& buffer : buffers) {
        sxx += (buffer.ph - meanPh) * (buffer.ph - meanPh);
        sxy += (buffer.ph - meanPh) * (buffer.potentialMv - meanMv);
    }
    PhCalibration calibration;
    calibration.slopeMvPerPh = sxy / sxx;  // sxx > 0: the pHs differ
    // The fitted line runs through the mean point, so following it from there to pH 7 gives the
    // zero point. Buffers of 177 mV at pH 4 and 0 mV at pH 7 have means 5.5 and 88.5, sxx 4.5, sxy
    // -265.5 and slope -59; the zero point is 88.5 - 59 * 1.5 = 0.
    calibration.zeroPointMv = meanMv + calibration.slopeMvPerPh * (kNeutralPh - meanPh);
    calibration.theoreticalSlopeMvPerPh = TheoreticalSlopeMvPerPh(options.temperatureC);
    calibration.slopePercent =
        -calibration.slopeMvPerPh / calibration.theoreticalSlopeMvPerPh * 100.0;
    for (const PhBuffer& buffer : buffers) {
        const double lineMv =
            calibration.zeroPointMv + calibration.slopeMvPerPh * (buffer.ph - kNeutralPh);
        calibration.maxResidualMv =
            std::max(calibration.maxResidualMv, std::fabs(buffer.potentialMv - lineMv));
    }
    calibration.accepted = calibration.slopePercent >= options.minSlopePercent &&
                           calibration.slopePercent <= options.maxSlopePercent;
    return calibration;
}

std::optional<double> PhFromMv(const PhCalibration& calibration, double potentialMv) {
    // Buffers that all gave the same potential make a flat line that is still Ok(), and its slope
    // of 0 cannot be divided by.
    if (!calibration.Ok() || calibration.slopeMvPerPh == 0.0 || !std::isfinite(potentialMv)) {
        return std::nullopt;
    }
    return kNeutralPh + (potentialMv - calibration.zeroPointMv) / calibration.slopeMvPerPh;
}
