// How a dosing run ends early: a fault on the instrument link, or Stop. A fault never becomes
// a point, and however the run ends, every dose the burette was asked for is in the volume
// column: in a point, or as the store's unmeasured volume that the next point carries.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "dosing/link_messages.h"
#include "instrument/box_protocol.h"
#include "platform/com_port_names.h"
#include "tests/dosing/dosing_fakes.h"

namespace {

struct ParamName {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& param) const {
        return param.param.name;
    }
};

// A reading that differs on every read, so each stored potential names the read it came from.
double Distinct(int read) {
    return 0.125 + read / 1024.0;
}

// Rising by 1/1024 V a read: far too fast to settle, so a point waits for the maximum time.
double ReadMv(int read) {
    return Distinct(read) * 1000.0;
}

struct FaultCase {
    const char* name;
    double maxSettleMin;
    LinkFault fault;
    bool atDose;  // the fault comes during dose `number`, else during read `number`
    int number;
    int points;           // in the store afterwards, the first point included
    int lastPointRead;    // the read whose potential the last point holds (-1: the first point)
    double unmeasuredMl;  // given after the last point and never measured
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class DosingFaultTest : public testing::TestWithParam<FaultCase>, public DosingFixture {};

TEST_P(DosingFaultTest, EndsTheRunKeepsTheDosesAndNeverStoresTheSpoiltReading) {
    const FaultCase& c = GetParam();
    SetComPortDevice(0, "/dev/ttyUSB0");
    g_nComPort = 0;
    instrument.volts = Distinct;
    (c.atDose ? instrument.doseFaults : instrument.readFaults)[c.number] = c.fault;
    setup.maxSettleMin = c.maxSettleMin;
    setup.repeat = 5;
    cycle.Start(setup);
    const int ticks = RunToEnd();

    ASSERT_GT(ticks, 0) << "the run must end";
    EXPECT_EQ(cycle.EndFault(), c.fault);
    EXPECT_EQ(owner.lockChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(owner.positions.back(), 0);
    const int doses = static_cast<int>(instrument.dosesSent.size());
    ASSERT_EQ(data.count, c.points);
    EXPECT_DOUBLE_EQ(data.unmeasuredMl, c.unmeasuredMl);
    EXPECT_DOUBLE_EQ(data.count - 1 + data.unmeasuredMl / setup.doseVolumeMl, doses)
        << "every dose given is a point or unmeasured";
    for (int i = 1; i < data.count; ++i) {
        EXPECT_EQ(data.volume[i], kInitialVolume + i) << i;
    }
    if (c.lastPointRead >= 0) {
        EXPECT_EQ(data.potential[data.count - 1], ReadMv(c.lastPointRead));
    }
    for (int i = 0; i < data.count; ++i) {
        EXPECT_NE(data.potential[i], FakeInstrument::kJunkVolts * 1000.0) << i;
    }
    for (const std::string& shown : owner.voltageTexts) {
        EXPECT_EQ(shown.find("-2563"), std::string::npos) << "the spoilt reading was shown";
    }

    std::vector<RecordedMessage> expected;
    if (c.fault != LinkFault::kStopped) {
        expected.push_back({RunStoppedText(c.fault, 0, c.points, c.unmeasuredMl), "Quorvane"});
    } else if (c.unmeasuredMl > 0.0) {
        expected.push_back(
            {"The run has stopped. " + UnmeasuredDoseNote(c.unmeasuredMl), "Quorvane"});
    }
    EXPECT_EQ(sink.messages, expected);
    SetComPortDevice(0, "");

    // The timer may still tick; nothing happens.
    const int reads = instrument.reads;
    cycle.Tick();
    EXPECT_EQ(instrument.reads, reads);
}

// With a maximum of 0.1 min a dose's point is recorded on the tick after it: tick 1 reads 0
// and doses 0, tick 2 reads 1 and records, tick 3 reads 2 and doses 1, and so on. A dose whose
// run ends before its recording has no point: it stays unmeasured.
INSTANTIATE_TEST_SUITE_P(
    Faults, DosingFaultTest,
    testing::Values(
        FaultCase{"NoAnswerAtTheFirstRead", 0.1, LinkFault::kNoAnswer, false, 0, 1, -1, 0.0},
        FaultCase{"ShortReplyAtAReadAfterARecording", 0.1, LinkFault::kShortReply, false, 2, 2, 1,
                  0.0},
        FaultCase{"BadReplyAtAReadWhileSettling", 0.1, LinkFault::kBadReply, false, 3, 2, 1, 1.0},
        FaultCase{"BuretteErrorDuringADose", 0.1, LinkFault::kBuretteError, true, 1, 2, 1, 1.0},
        FaultCase{"BuretteTimeoutDuringTheFirstDose", 0.1, LinkFault::kBuretteTimeout, true, 0, 1,
                  -1, 1.0},
        FaultCase{"DeviceLostAtARead", 0.1, LinkFault::kDeviceLost, false, 2, 2, 1, 0.0},
        FaultCase{"DeviceLostDuringADose", 0.1, LinkFault::kDeviceLost, true, 1, 2, 1, 1.0},
        FaultCase{"StoppedDuringADose", 0.1, LinkFault::kStopped, true, 1, 2, 1, 1.0},
        FaultCase{"StoppedAtARead", 0.1, LinkFault::kStopped, false, 3, 2, 1, 1.0},
        // Settling for up to a minute: the dose of tick 1 never got its reading.
        FaultCase{"NoAnswerLateInTheSettling", 1.0, LinkFault::kNoAnswer, false, 4, 1, -1, 1.0}),
    ParamName());

struct StopCase {
    const char* name;
    double doseMl;
    double minSettleMin;
    double maxSettleMin;
    int repeat;
    double (*volts)(int read);
};

double NearlySteady(int read) {
    return 0.125 + read / 1048576.0;  // settles at the first mean
}

void Configure(DosingFixture& f, const StopCase& c) {
    f.setup.doseVolumeMl = c.doseMl;
    f.setup.minSettleMin = c.minSettleMin;
    f.setup.maxSettleMin = c.maxSettleMin;
    f.setup.repeat = c.repeat;
    f.instrument.volts = c.volts;
}

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopAtEveryTickTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopAtEveryTickTest, EveryDoseGivenIsInTheVolumeColumnOnce) {
    const StopCase& c = GetParam();
    int runTicks = 0;
    {
        DosingFixture whole;
        Configure(whole, c);
        whole.cycle.Start(whole.setup);
        runTicks = whole.RunToEnd();
        ASSERT_GT(runTicks, 0);
    }
    for (int stopAfter = 0; stopAfter <= runTicks; ++stopAfter) {
        SCOPED_TRACE("stopped after tick " + std::to_string(stopAfter));
        DosingFixture f;
        Configure(f, c);
        f.cycle.Start(f.setup);
        for (int tick = 0; tick < stopAfter; ++tick) {
            f.cycle.Tick();
        }
        f.cycle.Stop();
        f.cycle.Stop();  // a second Stop changes nothing

        EXPECT_FALSE(f.cycle.Running());
        const int doses = static_cast<int>(f.instrument.dosesSent.size());
        const int points = f.data.count - 1;
        ASSERT_TRUE(points == doses || points == doses - 1) << "one dose at most unmeasured";
        EXPECT_DOUBLE_EQ(f.data.unmeasuredMl, (doses - points) * c.doseMl);
        double volume = DosingFixture::kInitialVolume;
        for (int i = 1; i < f.data.count; ++i) {
            volume = c.doseMl + volume;
            EXPECT_EQ(f.data.volume[i], volume) << i;
        }
        EXPECT_EQ(f.cycle.DosesDone(), points);
        // Stop names a dose it leaves unmeasured, and says nothing else.
        EXPECT_EQ(f.sink.messages.size(), doses > points ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Timelines, StopAtEveryTickTest,
                         testing::Values(StopCase{"Defaults", 1.0, 0.1, 1.0, 1, Distinct},
                                         StopCase{"SettlingRepeatThree", 1.0, 0.1, 1.0, 3,
                                                  NearlySteady},
                                         StopCase{"MaximumSixSeconds", 0.5, 0.1, 0.1, 4, Distinct},
                                         StopCase{"SmallDose", 0.0125, 0.2, 0.5, 2, Distinct}),
                         ParamName());

// A stop that comes before "G" means the burette was never told to dose: no point for it.
TEST(DoseNotStartedTest, AStopBeforeTheStartOfTheDoseAddsNoVolume) {
    DosingFixture f;
    f.instrument.doseResult = kBuretteDoseNotStarted;
    f.instrument.duringDose = [] { NoteLinkFault(LinkFault::kStopped); };
    f.cycle.Start(f.setup);
    f.cycle.Tick();
    EXPECT_FALSE(f.cycle.Running());
    EXPECT_EQ(f.data.count, 1);
    EXPECT_EQ(f.cycle.DosesDone(), 0);
    EXPECT_TRUE(f.sink.messages.empty()) << "a stop is no fault to report";
}

struct MessageCase {
    const char* name;
    LinkFault fault;
    int points;
    double unmeasuredMl;
    std::string tail;  // after "The instrument on COM1 (/dev/ttyUSB0) <what happened>."
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class RunStoppedTextTest : public testing::TestWithParam<MessageCase> {};

TEST_P(RunStoppedTextTest, NamesThePortTheDeviceAndWhatIsKept) {
    const MessageCase& c = GetParam();
    SetComPortDevice(0, "/dev/ttyUSB0");
    const std::string text = RunStoppedText(c.fault, 0, c.points, c.unmeasuredMl);
    SetComPortDevice(0, "");
    EXPECT_EQ(text,
              "The instrument on COM1 (/dev/ttyUSB0) " + DescribeLinkFault(c.fault) + "." + c.tail);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RunStoppedTextTest,
    testing::Values(MessageCase{"TwelvePoints", LinkFault::kNoAnswer, 12, 0.0,
                                " The run has stopped; the 12 points measured are kept."},
                    MessageCase{"OnePoint", LinkFault::kBuretteError, 1, 0.0,
                                " The run has stopped; the 1 point measured is kept."},
                    MessageCase{"AnUnmeasuredDose", LinkFault::kDeviceLost, 3, 0.0125,
                                " The run has stopped; the 3 points measured are kept. 0.013 ml "
                                "was given after the last point and not measured; the next "
                                "point's volume includes it."}),
    ParamName());

}  // namespace
