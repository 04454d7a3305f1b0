#include "workspace/quorvane_view.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "chart/titration_chart.h"
#include "dosing/add_volume_dlg.h"
#include "dosing/comport_dlg.h"
#include "dosing/initial_vol_dlg.h"
#include "dosing/link_messages.h"
#include "dosing/question.h"
#include "instrument/box_protocol.h"
#include "instrument/instrument_worker.h"
#include "platform/app_settings.h"
#include "platform/com_port_names.h"
#include "platform/drawing/painter_surface.h"
#include "platform/message_box.h"
#include "platform/stop_request.h"
#include "platform/widgets/command_ids.h"
#include "titration/data_file.h"
#include "titration/data_file_reader.h"
#include "titration/journal.h"
#include "titration/journal_reader.h"
#include "titration/point_questions.h"
#include "titration/store_events.h"
#include "titration/titration_data.h"
#include "workspace/chart_export.h"
#include "workspace/connect_progress.h"
#include "workspace/series_window.h"
#include "workspace/view_texts.h"

namespace {

// How near the mouse must come to a point, in the screen's logical pixels.
constexpr int kPointTipRadiusPx = 5;

// The folder of the last data file saved, kept between sessions.
const QString kLastDataFolderKey = QStringLiteral("Files/LastDataFolder");

QString ChooseSaveFileWithDialog(QWidget* parent) {
    // Two filters, the first selected; no suffix is added to the name the user types, and
    // the dialog asks before it replaces an existing file.
    AppSettings settings;
    const QString folder = settings.value(kLastDataFolderKey, QDir::homePath()).toString();
    const QString path = QFileDialog::getSaveFileName(
        parent, QString(),
        QDir(folder).filePath(SuggestedDataFileName(QDateTime::currentDateTime())),
        DataFileFilter());
    if (!path.isEmpty()) {
        settings.setValue(kLastDataFolderKey, QFileInfo(path).absolutePath());
    }
    return path;
}

// Shown in the chart area until the first point: what to do first.
constexpr const char* kEmptyViewHint =
    "Control > Connect, then Add volume (+) to start a titration.";

}  // namespace

CQuorvaneView::CQuorvaneView(InstrumentWorker& worker, QWidget* parent)
    : QWidget(parent), m_worker(worker), m_chooseSaveFile(ChooseSaveFileWithDialog) {
    setMouseTracking(true);  // the point under the mouse is named without a button held
    // The erased background is the window colour; the chart paints its own.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    connect(&m_worker, &InstrumentWorker::connectFinished, this, &CQuorvaneView::OnConnectFinished);
    connect(&m_worker, &InstrumentWorker::deviceLost, this, &CQuorvaneView::OnDeviceLost);
    connect(&m_worker, &InstrumentWorker::shutdownFinished, this, [this] { SetBusy(false); });
    m_overlaySettings = LoadOverlaySettings();
    m_calibration = LoadCalibration();
    m_recognition = LoadResultsOptions().recognition;
}

CQuorvaneView::~CQuorvaneView() {
    delete m_series.data();  // not a child: it runs its determinations through this view
    if (m_methodRun) {
        EndMethodRun(std::nullopt);  // its database lives on the worker, which is still here
    }
    if (m_bBusy) {
        RequestStop();
    }
    // Also when not connected: a Connect still waiting may have opened the port. The worker's
    // shutdown starts unstopped, after what was stopped has ended.
    m_bConnected = 0;
    m_worker.Shutdown();
    m_worker.WaitForIdle();
}

// The view's commands: each id beside its handler and its update rule. A new command gets
// its id in platform/widgets/command_ids.h, its text and place in app/command_table.cpp,
// and a row here.
const CQuorvaneView::ViewCommand* CQuorvaneView::FindViewCommand(int id) {
    static constexpr ViewCommand kViewCommands[] = {
        {ID_CONTROL_ADDVOLUME, &CQuorvaneView::OnAddVolume, &CQuorvaneView::OnUpdateAddVolume},
        {ID_CONTROL_CONNECT, &CQuorvaneView::OnConnect, &CQuorvaneView::OnUpdateConnect},
        {ID_CONTROL_DISCONNECT, &CQuorvaneView::OnDisconnect, &CQuorvaneView::OnUpdateDisconnect},
        {ID_CONTROL_CLEARDATA, &CQuorvaneView::OnClearData, &CQuorvaneView::OnUpdateClearData},
        {ID_CONTROL_SAVEDATA, &CQuorvaneView::OnSaveData, &CQuorvaneView::OnUpdateSaveData},
        {ID_VIEW_DERIVATIVE, &CQuorvaneView::OnViewDerivative, &CQuorvaneView::OnUpdateAlways},
        {ID_VIEW_ENDPOINTS, &CQuorvaneView::OnViewEndpoints, &CQuorvaneView::OnUpdateAlways},
        {ID_VIEW_PH, &CQuorvaneView::OnViewPh, &CQuorvaneView::OnUpdateViewPh},
        {ID_CONTROL_RESULTS, &CQuorvaneView::OnResults, &CQuorvaneView::OnUpdateAlways},
        {ID_CONTROL_CALIBRATE, &CQuorvaneView::OnCalibrate, &CQuorvaneView::OnUpdateCalibrate},
        {ID_FILE_EXPORTREPORT, &CQuorvaneView::OnExportReport,
         &CQuorvaneView::OnUpdateExportReport},
        {ID_CONTROL_METHODS, &CQuorvaneView::OnMethods, &CQuorvaneView::OnUpdateAlways},
        {ID_CONTROL_RUNMETHOD, &CQuorvaneView::OnRunMethod, &CQuorvaneView::OnUpdateAddVolume},
        {ID_VIEW_DETERMINATIONS, &CQuorvaneView::OnDeterminations, &CQuorvaneView::OnUpdateAlways},
        {ID_CONTROL_SERIES, &CQuorvaneView::OnSeries, &CQuorvaneView::OnUpdateAlways},
    };
    for (const ViewCommand& command : kViewCommands) {
        if (command.id == id) {
            return &command;
        }
    }
    return nullptr;
}

bool CQuorvaneView::IsCommandEnabled(int id) const {
    const ViewCommand* command = FindViewCommand(id);
    return command != nullptr && (this->*command->enabled)();
}

void CQuorvaneView::OnCommand(int id) {
    if (const ViewCommand* command = FindViewCommand(id)) {
        (this->*command->handler)();
    }
    CommandStateChanged();
}

// While a command waits for the worker, the others that use the instrument or change the
// store wait too.
bool CQuorvaneView::OnUpdateConnect() const {
    return !m_bConnected && !m_bBusy;
}
bool CQuorvaneView::OnUpdateDisconnect() const {
    return m_bConnected != 0 && !m_bBusy;
}
bool CQuorvaneView::OnUpdateAddVolume() const {
    return m_bConnected != 0 && !m_bBusy;
}
bool CQuorvaneView::OnUpdateSaveData() const {
    return PublishedCount(g_titrationData) > 0 && !m_bBusy;
}
bool CQuorvaneView::OnUpdateClearData() const {
    return PublishedCount(g_titrationData) > 0 && !m_bBusy;
}

void CQuorvaneView::paintEvent(QPaintEvent*) {
    // The chart is drawn into an image and shown in one piece: the image surface puts
    // every pixel exactly where the chart asks, and much faster than a widget painter.
    const Rect client = GetClientRect();
    const QSize pixels(client.right, client.bottom);
    if (m_canvas.size() != pixels) {
        m_canvas = QImage(pixels, QImage::Format_RGB32);
    }
    m_canvas.setDevicePixelRatio(1.0);
    m_canvas.fill(palette().color(QPalette::Window));
    {
        QPainter imagePainter(&m_canvas);
        PainterSurface surface(&imagePainter);
        OnDraw(&surface);
    }
    m_canvas.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(this);
    painter.drawImage(0, 0, m_canvas);
}

void CQuorvaneView::OnDraw(DrawingSurface* pDC) {
    const TitrationData& store = g_titrationData;
    // Text and markers follow the screen's resolution, not the window's size: a maximised
    // window keeps the labels of a small one, a high-resolution screen gets them as sharp.
    // Points below the published count are complete, whatever the worker appends meanwhile.
    const int count = PublishedCount(store);
    TitrationChartOptions options = AnalysisChartOptions(count);
    options.scale = devicePixelRatioF();
    const double* shown = ShowsPh() ? m_phValues.data() : store.potential;
    m_nChartPoints = DrawTitrationChart(pDC, GetClientRect(), count, store.volume, shown, options,
                                        &m_chartMapping) != 0
                         ? count
                         : 0;
    if (count == 0) {
        DrawEmptyHint(pDC);
    }
    if (!m_bTimerStarted) {
        if (SetRefreshTimer() != 0) {
            m_bTimerStarted = 1;
        } else {
            ShowMessage(kNoTimerText, kWindowCaption);
        }
    }
}

void CQuorvaneView::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    // The chart is drawn in device pixels; the points the last paint drew are the ones shown.
    const qreal ratio = devicePixelRatioF();
    const QPointF device = event->position() * ratio;
    const TitrationData& store = g_titrationData;
    // The values the last paint drew (pH or mV) are the ones the mapping places.
    const bool ph = ShowsPh() && m_nPhCount == m_nChartPoints;
    const int index = FindNearestPoint(
        m_chartMapping, std::min(m_nChartPoints, PublishedCount(store)), store.volume,
        ph ? m_phValues.data() : store.potential,
        {static_cast<int>(std::floor(device.x())), static_cast<int>(std::floor(device.y()))},
        static_cast<int>(std::lround(kPointTipRadiusPx * ratio)));
    if (index < 0) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(
        event->globalPosition().toPoint(),
        QString::fromStdString(PointTipText(store.volume[index], store.potential[index])), this);
}

Rect CQuorvaneView::GetClientRect() const {
    // In device pixels, as the chart draws into the canvas image.
    const qreal ratio = devicePixelRatioF();
    return Rect{0, 0, static_cast<int>(width() * ratio), static_cast<int>(height() * ratio)};
}

int CQuorvaneView::SetRefreshTimer() {
    return startTimer(kRefreshPeriodMs);
}

void CQuorvaneView::timerEvent(QTimerEvent* event) {
    QWidget::timerEvent(event);
    TitrationData& store = g_titrationData;
    if (store.drawnCount != PublishedCount(store)) {
        update();
        NoteRedraw(store);
        // Save data and Clear data follow the point count.
        CommandStateChanged();
    }
    emit stateChanged();
}

void CQuorvaneView::OnAddVolume() {
    if (m_bPointsFromFile && PublishedCount(g_titrationData) != 0 && !ContinueOrStartNew()) {
        return;
    }
    if (PublishedCount(g_titrationData) != 0) {
        OpenAddVolumeDialog();
        return;
    }
    CInitialVolDlg dlg(this);
    if (dlg.DoModal() != IDOK) {
        update();
        return;
    }
    // The first point is read and stored on the worker, which writes the store; the
    // Add-volume dialog follows once it is there.
    const double initialVolumeMl = dlg.GetInitialVolume();
    ClearStopRequest();
    SetBusy(true);
    m_worker.Call<LinkFault>(
        this,
        [initialVolumeMl] {
            TakeLinkFault();
            const double volts = ReadPotential(kElectrodeInput);
            const LinkFault fault = TakeLinkFault();
            if (fault == LinkFault::kNone) {
                StoreFirstPoint(g_titrationData, initialVolumeMl, volts * kMvPerVolt);
            }
            return fault;
        },
        [this](LinkFault fault) { OnFirstPoint(fault); });
}

bool CQuorvaneView::ContinueOrStartNew() {
    const QString fileName = m_dataFileName.isEmpty() ? QStringLiteral("the data file")
                                                      : QFileInfo(m_dataFileName).fileName();
    switch (AskQuestion(ContinueLoadedQuestion(PublishedCount(g_titrationData),
                                               QFileInfo(m_dataFileName).fileName().toStdString()),
                        QuestionButtons::kContinueNewCancel)) {
        case Answer::kContinue:
            m_bPointsFromFile = false;  // asked once: its next doses go on the same curve
            m_shownDetermination = 0;   // more doses: no longer the determination kept
            emit commandNote(QStringLiteral("Continuing the titration of %1").arg(fileName));
            return true;
        case Answer::kStartNew:
            if (!NewPoints()) {
                return false;
            }
            m_dataFileName.clear();  // the report must not name the old file
            emit newTitrationStarted();
            emit commandNote(
                QStringLiteral("New titration; %1 keeps the points it has").arg(fileName));
            return true;
        default:
            return false;
    }
}

void CQuorvaneView::OnFirstPoint(LinkFault fault) {
    SetBusy(false);
    update();
    if (fault != LinkFault::kNone && m_methodRun) {
        EndMethodRun(DosingRunEnd{false, fault, 0});
    }
    if (fault == LinkFault::kNone) {
        OpenAddVolumeDialog();
    } else if (fault != LinkFault::kStopped) {
        ShowMessage(FirstPointFailedText(fault, g_nComPort));
    }
}

void CQuorvaneView::OpenAddVolumeDialog() {
    CAddVolumeDlg dlg(m_worker);
    dlg.SetTickPeriodMs(m_nDosingTickPeriodMs);
    if (m_methodRun) {
        dlg.StartMethodRun(MethodRunDosing());
    }
    if (m_methodRunDone && !m_series.isNull()) {
        // A run of the series: the series window, a window of its own, keeps its Stop.
        dlg.setParent(window(), dlg.windowFlags());
        dlg.setWindowModality(Qt::WindowModal);
    }
    m_runDialog = &dlg;
    const bool methodRun = m_methodRun != nullptr;
    // The status bar changes with the dialog, not a refresh period later.
    connect(&dlg, &CAddVolumeDlg::runStateChanged, this, &CQuorvaneView::stateChanged);
    dlg.DoModal();
    m_runDialog = nullptr;
    if (m_methodRun) {
        EndMethodRun(dlg.LastRunEnd());
    }
    // The last run's end stays in the status bar; a dialog closed without a run changes
    // nothing.
    if (dlg.State().phase != RunPhase::kIdle) {
        m_lastRun = dlg.State();
        if (!methodRun) {
            m_shownDetermination = 0;  // more doses: no longer the determination kept
        }
    }
    emit stateChanged();
    update();
    CommandStateChanged();
}

void CQuorvaneView::OnConnect() {
    CComportDlg dlg(this);
    dlg.SetPort(g_nComPort);
    if (dlg.DoModal() != IDOK) {
        return;
    }
    const int port = dlg.GetPort();
    m_nConnectPort = port;
    ClearStopRequest();
    m_bConnectCancelled = false;
    m_connectProgress = std::make_unique<ConnectProgress>(
        this, QString::fromStdString(ComPortWithDevice(port)), [this] { OnConnectCancelled(); });
    SetBusy(true);
    m_worker.Connect(port);
}

void CQuorvaneView::OnConnectCancelled() {
    m_bConnectCancelled = true;
    RequestStop();
}

void CQuorvaneView::OnConnectFinished(const ConnectResult& result) {
    if (!m_connectProgress) {
        return;  // not ours
    }
    m_connectProgress.reset();
    m_bConnected = result.Connected() ? 1 : 0;
    SetBusy(false);
    emit stateChanged();
    if (result.Connected()) {
        ShowMessage("Ok.");
    } else if (m_bConnectCancelled || result.fault == LinkFault::kStopped) {
        // The user's own choice needs no message.
    } else if (result.result != kConnectOk) {
        ShowMessage(CommunicationErrorText(result, m_nConnectPort).toStdString());
    } else {
        ShowMessage(BuretteNotInitialisedText(result.fault, g_nComPort));
    }
}

void CQuorvaneView::OnDeviceLost() {
    // The worker has closed the port; Connect may try again.
    m_bConnected = 0;
    CommandStateChanged();
    emit stateChanged();
}

// With the Add-volume dialog open: during a run asks whether to stop it (false: the run goes
// on); then stops the run and closes the dialog once the run has ended.
bool CQuorvaneView::StopRunAfterAsking() {
    CAddVolumeDlg* dialog = m_runDialog.data();
    if (dialog == nullptr) {
        return true;
    }
    if (dialog->RunInProgress() && !dialog->AskToStopRun()) {
        return false;
    }
    dialog->StopRunAndClose();
    return true;
}

void CQuorvaneView::OnDisconnect() {
    if (!StopRunAfterAsking()) {
        return;
    }
    m_bConnected = 0;
    SetBusy(true);
    // After the run's stop on the worker, so the shutdown comes once the run has ended.
    m_worker.Shutdown();
    emit stateChanged();
}

bool CQuorvaneView::QueryClose() {
    const bool running = RunInProgress();
    if (!StopRunAfterAsking()) {
        return false;
    }
    if (running) {
        // The stop ends any wait at once; once the run has ended on the worker, the store
        // holds every point it will get, and may be saved or discarded here.
        m_worker.WaitForIdle();
    }
    if (m_connectProgress) {
        OnConnectCancelled();
    }
    // Points not saved yet: Save, Discard or Cancel (which keeps the window open).
    return SaveModified();
}

void CQuorvaneView::OnClearData() {
    if (!SaveModified()) {
        return;
    }
    WriteStore([] { ClearPoints(g_titrationData); });
    PointsReplaced();
    OfferFreshSample();
}

bool CQuorvaneView::CanReplacePoints() const {
    return !m_bBusy && m_runDialog.isNull();
}

bool CQuorvaneView::NewPoints() {
    if (!CanReplacePoints() || !SaveModified()) {
        return false;
    }
    WriteStore([] { ClearPoints(g_titrationData); });
    PointsReplaced();
    m_dataFileName.clear();  // the next report must not name the old file
    OfferFreshSample();
    return true;
}

void CQuorvaneView::OfferFreshSample() {
    // A real vessel is rinsed and filled by hand; the simulated one would otherwise start
    // the next titration at the end point of the last: a flat line.
    if (m_simulatedHands.freshSample) {
        m_simulatedHands.freshSample();
    }
}

void CQuorvaneView::WriteStore(const std::function<void()>& change) {
    m_worker.Post(change);
    m_worker.WaitForIdle();
}

void CQuorvaneView::PointsReplaced() {
    m_overlay.Invalidate();
    m_phValues.clear();
    m_phMarkers.clear();
    m_nPhCount = -1;
    m_nChartPoints = 0;  // the mapping of the last paint places the old points
    m_lastRun = RunState{};
    m_bPointsFromFile = false;
    m_shownDetermination = 0;
    NoteRedraw(g_titrationData);
    update();
    CommandStateChanged();
    emit stateChanged();
}

void CQuorvaneView::SetBusy(bool busy) {
    m_bBusy = busy;
    CommandStateChanged();
}

bool CQuorvaneView::SaveModified() {
    const bool mayGo = MayDropPoints(
        g_titrationData, [this] { OnSaveData(); },
        [this](const std::function<void()>& change) {
            WriteStore(change);
            PointsReplaced();
        });
    update();
    CommandStateChanged();
    return mayGo;
}

void CQuorvaneView::OnSaveData() {
    const QString path = m_chooseSaveFile(this);
    if (path.isEmpty()) {
        return;
    }
    QString error;
    const int count = PublishedCount(g_titrationData);
    if (!WriteDataFile(g_titrationData, count, path, &error)) {
        ShowMessage(error.toStdString());
        return;
    }
    WriteStore([count] { NotePointsSaved(g_titrationData, count); });
    m_dataFileName = path;  // named in the report
    emit pointsSaved(path, count);
    emit stateChanged();
}

void CQuorvaneView::DrawEmptyHint(DrawingSurface* pDC) {
    const Rect client = GetClientRect();
    const std::string hint = kEmptyViewHint;
    const Size extent = pDC->GetTextExtent(hint);
    pDC->SetTextColor(MakeColor(96, 96, 96));
    pDC->SetBkMode(BkMode::kTransparent);
    pDC->TextOut((client.right - extent.cx) / 2, (client.bottom - extent.cy) / 2, hint);
}

QString CQuorvaneView::ConnectionText() const {
    if (!m_bConnected) {
        return QStringLiteral("Not connected");
    }
    return QString::fromStdString(ComPortWithDevice(m_nConnectPort));
}

bool CQuorvaneView::RunInProgress() const {
    const CAddVolumeDlg* dialog = m_runDialog.data();
    return dialog != nullptr && dialog->RunInProgress();
}

QString CQuorvaneView::RunText() const {
    const CAddVolumeDlg* dialog = m_runDialog.data();
    if (RunInProgress() && m_runTextSource) {
        const QString text = m_runTextSource();
        return text.isEmpty() ? QStringLiteral("Dosing") : text;
    }
    // The open dialog's state is the one the user sees there, from its first Start on.
    if (dialog != nullptr && dialog->State().phase != RunPhase::kIdle) {
        return dialog->StateText();
    }
    return QString::fromStdString(RunStateText(m_lastRun, {}, m_nConnectPort));
}

bool CQuorvaneView::LoadPoints(const DataPoints& points) {
    const std::size_t size = points.volume.size();
    if (!CanReplacePoints() || size != points.potential.size() ||
        size > static_cast<std::size_t>(MAX_POINTS)) {
        return false;
    }
    bool loaded = false;
    // Waited for: the points must be in before the title names their file.
    WriteStore([&loaded, &points] {
        ClearPoints(g_titrationData);
        loaded = RestorePoints(g_titrationData, points);
        // They are in the file they came from.
        NotePointsSaved(g_titrationData, g_titrationData.count);
    });
    PointsReplaced();
    m_bPointsFromFile = loaded;
    return loaded;
}

bool CQuorvaneView::OfferUnfinishedTitration(Journal& journal, const std::string& directory) {
    if (!CanReplacePoints()) {
        return false;
    }
    const bool restored =
        OfferRestore(g_titrationData, journal, directory,
                     [this](const std::function<void()>& change) { WriteStore(change); });
    if (restored) {
        PointsReplaced();
    }
    return restored;
}

bool CQuorvaneView::ExportChart(const QString& path, QString* errorMessage) {
    const TitrationData& store = g_titrationData;
    const Rect client = GetClientRect();
    // As OnDraw shows it: the same overlay, and pH values with the pH axis.
    const int count = PublishedCount(store);
    const TitrationChartOptions options = AnalysisChartOptions(count);
    const double* shown = ShowsPh() ? m_phValues.data() : store.potential;
    return ExportChartFile(path, client.right, client.bottom, count, store.volume, shown, options,
                           errorMessage);
}
