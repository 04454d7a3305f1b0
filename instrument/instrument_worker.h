#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "instrument/box_protocol.h"
#include "instrument/link_fault.h"
#include "platform/message_box.h"

class QSocketNotifier;

// Runs functions on one thread, in the order posted, from that thread's Qt event loop; a
// function that runs a modal loop lets the later ones run inside it. Posting takes a plain
// mutex and wakes the thread through a file descriptor, never through a Qt event, so
// ThreadSanitizer sees every hand-over even though Qt's own locks are hidden from it.
class JobQueue {
public:
    using Job = std::function<void()>;

    JobQueue();
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // From any thread.
    void Post(Job job);
    // On the thread that is to run the jobs, which has a Qt event loop: from now on, until
    // StopServing on the same thread.
    void Serve();
    void StopServing();

private:
    void RunAll();
    Job Take();

    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    int m_wakeFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// What Connect found: InstrumentConnect's result, whether the burette initialised, and the
// first fault of the exchange.
struct ConnectResult {
    int result = kConnectNoPort;  // InstrumentConnect's
    bool initialised = false;
    LinkFault fault = LinkFault::kNone;
    // The port is open and the burette ready for a run.
    bool Connected() const { return result == kConnectOk && initialised; }
};

// The one thread that talks to the instrument. It owns g_serialPort and calls the protocol
// and burette functions unchanged, so their waits never hold up the window. This object
// lives on the thread that made it (the owner); the requests below run on the worker thread
// in the order given, and their results come back to the owner as queued signals. Messages
// that the instrument functions show on the worker thread reach the owner's message sink
// without holding the worker up.
class InstrumentWorker : public QObject {
    Q_OBJECT

public:
    explicit InstrumentWorker(QObject* parent = nullptr);
    // Lets what was posted finish (callers request a stop first when they want it short),
    // then ends the thread.
    ~InstrumentWorker() override;
    InstrumentWorker(const InstrumentWorker&) = delete;
    InstrumentWorker& operator=(const InstrumentWorker&) = delete;

    // Requests, from the owner's thread; each answers with the signal of its name.
    // Connect sets g_nComPort, connects and initialises the burette; unless both succeed with
    // no fault noted and no stop requested meanwhile, it leaves the port closed.
    void Connect(int port);
    void Init();                    // BuretteInit on the burette channel
    void ReadPotential(int input);  // volts of an analog input
    // Clears the stop request, shuts the burette down when the port is open, closes the port.
    void Shutdown();

    // Any other instrument work (a first point, a dosing run). Runs on the worker thread.
    void Post(std::function<void()> work);
    // Runs work on the worker thread, then done with its result on the owner's thread unless
    // context has been destroyed by then. From the owner's thread.
    template <class Result>
    void Call(QObject* context, std::function<Result()> work, std::function<void(Result)> done);
    // From the worker thread: runs job on the owner's thread, unless context (made on the
    // owner's thread) has been destroyed by then.
    void PostToOwner(QPointer<QObject> context, std::function<void()> job);
    // On the worker thread: runs work and tells the owner (deviceLost) if the port it found
    // open was closed when work returned, which only a vanished device does.
    void RunWatched(const std::function<void()>& work);
    // Blocks the owner until everything posted so far has run. Never from the worker thread.
    void WaitForIdle();
    bool OnWorkerThread() const { return QThread::currentThread() == &m_thread; }

signals:
    void connectFinished(const ConnectResult& result);
    void initFinished(bool initialised, LinkFault fault);
    void potentialRead(double volts, LinkFault fault);
    void shutdownFinished();
    // The device went away during a request; the port is closed.
    void deviceLost();

private:
    class ForwardingSink : public MessageSink {
    public:
        explicit ForwardingSink(InstrumentWorker& worker) : m_worker(worker) {}
        void Show(const std::string& text, const std::string& caption) override;

    private:
        InstrumentWorker& m_worker;
    };

    // The worker thread: serves the worker's queue until told to quit, and says when it has
    // let go of everything of ours.
    class Thread : public QThread {
    public:
        explicit Thread(InstrumentWorker& worker) : m_worker(worker) {}
        void WaitUntilDone();

    protected:
        void run() override;

    private:
        InstrumentWorker& m_worker;
        std::mutex m_mutex;
        std::condition_variable m_doneChanged;
        bool m_done = false;
    };

    void PostUnwatched(std::function<void()> work);

    JobQueue m_workerJobs;  // served by m_thread
    JobQueue m_ownerJobs;   // served by the owner's thread
    ForwardingSink m_forwardingSink{*this};
    Thread m_thread{*this};
};

template <class Result>
void InstrumentWorker::Call(QObject* context, std::function<Result()> work,
                            std::function<void(Result)> done) {
    QPointer<QObject> guard(context);
    Post([this, guard, work = std::move(work), done = std::move(done)] {
        Result result = work();
        PostToOwner(guard, [done, result] { done(result); });
    });
}
