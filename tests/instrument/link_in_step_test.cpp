// The line stays in step with the box whatever ends an exchange: a stop before any byte of
// Connect, of the burette's start-up, of a dose or of the shutdown, against a box that
// answers slowly. For each stop: the box never got a byte before it had answered the one
// before, the burette never got half a command, and the next run reads exactly what the
// box's electrode says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/link_fault.h"
#include "instrument/serial_port.h"
#include "instrument/serial_trace.h"
#include "platform/stop_request.h"
#include "tests/instrument/instrument_fixture.h"

namespace {

constexpr double kElectrodeMv = 123.4;
// One count of the box's converter: a reading in step is within half of it.
constexpr double kCountMv = 2.9008 / 37050 * 1000;
constexpr double kReplyDelayMs = 1.0;

// Requests a stop just before the program writes byte number stopAt (counted from 0 since
// the sink went in), and counts what the trace says was drained.
class StopAtByte : public SerialTraceSink {
public:
    explicit StopAtByte(long stopAt) : m_stopAt(stopAt) {}
    void Byte(TraceDirection direction, std::uint8_t /*byte*/, const char* /*note*/) override {
        if (direction == TraceDirection::kOut && m_written++ == m_stopAt) {
            RequestStop();
            m_stopped = true;
        }
    }
    void Event(const std::string& text) override { m_events.push_back(text); }

    long m_stopAt;
    long m_written = 0;
    bool m_stopped = false;
    std::vector<std::string> m_events;
};

enum class Phase { kConnect, kDose, kShutdown };

struct PhaseCase {
    const char* name;
    Phase phase;
};

class LinkInStepTest : public ::testing::TestWithParam<PhaseCase> {
protected:
    void SetUp() override {
        m_clockInPlace.emplace(&m_clock);
        m_sink.emplace();
        ClearStopRequest();
        TakeLinkFault();
    }
    void TearDown() override {
        g_serialPort.Close();
        m_sim.Stop();
        ClearStopRequest();
        TakeLinkFault();
    }

    void StartSlowBox() {
        SimOptions options;
        options.replyDelayMs = kReplyDelayMs;
        options.doseRateMlPerSecond = 0.0;  // every dose done at once: one poll a wait
        options.scriptedPotentialsMv = {kElectrodeMv};
        ASSERT_NO_FATAL_FAILURE(m_sim.Start(options));
    }

    // What the phase does on the line, up to where a stop may come.
    static void RunPhase(Phase phase) {
        switch (phase) {
            case Phase::kConnect:
                if (InstrumentConnect() == kConnectOk) {
                    BuretteInit(kBuretteChannel);
                }
                return;
            case Phase::kDose: {
                double volume = 0.5;
                BuretteDose(&volume, kBuretteChannel);
                return;
            }
            case Phase::kShutdown:
                BuretteShutdown(kBuretteChannel);
                return;
        }
    }

    // Connected and initialised, with nothing noted, as a run finds the link.
    void ConnectCleanly() {
        ASSERT_EQ(InstrumentConnect(), kConnectOk);
        ASSERT_EQ(BuretteInit(kBuretteChannel), kBuretteInitOk);
        ASSERT_EQ(TakeLinkFault(), LinkFault::kNone);
    }

    // The next run after the stop: what the view does (the connection kept after a stopped
    // dose, a new one otherwise), then a reading and a dose that must come out right.
    void ExpectNextRunInStep(Phase phase) {
        ClearStopRequest();
        TakeLinkFault();
        if (phase != Phase::kDose || !g_serialPort.m_bOpen) {
            ShutdownInstrument();
            TakeLinkFault();
            ASSERT_NO_FATAL_FAILURE(ConnectCleanly());
        }
        for (int reading = 0; reading < 2; ++reading) {
            const double mv = ReadPotential(kElectrodeInput) * kMvPerVolt;
            EXPECT_NEAR(mv, kElectrodeMv, kCountMv / 2) << "reading " << reading;
        }
        const double before = m_sim->DispensedMl();
        double volume = 0.25;
        EXPECT_EQ(BuretteDose(&volume, kBuretteChannel), kBuretteDosed);
        EXPECT_EQ(TakeLinkFault(), LinkFault::kNone);
        EXPECT_NEAR(m_sim->DispensedMl() - before, 0.25, 1e-9);
    }

    void ExpectWholeCommandsOnly() {
        static const std::set<std::string> kWhole = {
            "REM ON\r\n",  "AFI ON\r\n",    "DIC\r\n",      "F", "I", "G", "DOS\r\n",
            "REM OFF\r\n", "VDS 0.500\r\n", "VDS 0.250\r\n"};
        for (const std::string& command : m_sim->BuretteCommands()) {
            EXPECT_TRUE(kWhole.count(command) == 1) << "half a command: " << command;
        }
    }

    SkipSleepClock m_clock;
    std::optional<ScopedClockSource> m_clockInPlace;
    std::optional<RecordingMessageSink> m_sink;
    SimulatedCom1 m_sim;
};

TEST_P(LinkInStepTest, AStopBeforeAnyByteLeavesTheLineInStep) {
    const Phase phase = GetParam().phase;
    for (long stopAt = 0;; ++stopAt) {
        SCOPED_TRACE("stop before byte " + std::to_string(stopAt));
        ASSERT_NO_FATAL_FAILURE(StartSlowBox());
        if (phase != Phase::kConnect) {
            ASSERT_NO_FATAL_FAILURE(ConnectCleanly());
        }
        StopAtByte stop(stopAt);
        {
            const ScopedTraceSink traced(&stop);
            RunPhase(phase);
            if (phase == Phase::kConnect && stop.m_stopped) {
                ShutdownInstrument(true);  // what a cancelled Connect does
            }
        }
        if (!stop.m_stopped) {
            EXPECT_GT(stopAt, 5) << "the phase wrote bytes";
            break;  // every byte of the phase has had its stop
        }
        ASSERT_NO_FATAL_FAILURE(ExpectNextRunInStep(phase));
        EXPECT_EQ(m_sim->BytesReceivedWhileOwing(), 0) << "a byte went before its reply";
        ExpectWholeCommandsOnly();
        g_serialPort.Close();
        m_sim.Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, LinkInStepTest,
                         ::testing::Values(PhaseCase{"ConnectAndStartUp", Phase::kConnect},
                                           PhaseCase{"Dose", Phase::kDose},
                                           PhaseCase{"Shutdown", Phase::kShutdown}),
                         ParamName());

// A cancelled start-up and a failed one both end with the burette out of remote mode, while
// its box answers.
struct StartUpCase {
    const char* name;
    std::uint8_t statusBits;  // a burette that reports errors fails its start-up
    bool cancel;
};

class StartUpEndTest : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(StartUpEndTest, LeavesRemoteMode) {
    const StartUpCase& c = GetParam();
    SimulatedLink link;
    SimOptions options;
    options.statusBits = c.statusBits;
    ASSERT_NO_FATAL_FAILURE(link.sim.Start(options));
    StopAtByte stop(c.cancel ? 20 : -1);  // inside "REM ON"
    {
        const ScopedTraceSink traced(&stop);
        ASSERT_EQ(InstrumentConnect(), kConnectOk);
        EXPECT_EQ(BuretteInit(kBuretteChannel), kBuretteInitFailed);
        ShutdownInstrument();
    }
    const std::vector<std::string> commands = link.sim->BuretteCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "REM ON\r\n") << "the command in progress was finished";
    EXPECT_EQ(commands.back(), "REM OFF\r\n");
    EXPECT_TRUE(std::find(commands.begin(), commands.end(), "DOS\r\n") != commands.end());
    if (c.cancel) {
        EXPECT_TRUE(std::find(commands.begin(), commands.end(), "AFI ON\r\n") == commands.end())
            << "nothing after the cancelled command";
    }
    EXPECT_FALSE(g_serialPort.m_bOpen);
}

INSTANTIATE_TEST_SUITE_P(Ends, StartUpEndTest,
                         ::testing::Values(StartUpCase{"Cancelled", 0, true},
                                           StartUpCase{"StatusError", 1, false}),
                         ParamName());

// Stray bytes from the box are drained and noted, never read as the answer to a later byte.
TEST(StrayInputTest, BytesWaitingBeforeAnExchangeAreDrainedAndNoted) {
    SimulatedLink link;
    SimOptions options;
    options.scriptedPotentialsMv = {kElectrodeMv};
    ASSERT_NO_FATAL_FAILURE(link.sim.Start(options));
    ASSERT_EQ(InstrumentConnect(), kConnectOk);
    ASSERT_EQ(TakeLinkFault(), LinkFault::kNone);
    StopAtByte trace(-1);
    const ScopedTraceSink traced(&trace);
    link.sim->InjectStrayBytes(3, 0x5A);
    // The stray bytes arrive while the line is idle; wait until they are there to be found.
    const std::uint64_t drainedBefore = g_serialPort.BytesDrained();
    for (int i = 0; i < 200 && g_serialPort.TakeStrayInput(10) == 0; ++i) {
    }
    EXPECT_EQ(TakeLinkFault(), LinkFault::kStrayInput);
    EXPECT_EQ(g_serialPort.BytesDrained() - drainedBefore, 3u);
    EXPECT_TRUE(std::any_of(trace.m_events.begin(), trace.m_events.end(),
                            [](const std::string& e) { return e == "drained 3 stray bytes"; }));
    EXPECT_NEAR(ReadPotential(kElectrodeInput) * kMvPerVolt, kElectrodeMv, kCountMv / 2);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kNone);
}

}  // namespace
