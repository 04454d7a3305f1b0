#pragma once
#include <cstdint>

// How the box puts a voltage on the wire: a 16-bit count, high byte first, where 32784 is
// zero volts and every count below it adds 2.9008 / 37050 V.

inline constexpr int kAnalogZeroCount = 32784;
inline constexpr double kAnalogVoltsPerCount = 2.9008 / 37050.0;

// The count for a voltage, rounded to the nearest count and clamped to 0..65535
// (a NaN reads like an open input: 65535).
std::uint16_t AnalogCountFromVolts(double volts);

// The receiver's conversion, multiplication before division as the program does it.
double VoltsFromAnalogCount(std::uint16_t count);
