#pragma once

#include <string>

// Tick arithmetic of the chart's axes, free of any drawing.

// More steps than any axis takes; a tick loop stops there even when rounding keeps it
// from reaching its end.
inline constexpr int kMaxTickSteps = 1000;

// Steps *value by step and counts the step in *steps. False, leaving *value, when the
// step no longer changes the value (a range narrower than a double resolves at its
// magnitude) or after kMaxTickSteps steps: every tick loop ends.
inline bool AdvanceTick(double* value, double step, int* steps) {
    const double next = *value + step;
    if (next == *value || ++*steps > kMaxTickSteps) {
        return false;
    }
    *value = next;
    return true;
}

// For the range *pMin < *pMax and about nTicks intervals: the step (1, 2 or 5 times a power
// of ten), the first and the last tick, and the range widened to include both ticks.
void ComputeTicks(int nTicks, double* pMin, double* pMax, double* pFirst, double* pLast,
                  double* pStep);

// A tick's label value: 0 within a quarter step of zero, so accumulated rounding does not
// print as 5.55112e-17.
double TickLabelValue(double value, double step);

// value as printf's "%g" prints it in the "C" locale, whatever the process locale is.
std::string FormatG(double value);
