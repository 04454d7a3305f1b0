#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dosing/dosing_setup.h"
#include "dosing/run_state.h"
#include "instrument/link_fault.h"
#include "platform/drawing/drawing_surface.h"
#include "platform/widgets/command_target.h"

#include "chart/titration_chart.h"
#include "workspace/analysis_settings.h"
#include "workspace/chart_overlay.h"
#include "workspace/simulated_hands.h"

class CAddVolumeDlg;
class CDeterminationsWindow;
class CSeriesWindow;
struct Determination;
enum class DeterminationStatus;
struct DosingRunEnd;
struct Method;
struct SampleFields;
class ConnectProgress;
struct DataPoints;
class InstrumentWorker;
class Journal;
struct ConnectResult;

// The main window's client area: draws the titration curve from the data store, keeps it
// current while a dosing run adds points, owns the connection state and carries the
// commands of the Control menu. The instrument work of the commands runs on the instrument
// worker; while one waits for it, the instrument commands are disabled and the window keeps
// painting and answering. The store is written only on the worker: every change the window
// makes to it (clearing, loading, restoring, discarding, noting a save) is handed to the
// worker, behind whatever the worker was given before; the window reads the count through
// PublishedCount.
class CQuorvaneView : public QWidget, public CommandTarget {
    Q_OBJECT

public:
    explicit CQuorvaneView(InstrumentWorker& worker, QWidget* parent = nullptr);
    // Ends what still waits on the instrument, shuts the burette down and closes the port, and
    // waits for the worker to have done so.
    ~CQuorvaneView() override;

    bool IsCommandEnabled(int id) const override;
    void OnCommand(int id) override;

    // Asks before points that are not saved would be lost; true when they may go (saved,
    // discarded, or there were none). Discard empties the store on the worker.
    bool SaveModified();

    void OnAddVolume();
    void OnConnect();
    void OnDisconnect();
    void OnClearData();
    void OnSaveData();

    bool OnUpdateConnect() const;
    bool OnUpdateDisconnect() const;
    bool OnUpdateAddVolume() const;
    bool OnUpdateSaveData() const;
    bool OnUpdateClearData() const;

    // The analysis (workspace/quorvane_view_analysis.cpp): the overlay on the curve, the
    // Results dialog, the electrode's calibration and the report.
    bool IsCommandChecked(int id) const override;
    void OnViewDerivative();
    void OnViewEndpoints();
    void OnViewPh();
    void OnResults();
    void OnMethods();
    // Runs and determinations (workspace/quorvane_view_records.cpp): Control > Run method...
    // asks for the method and the sample, starts a titration of its own with the method's
    // set-up and records it as a determination in the results database; View >
    // Determinations... opens the window of the determinations kept.
    void OnRunMethod();
    void OnDeterminations();
    // Shows a determination's points as a data file's are shown, with the EPs marked as its
    // current evaluation's options find them; false, with nothing replaced, when its points
    // may not replace the store's now or the user keeps them.
    bool OpenDetermination(const Determination& determination);
    // The journal the recorder of a run from a method goes in front of (the application's).
    void SetJournal(Journal* journal) { m_journal = journal; }
    // Asks for the method and sample of Run method...; false cancels. Tests replace it.
    using MethodRunChooser = std::function<bool(QWidget*, Method*, SampleFields*)>;
    void SetMethodRunChooser(MethodRunChooser chooser) { m_chooseMethodRun = std::move(chooser); }
    CDeterminationsWindow* DeterminationsWindow() const;
    // Control > Series... opens the series window, whose determinations RunMethodFor runs:
    // a run from method on sample as Run method... makes it, done called with the
    // determination's id (0: none was started) and how it ended.
    void OnSeries();
    using MethodRunDone = std::function<void(std::int64_t, DeterminationStatus)>;
    void RunMethodFor(const Method& method, const SampleFields& sample, MethodRunDone done);
    CSeriesWindow* SeriesWindow() const;
    // Stops the run from a method in progress as the run dialog's Stop does (nothing is
    // asked; it ends as stopped) and closes the dialog once it has ended; before the dialog,
    // the first point's reading is cut short.
    void StopMethodRun();
    void OnCalibrate();
    void OnExportReport();
    bool OnUpdateAlways() const { return true; }
    bool OnUpdateViewPh() const;
    bool OnUpdateCalibrate() const;
    bool OnUpdateExportReport() const;
    // Whether the curve is drawn in pH now (asked and possible).
    bool ShowsPh() const;
    const std::optional<KeptCalibration>& Calibration() const { return m_calibration; }

    // Asks the user for the path of Export report; an empty result cancels. Tests replace it.
    void SetReportFileChooser(std::function<QString(QWidget*)> chooser) {
        m_chooseReportFile = std::move(chooser);
    }
    // The data file the points came from or went to, shown in the report; empty: not known.
    void SetDataFileName(const QString& name) { m_dataFileName = name; }

    // With --simulate: Calibrate electrode puts the simulated electrode into each buffer and
    // back, and New and Clear data put a fresh sample into the vessel.
    void SetSimulatedHands(SimulatedHands hands) { m_simulatedHands = std::move(hands); }

    // Demonstrations shorten the dosing dialog's timer period; the cycle still counts
    // five seconds a tick.
    void SetDosingTickPeriodMs(int periodMs) { m_nDosingTickPeriodMs = periodMs; }

    // Asks the user for the path of Save data; an empty result cancels. Tests replace it.
    using SaveFileChooser = std::function<QString(QWidget* parent)>;
    void SetSaveFileChooser(SaveFileChooser chooser) { m_chooseSaveFile = std::move(chooser); }

    bool IsConnected() const { return m_bConnected != 0; }
    // "COM1 (/dev/ttyUSB0)", or "Not connected".
    QString ConnectionText() const;
    // The run as the Add-volume dialog knows it (RunStateText): "Idle", its progress during a
    // run ("Dose 3 of 10, settling 25 s"; the source's text when one is set), "Waiting for
    // the instrument on COM1..." while a reply is overdue, then how the last run ended:
    // "Finished", "Stopped", "Stopped: the instrument stopped answering".
    QString RunText() const;
    // Where the run's progress text comes from while a run goes on; tests give a fake.
    using RunTextSource = std::function<QString()>;
    void SetRunTextSource(RunTextSource source) { m_runTextSource = std::move(source); }
    bool RunInProgress() const;

    // No command waits for the worker and no Add-volume dialog is open, so nothing but the
    // window's own commands will write the store: its points may be replaced. New, Open and
    // the recent files are disabled otherwise.
    bool CanReplacePoints() const;
    // File > New: once the points are saved or given up, empties the store on the worker.
    // False, and nothing changes, when they stay (Cancel) or they may not be replaced now.
    bool NewPoints();
    // Replaces the store's points by points, which came from a data file and so count as
    // saved, on the worker, and waits for it. Refused (false), with nothing cleared, when
    // they may not be replaced now or do not fit the store (TooManyPointsText).
    bool LoadPoints(const DataPoints& points);
    // At start-up: offers back the points of a titration that did not end (OfferRestore),
    // restored on the worker. True when they were.
    bool OfferUnfinishedTitration(Journal& journal, const std::string& directory);
    // Writes the chart as shown, at the view's size, as PNG or SVG by the path's suffix;
    // false with a message naming the path.
    bool ExportChart(const QString& path, QString* errorMessage);
    // A command waits for the instrument worker (Connect, the first point, Disconnect).
    bool IsBusy() const { return m_bBusy; }

    // Before the main window closes: during a run asks whether to stop it (false: stay open),
    // and stops it; a Connect still waiting is cancelled.
    bool QueryClose();

signals:
    // The connection, the run or the points may have changed (refresh timer, Connect,
    // Disconnect, a load, a save); the status bar and the title follow it.
    void stateChanged();
    // Save data wrote count points to path.
    void pointsSaved(const QString& path, int count);
    // Add volume on the points of a data file started a new titration: they are gone from
    // the store, and the document is a new one.
    void newTitrationStarted();
    // A short note of what a command did, for the status bar.
    void commandNote(const QString& text);
    // A determination's points are in the view now; title names it ("Determination 12").
    void determinationOpened(const QString& title);

public:
    static constexpr int kRefreshPeriodMs = 1000;
    // The chart leaves this band at the top of the client area free.
    static constexpr int kChartTopMarginPx = kTitrationChartTopMarginPx;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // Names the point under the mouse in a tooltip.
    void mouseMoveEvent(QMouseEvent* event) override;

    void OnDraw(DrawingSurface* pDC);
    Rect GetClientRect() const;
    // The refresh timer's id, 0 when no timer could be had; tests make it fail.
    virtual int SetRefreshTimer();

private:
    struct ViewCommand {
        int id;
        void (CQuorvaneView::*handler)();
        bool (CQuorvaneView::*enabled)() const;
    };
    static const ViewCommand* FindViewCommand(int id);

    void OnConnectCancelled();
    void OnConnectFinished(const ConnectResult& result);
    void OnFirstPoint(LinkFault fault);
    void OnDeviceLost();
    void OpenAddVolumeDialog();
    // Add volume on points read from a data file: asks whether to continue that titration
    // or to start a new one (which empties the store once its points may go). False: the
    // user cancelled, nothing changed.
    bool ContinueOrStartNew();
    bool StopRunAfterAsking();
    void SetBusy(bool busy);
    // Runs change on the worker, the store's one writer, after everything given to it before,
    // and returns once change has run. Only while no run or long command goes on, so the wait
    // is short.
    void WriteStore(const std::function<void()>& change);
    // The store holds other points now (cleared, loaded, restored): nothing drawn or computed
    // from the old ones stays, even when the new ones are as many.
    void PointsReplaced();
    // After New or Clear data: a fresh sample, on a simulated instrument.
    void OfferFreshSample();
    void DrawEmptyHint(DrawingSurface* pDC);

    InstrumentWorker& m_worker;
    int m_bTimerStarted = 0;
    int m_bConnected = 0;
    bool m_bBusy = false;
    std::unique_ptr<ConnectProgress> m_connectProgress;  // while Connect waits
    bool m_bConnectCancelled = false;
    QPointer<CAddVolumeDlg> m_runDialog;  // while the Add-volume dialog is open
    int m_nDosingTickPeriodMs = kDosingTickMs;
    SaveFileChooser m_chooseSaveFile;
    RunTextSource m_runTextSource;
    RunState m_lastRun;              // how the last run ended, since the last load or clear
    bool m_bPointsFromFile = false;  // the store holds a data file's points, not continued
    int m_nConnectPort = 0;          // the port of the last Connect
    QImage m_canvas;                 // kept between paints so a repaint allocates nothing
    // Where the last paint put the points, and how many it drew (0: no chart).
    ChartMapping m_chartMapping;
    int m_nChartPoints = 0;

    // Chart options of the analysis; the overlay and the pH values are kept between paints
    // and made again only when the point count changes or the points are replaced.
    TitrationChartOptions AnalysisChartOptions(int count);
    OverlaySettings m_overlaySettings;
    EndpointOptions m_recognition;  // the Results dialog's, read once per dialog
    ChartOverlay m_overlay;
    std::optional<KeptCalibration> m_calibration;
    // The determination whose points the view shows unchanged (0: none), for the Results
    // dialog's replicates.
    std::int64_t m_shownDetermination = 0;
    std::vector<double> m_phValues;
    std::vector<ChartEndpoint> m_phMarkers;
    int m_nPhCount = -1;
    std::function<QString(QWidget*)> m_chooseReportFile;
    QString m_dataFileName;
    SimulatedHands m_simulatedHands;

    // A run from a method while it goes on (workspace/quorvane_view_records.cpp).
    struct MethodRun;
    void EndMethodRun(const std::optional<DosingRunEnd>& end);
    DosingSetup MethodRunDosing() const;
    std::shared_ptr<MethodRun> m_methodRun;
    Journal* m_journal = nullptr;
    MethodRunChooser m_chooseMethodRun;
    QPointer<CDeterminationsWindow> m_determinations;
    MethodRunDone m_methodRunDone;
    QPointer<CSeriesWindow> m_series;
};
