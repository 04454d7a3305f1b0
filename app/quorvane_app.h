#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/recent_file_list.h"
#include "platform/app_settings.h"
#include "platform/widgets/command_target.h"

class AttachedJournal;
class AuditTrailStartCheck;
class CMainFrame;
class CQuorvaneDoc;
class CQuorvaneView;
class InstrumentWorker;
class SimulatedInstrument;
class ViewStatusBar;
class QWidget;
struct CCommandLineInfo;

// Entries of the recent-file list.
inline constexpr int kRecentFileCount = 4;

// The application: its start-up steps, its commands (About, New, Open; Save reaches the
// document), and its end. Needs a QApplication to exist before InitInstance.
class CQuorvaneApp : public CommandTarget {
public:
    CQuorvaneApp();
    ~CQuorvaneApp() override;
    CQuorvaneApp(const CQuorvaneApp&) = delete;
    CQuorvaneApp& operator=(const CQuorvaneApp&) = delete;

    // Reads the settings and the command line, creates the document and the main window,
    // shows it and offers back the points of a titration that did not end. false: the
    // program is to end now with ExitCode() (help, version, a bad argument, a file that
    // cannot be opened).
    bool InitInstance(const QStringList& arguments);
    // Destroys the main window (and the view with it), then writes the recent-file list (as
    // every change to it does).
    // Returns the program's exit status.
    int ExitInstance();
    int ExitCode() const { return m_nExitCode; }

    CMainFrame* GetMainWnd() const { return m_pMainFrame.get(); }
    CQuorvaneView* GetView() const { return m_pView; }
    // The built-in instrument of --simulate, or nullptr.
    SimulatedInstrument* Simulator() const { return m_pSimulator.get(); }
    // The instrument worker, the store's writer; nullptr before InitInstance.
    InstrumentWorker* Worker() const { return m_pWorker.get(); }
    CQuorvaneDoc* GetDocument() const { return m_pDocument.get(); }
    const RecentFileList& RecentFiles() const { return m_recentFiles; }

    bool IsCommandEnabled(int id) const override;
    void OnCommand(int id) override;

    void OnAppAbout();
    void OnHelp();
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileExportChart();
    void OnFileMruFile1();
    void OnFileMruFile2();
    void OnFileMruFile3();
    void OnFileMruFile4();
    // Reads the data file at path into the store (asking first about unsaved points), makes
    // it the document's file and enters it in the recent-file list. A file that cannot be
    // read, or a malformed line (reported with its number), changes nothing.
    bool OpenDocumentFile(const QString& path);
    // Asks for the path of Export chart; an empty result cancels. Tests replace it; an empty
    // chooser is the file dialog.
    using FileChooser = std::function<QString(QWidget* parent)>;
    void SetExportFileChooser(FileChooser chooser) { m_chooseExportFile = std::move(chooser); }
    ViewStatusBar* StatusFields() const { return m_pStatusFields; }

private:
    struct AppCommand {
        int id;
        void (CQuorvaneApp::*handler)();
    };
    static const AppCommand* FindAppCommand(int id);

    bool ProcessShellCommand(const CCommandLineInfo& cmdInfo);
    bool StartSimulator(int tickMs);
    // The File menu's recent-file entries from the list: "&1 run1.dat", empty ones hidden.
    void UpdateRecentFileMenu();
    void OpenRecentFile(int index);
    // A file opened or saved goes first in the recent-file list, which is written at once.
    void NoteRecentFile(const QString& path);
    void WriteRecentFiles();
    // The title's "*" follows the unsaved points.
    void UpdateTitleMark();

    std::unique_ptr<CQuorvaneDoc> m_pDocument;
    // Declared before the worker and the frame so that it outlives the view, which talks to
    // the burette as it closes.
    std::unique_ptr<SimulatedInstrument> m_pSimulator;
    // The instrument's own thread; outlives the view, which shuts the burette down through it.
    std::unique_ptr<InstrumentWorker> m_pWorker;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    CQuorvaneView* m_pView = nullptr;  // owned by the frame
    // Keeps the store's points on disk.
    std::unique_ptr<AttachedJournal> m_pJournal;
    // The results database's audit trail, checked in the background from the start.
    std::unique_ptr<AuditTrailStartCheck> m_pAuditCheck;
    RecentFileList m_recentFiles{kRecentFileCount};
    ViewStatusBar* m_pStatusFields = nullptr;  // owned by the frame's status bar
    FileChooser m_chooseExportFile;
    int m_nExitCode = 0;
};
