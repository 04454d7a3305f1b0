// Stray bytes from the box at every position of a short titration's traffic: the run either
// ends on the fault or goes on in step after a fresh reading; no point ever holds a potential
// the electrode did not read, and no volume is made up or lost.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "dosing/dosing_cycle.h"
#include "instrument/burette.h"
#include "tests/dosing/dosing_fakes.h"
#include "tests/instrument/instrument_fixture.h"

namespace {

constexpr double kElectrodeMv = 123.4;
constexpr double kHalfCountMv = 2.9008 / 37050 * 1000 / 2;
constexpr double kInitialMl = 10.0;
constexpr double kDoseMl = 0.5;

struct RunOutcome {
    bool connected = false;
    bool ended = false;
    LinkFault endFault = LinkFault::kNone;
    std::size_t bytesFromBox = 0;
};

// Connects, initialises, records the first point and runs two doses of 0.5 ml, each point on
// the tick after its dose, against a box that sends stray bytes after its byte number
// strayAfter (0: never).
class StrayRun {
public:
    RunOutcome Run(int strayAfter, int strayCount) {
        RunOutcome outcome;
        SimOptions options;
        options.doseRateMlPerSecond = 0.0;
        options.scriptedPotentialsMv = {kElectrodeMv};
        options.strayAfterSentBytes = strayAfter;
        options.strayByteCount = strayCount;
        EXPECT_NO_FATAL_FAILURE(m_link.sim.Start(options));
        if (InstrumentConnect() != kConnectOk || BuretteInit(kBuretteChannel) != kBuretteInitOk) {
            ShutdownInstrument(true);
            TakeLinkFault();
            outcome.bytesFromBox = m_link.sim->BytesFromBox().size();
            return outcome;
        }
        const double firstMv = ReadPotential(kElectrodeInput) * kMvPerVolt;
        if (TakeLinkFault() == LinkFault::kNone) {
            StoreFirstPoint(*m_data, kInitialMl, firstMv);
            outcome.connected = true;
            DosingCycle cycle(m_owner, LinkedInstrument(), *m_data);
            DosingSetup setup;
            setup.doseVolumeMl = kDoseMl;
            setup.maxSettleMin = 0.1;
            setup.repeat = 2;
            cycle.Start(setup);
            for (int tick = 0; tick < 10 && cycle.Running(); ++tick) {
                cycle.Tick();
            }
            outcome.ended = !cycle.Running();
            outcome.endFault = cycle.EndFault();
        }
        ShutdownInstrument(true);
        TakeLinkFault();
        outcome.bytesFromBox = m_link.sim->BytesFromBox().size();
        return outcome;
    }

    void ExpectNothingMadeUp() const {
        const TitrationData& data = *m_data;
        for (int i = 0; i < data.count; ++i) {
            EXPECT_NEAR(data.potential[i], kElectrodeMv, kHalfCountMv) << "point " << i;
        }
        if (data.count > 0) {
            EXPECT_DOUBLE_EQ(data.volume[data.count - 1] + data.unmeasuredMl,
                             kInitialMl + m_link.sim->DispensedMl());
        }
    }

    const TitrationData& Data() const { return *m_data; }

private:
    SimulatedLink m_link;
    FakeOwner m_owner;
    std::unique_ptr<TitrationData> m_data = std::make_unique<TitrationData>();
};

struct StrayCase {
    const char* name;
    int strayCount;
    int firstPosition;  // positions first, first + step, ... (the cases share them out)
    int positionStep;
};

class StrayInputRunTest : public ::testing::TestWithParam<StrayCase> {};

TEST_P(StrayInputRunTest, EndsOrGoesOnInStepAndMakesNothingUp) {
    const StrayCase& c = GetParam();
    std::size_t clean = 0;
    {
        StrayRun run;
        const RunOutcome outcome = run.Run(0, 0);
        ASSERT_TRUE(outcome.connected && outcome.ended);
        ASSERT_EQ(outcome.endFault, LinkFault::kNone);
        ASSERT_EQ(run.Data().count, 3);
        clean = outcome.bytesFromBox;
    }
    int endedOnStray = 0;
    int wentOn = 0;
    for (auto after = static_cast<std::size_t>(c.firstPosition); after < clean;
         after += static_cast<std::size_t>(c.positionStep)) {
        SCOPED_TRACE("stray bytes after the box's byte " + std::to_string(after));
        StrayRun run;
        const RunOutcome outcome = run.Run(static_cast<int>(after), c.strayCount);
        run.ExpectNothingMadeUp();
        if (!outcome.connected) {
            continue;  // the start-up failed on it: no point at all
        }
        ASSERT_TRUE(outcome.ended) << "a run never ends";
        if (outcome.endFault == LinkFault::kNone) {
            EXPECT_EQ(run.Data().count, 3) << "a run that went on has all its points";
            ++wentOn;
        } else {
            EXPECT_LT(run.Data().count, 3);
            ++endedOnStray;
        }
    }
    EXPECT_GT(endedOnStray + wentOn, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Strays, StrayInputRunTest,
    ::testing::Values(StrayCase{"OneByteA", 1, 1, 3}, StrayCase{"OneByteB", 1, 2, 3},
                      StrayCase{"OneByteC", 1, 3, 3}, StrayCase{"ThreeBytes", 3, 1, 5}),
    [](const ::testing::TestParamInfo<StrayCase>& param) { return std::string(param.param.name); });

}  // namespace
