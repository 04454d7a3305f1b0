// The whole desktop program on its built-in simulated instrument: the Control commands'
// update rules as the menu, the toolbar and the "+" accelerator show them.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <map>
#include <optional>

#include "app/main_frame.h"
#include "app/quorvane_app.h"
#include "dosing/add_volume_dlg.h"
#include "dosing/initial_vol_dlg.h"
#include "instrument/serial_port.h"
#include "platform/com_port_names.h"
#include "platform/widgets/command_ids.h"
#include "platform/widgets/modal_dialog.h"
#include "sim/simulated_instrument.h"
#include "tests/support/widget_test_support.h"
#include "tests/support/worker_test_support.h"
#include "titration/titration_data.h"
#include "workspace/quorvane_view.h"

namespace {

// Starts the whole program for each test and shuts it down afterwards. The titration data is
// global and outlives the program object, so it is cleared both before the start and after the
// exit; otherwise points from one test would change which commands the next one finds enabled.
class SimulatedAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // QSettings objects that already exist keep their old location, so this has to come before
        // InitInstance.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        ClearPoints(g_titrationData);
        ASSERT_TRUE(app.InitInstance({QStringLiteral("quorvane"), QStringLiteral("--simulate"),
                                      QStringLiteral("--tick-ms"), QStringLiteral("20")}));
        frame = app.GetMainWnd();
        // Shortcuts are matched in the active window, and PlusOpensAddVolume types one.
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }
    void TearDown() override {
        app.ExitInstance();
        ClearPoints(g_titrationData);
    }

    void Connect() {
        // The handler is registered first because the command may not return until its dialog has
        // been answered. A failed assertion below leaves only this helper, not the test that
        // called it.
        WhenModal([](QWidget* dialog) { PressButton(dialog, "OK"); });
        frame->RouteCommand(ID_CONTROL_CONNECT);
        ASSERT_TRUE(WaitForCommand());
        ASSERT_TRUE(app.GetView()->IsConnected());
    }

    // Until no command waits for the instrument worker; the menu follows at once.
    bool WaitForCommand() {
        return QTest::qWaitFor([this] { return !app.GetView()->IsBusy(); }, kCommandWaitMs);
    }
    static constexpr int kCommandWaitMs = 20000;

    // Enabled as the menu item, and as the toolbar button where the command has one.
    bool Enabled(int id) const {
        QAction* action = frame->CommandAction(id);
        const bool menu = action->isEnabled();
        // widgetForAction gives null for an action the toolbar does not hold; such a command is
        // judged by its menu item alone.
        if (QWidget* button = frame->ToolBar()->widgetForAction(action)) {
            EXPECT_EQ(button->isEnabled(), menu) << "toolbar button of " << id;
        }
        return menu;
    }

    // Types "+" and tells whether Add volume ran (it asks for the initial volume first).
    bool PlusOpensAddVolume() {
        bool opened = false;
        // The handler is set only when a dialog is due, so none is left waiting to catch a later
        // one. It writes to a local by reference, and the result is read right after the key
        // press: the modal dialog has to open and be rejected within that call.
        if (Enabled(ID_CONTROL_ADDVOLUME)) {
            WhenModal([&opened](QWidget* dialog) {
                opened = true;
                static_cast<QDialog*>(dialog)->reject();  // as Escape does
            });
        }
        QTest::keyClick(frame, Qt::Key_Plus, Qt::ShiftModifier, '+');
        return opened;
    }

    // Members are destroyed in reverse order, so app goes first, while the message sink, the
    // scripted answers and the settings directory still exist.
    QTemporaryDir dir;
    RecordingMessageSink sink;
    ScriptedQuestions questions;
    CQuorvaneApp app;
    CMainFrame* frame = nullptr;
};

TEST_F(SimulatedAppTest, Com1OpensTheSimulatedInstrument) {
    ASSERT_NE(app.Simulator(), nullptr);
    EXPECT_EQ(ComPortDevice(0), app.Simulator()->DevicePath());
    Connect();
    EXPECT_EQ(sink.messages, (std::vector<RecordedMessage>{{"Ok.", "Quorvane"}}));
}

TEST_F(SimulatedAppTest, CommandTableInEveryState) {
    struct State {
        const char* name;
        bool connected;
        bool points;
    };
    const State states[] = {
        {"disconnected, empty", false, false},
        {"disconnected, points", false, true},
        {"connected, empty", true, false},
        {"connected, points", true, true},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        // The connection changes only where a row differs from the current state: the first two
        // rows keep the initial disconnected state, the third connects and the fourth stays
        // connected.
        if (state.connected != app.GetView()->IsConnected()) {
            if (state.connected) {
                Connect();
            } else {
                frame->RouteCommand(ID_CONTROL_DISCONNECT);
                ASSERT_TRUE(WaitForCommand());
            }
        }
        ClearPoints(g_titrationData);
        if (state.points) {
            StoreFirstPoint(g_titrationData, 5.0, 100.0);
        }
        // The points were changed directly in the global data, so the commands are refreshed here
        // instead of waiting for the periodic refresh.
        frame->UpdateCommandUI();

        const std::map<int, bool> expected{
            {ID_CONTROL_CONNECT, !state.connected},  {ID_CONTROL_DISCONNECT, state.connected},
            {ID_CONTROL_ADDVOLUME, state.connected}, {ID_CONTROL_SAVEDATA, state.points},
            {ID_CONTROL_CLEARDATA, state.points},
        };
        for (const auto& [id, enabled] : expected) {
            EXPECT_EQ(Enabled(id), enabled) << "command " << id;
        }
        // With points, Add volume goes straight to the dosing dialog.
        EXPECT_EQ(PlusOpensAddVolume(), state.connected);
    }
}

TEST_F(SimulatedAppTest, RecordedPointsEnableSaveAndClearWithinARefresh) {
    Connect();
    EXPECT_FALSE(Enabled(ID_CONTROL_SAVEDATA));
    StoreFirstPoint(g_titrationData, 5.0, 100.0);
    // UpdateCommandUI is not called here: the periodic refresh has to notice the point by itself,
    // with three periods as the limit.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Enabled(ID_CONTROL_SAVEDATA); },
                                3 * CQuorvaneView::kRefreshPeriodMs));
    EXPECT_TRUE(Enabled(ID_CONTROL_CLEARDATA));
}

TEST_F(SimulatedAppTest, ClosingTheMainWindowDuringARunAsksFirst) {
    Connect();
    // With a point already stored, Add volume opens the dosing dialog without asking for the
    // initial volume; the cast in the handler relies on that.
    StoreFirstPoint(g_titrationData, 5.0, 100.0);
    bool keptOpen = false;
    bool closed = false;
    // This runs inside the dialog's modal loop, before RouteCommand returns, so the captured
    // locals are still alive and are set by the time they are checked.
    WhenModal([&](QWidget* modal) {
        auto* dlg = static_cast<CAddVolumeDlg*>(modal);
        qobject_cast<QLineEdit*>(dlg->GetDlgItem(CAddVolumeDlg::IDC_MAX_SETTLE))
            ->setText(QStringLiteral("0.1"));
        // So many repeats keep the run going until the window is closed.
        qobject_cast<QLineEdit*>(dlg->GetDlgItem(CAddVolumeDlg::IDC_REPEAT))
            ->setText(QStringLiteral("1000"));
        PressButton(dlg, "Start");
        // The test's own point counts as one, so two means that the run has published a point too.
        ASSERT_TRUE(
            QTest::qWaitFor([] { return PublishedCount(g_titrationData) >= 2; }, kCommandWaitMs));
        questions.answer = false;
        // A refused stop must leave everything as it was: close() reports false, the window stays
        // visible and the run goes on.
        keptOpen = !frame->close() && frame->isVisible() && dlg->RunInProgress();
        questions.answer = true;
        questions.saveAnswer = Answer::kDiscard;
        closed = frame->close();  // the run stops; its window closes once it has ended
    });
    frame->RouteCommand(ID_CONTROL_ADDVOLUME);
    EXPECT_TRUE(keptOpen);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(frame->isVisible());
    // One question for the refused stop, one for the accepted stop, and one about the unsaved
    // points.
    ASSERT_EQ(questions.asked.size(), 3U);
    EXPECT_EQ(questions.asked[0], "Stop the titration run?");
    EXPECT_EQ(questions.asked[1], "Stop the titration run?");
    EXPECT_NE(questions.asked[2].find("not saved"), std::string::npos);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// File > New while the first point is read on the worker: the store is the worker's until the
// window hears of the point, so New is disabled, and the point stays for the dose that
// follows it.
struct FirstPointCase {
    const char* name;
    bool heldBeforeTheRead;  // else the point is stored and the window not told yet
};

class NewDuringTheFirstPointTest : public SimulatedAppTest,
                                   public ::testing::WithParamInterface<FirstPointCase> {};

TEST_P(NewDuringTheFirstPointTest, IsDisabledAndTheRunFindsItsFirstPoint) {
    const FirstPointCase& c = GetParam();
    Connect();
    // Optional because the hold begins at a different moment in each case: before the command is
    // routed, or right after it.
    std::optional<HeldWorker> held;
    if (c.heldBeforeTheRead) {
        held.emplace(*app.Worker());
    }
    WhenModal([](QWidget* initial) {
        qobject_cast<QLineEdit*>(
            static_cast<ModalDialog*>(initial)->GetDlgItem(CInitialVolDlg::IDC_INITIAL_VOLUME))
            ->setText(QStringLiteral("10"));
        PressButton(initial, "OK");
    });
    frame->RouteCommand(ID_CONTROL_ADDVOLUME);  // returns with the reading posted
    if (!c.heldBeforeTheRead) {
        // The reading was posted first, so the worker finishes it before it reaches the hold: the
        // point is stored and the count is 1. In the other case the reading queues behind the hold
        // and the count is still 0.
        held.emplace(*app.Worker());
    }
    held->WaitUntilHeld();
    ASSERT_EQ(PublishedCount(g_titrationData), c.heldBeforeTheRead ? 0 : 1);
    EXPECT_FALSE(Enabled(ID_FILE_NEW));
    EXPECT_FALSE(Enabled(ID_FILE_OPEN));
    questions.saveAnswer = Answer::kDiscard;  // were New to ask, the point would go
    frame->RouteCommand(ID_FILE_NEW);         // as the menu item and Ctrl+N would
    EXPECT_EQ(PublishedCount(g_titrationData), c.heldBeforeTheRead ? 0 : 1);

    bool dosed = false;
    // Set before the release, because the dosing dialog opens without a further command once the
    // window hears of the first point.
    WhenModal([&dosed](QWidget* modal) {
        auto* dlg = static_cast<CAddVolumeDlg*>(modal);
        qobject_cast<QLineEdit*>(dlg->GetDlgItem(CAddVolumeDlg::IDC_MAX_SETTLE))
            ->setText(QStringLiteral("0.1"));
        qobject_cast<QLineEdit*>(dlg->GetDlgItem(CAddVolumeDlg::IDC_REPEAT))
            ->setText(QStringLiteral("1"));
        PressButton(dlg, "Start");
        EXPECT_TRUE(QTest::qWaitFor([dlg] { return !dlg->RunInProgress(); }, kCommandWaitMs));
        PressButton(dlg, "Exit");
        dosed = true;
    });
    held->Release();
    // The flag is set while the dialog is still closing, so the wait also requires that no modal
    // window is left. Waiting here also keeps the captured local alive until the handler has used
    // it.
    ASSERT_TRUE(
        QTest::qWaitFor([&dosed] { return dosed && QApplication::activeModalWidget() == nullptr; },
                        kCommandWaitMs));
    EXPECT_EQ(PublishedCount(g_titrationData), 2) << "the first point and the dose's";
    EXPECT_EQ(sink.messages, (std::vector<RecordedMessage>{{"Ok.", "Quorvane"}}));
    // No question at all shows that the New routed earlier did nothing, rather than asking and
    // being answered.
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_TRUE(Enabled(ID_FILE_NEW));
}

INSTANTIATE_TEST_SUITE_P(Moments, NewDuringTheFirstPointTest,
                         ::testing::Values(FirstPointCase{"ReadingWaitsForTheWorker", true},
                                           FirstPointCase{"PointStoredWindowNotTold", false}),
                         [](const ::testing::TestParamInfo<FirstPointCase>& test) {
                             return test.param.name;
                         });

}  // namespace
