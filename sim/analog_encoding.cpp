/*
 * Converts between volts and 16-bit counts on a falling scale, so that 1.0 V becomes 20012.
 */
#include "sim/analog_encoding.h"

#include <cmath>

std::uint16_t AnalogCountFromVolts(double volts) {
    // NaN fails both range comparisons below, and casting it to an integer is undefined.
    if (std::isnan(volts)) {
        return 65535;
    }
    const double count =
        std::round(kAnalogZeroCount - volts * kAnalogCountsPerFullScale / kAnalogFullScaleVolts);
    if (count <= 0.0) {
        return 0;
    }
    if (count >= 65535.0) {
        return 65535;
    }
    return static_cast<std::uint16_t>(count);
}

double VoltsFromAnalogCount(std::uint16_t count) {
    return (kAnalogZeroCount - static_cast<double>(count)) * kAnalogFullScaleVolts /
           kAnalogCountsPerFullScale;
}
