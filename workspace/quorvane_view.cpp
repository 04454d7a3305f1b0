#include "workspace/quorvane_view.h"

#include <QFileDialog>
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
#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/serial_port.h"
#include "platform/drawing/painter_surface.h"
#include "platform/message_box.h"
#include "platform/widgets/command_ids.h"
#include "platform/widgets/wait_cursor.h"
#include "titration/data_file.h"
#include "titration/point_questions.h"
#include "titration/store_events.h"
#include "titration/titration_data.h"

namespace {

// How near the mouse must come to a point, in the screen's logical pixels.
constexpr int kPointTipRadiusPx = 5;

QString ChooseSaveFileWithDialog(QWidget* parent) {
    // Two filters, the first selected; no suffix is added to the name the user types, and
    // the dialog asks before it replaces an existing file.
    return QFileDialog::getSaveFileName(parent, QString(), QString(),
                                        QStringLiteral("Data files (*.dat);;All files (*.*)"));
}

}  // namespace

CQuorvaneView::CQuorvaneView(QWidget* parent)
    : QWidget(parent), m_chooseSaveFile(ChooseSaveFileWithDialog) {
    setMouseTracking(true);  // the point under the mouse is named without a button held
    // The erased background is the window colour; the chart paints its own.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

CQuorvaneView::~CQuorvaneView() {
    if (m_bConnected) {
        BuretteShutdown(kBuretteChannel);
        m_bConnected = 0;
        g_serialPort.Close();
    }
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

bool CQuorvaneView::OnUpdateConnect() const {
    return !m_bConnected;
}
bool CQuorvaneView::OnUpdateDisconnect() const {
    return m_bConnected != 0;
}
bool CQuorvaneView::OnUpdateAddVolume() const {
    return m_bConnected != 0;
}
bool CQuorvaneView::OnUpdateSaveData() const {
    return g_titrationData.count > 0;
}
bool CQuorvaneView::OnUpdateClearData() const {
    return g_titrationData.count > 0;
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
    TitrationChartOptions options;
    options.scale = devicePixelRatioF();
    const int count = store.count;
    m_nChartPoints = DrawTitrationChart(pDC, GetClientRect(), count, store.volume, store.potential,
                                        options, &m_chartMapping) != 0
                         ? count
                         : 0;
    if (!m_bTimerStarted) {
        if (SetRefreshTimer() != 0) {
            m_bTimerStarted = 1;
        } else {
            ShowMessage("Not enough timers available for this window.", kWindowCaption);
        }
    }
}

void CQuorvaneView::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    // The chart is drawn in device pixels; the points the last paint drew are the ones shown.
    const qreal ratio = devicePixelRatioF();
    const QPointF device = event->position() * ratio;
    const TitrationData& store = g_titrationData;
    const int index = FindNearestPoint(
        m_chartMapping, std::min(m_nChartPoints, store.count), store.volume, store.potential,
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
    if (store.drawnCount != store.count) {
        update();
        NoteRedraw(store);
        // Save data and Clear data follow the point count.
        CommandStateChanged();
    }
}

void CQuorvaneView::OnAddVolume() {
    TitrationData& store = g_titrationData;
    if (store.count == 0) {
        CInitialVolDlg dlg;
        if (dlg.DoModal() == IDOK) {
            const double initialVolume = dlg.GetInitialVolume();
            StoreFirstPoint(store, initialVolume, ReadPotential(kElectrodeInput) * kMvPerVolt);
        }
        update();
        CommandStateChanged();
    }
    if (store.count != 0) {
        CAddVolumeDlg dlg;
        dlg.SetTickPeriodMs(m_nDosingTickPeriodMs);
        dlg.DoModal();
        update();
    }
}

void CQuorvaneView::OnConnect() {
    CComportDlg dlg;
    dlg.SetPort(g_nComPort);
    if (dlg.DoModal() != IDOK) {
        return;
    }
    g_nComPort = dlg.GetPort();

    WaitCursor waitCursor;
    if (InstrumentConnect() != 0) {
        waitCursor.Restore();
        ShowMessage("Communication error.");
        m_bConnected = 0;
        return;
    }
    m_bConnected = 1;
    BuretteInit(kBuretteChannel);
    waitCursor.Restore();
    ShowMessage("Ok.");
}

void CQuorvaneView::OnDisconnect() {
    BuretteShutdown(kBuretteChannel);
    m_bConnected = 0;
    g_serialPort.Close();
}

void CQuorvaneView::OnClearData() {
    if (!SaveModified()) {
        return;
    }
    ClearPoints(g_titrationData);
    update();
}

bool CQuorvaneView::SaveModified() {
    const bool mayGo = MayDropPoints(g_titrationData, [this] { OnSaveData(); });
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
    const int count = g_titrationData.count;
    if (!WriteDataFile(g_titrationData, path, &error)) {
        ShowMessage(error.toStdString());
        return;
    }
    NotePointsSaved(g_titrationData, count);
}
