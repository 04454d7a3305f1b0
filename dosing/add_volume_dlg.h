#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "dosing/dosing_run.h"
#include "dosing/run_state.h"
#include "platform/widgets/modal_dialog.h"

class InstrumentWorker;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// "Adding volume": the user sets up a run of doses and presses Start; from then on the
// dosing cycle ticks on the instrument worker: it reads the electrode, doses, waits for the
// potential to settle and appends the points to the titration data store. The voltage field
// and the progress bar follow the run; the setup stays locked until the run ends. Stop ends
// the run; Exit, Escape and the close box ask first, stop, and close once the run has ended.
class CAddVolumeDlg : public ModalDialog, protected DosingRunWindow {
    Q_OBJECT

public:
    static constexpr int IDC_PROGRESS = 1004;
    static constexpr int IDC_MAX_SETTLE = 1005;
    static constexpr int IDC_TOLERANCE = 1006;
    static constexpr int IDC_DOSE_VOLUME = 1009;
    static constexpr int IDC_START = 1010;
    static constexpr int IDC_VOLTAGE = 1011;
    static constexpr int IDC_REPEAT = 1012;
    static constexpr int IDC_MIN_SETTLE = 1013;
    static constexpr int IDC_STOP = 1015;
    static constexpr int IDC_DYNAMIC = 1016;
    static constexpr int IDC_TARGET_STEP = 1017;
    static constexpr int IDC_MIN_DOSE = 1018;
    static constexpr int IDC_STOP_AFTER_EP = 1019;

    explicit CAddVolumeDlg(InstrumentWorker& worker, QWidget* parent = nullptr,
                           DosingInstrument& instrument = LinkedInstrument(),
                           TitrationData& store = g_titrationData);
    // Ends a run still going (nothing is asked) and waits for the worker to let it go.
    ~CAddVolumeDlg() override;

    // The fields start from the values of the last Start or Exit, kept in the settings.
    // Real milliseconds between ticks (5000 unless changed, for tests and demos). The cycle
    // still counts each tick as 5 seconds.
    void SetTickPeriodMs(int periodMs) { m_nTickPeriodMs = periodMs; }

    // A run from a method: the dialog shows setup and starts it at once, exactly as given
    // (its endpoint mode too, which has no fields here); the fields stay locked, Start with
    // them, and nothing is remembered for the next Add volume. Before DoModal.
    void StartMethodRun(const DosingSetup& setup);
    // How the last run ended; none before one has.
    const std::optional<DosingRunEnd>& LastRunEnd() const { return m_lastRunEnd; }

    // The fields as last exchanged, and the state of the run.
    const DosingSetup& Setup() const { return m_setup; }
    const QString& VoltageText() const { return m_strVoltage; }
    // From Start until the cycle reports the run's end.
    bool RunInProgress() const { return m_bRunActive; }
    // The run's progress by the bar, as the status bar says it (RunProgressText).
    QString ProgressText() const;
    // Where the run stands; the bar shows it briefly, the status bar in full (StateText).
    const RunState& State() const { return m_runState; }
    QString StateText() const;

    // During a run: asks whether to stop it, holding its doses while the question is open;
    // No lets the run go on from where it held. True for Yes (the run is still held: the
    // caller stops it).
    bool AskToStopRun();

    // The Stop button: ends the run in progress, cutting short any wait of its tick.
    void OnBnClickedStop();
    // Stops the run in progress without asking and closes once it has ended; closes at once
    // when no run is going on. For the main window, which has asked already.
    void StopRunAndClose();

    // Every ending (Exit, Escape, the close box) asks during a run whether to stop it.
    void done(int result) override;

signals:
    // The run's state or its progress changed (State, StateText).
    void runStateChanged();

protected:
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;
    // Exit: closes after validating, asking first during a run.
    void OnOK() override;

    // The run's worker side, made at the first Start; a test gives one that refuses the tick
    // timer.
    virtual std::shared_ptr<DosingRun> MakeRun(InstrumentWorker& worker,
                                               DosingInstrument& instrument, TitrationData& store);

    void SetVoltageText(const std::string& text) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPos(int position) override;
    void SetSetupLocked(bool locked) override;
    void RefreshFields() override;
    void RunStateChanged(bool running) override;
    void RunEnded(const RunState& state) override;
    void RunEndedAs(const DosingRunEnd& end) override { m_lastRunEnd = end; }

private:
    void OnBnClickedStart();
    // Starts the run with m_setup as it is.
    void StartRun();
    void StopAndCloseWith(int result);
    // Reads every field and the check box; false after saying what is wrong.
    bool ReadSetup();
    // The dynamic fields follow the check box, unless the setup is locked.
    void ShowDynamicMode();
    void ExchangeDynamicFields(DataExchange& dx);
    void ShowProgressText(int position);
    // The bar's text from the state; tells whoever shows the state too.
    void ShowState();
    // While a run goes on: whether the link waits for a reply that has not come.
    void WatchLink();

    InstrumentWorker& m_worker;
    DosingInstrument& m_instrument;
    TitrationData& m_store;
    std::shared_ptr<DosingRun> m_run;
    bool m_bRunActive = false;
    std::optional<int> m_closeWhenStopped;  // the result to close with once the run has ended

    DosingSetup m_setup;   // the setup fields
    QString m_strVoltage;  // the last potential read, as shown
    QProgressBar* m_progress;
    QLineEdit* m_maxSettle;
    QLineEdit* m_tolerance;
    QLineEdit* m_doseVolume;
    QLineEdit* m_voltage;
    QLineEdit* m_repeat;
    QLineEdit* m_minSettle;
    QCheckBox* m_dynamic;
    QLineEdit* m_targetStep;
    QLineEdit* m_minDose;
    QLineEdit* m_stopAfterEndpoint;
    QLabel* m_doseCaption;
    QPushButton* m_stop;
    bool m_bSetupLocked = false;
    bool m_bMethodRun = false;
    std::optional<DosingRunEnd> m_lastRunEnd;
    int m_nProgressRange = 0;
    int m_nTickPeriodMs = 0;  // 0: the cycle's own period
    RunState m_runState;
    QString m_strProgress;  // the bar's text while a run goes on ("Dose 3 of 10")
    QTimer* m_linkWatch;
};

// Where a run stands by the dialog's progress bar: the cycle sets its range to
// maxSettleSeconds * repeat and its position to maxSettleSeconds * dosesDone + secondsSettled.
struct RunProgress {
    int dose = 1;            // in progress, 1 to repeat
    int settledSeconds = 0;  // of that dose
};
// Nothing when the numbers cannot be a run's.
std::optional<RunProgress> ReadRunProgress(int repeat, int progressMax, int progressPos);
// "Dose 3 of 10"
QString DoseOfText(int dose, int repeat);
// "Dose 3 of 10, settling 25 s"; "Dose 1 of 10" before the first second; empty when the
// numbers cannot be a run's.
QString RunProgressText(int repeat, int progressMax, int progressPos);
