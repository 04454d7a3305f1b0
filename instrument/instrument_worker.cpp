#include "instrument/instrument_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/serial_port.h"
#include "platform/stop_request.h"

JobQueue::JobQueue() : m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

JobQueue::~JobQueue() {
    // Jobs never run are dropped here, on the owner of the queue, once nobody posts any more.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.clear();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

void JobQueue::Post(Job job) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void JobQueue::Serve() {
    m_notifier = std::make_unique<QSocketNotifier>(m_wakeFd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { RunAll(); });
}

void JobQueue::StopServing() {
    m_notifier.reset();
}

void JobQueue::RunAll() {
    std::uint64_t posted = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &posted, sizeof posted);
    // One job at a time: a job that runs a modal loop leaves the rest to a nested call.
    while (Job job = Take()) {
        job();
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
            connect.initialised = BuretteInit(kBuretteChannel) == 1;
        }
        connect.fault = TakeLinkFault();
        if (connect.fault == LinkFault::kNone && StopRequested()) {
            connect.fault = LinkFault::kStopped;
        }
        // A fault, or a cancel that came too late to cut a wait short, leaves no half-made
        // connection behind.
        if (connect.fault != LinkFault::kNone) {
            connect.initialised = false;
        }
        if (!connect.Connected()) {
            g_serialPort.Close();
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
        // A stop that ended a run must not cut the shutdown short.
        ClearStopRequest();
        if (g_serialPort.m_bOpen) {
            BuretteShutdown(kBuretteChannel);
        }
        g_serialPort.Close();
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
    std::mutex mutex;
    std::condition_variable idle;
    bool done = false;
    PostUnwatched([&] {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        idle.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [&done] { return done; });
}

void InstrumentWorker::ForwardingSink::Show(const std::string& text, const std::string& caption) {
    // Not guarded: a message outlives the window that caused it.
    m_worker.m_ownerJobs.Post([text, caption] { ShowMessage(text, caption); });
}
