#include "app/quorvane_app.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "app/main_frame.h"
#include "app/quorvane_doc.h"
#include "platform/version.h"
#include "platform/widgets/command_ids.h"
#include "tests/support/widget_test_support.h"
#include "titration/journal.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A fresh application with its settings in a temporary folder.
class QuorvaneAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
    }
    void TearDown() override {
        if (app.GetMainWnd()) {
            app.ExitInstance();
        }
    }

    // A data file as Save data writes them.
    QString MakeFile(const QString& name, const QByteArray& bytes = "0.000 153.200\r\n") {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    bool Start(const QStringList& extra = {}) {
        return app.InitInstance(QStringList{QStringLiteral("quorvane")} + extra);
    }

    void ShowActive() {
        CMainFrame* frame = app.GetMainWnd();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }

    // Ctrl+O, choosing path in the open dialog.
    void OpenWithCtrlO(const QString& path) {
        WhenModal([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
        });
        QTest::keyClick(app.GetMainWnd(), Qt::Key_O, Qt::ControlModifier);
        ShowActive();  // the frame is in front again, as after any dialog
    }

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
    RecordingMessageSink sink;
    CQuorvaneApp app;
};

TEST_F(QuorvaneAppTest, StartsWithAnUntitledDocument) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(app.GetMainWnd()->isVisible());
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - Untitled"));
    EXPECT_FALSE(app.GetMainWnd()->windowIcon().isNull());
}

TEST_F(QuorvaneAppTest, DocumentCommandsNeverTouchTheFile) {
    const QByteArray bytes = "12.000 -41.036\r\n13.000 -40.000\r\n";
    const QString path = MakeFile(QStringLiteral("run1.dat"), bytes);
    const QDateTime modified = QFileInfo(path).lastModified();
    ASSERT_TRUE(Start());
    ShowActive();

    OpenWithCtrlO(path);
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - run1.dat"));
    EXPECT_EQ(app.RecentFiles().Files(), QStringList{QFileInfo(path).absoluteFilePath()});

    QTest::keyClick(app.GetMainWnd(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);

    QTest::keyClick(app.GetMainWnd(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - Untitled"));
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(QuorvaneAppTest, FileThatCannotBeOpenedIsReportedAndChangesNothing) {
    const QString path = MakeFile(QStringLiteral("kept.dat"));
    ASSERT_TRUE(Start({path}));
    const QString pipe = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);  // opening it would block
    for (const QString& bad : {dir.filePath("missing.dat"), dir.path(), pipe}) {
        sink.messages.clear();
        EXPECT_FALSE(app.OpenDocumentFile(bad));
        ASSERT_EQ(sink.messages.size(), 1U) << bad.toStdString();
        EXPECT_NE(sink.messages[0].text.find(bad.toStdString()), std::string::npos);
        EXPECT_EQ(sink.messages[0].caption, "Quorvane");
        EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - kept.dat"));
        EXPECT_EQ(app.RecentFiles().Files().size(), 1);
    }
}

TEST_F(QuorvaneAppTest, RecentFilesAreWrittenAtExitNewestFirstAndNothingElse) {
    ASSERT_TRUE(Start());
    QStringList paths;
    for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat", "e.dat"}) {
        paths.append(MakeFile(QString::fromLatin1(name)));
        ASSERT_TRUE(app.OpenDocumentFile(paths.back()));
    }
    ASSERT_TRUE(app.OpenDocumentFile(paths[2]));  // moves up, no double entry
    EXPECT_TRUE(StoredRecentFiles().isEmpty()) << "written before exit";

    app.ExitInstance();
    EXPECT_EQ(
        StoredRecentFiles(),
        (QStringList{"Recent File List/File1=" + paths[2], "Recent File List/File2=" + paths[4],
                     "Recent File List/File3=" + paths[3], "Recent File List/File4=" + paths[1]}));

    CQuorvaneApp next;
    ASSERT_TRUE(next.InitInstance({QStringLiteral("quorvane")}));
    EXPECT_EQ(next.RecentFiles().Files(), (QStringList{paths[2], paths[4], paths[3], paths[1]}));
    next.ExitInstance();
}

TEST_F(QuorvaneAppTest, CommandLineFileBecomesTheDocument) {
    const QString path = MakeFile(QStringLiteral("start.dat"));
    ASSERT_TRUE(Start({path}));
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QStringLiteral("Quorvane - start.dat"));
    EXPECT_EQ(app.GetDocument()->GetPathName(), QFileInfo(path).absoluteFilePath());
}

TEST_F(QuorvaneAppTest, BadCommandLineEndsTheProgramWithAFailure) {
    const QString file = MakeFile(QStringLiteral("one.dat"));
    for (const QStringList& arguments :
         {QStringList{dir.filePath("missing.dat")}, QStringList{"--no-such-option"},
          QStringList{file, file}}) {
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
        EXPECT_TRUE(text.contains(QString::fromStdString(JournalDirectory())));
        modal->close();
    });
    QTest::keyClick(app.GetMainWnd(), Qt::Key_F1);
    EXPECT_TRUE(shown);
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
    app.GetMainWnd()->CommandAction(ID_APP_ABOUT)->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QuorvaneAppTest, ClosingNeverAsksToSave) {
    ASSERT_TRUE(Start());
    const QString path = MakeFile(QStringLiteral("open.dat"));
    ASSERT_TRUE(app.OpenDocumentFile(path));
    EXPECT_TRUE(app.GetMainWnd()->close());
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
