#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

// A glass electrode calibrated in 2 to 5 buffers: the least-squares line of potential over
// pH, judged against the Nernst slope at the buffers' temperature and against the limits a
// working electrode keeps. A calibration outside a limit reads no pH: a wrong line gives
// numbers that look right.

// ln(10) R / F in mV per kelvin: the Nernst slope is this times the absolute temperature.
inline constexpr double kNernstMvPerPhPerK = 0.198416;
inline constexpr double kZeroCelsiusK = 273.15;
inline constexpr int kMinBuffers = 2;
inline constexpr int kMaxBuffers = 5;
// Buffers closer than this in pH are the same buffer twice: they fix no slope.
inline constexpr double kMinBufferSpacingPh = 0.01;
// The temperatures a calibration and a sample may have, in C.
inline constexpr double kMinPhTemperatureC = 0.0;
inline constexpr double kMaxPhTemperatureC = 100.0;

// The slope a perfect electrode has at this temperature, in mV per pH unit (positive).
double TheoreticalSlopeMvPerPh(double temperatureC);

struct PhBuffer {
    double ph = 7.0;
    double potentialMv = 0.0;
};

struct PhCalibrationOptions {
    double temperatureC = 25.0;  // of the buffers; 0 to 100
    // The acceptance limits, the common ones for a combined glass electrode whose isotherms
    // cross at pH 7. The slope, as a percent of the theoretical one:
    double minSlopePercent = 95.0;
    double maxSlopePercent = 102.0;
    // The zero point's distance from 0 mV (the potential at pH 7):
    double maxZeroOffsetMv = 30.0;
    // The worst buffer's distance from the line (only three buffers or more have one):
    double maxBufferResidualMv = 3.0;
    // The sample's temperature, when it is not the buffers': the slope follows the absolute
    // temperature, turning about the zero point at pH 7.
    std::optional<double> sampleTemperatureC;
};

// The limits a calibration is judged by.
enum class PhLimit { kSlope, kZeroPoint, kBufferResidual };

// A limit the calibration is outside, and the readable reason ("The slope is 0.6 % of
// Nernst; accepted are 95 to 102 %."), numbers in the "C" locale.
struct PhLimitFailure {
    PhLimit limit = PhLimit::kSlope;
    std::string reason;
};

struct PhCalibration {
    // Negative for a glass electrode: the potential falls as the pH rises.
    double slopeMvPerPh = 0.0;
    // -slopeMvPerPh over the theoretical slope, times 100: 100 for a perfect electrode, below
    // 0 for one wired the wrong way round.
    double slopePercent = 0.0;
    double zeroPointMv = 0.0;  // the line's potential at pH 7
    double theoreticalSlopeMvPerPh = 0.0;
    double maxResidualMv = 0.0;  // the worst buffer's distance from the line (0 for two)
    double maxResidualPh = 0.0;  // the same in pH units, through the slope
    int worstBuffer = -1;        // 0-based, the buffer of maxResidualMv; -1 for two buffers
    // The slope at the sample's temperature, which PhFromMv reads with (slopeMvPerPh when the
    // sample has the buffers' temperature).
    double sampleSlopeMvPerPh = 0.0;
    double sampleTemperatureC = 25.0;
    std::vector<PhLimitFailure> failures;  // the limits it is outside, in PhLimit's order
    bool accepted = false;                 // inside every limit
    std::string error;                     // set when no line could be made; the rest is then zero

    bool Ok() const { return error.empty(); }
    bool Failed(PhLimit limit) const;
};

PhCalibration CalibratePh(std::span<const PhBuffer> buffers,
                          const PhCalibrationOptions& options = {});

// The pH the calibration reads for a potential at the sample's temperature; empty without a
// calibration, for one outside its limits, or without a number.
std::optional<double> PhFromMv(const PhCalibration& calibration, double potentialMv);

// The key a limit has in JSON and settings: "slope", "zero_point", "buffer_residual".
const char* PhLimitKey(PhLimit limit);
