#pragma once

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

#include "dosing/dosing_cycle.h"
#include "dosing/run_state.h"

class InstrumentWorker;
class QObject;
class QTimer;

// The window of a dosing run, on its own thread: it shows the cycle and hears when the run
// starts and ends.
// How a run ended, for a window that records it (a determination's status).
struct DosingRunEnd {
    bool completed = false;  // its doses, its endpoint or its largest volume: no stop, no fault
    LinkFault fault = LinkFault::kNone;  // kStopped after Stop
    int dosesDone = 0;
};

class DosingRunWindow : public DosingCycleDisplay {
public:
    // After every Start, and whenever the run ends (its last dose, Stop, a fault).
    virtual void RunStateChanged(bool running) = 0;
    // Just before RunStateChanged(false): how the run ended.
    virtual void RunEnded(const RunState& /*state*/) {}
    // Once a started run has ended, just before RunStateChanged(false): how, for a window
    // that records it (a determination's status).
    virtual void RunEndedAs(const DosingRunEnd& /*end*/) {}
};

// The dosing cycle of one window, run where the instrument is: on the instrument worker's
// thread, ticked by a timer there, so a dose that takes a minute never holds the window up.
// What the cycle shows reaches the window through queued calls, and only while the window
// lives. The window calls Start and Stop on its own thread; they run on the worker in order.
class DosingRun : public std::enable_shared_from_this<DosingRun>, private DosingCycleOwner {
public:
    // windowObject is the QObject of window; both live on the calling thread.
    DosingRun(InstrumentWorker& worker, QObject* windowObject, DosingRunWindow& window,
              DosingInstrument& instrument, TitrationData& data);
    // On the worker thread (see Release).
    ~DosingRun() override;
    DosingRun(const DosingRun&) = delete;
    DosingRun& operator=(const DosingRun&) = delete;

    // tickPeriodMs: real milliseconds between ticks, 0 for the cycle's own period; the cycle
    // still counts every tick as five seconds.
    void Start(const DosingSetup& setup, int tickPeriodMs = 0);
    // Ends the run in progress as Stop and Exit do. The caller requests a stop first when a
    // tick in progress is to be cut short.
    void Stop();
    // From the window's thread, at once: while held, no tick of the run starts a dose (or
    // counts settling time); released, the run goes on from the tick it held at. A tick in
    // progress finishes its exchange. Start releases it.
    void HoldDoses(bool held) { held_.store(held); }
    // Ends any run and lets it go: it is destroyed on the worker thread. Returns once that has
    // happened, so the instrument and the store given to it may go too.
    static void Release(std::shared_ptr<DosingRun> run);

protected:
    // The tick timer on the worker thread; a test refuses it.
    bool StartTickTimer(int periodMs) override;

private:
    void StopTickTimer() override;
    bool DosesHeld() const override { return held_.load(); }
    void SetVoltageText(const std::string& text) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPos(int position) override;
    void SetSetupLocked(bool locked) override;
    void RefreshFields() override;

    void OnTick();
    void ReportState(bool always);
    void ToWindow(std::function<void(DosingRunWindow&)> call);

    InstrumentWorker& worker_;
    QPointer<QObject> windowObject_;  // made on the window's thread, only copied elsewhere
    DosingRunWindow& window_;         // used on the window's thread only
    // Used on the worker thread only, after construction.
    DosingCycle cycle_;
    std::unique_ptr<QTimer> timer_;
    int tickPeriodMs_ = 0;
    bool reportedRunning_ = false;
    bool stopAsked_ = false;  // the window's Stop ended the run in progress
    std::atomic<bool> held_{false};
};
