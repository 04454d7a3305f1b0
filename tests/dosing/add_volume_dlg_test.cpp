/*
 * Drives the volume-adding dialog through its real controls, with a fake instrument in place of
 * the burette and electrode, and checks what the user sees against what lands in the titration
 * data. A test hands WhenModal a callback first and then calls DoModal, which blocks; the callback
 * types, clicks, waits and closes the dialog, and the checks after DoModal look at the result.
 * Doses and readings happen on the worker thread while the test waits in the Qt event loop.
 * Message boxes and questions are captured by the sink and the scripted answers. The last part
 * checks the progress text function by itself, without a dialog.
 */
#include "dosing/add_volume_dlg.h"
#include "instrument/burette.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <map>

#include "instrument/instrument_worker.h"
#include "platform/app_settings.h"
#include "tests/support/widget_test_support.h"
#include "tests/support/worker_test_support.h"

namespace {

// Passed to the dialog as its tick period, so that runs whose settling is counted in seconds or
// minutes finish within a short test.
constexpr int kShortTickMs = 20;
// An upper limit, not a delay: qWaitFor returns as soon as its condition holds, so the long limit
// costs time only when a test is about to fail.
constexpr int kRunTimeoutMs = 20000;

// A steady electrode and a burette that doses at once. It runs on the worker thread.
class SteadyInstrument : public DosingInstrument {
public:
    double ReadPotential(int /*index*/) override {
        ++reads;
        // A constant reading never drifts. The value is in volts: the dialog shows it as 200.00,
        // the same potential the fixture stores for the first point.
        return 0.2;
    }
    // Reports success at once and ignores the volume asked for, so the tests can count doses but
    // have to take the volumes from the stored data.
    int BuretteDose(double* /*volume*/, int /*channel*/) override {
        ++doses;
        return kBuretteDosed;
    }
    // The counters are atomic because the worker thread increments them while the test thread
    // polls them in the middle of a run.
    std::atomic<int> reads = 0;
    std::atomic<int> doses = 0;
};

// Records the order in which the controls are enabled and disabled.
class EnableRecorder : public QObject {
public:
    // Each id must name an existing control, since the pointer is used without a check. Building
    // the recorder before the run starts is what lets it catch the first lock.
    EnableRecorder(const CAddVolumeDlg& dlg, std::initializer_list<int> ids) {
        for (const int id : ids) {
            QWidget* control = dlg.GetDlgItem(id);
            m_ids[control] = id;
            control->installEventFilter(this);
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends EnabledChange after the state has changed, so isEnabled already gives the new
        // state. Setting a control to the state it already has sends no event and leaves no entry.
        if (event->type() == QEvent::EnabledChange) {
            // The cast needs no check, because the filter is installed on widgets only, and each
            // of them was entered in the map first.
            const auto* control = static_cast<QWidget*>(watched);
            changes.emplace_back(m_ids.at(control), control->isEnabled());
        }
        // Returning false lets the event go on to the control, so recording does not alter how the
        // dialog behaves.
        return false;
    }
    std::vector<std::pair<int, bool>> changes;  // id, enabled

private:
    std::map<const QWidget*, int> m_ids;
};

// The controls that a run locks. The order matters to the run test, which expects the dialog to
// disable and later enable them in exactly this sequence.
constexpr std::initializer_list<int> kSetupIds = {
    CAddVolumeDlg::IDC_START,      CAddVolumeDlg::IDC_DOSE_VOLUME, CAddVolumeDlg::IDC_MIN_SETTLE,
    CAddVolumeDlg::IDC_MAX_SETTLE, CAddVolumeDlg::IDC_TOLERANCE,   CAddVolumeDlg::IDC_REPEAT};

class AddVolumeDlgTest : public ::testing::Test {
protected:
    // The data is static and would otherwise carry points over from the test before. Each test
    // therefore starts with one point at 10 ml and 200 mV, so a count of 2 means one measured
    // dose. The dialog member is already built when this body runs.
    AddVolumeDlgTest() {
        ClearPoints(data);
        StoreFirstPoint(data, 10.0, 200.0);
        dlg.SetTickPeriodMs(kShortTickMs);
    }

    // The cast gives null if the id belongs to another kind of control, so callers must pass the
    // id of an edit field.
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id)); }
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(dlg.GetDlgItem(id)); }
    QProgressBar* Progress() const {
        return qobject_cast<QProgressBar*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_PROGRESS));
    }
    void Type(int id, const char* text) const { Edit(id)->setText(QString::fromLatin1(text)); }
    // True only if all setup controls are in the asked state. A half-locked setup fails for both
    // true and false, so SetupEnabled(false) is not simply the opposite of SetupEnabled(true).
    bool SetupEnabled(bool enabled) const {
        for (const int id : kSetupIds) {
            if (dlg.GetDlgItem(id)->isEnabled() != enabled) {
                return false;
            }
        }
        return true;
    }
    // qWaitFor goes on processing events while it polls, so the dialog keeps receiving its timer
    // ticks and the worker's results. A plain sleep here would hold up the run it waits for.
    bool WaitForRunEnd() const {
        return QTest::qWaitFor([this] { return !dlg.RunInProgress(); }, kRunTimeoutMs);
    }

    static TitrationData data;  // a megabyte: not on the stack
    // The member order matters: the sink, the scripted answers, the instrument and the worker are
    // built before the dialog that uses them, and are destroyed after it.
    RecordingMessageSink sink;
    ScriptedQuestions questions;
    SteadyInstrument instrument;
    InstrumentWorker worker;
    CAddVolumeDlg dlg{worker, nullptr, instrument, data};
};

TitrationData AddVolumeDlgTest::data;

TEST_F(AddVolumeDlgTest, OpensWithTheDefaultsAndTheFocusOnStart) {
    // Has to be set up before DoModal, which does not return until the callback has closed the
    // dialog.
    WhenModal([this](QWidget*) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Adding volume"));
        const std::map<int, QString> shown{
            {CAddVolumeDlg::IDC_DOSE_VOLUME, "1"}, {CAddVolumeDlg::IDC_MIN_SETTLE, "0.1"},
            {CAddVolumeDlg::IDC_MAX_SETTLE, "1"},  {CAddVolumeDlg::IDC_TOLERANCE, "5"},
            {CAddVolumeDlg::IDC_REPEAT, "1"},      {CAddVolumeDlg::IDC_VOLTAGE, ""}};
        for (const auto& [id, text] : shown) {
            EXPECT_EQ(Edit(id)->text(), text) << id;
        }
        EXPECT_TRUE(Edit(CAddVolumeDlg::IDC_VOLTAGE)->isReadOnly());
        EXPECT_EQ(Button(IDOK)->text(), QStringLiteral("Exit"));
        EXPECT_EQ(Button(CAddVolumeDlg::IDC_START)->text(), QStringLiteral("Start"));
        EXPECT_TRUE(Button(CAddVolumeDlg::IDC_START)->isDefault());
        EXPECT_EQ(dlg.focusWidget(), dlg.GetDlgItem(CAddVolumeDlg::IDC_START));

        // Tab goes as the dialog reads: the setup top to bottom, then the run's row by row,
        // left to right, and round to the first field again.
        const std::vector<int> reading{CAddVolumeDlg::IDC_DOSE_VOLUME,
                                       CAddVolumeDlg::IDC_MIN_SETTLE,
                                       CAddVolumeDlg::IDC_MAX_SETTLE,
                                       CAddVolumeDlg::IDC_TOLERANCE,
                                       CAddVolumeDlg::IDC_REPEAT,
                                       CAddVolumeDlg::IDC_DYNAMIC,
                                       CAddVolumeDlg::IDC_TARGET_STEP,
                                       CAddVolumeDlg::IDC_MIN_DOSE,
                                       CAddVolumeDlg::IDC_STOP_AFTER_EP,
                                       CAddVolumeDlg::IDC_START,
                                       CAddVolumeDlg::IDC_VOLTAGE,
                                       CAddVolumeDlg::IDC_STOP,
                                       IDOK,
                                       CAddVolumeDlg::IDC_DOSE_VOLUME};
        // Walks Qt's focus chain and turns each widget back into its id. The chain is a ring, so
        // asking for one entry more than there are controls also checks that Tab comes back to the
        // dose volume.
        std::vector<int> order;
        QWidget* widget = dlg.GetDlgItem(CAddVolumeDlg::IDC_DOSE_VOLUME);
        while (order.size() < reading.size()) {
            int id = 0;
            for (const int candidate : reading) {
                if (dlg.GetDlgItem(candidate) == widget) {
                    id = candidate;
                }
            }
            order.push_back(id);  // 0: a widget that is none of the dialog's controls
            // Skips widgets that Tab does not stop at, such as labels. The test looks at the focus
            // policy and not at the enabled state, so fields that are greyed at the moment still
            // count in the order.
            do {
                widget = widget->nextInFocusChain();
            } while (!(widget->focusPolicy() & Qt::TabFocus));
        }
        EXPECT_EQ(order, reading);
        dlg.reject();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Needs no DoModal: the layout is checked on the dialog as it was constructed.
TEST_F(AddVolumeDlgTest, LayoutIsTidy) {
    ExpectTidyLayout(dlg);
}

// A setup that Start must refuse: the field, its text, the message.
struct RefusedCase {
    const char* name;
    int id;
    const char* typed;
    const char* message;
};

class AddVolumeRefusedTest : public AddVolumeDlgTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

// Types one bad value over the defaults and presses Start. The refusal must give exactly one
// message, leave the setup unlocked and start no run, and the instrument must not have been read
// even once by the time the dialog has closed.
TEST_P(AddVolumeRefusedTest, StartRefusesAndLeavesTheFocusInTheField) {
    const RefusedCase& c = GetParam();
    WhenModal([this, &c](QWidget*) {
        Type(c.id, c.typed);
        Button(CAddVolumeDlg::IDC_START)->click();
        EXPECT_EQ(sink.messages, (std::vector<RecordedMessage>{{c.message, "Quorvane"}}));
        EXPECT_FALSE(dlg.RunInProgress());
        EXPECT_TRUE(SetupEnabled(true));
        EXPECT_EQ(dlg.focusWidget(), Edit(c.id));
        // The whole text is selected, so the next key typed replaces the bad value. For the empty
        // field both sides are empty and the check still holds.
        EXPECT_EQ(Edit(c.id)->selectedText(), Edit(c.id)->text());
        dlg.reject();
    });
    dlg.DoModal();
    EXPECT_EQ(instrument.reads, 0);
}

// The ids are plain numbers here and must agree with the dialog's constants, because Edit finds
// the field by them. The values sit just outside the limits, such as 0.009 against 0.01 and 1001
// against 1000, or are not plain numbers at all. The case names become part of the test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Fields, AddVolumeRefusedTest,
    ::testing::Values(
        RefusedCase{"DoseTooSmall", 1009, "0.009", "Please enter a number between 0.01 and 10."},
        RefusedCase{"DoseEmpty", 1009, "", "Please enter a number."},
        RefusedCase{"DoseDecimalComma", 1009, "1,5", "Please enter a number."},
        RefusedCase{"DoseWithUnit", 1009, "0.5ml", "Please enter a number."},
        RefusedCase{"RepeatNotWhole", 1012, "2.5", "Please enter an integer."},
        RefusedCase{"RepeatZero", 1012, "0", "Please enter an integer between 1 and 1000."},
        RefusedCase{"Repeat1001", 1012, "1001", "Please enter an integer between 1 and 1000."},
        RefusedCase{"RepeatEmpty", 1012, "", "Please enter an integer."},
        RefusedCase{"MaxTooLong", 1005, "10.5", "Please enter a number between 0.1 and 10."},
        RefusedCase{"MinTooLong", 1013, "1.5", "Please enter a number between 0.1 and 1."},
        RefusedCase{"ToleranceTooSmall", 1006, "0.5", "Please enter a number between 1 and 10."},
        RefusedCase{"StopAfterEndpointNegative", 1019, "-1",
                    "Please enter an integer between 0 and 100."},
        RefusedCase{"StopAfterEndpoint101", 1019, "101",
                    "Please enter an integer between 0 and 100."},
        RefusedCase{"StopAfterEndpointNotWhole", 1019, "1.5", "Please enter an integer."}),
    [](const ::testing::TestParamInfo<RefusedCase>& test) { return test.param.name; });

// Both fields are out of range, yet one message appears: checking stops at the first bad field.
// That is the maximum settling time, although it is typed second here and stands below the dose
// volume in the dialog.
TEST_F(AddVolumeDlgTest, FirstInvalidFieldInExchangeOrderIsReported) {
    WhenModal([this](QWidget*) {
        Type(CAddVolumeDlg::IDC_DOSE_VOLUME, "99");
        Type(CAddVolumeDlg::IDC_MAX_SETTLE, "0");  // exchanged before the dose volume
        Button(CAddVolumeDlg::IDC_START)->click();
        EXPECT_EQ(dlg.focusWidget(), Edit(CAddVolumeDlg::IDC_MAX_SETTLE));
        dlg.reject();
    });
    dlg.DoModal();
    ASSERT_EQ(sink.messages.size(), 1U);
    EXPECT_EQ(sink.messages[0].text, "Please enter a number between 0.1 and 10.");
}

TEST_F(AddVolumeDlgTest, RunLocksThenReleasesTheSetupAndFollowsTheCycle) {
    EnableRecorder recorder(dlg, kSetupIds);
    // valueChanged fires only on a real change, so the bar's starting value of 0 is not recorded,
    // while the return to 0 at the end is.
    QSignalSpy positions(Progress(), &QProgressBar::valueChanged);
    WhenModal([this](QWidget*) {
        Type(CAddVolumeDlg::IDC_DOSE_VOLUME, "0.5 ");  // white space around a number is fine
        Type(CAddVolumeDlg::IDC_MAX_SETTLE, "0.1");    // 6 s: a point on the tick after a dose
        Type(CAddVolumeDlg::IDC_REPEAT, "2");
        Button(CAddVolumeDlg::IDC_START)->click();
        EXPECT_TRUE(dlg.RunInProgress());
        EXPECT_TRUE(SetupEnabled(false)) << "locked at once, before the worker answers";
        // Two doses of at most 6 s each give a range of 12. The range is waited for because it is
        // not promised straight after the click, unlike the locked setup.
        EXPECT_TRUE(QTest::qWaitFor([this] { return Progress()->maximum() == 12; }));
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_TRUE(SetupEnabled(true));
        // The trailing space is gone: the accepted number has been written back to the field.
        EXPECT_EQ(Edit(CAddVolumeDlg::IDC_DOSE_VOLUME)->text(), QStringLiteral("0.5"));
        EXPECT_EQ(Edit(CAddVolumeDlg::IDC_VOLTAGE)->text(), QStringLiteral("200.00"));
        Button(IDOK)->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);

    // Builds twelve entries: the six controls disabled in order, then the same six enabled in
    // order. An extra flicker of any of them during the run would add entries and fail the
    // comparison.
    std::vector<std::pair<int, bool>> expected;
    for (const bool enabled : {false, true}) {
        for (const int id : kSetupIds) {
            expected.emplace_back(id, enabled);
        }
    }
    EXPECT_EQ(recorder.changes, expected);
    std::vector<int> shown;
    for (const QList<QVariant>& signal : positions) {
        shown.push_back(signal.at(0).toInt());
    }
    // With 6 s a dose, 5 lies in the first dose, 6 is where the second begins, 11 is 5 s into the
    // second, and 0 is the reset at the end. The full 12 is never shown.
    EXPECT_EQ(shown, (std::vector<int>{5, 6, 11, 0}));  // the bar lags one tick
    EXPECT_EQ(instrument.doses, 2);
    // Two readings for each dose.
    EXPECT_EQ(instrument.reads, 4);
    ASSERT_EQ(data.count, 3);
    // 10 ml plus 0.5 ml a dose. Halves are exact in binary, so comparing the doubles for equality
    // is sound here; a dose such as 0.1 ml would need a tolerance.
    EXPECT_EQ(data.volume[1], 10.5);
    EXPECT_EQ(data.volume[2], 11.0);
    EXPECT_TRUE(sink.messages.empty());
}

// When the run gets no timer, the dialog reports it, has no run in progress and keeps the setup
// locked, so Start cannot be pressed again in this window. Exit must go on working and must not
// ask about stopping, since nothing is running.
TEST_F(AddVolumeDlgTest, TimerRefusedLocksTheSetupAndExitStillCloses) {
    class NoTimerRun : public DosingRun {
    public:
        using DosingRun::DosingRun;

    protected:
        // Answers as if the system had no timer left, which cannot be brought about reliably in a
        // test.
        bool StartTickTimer(int /*periodMs*/) override { return false; }
    };
    class NoTimerDlg : public CAddVolumeDlg {
    public:
        using CAddVolumeDlg::CAddVolumeDlg;

    protected:
        // The dialog gets its run object from this method, so overriding it is enough to put in
        // the run without a timer and leave the rest of the dialog as it is.
        std::shared_ptr<DosingRun> MakeRun(InstrumentWorker& runWorker, DosingInstrument& link,
                                           TitrationData& store) override {
            DosingRunWindow& window = *this;
            return std::make_shared<NoTimerRun>(runWorker, this, window, link, store);
        }
    };
    NoTimerDlg locked(worker, nullptr, instrument, data);
    WhenModal([this, &locked](QWidget*) {
        qobject_cast<QPushButton*>(locked.GetDlgItem(CAddVolumeDlg::IDC_START))->click();
        // The refusal does not arrive within the click itself, so the test waits for the message
        // before it looks at the controls.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !sink.messages.empty(); }));
        EXPECT_FALSE(locked.RunInProgress());
        EXPECT_FALSE(locked.GetDlgItem(CAddVolumeDlg::IDC_STOP)->isEnabled());
        for (const int id : kSetupIds) {
            EXPECT_FALSE(locked.GetDlgItem(id)->isEnabled()) << id;
        }
        qobject_cast<QPushButton*>(locked.GetDlgItem(IDOK))->click();
    });
    EXPECT_EQ(locked.DoModal(), IDOK);
    EXPECT_TRUE(questions.asked.empty()) << "no run to stop";
    EXPECT_EQ(sink.messages,
              (std::vector<RecordedMessage>{
                  {"Not enough timers available for this window.", "Quorvane Application"}}));
}

// Exit reads the fields and stays open on a bad one, with one message. Escape drops the input
// unread, so no second message comes and the setup still holds the default tolerance of 5.
TEST_F(AddVolumeDlgTest, ExitValidatesEscapeDoesNot) {
    WhenModal([this](QWidget*) {
        Type(CAddVolumeDlg::IDC_TOLERANCE, "x");
        Button(IDOK)->click();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(sink.messages.size(), 1U);
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(sink.messages.size(), 1U);
    EXPECT_EQ(dlg.Setup().toleranceMvPerMin, 5.0);
}

TEST_F(AddVolumeDlgTest, ExitDuringARunAsksThenKeepsThePointsAndDosesNoMore) {
    WhenModal([this](QWidget*) {
        Type(CAddVolumeDlg::IDC_MAX_SETTLE, "0.1");
        Type(CAddVolumeDlg::IDC_REPEAT, "1000");
        Button(CAddVolumeDlg::IDC_START)->click();
        // A count of 3 is the first point and two measured doses. While the run is going the count
        // is read through PublishedCount, because the worker side is still adding points;
        // data.count is read directly only once the run has ended.
        ASSERT_TRUE(QTest::qWaitFor([this] { return PublishedCount(data) >= 3; }, kRunTimeoutMs));
        // No answer is set beforehand, so this test relies on the scripted questions saying yes by
        // default.
        Button(IDOK)->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(questions.asked, std::vector<std::string>{"Stop the titration run?"});
    EXPECT_FALSE(dlg.RunInProgress());
    // Closed only once the run had ended: every dose given (1 ml each) is in the store, as a
    // point or, given after the last point, as the unmeasured volume.
    const int points = data.count;
    const int doses = instrument.doses;
    // If two doses were measured and a third was given before the stop took effect, there are 3
    // points, 3 doses and 1 ml unmeasured: 3 - 1 + 1 = 3. The next line gives 12 + 1 = 10 + 3 for
    // the same case.
    EXPECT_EQ(points - 1 + data.unmeasuredMl, doses);
    EXPECT_EQ(data.volume[points - 1] + data.unmeasuredMl, 10.0 + doses);

    // Let several tick periods go by: nothing may arrive any more.
    bool later = false;
    // Five periods of 20 ms, so 100 ms. The wait runs the event loop, so a late tick or a late
    // result from the worker would be delivered and show up in the counts.
    QTimer::singleShot(kShortTickMs * 5, [&later] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&later] { return later; }));
    EXPECT_EQ(data.count, points);
    EXPECT_EQ(instrument.doses, doses);
}

// The ways a window can be asked to close during a run: each asks first; No leaves the run
// going, Yes stops it and closes once it has ended.
struct CloseCase {
    const char* name;
    // A plain function pointer, which the lambdas in the table can convert to because they capture
    // nothing. The dialog comes in as an argument.
    void (*close)(CAddVolumeDlg& dlg);
    // What DoModal must return after a Yes: IDOK for the Exit button, IDCANCEL for Escape and the
    // close box.
    int result;
};

class AddVolumeCloseTest : public AddVolumeDlgTest,
                           public ::testing::WithParamInterface<CloseCase> {};

// Asks the dialog to close twice in one run, first answering No and then Yes, so exactly two
// questions must have been recorded at the end.
TEST_P(AddVolumeCloseTest, DuringARunAsksAndOnlyYesStopsAndCloses) {
    const CloseCase& c = GetParam();
    WhenModal([this, &c](QWidget*) {
        Type(CAddVolumeDlg::IDC_MAX_SETTLE, "0.1");
        Type(CAddVolumeDlg::IDC_REPEAT, "1000");
        Button(CAddVolumeDlg::IDC_START)->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return PublishedCount(data) >= 2; }, kRunTimeoutMs));
        questions.answer = false;
        c.close(dlg);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.RunInProgress());
        // An open window and a run flag would not prove that dosing continues, so the test waits
        // for the instrument to receive at least one more dose after the No.
        const int dosesBefore = instrument.doses;
        EXPECT_TRUE(QTest::qWaitFor([this, dosesBefore] { return instrument.doses > dosesBefore; },
                                    kRunTimeoutMs))
            << "the run goes on after No";
        questions.answer = true;
        c.close(dlg);
    });
    EXPECT_EQ(dlg.DoModal(), c.result);
    // The parentheses select the vector constructor that takes a count and a value: two copies of
    // the same question.
    EXPECT_EQ(questions.asked, (std::vector<std::string>(2, "Stop the titration run?")));
    EXPECT_FALSE(dlg.RunInProgress());
    EXPECT_EQ(data.count - 1 + data.unmeasuredMl, instrument.doses)
        << "every dose given is a point, or unmeasured (1 ml each)";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AddVolumeCloseTest,
    ::testing::Values(
        CloseCase{"Exit", [](CAddVolumeDlg& dlg) { PressButton(&dlg, "Exit"); }, IDOK},
        CloseCase{"Escape", [](CAddVolumeDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); },
                  IDCANCEL},
        CloseCase{"CloseBox", [](CAddVolumeDlg& dlg) { dlg.close(); }, IDCANCEL}),
    [](const ::testing::TestParamInfo<CloseCase>& test) { return test.param.name; });

TEST_F(AddVolumeDlgTest, StopEndsTheRunKeepsTheWindowAndAllowsAnother) {
    WhenModal([this](QWidget*) {
        EXPECT_FALSE(Button(CAddVolumeDlg::IDC_STOP)->isEnabled()) << "no run to stop";
        // The maximum settling time stays at its default of one minute, which leaves room to press
        // Stop after the first dose and before its point is stored.
        Type(CAddVolumeDlg::IDC_REPEAT, "1000");  // a minute's settling a point
        Button(CAddVolumeDlg::IDC_START)->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return instrument.doses == 1; }, kRunTimeoutMs));
        // The dose is counted on the worker thread, so seeing it does not mean that the window has
        // enabled Stop yet. Clicking a disabled button would do nothing.
        ASSERT_TRUE(QTest::qWaitFor([this] { return Button(CAddVolumeDlg::IDC_STOP)->isEnabled(); },
                                    kRunTimeoutMs));
        Button(CAddVolumeDlg::IDC_STOP)->click();
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(SetupEnabled(true));
        EXPECT_FALSE(Button(CAddVolumeDlg::IDC_STOP)->isEnabled());
        EXPECT_EQ(Progress()->value(), 0);
        // The dose given is counted although its point never settled; no point gets the
        // reading taken before it.
        EXPECT_EQ(data.count, 1);
        EXPECT_EQ(data.unmeasuredMl, 1.0);

        // The second run starts in the same window with 1 ml still unmeasured, to show that this
        // volume is carried over and not lost.
        Type(CAddVolumeDlg::IDC_MAX_SETTLE, "0.1");
        Type(CAddVolumeDlg::IDC_REPEAT, "1");
        Button(CAddVolumeDlg::IDC_START)->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return PublishedCount(data) == 2; }, kRunTimeoutMs));
        ASSERT_TRUE(WaitForRunEnd());
        PressButton(&dlg, "Exit");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(questions.asked.empty()) << "Stop itself asks nothing";
    // 10 ml at the start, 1 ml from the stopped run and 1 ml from this one make 12. A result of 11
    // would mean that the stopped run's dose had been forgotten.
    EXPECT_EQ(data.volume[1], 12.0) << "the next point carries the dose kept";
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text,
              "The run has stopped. 1.000 ml was given after the last point and not measured; "
              "the next point's volume includes it.");
}

}  // namespace

namespace {

// Adds access to the dynamic dosing check box and to the caption that changes with it.
class AddVolumeDynamicTest : public AddVolumeDlgTest {
protected:
    QCheckBox* Dynamic() const {
        return qobject_cast<QCheckBox*>(dlg.GetDlgItem(CAddVolumeDlg::IDC_DYNAMIC));
    }
    // The caption in front of the dose volume field.
    QString DoseCaption() const {
        // The caption is found by position: the first label that ends to the left of the field,
        // with its vertical centre less than one field height away. The coordinates are relative
        // to the parent, so this holds only while label and field share one. With no match the
        // result is an empty string.
        const QRect field = Edit(CAddVolumeDlg::IDC_DOSE_VOLUME)->geometry();
        for (const QLabel* label : dlg.findChildren<QLabel*>()) {
            if (label->geometry().right() < field.left() &&
                std::abs(label->geometry().center().y() - field.center().y()) < field.height()) {
                return label->text();
            }
        }
        return {};
    }
};

TEST_F(AddVolumeDynamicTest, TheCheckBoxEnablesTheDynamicFieldsAndRenamesTheDose) {
    WhenModal([this](QWidget*) {
        EXPECT_FALSE(Dynamic()->isChecked());
        EXPECT_EQ(Edit(CAddVolumeDlg::IDC_TARGET_STEP)->text(), QStringLiteral("10"));
        EXPECT_EQ(Edit(CAddVolumeDlg::IDC_MIN_DOSE)->text(), QStringLiteral("0.01"));
        EXPECT_EQ(Edit(CAddVolumeDlg::IDC_STOP_AFTER_EP)->text(), QStringLiteral("0"));
        // The first pass checks the state the dialog opens in, the second the effect of ticking,
        // and the third that clearing the box undoes it. The field for stopping after the endpoint
        // stays enabled throughout, since it applies to both kinds of dosing.
        for (const bool dynamic : {false, true, false}) {
            Dynamic()->setChecked(dynamic);
            EXPECT_EQ(Edit(CAddVolumeDlg::IDC_TARGET_STEP)->isEnabled(), dynamic);
            EXPECT_EQ(Edit(CAddVolumeDlg::IDC_MIN_DOSE)->isEnabled(), dynamic);
            EXPECT_TRUE(Edit(CAddVolumeDlg::IDC_STOP_AFTER_EP)->isEnabled());
            EXPECT_EQ(DoseCaption(),
                      dynamic ? QStringLiteral("Maximum dose") : QStringLiteral("Dosing volume"));
        }
        dlg.reject();
    });
    dlg.DoModal();
}

// Starts at the repeat field and collects five Tab stops. The dialog is not shown, so the order
// has to be in place once the constructor is done.
TEST_F(AddVolumeDynamicTest, TabOrderRunsThroughTheDynamicRowsTopToBottom) {
    std::vector<QWidget*> order;
    for (QWidget* widget = dlg.GetDlgItem(CAddVolumeDlg::IDC_REPEAT); order.size() < 5;
         widget = widget->nextInFocusChain()) {
        if (widget->focusPolicy() & Qt::TabFocus) {
            order.push_back(widget);
        }
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{dlg.GetDlgItem(CAddVolumeDlg::IDC_REPEAT), Dynamic(),
                                            Edit(CAddVolumeDlg::IDC_TARGET_STEP),
                                            Edit(CAddVolumeDlg::IDC_MIN_DOSE),
                                            Edit(CAddVolumeDlg::IDC_STOP_AFTER_EP)}));
}

// One bad value for a dynamic field: the case name, the field's id, the text typed and the message
// expected.
struct DynamicRefusedCase {
    const char* name;
    int id;
    const char* typed;
    const char* message;
};

class AddVolumeDynamicRefusedTest : public AddVolumeDynamicTest,
                                    public ::testing::WithParamInterface<DynamicRefusedCase> {};

TEST_P(AddVolumeDynamicRefusedTest, StartRefusesAndLeavesTheFocusInTheField) {
    const DynamicRefusedCase& c = GetParam();
    WhenModal([this, &c](QWidget*) {
        // The box is ticked first, because the dynamic fields are greyed and left unread while it
        // is clear.
        Dynamic()->setChecked(true);
        // Sets the largest dose to 0.5 ml, so that the 0.6 ml case is within the field's own
        // limits and fails only the comparison between the two. The focus must then go to the
        // minimum dose, not to the dose volume.
        Type(CAddVolumeDlg::IDC_DOSE_VOLUME, "0.5");
        Type(c.id, c.typed);
        Button(CAddVolumeDlg::IDC_START)->click();
        EXPECT_EQ(sink.messages, (std::vector<RecordedMessage>{{c.message, "Quorvane"}}));
        EXPECT_FALSE(dlg.RunInProgress());
        EXPECT_EQ(dlg.focusWidget(), Edit(c.id));
        dlg.reject();
    });
    dlg.DoModal();
    EXPECT_EQ(instrument.reads, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AddVolumeDynamicRefusedTest,
    ::testing::Values(DynamicRefusedCase{"TargetStepTooSmall", 1017, "0.5",
                                         "Please enter a number between 1 and 200."},
                      DynamicRefusedCase{"TargetStepTooLarge", 1017, "200.5",
                                         "Please enter a number between 1 and 200."},
                      DynamicRefusedCase{"TargetStepEmpty", 1017, "", "Please enter a number."},
                      DynamicRefusedCase{"MinDoseTooSmall", 1018, "0.009",
                                         "Please enter a number between 0.01 and 10."},
                      DynamicRefusedCase{"MinDoseDecimalComma", 1018, "0,1",
                                         "Please enter a number."},
                      // Each field within its limits, but the smallest dose above the largest.
                      DynamicRefusedCase{"MinDoseAboveMaximum", 1018, "0.6",
                                         "The minimum dose must not exceed the maximum dose."}),
    [](const ::testing::TestParamInfo<DynamicRefusedCase>& test) { return test.param.name; });

// With Dynamic dosing clear, its greyed fields are not read: a bad value typed there earlier
// neither blocks Start nor takes the focus, and is still there, to be checked, once the box
// is ticked again.
struct GreyedCase {
    const char* name;
    int id;
    const char* typed;
    const char* messageWhenTicked;
};

class AddVolumeGreyedFieldTest : public AddVolumeDynamicTest,
                                 public ::testing::WithParamInterface<GreyedCase> {};

// Goes through both states in one window: first a run with the box clear, which must succeed
// despite the bad text, then a Start with the box ticked, which must refuse that same text.
TEST_P(AddVolumeGreyedFieldTest, BlocksNothingAndKeepsWhatWasTyped) {
    const GreyedCase& c = GetParam();
    WhenModal([this, &c](QWidget*) {
        Dynamic()->setChecked(true);
        Type(c.id, c.typed);
        Dynamic()->setChecked(false);
        // The shortest settling time keeps this run brief. Repeat stays at 1, so it gives a single
        // dose.
        Type(CAddVolumeDlg::IDC_MAX_SETTLE, "0.1");
        Button(CAddVolumeDlg::IDC_START)->click();
        EXPECT_TRUE(sink.messages.empty());
        EXPECT_TRUE(dlg.RunInProgress());
        EXPECT_NE(dlg.focusWidget(), Edit(c.id));
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_EQ(Edit(c.id)->text(), QString::fromLatin1(c.typed));

        Dynamic()->setChecked(true);
        Button(CAddVolumeDlg::IDC_START)->click();
        // The list holds this one message, so the earlier run with the box clear did not complain
        // either.
        EXPECT_EQ(sink.messages, (std::vector<RecordedMessage>{{c.messageWhenTicked, "Quorvane"}}));
        EXPECT_FALSE(dlg.RunInProgress());
        EXPECT_EQ(dlg.focusWidget(), Edit(c.id));
        dlg.reject();
    });
    dlg.DoModal();
    EXPECT_EQ(data.count, 2) << "the first point and the one dose";
    // The refused Start has not changed the stored setup: it still holds what the successful run
    // used, although the box on screen is ticked.
    EXPECT_FALSE(dlg.Setup().dynamic);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AddVolumeGreyedFieldTest,
    ::testing::Values(GreyedCase{"TargetStepTooSmall", CAddVolumeDlg::IDC_TARGET_STEP, "0.5",
                                 "Please enter a number between 1 and 200."},
                      GreyedCase{"MinDoseNotANumber", CAddVolumeDlg::IDC_MIN_DOSE, "abc",
                                 "Please enter a number."},
                      // Within its limits, but above the dose of 1 ml.
                      GreyedCase{"MinDoseAboveTheDose", CAddVolumeDlg::IDC_MIN_DOSE, "5",
                                 "The minimum dose must not exceed the maximum dose."}),
    [](const ::testing::TestParamInfo<GreyedCase>& test) { return test.param.name; });

// Closes the first dialog with Exit and never presses Start, so Exit alone must be enough to
// remember the values. All of them differ from the defaults, so a field that is not remembered
// shows up.
TEST_F(AddVolumeDynamicTest, TheNextDialogStartsFromTheValuesLastUsed) {
    WhenModal([this](QWidget*) {
        Type(CAddVolumeDlg::IDC_DOSE_VOLUME, "2.5");
        Type(CAddVolumeDlg::IDC_MIN_SETTLE, "0.2");
        Type(CAddVolumeDlg::IDC_MAX_SETTLE, "3");
        Type(CAddVolumeDlg::IDC_TOLERANCE, "7");
        Type(CAddVolumeDlg::IDC_REPEAT, "40");
        Dynamic()->setChecked(true);
        Type(CAddVolumeDlg::IDC_TARGET_STEP, "12.5");
        Type(CAddVolumeDlg::IDC_MIN_DOSE, "0.02");
        Type(CAddVolumeDlg::IDC_STOP_AFTER_EP, "4");
        Button(IDOK)->click();
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);

    // Built only after the first dialog has closed, because the remembered values are read during
    // construction. The fixture's own dialog could not show them as freshly loaded.
    CAddVolumeDlg next{worker, nullptr, instrument, data};
    const std::map<int, QString> shown{
        {CAddVolumeDlg::IDC_DOSE_VOLUME, "2.5"}, {CAddVolumeDlg::IDC_MIN_SETTLE, "0.2"},
        {CAddVolumeDlg::IDC_MAX_SETTLE, "3"},    {CAddVolumeDlg::IDC_TOLERANCE, "7"},
        {CAddVolumeDlg::IDC_REPEAT, "40"},       {CAddVolumeDlg::IDC_TARGET_STEP, "12.5"},
        {CAddVolumeDlg::IDC_MIN_DOSE, "0.02"},   {CAddVolumeDlg::IDC_STOP_AFTER_EP, "4"}};
    WhenModal([&next, &shown](QWidget*) {
        for (const auto& [id, text] : shown) {
            EXPECT_EQ(qobject_cast<QLineEdit*>(next.GetDlgItem(id))->text(), text) << id;
        }
        EXPECT_TRUE(
            qobject_cast<QCheckBox*>(next.GetDlgItem(CAddVolumeDlg::IDC_DYNAMIC))->isChecked());
        // Checks that a remembered tick also enables the dynamic fields and is not merely
        // displayed.
        EXPECT_TRUE(next.GetDlgItem(CAddVolumeDlg::IDC_MIN_DOSE)->isEnabled());
        next.reject();
    });
    next.DoModal();
    EXPECT_EQ(next.Setup().targetStepMv, 12.5);
}

// Values out of today's limits (an older version's, a hand edit) give way to the defaults.
TEST_F(AddVolumeDynamicTest, RememberedValuesOutOfLimitsAreIgnored) {
    AppSettings settings;
    // Each value is judged by itself: 50 ml is above the limit of 10, a word is no repeat count
    // and a step of 0 is below 1, so these three fall back to 1, 1 and 10. The 3 is within 0 to
    // 100 and is kept.
    settings.setValue("Dialogs/AddVolume/DoseVolumeMl", 50.0);
    settings.setValue("Dialogs/AddVolume/Repeat", "many");
    settings.setValue("Dialogs/AddVolume/TargetStepMv", 0.0);
    settings.setValue("Dialogs/AddVolume/StopAfterEndpointDoses", 3);
    // Writes the values out, so that the dialog finds them when it reads the settings.
    settings.sync();
    // A new dialog is needed, because the fixture's was constructed before these values were
    // stored. It is never shown: Setup already holds the loaded values after construction.
    CAddVolumeDlg next{worker, nullptr, instrument, data};
    EXPECT_EQ(next.Setup().doseVolumeMl, 1.0);
    EXPECT_EQ(next.Setup().repeat, 1);
    EXPECT_EQ(next.Setup().targetStepMv, 10.0);
    EXPECT_EQ(next.Setup().stopAfterEndpointDoses, 3);
}

TEST_F(AddVolumeDynamicTest, TheBarNamesTheDoseInProgressThenFinished) {
    std::vector<QString> texts;
    // Notes the text that the bar has at the moment its position changes, which shows the order in
    // which the two are updated.
    QObject::connect(Progress(), &QProgressBar::valueChanged,
                     [this, &texts] { texts.push_back(Progress()->format()); });
    WhenModal([this](QWidget*) {
        EXPECT_FALSE(Progress()->isTextVisible()) << "no text before the first run";
        Type(CAddVolumeDlg::IDC_MAX_SETTLE, "0.1");
        Type(CAddVolumeDlg::IDC_REPEAT, "2");
        Button(CAddVolumeDlg::IDC_START)->click();
        EXPECT_TRUE(Progress()->isTextVisible());
        EXPECT_EQ(Progress()->format(), QStringLiteral("Dose 1 of 2"));
        ASSERT_TRUE(WaitForRunEnd());
        // The last recorded change, the return to 0, still finds "Dose 2 of 2". The text therefore
        // becomes "Finished" after the bar has been set back, not before.
        EXPECT_EQ(Progress()->format(), QStringLiteral("Finished"));
        Button(IDOK)->click();
    });
    dlg.DoModal();
    // Positions 5, 6, 11 and the return to 0, of 12: six seconds a dose.
    EXPECT_EQ(texts,
              (std::vector<QString>{"Dose 1 of 2", "Dose 2 of 2", "Dose 2 of 2", "Dose 2 of 2"}));
}

}  // namespace

namespace {

// One call of RunProgressText: the number of doses, the bar's range, its position and the text
// expected.
struct ProgressCase {
    const char* name;
    int repeat;
    int progressMax;
    int progressPos;
    const char* text;
};

class RunProgressTextTest : public ::testing::TestWithParam<ProgressCase> {};

// The range divided by the number of doses is one dose's share, here 600 / 10 = 60 s. Position 145
// is two full shares and 25 s, so dose 3, settling 25 s; 120 leaves no remainder, so the settling
// part is dropped. Position 600 counts as the last dose with its full 60 s, not as an eleventh. A
// range of 105, which ten doses cannot share evenly, and a position beyond the range give an empty
// text.
TEST_P(RunProgressTextTest, ReadsTheDoseAndTheSettlingTime) {
    const ProgressCase& c = GetParam();
    EXPECT_EQ(RunProgressText(c.repeat, c.progressMax, c.progressPos), QString::fromLatin1(c.text));
}

// Ten doses of at most 60 s each: the bar runs to 600.
const ProgressCase kProgressCases[] = {
    {"Start", 10, 600, 0, "Dose 1 of 10"},
    {"FirstDoseSettling", 10, 600, 25, "Dose 1 of 10, settling 25 s"},
    {"ThirdDoseSettling", 10, 600, 145, "Dose 3 of 10, settling 25 s"},
    {"ThirdDoseBegun", 10, 600, 120, "Dose 3 of 10"},
    {"LastSecond", 10, 600, 600, "Dose 10 of 10, settling 60 s"},
    {"RangeNoRunSets", 10, 105, 0, ""},
    {"PastTheEnd", 10, 600, 601, ""},
};

// Runs each row of the table as a test of its own, named after its first field, so a failure
// points to the row.
INSTANTIATE_TEST_SUITE_P(Cases, RunProgressTextTest, ::testing::ValuesIn(kProgressCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
