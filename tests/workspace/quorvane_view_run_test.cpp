// The titration view with the run under control: Connect shows its progress and can be
// cancelled, tells a burette that did not initialise from a connection, a device that goes
// away shows as disconnected, and Disconnect or closing the window during a run ask, stop the
// run and then shut the burette down.
#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dosing/add_volume_dlg.h"
#include "dosing/link_messages.h"
#include "records/method.h"
#include "records/method_evaluation.h"
#include "tests/workspace/view_fixture.h"

namespace {

// ExpectEveryDoseAndNoJunk accepts a potential within kConverterStepMv of this value, so 119.92 to
// 120.08 passes.
constexpr double kElectrodeMv = 120.0;
constexpr double kConverterStepMv = 0.08;

class ViewRunTest : public ViewFixture {
protected:
    // Add volume on an empty store: 10 ml first, then a run of doses of 1 ml, a point on the
    // tick after each, until duringRun has done what it came for. Returns once every dialog
    // has closed.
    void RunDoses(std::function<void(CAddVolumeDlg&)> duringRun) {
        // The nested handlers and the wait below share this flag by reference, so the function has
        // to stay in its frame until they have run.
        bool done = false;
        WhenModal([&](QWidget* initial) {
            SetField(initial, 1014, "10");
            // Armed before OK is pressed, because that press is what leads to the dosing dialog.
            // The cast inside is unchecked and relies on the second modal widget being a
            // CAddVolumeDlg.
            WhenModal([&](QWidget* dosing) {
                auto* dlg = static_cast<CAddVolumeDlg*>(dosing);
                SetField(dosing, CAddVolumeDlg::IDC_MAX_SETTLE, "0.1");
                // Far more doses than the two or three points the tests wait for, so the run is
                // still going when duringRun acts on it.
                SetField(dosing, CAddVolumeDlg::IDC_REPEAT, "1000");
                PressButton(dosing, "Start");
                // duringRun must end the run and get the dialog closed itself, by StopRunAndClose,
                // Exit or a confirmed disconnect; otherwise the wait below times out. An ASSERT
                // that fails in it leaves just that lambda, so done is still set.
                duringRun(*dlg);
                done = true;
            });
            PressButton(initial, "OK");
        });
        view->OnAddVolume();
        // done is set while the dosing dialog may still be closing, so the absence of a modal
        // widget is awaited too. A failed ASSERT returns from this helper alone, and the calling
        // test goes on to its own checks.
        ASSERT_TRUE(QTest::qWaitFor(
            [&done] { return done && QApplication::activeModalWidget() == nullptr; }, kWaitMs));
    }

    // Compares with >= because the run may publish further points between two polls.
    static bool WaitForPoints(int points) {
        return QTest::qWaitFor([points] { return PublishedCount(g_titrationData) >= points; },
                               kWaitMs);
    }

    // Every dose the burette was given is in the volume column, and every potential was read.
    void ExpectEveryDoseAndNoJunk() {
        // Reads the store's count directly, not through PublishedCount as the polling does; the
        // tests call this after RunDoses has returned, when the run is over.
        const int count = g_titrationData.count;
        ASSERT_GE(count, 1);
        // The volume column is cumulative and starts at the 10 ml entered in RunDoses. After three
        // doses of 1 ml both sides are 13.0; a dose dispensed but not recorded would make the
        // right side larger.
        EXPECT_DOUBLE_EQ(g_titrationData.volume[count - 1], 10.0 + sim->DispensedMl());
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(g_titrationData.potential[i], kElectrodeMv, kConverterStepMv) << i;
        }
    }

    // Searches backwards for the last "G"; base() of that reverse iterator points one past it, so
    // the "G" itself is left out. From G, I, DOS the result is I, DOS. Without a "G" the whole
    // list comes back.
    std::vector<std::string> CommandsAfterTheLastDose() const {
        const std::vector<std::string> commands = sim->BuretteCommands();
        const auto lastDose = std::find(commands.rbegin(), commands.rend(), "G");
        return {lastDose.base(), commands.end()};
    }
};

TEST_F(ViewRunTest, RunTextFollowsTheAddVolumeDialog) {
    EXPECT_EQ(view->ConnectionText(), QStringLiteral("Not connected"));
    Connect();
    EXPECT_EQ(view->ConnectionText(),
              QStringLiteral("COM1 (%1)").arg(QString::fromStdString(sim->DevicePath())));
    EXPECT_EQ(view->RunText(), QStringLiteral("Idle"));
    QString fromTheDialog;
    QString duringRun;
    RunDoses([&](CAddVolumeDlg& dlg) {
        ASSERT_TRUE(WaitForPoints(3));
        fromTheDialog = view->RunText();
        view->SetRunTextSource([] { return QStringLiteral("Dose 3 of 10"); });
        duringRun = view->RunText();
        dlg.StopRunAndClose();
    });
    // The dialog's own progress, read without a source: the run of 1000 doses.
    EXPECT_TRUE(fromTheDialog.startsWith(QStringLiteral("Dose ")) &&
                fromTheDialog.contains(QStringLiteral(" of 1000")))
        << fromTheDialog.toStdString();
    EXPECT_EQ(duringRun, QStringLiteral("Dose 3 of 10"));
    EXPECT_EQ(view->RunText(), QStringLiteral("Stopped")) << "stopped at dose 3 of 1000";
}

// The status bar reads the dialog's state: while the dialog still shows a run that has ended,
// it says the same, at once, and keeps it once the dialog has closed; a fault is named, and
// a lost device shows as not connected.
TEST_F(ViewRunTest, RunTextIsTheDialogsStateAndStaysAfterIt) {
    Connect();
    QString whileOpen;
    QString dialogSays;
    // The view is never shown here, so its refresh timer never runs: what the status bar
    // hears comes from the dialog, as it changes.
    std::vector<QString> heard;
    QObject::connect(view.get(), &CQuorvaneView::stateChanged,
                     [this, &heard] { heard.push_back(view->RunText()); });
    std::vector<QString> heardWhileOpen;
    RunDoses([&](CAddVolumeDlg& dlg) {
        ASSERT_TRUE(WaitForPoints(2));
        sim->Disappear();
        ASSERT_TRUE(QTest::qWaitFor([&dlg] { return !dlg.RunInProgress(); }, kWaitMs));
        whileOpen = view->RunText();
        dialogSays = dlg.StateText();
        heardWhileOpen = heard;
        PressButton(&dlg, "Exit");
    });
    ASSERT_FALSE(heardWhileOpen.empty());
    EXPECT_EQ(heardWhileOpen.back(), QStringLiteral("Stopped: the instrument was disconnected"))
        << "told before the dialog closed";
    // Dose 1 settles over the tick after it: its five seconds are told.
    EXPECT_NE(std::find(heardWhileOpen.begin(), heardWhileOpen.end(),
                        QStringLiteral("Dose 1 of 1000, settling 5 s")),
              heardWhileOpen.end())
        << "the progress is told as it goes";
    EXPECT_EQ(whileOpen, QStringLiteral("Stopped: the instrument was disconnected"));
    EXPECT_EQ(dialogSays, whileOpen);
    EXPECT_EQ(view->RunText(), whileOpen);
    EXPECT_EQ(view->ConnectionText(), QStringLiteral("Not connected"));
}

// The two dialogs of Add volume follow each other; the user tells them apart by their titles.
TEST_F(ViewRunTest, InitialVolumeAndAddVolumeDialogsHaveTheirOwnTitles) {
    Connect();
    QString initialTitle;
    QString dosingTitle;
    WhenModal([&](QWidget* initial) {
        initialTitle = initial->windowTitle();
        SetField(initial, 1014, "10");
        WhenModal([&](QWidget* dosing) {
            dosingTitle = dosing->windowTitle();
            // No run was started here; the call just closes the dialog.
            static_cast<CAddVolumeDlg*>(dosing)->StopRunAndClose();
        });
        PressButton(initial, "OK");
    });
    view->OnAddVolume();
    ASSERT_TRUE(QTest::qWaitFor(
        [&dosingTitle] {
            // Both conditions are needed: there may also be no modal widget in the gap between the
            // two dialogs, and a title shows that the second one has been open.
            return !dosingTitle.isEmpty() && QApplication::activeModalWidget() == nullptr;
        },
        kWaitMs));
    EXPECT_EQ(initialTitle, QStringLiteral("Initial volume definition"));
    EXPECT_EQ(dosingTitle, QStringLiteral("Adding volume"));
}

TEST_F(ViewRunTest, ConnectShowsItsProgressAndCancelLeavesNothingConnected) {
    SimOptions options;
    options.silentBox = true;  // the greeting is waited for in full
    StartSim(options);
    // Confirms the port dialog that OnConnect opens; it is armed first because OnConnect returns
    // after that dialog has closed.
    WhenModal([](QWidget* dialog) { PressButton(dialog, "OK"); });
    view->OnConnect();
    EXPECT_TRUE(view->IsBusy());
    EXPECT_EQ(EnabledCommands(), std::set<int>{}) << "no second command meanwhile";

    QProgressDialog* progress = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [this, &progress] {
            // Looked up again at each poll, since the progress dialog need not exist or be visible
            // when OnConnect returns.
            progress = view->findChild<QProgressDialog*>();
            return progress && progress->isVisible();
        },
        kWaitMs));
    EXPECT_TRUE(progress->labelText().contains(QString::fromStdString(sim->DevicePath())))
        << progress->labelText().toStdString();
    PressButton(progress, "Cancel");
    // Cancel is pressed while the connection attempt is still under way, so the state is checked
    // after the command has ended.
    ASSERT_TRUE(WaitForCommand());

    EXPECT_FALSE(view->IsConnected());
    EXPECT_EQ(EnabledCommands(), std::set<int>{ID_CONTROL_CONNECT});
    EXPECT_TRUE(sink.messages.empty()) << "a cancel needs no message";
    EXPECT_FALSE(PortOpen());
    // findChild also finds hidden children, so this requires the progress dialog to be gone and
    // not merely closed.
    EXPECT_EQ(view->findChild<QProgressDialog*>(), nullptr);
}

// One way for the burette to fail during Connect. arrange is a plain function pointer, so its
// lambdas cannot capture; name becomes the test's suffix and must be unique and alphanumeric;
// fault selects the expected message.
struct ConnectFaultCase {
    const char* name;
    void (*arrange)(SimOptions& options);
    bool passReadyDeadline;
    LinkFault fault;
};

class ConnectFaultTest : public ViewFixture,
                         public ::testing::WithParamInterface<ConnectFaultCase> {};

TEST_P(ConnectFaultTest, ABuretteThatDoesNotInitialiseLeavesItDisconnected) {
    const ConnectFaultCase& c = GetParam();
    SimOptions options;
    c.arrange(options);
    StartSim(options);
    if (c.passReadyDeadline) {
        // Used by the NeverReady row, whose failure is a deadline running out; the StatusBits row
        // fails on what the burette reports and needs no added time.
        clock.extraPerSleepMs = RunTestClock::kReadyDeadlineMs;
    }
    Connect();
    EXPECT_FALSE(view->IsConnected());
    EXPECT_EQ(EnabledCommands(), std::set<int>{ID_CONTROL_CONNECT});
    ASSERT_FALSE(sink.messages.empty());
    EXPECT_EQ(sink.messages.back().text, BuretteNotInitialisedText(c.fault, 0));
    EXPECT_FALSE(PortOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConnectFaultTest,
    ::testing::Values(ConnectFaultCase{"StatusBits", [](SimOptions& o) { o.statusBits = 2; }, false,
                                       LinkFault::kBuretteError},
                      ConnectFaultCase{"NeverReady", [](SimOptions& o) { o.neverReady = true; },
                                       true, LinkFault::kBuretteTimeout}),
    [](const ::testing::TestParamInfo<ConnectFaultCase>& test) { return test.param.name; });

TEST_F(ViewRunTest, ADeviceLostDuringARunStopsItAndShowsDisconnected) {
    Connect();
    RunDoses([this](CAddVolumeDlg& dlg) {
        ASSERT_TRUE(WaitForPoints(2));
        sim->Disappear();
        // The run has to end by itself after the loss. The dialog stays open, which is why the
        // test then presses Exit.
        ASSERT_TRUE(QTest::qWaitFor([&dlg] { return !dlg.RunInProgress(); }, kWaitMs));
        PressButton(&dlg, "Exit");
    });

    EXPECT_FALSE(view->IsConnected());
    // The recorded points keep Save data and Clear data enabled without a connection, while Add
    // volume is off.
    EXPECT_EQ(EnabledCommands(),
              (std::set<int>{ID_CONTROL_CONNECT, ID_CONTROL_SAVEDATA, ID_CONTROL_CLEARDATA}));
    ASSERT_FALSE(sink.messages.empty());
    // The number of points at the moment of the loss varies, so the text is built for 0 points and
    // cut before that number. rfind(head, 0) == 0 then tests that the message starts with the
    // rest.
    const std::string expected = RunStoppedText(LinkFault::kDeviceLost, 0, 0, false);
    const std::string head = expected.substr(0, expected.find(" the 0 points"));
    EXPECT_EQ(sink.messages.back().text.rfind(head, 0), 0U) << sink.messages.back().text;
    EXPECT_GE(g_titrationData.count, 2) << "the points before are kept";
    ExpectEveryDoseAndNoJunk();
}

TEST_F(ViewRunTest, ADeviceLostBeforeTheFirstPointRecordsNothing) {
    Connect();
    // The device goes after Connect, so the view still counts as connected when Add volume begins
    // and the loss is met while reading the first point.
    sim->Disappear();
    WhenModal([](QWidget* initial) {
        SetField(initial, 1014, "10");
        PressButton(initial, "OK");
    });
    view->OnAddVolume();
    ASSERT_TRUE(WaitForCommand());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no dosing without a first point";
    EXPECT_EQ(g_titrationData.count, 0);
    EXPECT_FALSE(view->IsConnected());
    ASSERT_FALSE(sink.messages.empty());
    EXPECT_EQ(sink.messages.back().text, FirstPointFailedText(LinkFault::kDeviceLost, 0));
}

TEST_F(ViewRunTest, DisconnectDuringARunAsksStopsTheRunThenShutsTheBuretteDown) {
    Connect();
    RunDoses([this](CAddVolumeDlg& dlg) {
        // The second point comes from a dose, so there is a "G" for CommandsAfterTheLastDose to
        // find.
        ASSERT_TRUE(WaitForPoints(2));
        questions.answer = false;
        view->OnDisconnect();
        EXPECT_TRUE(view->IsConnected());
        EXPECT_TRUE(dlg.RunInProgress());
        questions.answer = true;
        view->OnDisconnect();  // the dialog closes once the run has ended
    });
    // The dosing dialog has closed by now, but the shutdown is a command of its own and may still
    // be running.
    ASSERT_TRUE(WaitForCommand());

    EXPECT_EQ(questions.asked, (std::vector<std::string>(2, "Stop the titration run?")));
    EXPECT_FALSE(view->IsConnected());
    EXPECT_FALSE(PortOpen());
    // Looking behind the last dose keeps commands sent earlier from satisfying these checks. "DOS"
    // may stand anywhere in that tail, but "REM OFF" has to be the last command.
    const std::vector<std::string> after = CommandsAfterTheLastDose();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "REM OFF\r\n");
    EXPECT_NE(std::find(after.begin(), after.end(), "DOS\r\n"), after.end());
    ExpectEveryDoseAndNoJunk();
}

TEST_F(ViewRunTest, ClosingTheWindowDuringARunAsksAndYesStopsTheRun) {
    Connect();
    bool kept = true;
    bool closes = true;
    RunDoses([&](CAddVolumeDlg& dlg) {
        ASSERT_TRUE(WaitForPoints(2));
        questions.answer = false;
        kept = !view->QueryClose();
        EXPECT_TRUE(dlg.RunInProgress());
        questions.answer = true;
        // Answers the question about unsaved points, which follows once the run has been stopped
        // with Yes.
        questions.saveAnswer = Answer::kCancel;
        closes = view->QueryClose();
    });
    EXPECT_TRUE(kept);
    EXPECT_FALSE(closes) << "the points are not saved, and Cancel keeps the window";
    // Stop? No; stop? Yes (the run stops); then the points not saved: Cancel.
    ASSERT_EQ(questions.asked.size(), 3U);
    EXPECT_EQ(questions.asked[1], "Stop the titration run?");
    EXPECT_NE(questions.asked[2].find("not saved"), std::string::npos);
    ExpectEveryDoseAndNoJunk();

    // Without this, an earlier command could be taken for one sent while the window is destroyed.
    // The list is read right after reset, so the shutdown must be complete when the destructor
    // returns.
    sim->ClearTraffic();
    view.reset();  // the window goes: the burette is shut down
    EXPECT_EQ(sim->BuretteCommands().back(), "REM OFF\r\n");
}

// Points of a run by hand (Add volume) are only in memory: New, and a run from a method, which
// starts on an empty store, still ask whether to save them; Cancel keeps every one.
struct HandRunCase {
    const char* name;
    std::function<bool(CQuorvaneView&)> replace;  // true when the points were replaced
};

class HandRunPointsTest : public ViewRunTest, public ::testing::WithParamInterface<HandRunCase> {};

TEST_P(HandRunPointsTest, AreAskedForBeforeTheyGo) {
    Connect();
    RunDoses([](CAddVolumeDlg& dlg) {
        ASSERT_TRUE(WaitForPoints(3));
        dlg.StopRunAndClose();
    });
    const int count = PublishedCount(g_titrationData);
    ASSERT_GE(count, 3);
    questions.saveAnswer = Answer::kCancel;
    EXPECT_FALSE(GetParam().replace(*view));
    EXPECT_EQ(questions.asked,
              std::vector<std::string>{"The " + std::to_string(count) +
                                       " points of the titration are not saved. Save them?"});
    EXPECT_EQ(PublishedCount(g_titrationData), count);
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, HandRunPointsTest,
    ::testing::Values(HandRunCase{"New", [](CQuorvaneView& view) { return view.NewPoints(); }},
                      HandRunCase{"RunMethod",
                                  [](CQuorvaneView& view) {
                                      view.SetMethodRunChooser(
                                          [](QWidget*, Method* method, SampleFields* sample) {
                                              method->name = "By hand";
                                              method->result.titrantMolPerL = 0.1;
                                              *sample = SampleFields{"S-1", std::nullopt, ""};
                                              return true;
                                          });
                                      view.OnRunMethod();
                                      return PublishedCount(g_titrationData) == 0;
                                  }}),
    [](const ::testing::TestParamInfo<HandRunCase>& test) { return test.param.name; });

}  // namespace
