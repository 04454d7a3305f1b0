// Titrating to a set potential inside the cycle: the fake electrode draws a curve over the
// volume dosed so far; the run shrinks its doses towards the target, holds there, doses the
// minimum again when the reading goes back, and ends at the target, the repeat count or the
// maximum volume.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "tests/dosing/dosing_fakes.h"

namespace {

constexpr double kMaxDoseMl = 1.0;
constexpr double kMinDoseMl = 0.01;
constexpr double kToleranceMv = 1.0;  // the cycle's, as stated for endpoint runs
constexpr double kJumpAtMl = 50.0;
constexpr double kStartMl = DosingFixture::kInitialVolume;

// A strong acid titrated to its EP at 50 ml: 0.1 mol/l of excess acid (or base) per 50 ml,
// water's own ions at the EP, a Nernstian electrode at 400 mV at pH 0. The potential falls.
double StrongAcidMv(double volumeMl) {
    const double excessMolPerL = 0.1 * (kJumpAtMl - volumeMl) / 50.0;
    const double hydrogenMolPerL =
        excessMolPerL / 2.0 + std::sqrt(excessMolPerL * excessMolPerL / 4.0 + 1e-14);
    return 400.0 + 59.16 * std::log10(hydrogenMolPerL);
}
double PhMv(double ph) {
    return 400.0 - 59.16 * ph;
}

// Where a curve that only rises or only falls between the bounds reaches targetMv, by
// bisection.
double VolumeAt(const std::function<double(double)>& curveMv, double targetMv, double lowMl,
                double highMl) {
    const bool rising = curveMv(highMl) > curveMv(lowMl);
    for (int i = 0; i < 200; ++i) {
        const double middleMl = (lowMl + highMl) / 2.0;
        if ((curveMv(middleMl) < targetMv) == rising) {
            lowMl = middleMl;
        } else {
            highMl = middleMl;
        }
    }
    return (lowMl + highMl) / 2.0;
}

class EndpointDosingFixture : public DosingFixture {
protected:
    // The fake electrode reads curveMv at the volume dosed so far, plus offsetMv(read); the
    // set-up titrates to targetMv with doses of 0.01 to 1 ml, a point every second tick, and
    // waits for cycle.Start.
    void Prepare(std::function<double(double)> curveMv, double targetMv) {
        curve = std::move(curveMv);
        instrument.volts = [this](int read) {
            return (curve(VolumeNowMl()) + offsetMv(read)) / 1000.0;
        };
        data.potential[0] = curve(kInitialVolume);
        setup.toEndpoint = true;
        setup.endPotentialMv = targetMv;
        setup.doseVolumeMl = kMaxDoseMl;
        setup.minDoseMl = kMinDoseMl;
        setup.maxSettleMin = 0.1;
    }
    double VolumeNowMl() const {
        return kInitialVolume +
               std::accumulate(instrument.dosesSent.begin(), instrument.dosesSent.end(), 0.0);
    }
    double LastPointMl() const { return data.volume[data.count - 1]; }
    double LastPointMv() const { return data.potential[data.count - 1]; }

    std::function<double(double)> curve;
    std::function<double(int)> offsetMv = [](int) { return 0.0; };
};

struct TargetCase {
    const char* name;
    std::function<double(double)> curveMv;
    double targetMv;
    double lastDoseAtMostMl;
};

class EndpointRunTest : public testing::TestWithParam<TargetCase>, public EndpointDosingFixture {};

// The run ends at the target: its last point at or past it by the tolerance, no further than
// one minimum dose past the volume that reaches it, and the doses shrink on the way there.
TEST_P(EndpointRunTest, StopsAtTheTargetWithinOneMinimumDose) {
    const TargetCase& c = GetParam();
    setup.repeat = 200;
    Prepare(c.curveMv, c.targetMv);
    cycle.Start(setup);
    ASSERT_GT(RunToEnd(), 0);
    EXPECT_TRUE(cycle.EndpointReached());
    EXPECT_FALSE(cycle.MaxVolumeReached());
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(owner.lockChanges, (std::vector<bool>{true, false}));

    const bool rising = c.curveMv(kInitialVolume) < c.targetMv;
    const double pastMv = (LastPointMv() - c.targetMv) * (rising ? 1.0 : -1.0);
    EXPECT_GE(pastMv, -kToleranceMv) << LastPointMv() << " mV";
    const double targetMl = VolumeAt(c.curveMv, c.targetMv, kInitialVolume, kInitialVolume + 50);
    const double toleranceMl =
        VolumeAt(c.curveMv, c.targetMv - (rising ? kToleranceMv : -kToleranceMv), kInitialVolume,
                 kInitialVolume + 50);
    EXPECT_LE(LastPointMl(), targetMl + kMinDoseMl) << "the volume to the target " << targetMl;
    EXPECT_GE(LastPointMl(), toleranceMl - 1e-9);
    EXPECT_NEAR(cycle.RunDosedMl(), LastPointMl() - kInitialVolume, 1e-9);

    const std::vector<double>& doses = instrument.dosesSent;
    ASSERT_GE(doses.size(), 4U);
    EXPECT_EQ(static_cast<int>(doses.size()), cycle.DosesDone());
    for (std::size_t i = 0; i < doses.size(); ++i) {
        EXPECT_GE(doses[i], kMinDoseMl) << "dose " << i;
        EXPECT_LE(doses[i], kMaxDoseMl) << "dose " << i;
        EXPECT_EQ(data.volume[i + 1], data.volume[i] + doses[i]) << "point " << i + 1;
    }
    EXPECT_EQ(*std::max_element(doses.begin(), doses.end()), kMaxDoseMl) << "far off: the largest";
    EXPECT_LE(doses.back(), c.lastDoseAtMostMl) << "near: small";
    std::printf("%s: %zu doses, last point %.3f ml at %.2f mV, target %.5f ml at %.2f mV\n", c.name,
                doses.size(), LastPointMl(), LastPointMv(), targetMl, c.targetMv);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, EndpointRunTest,
    testing::Values(
        // pH 8.2, just past the EP: the jump is approached, then crossed by minimum doses.
        TargetCase{"PastTheJump", StrongAcidMv, PhMv(8.2), 2 * kMinDoseMl},
        // pH 4, before the EP, where the curve already steepens.
        TargetCase{"BeforeTheJump", StrongAcidMv, PhMv(4.0), 2 * kMinDoseMl},
        // The same acid read the other way round: the potential rises to its target.
        TargetCase{"Rising", [](double v) { return -StrongAcidMv(v); }, -PhMv(8.2), 2 * kMinDoseMl},
        // A straight line, 10 mV/ml, 15 ml to go: the doses halve the distance left, and the
        // last comes from within 0.2 ml (2 mV), so it is at most 0.1 ml.
        TargetCase{"Straight", [](double v) { return 100.0 + 10.0 * (v - kStartMl); }, 250.0, 0.1}),
    [](const testing::TestParamInfo<TargetCase>& test) { return std::string(test.param.name); });

class EndpointHoldTest : public testing::Test, public EndpointDosingFixture {};

// 10 mV/ml from 100 mV at 40 ml, to 130 mV.
double StraightMv(double volumeMl) {
    return 100.0 + 10.0 * (volumeMl - kStartMl);
}

// The reading goes back 5 mV once, on the tick after the point that reached the target (a
// slow reaction): the hold ends, the smallest dose follows, and the run then holds and ends.
TEST_F(EndpointHoldTest, AReadingThatGoesBackDosesTheMinimumAgain) {
    int readsAtTarget = 0;
    offsetMv = [&](int) {
        const bool atTarget = StraightMv(VolumeNowMl()) >= 130.0 - kToleranceMv;
        return atTarget && ++readsAtTarget == 2 ? -5.0 : 0.0;
    };
    setup.repeat = 100;
    Prepare(StraightMv, 130.0);
    cycle.Start(setup);
    ASSERT_GT(RunToEnd(), 0);
    EXPECT_TRUE(cycle.EndpointReached());
    ASSERT_EQ(readsAtTarget, 5) << "the point, the dip, the next point, two held readings";

    // The first point at the target, and the one dose after it: the minimum.
    int first = 0;
    while (first < data.count && data.potential[first] < 130.0 - kToleranceMv) {
        ++first;
    }
    ASSERT_EQ(first, data.count - 2);
    ASSERT_EQ(instrument.dosesSent.size(), static_cast<std::size_t>(data.count - 1));
    EXPECT_EQ(instrument.dosesSent.back(), kMinDoseMl);
    EXPECT_GE(LastPointMv(), 130.0 - kToleranceMv);
}

// A reading that goes back once every dose is used: the run ends without the target.
TEST_F(EndpointHoldTest, AReadingThatGoesBackAfterTheLastDoseEndsTheRun) {
    offsetMv = [](int read) { return read >= 3 ? -5.0 : 0.0; };
    // One dose of the start size (0.1 ml, 1 mV) reaches 101 mV, within 1 mV of the target.
    Prepare(StraightMv, 101.5);
    setup.repeat = 1;
    cycle.Start(setup);
    ASSERT_GT(RunToEnd(), 0);
    EXPECT_FALSE(cycle.EndpointReached());
    EXPECT_EQ(cycle.DosesDone(), 1);
    EXPECT_EQ(instrument.dosesSent, (std::vector<double>{0.1}));
    EXPECT_EQ(
        EndpointEndText(cycle, FormatEndpointReading(LastPointMv(), std::nullopt), LastPointMl()),
        "Endpoint not reached after 1 dose; the last point is at 101.0 mV (40.100 ml).");
}

// A sample at its target from the start is never dosed; the hold takes the ticks that span
// it, counting the point before the run as read one tick before the first.
struct HoldCase {
    double holdS;
    int ticks;
};

class EndpointHoldTimeTest : public testing::TestWithParam<HoldCase>,
                             public EndpointDosingFixture {};

TEST_P(EndpointHoldTimeTest, TheStartAtTheTargetHoldsWithoutADose) {
    // Half a millivolt short of the target: within the tolerance.
    Prepare([](double) { return PhMv(8.2) - 0.5; }, PhMv(8.2));
    setup.endHoldS = GetParam().holdS;
    setup.repeat = 5;
    cycle.Start(setup);
    EXPECT_EQ(RunToEnd(), GetParam().ticks);
    EXPECT_TRUE(cycle.EndpointReached());
    EXPECT_TRUE(instrument.dosesSent.empty());
    EXPECT_EQ(data.count, 1);
    EXPECT_EQ(EndpointEndText(cycle, FormatEndpointReading(LastPointMv(), 8.21), LastPointMl()),
              "Endpoint reached at 8.21 pH (40.000 ml).");
}

INSTANTIATE_TEST_SUITE_P(HoldTimes, EndpointHoldTimeTest,
                         testing::Values(HoldCase{1, 1}, HoldCase{5, 1}, HoldCase{6, 2},
                                         HoldCase{10, 2}, HoldCase{11, 3}, HoldCase{600, 120}));

// The repeat count and the maximum volume end a run; in endpoint mode the target, far off
// here (1 mV/ml, 900 mV to go), is not reached, and the end says so.
struct LimitCase {
    const char* name;
    bool toEndpoint;
    int repeat;
    double maxVolumeMl;
    std::vector<double> doses;
    bool maxVolumeReached;
    const char* endText;  // endpoint mode only
};

class RunLimitTest : public testing::TestWithParam<LimitCase>, public EndpointDosingFixture {};

TEST_P(RunLimitTest, EndsTheRun) {
    const LimitCase& c = GetParam();
    Prepare([](double v) { return 100.0 + (v - kStartMl); }, 1000.0);
    setup.repeat = c.repeat;
    setup.maxVolumeMl = c.maxVolumeMl;
    if (!c.toEndpoint) {
        setup.toEndpoint = false;
        setup.doseVolumeMl = 0.3;
    }
    cycle.Start(setup);
    ASSERT_GT(RunToEnd(), 0);
    ASSERT_EQ(instrument.dosesSent.size(), c.doses.size());
    for (std::size_t i = 0; i < c.doses.size(); ++i) {
        EXPECT_NEAR(instrument.dosesSent[i], c.doses[i], 1e-12) << "dose " << i;
    }
    EXPECT_EQ(cycle.MaxVolumeReached(), c.maxVolumeReached);
    EXPECT_FALSE(cycle.EndpointReached());
    EXPECT_TRUE(sink.messages.empty());
    if (c.toEndpoint) {
        EXPECT_EQ(EndpointEndText(cycle, FormatEndpointReading(LastPointMv(), std::nullopt),
                                  LastPointMl()),
                  c.endText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RunLimitTest,
    testing::Values(
        // From the start dose (the geometric mean of 0.01 and 1 ml) each dose doubles.
        LimitCase{"EndpointRepeat",
                  true,
                  3,
                  0.0,
                  {0.1, 0.2, 0.4},
                  false,
                  "Endpoint not reached after 3 doses; the last point is at 100.7 mV "
                  "(40.700 ml)."},
        // The fifth dose is cut from 1 ml to the 0.5 ml left.
        LimitCase{"EndpointMaxVolume",
                  true,
                  100,
                  2.0,
                  {0.1, 0.2, 0.4, 0.8, 0.5},
                  true,
                  "Endpoint not reached within the maximum volume of 2 ml; the last point is at "
                  "102.0 mV (42.000 ml)."},
        // 0.005 ml left is less than the smallest dose.
        LimitCase{"EndpointMaxVolumeLeavesLessThanTheMinimum",
                  true,
                  100,
                  1.505,
                  {0.1, 0.2, 0.4, 0.8},
                  true,
                  "Endpoint not reached within the maximum volume of 1.505 ml; the last point is "
                  "at 101.5 mV (41.500 ml)."},
        // Fixed doses are whole or not given.
        LimitCase{"FixedMaxVolume", false, 100, 1.0, {0.3, 0.3, 0.3}, true, ""},
        LimitCase{"FixedMaxVolumeExactly", false, 100, 0.9, {0.3, 0.3, 0.3}, true, ""},
        LimitCase{"FixedRepeatFirst", false, 2, 1.0, {0.3, 0.3}, false, ""}),
    [](const testing::TestParamInfo<LimitCase>& test) { return std::string(test.param.name); });

}  // namespace
