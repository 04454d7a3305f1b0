#include "dosing/dosing_run.h"

#include <QTimer>

#include "instrument/instrument_worker.h"

DosingRun::DosingRun(InstrumentWorker& worker, QObject* windowObject, DosingRunWindow& window,
                     DosingInstrument& instrument, TitrationData& data)
    : worker_(worker),
      windowObject_(windowObject),
      window_(window),
      cycle_(*this, instrument, data) {}

DosingRun::~DosingRun() = default;

void DosingRun::Start(const DosingSetup& setup, int tickPeriodMs) {
    held_.store(false);
    worker_.Post([self = shared_from_this(), setup, tickPeriodMs] {
        self->tickPeriodMs_ = tickPeriodMs;
        self->stopAsked_ = false;
        self->cycle_.Start(setup);
        self->ReportState(true);
    });
}

void DosingRun::Stop() {
    worker_.Post([self = shared_from_this()] {
        self->stopAsked_ = self->stopAsked_ || self->cycle_.Running();
        self->cycle_.Stop();
        self->ReportState(false);
    });
}

void DosingRun::Release(std::shared_ptr<DosingRun> run) {
    InstrumentWorker& worker = run->worker_;
    // The job holds the last reference, so the run dies on the worker thread with its timer.
    worker.Post([run = std::move(run)]() mutable {
        run->cycle_.Stop();
        run->timer_.reset();
        run.reset();
    });
    worker.WaitForIdle();
}

bool DosingRun::StartTickTimer(int periodMs) {
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        // A coarse timer may fire 5 % late; the settling rule counts ticks as five seconds.
        timer_->setTimerType(Qt::PreciseTimer);
        // A tick that outlasts the period is followed by one tick at once, never a backlog.
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { OnTick(); });
    }
    // Starting again restarts the period.
    timer_->start(tickPeriodMs_ > 0 ? tickPeriodMs_ : periodMs);
    return timer_->isActive();
}

void DosingRun::StopTickTimer() {
    if (timer_) {
        timer_->stop();
    }
}

void DosingRun::OnTick() {
    if (held_.load()) {
        return;  // the timer goes on; the run resumes at the next tick after its release
    }
    // The timer's call comes from Qt's event loop, which no exception may cross.
    try {
        worker_.RunWatched([this] { cycle_.Tick(); });
    } catch (...) {
        cycle_.Abort(InternalErrorMessage());
    }
    ReportState(false);
}

void DosingRun::ReportState(bool always) {
    const bool running = cycle_.Running();
    if (!always && running == reportedRunning_) {
        return;
    }
    const bool ended = reportedRunning_ && !running;
    reportedRunning_ = running;
    if (!running) {
        const RunState endedState = EndedRunState(cycle_, stopAsked_);
        ToWindow([endedState](DosingRunWindow& window) { window.RunEnded(endedState); });
    }
    if (ended) {
        const DosingRunEnd end{
            cycle_.EndFault() == LinkFault::kNone &&
                (cycle_.DosesDone() >= cycle_.Setup().repeat || cycle_.StoppedAfterEndpoint() ||
                 cycle_.MaxVolumeReached() || cycle_.EndpointReached()),
            cycle_.EndFault(), cycle_.DosesDone()};
        ToWindow([end](DosingRunWindow& window) { window.RunEndedAs(end); });
    }
    ToWindow([running](DosingRunWindow& window) { window.RunStateChanged(running); });
}

void DosingRun::ToWindow(std::function<void(DosingRunWindow&)> call) {
    DosingRunWindow* window = &window_;
    worker_.PostToOwner(windowObject_, [window, call = std::move(call)] { call(*window); });
}

void DosingRun::SetVoltageText(const std::string& text) {
    ToWindow([text](DosingRunWindow& window) { window.SetVoltageText(text); });
}

void DosingRun::SetProgressRange(int maximum) {
    ToWindow([maximum](DosingRunWindow& window) { window.SetProgressRange(maximum); });
}

void DosingRun::SetProgressPos(int position) {
    ToWindow([position](DosingRunWindow& window) { window.SetProgressPos(position); });
}

void DosingRun::SetSetupLocked(bool locked) {
    ToWindow([locked](DosingRunWindow& window) { window.SetSetupLocked(locked); });
}

void DosingRun::RefreshFields() {
    ToWindow([](DosingRunWindow& window) { window.RefreshFields(); });
}
