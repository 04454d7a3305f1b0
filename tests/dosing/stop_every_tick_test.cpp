// A run stopped, or ended by a fault, at any tick: no point carries a reading taken before
// its dose, and a dose given and never measured is carried into the next point's volume.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/dosing/dosing_fakes.h"

namespace {

// Every read gives a potential of its own, so a stored potential names the read it came from.
double Distinct(int read) {
    return 0.125 + read / 1024.0;
}
int ReadOf(double potentialMv) {
    return static_cast<int>(std::lround((potentialMv / 1000.0 - 0.125) * 1024.0));
}

enum class How { kStopBetweenTicks, kFaultDuringRead, kFaultDuringDose };

struct EndCase {
    const char* name;
    How how;
    LinkFault fault;
    int doseResult;  // what BuretteDose says when the fault comes during it
};

class StopEveryTickTest : public testing::TestWithParam<EndCase> {};

TEST_P(StopEveryTickTest, NoPointReadBeforeItsDoseAndTheUnmeasuredDoseIsCarried) {
    const EndCase& c = GetParam();
    constexpr double kDoseMl = 0.5;
    constexpr int kRepeat = 3;
    constexpr int kTicksPerPoint = 3;  // 12 s maximum settling, a tick every 5 s
    for (int endTick = 1; endTick <= kRepeat * kTicksPerPoint; ++endTick) {
        SCOPED_TRACE("ends at tick " + std::to_string(endTick));
        DosingFixture f;
        std::vector<int> dosesBeforeRead;  // doses given before each read
        int dosesGiven = 0;
        f.instrument.volts = [&](int read) {
            dosesBeforeRead.resize(static_cast<std::size_t>(read) + 1);
            dosesBeforeRead[static_cast<std::size_t>(read)] = dosesGiven;
            return Distinct(read);
        };
        f.instrument.duringDose = [&] {
            if (f.instrument.doseResult == kBuretteDosed) {
                ++dosesGiven;
            }
        };
        f.setup.doseVolumeMl = kDoseMl;
        f.setup.maxSettleMin = 0.2;
        f.setup.toleranceMvPerMin = 0.0;  // never settles early
        f.setup.repeat = kRepeat;
        f.cycle.Start(f.setup);
        for (int tick = 1; tick <= endTick && f.cycle.Running(); ++tick) {
            if (tick == endTick && c.how == How::kFaultDuringRead) {
                f.instrument.readFaults[f.instrument.reads] = c.fault;
            }
            if (tick == endTick && c.how == How::kFaultDuringDose) {
                f.instrument.doseFaults[static_cast<int>(f.instrument.dosesSent.size())] = c.fault;
                f.instrument.doseResult = c.doseResult;
            }
            f.cycle.Tick();
        }
        if (c.how == How::kStopBetweenTicks) {
            f.cycle.Stop();
        }
        f.cycle.Stop();

        // Point i (from 1) holds a reading taken after dose i and before dose i + 1.
        const int points = f.data.count;
        for (int i = 1; i < points; ++i) {
            const int read = ReadOf(f.data.potential[i]);
            ASSERT_LT(static_cast<std::size_t>(read), dosesBeforeRead.size());
            EXPECT_EQ(dosesBeforeRead[static_cast<std::size_t>(read)], i)
                << "point " << i << " holds read " << read;
            EXPECT_DOUBLE_EQ(f.data.volume[i], DosingFixture::kInitialVolume + i * kDoseMl);
        }
        // Doses given and never measured: those after the last point.
        const double unmeasuredMl = (dosesGiven - (points - 1)) * kDoseMl;
        EXPECT_DOUBLE_EQ(f.data.unmeasuredMl, unmeasuredMl);

        // The titration goes on: the next point's volume carries the unmeasured dose.
        f.instrument.readFaults.clear();
        f.instrument.doseFaults.clear();
        f.instrument.doseResult = kBuretteDosed;
        TakeLinkFault();
        f.setup.repeat = 1;
        f.cycle.Start(f.setup);
        ASSERT_GT(f.RunToEnd(), 0);
        ASSERT_EQ(f.data.count, points + 1);
        EXPECT_DOUBLE_EQ(f.data.volume[points], f.data.volume[points - 1] + unmeasuredMl + kDoseMl);
        EXPECT_EQ(dosesBeforeRead[static_cast<std::size_t>(ReadOf(f.data.potential[points]))],
                  dosesGiven);
        EXPECT_DOUBLE_EQ(f.data.unmeasuredMl, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StopEveryTickTest,
    testing::Values(
        EndCase{"StopBetweenTicks", How::kStopBetweenTicks, LinkFault::kNone, kBuretteDosed},
        EndCase{"StopDuringRead", How::kFaultDuringRead, LinkFault::kStopped, kBuretteDosed},
        EndCase{"StopAfterGo", How::kFaultDuringDose, LinkFault::kStopped, kBuretteDosed},
        EndCase{"StopBeforeGo", How::kFaultDuringDose, LinkFault::kStopped, kBuretteDoseNotStarted},
        EndCase{"BoxGoneDuringRead", How::kFaultDuringRead, LinkFault::kDeviceLost, kBuretteDosed},
        EndCase{"BoxGoneAfterGo", How::kFaultDuringDose, LinkFault::kDeviceLost, kBuretteDosed},
        EndCase{"BoxGoneBeforeGo", How::kFaultDuringDose, LinkFault::kDeviceLost,
                kBuretteDoseNotStarted},
        EndCase{"BoxSilentDuringRead", How::kFaultDuringRead, LinkFault::kNoAnswer, kBuretteDosed}),
    [](const testing::TestParamInfo<EndCase>& param) { return std::string(param.param.name); });

// Stray input on a reading: the line is drained and the reading taken again; a clean second
// reading goes on, and only that one can become a point.
TEST(StrayReadingTest, ASecondCleanReadingGoesOn) {
    DosingFixture f;
    f.instrument.volts = Distinct;
    f.setup.maxSettleMin = 0.2;
    f.setup.toleranceMvPerMin = 0.0;
    f.setup.repeat = 1;
    f.instrument.readFaults[2] = LinkFault::kStrayInput;  // the tick that records
    f.cycle.Start(f.setup);
    ASSERT_EQ(f.RunToEnd(), 3);
    ASSERT_EQ(f.data.count, 2);
    EXPECT_EQ(ReadOf(f.data.potential[1]), 3) << "the reading taken again";
    EXPECT_EQ(f.cycle.EndFault(), LinkFault::kNone);
    EXPECT_TRUE(f.sink.messages.empty());
}

TEST(StrayReadingTest, StrayInputTwiceEndsTheRun) {
    DosingFixture f;
    f.instrument.volts = Distinct;
    f.setup.maxSettleMin = 0.2;
    f.setup.repeat = 1;
    f.instrument.readFaults[2] = LinkFault::kStrayInput;
    f.instrument.readFaults[3] = LinkFault::kStrayInput;
    f.cycle.Start(f.setup);
    EXPECT_EQ(f.RunToEnd(), 3);
    EXPECT_EQ(f.data.count, 1) << "no point from a shifted reading";
    EXPECT_EQ(f.cycle.EndFault(), LinkFault::kStrayInput);
    EXPECT_DOUBLE_EQ(f.data.unmeasuredMl, f.setup.doseVolumeMl);
}

}  // namespace
