#include "instrument/instrument_worker.h"

#include <QCoreApplication>
#include <QEvent>
#include <exception>

#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/serial_port.h"
#include "platform/stop_request.h"

// Lives on the serving thread; one posted event makes it run the queue there.
class JobQueue::Waker : public QObject {
public:
    explicit Waker(JobQueue& queue) : m_queue(queue) {}
    static QEvent::Type WakeEvent() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    bool event(QEvent* e) override {
        // The wake was made under the queue's mutex; looking at it under the same mutex
        // makes the hand-over one that ThreadSanitizer sees (Qt's own locks it cannot).
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(m_queue.m_mutex);
            wake = e->type() == WakeEvent();
        }
        if (!wake) {
            return QObject::event(e);
        }
        m_queue.RunAll();
        return true;
    }

private:
    JobQueue& m_queue;
};

JobQueue::JobQueue(FailureHandler onFailure) : m_onFailure(std::move(onFailure)) {}

JobQueue::~JobQueue() {
    // Jobs never run are dropped here, on the owner of the queue, once nobody posts any more.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.clear();
}

void JobQueue::Post(Job job) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
    WakeLocked();
}

void JobQueue::WakeLocked() {
    // Under the mutex, so the waker cannot go away meanwhile; one wake covers every job
    // posted until it runs.
    if (m_waker && !m_wakePending) {
        m_wakePending = true;
        QCoreApplication::postEvent(m_waker.get(), new QEvent(Waker::WakeEvent()));
    }
}

void JobQueue::Serve() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_waker = std::make_unique<Waker>(*this);
    if (!m_jobs.empty()) {
        WakeLocked();
    }
}

void JobQueue::StopServing() {
    std::unique_ptr<Waker> waker;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        waker = std::move(m_waker);
        m_wakePending = false;
    }
    // Destroyed outside the lock; Qt drops the wake still on its way to it.
}

void JobQueue::RunAll() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_wakePending = false;
    }
    // One job at a time: a job that runs a modal loop leaves the rest to a nested call.
    while (Job job = Take()) {
        try {
            job();
        } catch (...) {
            m_onFailure();
        }
    }
}

JobQueue::Job JobQueue::Take() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_jobs.empty()) {
        return nullptr;
    }
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    return job;
}

void InstrumentWorker::Thread::run() {
    m_worker.m_workerJobs.Serve();
    SetThreadMessageSink(&m_worker.m_forwardingSink);
    exec();
    SetThreadMessageSink(nullptr);
    m_worker.m_workerJobs.StopServing();
    // The last that this thread does with anything of ours; Qt's own ending follows.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_doneChanged.notify_all();
}

void InstrumentWorker::Thread::WaitUntilDone() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_doneChanged.wait(lock, [this] { return m_done; });
}

InstrumentWorker::InstrumentWorker(QObject* parent) : QObject(parent) {
    m_ownerJobs.Serve();
    m_thread.setObjectName(QStringLiteral("instrument"));
    m_thread.start();
}

InstrumentWorker::~InstrumentWorker() {
    WaitForIdle();  // answers any question the last jobs ask
    PostUnwatched([this] { m_thread.quit(); });
    m_thread.WaitUntilDone();
    m_thread.wait();
    m_ownerJobs.StopServing();
}

void InstrumentWorker::Connect(int port) {
    std::function<ConnectResult()> work = [port] {
        TakeLinkFault();  // only this exchange's faults count
        g_nComPort = port;
        ConnectResult connect;
        connect.result = InstrumentConnect();
        if (connect.result == kConnectOk) {
            connect.initialised = BuretteInit(kBuretteChannel) == kBuretteInitOk;
        }
        connect.fault = TakeLinkFault();
        if (connect.fault == LinkFault::kNone && StopRequested()) {
            connect.fault = LinkFault::kStopped;
        }
        // A fault, or a cancel that came too late to cut a wait short, leaves no half-made
        // connection behind, and no burette in remote mode while its box answers.
        if (connect.fault != LinkFault::kNone) {
            connect.initialised = false;
        }
        if (!connect.Connected()) {
            ShutdownInstrument(true);
            TakeLinkFault();
        }
        return connect;
    };
    PostUnwatched([this, work] {
        const ConnectResult connect = work();
        m_ownerJobs.Post([this, connect] { emit connectFinished(connect); });
    });
}

void InstrumentWorker::Init() {
    Call<std::pair<bool, LinkFault>>(
        this,
        [] {
            TakeLinkFault();
            const bool initialised = BuretteInit(kBuretteChannel) == 1;
            return std::pair{initialised, TakeLinkFault()};
        },
        [this](std::pair<bool, LinkFault> init) { emit initFinished(init.first, init.second); });
}

void InstrumentWorker::ReadPotential(int input) {
    Call<std::pair<double, LinkFault>>(
        this,
        [input] {
            TakeLinkFault();
            const double volts = ::ReadPotential(input);
            return std::pair{volts, TakeLinkFault()};
        },
        [this](std::pair<double, LinkFault> reading) {
            emit potentialRead(reading.first, reading.second);
        });
}

void InstrumentWorker::Shutdown() {
    PostUnwatched([this] {
        ShutdownInstrument();
        TakeLinkFault();
        m_ownerJobs.Post([this] { emit shutdownFinished(); });
    });
}

void InstrumentWorker::Post(std::function<void()> work) {
    PostUnwatched([this, work = std::move(work)] { RunWatched(work); });
}

void InstrumentWorker::PostUnwatched(std::function<void()> work) {
    m_workerJobs.Post(std::move(work));
}

void InstrumentWorker::PostToOwner(QPointer<QObject> context, std::function<void()> job) {
    m_ownerJobs.Post([context = std::move(context), job = std::move(job)] {
        if (context) {
            job();
        }
    });
}

void InstrumentWorker::RunWatched(const std::function<void()>& work) {
    const bool wasOpen = g_serialPort.m_bOpen != 0;
    work();
    if (wasOpen && !g_serialPort.m_bOpen) {
        m_ownerJobs.Post([this] { emit deviceLost(); });
    }
}

void InstrumentWorker::WaitForIdle() {
    Q_ASSERT(!OnWorkerThread());
    // On the heap and shared: the job never writes into a frame that has gone.
    const auto done = std::make_shared<bool>(false);
    PostUnwatched([this, done] {
        const std::lock_guard<std::mutex> lock(m_questionMutex);
        *done = true;
        m_questionChanged.notify_all();
    });
    std::unique_lock<std::mutex> lock(m_questionMutex);
    for (;;) {
        m_questionChanged.wait(lock, [this, &done] { return *done || !m_questions.empty(); });
        if (*done) {
            return;
        }
        // The worker waits for an answer that only this thread can give.
        lock.unlock();
        AnswerQuestions();
        lock.lock();
    }
}

void InstrumentWorker::AnswerQuestions() {
    for (;;) {
        Question* question = nullptr;
        {
            const std::lock_guard<std::mutex> lock(m_questionMutex);
            if (m_questions.empty()) {
                return;
            }
            question = m_questions.front();
            m_questions.pop_front();
        }
        const Answer answer = question->ask();
        const std::lock_guard<std::mutex> lock(m_questionMutex);
        question->answer = answer;
        m_questionChanged.notify_all();
    }
}

std::string InternalErrorMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return kInternalErrorText + e.what() + ".";
    } catch (...) {
        return kInternalErrorText + "an unknown error.";
    }
}

void InstrumentWorker::ReportJobFailure() {
    ShowMessage(InternalErrorMessage());
}

void InstrumentWorker::ForwardingSink::Show(const std::string& text, const std::string& caption) {
    // Not guarded: a message outlives the window that caused it.
    m_worker.m_ownerJobs.Post([text, caption] { ShowMessage(text, caption); });
}

Answer InstrumentWorker::ForwardingSink::Ask(const std::string& text, QuestionButtons buttons,
                                             const std::string& caption) {
    Question question{[text, buttons, caption] { return AskQuestion(text, buttons, caption); },
                      std::nullopt};
    {
        const std::lock_guard<std::mutex> lock(m_worker.m_questionMutex);
        m_worker.m_questions.push_back(&question);
        m_worker.m_questionChanged.notify_all();
    }
    m_worker.m_ownerJobs.Post([worker = &m_worker] { worker->AnswerQuestions(); });
    std::unique_lock<std::mutex> lock(m_worker.m_questionMutex);
    m_worker.m_questionChanged.wait(lock, [&question] { return question.answer.has_value(); });
    return *question.answer;
}
