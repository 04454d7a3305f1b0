/*
 * Fits a least-squares line of potential over pH through a few buffers, judges it, and turns later
 * potentials into pH. CalibratePh checks its input first and hands back a result that carries only
 * an error when the input is unusable. Otherwise it fits the line, finds the buffer furthest from
 * it, scales the slope to the sample's temperature and passes the result to Judge, which notes
 * each limit exceeded and sets the accepted flag. PhFromMv reads only with a result that has this
 * flag. Nothing is kept between calls: all state travels in the PhCalibration.
 */
#include "analysis/ph_calibration.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/format_number.h"

namespace {

// The pivot of the line: the fit, the residuals and PhFromMv all measure pH from here, so a stored
// zero point has meaning only together with this value.
constexpr double kNeutralPh = 7.0;

// A fixed count of decimals for a reason, the same under every locale.
std::string Fixed(double value, int decimals) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // Fixed notation of a huge value does not fit the buffer (1e100 with one decimal takes 103
    // characters). to_chars then reports an error and FormatNumber takes over.
    return ec == std::errc() ? std::string(buffer, end) : FormatNumber(value);
}

// The other fields keep their defaults, so accepted stays false and PhFromMv returns empty for
// such a result.
PhCalibration Refused(std::string reason) {
    PhCalibration calibration;
    calibration.error = std::move(reason);
    return calibration;
}

bool TemperatureOk(double temperatureC) {
    return std::isfinite(temperatureC) && temperatureC >= kMinPhTemperatureC &&
           temperatureC <= kMaxPhTemperatureC;
}

std::string CheckLimits(const PhCalibrationOptions& options) {
    // A NaN limit has to be caught here: comparisons with NaN are false, so Judge would let every
    // slope pass. Equal minimum and maximum are allowed.
    if (!std::isfinite(options.minSlopePercent) || !std::isfinite(options.maxSlopePercent) ||
        options.minSlopePercent > options.maxSlopePercent) {
        return "The acceptance range of the slope (" + FormatNumber(options.minSlopePercent) +
               " to " + FormatNumber(options.maxSlopePercent) + " %) is not a range.";
    }
    if (!std::isfinite(options.maxZeroOffsetMv) || options.maxZeroOffsetMv < 0.0) {
        return "The zero point's accepted offset must be 0 mV or more, not " +
               FormatNumber(options.maxZeroOffsetMv) + ".";
    }
    if (!std::isfinite(options.maxBufferResidualMv) || options.maxBufferResidualMv < 0.0) {
        return "A buffer's accepted distance from the line must be 0 mV or more, not " +
               FormatNumber(options.maxBufferResidualMv) + ".";
    }
    return {};
}

// Returns the first problem found, or an empty string. CalibratePh relies on what this
// establishes: at least two buffers, finite numbers and pHs that differ.
std::string CheckInput(std::span<const PhBuffer> buffers, const PhCalibrationOptions& options) {
    const auto count = static_cast<int>(buffers.size());
    if (count < kMinBuffers || count > kMaxBuffers) {
        return "A calibration takes 2 to 5 buffers, not " + std::to_string(count) + ".";
    }
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (!std::isfinite(buffers[i].ph) || !std::isfinite(buffers[i].potentialMv)) {
            return "Buffer " + std::to_string(i + 1) + " has no pH or no potential.";
        }
        // Compares each buffer with the earlier ones only, so a pair is tested once and the
        // message names the lower number first. pH 7.000 and 7.005 are refused; without this the
        // fit could divide by an sxx of zero or close to it.
        for (std::size_t j = 0; j < i; ++j) {
            if (std::fabs(buffers[i].ph - buffers[j].ph) < kMinBufferSpacingPh) {
                return "Buffers " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                       " have the same pH (" + FormatNumber(buffers[i].ph) + ").";
            }
        }
    }
    if (!TemperatureOk(options.temperatureC)) {
        return "The buffer temperature must lie between 0 and 100 C, not " +
               FormatNumber(options.temperatureC) + ".";
    }
    if (options.sampleTemperatureC && !TemperatureOk(*options.sampleTemperatureC)) {
        return "The sample temperature must lie between 0 and 100 C, not " +
               FormatNumber(*options.sampleTemperatureC) + ".";
    }
    return CheckLimits(options);
}

// Each limit the line is outside, with what was found and what is accepted.
void Judge(std::span<const PhBuffer> buffers, const PhCalibrationOptions& options,
           PhCalibration* c) {
    if (c->slopePercent < options.minSlopePercent || c->slopePercent > options.maxSlopePercent) {
        std::string reason = "The slope is " + Fixed(c->slopePercent, 1) + " % of Nernst";
        // A rising line makes slopePercent negative: +59.16 mV per pH at 25 C is about -100 %,
        // which the default minimum of 95 turns away.
        if (c->slopeMvPerPh > 0.0) {
            // The one fault that gives a perfect-looking slope with the wrong sign.
            reason +=
                " (the potential rises with the pH: is the electrode connected the wrong "
                "way round?)";
        }
        reason += "; accepted are " + FormatNumber(options.minSlopePercent) + " to " +
                  FormatNumber(options.maxSlopePercent) + " %.";
        // The three checks do not exclude each other, so one calibration can collect several
        // failures. Their order here is what keeps the list in PhLimit's order.
        c->failures.push_back({PhLimit::kSlope, std::move(reason)});
    }
    if (std::fabs(c->zeroPointMv) > options.maxZeroOffsetMv) {
        c->failures.push_back(
            {PhLimit::kZeroPoint, "The zero point (the potential at pH 7) is " +
                                      Fixed(c->zeroPointMv, 1) + " mV; accepted are -" +
                                      FormatNumber(options.maxZeroOffsetMv) + " to " +
                                      FormatNumber(options.maxZeroOffsetMv) + " mV."});
    }
    // worstBuffer is still -1 for two buffers, and must not be used as an index then.
    if (c->worstBuffer >= 0 && c->maxResidualMv > options.maxBufferResidualMv) {
        const PhBuffer& worst = buffers[static_cast<std::size_t>(c->worstBuffer)];
        c->failures.push_back({PhLimit::kBufferResidual,
                               "Buffer " + std::to_string(c->worstBuffer + 1) + " (pH " +
                                   Fixed(worst.ph, 2) + ") lies " + Fixed(c->maxResidualMv, 1) +
                                   " mV (" + Fixed(c->maxResidualPh, 2) +
                                   " pH) off the line; accepted are at most " +
                                   FormatNumber(options.maxBufferResidualMv) + " mV."});
    }
    c->accepted = c->failures.empty();
}

}  // namespace

// At 25 C this is 0.198416 * 298.15, about 59.16 mV per pH.
double TheoreticalSlopeMvPerPh(double temperatureC) {
    return kNernstMvPerPhPerK * (temperatureC + kZeroCelsiusK);
}

// Also false for every limit when the calibration was refused, since nothing was judged then; Ok()
// tells the two cases apart.
bool PhCalibration::Failed(PhLimit limit) const {
    return std::any_of(failures.begin(), failures.end(),
                       [limit](const PhLimitFailure& f) { return f.limit == limit; });
}

const char* PhLimitKey(PhLimit limit) {
    switch (limit) {
        case PhLimit::kSlope:
            return "slope";
        case PhLimit::kZeroPoint:
            return "zero_point";
        case PhLimit::kBufferResidual:
            return "buffer_residual";
    }
    // Reached only by a value outside the enumerators.
    return "";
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
    // Sums about the means. For pH 4 at 170 mV and pH 7 at -4 mV the means are 5.5 and 83, sxx is
    // 4.5 and sxy is -261, which gives a slope of -58 mV per pH.
    double sxx = 0.0;
    double sxy = 0.0;
    for (const PhBuffer& buffer : buffers) {
        sxx += (buffer.ph - meanPh) * (buffer.ph - meanPh);
        sxy += (buffer.ph - meanPh) * (buffer.potentialMv - meanMv);
    }
    PhCalibration calibration;
    calibration.slopeMvPerPh = sxy / sxx;  // sxx > 0: the pHs differ
    // The fitted line passes through the point of the means, so it is followed from there to pH 7:
    // 83 - 58 * 1.5 = -4 mV in the example above.
    calibration.zeroPointMv = meanMv + calibration.slopeMvPerPh * (kNeutralPh - meanPh);
    calibration.theoreticalSlopeMvPerPh = TheoreticalSlopeMvPerPh(options.temperatureC);
    calibration.slopePercent =
        -calibration.slopeMvPerPh / calibration.theoreticalSlopeMvPerPh * 100.0;
    // Two buffers lie on their line by construction: no residual to judge.
    if (buffers.size() > 2) {
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const double lineMv =
                calibration.zeroPointMv + calibration.slopeMvPerPh * (buffers[i].ph - kNeutralPh);
            const double residualMv = std::fabs(buffers[i].potentialMv - lineMv);
            // The test for a negative index takes the first buffer even when its residual is 0.
            // After that only a larger residual replaces it, so the earliest of equals is named.
            if (calibration.worstBuffer < 0 || residualMv > calibration.maxResidualMv) {
                calibration.maxResidualMv = residualMv;
                calibration.worstBuffer = static_cast<int>(i);
            }
        }
        // A flat line has no pH equivalent for a distance in mV; maxResidualPh then stays 0.
        if (calibration.slopeMvPerPh != 0.0) {
            calibration.maxResidualPh =
                calibration.maxResidualMv / std::fabs(calibration.slopeMvPerPh);
        }
    }
    calibration.sampleTemperatureC = options.sampleTemperatureC.value_or(options.temperatureC);
    // Scales by the ratio of absolute temperatures: -58 at 25 C becomes about -62.86 for a sample
    // at 50 C. The zero point is left alone, and slopePercent still refers to the buffers'
    // temperature.
    calibration.sampleSlopeMvPerPh = calibration.slopeMvPerPh *
                                     (calibration.sampleTemperatureC + kZeroCelsiusK) /
                                     (options.temperatureC + kZeroCelsiusK);
    // Has to come last, as it reads the slope, zero point and residuals set above.
    Judge(buffers, options, &calibration);
    return calibration;
}

std::optional<double> PhFromMv(const PhCalibration& calibration, double potentialMv) {
    // The zero test protects the division below; limits that admit 0 % would let a flat line be
    // accepted.
    if (!calibration.Ok() || !calibration.accepted || calibration.sampleSlopeMvPerPh == 0.0 ||
        !std::isfinite(potentialMv)) {
        return std::nullopt;
    }
    // The line solved for pH: with a zero point of -4 mV and a slope of -58, 112 mV reads as 7 +
    // 116 / -58 = 5. The result is not held to the range of the buffers.
    return kNeutralPh + (potentialMv - calibration.zeroPointMv) / calibration.sampleSlopeMvPerPh;
}
