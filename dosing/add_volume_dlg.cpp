#include "dosing/add_volume_dlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "dosing/question.h"
#include "instrument/instrument_worker.h"
#include "platform/stop_request.h"
#include "platform/widgets/data_exchange.h"
#include "platform/widgets/dialog_layout.h"

namespace {

// The setup controls, in the order in which Start locks them and a finished run releases
// them.
constexpr int kSetupControls[] = {
    CAddVolumeDlg::IDC_START,      CAddVolumeDlg::IDC_DOSE_VOLUME, CAddVolumeDlg::IDC_MIN_SETTLE,
    CAddVolumeDlg::IDC_MAX_SETTLE, CAddVolumeDlg::IDC_TOLERANCE,   CAddVolumeDlg::IDC_REPEAT,
};

}  // namespace

CAddVolumeDlg::CAddVolumeDlg(InstrumentWorker& worker, QWidget* parent,
                             DosingInstrument& instrument, TitrationData& store)
    : ModalDialog(parent), m_worker(worker), m_instrument(instrument), m_store(store) {
    setWindowTitle(QStringLiteral("Adding volume"));
    DialogLayout layout;
    const auto edit = [this, &layout](int id, int x, int y, int width) {
        auto* field = new QLineEdit(this);
        layout.Place(field, x, y, width, 14);
        SetDlgItem(id, field);
        return field;
    };
    // Captions precede their fields and must fit; units follow them with room to spare.
    const auto caption = [this, &layout](const char* text, int x, int y, int width) {
        layout.PlaceCaption(new QLabel(QString::fromLatin1(text), this), x, y, width, 8);
    };
    const auto unit = [this, &layout](const char* text, int x, int y, int width) {
        layout.PlaceText(new QLabel(QString::fromLatin1(text), this), x, y, width, 8);
    };

    // Template order, which is also the tab order.
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    layout.Place(exit, 84, 187, 50, 14);
    SetDlgItem(IDOK, exit);
    connect(exit, &QPushButton::clicked, this, &CAddVolumeDlg::OnOK);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout.Place(m_progress, 78, 133, 112, 14);
    SetDlgItem(IDC_PROGRESS, m_progress);

    m_maxSettle = edit(IDC_MAX_SETTLE, 103, 57, 60);
    caption("Maximum settling time", 24, 60, 71);
    unit("min", 168, 60, 12);
    caption("Settling tolerance", 24, 78, 57);
    m_tolerance = edit(IDC_TOLERANCE, 103, 74, 60);
    unit("mV/min", 168, 78, 24);
    caption("Dosing volume", 24, 24, 47);
    unit("ml", 168, 24, 8);
    m_doseVolume = edit(IDC_DOSE_VOLUME, 103, 20, 60);

    auto* start = new QPushButton(QStringLiteral("Start"), this);
    start->setDefault(true);
    layout.Place(start, 18, 133, 50, 14);
    SetDlgItem(IDC_START, start);
    connect(start, &QPushButton::clicked, this, &CAddVolumeDlg::OnBnClickedStart);

    m_voltage = edit(IDC_VOLTAGE, 78, 154, 96);
    m_voltage->setReadOnly(true);
    unit("mV", 180, 157, 10);
    m_repeat = edit(IDC_REPEAT, 103, 92, 60);
    caption("Repeat count", 24, 96, 44);

    // Group boxes come late in the template but must lie under the controls they frame.
    auto* setup = new QGroupBox(QStringLiteral("Dosing setup"), this);
    layout.Place(setup, 6, 6, 204, 108);
    setup->lower();
    auto* dosing = new QGroupBox(QStringLiteral("Dosing"), this);
    layout.Place(dosing, 6, 115, 204, 66);
    dosing->lower();

    caption("Actual voltage", 24, 157, 47);
    m_minSettle = edit(IDC_MIN_SETTLE, 103, 38, 60);
    unit("min", 168, 42, 12);
    caption("Minimum settling time", 24, 42, 68);

    // Not in the template: last in the tab order, beside Exit, usable only during a run.
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    layout.Place(m_stop, 18, 187, 50, 14);
    SetDlgItem(IDC_STOP, m_stop);
    m_stop->setEnabled(false);
    connect(m_stop, &QPushButton::clicked, this, &CAddVolumeDlg::OnBnClickedStop);

    layout.Apply(this, 214, 210);
}

CAddVolumeDlg::~CAddVolumeDlg() {
    if (!m_run) {
        return;
    }
    if (m_bRunActive) {
        RequestStop();
    }
    DosingRun::Release(std::move(m_run));
}

std::shared_ptr<DosingRun> CAddVolumeDlg::MakeRun(InstrumentWorker& worker,
                                                  DosingInstrument& instrument,
                                                  TitrationData& store) {
    DosingRunWindow& window = *this;
    return std::make_shared<DosingRun>(worker, this, window, instrument, store);
}

void CAddVolumeDlg::DoDataExchange(DataExchange& dx) {
    dx.Double(m_maxSettle, m_setup.maxSettleMin, kMaxSettleLimitMin.low, kMaxSettleLimitMin.high);
    dx.Double(m_tolerance, m_setup.toleranceMvPerMin, kToleranceLimitMvPerMin.low,
              kToleranceLimitMvPerMin.high);
    dx.Double(m_doseVolume, m_setup.doseVolumeMl, kDoseVolumeLimitMl.low, kDoseVolumeLimitMl.high);
    dx.Text(m_voltage, m_strVoltage);
    dx.Double(m_minSettle, m_setup.minSettleMin, kMinSettleLimitMin.low, kMinSettleLimitMin.high);
    dx.Int(m_repeat, m_setup.repeat, kRepeatLimit.low, kRepeatLimit.high);
}

void CAddVolumeDlg::OnInitDialog() {
    ModalDialog::OnInitDialog();
    GetDlgItem(IDC_START)->setFocus();
}

void CAddVolumeDlg::OnBnClickedStart() {
    if (!UpdateData(true)) {
        return;
    }
    if (!m_run) {
        m_run = MakeRun(m_worker, m_instrument, m_store);
    }
    // Locked at once, so a second press cannot start a second run before the cycle says so.
    SetSetupLocked(true);
    m_bRunActive = true;
    ClearStopRequest();
    m_run->Start(m_setup, m_nTickPeriodMs);
}

void CAddVolumeDlg::OnBnClickedStop() {
    if (!m_bRunActive) {
        return;
    }
    m_stop->setEnabled(false);
    RequestStop();
    m_run->Stop();
}

void CAddVolumeDlg::OnOK() {
    if (!UpdateData(true)) {
        return;
    }
    accept();
}

void CAddVolumeDlg::done(int result) {
    if (m_closeWhenStopped) {
        return;  // already stopping, and closing once stopped
    }
    if (!m_bRunActive) {
        ModalDialog::done(result);
        return;
    }
    if (AskStopRun()) {
        StopAndCloseWith(result);
    }
}

void CAddVolumeDlg::StopRunAndClose() {
    if (m_closeWhenStopped) {
        return;
    }
    if (!m_bRunActive) {
        ModalDialog::done(QDialog::Rejected);
        return;
    }
    StopAndCloseWith(QDialog::Rejected);
}

void CAddVolumeDlg::StopAndCloseWith(int result) {
    // The store is final once the cycle reports the end, so whoever opened the window reads
    // every point, the last dose's included.
    m_closeWhenStopped = result;
    OnBnClickedStop();
}

void CAddVolumeDlg::RunStateChanged(bool running) {
    m_bRunActive = running;
    m_stop->setEnabled(running);
    if (!running && m_closeWhenStopped) {
        const int result = *m_closeWhenStopped;
        m_closeWhenStopped.reset();
        ModalDialog::done(result);
    }
}

void CAddVolumeDlg::SetVoltageText(const std::string& text) {
    m_strVoltage = QString::fromStdString(text);
}

void CAddVolumeDlg::SetProgressRange(int maximum) {
    m_progress->setRange(0, maximum);
}

void CAddVolumeDlg::SetProgressPos(int position) {
    m_progress->setValue(position);
}

void CAddVolumeDlg::SetSetupLocked(bool locked) {
    for (const int id : kSetupControls) {
        GetDlgItem(id)->setEnabled(!locked);
    }
}

void CAddVolumeDlg::RefreshFields() {
    UpdateData(false);
}
