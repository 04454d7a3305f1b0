/*
 * Picks round tick positions for an axis range and formats their labels. The step comes first,
 * then AdvanceTick walks to the tick near each range end.
 */
#include "chart/xy_ticks.h"

#include <charconv>
#include <cmath>

namespace {
constexpr int kSignificantDigits = 6;
// A tick counts as reached within step / 1.9 of a range end.
constexpr double kReachDivisor = 1.9;
}  // namespace

void ComputeTicks(int nTicks, double* pMin, double* pMax, double* pFirst, double* pLast,
                  double* pStep) {
    const double min = *pMin;
    const double max = *pMax;
    const double range = max - min;
    // The largest power of ten not above range / nTicks, then enlarged if that gives too many
    // ticks. For 5 intervals, a range of 20 starts at step 1 and takes 2; a range of 30 takes 5.
    double step = std::pow(10.0, std::floor(std::log10(range / nTicks)));
    if (range / step > 5.0 * nTicks) {
        step = 5.0 * step;
    } else if (range / step > 2.0 * nTicks) {
        step = 2.0 * step;
    }

    // Starts above min and walks down. With step 1, min 0.4 goes 2, 1, 0 and widens the range to
    // 0, while min 0.7 stops at 1 and stays.
    double first = std::floor(min / step + 2.0) * step;
    int steps = 0;
    while (std::fabs(min - first) > step / kReachDivisor) {
        if (!AdvanceTick(&first, -step, &steps)) {
            break;
        }
    }
    double last = first;
    steps = 0;
    while (std::fabs(max - last) > step / kReachDivisor) {
        if (!AdvanceTick(&last, step, &steps)) {
            break;
        }
    }

    if (first < min) {
        *pMin = first;
    }
    if (last > max) {
        *pMax = last;
    }
    *pFirst = first;
    *pLast = last;
    *pStep = step;
}

double TickLabelValue(double value, double step) {
    return std::fabs(value) < step / 4.0 ? 0.0 : value;
}

std::string FormatG(double value) {
    // Six digits with sign, point and exponent fit easily; to_chars writes no terminator, so
    // result.ptr marks the end.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::general, kSignificantDigits);
    return std::string(buffer, result.ptr);
}
