// The window keeps turning its event loop while the burette takes seconds over a dose: the
// dose runs on the instrument worker, not in the window's thread.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>

#include "dosing/add_volume_dlg.h"
#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/instrument_worker.h"
#include "instrument/serial_port.h"
#include "platform/com_port_names.h"
#include "sim/simulated_instrument.h"
#include "tests/support/widget_test_support.h"
#include "tests/support/worker_test_support.h"

namespace {

constexpr int kTurnPeriodMs = 10;
constexpr int kWaitMs = 60000;
// A window that froze for the dose would turn once or twice in it; one that keeps answering
// turns about every 10 ms of the three seconds. Far below that, far above a frozen one.
constexpr int kFewestTurnsWhileDosing = 30;

TEST(AddVolumeResponsiveTest, TheEventLoopKeepsTurningWhileADoseTakesThreeSeconds) {
    static TitrationData data;
    RecordingMessageSink sink;
    SimOptions options;
    options.doseRateMlPerSecond = 0.5;  // 1.5 ml take three seconds
    options.scriptedPotentialsMv = {150.0};
    SimulatedInstrument sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    SetComPortDevice(0, sim.DevicePath());
    g_nComPort = 0;
    InstrumentWorker worker;
    ASSERT_EQ(OnWorker<int>(worker,
                            [] {
                                const int connected = InstrumentConnect();
                                BuretteInit(kBuretteChannel);
                                ClearPoints(data);
                                StoreFirstPoint(data, 5.0,
                                                ReadPotential(kElectrodeInput) * kMvPerVolt);
                                return connected;
                            }),
              0);

    const auto doseGiven = [&sim] {
        const std::vector<std::string> commands = sim.BuretteCommands();
        return std::count(commands.begin(), commands.end(), "G") > 0;
    };
    int turnsWhileDosing = 0;
    QTimer turn;
    turn.setInterval(kTurnPeriodMs);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (doseGiven() && PublishedCount(data) < 2) {
            ++turnsWhileDosing;
        }
    });

    CAddVolumeDlg dlg(worker, nullptr, LinkedInstrument(), data);
    dlg.SetTickPeriodMs(50);
    bool recorded = false;
    WhenModal([&](QWidget*) {
        qobject_cast<QLineEdit*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_DOSE_VOLUME))
            ->setText(QStringLiteral("1.5"));
        qobject_cast<QLineEdit*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_MAX_SETTLE))
            ->setText(QStringLiteral("0.1"));
        turn.start();
        PressButton(&dlg, "Start");
        recorded = QTest::qWaitFor([] { return PublishedCount(data) == 2; }, kWaitMs);
        turn.stop();
        ASSERT_TRUE(QTest::qWaitFor([&dlg] { return !dlg.RunInProgress(); }, kWaitMs));
        PressButton(&dlg, "Exit");
    });
    dlg.DoModal();

    ASSERT_TRUE(recorded);
    EXPECT_DOUBLE_EQ(sim.DispensedMl(), 1.5);
    EXPECT_GE(turnsWhileDosing, kFewestTurnsWhileDosing);
    EXPECT_TRUE(sink.messages.empty());
    OnWorker(worker, [] { g_serialPort.Close(); });
    SetComPortDevice(0, "");
}

}  // namespace
