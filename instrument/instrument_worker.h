#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "instrument/box_protocol.h"
#include "instrument/link_fault.h"
#include "platform/message_box.h"

// Runs functions on one thread, in the order posted, from that thread's Qt event loop.
// Posting takes a plain mutex (so ThreadSanitizer sees every hand-over of a job) and wakes the
// serving thread with one queued call on a small object that lives there, which works on every
// platform Qt runs on. A job that throws does not end the program: the exception is caught
// at this boundary and handed to the queue's failure handler.
class JobQueue {
public:
    using Job = std::function<void()>;
    // Told, inside the catch block, that a job threw; on the serving thread.
    using FailureHandler = std::function<void()>;

    explicit JobQueue(FailureHandler onFailure);
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // From any thread. Jobs posted before Serve run once it is called.
    void Post(Job job);
    // On the thread that is to run the jobs, which has a Qt event loop: from now on, until
    // StopServing on the same thread.
    void Serve();
    void StopServing();

private:
    class Waker;

    void RunAll();
    Job Take();
    void WakeLocked();

    const FailureHandler m_onFailure;
    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    std::unique_ptr<Waker> m_waker;  // guarded by m_mutex; made and destroyed where it serves
    bool m_wakePending = false;      // a queued call is on its way to run the jobs
};

// Shown when a job on the worker failed unexpectedly; the reason follows.
inline const std::string kInternalErrorText =
    "Quorvane met an internal error and stopped the instrument's work: ";
// Inside a catch block: kInternalErrorText with what the exception in flight says.
std::string InternalErrorMessage();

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
// without holding the worker up; a question waits for the owner's answer. A job that throws
// ends with a message instead of ending the program.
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
    // no fault noted and no stop requested meanwhile, it lets go of the burette (its shutdown,
    // while the box answers: a cancelled or failed start-up never leaves it in remote mode)
    // and closes the port.
    void Connect(int port);
    void Init();                    // BuretteInit on the burette channel
    void ReadPotential(int input);  // volts of an analog input
    // ShutdownInstrument: clears the stop request, shuts the burette down as far as the box
    // answers, closes the port.
    void Shutdown();

    // The ways to give the worker work, and their rules:
    // - Post: any instrument or store work (a first point, a dosing run, clearing the store);
    //   runs on the worker thread after everything posted before it, watched for a lost
    //   device.
    // - Call: Post with a result that comes back to the owner's thread (done), unless
    //   context has been destroyed by then. From the owner's thread.
    // - PostToOwner: from the worker thread, job on the owner's thread unless context (made
    //   on the owner's thread) has been destroyed by then.
    // - WaitForIdle: blocks the owner until everything posted so far has run; questions the
    //   worker asks meanwhile are answered. Never from the worker thread.
    void Post(std::function<void()> work);
    template <class Result>
    void Call(QObject* context, std::function<Result()> work, std::function<void(Result)> done);
    void PostToOwner(QPointer<QObject> context, std::function<void()> job);
    void WaitForIdle();
    // On the worker thread: runs work and tells the owner (deviceLost) if the port it found
    // open was closed when work returned, which only a vanished device does.
    void RunWatched(const std::function<void()>& work);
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
        Answer Ask(const std::string& text, QuestionButtons buttons,
                   const std::string& caption) override;

    private:
        InstrumentWorker& m_worker;
    };

    // A question from the worker, answered on the owner's thread.
    struct Question {
        std::function<Answer()> ask;
        std::optional<Answer> answer;
    };
    void AnswerQuestions();
    static void ReportJobFailure();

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

    JobQueue m_workerJobs{&ReportJobFailure};  // served by m_thread
    JobQueue m_ownerJobs{&ReportJobFailure};   // served by the owner's thread
    std::mutex m_questionMutex;
    std::condition_variable m_questionChanged;
    std::deque<Question*> m_questions;  // asked, not answered yet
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
