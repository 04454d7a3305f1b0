#pragma once

#include <functional>
#include <vector>

#include "instrument/link_fault.h"

// The electrode's potential once it has settled, by the dosing cycle's rule: a reading every
// 5 s, settled when the drift over the last three readings is below the tolerance, or given
// up at the maximum time. Runs on the instrument worker; every wait honours the stop request.

inline constexpr int kSettleReadingIntervalMs = 5000;
inline constexpr int kSettleDriftReadings = 3;

struct SettleRule {
    double toleranceMvPerMin = 5.0;
    int maxSeconds = 120;
};

struct SettleProgress {
    double potentialMv = 0.0;
    double driftMvPerMin = 0.0;  // 0 until there are enough readings
    int elapsedSeconds = 0;
};

struct SettledReading {
    LinkFault fault = LinkFault::kNone;  // kStopped after a stop request
    double potentialMv = 0.0;
    bool settled = false;  // false: the maximum time passed first
};

// The drift in mV/min across the last kSettleDriftReadings readings taken
// kSettleReadingIntervalMs apart; empty readings or too few give a negative value.
double DriftMvPerMin(const std::vector<double>& readingsMv);

// Reads the electrode input until it has settled; progress is called after each reading.
SettledReading ReadSettledPotential(const SettleRule& rule,
                                    const std::function<void(const SettleProgress&)>& progress);
