// The view's runs from a method and the determinations it opens.

#include <QDateTime>
#include <QFileInfo>
#include <utility>

#include "dosing/add_volume_dlg.h"
#include "dosing/initial_vol_dlg.h"
#include "instrument/box_protocol.h"
#include "instrument/instrument_worker.h"
#include "platform/message_box.h"
#include "platform/stop_request.h"
#include "platform/widgets/modal_dialog.h"
#include "titration/data_file_reader.h"
#include "titration/store_events.h"
#include "titration/titration_data.h"
#include "workspace/determinations_window.h"
#include "workspace/method_run.h"
#include "workspace/quorvane_view.h"
#include "workspace/series_window.h"

// What a run from a method needs from its start to its end. record is made, used and
// destroyed on the worker only.
struct CQuorvaneView::MethodRun {
    Method method;
    DosingSetup setup;  // the method's, a pH target read through the electrode's calibration
    SampleFields sample;
    std::optional<PhCalibrationUsed> calibration;  // the electrode's, when it has one
    std::unique_ptr<DesktopDetermination> record;
};

DosingSetup CQuorvaneView::MethodRunDosing() const {
    return m_methodRun->setup;
}

void CQuorvaneView::OnRunMethod() {
    auto run = std::make_shared<MethodRun>();
    const bool chosen =
        m_chooseMethodRun ? m_chooseMethodRun(this, &run->method, &run->sample) : [this, &run] {
            CRunMethodDlg dlg(this);
            if (dlg.exec() != QDialog::Accepted) {
                return false;
            }
            run->method = dlg.GetMethod();
            run->sample = dlg.Sample();
            return true;
        }();
    if (!chosen) {
        return;
    }
    if (const std::string why = MethodRunDosingSetup(run->method, m_calibration,
                                                     QDateTime::currentDateTimeUtc(), &run->setup);
        !why.empty()) {
        ShowMessage(why);
        return;
    }
    // A determination is a titration of its own: it starts on an empty store.
    if (PublishedCount(g_titrationData) != 0 && !NewPoints()) {
        return;
    }
    CInitialVolDlg initial(this);
    if (initial.DoModal() != IDOK) {
        update();
        return;
    }
    const double initialVolumeMl = initial.GetInitialVolume();
    if (m_calibration) {
        run->calibration = m_calibration->used;
    }
    DeterminationHeader header = DesktopRunHeader(run->method, run->sample);
    header.calibrationJson = CalibrationJson(run->calibration);
    Journal* journal = m_journal;
    std::string error;
    // Opened where the store is written: the recorder commits each point there.
    WriteStore([&run, &header, &error, journal] {
        run->record = DesktopDetermination::Begin("", header, g_titrationData, journal, &error);
    });
    if (!run->record) {
        ShowMessage("The determination cannot be recorded; nothing was started.\n" + error);
        return;
    }
    m_methodRun = run;
    emit commandNote(
        QStringLiteral("Determination %1: %2, sample %3")
            .arg(run->record->Id())
            .arg(QString::fromStdString(run->method.name), QString::fromStdString(run->sample.id)));
    // The first point as Add volume reads it; the dialog follows with the method's set-up.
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

void CQuorvaneView::EndMethodRun(const std::optional<DosingRunEnd>& end) {
    const std::shared_ptr<MethodRun> run = std::move(m_methodRun);
    m_methodRun.reset();
    std::string error;
    bool recorded = false;
    bool recorderFailed = false;
    std::int64_t id = 0;
    WriteStore([&] {
        const auto count = static_cast<std::size_t>(PublishedCount(g_titrationData));
        recorded = run->record->End(
            end, EvaluationOptions{run->method, run->sample.size, run->calibration},
            {g_titrationData.volume, count}, {g_titrationData.potential, count}, &error);
        recorderFailed = run->record->RecorderFailed();
        id = run->record->Id();
        run->record.reset();
        // Every point is in the database now, so none of them is unsaved: the next run, New
        // or closing need not offer to save them to a file.
        if (recorded && !recorderFailed) {
            NotePointsSaved(g_titrationData, static_cast<int>(count));
        }
    });
    if (recorded) {
        m_shownDetermination = id;  // the Results dialog shows its replicates
    }
    if (!recorded) {
        ShowMessage("The end of the determination was not recorded.\n" + error);
    } else if (!recorderFailed) {
        emit commandNote(QStringLiteral("Determination recorded"));
    }
    if (CDeterminationsWindow* window = m_determinations; window != nullptr) {
        window->Refresh();
    }
    if (MethodRunDone done = std::exchange(m_methodRunDone, nullptr)) {
        std::string ignored;
        done(recorded ? id : 0, RunEndStatus(end, &ignored));
    }
}

void CQuorvaneView::RunMethodFor(const Method& method, const SampleFields& sample,
                                 MethodRunDone done) {
    MethodRunChooser chooser = std::move(m_chooseMethodRun);
    m_chooseMethodRun = [&method, &sample](QWidget*, Method* chosen, SampleFields* fields) {
        *chosen = method;
        *fields = sample;
        return true;
    };
    m_methodRunDone = std::move(done);
    OnRunMethod();
    m_chooseMethodRun = std::move(chooser);
    // Refused or cancelled before it started: no end will call it.
    if (!m_methodRun) {
        if (MethodRunDone notStarted = std::exchange(m_methodRunDone, nullptr)) {
            notStarted(0, DeterminationStatus::kStopped);
        }
    }
}

void CQuorvaneView::OnSeries() {
    CSeriesWindow* window = m_series;
    if (window == nullptr) {
        // A window of its own, outside the main window's: the run dialog, modal to the main
        // window only during a series, leaves its Stop within reach.
        window = new CSeriesWindow("", nullptr);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        window->SetRunner(
            [this](const Method& method, const SampleFields& sample, CSeriesWindow::Done done) {
                RunMethodFor(method, sample, std::move(done));
            });
        window->SetRunStopper([this] { StopMethodRun(); });
        m_series = window;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

CSeriesWindow* CQuorvaneView::SeriesWindow() const {
    return m_series;
}

void CQuorvaneView::StopMethodRun() {
    if (!m_methodRun) {
        return;
    }
    if (CAddVolumeDlg* dialog = m_runDialog.data(); dialog != nullptr) {
        dialog->StopRunAndClose();
    } else {
        RequestStop();  // the first point's reading ends as stopped
    }
}

void CQuorvaneView::OnDeterminations() {
    CDeterminationsWindow* window = m_determinations;
    if (window == nullptr) {
        window = new CDeterminationsWindow("", this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->SetOpener([this](const Determination& d) { return OpenDetermination(d); });
        m_determinations = window;
    } else {
        window->Refresh();
    }
    window->show();
    window->raise();
    window->activateWindow();
}

bool CQuorvaneView::OpenDetermination(const Determination& determination) {
    DataPoints points;
    for (const RecordedPoint& point : determination.points) {
        points.volume.push_back(point.volumeMl);
        points.potential.push_back(point.potentialMv);
    }
    if (points.volume.empty()) {
        ShowMessage("Determination " + std::to_string(determination.id) + " has no points.");
        return false;
    }
    if (!CanReplacePoints() || !SaveModified() || !LoadPoints(points)) {
        return false;
    }
    const QString title = QStringLiteral("Determination %1").arg(determination.id);
    SetDataFileName(title);
    m_shownDetermination = determination.id;
    // Its EPs as its current evaluation found them: that evaluation's recognition options.
    EvaluationOptions options;
    std::string ignored;
    if (!determination.evaluations.empty() &&
        EvaluationOptionsFromJson(determination.evaluations.back().optionsJson, &options,
                                  &ignored)) {
        m_recognition = options.method.recognition;
        m_overlaySettings.endpoints = true;
        m_overlay.Invalidate();
    }
    emit determinationOpened(title);
    emit stateChanged();
    update();
    CommandStateChanged();
    return true;
}

CDeterminationsWindow* CQuorvaneView::DeterminationsWindow() const {
    return m_determinations;
}
