// The dosing cycle's timeline and its edge cases, as a table: for each setup and electrode,
// the ticks that dose and the ticks that record a point. With the dialog's defaults and a
// steady electrode the first tick doses, samples start once the minimum settling time has
// passed, and the third sample below the tolerance records the point on tick 5.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/dosing/dosing_fakes.h"

namespace {

// A potential step that is exact in volts and in millivolts, so slopes and means are exact:
// one step per tick is a slope of 12 steps a minute, 5.859375 mV/min.
constexpr double kStepVolts = 1.0 / 2048;
constexpr double kStepSlopeMvPerMin = kStepVolts * 1000.0 * 60.0 / 5;

double Steady(int) {
    return 0.125;
}
double Rising(int read) {
    return 0.125 + 20 * kStepVolts * read;
}  // 117 mV/min
double OneStepPerTick(int read) {
    return 0.125 + kStepVolts * read;
}

struct Setup {
    double dose = 1.0, minMin = 0.1, maxMin = 1.0, tolerance = 5.0;
    int repeat = 1;
};

struct TimelineCase {
    const char* name;
    Setup setup;
    double (*volts)(int read);
    std::vector<int> doseTicks;
    std::vector<int> recordTicks;  // the last one ends the run
};

class DosingTimelineTest : public testing::TestWithParam<TimelineCase> {};

TEST_P(DosingTimelineTest, DosesAndRecordsOnTheExpectedTicks) {
    const TimelineCase& c = GetParam();
    DosingFixture f;
    f.setup.doseVolumeMl = c.setup.dose;
    f.setup.minSettleMin = c.setup.minMin;
    f.setup.maxSettleMin = c.setup.maxMin;
    f.setup.toleranceMvPerMin = c.setup.tolerance;
    f.setup.repeat = c.setup.repeat;
    f.instrument.volts = c.volts;

    f.cycle.Start(f.setup);
    ASSERT_TRUE(f.cycle.Running());
    std::vector<int> doseTicks, recordTicks;
    int tick = 0;
    while (f.cycle.Running() && tick < 10000) {
        ++tick;
        const std::size_t dosesBefore = f.instrument.dosesSent.size();
        const int countBefore = f.data.count;
        f.cycle.Tick();
        if (f.instrument.dosesSent.size() > dosesBefore) {
            doseTicks.push_back(tick);
        }
        if (f.data.count > countBefore) {
            recordTicks.push_back(tick);
            // The potential stored is the one read at the recording tick.
            EXPECT_EQ(f.data.potential[f.data.count - 1], c.volts(tick - 1) * 1000.0);
        }
    }
    EXPECT_EQ(doseTicks, c.doseTicks);
    EXPECT_EQ(recordTicks, c.recordTicks);
    EXPECT_EQ(f.instrument.reads, tick) << "one analog read a tick";
    EXPECT_EQ(f.data.count, 1 + c.setup.repeat);
    EXPECT_EQ(f.cycle.DosesDone(), c.setup.repeat);

    // Later ticks of the still-running timer do nothing.
    f.cycle.Tick();
    EXPECT_EQ(f.instrument.reads, tick);
}

std::string CaseName(const testing::TestParamInfo<TimelineCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Timeline, DosingTimelineTest,
    testing::Values(
        TimelineCase{"DefaultsNeverSettling", {}, Rising, {1}, {12}},
        TimelineCase{"DefaultsSteady", {}, Steady, {1}, {5}},
        TimelineCase{"MaximumSixSecondsNeverSamples",
                     {.maxMin = 0.1, .repeat = 3},
                     Steady,
                     {1, 3, 5},
                     {2, 4, 6}},
        TimelineCase{"MinimumAboveMaximumWaitsForTheMaximum",
                     {.minMin = 1.0, .maxMin = 0.5},
                     Steady,
                     {1},
                     {6}},
        TimelineCase{"MeanEqualToToleranceDoesNotSettle",
                     {.tolerance = kStepSlopeMvPerMin},
                     OneStepPerTick,
                     {1},
                     {12}},
        TimelineCase{
            "MeanJustBelowToleranceSettles", {.tolerance = 5.859376}, OneStepPerTick, {1}, {5}},
        TimelineCase{"MinimumEqualToElapsedTakesNoSampleThen", {.minMin = 0.25}, Steady, {1}, {7}},
        TimelineCase{"MinimumJustBelowElapsedSamples", {.minMin = 0.2}, Steady, {1}, {6}},
        TimelineCase{"RepeatThreeSteady", {.repeat = 3}, Steady, {1, 6, 11}, {5, 10, 15}},
        TimelineCase{"RepeatTwoNeverSettling", {.repeat = 2}, Rising, {1, 13}, {12, 24}},
        TimelineCase{"MaximumTenMinutes", {.maxMin = 10.0}, Rising, {1}, {120}}),
    CaseName);

class DosingRunTest : public testing::Test, public DosingFixture {};

TEST_F(DosingRunTest, NeverSettlingBarRunsZeroToFiftyFiveThenZero) {
    instrument.volts = Rising;
    cycle.Start(setup);
    owner.positions.clear();
    ASSERT_EQ(RunToEnd(), 12);
    std::vector<int> expected;
    for (int position = 0; position <= 55; position += 5) {
        expected.push_back(position);
    }
    expected.push_back(0);
    EXPECT_EQ(owner.positions, expected);
    EXPECT_EQ(owner.range, 60);
}

TEST_F(DosingRunTest, BarPositionAfterARecordingIsSixtyTimesDosesDone) {
    setup.repeat = 2;
    cycle.Start(setup);
    owner.positions.clear();
    ASSERT_EQ(RunToEnd(), 10);
    EXPECT_EQ(owner.positions, (std::vector<int>{0, 5, 10, 15, 20, 60, 65, 70, 75, 80, 0}));
    EXPECT_EQ(owner.range, 120);
}

TEST_F(DosingRunTest, ASecondRunContinuesTheCurveFromTheLastVolume) {
    setup.repeat = 3;
    cycle.Start(setup);
    ASSERT_EQ(RunToEnd(), 15);
    EXPECT_EQ(owner.lockChanges, (std::vector<bool>{true, false}));

    setup.repeat = 2;
    cycle.Start(setup);
    ASSERT_EQ(RunToEnd(), 10);
    ASSERT_EQ(data.count, 6);
    for (int i = 0; i < data.count; ++i) {
        EXPECT_EQ(data.volume[i], kInitialVolume + i) << i;
    }
    EXPECT_EQ(owner.timerStarts, (std::vector<int>{5000, 5000}))
        << "every Start that finds no run arms the timer again";
}

TEST_F(DosingRunTest, SmallDoseGrowsTheStoreByTheDialogVolumeNotTheVolumeSent) {
    setup.doseVolumeMl = 0.0125;
    setup.repeat = 4;
    cycle.Start(setup);
    ASSERT_GT(RunToEnd(), 0);
    ASSERT_EQ(data.count, 5);
    double expected = kInitialVolume;
    for (int i = 1; i < data.count; ++i) {
        expected = 0.0125 + expected;
        EXPECT_EQ(data.volume[i], expected) << i;
    }
    EXPECT_EQ(instrument.dosesSent, (std::vector<double>(4, 0.013)));
    EXPECT_EQ(instrument.lastChannel, 1);
    EXPECT_EQ(instrument.lastIndex, 0);
    EXPECT_EQ(cycle.Setup().doseVolumeMl, 0.0125);
}

}  // namespace
