// The desktop program and the journal: the points of a titration that did not end are
// offered back at start-up, and no path that would lose unsaved points (closing, Exit, New,
// Clear data) goes ahead without the user's answer.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <tuple>

#include "app/main_frame.h"
#include "app/quorvane_app.h"
#include "platform/widgets/command_ids.h"
#include "tests/support/widget_test_support.h"
#include "titration/data_file.h"
#include "titration/journal.h"
#include "titration/point_questions.h"
#include "titration/store_events.h"
#include "workspace/quorvane_view.h"

namespace {

// The marker tells a file that cannot be opened from an empty one, so a test can compare against
// "<missing>" to show that nothing was saved.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs the real application object against a temporary settings folder. The sink holds the answer
// to give and records the questions asked, so a test sets sink.answer before the step that asks.
// Members are destroyed in reverse order: the application goes first, then the sink, and the
// temporary folder last.
class DesktopJournalTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Comes before Start because QSettings applies a changed path only to objects created
        // afterwards.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        // The point store is global and outlives each test, so it is emptied both before and
        // after.
        ClearPoints(g_titrationData);
    }
    void TearDown() override {
        // A test may fail before the main window exists, and then there is no instance to shut
        // down.
        if (app.GetMainWnd()) {
            app.ExitInstance();
        }
        ClearPoints(g_titrationData);
    }

    // A failed ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well. The window must be active for the Ctrl+N key clicks to reach its shortcut.
    void Start() {
        ASSERT_TRUE(app.InitInstance({QStringLiteral("quorvane")}));
        frame = app.GetMainWnd();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }

    static QString Folder() { return QString::fromStdString(JournalDirectory()); }
    static QStringList Journals() {
        return QDir(Folder()).entryList({QStringLiteral("*.journal")}, QDir::Files);
    }

    // Save data's file dialog: the file, or cancelled when empty.
    void ChooseOnSave(const QString& path) {
        app.GetView()->SetSaveFileChooser([path](QWidget*) { return path; });
    }

    QTemporaryDir dir;
    RecordingMessageSink sink;
    CQuorvaneApp app;
    CMainFrame* frame = nullptr;
};

constexpr char kStart[] = "2024-05-01T14:02:11.123+02:00";

class RestoreAtStartUpTest : public DesktopJournalTest, public testing::WithParamInterface<Answer> {
protected:
    // A killed run's journal: three points and a torn fourth line.
    QString LeaveJournal() {
        // The application has not started yet, so the folder may not exist.
        QDir().mkpath(Folder());
        const QString path = QDir(Folder()).filePath(QStringLiteral("titration-left.journal"));
        QFile file(path);
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(FormatJournalHeader({kStart, {"COM2", "/dev/ttyS1", ""}}).c_str());
        // The last line has a volume but neither a potential nor a line end, so three points
        // count. The file is closed when the function returns, before the application looks for
        // it.
        file.write("10 250.125\n10.5 240.0625\n11 -41.03576\n11.5 ");
        return path;
    }
};

TEST_P(RestoreAtStartUpTest, OffersThePointsOfTheTitrationThatDidNotEnd) {
    const bool yes = GetParam() == Answer::kYes;
    const QString journal = LeaveJournal();
    const QByteArray left = ReadAll(journal);
    // Set before Start, because the question comes up during start-up.
    sink.answer = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());

    ASSERT_EQ(sink.questions.size(), 1U);
    EXPECT_EQ(sink.questions[0].text, RestoreQuestion(3, DescribeJournalStart(kStart), "COM2"));
    EXPECT_EQ(sink.questions[0].caption, "Quorvane");
    EXPECT_EQ(frame->IsCommandEnabled(ID_CONTROL_SAVEDATA), yes);
    if (!yes) {
        EXPECT_EQ(g_titrationData.count, 0);
        EXPECT_EQ(ReadAll(journal), left) << "kept for quorvane-cli recover";
        return;
    }
    ASSERT_EQ(g_titrationData.count, 3);
    // Compared exactly: the journal keeps all digits, unlike the saved data file further down,
    // which has three decimals.
    EXPECT_EQ(g_titrationData.potential[2], -41.03576);
    // Restoring leaves the same journal in place and starts no second one, so the points stay
    // protected until they are saved.
    EXPECT_EQ(Journals(), QStringList{QStringLiteral("titration-left.journal")});

    // Restored points are not saved: closing asks, and saving them ends the journal.
    const QString saved = dir.filePath(QStringLiteral("restored.dat"));
    ChooseOnSave(saved);
    sink.answer = Answer::kSave;
    EXPECT_TRUE(frame->close());
    // The sink keeps the start-up question too, so one more for closing makes two.
    EXPECT_EQ(sink.questions.size(), 2U);
    EXPECT_EQ(ReadAll(saved), "10.000 250.125\r\n10.500 240.062\r\n11.000 -41.036\r\n");
    EXPECT_TRUE(Journals().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Answers, RestoreAtStartUpTest, testing::Values(Answer::kYes, Answer::kNo),
                         [](const testing::TestParamInfo<Answer>& test) {
                             return test.param == Answer::kYes ? "Yes" : "No";
                         });

TEST_F(DesktopJournalTest, EveryRecordedPointIsInTheJournalUntilSaved) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(sink.questions.empty()) << "nothing to offer";
    StoreFirstPoint(g_titrationData, 5.0, 100.0);
    AppendPoint(g_titrationData, 0.5, 90.0);
    // Both points are in one journal before anything has been saved.
    ASSERT_EQ(Journals().size(), 1);

    ChooseOnSave(dir.filePath(QStringLiteral("run.dat")));
    frame->RouteCommand(ID_CONTROL_SAVEDATA);
    EXPECT_TRUE(Journals().isEmpty());
    EXPECT_TRUE(frame->close()) << "saved points need no question";
    EXPECT_TRUE(sink.questions.empty());
}

// The paths that would lose the points, and the answers to Save / Discard / Cancel.
enum class LosingPath { kClose, kExit, kNew, kClearData };

struct AnswerCase {
    const char* name;
    Answer answer;
    bool fileChosen;  // Save data's dialog gives a file (else it is cancelled)
    // True when the points end up saved or discarded. Answering Save is not enough: with the file
    // dialog cancelled nothing is written, so the action must stop as it does for Cancel.
    bool goesAhead;
};

const AnswerCase kAnswers[] = {
    {"Save", Answer::kSave, true, true},
    {"SaveThenCancelTheFileDialog", Answer::kSave, false, false},
    {"Discard", Answer::kDiscard, false, true},
    {"Cancel", Answer::kCancel, false, false},
};

class UnsavedPointsTest : public DesktopJournalTest,
                          public testing::WithParamInterface<std::tuple<LosingPath, AnswerCase>> {
protected:
    // Goes through the window's own close, command and keyboard handling, so the question is
    // tested where the user would meet it. New is taken by its shortcut instead of its command.
    void Take(LosingPath path) {
        switch (path) {
            case LosingPath::kClose:
                frame->close();
                break;
            case LosingPath::kExit:
                frame->RouteCommand(ID_APP_EXIT);
                break;
            case LosingPath::kNew:
                QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier);
                break;
            case LosingPath::kClearData:
                frame->RouteCommand(ID_CONTROL_CLEARDATA);
                break;
        }
    }
};

TEST_P(UnsavedPointsTest, AsksAndGoesAheadOnlyWhenThePointsAreSavedOrDiscarded) {
    const auto& [path, c] = GetParam();
    const bool closes = path == LosingPath::kClose || path == LosingPath::kExit;
    ASSERT_NO_FATAL_FAILURE(Start());
    StoreFirstPoint(g_titrationData, 5.0, 100.0);
    AppendPoint(g_titrationData, 0.5, 90.0);
    AppendPoint(g_titrationData, 0.5, 80.0);
    // Formatted before the path is taken, because the store may be empty afterwards.
    const std::string points = FormatDataFile(g_titrationData, g_titrationData.count);
    ASSERT_EQ(Journals().size(), 1);
    const QString saved = dir.filePath(QStringLiteral("saved.dat"));
    ChooseOnSave(c.fileChosen ? saved : QString());
    sink.answer = c.answer;

    Take(path);

    ASSERT_EQ(sink.questions.size(), 1U);
    EXPECT_EQ(sink.questions[0], (RecordedMessage{UnsavedPointsQuestion(3, 3), "Quorvane"}));
    EXPECT_EQ(ReadAll(saved).toStdString(), c.fileChosen ? points : "<missing>");
    // The frame object outlives its closing, so it can still be asked. It is hidden only if the
    // path closes the window and goes ahead; New with Discard leaves it visible.
    EXPECT_EQ(frame->isVisible(), !(closes && c.goesAhead));
    if (!c.goesAhead) {
        EXPECT_EQ(g_titrationData.count, 3) << "nothing changed";
        EXPECT_EQ(UnsavedPointCount(g_titrationData), 3);
        EXPECT_EQ(Journals().size(), 1);
        return;
    }
    EXPECT_TRUE(Journals().isEmpty());
    // Left out is only closing or exiting after a save, where the points are already in the file
    // and the test does not ask for an empty store.
    if (!closes || c.answer == Answer::kDiscard) {
        // Emptied on the instrument worker, and waited for.
        EXPECT_EQ(PublishedCount(g_titrationData), 0);
    }
}

// The question must come before New touches the document. Cancel has to leave the title on
// doc.dat, and only the later Discard may turn it into Untitled.
TEST_F(DesktopJournalTest, NewLeavesTheDocumentAsItWasWhenThePointsStay) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString document = dir.filePath(QStringLiteral("doc.dat"));
    {
        // The block closes the file, which writes it out, before the application opens it.
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0.000 153.200\r\n");
    }
    ASSERT_TRUE(app.OpenDocumentFile(document));
    ASSERT_EQ(AppendPoint(g_titrationData, 5.0, 100.0), AppendResult::kAppended);
    sink.answer = Answer::kCancel;
    QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier);
    // The "*" of the unsaved point may have come with a refresh meanwhile.
    EXPECT_TRUE(frame->windowTitle().startsWith(QStringLiteral("Quorvane - doc.dat")))
        << frame->windowTitle().toStdString();
    sink.answer = Answer::kDiscard;
    QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Quorvane - Untitled"));
    // One question for each Ctrl+N: the cancelled attempt does not stop the second from asking
    // again.
    EXPECT_EQ(sink.questions.size(), 2U);
}

std::string CaseName(const testing::TestParamInfo<std::tuple<LosingPath, AnswerCase>>& test) {
    // Indexed by the enumerator's value, so the names must stay in the order of LosingPath. kExit
    // is 1 and gives "Exit", which with the answer "Discard" makes "ExitDiscard".
    static const char* const kPaths[] = {"Close", "Exit", "New", "ClearData"};
    return std::string(kPaths[static_cast<int>(std::get<0>(test.param))]) +
           std::get<1>(test.param).name;
}

// Four paths times four answers make 16 tests, so a new path or answer is tried against all of the
// others without further code.
INSTANTIATE_TEST_SUITE_P(PathsAndAnswers, UnsavedPointsTest,
                         testing::Combine(testing::Values(LosingPath::kClose, LosingPath::kExit,
                                                          LosingPath::kNew, LosingPath::kClearData),
                                          testing::ValuesIn(kAnswers)),
                         CaseName);

}  // namespace
