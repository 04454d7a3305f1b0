/*
 * Polls the electrode on a fixed schedule until its drift is small enough, the time runs out, a
 * link fault occurs or a stop is requested. Each reading joins a list from which DriftMvPerMin
 * judges the latest few.
 */
#include "workspace/settled_reading.h"

#include <cmath>
#include <cstdint>

#include "instrument/box_protocol.h"
#include "platform/clock.h"
#include "platform/stop_request.h"

namespace {

constexpr double kMsPerMin = 60000.0;

}  // namespace

double DriftMvPerMin(const std::vector<double>& readingsMv) {
    if (readingsMv.size() < static_cast<std::size_t>(kSettleDriftReadings)) {
        return -1.0;
    }
    const double spanMv = readingsMv.back() - readingsMv[readingsMv.size() - kSettleDriftReadings];
    // Three readings span two intervals: 10000 ms, or 1/6 min. A change of 0.5 mV is thus 3
    // mV/min.
    const double spanMin = (kSettleDriftReadings - 1) * kSettleReadingIntervalMs / kMsPerMin;
    return std::fabs(spanMv) / spanMin;
}

SettledReading ReadSettledPotential(const SettleRule& rule,
                                    const std::function<void(const SettleProgress&)>& progress) {
    const std::int64_t startMs = ClockMs();
    std::int64_t nextMs = startMs;
    std::vector<double> readingsMv;
    while (true) {
        // Clears any earlier fault, so the check below sees only this reading's.
        TakeLinkFault();
        const double volts = ReadPotential(kElectrodeInput);
        if (const LinkFault fault = TakeLinkFault(); fault != LinkFault::kNone) {
            return {fault, 0.0, false};
        }
        readingsMv.push_back(volts * kMvPerVolt);
        const double drift = DriftMvPerMin(readingsMv);
        const auto elapsedS = static_cast<int>((ClockMs() - startMs) / 1000);
        progress({readingsMv.back(), drift < 0.0 ? 0.0 : drift, elapsedS});
        if (drift >= 0.0 && drift < rule.toleranceMvPerMin) {
            return {LinkFault::kNone, readingsMv.back(), true};
        }
        if (elapsedS >= rule.maxSeconds) {
            return {LinkFault::kNone, readingsMv.back(), false};
        }
        // Counted from the previous due time, so the time a reading takes does not add up.
        nextMs += kSettleReadingIntervalMs;
        SleepUntilMs(nextMs);
        if (StopRequested()) {
            return {LinkFault::kStopped, 0.0, false};
        }
    }
}
