#include "app/quorvane_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QSettings>
#include <cstdio>

#include "app/about_dlg.h"
#include "app/command_line.h"
#include "app/help_dlg.h"
#include "app/icons.h"
#include "app/main_frame.h"
#include "app/quorvane_doc.h"
#include "dosing/dosing_setup.h"
#include "instrument/box_protocol.h"
#include "instrument/instrument_worker.h"
#include "platform/com_port_names.h"
#include "platform/message_box.h"
#include "platform/version.h"
#include "platform/widgets/command_ids.h"
#include "sim/simulated_instrument.h"
#include "titration/journal.h"
#include "titration/point_questions.h"
#include "workspace/quorvane_view.h"

namespace {

constexpr int kExitFailure = 1;
// The dosing cycle counts this many real milliseconds a tick.

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

CQuorvaneApp::CQuorvaneApp() = default;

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
    LoadComPortBindings();

    const CCommandLineInfo cmdInfo = ParseCommandLine(arguments);
    if (cmdInfo.action == CCommandLineInfo::Action::Error) {
        Print(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") +
                          cmdInfo.errorText + QLatin1Char('\n'));
        m_nExitCode = kExitFailure;
        return false;
    }

    if (!ProcessShellCommand(cmdInfo)) {
        m_pMainFrame.reset();
        m_pView = nullptr;
        m_pWorker.reset();
        m_pSimulator.reset();
        m_pDocument.reset();
        m_nExitCode = kExitFailure;
        return false;
    }
    m_pMainFrame->show();
    m_pJournal = std::make_unique<AttachedJournal>(g_titrationData, [] {
        return JournalRun{ComPortName(g_nComPort), ComPortDevice(g_nComPort), {}};
    });
    if (OfferRestore(g_titrationData, m_pJournal->Get(), m_pJournal->Directory())) {
        m_pView->update();
    }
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
    QObject::connect(m_pDocument.get(), &CQuorvaneDoc::titleChanged, frame,
                     &CMainFrame::SetDocumentTitle);
    m_pDocument->OnNewDocument();
    return cmdInfo.fileName.isEmpty() || OpenDocumentFile(cmdInfo.fileName);
}

bool CQuorvaneApp::StartSimulator(int tickMs) {
    SimOptions options;
    // The electrode and the burette keep pace with the shortened ticks.
    if (tickMs > 0) {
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
    if (m_pSimulator) {
        SetComPortDevice(0, "");
        m_pSimulator.reset();
    }
    AppSettings settings;
    m_recentFiles.WriteList(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        Print(stderr, QStringLiteral("Quorvane: the recent-file list could not be saved to %1\n")
                          .arg(settings.fileName()));
    }
    m_pDocument.reset();
    return m_nExitCode;
}

// The application's commands: each id beside its handler. All are always enabled; a new
// command gets its id in platform/widgets/command_ids.h, its text and place in
// app/command_table.cpp, and a row here.
const CQuorvaneApp::AppCommand* CQuorvaneApp::FindAppCommand(int id) {
    static constexpr AppCommand kAppCommands[] = {
        {ID_APP_ABOUT, &CQuorvaneApp::OnAppAbout}, {ID_HELP, &CQuorvaneApp::OnHelp},
        {ID_FILE_NEW, &CQuorvaneApp::OnFileNew},   {ID_FILE_OPEN, &CQuorvaneApp::OnFileOpen},
        {ID_FILE_SAVE, &CQuorvaneApp::OnFileSave},
    };
    for (const AppCommand& command : kAppCommands) {
        if (command.id == id) {
            return &command;
        }
    }
    return nullptr;
}

bool CQuorvaneApp::IsCommandEnabled(int id) const {
    return FindAppCommand(id) != nullptr;
}

void CQuorvaneApp::OnCommand(int id) {
    if (const AppCommand* command = FindAppCommand(id)) {
        (this->*command->handler)();
    }
}

void CQuorvaneApp::OnFileSave() {
    m_pDocument->OnSaveDocument();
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
    if (!m_pView->SaveModified()) {
        return;
    }
    ClearPoints(g_titrationData);
    m_pDocument->OnNewDocument();
    m_pMainFrame->View()->update();
}

void CQuorvaneApp::OnFileOpen() {
    const QString path = QFileDialog::getOpenFileName(m_pMainFrame.get(), QStringLiteral("Open"),
                                                      QString(), QStringLiteral("All Files (*)"));
    if (!path.isEmpty()) {
        OpenDocumentFile(path);
    }
}

bool CQuorvaneApp::OpenDocumentFile(const QString& path) {
    QString errorMessage;
    if (!m_pDocument->OnOpenDocument(path, &errorMessage)) {
        ShowMessage(errorMessage.toStdString());
        return false;
    }
    m_recentFiles.Add(m_pDocument->GetPathName());
    m_pMainFrame->View()->update();
    return true;
}
