/*
 * Starts the application, carries out its commands and takes it down again. InitInstance reads the
 * settings and the command line, then ProcessShellCommand builds the document, worker, frame and
 * view and ties them together by signals; ExitInstance destroys them in a fixed order. Commands
 * arrive as ids through IsCommandEnabled and OnCommand, which share the table in FindAppCommand.
 * The points live in the global g_titrationData and are replaced through the view, while the
 * document holds only the name in the title, so code that replaces points must bring the document
 * and its mark into line afterwards.
 */
#include "app/quorvane_app.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <cstdio>
#include <optional>
#include <string>

#include "app/about_dlg.h"
#include "app/audit_check.h"
#include "app/command_line.h"
#include "app/help_dlg.h"
#include "app/icons.h"
#include "app/main_frame.h"
#include "app/quorvane_doc.h"
#include "app/view_status_bar.h"
#include "dosing/dosing_setup.h"
#include "instrument/box_protocol.h"
#include "instrument/instrument_worker.h"
#include "platform/com_port_names.h"
#include "platform/message_box.h"
#include "platform/version.h"
#include "platform/widgets/command_ids.h"
#include "platform/widgets/save_file_dialog.h"
#include "sim/simulated_instrument.h"
#include "titration/data_file.h"
#include "titration/data_file_reader.h"
#include "titration/journal.h"
#include "titration/point_questions.h"
#include "titration/store_events.h"
#include "workspace/chart_export.h"
#include "workspace/quorvane_view.h"
#include "workspace/view_texts.h"

namespace {

constexpr int kExitFailure = 1;

constexpr const char* kStoreBusyText =
    "The points cannot be replaced while a run or a command is going on.";

// Position i holds the command of recent file i, the order UpdateRecentFileMenu relies on. A
// larger kRecentFileCount without more ids here would leave zeros at the end.
constexpr int kMruCommands[kRecentFileCount] = {ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE2,
                                                ID_FILE_MRU_FILE3, ID_FILE_MRU_FILE4};

QString ChooseExportFileWithDialog(QWidget* parent) {
    return ChooseFileToWrite(parent, QStringLiteral("Export chart"), QString(),
                             QStringLiteral("PNG pictures (*.png);;SVG drawings (*.svg)"));
}

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

CQuorvaneApp::CQuorvaneApp() = default;

// Defined here rather than in the header, where the classes held by the unique_ptr members are
// only declared: destroying them needs their full definitions.
CQuorvaneApp::~CQuorvaneApp() = default;

bool CQuorvaneApp::InitInstance(const QStringList& arguments) {
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kQuorvaneVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication::setWindowIcon(AppIcon());

    {
        AppSettings settings;
        m_recentFiles.ReadList(settings);
    }
    // Comes before ProcessShellCommand, in which StartSimulator sets the device of port 0, so the
    // simulator's setting is the later one.
    LoadComPortBindings();

    const CCommandLineInfo cmdInfo = ParseCommandLine(arguments);
    if (cmdInfo.action == CCommandLineInfo::Action::Error) {
        Print(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") +
                          cmdInfo.errorText + QLatin1Char('\n'));
        m_nExitCode = kExitFailure;
        return false;
    }

    if (!ProcessShellCommand(cmdInfo)) {
        // Undoes a start that failed part-way, for example on a file that could not be opened. The
        // frame goes first and takes the view with it, because the view uses the worker, and the
        // worker's instrument may be the simulator. Pointers not yet set are null, and resetting
        // them does nothing.
        m_pMainFrame.reset();
        m_pView = nullptr;
        m_pWorker.reset();
        m_pSimulator.reset();
        m_pDocument.reset();
        m_nExitCode = kExitFailure;
        return false;
    }
    m_pMainFrame->show();
    // Attached only after a file from the command line has been loaded. The function reads
    // g_nComPort when it is called, so it gives the port selected at that moment, not the one at
    // start-up.
    m_pJournal = std::make_unique<AttachedJournal>(g_titrationData, [] {
        return JournalRun{ComPortName(g_nComPort), ComPortDevice(g_nComPort), {}};
    });
    m_pView->OfferUnfinishedTitration(m_pJournal->Get(), m_pJournal->Directory());
    m_pAuditCheck = std::make_unique<AuditTrailStartCheck>(
        QCoreApplication::instance(), [](const std::string& message) { ShowMessage(message); });
    return true;
}

bool CQuorvaneApp::ProcessShellCommand(const CCommandLineInfo& cmdInfo) {
    m_pDocument = std::make_unique<CQuorvaneDoc>();
    if (cmdInfo.simulate && !StartSimulator(cmdInfo.tickMs)) {
        return false;
    }
    m_pWorker = std::make_unique<InstrumentWorker>();
    m_pMainFrame = std::make_unique<CMainFrame>();
    m_pMainFrame->SetAppCommandTarget(this);
    CMainFrame* frame = m_pMainFrame.get();
    m_pView = new CQuorvaneView(*m_pWorker);
    if (cmdInfo.tickMs > 0) {
        m_pView->SetDosingTickPeriodMs(cmdInfo.tickMs);
    }
    frame->SetView(m_pView);
    frame->SetCommandTarget(m_pView);
    CQuorvaneView* view = m_pView;
    frame->SetCloseQuery([view] { return view->QueryClose(); });
    // Connected before OnNewDocument below, whose titleChanged signal gives the frame its first
    // title.
    QObject::connect(m_pDocument.get(), &CQuorvaneDoc::titleChanged, frame,
                     &CMainFrame::SetDocumentTitle);
    m_pDocument->OnNewDocument();
    m_pStatusFields = new ViewStatusBar(frame->statusBar(), view);
    QObject::connect(view, &CQuorvaneView::stateChanged, m_pDocument.get(),
                     [this] { UpdateTitleMark(); });
    // The document takes the path first, because GetPathName then returns it in absolute form for
    // the recent-file list. The mark is updated separately, since SetPathName leaves it alone.
    QObject::connect(
        view, &CQuorvaneView::pointsSaved, m_pDocument.get(),
        [this, frame](const QString& path, int count) {
            m_pDocument->SetPathName(path);
            UpdateTitleMark();
            NoteRecentFile(m_pDocument->GetPathName());
            frame->statusBar()->showMessage(
                QStringLiteral("Saved %1 to %2")
                    .arg(QString::fromStdString(PointsText(count)), QFileInfo(path).fileName()));
        });
    QObject::connect(view, &CQuorvaneView::newTitrationStarted, m_pDocument.get(), [this] {
        m_pDocument->OnNewDocument();
        UpdateTitleMark();
    });
    QObject::connect(view, &CQuorvaneView::commandNote, frame,
                     [frame](const QString& text) { frame->statusBar()->showMessage(text); });
    UpdateRecentFileMenu();
    // No file name counts as success. A file that cannot be opened makes the whole start fail,
    // after OpenDocumentFile has shown the reason.
    return cmdInfo.fileName.isEmpty() || OpenDocumentFile(cmdInfo.fileName);
}

bool CQuorvaneApp::StartSimulator(int tickMs) {
    SimOptions options;
    // The electrode and the burette keep pace with the shortened ticks.
    if (tickMs > 0) {
        // The cast keeps the fraction that integer division would drop. With tickMs at a quarter
        // of kDosingTickMs the scale is 4.0, matching ticks that come four times as often.
        options.timeScale = static_cast<double>(kDosingTickMs) / tickMs;
    }
    m_pSimulator = std::make_unique<SimulatedInstrument>(options);
    std::string error;
    if (!m_pSimulator->Start(&error)) {
        Print(stderr, QStringLiteral("Quorvane: the simulated instrument could not start: %1\n")
                          .arg(QString::fromStdString(error)));
        m_pSimulator.reset();
        return false;
    }
    SetComPortDevice(0, m_pSimulator->DevicePath());
    return true;
}

int CQuorvaneApp::ExitInstance() {
    m_pMainFrame.reset();
    m_pView = nullptr;
    // The worker first: it is the one thread that stores points, and so feeds the journal.
    m_pWorker.reset();
    m_pJournal.reset();
    m_pAuditCheck.reset();
    // By now the view and the worker, which use the instrument, are gone. The device of port 0 is
    // replaced before the simulator is destroyed, so the port does not go on naming the
    // simulator's path.
    if (m_pSimulator) {
        SetComPortDevice(0, "");
        m_pSimulator.reset();
    }
    WriteRecentFiles();
    m_pDocument.reset();
    return m_nExitCode;
}

// The application's commands: each id beside its handler. New, Open and the recent files wait
// while the store is written (IsCommandEnabled); a new command gets its id in
// platform/widgets/command_ids.h, its text and place in app/command_table.cpp, and a row here.
const CQuorvaneApp::AppCommand* CQuorvaneApp::FindAppCommand(int id) {
    static constexpr AppCommand kAppCommands[] = {
        {ID_APP_ABOUT, &CQuorvaneApp::OnAppAbout},
        {ID_HELP, &CQuorvaneApp::OnHelp},
        {ID_FILE_NEW, &CQuorvaneApp::OnFileNew},
        {ID_FILE_OPEN, &CQuorvaneApp::OnFileOpen},
        {ID_FILE_SAVE, &CQuorvaneApp::OnFileSave},
        {ID_FILE_EXPORT_CHART, &CQuorvaneApp::OnFileExportChart},
        {ID_FILE_MRU_FILE1, &CQuorvaneApp::OnFileMruFile1},
        {ID_FILE_MRU_FILE2, &CQuorvaneApp::OnFileMruFile2},
        {ID_FILE_MRU_FILE3, &CQuorvaneApp::OnFileMruFile3},
        {ID_FILE_MRU_FILE4, &CQuorvaneApp::OnFileMruFile4},
    };
    // The table is static, so the pointer returned stays valid. An id without a row gives nullptr:
    // IsCommandEnabled then answers false and OnCommand does nothing.
    for (const AppCommand& command : kAppCommands) {
        if (command.id == id) {
            return &command;
        }
    }
    return nullptr;
}

bool CQuorvaneApp::IsCommandEnabled(int id) const {
    if (FindAppCommand(id) == nullptr) {
        return false;
    }
    // The store is not replaced while a run or a command writes it.
    const bool storeFree = m_pView && m_pView->CanReplacePoints();
    switch (id) {
        case ID_FILE_SAVE:
            return m_pView && m_pView->OnUpdateSaveData();
        case ID_FILE_NEW:
        case ID_FILE_OPEN:
            return storeFree;
        case ID_FILE_MRU_FILE1:
        case ID_FILE_MRU_FILE2:
        case ID_FILE_MRU_FILE3:
        case ID_FILE_MRU_FILE4:
            // Turns the id into a list position, which needs the four ids to be consecutive. With
            // two files listed, ID_FILE_MRU_FILE3 gives 2, and 2 < 2 is false, so the third entry
            // is disabled.
            return storeFree &&
                   id - ID_FILE_MRU_FILE1 < static_cast<int>(m_recentFiles.Files().size());
        default:
            return true;
    }
}

void CQuorvaneApp::OnCommand(int id) {
    if (const AppCommand* command = FindAppCommand(id)) {
        (this->*command->handler)();
    }
}

void CQuorvaneApp::OnFileSave() {
    // The points are the data: Ctrl+S saves them as Save data does.
    m_pView->OnSaveData();
}

void CQuorvaneApp::OnFileExportChart() {
    // Nothing to draw: said before a name is asked for, not found out after.
    if (PublishedCount(g_titrationData) == 0) {
        ShowMessage(kEmptyChartText);
        return;
    }
    const QString path = m_chooseExportFile ? m_chooseExportFile(m_pMainFrame.get())
                                            : ChooseExportFileWithDialog(m_pMainFrame.get());
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!m_pView->ExportChart(path, &error)) {
        ShowMessage(error.toStdString());
        return;
    }
    m_pMainFrame->statusBar()->showMessage(
        QStringLiteral("Chart written to %1").arg(QFileInfo(path).fileName()));
}

void CQuorvaneApp::OnFileMruFile1() {
    OpenRecentFile(0);
}
void CQuorvaneApp::OnFileMruFile2() {
    OpenRecentFile(1);
}
void CQuorvaneApp::OnFileMruFile3() {
    OpenRecentFile(2);
}
void CQuorvaneApp::OnFileMruFile4() {
    OpenRecentFile(3);
}

void CQuorvaneApp::OpenRecentFile(int index) {
    if (index < m_recentFiles.Files().size()) {
        OpenDocumentFile(m_recentFiles.Files().at(index));
    }
}

void CQuorvaneApp::UpdateRecentFileMenu() {
    const QStringList& files = m_recentFiles.Files();
    for (int i = 0; i < kRecentFileCount; ++i) {
        QAction* action = m_pMainFrame->CommandAction(kMruCommands[i]);
        if (action == nullptr) {
            continue;
        }
        const bool used = i < files.size();
        action->setVisible(used);
        if (used) {
            // "&&" keeps an ampersand in a name from becoming a mnemonic.
            QString name = QFileInfo(files.at(i)).fileName();
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // The number is filled in first and the name last, so a percent sign in the name is
            // not taken for a place marker. "A&B.dat" in first place becomes "&1 A&&B.dat".
            action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
            action->setStatusTip(QDir::toNativeSeparators(files.at(i)));
        }
    }
    // The list's length decides which entries are enabled, so the update rules are applied again
    // here.
    m_pMainFrame->UpdateCommandUI();
}

void CQuorvaneApp::NoteRecentFile(const QString& path) {
    m_recentFiles.Add(path);
    UpdateRecentFileMenu();
    // At once: a session that ends without a clean exit keeps the list too.
    WriteRecentFiles();
}

void CQuorvaneApp::WriteRecentFiles() {
    AppSettings settings;
    m_recentFiles.WriteList(settings);
    // QSettings may delay its writing; sync forces it now, so that the status below reports how
    // this write went. A failure is only printed, and the program goes on.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        Print(stderr, QStringLiteral("Quorvane: the recent-file list could not be saved to %1\n")
                          .arg(settings.fileName()));
    }
}

void CQuorvaneApp::UpdateTitleMark() {
    m_pDocument->SetModifiedMark(HasUnsavedPoints(g_titrationData));
}

void CQuorvaneApp::OnHelp() {
    CHelpDlg helpDlg(m_pMainFrame.get());
    helpDlg.DoModal();
}

void CQuorvaneApp::OnAppAbout() {
    CAboutDlg aboutDlg(m_pMainFrame.get());
    aboutDlg.DoModal();
}

void CQuorvaneApp::OnFileNew() {
    // A new titration: its points go, once saved or given up. The connection stays.
    if (!m_pView->NewPoints()) {
        return;
    }
    // OnNewDocument clears the name but not the mark, so the mark is brought up to date
    // separately.
    m_pDocument->OnNewDocument();
    UpdateTitleMark();
    m_pMainFrame->View()->update();
}

void CQuorvaneApp::OnFileOpen() {
    const QString path = QFileDialog::getOpenFileName(m_pMainFrame.get(), QStringLiteral("Open"),
                                                      QString(), DataFileFilter());
    if (!path.isEmpty()) {
        OpenDocumentFile(path);
    }
}

// The file itself, its lines, the number of points and the state of the store are checked before
// the user is asked about unsaved points, and the store is replaced after that. A bad file
// therefore costs neither a needless question nor the points already there.
bool CQuorvaneApp::OpenDocumentFile(const QString& path) {
    QString errorMessage;
    if (!CQuorvaneDoc::CheckDocumentFile(path, &errorMessage)) {
        ShowMessage(errorMessage.toStdString());
        return false;
    }
    // Strict: a malformed line refuses the whole file, named with its line number.
    DataPoints points;
    std::string readError;
    // encodeName and decodeName form a pair: the path goes to the reader in the file system's byte
    // encoding, and the message, which may contain that path, is turned back from it for display.
    if (!ReadDataFile(QFile::encodeName(path).toStdString(), &points, &readError)) {
        ShowMessage("The data file cannot be read; nothing was loaded.\n" +
                    QFile::decodeName(QByteArray::fromStdString(readError)).toStdString());
        return false;
    }
    // Refused before anything is asked or cleared.
    if (const std::optional<std::string> tooMany =
            TooManyPointsText(QFileInfo(path).fileName().toStdString(), points.volume.size())) {
        ShowMessage(*tooMany);
        return false;
    }
    if (!m_pView->CanReplacePoints()) {
        ShowMessage(kStoreBusyText);
        return false;
    }
    if (!m_pView->SaveModified()) {
        return false;
    }
    // Can still refuse although CanReplacePoints was true above: time may have passed in
    // SaveModified, and a run or command may have begun writing the store.
    if (!m_pView->LoadPoints(points)) {
        ShowMessage(kStoreBusyText);
        return false;
    }
    m_pView->SetDataFileName(path);  // named in the report
    if (!m_pDocument->OnOpenDocument(path, &errorMessage)) {
        ShowMessage(errorMessage.toStdString());
        return false;
    }
    UpdateTitleMark();
    // The document's path is absolute, so the entry still finds the file when the program is next
    // started from another folder.
    NoteRecentFile(m_pDocument->GetPathName());
    m_pMainFrame->View()->update();
    return true;
}
