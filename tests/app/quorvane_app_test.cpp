/*
 * Drives the whole application object through its window, menu commands, shortcuts and files, and
 * compares titles, status texts, stored points and settings with what a user should see. The
 * fixture gives a test a temporary folder for files and settings, an emptied point store and an
 * application that the test starts itself with Start(). The store is a global shared by the whole
 * process, so it is cleared before and after a test. Messages to the user land in the recording
 * sink instead of in boxes, while real dialogs are handled by a WhenModal handler registered
 * before the command that opens them.
 */
#include "app/quorvane_app.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <utility>
#include <vector>

#include "app/main_frame.h"
#include "app/quorvane_doc.h"
#include "app/view_status_bar.h"
#include "platform/version.h"
#include "platform/widgets/command_ids.h"
#include "sim/simulated_instrument.h"
#include "tests/support/widget_test_support.h"
#include "titration/journal.h"
#include "titration/store_events.h"
#include "titration/titration_data.h"
#include "workspace/quorvane_view.h"

namespace {

// ASSERT needs a function returning void, so a file that cannot be opened is recorded as a failure
// and the caller goes on with an empty array.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A fresh application with its settings in a temporary folder.
class QuorvaneAppTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ClearPoints(g_titrationData);  // the store is the process's own
        // setPath() is process-wide and affects only QSettings objects created later, so it has to
        // come before the application starts. Without it the tests would read and overwrite the
        // recent files of whoever runs them.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
    }
    void TearDown() override {
        // The bad command line test leaves this application unstarted, and then there is no window
        // and nothing to exit.
        if (app.GetMainWnd()) {
            app.ExitInstance();
        }
        ClearPoints(g_titrationData);
    }

    // A data file as Save data writes them.
    QString MakeFile(const QString& name, const QByteArray& bytes = "0.000 153.200\r\n") {
        // The file object is destroyed on return, which flushes and closes the file before the
        // caller opens it by path.
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The list mirrors argv: the program's name first, then the arguments. The result is
    // InitInstance's, so callers assert on it before using the window.
    bool Start(const QStringList& extra = {}) {
        return app.InitInstance(QStringList{QStringLiteral("quorvane")} + extra);
    }

    // Qt matches a window's shortcuts only while that window is active, so tests that send keys
    // call this first. The ASSERT ends this helper, not the test that called it.
    void ShowActive() {
        CMainFrame* frame = app.GetMainWnd();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }

    // Ctrl+O, choosing path in the open dialog.
    void OpenWithCtrlO(const QString& path) {
        // The key click below does not return until the dialog has closed, so the handler has to
        // be waiting beforehand.
        WhenModal([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
        });
        QTest::keyClick(app.GetMainWnd(), Qt::Key_O, Qt::ControlModifier);
        ShowActive();  // the frame is in front again, as after any dialog
    }

    // Lists every key in the settings as "key=value", not just the recent files, so a comparison
    // with an exact list also shows that nothing else was stored.
    QStringList StoredRecentFiles() {
        QSettings settings(QString::fromLatin1(kSettingsOrganization),
                           QString::fromLatin1(kSettingsApplication));
        QStringList files;
        for (const QString& key : settings.allKeys()) {
            files.append(key + QLatin1Char('=') + settings.value(key).toString());
        }
        return files;
    }

    QTemporaryDir dir;
    // No test hands the sink to an application, yet it receives the messages of any started in the
    // process; the bad command line test reads from it what a second CQuorvaneApp reported.
    RecordingMessageSink sink;
    // Declared last and so destroyed first, while the sink and the temporary folder still exist.
    CQuorvaneApp app;
};

TEST_F(QuorvaneAppTest, StartsWithAnUntitledDocument) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(app.GetMainWnd()->isVisible());
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - Untitled"));
    EXPECT_FALSE(app.GetMainWnd()->windowIcon().isNull());
}

TEST_F(QuorvaneAppTest, OpenShowsTheFilesPointsAndCtrlSSavesThem) {
    // One point a line: volume, a space, potential, with three decimals and CRLF. Saving has to
    // reproduce these bytes exactly, so the input is already in the form the program writes.
    const QByteArray bytes = "12.000 -41.036\r\n13.000 -40.000\r\n14.500 12.250\r\n";
    const QString path = MakeFile(QStringLiteral("run1.dat"), bytes);
    ASSERT_TRUE(Start());
    ShowActive();

    OpenWithCtrlO(path);
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - run1.dat"));
    EXPECT_EQ(app.RecentFiles().Files(), QStringList{QFileInfo(path).absoluteFilePath()});
    ASSERT_EQ(PublishedCount(g_titrationData), 3) << "one point a line";
    EXPECT_EQ(g_titrationData.volume[2], 14.5);
    EXPECT_EQ(g_titrationData.potential[2], 12.25);
    // Loading fills the same store as measuring does, but loaded points must not count as work to
    // be saved.
    EXPECT_FALSE(HasUnsavedPoints(g_titrationData)) << "they are in the file";
    EXPECT_EQ(app.StatusFields()->PointsText(), QStringLiteral("3 points"));

    // Ctrl+S is Save data: the points go to the file chosen, which then names the window.
    const QString saved = dir.filePath(QStringLiteral("saved.dat"));
    // Replaces the save dialog with a fixed path, so the key click runs straight through without a
    // modal handler.
    app.GetView()->SetSaveFileChooser([saved](QWidget*) { return saved; });
    QTest::keyClick(app.GetMainWnd(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadAll(saved), bytes);
    // Saving goes to the file chosen and must not touch the one the points were read from.
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - saved.dat"));
    EXPECT_EQ(app.GetMainWnd()->statusBar()->currentMessage(),
              QStringLiteral("Saved 3 points to saved.dat"));

    // The points have just been saved, so a new document may empty the store without a question.
    QTest::keyClick(app.GetMainWnd(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - Untitled"));
    EXPECT_EQ(PublishedCount(g_titrationData), 0);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(QuorvaneAppTest, MalformedFileIsRefusedWithItsLineAndTheStoreStays) {
    const QString good = MakeFile(QStringLiteral("good.dat"), "1.000 10.000\r\n2.000 20.000\r\n");
    const QString bad =
        MakeFile(QStringLiteral("bad.dat"), "1.000 10.000\r\n2.000 20.000\r\n3.000 abc\r\n");
    ASSERT_TRUE(Start({good}));
    ASSERT_EQ(PublishedCount(g_titrationData), 2);
    EXPECT_FALSE(app.OpenDocumentFile(bad));
    ASSERT_EQ(sink.messages.size(), 1U);
    // Lines are counted from 1: "abc" stands on the third, so the message must contain the path
    // followed by ":3:".
    EXPECT_NE(sink.messages[0].text.find(bad.toStdString() + ":3:"), std::string::npos)
        << sink.messages[0].text;
    EXPECT_EQ(PublishedCount(g_titrationData), 2);
    EXPECT_EQ(g_titrationData.volume[1], 2.0);
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - good.dat"));
    // A refused file must not enter the recent list, where it would be offered again.
    EXPECT_EQ(app.RecentFiles().Files(), QStringList{QFileInfo(good).absoluteFilePath()});
}

// The store holds 65536 points: a file of one more is refused before anything is asked or
// cleared, and the message says why.
TEST_F(QuorvaneAppTest, FileTooBigForTheStoreIsRefusedAndTheOldPointsStay) {
    const QString good = MakeFile(QStringLiteral("good.dat"), "1.000 10.000\r\n2.000 20.000\r\n");
    QByteArray lines;
    // One point a line, 65537 in all: the smallest count that no longer fits.
    for (int i = 0; i < 65537; ++i) {
        lines += "1.000 2.000\r\n";
    }
    const QString big = MakeFile(QStringLiteral("big.dat"), lines);
    ASSERT_TRUE(Start({good}));
    // Not saved: a question, were one asked, would fail the test (the sink has no answer).
    ASSERT_EQ(AppendPoint(g_titrationData, 1.0, 30.0), AppendResult::kAppended);

    EXPECT_FALSE(app.OpenDocumentFile(big));
    EXPECT_EQ(sink.messages,
              (std::vector<RecordedMessage>{
                  {"big.dat holds 65537 points; Quorvane keeps at most 65536.", "Quorvane"}}));
    EXPECT_TRUE(sink.questions.empty());
    ASSERT_EQ(PublishedCount(g_titrationData), 3);
    EXPECT_EQ(g_titrationData.volume[1], 2.0);
    EXPECT_EQ(g_titrationData.potential[2], 30.0);
    // The two points from the file count as saved; the one appended does not.
    EXPECT_EQ(UnsavedPointCount(g_titrationData), 1);
    // Only the start is compared, because the refresh timer may or may not have added the mark for
    // unsaved points yet.
    EXPECT_TRUE(app.GetMainWnd()->windowTitle().startsWith(QStringLiteral("Quorvane - good.dat")));
    EXPECT_EQ(app.RecentFiles().Files(), QStringList{QFileInfo(good).absoluteFilePath()});
}

TEST_F(QuorvaneAppTest, RecentFilesAppearInTheFileMenuAndOpen) {
    const QString first = MakeFile(QStringLiteral("first.dat"), "1.000 10.000\r\n");
    // The ampersand is deliberate: in menu text a single one marks the underlined letter, so the
    // name has to appear as "a&&b.dat" to be shown as it is.
    const QString second = MakeFile(QStringLiteral("a&b.dat"), "1.000 10.000\r\n2.000 5.000\r\n");
    ASSERT_TRUE(Start());
    CMainFrame* frame = app.GetMainWnd();
    EXPECT_FALSE(frame->CommandAction(ID_FILE_MRU_FILE1)->isVisible()) << "no file yet";
    ASSERT_TRUE(app.OpenDocumentFile(first));
    ASSERT_TRUE(app.OpenDocumentFile(second));
    // These actions belong to places in the menu, not to files. Opening a file changes the text
    // they carry, so the pointers stay good while what they open changes.
    QAction* newest = frame->CommandAction(ID_FILE_MRU_FILE1);
    QAction* older = frame->CommandAction(ID_FILE_MRU_FILE2);
    EXPECT_TRUE(newest->isVisible());
    EXPECT_EQ(newest->text(), QStringLiteral("&1 a&&b.dat"));
    EXPECT_EQ(older->text(), QStringLiteral("&2 first.dat"));
    EXPECT_FALSE(frame->CommandAction(ID_FILE_MRU_FILE3)->isVisible());

    // The second place holds first.dat; opening it moves that file up to the first place.
    older->trigger();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Quorvane - first.dat"));
    EXPECT_EQ(PublishedCount(g_titrationData), 1);
    EXPECT_EQ(frame->CommandAction(ID_FILE_MRU_FILE1)->text(), QStringLiteral("&1 first.dat"));
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(QuorvaneAppTest, TitleMarksUnsavedPointsUntilTheyAreSaved) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app.GetMainWnd();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Quorvane - Untitled"));
    // Written straight into the store, past the view, as a point arriving in the background would
    // be. Nothing tells the window, so the title changes at the next refresh and the test has to
    // wait for it.
    ASSERT_TRUE(StoreFirstPoint(g_titrationData, 5.0, 100.0));
    // The view's refresh timer notices the point.
    EXPECT_TRUE(QTest::qWaitFor(
        [frame] { return frame->windowTitle() == QStringLiteral("Quorvane - Untitled*"); }, 5000))
        << frame->windowTitle().toStdString();
    const QString saved = dir.filePath(QStringLiteral("marked.dat"));
    app.GetView()->SetSaveFileChooser([saved](QWidget*) { return saved; });
    app.GetView()->OnSaveData();
    // No waiting here: saving updates the title before OnSaveData returns.
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Quorvane - marked.dat"));
}

TEST_F(QuorvaneAppTest, SaveDialogOffersDataFilesAndADatedNameInTheLastFolder) {
    const QString folder = dir.filePath(QStringLiteral("runs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // Written before Start(), as an earlier session would have left it. The inner scope
        // destroys the object, which writes the value out.
        QSettings settings(QString::fromLatin1(kSettingsOrganization),
                           QString::fromLatin1(kSettingsApplication));
        settings.setValue(QStringLiteral("Files/LastDataFolder"), folder);
    }
    ASSERT_TRUE(Start());
    ASSERT_TRUE(StoreFirstPoint(g_titrationData, 5.0, 100.0));
    QStringList filters;
    QString suggested;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        // value(0) gives an empty string if nothing is selected, where indexing would be out of
        // range; the checks below then fail with a message.
        suggested = dialog->selectedFiles().value(0);
        static_cast<QDialog*>(dialog)->reject();
    });
    // No chooser is set in this test, so the command opens the real dialog and returns once the
    // handler has rejected it.
    app.GetMainWnd()->RouteCommand(ID_FILE_SAVE);
    EXPECT_EQ(filters, (QStringList{"Data files (*.dat)", "All files (*)"}));
    EXPECT_EQ(QFileInfo(suggested).absolutePath(), folder);
    // The digits depend on when the test runs, so their grouping is checked, four, two, two and
    // four, not their value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^titration-\\d{4}-\\d{2}-\\d{2}-\\d{4}\\.dat$"))
                    .match(QFileInfo(suggested).fileName())
                    .hasMatch())
        << suggested.toStdString();
    EXPECT_TRUE(HasUnsavedPoints(g_titrationData)) << "cancelled";
}

TEST_F(QuorvaneAppTest, FileThatCannotBeOpenedIsReportedAndChangesNothing) {
    const QString path = MakeFile(QStringLiteral("kept.dat"));
    ASSERT_TRUE(Start({path}));
    const QString pipe = dir.filePath("pipe");
    // Opening a pipe for reading waits until someone writes to it. If the application tried, this
    // test would hang instead of failing, so it has to refuse the path by its type.
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);  // opening it would block
    for (const QString& bad : {dir.filePath("missing.dat"), dir.path(), pipe}) {
        // Cleared in each round, so that a count of one means one message for this path.
        sink.messages.clear();
        EXPECT_FALSE(app.OpenDocumentFile(bad));
        ASSERT_EQ(sink.messages.size(), 1U) << bad.toStdString();
        EXPECT_NE(sink.messages[0].text.find(bad.toStdString()), std::string::npos);
        EXPECT_EQ(sink.messages[0].caption, "Quorvane");
        EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - kept.dat"));
        EXPECT_EQ(app.RecentFiles().Files().size(), 1);
    }
}

TEST_F(QuorvaneAppTest, RecentFilesAreWrittenAsTheyChangeNewestFirstAndNothingElse) {
    ASSERT_TRUE(Start());
    QStringList paths;
    for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat", "e.dat"}) {
        paths.append(MakeFile(QString::fromLatin1(name)));
        ASSERT_TRUE(app.OpenDocumentFile(paths.back()));
    }
    // After five files a list of four holds e, d, c, b, and a has dropped out. Opening c again
    // moves it to the front without adding an entry: c, e, d, b, which is paths 2, 4, 3, 1.
    ASSERT_TRUE(app.OpenDocumentFile(paths[2]));  // moves up, no double entry
    const QStringList stored{
        "Recent File List/File1=" + paths[2], "Recent File List/File2=" + paths[4],
        "Recent File List/File3=" + paths[3], "Recent File List/File4=" + paths[1]};
    // Written at once: a session that never exits cleanly keeps the list.
    EXPECT_EQ(StoredRecentFiles(), stored);

    app.ExitInstance();
    // Exiting must leave the same list, neither adding entries nor reordering them.
    EXPECT_EQ(StoredRecentFiles(), stored);

    // A second application stands in for the next session and has to build its list from the
    // settings alone. The fixture exits only its own application, so this one is exited by hand.
    CQuorvaneApp next;
    ASSERT_TRUE(next.InitInstance({QStringLiteral("quorvane")}));
    EXPECT_EQ(next.RecentFiles().Files(), (QStringList{paths[2], paths[4], paths[3], paths[1]}));
    next.ExitInstance();
}

// A file saved is a recent file too, first in the menu and in the settings at once.
TEST_F(QuorvaneAppTest, SavingAFileEntersItInTheRecentFiles) {
    const QString opened = MakeFile(QStringLiteral("opened.dat"));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(app.OpenDocumentFile(opened));
    const QString saved = dir.filePath(QStringLiteral("saved.dat"));
    app.GetView()->SetSaveFileChooser([saved](QWidget*) { return saved; });
    app.GetView()->OnSaveData();
    // The file saved goes in front of the one opened earlier, which stays in the list.
    EXPECT_EQ(app.RecentFiles().Files(), (QStringList{saved, opened}));
    EXPECT_EQ(app.GetMainWnd()->CommandAction(ID_FILE_MRU_FILE1)->text(),
              QStringLiteral("&1 saved.dat"));
    EXPECT_EQ(StoredRecentFiles(),
              (QStringList{"Recent File List/File1=" + saved, "Recent File List/File2=" + opened}));
}

// Export chart of an empty chart says so and asks for no name; with points the name typed
// gets the suffix of the filter chosen.
TEST_F(QuorvaneAppTest, ExportChartRefusesAnEmptyChartAndAddsTheSuffix) {
    ASSERT_TRUE(Start());
    bool asked = false;
    // Notes whether a name was asked for. With an empty chart the command has to stop before it
    // gets this far.
    app.SetExportFileChooser([&asked](QWidget*) {
        asked = true;
        return QString();
    });
    app.GetMainWnd()->RouteCommand(ID_FILE_EXPORT_CHART);
    EXPECT_FALSE(asked);
    ASSERT_EQ(sink.messages.size(), 1U);
    EXPECT_EQ(sink.messages[0].text, "The chart has no points; there is nothing to export.");

    ASSERT_TRUE(app.OpenDocumentFile(
        MakeFile(QStringLiteral("run.dat"), "0.000 100.000\r\n1.000 150.000\r\n")));
    // An empty chooser puts the real file dialog back, which the second half needs in order to
    // test the suffix.
    app.SetExportFileChooser(CQuorvaneApp::FileChooser());
    ShowActive();
    WhenModal([this](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export chart"));
        // Points the dialog at the temporary folder, so that the bare name typed next does not end
        // up wherever the dialog happened to open.
        dialog->setDirectory(dir.path());
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("exported");
        static_cast<QDialog*>(dialog)->accept();
    });
    app.GetMainWnd()->RouteCommand(ID_FILE_EXPORT_CHART);
    // Still the one message from the empty chart: the export that worked adds none.
    EXPECT_EQ(sink.messages.size(), 1U) << sink.messages.back().text;
    // A PNG file starts with the byte 0x89 and the letters PNG, so this tests the format written
    // and not just the file's name. The escape ends before P, which is not a hex digit.
    EXPECT_TRUE(ReadAll(dir.filePath(QStringLiteral("exported.png"))).startsWith("\x89PNG"));
    EXPECT_EQ(app.GetMainWnd()->statusBar()->currentMessage(),
              QStringLiteral("Chart written to exported.png"));
}

TEST_F(QuorvaneAppTest, CommandLineFileBecomesTheDocument) {
    const QString path = MakeFile(QStringLiteral("start.dat"));
    ASSERT_TRUE(Start({path}));
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - start.dat"));
    // The document keeps the absolute path, while the title shows the file name alone.
    EXPECT_EQ(app.GetDocument()->GetPathName(), QFileInfo(path).absoluteFilePath());
}

TEST_F(QuorvaneAppTest, BadCommandLineEndsTheProgramWithAFailure) {
    const QString file = MakeFile(QStringLiteral("one.dat"));
    // Three ways to fail: a file that is not there, an unknown option, and two files where one
    // document can be opened.
    for (const QStringList& arguments :
         {QStringList{dir.filePath("missing.dat")}, QStringList{"--no-such-option"},
          QStringList{file, file}}) {
        // A fresh application for each round, so that the exit code and the missing window belong
        // to these arguments. With no window made, there is nothing to exit.
        CQuorvaneApp failing;
        EXPECT_FALSE(failing.InitInstance(QStringList{QStringLiteral("quorvane")} + arguments))
            << arguments.join(' ').toStdString();
        EXPECT_NE(failing.ExitCode(), 0);
        EXPECT_EQ(failing.GetMainWnd(), nullptr);
    }
    // The missing file was reported to the user; the others went to standard error.
    ASSERT_EQ(sink.messages.size(), 1U);
    EXPECT_NE(sink.messages[0].text.find("missing.dat"), std::string::npos);
}

TEST_F(QuorvaneAppTest, F1OpensTheHelpWithTheCommandsKeysAndFolders) {
    ASSERT_TRUE(Start());
    ShowActive();
    bool shown = false;
    WhenModal([&shown](QWidget* modal) {
        shown = true;
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Quorvane Help"));
        auto* page = modal->findChild<QTextBrowser*>(QStringLiteral("page"));
        ASSERT_NE(page, nullptr);
        const QString text = page->toPlainText();
        for (const char* expected : {"Connect", "Add volume", "Save data", "F1", "recover"}) {
            EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected;
        }
        // The folder is looked up at run time, so the help page has to show the real path on this
        // machine and not a fixed text.
        EXPECT_TRUE(text.contains(QString::fromStdString(JournalDirectory())));
        // Ends the modal call; the key click below returns after this.
        modal->close();
    });
    QTest::keyClick(app.GetMainWnd(), Qt::Key_F1);
    EXPECT_TRUE(shown);
    // A dialog left open would block the window for the rest of the test.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QuorvaneAppTest, AboutBox) {
    ASSERT_TRUE(Start());
    bool shown = false;
    WhenModal([&shown](QWidget* modal) {
        shown = true;
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("About Quorvane"));
        auto* version = modal->findChild<QLabel*>(QStringLiteral("version"));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(),
                  QStringLiteral("Quorvane Version ") + QString::fromLatin1(kQuorvaneVersion));
        auto* icon = modal->findChild<QLabel*>(QStringLiteral("icon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->pixmap().isNull());
        auto* ok = modal->findChild<QPushButton*>(QStringLiteral("ok"));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QStringLiteral("OK"));
        EXPECT_TRUE(ok->isDefault());
        ok->click();
    });
    // Triggers the menu's action and returns when the handler has pressed OK.
    app.GetMainWnd()->CommandAction(ID_APP_ABOUT)->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QuorvaneAppTest, ClosingNeverAsksToSave) {
    ASSERT_TRUE(Start());
    const QString path = MakeFile(QStringLiteral("open.dat"));
    ASSERT_TRUE(app.OpenDocumentFile(path));
    // close() returns true when the window accepted the close event; a question answered with
    // Cancel would normally turn it down.
    EXPECT_TRUE(app.GetMainWnd()->close());
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The status bar's fields in the states the user meets before and between runs.
struct StatusCase {
    const char* name;
    bool connect;
    // Volumes are totals, as the status bar shows them, and not the steps between points.
    std::vector<std::pair<double, double>> points;  // volume ml, potential mV
    const char* run;
    const char* count;
    // Empty, like the potential, while there is no point to show.
    const char* volume;
    const char* potential;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base beside the fixture's own.
class StatusBarTest : public QuorvaneAppTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusBarTest, FieldsShowTheConnectionRunAndLastPoint) {
    const StatusCase& c = GetParam();
    // All cases run against the simulator, including those that do not connect, so no instrument
    // is needed.
    ASSERT_TRUE(
        Start({QStringLiteral("--simulate"), QStringLiteral("--tick-ms"), QStringLiteral("20")}));
    CQuorvaneView* view = app.GetView();
    if (c.connect) {
        // Accepts the connect dialog with the settings it comes up with; OnConnect blocks until
        // then.
        WhenModal([](QWidget* dialog) { PressButton(dialog, "OK"); });
        view->OnConnect();
        // Connecting goes on after the dialog has closed, so the test waits until the view is both
        // connected and idle again.
        ASSERT_TRUE(
            QTest::qWaitFor([view] { return view->IsConnected() && !view->IsBusy(); }, 20000));
    }
    // The first point is stored with its total volume, the later ones with the step from the last.
    // For 10.0, 11.0 and 12.5 the steps are 1.0 and 1.5, which brings the stored totals back to
    // the table's values.
    for (const auto& [volumeMl, potentialMv] : c.points) {
        if (PublishedCount(g_titrationData) == 0) {
            StoreFirstPoint(g_titrationData, volumeMl, potentialMv);
        } else {
            AppendPoint(g_titrationData,
                        volumeMl - g_titrationData.volume[g_titrationData.count - 1], potentialMv);
        }
    }
    const ViewStatusBar* fields = app.StatusFields();
    // The refresh timer brings the fields up to date.
    ASSERT_TRUE(QTest::qWaitFor(
        [fields, &c] { return fields->PointsText() == QString::fromLatin1(c.count); }, 5000))
        << fields->PointsText().toStdString();
    // The simulator's device path is known only at run time, so this text is put together here and
    // not kept in the table.
    const QString connection =
        c.connect
            ? QStringLiteral("COM1 (%1)").arg(QString::fromStdString(app.Simulator()->DevicePath()))
            : QStringLiteral("Not connected");
    EXPECT_EQ(fields->ConnectionText(), connection);
    EXPECT_EQ(fields->RunText(), QString::fromLatin1(c.run));
    EXPECT_EQ(fields->VolumeText(), QString::fromLatin1(c.volume));
    EXPECT_EQ(fields->PotentialText(), QString::fromLatin1(c.potential));
}

// Volumes have three decimals and potentials one, rounded: -41.04 gives "-41.0" and 150.06 gives
// "150.1". One point takes the singular, and of several points the last is shown.
const StatusCase kStatusCases[] = {
    {"NotConnected", false, {}, "Idle", "0 points", "", ""},
    {"Connected", true, {}, "Idle", "0 points", "", ""},
    {"OnePoint", false, {{10.0, -41.04}}, "Idle", "1 point", "10.000 ml", "-41.0 mV"},
    {"LastOfSeveral",
     true,
     {{10.0, -41.04}, {11.0, 12.34}, {12.5, 150.06}},
     "Idle",
     "3 points",
     "12.500 ml",
     "150.1 mV"},
};

// The case's name becomes the end of the test's name, so a failure says which state was wrong.
INSTANTIATE_TEST_SUITE_P(States, StatusBarTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
