// The view's analysis commands: the derivative, EPs and pH over the curve, the Results
// dialog, the electrode's calibration and the PDF report.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <memory>
#include <string>

#include "instrument/box_protocol.h"
#include "instrument/instrument_worker.h"
#include "platform/com_port_names.h"
#include "platform/message_box.h"
#include "platform/widgets/command_ids.h"
#include "platform/widgets/save_file_dialog.h"
#include "records/audit_trail.h"
#include "records/database.h"
#include "records/database_url.h"
#include "records/replicate_statistics.h"
#include "report/titration_analysis.h"
#include "report/titration_report.h"
#include "titration/titration_data.h"
#include "workspace/calibration_dlg.h"
#include "workspace/method_dlg.h"
#include "workspace/quorvane_view.h"
#include "workspace/results_dlg.h"

namespace {

// Used when the pH command is refused and after a calibration that cannot give pH, so both
// messages name the cause through RefusalText.
std::string NoPhViewText(const PhCalibration& calibration) {
    return "The curve is not shown in pH. " + RefusalText(calibration);
}

// The data file's name with ".pdf", in its folder; "report.pdf" while the points have no file.
QString SuggestedReportPath(const QString& dataFileName) {
    if (dataFileName.isEmpty()) {
        return QStringLiteral("report.pdf");
    }
    const QFileInfo data(dataFileName);
    // completeBaseName drops only the last suffix, so "run.2.txt" suggests "run.2.pdf" in the same
    // folder.
    return data.dir().filePath(data.completeBaseName() + QStringLiteral(".pdf"));
}

QString ChooseReportFileWithDialog(QWidget* parent, const QString& dataFileName) {
    return ChooseFileToWrite(parent, QStringLiteral("Export report"),
                             SuggestedReportPath(dataFileName),
                             QStringLiteral("PDF files (*.pdf);;All files (*.*)"));
}

}  // namespace

// The two overlays report their stored switch, but pH reports ShowsPh: its switch may be on while
// the curve is still drawn in mV.
bool CQuorvaneView::IsCommandChecked(int id) const {
    switch (id) {
        case ID_VIEW_DERIVATIVE:
            return m_overlaySettings.firstDerivative;
        case ID_VIEW_ENDPOINTS:
            return m_overlaySettings.endpoints;
        case ID_VIEW_PH:
            return ShowsPh();
        default:
            return false;
    }
}

// The stored switch alone is not enough: an accepted calibration must be there too. The switch is
// left untouched when that fails, so pH appears as soon as an accepted calibration is taken into
// use.
bool CQuorvaneView::ShowsPh() const {
    return m_overlaySettings.ph && m_calibration.has_value() &&
           m_calibration->used.calibration.accepted;
}

// A calibration outside its limits keeps the command, so that asking for pH says why not.
bool CQuorvaneView::OnUpdateViewPh() const {
    return m_calibration.has_value();
}

bool CQuorvaneView::OnUpdateCalibrate() const {
    return m_bConnected != 0 && !m_bBusy;
}

bool CQuorvaneView::OnUpdateExportReport() const {
    return PublishedCount(g_titrationData) > 0 && !m_bBusy;
}

void CQuorvaneView::OnViewDerivative() {
    m_overlaySettings.firstDerivative = !m_overlaySettings.firstDerivative;
    SaveOverlaySettings(m_overlaySettings);
    update();
}

void CQuorvaneView::OnViewEndpoints() {
    m_overlaySettings.endpoints = !m_overlaySettings.endpoints;
    SaveOverlaySettings(m_overlaySettings);
    update();
}

void CQuorvaneView::OnViewPh() {
    // From what is shown: a switch left on with a refused calibration is off on screen.
    const bool on = !ShowsPh();
    // Only switching on can be refused. With no calibration at all this test is passed over and
    // the switch is stored as on, while ShowsPh stays false until there is an accepted
    // calibration.
    if (on && m_calibration && !m_calibration->used.calibration.accepted) {
        ShowMessage(NoPhViewText(m_calibration->used.calibration));
        return;
    }
    m_overlaySettings.ph = on;
    SaveOverlaySettings(m_overlaySettings);
    update();
}

// Gathers what the chart draws over the curve for the first count points. Two caches keep repaints
// cheap: m_overlay holds the derivative and EPs, and m_phValues with m_phMarkers hold the pH
// copies, valid while m_nPhCount equals count. Setting m_nPhCount to -1 forces the pH copies to be
// rebuilt.
TitrationChartOptions CQuorvaneView::AnalysisChartOptions(int count) {
    TitrationChartOptions options;
    const TitrationData& store = g_titrationData;
    const bool overlay = m_overlaySettings.firstDerivative || m_overlaySettings.endpoints;
    // Refresh is called only when an overlay is switched on, and its true result discards the pH
    // copies. Without that, pH markers from earlier EPs would stay, because the point count alone
    // need not change.
    if (overlay && m_overlay.Refresh(count, store.volume, store.potential, m_recognition)) {
        m_nPhCount = -1;  // the pH markers follow the EPs
    }
    if (ShowsPh() && m_nPhCount != count) {
        m_phValues.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // A potential without a pH becomes 0.0 instead of being skipped, so m_phValues keeps
            // one entry per point and its indexes match those of the volumes.
            m_phValues[static_cast<std::size_t>(i)] =
                PhFromMv(m_calibration->used.calibration, store.potential[i]).value_or(0.0);
        }
        // The markers are copied before conversion, so the overlay keeps its own in mV. In the
        // copy, potentialMv holds a pH.
        m_phMarkers = m_overlay.Markers();
        for (ChartEndpoint& marker : m_phMarkers) {
            marker.potentialMv =
                PhFromMv(m_calibration->used.calibration, marker.potentialMv).value_or(0.0);
        }
        m_nPhCount = count;
    }
    if (ShowsPh()) {
        options.potentialTitle = kPhTitle;
    }
    if (m_overlaySettings.firstDerivative) {
        options.derivative = true;
        // A pointer into m_overlay, not a copy: the options must not be used after the overlay is
        // refreshed or destroyed.
        options.firstDerivative = &m_overlay.Derivative();
    }
    if (m_overlaySettings.endpoints) {
        options.endpoints = ShowsPh() ? m_phMarkers : m_overlay.Markers();
    }
    return options;
}

void CQuorvaneView::OnResults() {
    const TitrationData& store = g_titrationData;
    const auto count = static_cast<std::size_t>(PublishedCount(store));
    // The dialog gets views of the store up to the count read above and a pointer into
    // m_calibration. Both outlast it, since exec returns before this method does.
    CResultsDlg dlg({store.volume, count}, {store.potential, count},
                    m_calibration ? &m_calibration->used : nullptr, this);
    if (m_shownDetermination != 0) {
        // The curve is a kept determination: its replicates beside its results.
        std::string error;
        std::vector<ResultStatistics> statistics;
        const std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(""), &error);
        // error is filled by whichever step fails, opening or reading, so the one message below
        // serves both. The dialog opens in either case.
        if (db != nullptr && ReplicateStatistics(*db, m_shownDetermination, &statistics, &error)) {
            dlg.ShowReplicates(ReplicatesText(statistics));
        } else {
            dlg.ShowReplicates(QStringLiteral("Replicates cannot be read: ") +
                               QString::fromStdString(error));
        }
    }
    dlg.exec();
    // The recognition options may have changed.
    m_recognition = LoadResultsOptions().recognition;
    update();
}

void CQuorvaneView::OnMethods() {
    CMethodDlg dlg(this);
    // The trail keeps each method made and each change to one, as the CLI's do.
    std::string error;
    const std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(""), &error);
    // Unlike calibrating or changing result settings, editing methods is refused outright when the
    // trail cannot be opened.
    if (db == nullptr) {
        ShowMessage("Methods cannot be saved: the audit trail could not be opened: " + error);
        return;
    }
    dlg.SetAuditTrail(db.get());
    dlg.exec();
}

void CQuorvaneView::OnCalibrate() {
    CCalibrationDlg dlg(m_worker, this);
    if (m_simulatedHands.placeElectrode) {
        dlg.SetElectrodePlacement(m_simulatedHands.placeElectrode);
    }
    // Accepting is not enough: without a calibration in the dialog, the one in use stays.
    if (dlg.exec() != QDialog::Accepted || !dlg.Calibration()) {
        return;
    }
    // The calibration is in use and saved before the trail is tried, so a failure there is only
    // reported and undoes nothing.
    m_calibration = dlg.Calibration();
    SaveCalibration(*m_calibration);
    {
        // The trail keeps every calibration taken into use.
        std::string error;
        const std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(""), &error);
        if (db == nullptr ||
            !AuditCalibrationAccepted(*db, m_calibration->used.calibration, "desktop", &error)) {
            ShowMessage("The calibration is used, but the audit trail could not record it: " +
                        error);
        }
    }
    // The point count has not changed, so without this the chart would go on showing pH values
    // worked out with the previous calibration.
    m_nPhCount = -1;
    update();
    CommandStateChanged();
    // A calibration outside its limits can be taken into use as well. With the pH switch on, the
    // curve then falls back to mV, and the message says why.
    if (m_overlaySettings.ph && !m_calibration->used.calibration.accepted) {
        ShowMessage(NoPhViewText(m_calibration->used.calibration));
    }
}

void CQuorvaneView::OnExportReport() {
    // A chooser set in m_chooseReportFile replaces the file dialog. An empty path from either
    // means that nothing is written.
    const QString path = m_chooseReportFile ? m_chooseReportFile(this)
                                            : ChooseReportFileWithDialog(this, m_dataFileName);
    if (path.isEmpty()) {
        return;
    }
    const TitrationData& store = g_titrationData;
    const auto count = static_cast<std::size_t>(PublishedCount(store));
    TitrationReport report;
    report.created = QDateTime::currentDateTime();
    report.volumeMl = {store.volume, count};
    report.potentialMv = {store.potential, count};
    if (m_calibration) {
        report.calibration = m_calibration->used;
        report.calibrated = QDateTime::fromString(m_calibration->madeIso, Qt::ISODate);
    }
    // The calibration must already be in the report, because the analysis takes a pointer to the
    // report's own copy; null stands for an uncalibrated electrode.
    report.analysis = AnalyzeTitration(report.volumeMl, report.potentialMv, LoadResultsOptions(),
                                       report.calibration ? &*report.calibration : nullptr);
    if (m_bConnected) {
        report.port = ComPortName(g_nComPort);
    }
    if (!m_dataFileName.isEmpty()) {
        // Only the file's name goes into the report, without its folder.
        report.dataFileName = QFileInfo(m_dataFileName).fileName().toStdString();
    }
    std::string error;
    if (!WriteTitrationReport(path.toStdString(), report, &error)) {
        ShowMessage(error);
    }
}
