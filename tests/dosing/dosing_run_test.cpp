// The dosing cycle run on the instrument worker: it ticks there, what it shows arrives on the
// window's thread, the store can be read while it grows, and Stop or a window that goes away
// ends the run with every dose given in the store.
#include "dosing/dosing_run.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "instrument/instrument_worker.h"
#include "platform/stop_request.h"
#include "tests/dosing/dosing_fakes.h"

namespace {

constexpr int kTickMs = 5;
constexpr int kWaitMs = 20000;

double Distinct(int read) {
    return 0.125 + read / 1024.0;
}

// The window's side of a run: what it was shown, in order, and whether any of it arrived on
// another thread than its own.
class RecordingRunWindow : public QObject, public DosingRunWindow {
public:
    void SetVoltageText(const std::string& text) override { Note("voltage " + text); }
    void SetProgressRange(int maximum) override { Note("range " + std::to_string(maximum)); }
    void SetProgressPos(int position) override { Note("pos " + std::to_string(position)); }
    void SetSetupLocked(bool locked) override { Note(locked ? "locked" : "released"); }
    void RefreshFields() override { Note("refresh"); }
    void RunStateChanged(bool nowRunning) override {
        Note(nowRunning ? "running" : "ended");
        running = nowRunning;
        ++states;
    }

    std::vector<std::string> calls;
    bool running = false;
    int states = 0;
    bool offThread = false;

private:
    void Note(std::string call) {
        offThread = offThread || QThread::currentThread() != thread();
        calls.push_back(std::move(call));
    }
};

class WorkerDosingRunTest : public ::testing::Test {
protected:
    WorkerDosingRunTest() {
        StoreFirstPoint(data, kInitialMl, 0.0);
        TakeLinkFault();
        instrument.volts = [this](int read) {
            readOffMain = readOffMain && QThread::currentThread() != m_main;
            return Distinct(read);
        };
    }
    ~WorkerDosingRunTest() override {
        if (run) {
            DosingRun::Release(std::move(run));
        }
        ClearStopRequest();
    }

    bool WaitForEnd() {
        return QTest::qWaitFor([this] { return window.states >= 2 && !window.running; }, kWaitMs);
    }

    static constexpr double kInitialMl = 40.0;
    QThread* const m_main = QThread::currentThread();
    std::atomic<bool> readOffMain = true;
    RecordingMessageSink sink;
    std::unique_ptr<TitrationData> store = std::make_unique<TitrationData>();
    TitrationData& data = *store;
    FakeInstrument instrument;
    InstrumentWorker worker;
    RecordingRunWindow window;
    std::shared_ptr<DosingRun> run =
        std::make_shared<DosingRun>(worker, &window, window, instrument, data);
};

TEST_F(WorkerDosingRunTest, TicksOnTheWorkerAndShowsOnTheWindowsThreadWhileTheStoreIsRead) {
    DosingSetup setup;
    setup.maxSettleMin = 0.1;  // a point on the tick after each dose
    setup.repeat = 3;
    run->Start(setup, kTickMs);
    // Read every published point while the worker appends: each must be complete.
    bool complete = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const int count = PublishedCount(data);
            for (int i = 1; i < count; ++i) {
                complete = complete && data.volume[i] == kInitialMl + i &&
                           data.potential[i] == Distinct(2 * i - 1) * 1000.0;
            }
            return window.states >= 2 && !window.running;
        },
        kWaitMs));
    worker.WaitForIdle();
    EXPECT_TRUE(complete);
    EXPECT_TRUE(readOffMain);
    EXPECT_FALSE(window.offThread);
    ASSERT_EQ(data.count, 4);
    EXPECT_EQ(instrument.reads, 6);
    ASSERT_GE(window.calls.size(), 4U);
    EXPECT_EQ(window.calls[0], "locked");
    EXPECT_EQ(window.calls[1], "range 18");
    EXPECT_EQ(window.calls[2], "pos 0");
    EXPECT_EQ(window.calls[3], "running");
    EXPECT_EQ(window.calls[4], "voltage 125.00");
    EXPECT_EQ(window.calls.back(), "ended");
    EXPECT_EQ(window.calls[window.calls.size() - 2], "released");
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(WorkerDosingRunTest, StopDuringADoseEndsTheRunWithTheDoseUnmeasured) {
    std::atomic<bool> dosing = false;
    instrument.duringDose = [&dosing] {
        dosing = true;
        // The burette's ready wait, which a stop request ends.
        while (!StopRequested()) {
            QThread::yieldCurrentThread();
        }
        NoteLinkFault(LinkFault::kStopped);
    };
    DosingSetup setup;
    run->Start(setup, kTickMs);
    ASSERT_TRUE(QTest::qWaitFor([&dosing] { return dosing.load(); }, kWaitMs));
    RequestStop();
    run->Stop();
    ASSERT_TRUE(WaitForEnd());
    worker.WaitForIdle();
    EXPECT_EQ(data.count, 1) << "no point from the reading before the dose";
    EXPECT_EQ(data.unmeasuredMl, 1.0);
    EXPECT_EQ(instrument.reads, 1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sink.messages.empty(); }, kWaitMs));
    EXPECT_EQ(sink.messages.size(), 1u) << "the unmeasured dose named, no error";
    EXPECT_EQ(window.calls.back(), "ended");
}

TEST_F(WorkerDosingRunTest, AFaultOnTheWorkerEndsTheRunAndItsMessageReachesTheWindowsThread) {
    instrument.readFaults[3] = LinkFault::kNoAnswer;
    DosingSetup setup;
    setup.maxSettleMin = 0.1;
    setup.repeat = 5;
    run->Start(setup, kTickMs);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sink.messages.empty(); }, kWaitMs));
    worker.WaitForIdle();
    EXPECT_EQ(data.count, 2) << "no point for the dose of tick 3";
    EXPECT_EQ(data.unmeasuredMl, 1.0) << "but its volume is kept";
    ASSERT_EQ(sink.messages.size(), 1U);
    EXPECT_NE(sink.messages[0].text.find(DescribeLinkFault(LinkFault::kNoAnswer)),
              std::string::npos);
}

TEST_F(WorkerDosingRunTest, ReleasingARunningRunKeepsItsDoseAndEndsIt) {
    std::atomic<int> doses = 0;
    instrument.duringDose = [&doses] { ++doses; };
    DosingSetup setup;  // a minute's settling: the dose waits for its point a long time
    run->Start(setup, kTickMs);
    ASSERT_TRUE(QTest::qWaitFor([&doses] { return doses > 0; }, kWaitMs));
    std::weak_ptr<DosingRun> released = run;
    RequestStop();
    DosingRun::Release(std::move(run));
    EXPECT_TRUE(released.expired()) << "gone, and its tick timer with it";
    EXPECT_EQ(data.count, 1);
    EXPECT_EQ(data.unmeasuredMl, 1.0);
}

// A tick that throws ends its run with a message; the program and the points go on.
TEST_F(WorkerDosingRunTest, ATickThatThrowsEndsTheRunWithAMessage) {
    instrument.volts = [](int read) -> double {
        if (read == 2) {
            throw std::runtime_error("no such input");
        }
        return 0.1;
    };
    DosingSetup setup;
    setup.maxSettleMin = 0.1;
    setup.repeat = 5;
    run->Start(setup, kTickMs);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sink.messages.empty(); }, kWaitMs));
    worker.WaitForIdle();
    EXPECT_EQ(sink.messages.back().text, kInternalErrorText + "no such input.");
    EXPECT_EQ(data.count, 2) << "the point before it is kept";
    EXPECT_EQ(window.calls.back(), "ended");
}

}  // namespace
