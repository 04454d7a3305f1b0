// The Add-volume dialog driving the real instrument link against the simulated box.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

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

// The six ticks of the run pass in about 0.2 s of real time, while the dialog counts up to 5 s of
// settling for each.
constexpr int kTickMs = 30;
constexpr int kRunTimeoutMs = 30000;
// One step of the box's analog converter is 2.9008 V / 37050, some 0.08 mV.
constexpr double kConverterStepMv = 0.08;

SimOptions InstantBurette() {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    // Never settles: every reading 30 mV away from the one before.
    options.scriptedPotentialsMv = {100.0, 130.0, 160.0, 190.0, 220.0, 250.0};
    return options;
}

// Members are destroyed in reverse order of declaration, so the worker ends before the simulated
// box it talks to.
class AddVolumeSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        // Port index 0 has to lead to the simulated device before the connection is made on the
        // worker.
        SetComPortDevice(0, sim.DevicePath());
        g_nComPort = 0;
        ASSERT_EQ(OnWorker<int>(worker,
                                [] {
                                    // The result is kept while BuretteInit runs, so the assertion
                                    // outside judges the connection alone.
                                    const int connected = InstrumentConnect();
                                    BuretteInit(1);
                                    return connected;
                                }),
                  0);
        // The store is static and keeps the points of an earlier test, so it is emptied before the
        // starting point of 20 ml goes in.
        ClearPoints(data);
        StoreFirstPoint(data, 20.0, 0.0);
        sim.ClearTraffic();
    }
    void TearDown() override {
        // The port is closed on the worker thread, where it was opened. GoogleTest calls TearDown
        // even after a failed ASSERT in SetUp.
        OnWorker(worker, [] { g_serialPort.Close(); });
        SetComPortDevice(0, "");
    }

    static TitrationData data;
    RecordingMessageSink sink;
    SimulatedInstrument sim{InstantBurette()};
    InstrumentWorker worker;
};

TitrationData AddVolumeSimTest::data;

TEST_F(AddVolumeSimTest, ShortRunShowsEachReadingAndRecordsThePoints) {
    CAddVolumeDlg dlg(worker, nullptr, LinkedInstrument(), data);
    dlg.SetTickPeriodMs(kTickMs);
    QSignalSpy positions(qobject_cast<QProgressBar*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_PROGRESS)),
                         &QProgressBar::valueChanged);
    auto* voltage = qobject_cast<QLineEdit*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_VOLTAGE));
    QStringList shown;
    // textChanged fires only when the text differs, so one entry per reading relies on the
    // scripted readings all being different.
    QObject::connect(voltage, &QLineEdit::textChanged,
                     [&shown](const QString& text) { shown.append(text); });

    WhenModal([&dlg](QWidget*) {
        qobject_cast<QLineEdit*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_DOSE_VOLUME))
            ->setText(QStringLiteral("0.25"));
        qobject_cast<QLineEdit*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_MAX_SETTLE))
            ->setText(QStringLiteral("0.2"));  // 12 s: three ticks a point
        qobject_cast<QLineEdit*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_REPEAT))
            ->setText(QStringLiteral("2"));
        qobject_cast<QPushButton*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_START))->click();
        ASSERT_TRUE(QTest::qWaitFor([&dlg] { return !dlg.RunInProgress(); }, kRunTimeoutMs));
        qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);

    // Six ticks, one reading each; doses at the first and the fourth.
    EXPECT_EQ(sim.AnalogReads(), 6);
    // Two doses of 0.25 ml. This and the volumes below are exact in binary, so they can be
    // compared without a tolerance.
    EXPECT_DOUBLE_EQ(sim.DispensedMl(), 0.5);
    ASSERT_EQ(data.count, 3);
    EXPECT_EQ(data.volume[1], 20.25);
    EXPECT_EQ(data.volume[2], 20.5);
    // A point takes the last reading of its settling time: the third, 160 mV, and then the sixth,
    // 250 mV.
    EXPECT_NEAR(data.potential[1], 160.0, kConverterStepMv);
    EXPECT_NEAR(data.potential[2], 250.0, kConverterStepMv);

    ASSERT_EQ(shown.size(), 6);
    const double scripted[] = {100.0, 130.0, 160.0, 190.0, 220.0, 250.0};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        EXPECT_NEAR(shown[i].toDouble(&ok), scripted[i], kConverterStepMv) << i;
        EXPECT_TRUE(ok) << shown[i].toStdString();
        // In "100.00" the point is at index 3 and the size is 6.
        EXPECT_EQ(shown[i].indexOf(QLatin1Char('.')), shown[i].size() - 3) << "two decimals";
    }
    EXPECT_EQ(shown.last(), QString::asprintf("%5.2f", data.potential[2]));

    std::vector<int> bar;
    for (const QList<QVariant>& signal : positions) {
        bar.push_back(signal.at(0).toInt());
    }
    // Each tick adds 5, cut at the 12 s of a dose: 5, 10, 12, then 12 + 5 and 12 + 10, and 0 when
    // the run ends.
    EXPECT_EQ(bar, (std::vector<int>{5, 10, 12, 17, 22, 0}));
    EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
