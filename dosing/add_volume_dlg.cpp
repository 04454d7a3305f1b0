#include "dosing/add_volume_dlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <iterator>

#include "dosing/question.h"
#include "instrument/instrument_worker.h"
#include "platform/app_settings.h"
#include "platform/message_box.h"
#include "platform/stop_request.h"
#include "platform/widgets/data_exchange.h"
#include "platform/widgets/dialog_layout.h"
#include "platform/widgets/dialog_placement.h"

namespace {

// The setup controls, in the order in which Start locks them and a finished run releases
// them.
constexpr int kSetupControls[] = {
    CAddVolumeDlg::IDC_START,         CAddVolumeDlg::IDC_DOSE_VOLUME, CAddVolumeDlg::IDC_MIN_SETTLE,
    CAddVolumeDlg::IDC_MAX_SETTLE,    CAddVolumeDlg::IDC_TOLERANCE,   CAddVolumeDlg::IDC_REPEAT,
    CAddVolumeDlg::IDC_DYNAMIC,       CAddVolumeDlg::IDC_TARGET_STEP, CAddVolumeDlg::IDC_MIN_DOSE,
    CAddVolumeDlg::IDC_STOP_AFTER_EP,
};

// Below the original setup rows: the dynamic rows, and everything under them moved down.
constexpr int kDynamicRowsHeight = 72;

constexpr char kSettingsGroup[] = "Dialogs/AddVolume";

// A remembered value replaces the default only when it is still within the field's limits.
void LoadDouble(const QSettings& settings, const char* key, SetupLimit limit, double& value) {
    bool ok = false;
    const double stored = settings.value(QString::fromLatin1(key)).toDouble(&ok);
    if (ok && stored >= limit.low && stored <= limit.high) {
        value = stored;
    }
}
void LoadInt(const QSettings& settings, const char* key, SetupCountLimit limit, int& value) {
    bool ok = false;
    const int stored = settings.value(QString::fromLatin1(key)).toInt(&ok);
    if (ok && stored >= limit.low && stored <= limit.high) {
        value = stored;
    }
}

DosingSetup RememberedSetup() {
    DosingSetup setup;
    AppSettings settings;
    settings.beginGroup(QString::fromLatin1(kSettingsGroup));
    LoadDouble(settings, "DoseVolumeMl", kDoseVolumeLimitMl, setup.doseVolumeMl);
    LoadDouble(settings, "MinSettleMin", kMinSettleLimitMin, setup.minSettleMin);
    LoadDouble(settings, "MaxSettleMin", kMaxSettleLimitMin, setup.maxSettleMin);
    LoadDouble(settings, "ToleranceMvPerMin", kToleranceLimitMvPerMin, setup.toleranceMvPerMin);
    LoadInt(settings, "Repeat", kRepeatLimit, setup.repeat);
    setup.dynamic = settings.value(QStringLiteral("Dynamic"), false).toBool();
    LoadDouble(settings, "MinDoseMl", kMinDoseLimitMl, setup.minDoseMl);
    LoadDouble(settings, "TargetStepMv", kTargetStepLimitMv, setup.targetStepMv);
    LoadInt(settings, "StopAfterEndpointDoses", kStopAfterEndpointLimit,
            setup.stopAfterEndpointDoses);
    if (*SetupCrossFieldError(setup) != '\0') {
        setup.minDoseMl = DosingSetup{}.minDoseMl;
    }
    return setup;
}

void RememberSetup(const DosingSetup& setup) {
    AppSettings settings;
    settings.beginGroup(QString::fromLatin1(kSettingsGroup));
    settings.setValue(QStringLiteral("DoseVolumeMl"), setup.doseVolumeMl);
    settings.setValue(QStringLiteral("MinSettleMin"), setup.minSettleMin);
    settings.setValue(QStringLiteral("MaxSettleMin"), setup.maxSettleMin);
    settings.setValue(QStringLiteral("ToleranceMvPerMin"), setup.toleranceMvPerMin);
    settings.setValue(QStringLiteral("Repeat"), setup.repeat);
    settings.setValue(QStringLiteral("Dynamic"), setup.dynamic);
    settings.setValue(QStringLiteral("MinDoseMl"), setup.minDoseMl);
    settings.setValue(QStringLiteral("TargetStepMv"), setup.targetStepMv);
    settings.setValue(QStringLiteral("StopAfterEndpointDoses"), setup.stopAfterEndpointDoses);
}

}  // namespace

CAddVolumeDlg::CAddVolumeDlg(InstrumentWorker& worker, QWidget* parent,
                             DosingInstrument& instrument, TitrationData& store)
    : ModalDialog(parent),
      m_worker(worker),
      m_instrument(instrument),
      m_store(store),
      m_setup(RememberedSetup()) {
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

    constexpr int dy = kDynamicRowsHeight;

    // Template order; the tab order is set below, as the dialog reads.
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    layout.Place(exit, 84, 187 + dy, 50, 14);
    SetDlgItem(IDOK, exit);
    connect(exit, &QPushButton::clicked, this, &CAddVolumeDlg::OnOK);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout.Place(m_progress, 78, 133 + dy, 112, 14);
    SetDlgItem(IDC_PROGRESS, m_progress);

    m_maxSettle = edit(IDC_MAX_SETTLE, 103, 57, 60);
    caption("Maximum settling time", 24, 60, 71);
    unit("min", 168, 60, 12);
    caption("Settling tolerance", 24, 78, 57);
    m_tolerance = edit(IDC_TOLERANCE, 103, 74, 60);
    unit("mV/min", 168, 78, 24);
    m_doseCaption = new QLabel(QStringLiteral("Dosing volume"), this);
    layout.PlaceCaption(m_doseCaption, 24, 24, 47, 8);
    unit("ml", 168, 24, 8);
    m_doseVolume = edit(IDC_DOSE_VOLUME, 103, 20, 60);

    auto* start = new QPushButton(QStringLiteral("Start"), this);
    start->setDefault(true);
    layout.Place(start, 18, 133 + dy, 50, 14);
    SetDlgItem(IDC_START, start);
    connect(start, &QPushButton::clicked, this, &CAddVolumeDlg::OnBnClickedStart);

    m_voltage = edit(IDC_VOLTAGE, 78, 154 + dy, 96);
    m_voltage->setReadOnly(true);
    unit("mV", 180, 157 + dy, 10);
    m_repeat = edit(IDC_REPEAT, 103, 92, 60);
    caption("Repeat count", 24, 96, 44);

    // Group boxes come late in the template but must lie under the controls they frame.
    auto* setup = new QGroupBox(QStringLiteral("Dosing setup"), this);
    layout.Place(setup, 6, 6, 204, 108 + dy);
    setup->lower();
    auto* dosing = new QGroupBox(QStringLiteral("Dosing"), this);
    layout.Place(dosing, 6, 115 + dy, 204, 66);
    dosing->lower();

    caption("Actual voltage", 24, 157 + dy, 47);
    m_minSettle = edit(IDC_MIN_SETTLE, 103, 38, 60);
    unit("min", 168, 42, 12);
    caption("Minimum settling time", 24, 42, 68);

    // Dynamic dosing: rows under the repeat count.
    m_dynamic = new QCheckBox(QStringLiteral("Dynamic dosing"), this);
    layout.PlaceText(m_dynamic, 24, 110, 80, 10);
    SetDlgItem(IDC_DYNAMIC, m_dynamic);
    connect(m_dynamic, &QCheckBox::toggled, this, [this] { ShowDynamicMode(); });
    caption("Target step", 24, 132, 44);
    m_targetStep = edit(IDC_TARGET_STEP, 103, 128, 60);
    unit("mV", 168, 132, 10);
    caption("Minimum dose", 24, 150, 50);
    m_minDose = edit(IDC_MIN_DOSE, 103, 146, 60);
    unit("ml", 168, 150, 8);
    caption("Stop N doses after the endpoint", 24, 168, 118);
    m_stopAfterEndpoint = edit(IDC_STOP_AFTER_EP, 146, 164, 40);

    // Not in the template: beside Exit, usable only during a run.
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    layout.Place(m_stop, 18, 187 + dy, 50, 14);
    SetDlgItem(IDC_STOP, m_stop);
    m_stop->setEnabled(false);
    connect(m_stop, &QPushButton::clicked, this, &CAddVolumeDlg::OnBnClickedStop);

    // Tab goes as the eye reads: top to bottom, left to right.
    QWidget* const readingOrder[] = {
        m_doseVolume, m_minSettle,  m_maxSettle, m_tolerance,         m_repeat,
        m_dynamic,    m_targetStep, m_minDose,   m_stopAfterEndpoint, start,
        m_voltage,    m_stop,       exit,
    };
    for (std::size_t i = 1; i < std::size(readingOrder); ++i) {
        setTabOrder(readingOrder[i - 1], readingOrder[i]);
    }

    layout.Apply(this, 214, 210 + dy);
    // Filled once here: the data exchange passes them by while the check box is clear.
    DataExchange fill(false);
    ExchangeDynamicFields(fill);
    m_dynamic->setChecked(m_setup.dynamic);
    ShowDynamicMode();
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
    if (!dx.IsSaving()) {
        m_dynamic->setChecked(m_setup.dynamic);  // read in ReadSetup: it cannot be wrong
    }
    // Greyed out by the check box, they are neither checked nor written: a bad value typed
    // there blocks nothing and takes no focus, and is still there when the box is ticked.
    if (m_dynamic->isChecked()) {
        ExchangeDynamicFields(dx);
    }
    dx.Int(m_stopAfterEndpoint, m_setup.stopAfterEndpointDoses, kStopAfterEndpointLimit.low,
           kStopAfterEndpointLimit.high);
}

void CAddVolumeDlg::ExchangeDynamicFields(DataExchange& dx) {
    dx.Double(m_targetStep, m_setup.targetStepMv, kTargetStepLimitMv.low, kTargetStepLimitMv.high);
    dx.Double(m_minDose, m_setup.minDoseMl, kMinDoseLimitMl.low, kMinDoseLimitMl.high);
}

bool CAddVolumeDlg::ReadSetup() {
    const DosingSetup accepted = m_setup;
    if (!UpdateData(true)) {
        return false;
    }
    m_setup.dynamic = m_dynamic->isChecked();
    if (const char* error = SetupCrossFieldError(m_setup); *error != '\0') {
        m_setup = accepted;  // a refused setup changes nothing, as a refused field does
        ShowMessage(error, kAppCaption);
        m_minDose->setFocus();
        m_minDose->selectAll();
        return false;
    }
    RememberSetup(m_setup);
    return true;
}

void CAddVolumeDlg::ShowDynamicMode() {
    const bool dynamic = m_dynamic->isChecked();
    m_doseCaption->setText(dynamic ? QStringLiteral("Maximum dose")
                                   : QStringLiteral("Dosing volume"));
    m_targetStep->setEnabled(dynamic && !m_bSetupLocked);
    m_minDose->setEnabled(dynamic && !m_bSetupLocked);
}

void CAddVolumeDlg::OnInitDialog() {
    ModalDialog::OnInitDialog();
    GetDlgItem(IDC_START)->setFocus();
    // Beside the chart, so the curve it draws stays in view during the run.
    PlaceBesideMainWindow(this);
}

void CAddVolumeDlg::OnBnClickedStart() {
    if (!ReadSetup()) {
        return;
    }
    if (!m_run) {
        m_run = MakeRun(m_worker, m_instrument, m_store);
    }
    // Locked at once, so a second press cannot start a second run before the cycle says so.
    SetSetupLocked(true);
    m_bRunActive = true;
    m_progress->setTextVisible(true);
    ShowProgressText(0);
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
    if (!ReadSetup()) {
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
    if (!running) {
        m_progress->setFormat(QStringLiteral("Finished"));
    }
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
    m_nProgressRange = maximum;
    m_progress->setRange(0, maximum);
}

void CAddVolumeDlg::SetProgressPos(int position) {
    // The cycle's return to 0 at the end would show the first dose again.
    if (m_bRunActive && position > 0) {
        ShowProgressText(position);
    }
    m_progress->setValue(position);
}

// Before the cycle has set the range, the run is at its first dose.
void CAddVolumeDlg::ShowProgressText(int position) {
    const std::optional<RunProgress> progress =
        ReadRunProgress(m_setup.repeat, m_nProgressRange, position);
    m_progress->setFormat(DoseOfText(progress ? progress->dose : 1, m_setup.repeat));
}

QString CAddVolumeDlg::ProgressText() const {
    return RunProgressText(m_setup.repeat, m_progress->maximum(), m_progress->value());
}

// The bar spans repeat doses of equal length, so the position tells the dose in progress.
std::optional<RunProgress> ReadRunProgress(int repeat, int progressMax, int progressPos) {
    if (repeat <= 0 || progressMax <= 0 || progressMax % repeat != 0 || progressPos < 0 ||
        progressPos > progressMax) {
        return std::nullopt;
    }
    const int maxSettleSeconds = progressMax / repeat;
    RunProgress progress;
    progress.dose = std::min(progressPos / maxSettleSeconds + 1, repeat);
    progress.settledSeconds = progressPos - (progress.dose - 1) * maxSettleSeconds;
    return progress;
}

QString DoseOfText(int dose, int repeat) {
    return QStringLiteral("Dose %1 of %2").arg(dose).arg(repeat);
}

QString RunProgressText(int repeat, int progressMax, int progressPos) {
    const std::optional<RunProgress> progress = ReadRunProgress(repeat, progressMax, progressPos);
    if (!progress) {
        return QString();
    }
    const QString text = DoseOfText(progress->dose, repeat);
    return progress->settledSeconds > 0
               ? text + QStringLiteral(", settling %1 s").arg(progress->settledSeconds)
               : text;
}

void CAddVolumeDlg::SetSetupLocked(bool locked) {
    m_bSetupLocked = locked;
    for (const int id : kSetupControls) {
        GetDlgItem(id)->setEnabled(!locked);
    }
    ShowDynamicMode();
}

void CAddVolumeDlg::RefreshFields() {
    UpdateData(false);
}
