// Dynamic dosing inside the cycle: the dose each point gets follows the curve the fake
// electrode draws over the volume dosed so far, and a run can end a few doses after the EP.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "analysis/endpoints.h"
#include "tests/dosing/dosing_fakes.h"

namespace {

constexpr double kMaxDoseMl = 1.0;
constexpr double kMinDoseMl = 0.01;
constexpr double kJumpAtMl = 42.0;

// A strong acid titrated to its EP at 42 ml (the potential falls as base is added): 0.1 mol/l of
// excess acid (or base) per 50 ml, water's own ions at the EP, and a Nernstian electrode.
double JumpMv(double volumeMl) {
    const double excessMolPerL = 0.1 * (kJumpAtMl - volumeMl) / 50.0;
    const double hydrogenMolPerL =
        excessMolPerL / 2.0 + std::sqrt(excessMolPerL * excessMolPerL / 4.0 + 1e-14);
    return 400.0 + 59.16 * std::log10(hydrogenMolPerL);
}

// The curve, and what the doses must show, given the doses sent and the volume before each.
struct DoseCase {
    const char* name;
    std::function<double(double volumeMl, int read)> curveMv;
    int repeat;
    std::function<void(const std::vector<double>& dosesMl, const std::vector<double>& atMl)> check;
};

class DynamicDoseTest : public testing::TestWithParam<DoseCase>, public DosingFixture {
protected:
    // Doses sent, and the total volume before each.
    void Run(int repeat) {
        instrument.volts = [this](int read) {
            const double dosedMl =
                std::accumulate(instrument.dosesSent.begin(), instrument.dosesSent.end(), 0.0);
            return GetParam().curveMv(kInitialVolume + dosedMl, read) / 1000.0;
        };
        data.potential[0] = GetParam().curveMv(kInitialVolume, 0);
        setup.dynamic = true;
        setup.doseVolumeMl = kMaxDoseMl;
        setup.minDoseMl = kMinDoseMl;
        setup.targetStepMv = 10.0;
        setup.maxSettleMin = 0.1;  // a point every second tick
        setup.repeat = repeat;
        cycle.Start(setup);
        ASSERT_GT(RunToEnd(), 0);
        double atMl = kInitialVolume;
        for (const double dose : instrument.dosesSent) {
            volumesBefore.push_back(atMl);
            atMl += dose;
        }
    }
    std::vector<double> volumesBefore;
};

TEST_P(DynamicDoseTest, DosesFollowTheCurve) {
    ASSERT_NO_FATAL_FAILURE(Run(GetParam().repeat));
    const std::vector<double>& doses = instrument.dosesSent;
    ASSERT_EQ(static_cast<int>(doses.size()), GetParam().repeat);
    ASSERT_EQ(data.count, GetParam().repeat + 1);
    for (std::size_t i = 0; i < doses.size(); ++i) {
        // Every point gets exactly the three-decimal dose the burette was sent.
        EXPECT_EQ(data.volume[i + 1], data.volume[i] + doses[i]) << "point " << i + 1;
        EXPECT_GE(doses[i], kMinDoseMl);
        EXPECT_LE(doses[i], kMaxDoseMl);
        EXPECT_EQ(doses[i], std::round(doses[i] * 1000.0) / 1000.0);
    }
    GetParam().check(doses, volumesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, DynamicDoseTest,
    testing::Values(
        // Flat: the doses double from the start dose up to the largest and stay there.
        DoseCase{"Flat", [](double, int) { return 100.0; }, 10,
                 [](const std::vector<double>& doses, const std::vector<double>&) {
                     EXPECT_DOUBLE_EQ(doses.front(), 0.1);
                     EXPECT_TRUE(std::is_sorted(doses.begin(), doses.end()));
                     EXPECT_EQ(doses.back(), kMaxDoseMl);
                     EXPECT_EQ(doses[doses.size() - 2], kMaxDoseMl);
                 }},
        // 40 mV/ml: a quarter of a millilitre moves the potential by the 10 mV aimed at.
        DoseCase{"Rising", [](double v, int) { return 40.0 * v; }, 10,
                 [](const std::vector<double>& doses, const std::vector<double>&) {
                     for (std::size_t i = 3; i < doses.size(); ++i) {
                         EXPECT_NEAR(doses[i], 0.25, 0.001) << "dose " << i;
                     }
                 }},
        // Through a jump: the minimum across it, larger doses again well past it.
        DoseCase{"ThroughTheJump", [](double v, int) { return JumpMv(v); }, 80,
                 [](const std::vector<double>& doses, const std::vector<double>& atMl) {
                     // The steepest interval and the one after it at the minimum; the one
                     // before, seen from the slope behind it, close to it.
                     std::size_t steepest = 0;
                     for (std::size_t i = 0; i < doses.size(); ++i) {
                         const auto stepMv = [&](std::size_t k) {
                             return std::fabs(JumpMv(atMl[k] + doses[k]) - JumpMv(atMl[k]));
                         };
                         if (stepMv(i) > stepMv(steepest)) {
                             steepest = i;
                         }
                     }
                     ASSERT_GT(steepest, 0U);
                     EXPECT_EQ(doses[steepest], kMinDoseMl);
                     EXPECT_EQ(doses[steepest + 1], kMinDoseMl);
                     EXPECT_LE(doses[steepest - 1], 2.0 * kMinDoseMl);
                     EXPECT_NEAR(atMl[steepest], kJumpAtMl, 0.02);
                     ASSERT_GT(atMl.back(), kJumpAtMl + 3.0);
                     EXPECT_EQ(doses.back(), kMaxDoseMl);
                     // Growing again past the jump, by at most the growth limit each time.
                     for (std::size_t i = 1; i < doses.size(); ++i) {
                         EXPECT_LE(doses[i], 2.0 * doses[i - 1] + 0.001) << "dose " << i;
                     }
                 }},
        // Noise of a few tenths of a mV on a gentle slope: no dose swings by more than the
        // growth limit up or a factor of two down.
        DoseCase{"Noisy", [](double v, int read) { return 20.0 * v + 0.4 * std::sin(read * 2.3); },
                 30,
                 [](const std::vector<double>& doses, const std::vector<double>&) {
                     for (std::size_t i = 6; i < doses.size(); ++i) {
                         EXPECT_LE(doses[i], 2.0 * doses[i - 1] + 0.001) << "dose " << i;
                         EXPECT_GE(doses[i], 0.5 * doses[i - 1] - 0.001) << "dose " << i;
                         EXPECT_GT(doses[i], 0.3) << "dose " << i;
                     }
                 }}),
    [](const testing::TestParamInfo<DoseCase>& test) { return std::string(test.param.name); });

class EndpointStopTest : public testing::Test, public DosingFixture {
protected:
    void StartThroughJump(int stopAfter) {
        instrument.volts = [this](int) {
            const double dosedMl =
                std::accumulate(instrument.dosesSent.begin(), instrument.dosesSent.end(), 0.0);
            return JumpMv(kInitialVolume + dosedMl) / 1000.0;
        };
        data.potential[0] = JumpMv(kInitialVolume);
        setup.dynamic = true;
        setup.doseVolumeMl = kMaxDoseMl;
        setup.minDoseMl = kMinDoseMl;
        setup.maxSettleMin = 0.1;
        setup.repeat = 200;
        setup.stopAfterEndpointDoses = stopAfter;
        cycle.Start(setup);
    }
    bool HasEndpoint(int points) const {
        const auto n = static_cast<std::size_t>(points);
        return !FindEndpoints(std::span(data.volume, n), std::span(data.potential, n)).empty();
    }
};

TEST_F(EndpointStopTest, EndsTheGivenNumberOfDosesAfterTheFirstEndpoint) {
    StartThroughJump(3);
    ASSERT_GT(RunToEnd(), 0);
    EXPECT_TRUE(cycle.StoppedAfterEndpoint());
    EXPECT_LT(cycle.DosesDone(), setup.repeat);
    EXPECT_EQ(static_cast<int>(instrument.dosesSent.size()), cycle.DosesDone());
    // The EP first showed with the point three doses before the last, not one earlier.
    EXPECT_TRUE(HasEndpoint(data.count - 3));
    EXPECT_FALSE(HasEndpoint(data.count - 4));
    EXPECT_FALSE(cycle.Running());
    EXPECT_EQ(owner.lockChanges, (std::vector<bool>{true, false}));
}

TEST_F(EndpointStopTest, ZeroRunsEveryDose) {
    StartThroughJump(0);
    ASSERT_GT(RunToEnd(), 0);
    EXPECT_FALSE(cycle.StoppedAfterEndpoint());
    EXPECT_EQ(cycle.DosesDone(), setup.repeat);
}

// A later run looks only at its own points and the one before it: the earlier jump does not
// count as this run's EP, nor shrink its first dose.
TEST_F(EndpointStopTest, ALaterRunIgnoresTheEarlierCurve) {
    StartThroughJump(2);
    ASSERT_GT(RunToEnd(), 0);
    ASSERT_TRUE(cycle.StoppedAfterEndpoint());
    const std::size_t dosesBefore = instrument.dosesSent.size();
    setup.repeat = 4;
    cycle.Start(setup);
    ASSERT_GT(RunToEnd(), 0);
    EXPECT_FALSE(cycle.StoppedAfterEndpoint());
    EXPECT_EQ(cycle.DosesDone(), 4);
    EXPECT_DOUBLE_EQ(instrument.dosesSent[dosesBefore], 0.1) << "the start dose";
}

// Fixed dosing ignores the dynamic fields: every dose is the set-up's volume.
TEST_F(EndpointStopTest, FixedDosingKeepsItsVolume) {
    StartThroughJump(0);
    cycle.Stop();
    instrument.dosesSent.clear();
    setup.dynamic = false;
    setup.doseVolumeMl = 0.5;
    setup.repeat = 8;
    cycle.Start(setup);
    ASSERT_GT(RunToEnd(), 0);
    EXPECT_EQ(instrument.dosesSent, std::vector<double>(8, 0.5));
}

}  // namespace
