/*
 * Drives a dosing cycle by hand, calling Tick directly where a real window would use a timer, so
 * each tick stands for five seconds without any waiting. A test scripts the fake electrode and
 * burette, calls Start, then ticks and possibly calls Stop. It checks the outcome in the calls the
 * fake owner recorded, the doses sent, the point store and the message sink. Those records pile up
 * over a test, so a test that looks at one step alone clears them first.
 */
#include "dosing/dosing_cycle.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/dosing/dosing_fakes.h"

namespace {

// googletest builds a new fixture object for each test, so every test begins with an idle cycle
// and a store holding just the first point.
class DosingCycleTest : public testing::Test, public DosingFixture {};

TEST_F(DosingCycleTest, StartLocksResetsAndArmsAFiveSecondTimer) {
    // A run stopped half-way leaves its counters behind.
    setup.repeat = 3;
    cycle.Start(setup);
    for (int tick = 0; tick < 8; ++tick) {
        cycle.Tick();
    }
    cycle.Stop();
    ASSERT_GT(cycle.DosesDone(), 0);
    ASSERT_GT(cycle.ElapsedSeconds(), 0);
    // Assigning a new value keeps the object the cycle was constructed with and wipes its records,
    // so the checks below see the second Start alone.
    owner = FakeOwner();
    instrument.reads = 0;

    setup.maxSettleMin = 0.1;
    setup.repeat = 7;
    cycle.Start(setup);
    EXPECT_EQ(owner.lockChanges, std::vector<bool>{true});
    EXPECT_EQ(cycle.MaxSeconds(), 6);
    EXPECT_EQ(cycle.ElapsedSeconds(), 0);
    EXPECT_EQ(cycle.DosesDone(), 0);
    // 0.1 min is 6 s for each dose, and 6 s times 7 repeats gives 42.
    EXPECT_EQ(owner.range, 42);
    EXPECT_EQ(owner.positions, std::vector<int>{0});
    EXPECT_EQ(owner.timerStarts, std::vector<int>{5000});
    EXPECT_TRUE(cycle.Running());
    EXPECT_EQ(instrument.reads, 0) << "nothing is read before the first tick";
}

TEST_F(DosingCycleTest, MaximumSecondsAreTruncatedAndTheRangeIsNotCutTo16Bits) {
    const struct {
        double maxMin;
        int repeat;
        int maxSeconds;
        // The last case is 600 s times 1000 repeats; cut to 16 bits, 600000 would become 10176.
        int range;
    } kCases[] = {{0.1, 1, 6, 6}, {1.0, 3, 60, 180}, {0.15, 2, 9, 18}, {10.0, 1000, 600, 600000}};
    for (const auto& c : kCases) {
        setup.maxSettleMin = c.maxMin;
        setup.repeat = c.repeat;
        cycle.Start(setup);
        cycle.Stop();
        EXPECT_EQ(cycle.MaxSeconds(), c.maxSeconds) << c.maxMin;
        EXPECT_EQ(owner.range, c.range) << c.maxMin;
    }
}

TEST_F(DosingCycleTest, WithoutATimerNoRunStartsAndTheSetupStaysLocked) {
    owner.timerAvailable = false;
    cycle.Start(setup);
    EXPECT_FALSE(cycle.Running());
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Not enough timers available for this window.");
    EXPECT_EQ(sink.messages[0].caption, "Quorvane Application");
    EXPECT_EQ(owner.lockChanges, std::vector<bool>{true});

    // A tick that still arrives after the refused start must neither read nor dose.
    cycle.Tick();
    EXPECT_EQ(instrument.reads, 0);
    EXPECT_TRUE(instrument.dosesSent.empty());
}

TEST_F(DosingCycleTest, TicksOutsideARunDoNothing) {
    cycle.Tick();
    EXPECT_EQ(instrument.reads, 0);
    EXPECT_TRUE(owner.voltageTexts.empty()) << "the voltage field stays empty until a run";
    EXPECT_EQ(owner.refreshes, 0);
}

TEST_F(DosingCycleTest, EachTickShowsTheReadingBeforeDosing) {
    instrument.volts = [](int) { return 0.123456; };
    bool readBeforeDose = false;
    // The hook runs inside the dose, so a count of one there proves that this tick's reading came
    // first.
    instrument.duringDose = [&] { readBeforeDose = instrument.reads == 1; };
    cycle.Start(setup);
    cycle.Tick();
    EXPECT_TRUE(readBeforeDose);
    EXPECT_EQ(owner.voltageTexts, std::vector<std::string>{"123.46"});
    EXPECT_EQ(owner.refreshes, 1);
    // Exact equality holds because the full value is kept; only the text is rounded to two
    // decimals.
    EXPECT_EQ(cycle.CurrentMv(), 0.123456 * 1000.0);
    EXPECT_EQ(cycle.ElapsedSeconds(), 5);
}

TEST_F(DosingCycleTest, VoltageTextIsFivePointTwoInTheCLocale) {
    const double kMillivolts[] = {123.456, 1.5, -1.5, 0.0, -0.004, 12345.678, -987.654, 9.995};
    // Copied into a string because a later setlocale call may overwrite the buffer the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    cycle.Start(setup);
    int read = 0;
    // Each call takes the next value, so the array lasts only if a tick reads exactly once.
    instrument.volts = [&](int) { return kMillivolts[read++] / 1000.0; };
    for (std::size_t i = 0; i < std::size(kMillivolts); ++i) {
        cycle.Tick();
    }
    // The expected texts must be formatted with a decimal point, whatever locale was active during
    // the ticks.
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(owner.voltageTexts.size(), std::size(kMillivolts));
    for (std::size_t i = 0; i < std::size(kMillivolts); ++i) {
        char expected[64];
        // Dividing and multiplying by 1000 repeats the rounding the reading went through, so a
        // value near a rounding edge such as 9.995 gives the same digits.
        std::snprintf(expected, sizeof expected, "%5.2lf", kMillivolts[i] / 1000.0 * 1000.0);
        EXPECT_EQ(owner.voltageTexts[i], expected);
    }
    EXPECT_EQ(owner.voltageTexts[1], " 1.50");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(comma) << "de_DE.UTF-8 is missing, so the locale was not exercised";
}

TEST_F(DosingCycleTest, ExitDuringARunStopsTheTimerAndKeepsThePointsAndTheDoseGivenUnmeasured) {
    setup.repeat = 3;
    instrument.volts = [](int read) { return 0.1 + read / 1e7; };  // settles, yet distinct
    cycle.Start(setup);
    // The first dose goes out at tick 1 and has its point by tick 5; tick 6 sends the second, and
    // tick 7 leaves it still settling.
    for (int tick = 0; tick < 7; ++tick) {
        cycle.Tick();
    }
    ASSERT_EQ(data.count, 2);
    ASSERT_EQ(instrument.dosesSent.size(), 2u) << "the second dose went out at tick 6";
    owner.lockChanges.clear();
    cycle.Stop();
    EXPECT_FALSE(cycle.Running());
    EXPECT_EQ(owner.timerStops, 1);
    EXPECT_EQ(owner.lockChanges, std::vector<bool>{false}) << "Stop releases the setup";
    EXPECT_EQ(owner.positions.back(), 0);
    // The dose of tick 6 had no reading after it that settled: no point, but it counts.
    EXPECT_EQ(data.count, 2);
    EXPECT_EQ(data.unmeasuredMl, 1.0);
    // Only a dose whose point was recorded counts as done, so two sent doses give one here.
    EXPECT_EQ(cycle.DosesDone(), 1);
    const int reads = instrument.reads;
    cycle.Tick();
    EXPECT_EQ(instrument.reads, reads);
    EXPECT_EQ(instrument.dosesSent.size(), 2u) << "no dose after Exit";
    EXPECT_EQ(data.count, 2);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text,
              "The run has stopped. 1.000 ml was given after the last point and not measured; "
              "the next point's volume includes it.");

    cycle.Stop();
    EXPECT_EQ(owner.timerStops, 1) << "Exit outside a run leaves the timer alone";
    EXPECT_EQ(data.unmeasuredMl, 1.0) << "the dose is counted once";
    EXPECT_EQ(sink.messages.size(), 1u);
}

TEST_F(DosingCycleTest, ATickArrivingDuringATickReturnsAtOnce) {
    int nestedTicks = 0;
    instrument.duringDose = [&] {
        // Timer messages dispatched by a burette message box; only the first dose nests, so
        // a missing guard shows as extra doses rather than endless recursion.
        if (++nestedTicks == 1) {
            cycle.Tick();
            cycle.Tick();
        }
    };
    cycle.Start(setup);
    cycle.Tick();
    EXPECT_EQ(nestedTicks, 1);
    EXPECT_EQ(instrument.reads, 1);
    EXPECT_EQ(instrument.dosesSent.size(), 1u);
    // The two refused ticks add no time; had they counted, this would be 15.
    EXPECT_EQ(cycle.ElapsedSeconds(), 5);

    instrument.duringDose = nullptr;
    cycle.Tick();
    EXPECT_EQ(instrument.reads, 2) << "the guard is released after the tick";
}

TEST_F(DosingCycleTest, AFullStoreGetsNoFurtherDoseAndEndsTheRunWithAMessage) {
    // Leaves room for exactly one more point, so the store fills while two of the three repeats
    // are still due.
    data.count = MAX_POINTS - 1;
    setup.repeat = 3;
    cycle.Start(setup);
    ASSERT_EQ(RunToEnd(), 6);  // one point recorded at tick 5, then the store is full
    EXPECT_EQ(data.count, MAX_POINTS);
    EXPECT_EQ(instrument.dosesSent.size(), 1u);
    EXPECT_EQ(owner.lockChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(owner.positions.back(), 0);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].text.find("full"), std::string::npos);
    EXPECT_EQ(sink.messages[0].caption, "Quorvane");
}

TEST_F(DosingCycleTest, APointThatFindsTheStoreFullIsRefused) {
    cycle.Start(setup);
    cycle.Tick();  // doses
    const double lastVolume = data.volume[0];
    data.count = MAX_POINTS;  // filled while the potential settles
    // Marks the last slot with a known volume; a point written there would carry a larger one,
    // since the dose is added to it.
    data.volume[MAX_POINTS - 1] = lastVolume;
    // Tick 1 has already run, so these four end at tick 5, when the settled point would have been
    // stored.
    ASSERT_EQ(RunToEnd(), 4);
    EXPECT_EQ(data.count, MAX_POINTS);
    EXPECT_EQ(data.volume[MAX_POINTS - 1], lastVolume);
    EXPECT_EQ(owner.lockChanges, (std::vector<bool>{true, false}));
    ASSERT_EQ(sink.messages.size(), 1u);
}

}  // namespace
