#pragma once
#include <optional>
#include <span>
#include <string>

// A glass electrode calibrated in 2 to 5 buffers: the least-squares line of potential over
// pH, judged against the Nernst slope at the buffers' temperature.

// ln(10) R / F in mV per kelvin: the Nernst slope is this times the absolute temperature.
inline constexpr double kNernstMvPerPhPerK = 0.198416;
inline constexpr double kZeroCelsiusK = 273.15;
inline constexpr int kMinBuffers = 2;
inline constexpr int kMaxBuffers = 5;
// Buffers closer than this in pH are the same buffer twice: they fix no slope.
inline constexpr double kMinBufferSpacingPh = 0.01;

// The slope a perfect electrode has at this temperature, in mV per pH unit (positive).
double TheoreticalSlopeMvPerPh(double temperatureC);

struct PhBuffer {
    double ph = 7.0;
    double potentialMv = 0.0;
};

struct PhCalibrationOptions {
    double temperatureC = 25.0;  // of the buffers; 0 to 100
    // The slope, as a percent of the theoretical one, that counts as a working electrode.
    double minSlopePercent = 95.0;
    double maxSlopePercent = 102.0;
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
    bool accepted = false;       // slopePercent inside the acceptance range
    std::string error;           // set when no line could be made; the rest is then zero

    bool Ok() const { return error.empty(); }
};

PhCalibration CalibratePh(std::span<const PhBuffer> buffers,
                          const PhCalibrationOptions& options = {});

// The pH the calibration reads for a potential; empty without a calibration or a number.
std::optional<double> PhFromMv(const PhCalibration& calibration, double potentialMv);
