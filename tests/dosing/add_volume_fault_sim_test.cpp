// The Add-volume dialog running the real instrument link on the worker against a simulated
// instrument that fails: every fault ends the run with a message naming the port and the
// device, no reading it spoilt becomes a point, the points before it stay, and the volume
// column holds every dose the burette was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dosing/add_volume_dlg.h"
#include "dosing/link_messages.h"
#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/instrument_worker.h"
#include "instrument/serial_port.h"
#include "platform/com_port_names.h"
#include "platform/stop_request.h"
#include "sim/simulated_instrument.h"
#include "tests/support/run_test_clock.h"
#include "tests/support/simulated_com1.h"
#include "tests/support/widget_test_support.h"
#include "tests/support/worker_test_support.h"

namespace {

constexpr int kTickMs = 20;
constexpr int kRunWaitMs = 60000;
constexpr double kElectrodeMv = 120.0;
constexpr double kInitialMl = 20.0;
// One step of the box's analog converter is some 0.08 mV.
constexpr double kConverterStepMv = 0.08;

// The link's own ReadPotential and BuretteDose, with a hook before each read (on the worker).
class HookedLink : public DosingInstrument {
public:
    double ReadPotential(int index) override {
        if (beforeRead) {
            beforeRead(reads);
        }
        ++reads;
        return LinkedInstrument().ReadPotential(index);
    }
    int BuretteDose(double* volume, int channel) override {
        return LinkedInstrument().BuretteDose(volume, channel);
    }
    std::function<void(int read)> beforeRead;
    int reads = 0;
};

struct ParamName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
        return param.param.name;
    }
};

int CountOf(const std::vector<std::string>& commands, const char* command) {
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
}

// Runs a dialog on the simulated instrument: connects on the worker, stores the first point
// there, and runs doses of 1 ml, each point on the tick after its dose (maximum 0.1 min).
class SimRunFixture : public ::testing::Test {
protected:
    void StartSim(const SimOptions& options) { ASSERT_NO_FATAL_FAILURE(sim.Start(options)); }

    void ConnectAndStoreTheFirstPoint(bool initialise) {
        ASSERT_EQ(OnWorker<int>(worker,
                                [initialise] {
                                    const int connected = InstrumentConnect();
                                    if (connected == 0 && initialise) {
                                        BuretteInit(kBuretteChannel);
                                    }
                                    TakeLinkFault();
                                    return connected;
                                }),
                  0);
        ClearPoints(data);
        OnWorker(worker, [this] {
            StoreFirstPoint(data, kInitialMl, ReadPotential(kElectrodeInput) * kMvPerVolt);
        });
    }

    // Starts a run of up to `repeat` doses and waits for it to end; Exit then closes.
    void RunUntilItEnds(int repeat, std::function<void(CAddVolumeDlg&)> duringRun = nullptr) {
        CAddVolumeDlg dlg(worker, nullptr, link, data);
        dlg.SetTickPeriodMs(kTickMs);
        bool ended = false;
        WhenModal([&](QWidget*) {
            qobject_cast<QLineEdit*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_MAX_SETTLE))
                ->setText(QStringLiteral("0.1"));
            qobject_cast<QLineEdit*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_REPEAT))
                ->setText(QString::number(repeat));
            PressButton(&dlg, "Start");
            if (duringRun) {
                duringRun(dlg);
            }
            ended = QTest::qWaitFor([&dlg] { return !dlg.RunInProgress(); }, kRunWaitMs);
            startEnabledAfter = dlg.GetDlgItem(CAddVolumeDlg::IDC_START)->isEnabled();
            PressButton(&dlg, "Exit");
        });
        dlg.DoModal();
        EXPECT_TRUE(ended) << "the run did not end";
        EXPECT_TRUE(questions.asked.empty()) << "Exit after the run asks nothing";
    }

    // The volume column (with the dose given after the last point and never measured)
    // against what the burette dosed, and every potential a real reading.
    void ExpectEveryDoseAndNoJunk() {
        const int count = data.count;
        EXPECT_DOUBLE_EQ(data.volume[count - 1] + data.unmeasuredMl,
                         kInitialMl + sim->DispensedMl());
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(data.potential[i], kElectrodeMv, kConverterStepMv) << "point " << i;
        }
    }

    void TearDown() override {
        OnWorker(worker, [] { g_serialPort.Close(); });
        sim.Stop();
        ClearStopRequest();
    }

    static TitrationData data;
    RunTestClock clock;
    RecordingMessageSink sink;
    ScriptedQuestions questions;
    HookedLink link;
    SimulatedCom1 sim;
    InstrumentWorker worker;
    bool startEnabledAfter = false;
};

TitrationData SimRunFixture::data;

SimOptions SteadyElectrode() {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    options.scriptedPotentialsMv = {kElectrodeMv};
    return options;
}

struct SimFaultCase {
    const char* name;
    void (*arrange)(SimOptions& options);
    bool initialise;         // the status bits and a burette never ready fail the start-up itself
    bool passReadyDeadline;  // the clock passes the 1000-minute ready deadline at once
    int silentAfterDoses;    // reads give up at once once the box has fallen silent
    int vanishBeforeRead;    // the device vanishes before this read of the run (-1: never)
    std::vector<LinkFault> faults;  // what the run may stop on; the message names it
    int minPoints;                  // kept, the first point included
    bool lost;
    // The run's message is the only one: a reply that never came is told once, in words.
    bool toldOnce = false;
};

void PrintTo(const SimFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class AddVolumeFaultTest : public SimRunFixture,
                           public ::testing::WithParamInterface<SimFaultCase> {};

TEST_P(AddVolumeFaultTest, EndsTheRunSaysWhyAndKeepsEveryDose) {
    const SimFaultCase& c = GetParam();
    SimOptions options = SteadyElectrode();
    options.silentAfterDoses = c.silentAfterDoses;
    c.arrange(options);
    StartSim(options);
    if (c.passReadyDeadline) {
        clock.extraPerSleepMs = RunTestClock::kReadyDeadlineMs;
    }
    if (c.silentAfterDoses > 0) {
        SimulatedInstrument* box = sim.get();
        const int doses = c.silentAfterDoses;
        clock.SetImpatientWhen(
            [box, doses] { return CountOf(box->BuretteCommands(), "G") >= doses; });
    }
    if (c.vanishBeforeRead >= 0) {
        SimulatedInstrument* box = sim.get();
        const int vanishAt = c.vanishBeforeRead;
        link.beforeRead = [box, vanishAt](int read) {
            if (read == vanishAt) {
                box->Disappear();
            }
        };
    }
    ConnectAndStoreTheFirstPoint(c.initialise);
    QSignalSpy lost(&worker, &InstrumentWorker::deviceLost);

    RunUntilItEnds(5);

    EXPECT_TRUE(startEnabledAfter) << "the setup is released for another run";
    ASSERT_GE(data.count, c.minPoints);
    ExpectEveryDoseAndNoJunk();
    ASSERT_FALSE(sink.messages.empty());
    std::vector<std::string> possible;
    for (const LinkFault fault : c.faults) {
        possible.push_back(RunStoppedText(fault, 0, data.count, data.unmeasuredMl));
    }
    EXPECT_THAT(sink.messages.back().text, ::testing::AnyOfArray(possible));
    if (c.toldOnce) {
        EXPECT_EQ(sink.messages.size(), 1u) << sink.messages.front().text;
    }
    EXPECT_EQ(!lost.isEmpty(), c.lost);
}

void NoMore(SimOptions&) {}

// With doses of 1 ml and a maximum of 0.1 min, tick 1 doses, tick 2 records point 1, tick 3
// doses again, tick 4 records point 2, and so on.
INSTANTIATE_TEST_SUITE_P(
    Faults, AddVolumeFaultTest,
    ::testing::Values(
        // The second dose is given, then nothing answers: it has no point, and stays
        // unmeasured.
        SimFaultCase{"BoxSilentAfterTheSecondDose",
                     NoMore,
                     true,
                     false,
                     2,
                     -1,
                     {LinkFault::kNoAnswer, LinkFault::kShortReply},
                     2,
                     false,
                     true},
        SimFaultCase{"StatusBitsOnTheBurette",
                     [](SimOptions& o) { o.statusBits = 1; },
                     false,
                     false,
                     0,
                     -1,
                     {LinkFault::kBuretteError},
                     1,
                     false},
        SimFaultCase{"BuretteNeverReady",
                     [](SimOptions& o) { o.neverReady = true; },
                     false,
                     true,
                     0,
                     -1,
                     {LinkFault::kBuretteTimeout},
                     1,
                     false},
        SimFaultCase{"BuretteReadyOnlyLongAfterTheDose",
                     [](SimOptions& o) { o.readyAfterSeconds = 1e6; },
                     true,
                     true,
                     0,
                     -1,
                     {LinkFault::kBuretteTimeout},
                     1,
                     false},
        // The 250th byte the box sends falls in the analog reply of tick 3, after point 1.
        SimFaultCase{"DroppedReplyByte",
                     [](SimOptions& o) { o.dropEveryNthReply = 250; },
                     true,
                     false,
                     0,
                     -1,
                     {LinkFault::kNoAnswer, LinkFault::kShortReply, LinkFault::kBadReply},
                     2,
                     false},
        SimFaultCase{"DeviceVanishesAfterAPoint",
                     NoMore,
                     true,
                     false,
                     0,
                     2,
                     {LinkFault::kDeviceLost},
                     2,
                     true,
                     true}),
    ParamName());

TEST_F(SimRunFixture, StopWhileTheBuretteIsStillBusyKeepsTheDoseUnmeasured) {
    SimOptions options = SteadyElectrode();
    options.readyAfterSeconds = 2.0;  // the dose's ready poll goes on for two seconds
    StartSim(options);
    ConnectAndStoreTheFirstPoint(true);

    SimulatedInstrument* box = sim.get();
    RunUntilItEnds(3, [box](CAddVolumeDlg& dlg) {
        ASSERT_TRUE(QTest::qWaitFor([box] { return CountOf(box->BuretteCommands(), "G") == 1; },
                                    kRunWaitMs));
        EXPECT_TRUE(dlg.GetDlgItem(CAddVolumeDlg::IDC_STOP)->isEnabled());
        PressButton(&dlg, "Stop");
    });

    ASSERT_EQ(data.count, 1) << "no point from the reading before the dose";
    EXPECT_DOUBLE_EQ(data.unmeasuredMl, 1.0);
    EXPECT_DOUBLE_EQ(sim->DispensedMl(), 1.0);
    ExpectEveryDoseAndNoJunk();
    ASSERT_EQ(sink.messages.size(), 1u) << "the unmeasured dose is named, nothing else";
    EXPECT_EQ(sink.messages[0].text,
              "The run has stopped. " + UnmeasuredDoseNote(data.unmeasuredMl));
}

}  // namespace
