#pragma once
#include <cstdint>

// How the box puts a voltage on the wire: a 16-bit count, high byte first, where
// kAnalogZeroCount is zero volts and every count below it adds kAnalogVoltsPerCount.

inline constexpr int kAnalogZeroCount = 32784;
// The converter's scale: kAnalogFullScaleVolts over kAnalogCountsPerFullScale counts. The two
// stay separate so that the conversions below multiply and divide in the receiver's order.
inline constexpr double kAnalogFullScaleVolts = 2.9008;
inline constexpr double kAnalogCountsPerFullScale = 37050.0;
inline constexpr double kAnalogVoltsPerCount = kAnalogFullScaleVolts / kAnalogCountsPerFullScale;

// The count for a voltage, rounded to the nearest count and clamped to 0..65535
// (a NaN reads like an open input: 65535).
std::uint16_t AnalogCountFromVolts(double volts);

// The receiver's conversion, multiplication before division as the program does it.
double VoltsFromAnalogCount(std::uint16_t count);
