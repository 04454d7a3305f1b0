// The instrument worker: work runs on its thread in order, answers come back on the owner's
// thread (and not at all to an owner that has gone), messages shown on the worker reach the
// owner's sink without holding the worker up, and the requests against the simulator.
#include "instrument/instrument_worker.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "instrument/box_protocol.h"
#include "instrument/serial_port.h"
#include "platform/com_port_names.h"
#include "platform/stop_request.h"
#include "sim/simulated_instrument.h"
#include "tests/support/run_test_clock.h"
#include "tests/support/simulated_com1.h"
#include "tests/support/worker_test_support.h"

namespace {

constexpr int kWaitMs = 20000;

// Records the messages and the thread each one was shown on.
class ThreadRecordingSink : public MessageSink {
public:
    ThreadRecordingSink() : m_previous(SetMessageSink(this)) {}
    ~ThreadRecordingSink() override { SetMessageSink(m_previous); }
    ThreadRecordingSink(const ThreadRecordingSink&) = delete;
    ThreadRecordingSink& operator=(const ThreadRecordingSink&) = delete;

    void Show(const std::string& text, const std::string& /*caption*/) override {
        texts.push_back(text);
        threads.push_back(QThread::currentThread());
    }
    std::vector<std::string> texts;
    std::vector<QThread*> threads;

private:
    MessageSink* m_previous;
};

class InstrumentWorkerTest : public ::testing::Test {
protected:
    ~InstrumentWorkerTest() override { ClearStopRequest(); }

    QThread* const m_main = QThread::currentThread();
    ThreadRecordingSink sink;
    InstrumentWorker worker;
};

TEST_F(InstrumentWorkerTest, CallRunsTheWorkThereAndTheAnswerHere) {
    std::atomic<bool> workOnWorker = false;
    QThread* answeredOn = nullptr;
    int answer = 0;
    worker.Call<int>(
        &worker,
        [&workOnWorker, this] {
            workOnWorker = QThread::currentThread() != m_main && worker.OnWorkerThread();
            return 42;
        },
        [&](int result) {
            answeredOn = QThread::currentThread();
            answer = result;
        });
    ASSERT_TRUE(QTest::qWaitFor([&answer] { return answer != 0; }, kWaitMs));
    EXPECT_TRUE(workOnWorker);
    EXPECT_EQ(answeredOn, m_main);
    EXPECT_EQ(answer, 42);
}

TEST_F(InstrumentWorkerTest, JobsRunOneAfterAnotherInTheOrderPosted) {
    std::vector<int> order;  // touched on the worker only until WaitForIdle returns
    for (int i = 0; i < 200; ++i) {
        worker.Post([&order, i] { order.push_back(i); });
    }
    worker.WaitForIdle();
    ASSERT_EQ(order.size(), 200U);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(InstrumentWorkerTest, AnAnswerForAnOwnerThatHasGoneIsDropped) {
    auto context = std::make_unique<QObject>();
    std::atomic<bool> release = false;
    bool answered = false;
    worker.Call<int>(
        context.get(),
        [&release] {
            while (!release) {
                QThread::yieldCurrentThread();
            }
            return 1;
        },
        [&answered](int) { answered = true; });
    context.reset();
    release = true;
    // An answer to a live owner posted after it arrives after any answer to the dead one.
    bool later = false;
    worker.Call<int>(
        &worker, [] { return 2; }, [&later](int) { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&later] { return later; }, kWaitMs));
    EXPECT_FALSE(answered);
}

TEST_F(InstrumentWorkerTest, AMessageShownOnTheWorkerReachesTheOwnersSinkWithoutWaiting) {
    std::atomic<bool> workerWentOn = false;
    worker.Post([&workerWentOn] {
        ShowMessage("Burette timeout");
        workerWentOn = true;
    });
    worker.WaitForIdle();
    // The owner has not turned its event loop since, so nobody can have seen the message yet.
    EXPECT_TRUE(workerWentOn);
    EXPECT_TRUE(sink.texts.empty());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sink.texts.empty(); }, kWaitMs));
    EXPECT_EQ(sink.texts, std::vector<std::string>{"Burette timeout"});
    EXPECT_EQ(sink.threads, std::vector<QThread*>{m_main});
}

// COM1 on a simulated instrument that answers at once, with the program's sleeps skipped.
class WorkerRequestTest : public InstrumentWorkerTest {
protected:
    void SetUp() override {
        SimOptions options;
        options.doseRateMlPerSecond = 0.0;
        options.scriptedPotentialsMv = {123.0};
        ASSERT_NO_FATAL_FAILURE(sim.Start(options));
    }
    void TearDown() override {
        OnWorker(worker, [] { g_serialPort.Close(); });
        sim.Stop();
    }

    ConnectResult ConnectAndWait(int port) {
        QSignalSpy finished(&worker, &InstrumentWorker::connectFinished);
        worker.Connect(port);
        EXPECT_TRUE(finished.wait(kWaitMs));
        return finished.isEmpty() ? ConnectResult{} : finished[0][0].value<ConnectResult>();
    }

    RunTestClock clock;
    SimulatedCom1 sim;
};

TEST_F(WorkerRequestTest, ConnectInitialisesTheBuretteAndLeavesThePortOpen) {
    const ConnectResult connect = ConnectAndWait(0);
    EXPECT_TRUE(connect.Connected());
    EXPECT_EQ(connect.fault, LinkFault::kNone);
    EXPECT_TRUE(OnWorker<bool>(worker, [] { return g_serialPort.m_bOpen != 0; }));
    EXPECT_EQ(OnWorker<int>(worker, [] { return g_nComPort; }), 0);
    EXPECT_EQ(sim->BuretteCommands().back(), "I") << "the last ready poll of the start-up";
}

TEST_F(WorkerRequestTest, ConnectToAPortThatCannotOpenSaysSoAndLeavesItClosed) {
    SetComPortDevice(3, "/nonexistent/quorvane");
    const ConnectResult connect = ConnectAndWait(3);
    SetComPortDevice(3, "");
    EXPECT_FALSE(connect.Connected());
    EXPECT_EQ(connect.result, 1);
    EXPECT_FALSE(OnWorker<bool>(worker, [] { return g_serialPort.m_bOpen != 0; }));
}

TEST_F(WorkerRequestTest, AConnectCancelledTooLateToCutAWaitShortLeavesNoConnection) {
    // A stop requested before the worker even starts is the latest possible cancel.
    RequestStop();
    const ConnectResult connect = ConnectAndWait(0);
    EXPECT_FALSE(connect.Connected());
    EXPECT_FALSE(OnWorker<bool>(worker, [] { return g_serialPort.m_bOpen != 0; }));
}

TEST_F(WorkerRequestTest, ReadPotentialAndInitAnswerWithTheirFaults) {
    ASSERT_TRUE(ConnectAndWait(0).Connected());
    QSignalSpy read(&worker, &InstrumentWorker::potentialRead);
    worker.ReadPotential(kElectrodeInput);
    ASSERT_TRUE(read.wait(kWaitMs));
    EXPECT_NEAR(read[0][0].toDouble() * kMvPerVolt, 123.0, 0.1);
    EXPECT_EQ(read[0][1].value<LinkFault>(), LinkFault::kNone);

    QSignalSpy init(&worker, &InstrumentWorker::initFinished);
    worker.Init();
    ASSERT_TRUE(init.wait(kWaitMs));
    EXPECT_TRUE(init[0][0].toBool());
}

TEST_F(WorkerRequestTest, AVanishedDeviceIsReportedOnce) {
    ASSERT_TRUE(ConnectAndWait(0).Connected());
    QSignalSpy lost(&worker, &InstrumentWorker::deviceLost);
    sim->Disappear();
    worker.Post([] { ReadPotential(kElectrodeInput); });
    worker.Post([] { ReadPotential(kElectrodeInput); });  // the port is closed by now
    ASSERT_TRUE(lost.wait(kWaitMs));
    worker.WaitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(lost.size(), 1);
    EXPECT_FALSE(OnWorker<bool>(worker, [] { return g_serialPort.m_bOpen != 0; }));
}

TEST_F(WorkerRequestTest, ShutdownAfterAStopStillShutsTheBuretteDown) {
    ASSERT_TRUE(ConnectAndWait(0).Connected());
    const std::size_t before = sim->BuretteCommands().size();
    RequestStop();  // as when a run was stopped just before
    QSignalSpy shutdown(&worker, &InstrumentWorker::shutdownFinished);
    worker.Shutdown();
    ASSERT_TRUE(shutdown.wait(kWaitMs));
    const std::vector<std::string> commands = sim->BuretteCommands();
    ASSERT_GT(commands.size(), before);
    EXPECT_EQ(commands[before], "DOS\r\n");
    EXPECT_EQ(commands.back(), "REM OFF\r\n");
    EXPECT_FALSE(StopRequested());
    EXPECT_FALSE(OnWorker<bool>(worker, [] { return g_serialPort.m_bOpen != 0; }));
}

// A job that throws ends with a message, not with the program; the jobs after it still run.
TEST_F(InstrumentWorkerTest, AJobThatThrowsIsReportedAndTheWorkerGoesOn) {
    worker.Post([] { throw std::runtime_error("the table was empty"); });
    std::atomic<bool> later = false;
    worker.Post([&later] { later = true; });
    worker.WaitForIdle();
    EXPECT_TRUE(later);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sink.texts.empty(); }, kWaitMs));
    EXPECT_EQ(sink.texts[0], kInternalErrorText + "the table was empty.");
    EXPECT_EQ(sink.threads[0], m_main);
}

// Answers questions on the thread that shows messages, and records where it was asked.
class AnsweringSink : public ThreadRecordingSink {
public:
    Answer Ask(const std::string& text, QuestionButtons /*buttons*/,
               const std::string& /*caption*/) override {
        asked.push_back(text);
        askedOn.push_back(QThread::currentThread());
        return Answer::kYes;
    }
    std::vector<std::string> asked;
    std::vector<QThread*> askedOn;
};

// A question asked on the worker is answered on the owner's thread, whether the owner is
// in its event loop or waiting for the worker to be idle.
TEST(InstrumentWorkerQuestionTest, IsAnsweredOnTheOwnersThread) {
    AnsweringSink sink;
    InstrumentWorker worker;
    QThread* const main = QThread::currentThread();
    std::atomic<int> yes = 0;
    const auto ask = [&yes] {
        if (AskQuestion("Go on?", QuestionButtons::kYesNo) == Answer::kYes) {
            ++yes;
        }
    };
    worker.Post(ask);
    ASSERT_TRUE(QTest::qWaitFor([&yes] { return yes == 1; }, kWaitMs)) << "in the event loop";
    worker.Post(ask);
    worker.WaitForIdle();
    EXPECT_EQ(yes, 2) << "while the owner waits";
    EXPECT_EQ(sink.asked, (std::vector<std::string>{"Go on?", "Go on?"}));
    EXPECT_EQ(sink.askedOn, (std::vector<QThread*>{main, main}));
}

}  // namespace
