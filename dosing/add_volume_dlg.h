#pragma once

#include <QString>

#include "dosing/dosing_cycle.h"
#include "platform/widgets/modal_dialog.h"

class QLineEdit;
class QProgressBar;

// "Adding volume": the user sets up a run of doses and presses Start; from then on a timer
// ticks the dosing cycle, which reads the electrode, doses, waits for the potential to
// settle and appends the points to the titration data store. The voltage field and the
// progress bar follow the run; the setup stays locked until the run ends.
class CAddVolumeDlg : public ModalDialog, private DosingCycleOwner {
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

    explicit CAddVolumeDlg(QWidget* parent = nullptr,
                           DosingInstrument& instrument = LinkedInstrument(),
                           TitrationData& store = g_titrationData);
    ~CAddVolumeDlg() override;

    // Real milliseconds between ticks (5000 unless changed, for tests and demos). The cycle
    // still counts each tick as 5 seconds.
    void SetTickPeriodMs(int periodMs) { m_nTickPeriodMs = periodMs; }

    // The fields as last exchanged, and the state of the run.
    const DosingSetup& Setup() const { return m_setup; }
    const DosingCycle& Cycle() const { return m_cycle; }
    const QString& VoltageText() const { return m_strVoltage; }

    // Every ending (Exit, Escape, the close box) stops the ticks with the window.
    void done(int result) override;

protected:
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;
    // Exit: closes after validating, and ends a run in progress.
    void OnOK() override;
    void timerEvent(QTimerEvent* event) override;

    // The tick timer; protected so that a test can refuse it.
    bool StartTickTimer(int periodMs) override;
    void StopTickTimer() override;

private:
    void OnBnClickedStart();

    void SetVoltageText(const std::string& text) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPos(int position) override;
    void SetSetupLocked(bool locked) override;
    void RefreshFields() override;

    DosingSetup m_setup;  // the setup fields
    DosingCycle m_cycle;
    QString m_strVoltage;  // the last potential read, as shown
    QProgressBar* m_progress;
    QLineEdit* m_maxSettle;
    QLineEdit* m_tolerance;
    QLineEdit* m_doseVolume;
    QLineEdit* m_voltage;
    QLineEdit* m_repeat;
    QLineEdit* m_minSettle;
    int m_nTickPeriodMs = 0;  // 0: the cycle's own period
    int m_nTimerId = 0;
};
