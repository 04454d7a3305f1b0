// The cost of one box exchange through the program's serial port against the simulator,
// beside the floor of a bare one-byte round trip on a pseudo-terminal; the processor time a
// WaitSeconds costs (it sleeps, so it should be next to nothing); how long a stop request
// takes to end a burette ready wait (the goal: under a second); how long a stop takes to leave
// the link idle and in step during a dose on a slow box (the goal: one byte's reply time plus
// the drain's quiet time); and how long letting go of a silent box takes (the goal: one read
// time-out).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/link_fault.h"
#include "instrument/serial_port.h"
#include "platform/com_port_names.h"
#include "platform/message_box.h"
#include "platform/stop_request.h"
#include "sim/simulated_instrument.h"

namespace {

constexpr const char* kExchangeName = "BM_BoxSendByte";
constexpr const char* kFloorName = "BM_PtyRoundTripFloor";

void BM_BoxSendByte(benchmark::State& state) {
    SimOptions options;
    options.recordTraffic = false;
    SimulatedInstrument sim(options);
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetComPortDevice(0, sim.DevicePath());
    g_nComPort = 0;
    if (g_serialPort.Open(0, 57600, 8) != 0) {
        state.SkipWithError("cannot open the simulator's device");
        return;
    }
    for (auto _ : state) {
        BoxSendByte('x');  // answered by one reply byte, like every command byte
    }
    g_serialPort.Close();
    SetComPortDevice(0, "");
}
BENCHMARK(BM_BoxSendByte)->Unit(benchmark::kMicrosecond);

// An echo on the master side of a raw pseudo-terminal, blocking in poll() as the
// simulator does.
class PtyEcho {
public:
    PtyEcho() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::pipe(m_stop) != 0) {
            return;
        }
        m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        termios settings{};
        ::tcgetattr(m_slave, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(m_slave, TCSANOW, &settings);
        m_thread = std::thread([this] { Serve(); });
    }
    ~PtyEcho() {
        if (m_thread.joinable()) {
            const char stop = 0;
            (void)!::write(m_stop[1], &stop, 1);
            m_thread.join();
        }
        for (int fd : {m_slave, m_master, m_stop[0], m_stop[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    PtyEcho(const PtyEcho&) = delete;
    PtyEcho& operator=(const PtyEcho&) = delete;

    int Slave() const { return m_slave; }

private:
    void Serve() {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        char byte = 0;
        while (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0) {
            if ((fds[0].revents & POLLIN) && ::read(m_master, &byte, 1) == 1) {
                (void)!::write(m_master, &byte, 1);
            }
        }
    }

    int m_master = -1;
    int m_slave = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

void BM_PtyRoundTripFloor(benchmark::State& state) {
    PtyEcho echo;
    if (echo.Slave() < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    char byte = 'x';
    for (auto _ : state) {
        (void)!::write(echo.Slave(), &byte, 1);
        pollfd fd = {echo.Slave(), POLLIN, 0};
        ::poll(&fd, 1, -1);
        benchmark::DoNotOptimize(::read(echo.Slave(), &byte, 1));
    }
}
BENCHMARK(BM_PtyRoundTripFloor)->Unit(benchmark::kMicrosecond);

double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_WaitSecondsCpu(benchmark::State& state) {
    double cpuSeconds = 0.0;
    double wallSeconds = 0.0;
    for (auto _ : state) {
        const double cpuStart = ThreadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        WaitSeconds(1.0);
        wallSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        cpuSeconds += ThreadCpuSeconds() - cpuStart;
    }
    state.counters["cpu_percent_of_wall"] = 100.0 * cpuSeconds / wallSeconds;
}
BENCHMARK(BM_WaitSecondsCpu)->Iterations(3)->Unit(benchmark::kMillisecond);

// Counts the messages a stopped wait must not show.
class CountingSink : public MessageSink {
public:
    void Show(const std::string&, const std::string&) override { ++m_count; }
    int m_count = 0;
};

// Runs wait on this thread while another thread requests a stop after a delay that moves
// through the first second of the wait (so the stop lands in pauses and in exchanges
// alike); each iteration's time is from the request to the end of the wait. Between
// iterations the stop is cleared and what the cut exchange left on the line is drained.
template <class Wait>
void MeasureStop(benchmark::State& state, Wait wait) {
    using Clock = std::chrono::steady_clock;
    CountingSink sink;
    MessageSink* previousSink = SetMessageSink(&sink);
    double worstMs = 0.0;
    int iteration = 0;
    for (auto _ : state) {
        ClearStopRequest();
        TakeLinkFault();
        const auto delay = std::chrono::milliseconds((iteration++ * 173) % 1000);
        Clock::time_point stopAt;
        std::thread stopper([&stopAt, delay] {
            std::this_thread::sleep_for(delay);
            stopAt = Clock::now();
            RequestStop();
        });
        wait();
        const Clock::time_point ended = Clock::now();
        stopper.join();
        const double seconds = std::chrono::duration<double>(ended - stopAt).count();
        state.SetIterationTime(std::max(seconds, 0.0));
        worstMs = std::max(worstMs, seconds * 1000.0);
        ClearStopRequest();
        char scratch[256];
        while (g_serialPort.ReadBytesWithin(scratch, sizeof scratch, 100) > 0) {
        }
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["messages"] = sink.m_count;
    SetMessageSink(previousSink);
}

// A burette that never becomes ready: the wait polls once a second for 1000 minutes.
void BM_StopEndsReadyWait(benchmark::State& state) {
    SimOptions options;
    options.recordTraffic = false;
    options.neverReady = true;
    SimulatedInstrument sim(options);
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetComPortDevice(0, sim.DevicePath());
    g_nComPort = 0;
    if (InstrumentConnect() != kConnectOk) {
        state.SkipWithError("cannot connect to the simulator");
        return;
    }
    MeasureStop(state, [] { BuretteWaitReady(kBuretteChannel); });
    g_serialPort.Close();
    SetComPortDevice(0, "");
}
BENCHMARK(BM_StopEndsReadyWait)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

// A stop at a moment that moves through a 1 ml dose on a box that answers every byte 5 ms
// late, until the dose has returned and the link is idle. After each, a reading must come out
// exactly as the box's electrode reads: "out_of_step" counts those that did not.
void BM_StopToLinkInStepOnSlowBox(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr double kElectrodeMv = 123.4;
    constexpr double kHalfCountMv = 2.9008 / 37050 * 1000 / 2;
    SimOptions options;
    options.recordTraffic = false;
    options.replyDelayMs = 5.0;
    options.doseRateMlPerSecond = 2.0;  // a dose polls for half a second
    options.scriptedPotentialsMv = {kElectrodeMv};
    SimulatedInstrument sim(options);
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetComPortDevice(0, sim.DevicePath());
    g_nComPort = 0;
    CountingSink sink;
    MessageSink* previousSink = SetMessageSink(&sink);
    if (InstrumentConnect() != kConnectOk) {
        state.SkipWithError("cannot connect to the simulator");
        SetMessageSink(previousSink);
        return;
    }
    std::vector<double> millis;
    int outOfStep = 0;
    int iteration = 0;
    for (auto _ : state) {
        ClearStopRequest();
        TakeLinkFault();
        const auto delay = std::chrono::milliseconds((iteration++ * 37) % 900);
        Clock::time_point stopAt;
        std::thread stopper([&stopAt, delay] {
            std::this_thread::sleep_for(delay);
            stopAt = Clock::now();
            RequestStop();
        });
        double volume = 1.0;
        BuretteDose(&volume, kBuretteChannel);
        const Clock::time_point idle = Clock::now();
        stopper.join();
        const double seconds = std::max(0.0, std::chrono::duration<double>(idle - stopAt).count());
        state.SetIterationTime(seconds);
        millis.push_back(seconds * 1000.0);
        ClearStopRequest();
        TakeLinkFault();
        const double mv = ReadPotential(kElectrodeInput) * kMvPerVolt;
        if (std::abs(mv - kElectrodeMv) > kHalfCountMv || TakeLinkFault() != LinkFault::kNone) {
            ++outOfStep;
        }
    }
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["worst_ms"] = millis.back();
    state.counters["out_of_step"] = outOfStep;
    state.counters["bytes_before_reply"] = sim.BytesReceivedWhileOwing();
    g_serialPort.Close();
    SetComPortDevice(0, "");
    SetMessageSink(previousSink);
}
BENCHMARK(BM_StopToLinkInStepOnSlowBox)
    ->UseManualTime()
    ->Iterations(25)
    ->Unit(benchmark::kMillisecond);

// Letting go of a box that fell silent while the link was idle (what closing the window does):
// the shutdown's first byte waits one read time-out, then the port is closed and free.
// Arg 1: the box was already found silent at its last reply, so nothing is tried.
void BM_ShutdownSilentBox(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const bool foundSilent = state.range(0) == 1;
    CountingSink sink;
    MessageSink* previousSink = SetMessageSink(&sink);
    int portFree = 0;
    for (auto _ : state) {
        SimOptions options;
        options.recordTraffic = false;
        SimulatedInstrument sim(options);
        std::string error;
        if (!sim.Start(&error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        SetComPortDevice(0, sim.DevicePath());
        g_nComPort = 0;
        if (InstrumentConnect() != kConnectOk) {
            state.SkipWithError("cannot connect to the simulator");
            break;
        }
        sim.SetSilent(true);
        if (foundSilent) {
            BoxSendByte('#');  // a reply that never comes
            TakeLinkFault();
        }
        const auto start = Clock::now();
        ShutdownInstrument();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (g_serialPort.Open(0, 57600, 8) == 0) {
            ++portFree;
        }
        g_serialPort.Close();
        TakeLinkFault();
    }
    state.counters["port_free"] = portFree;
    SetComPortDevice(0, "");
    SetMessageSink(previousSink);
}
BENCHMARK(BM_ShutdownSilentBox)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Prints the console report and remembers the time per iteration of each run, for the
// exchange-to-floor ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_perIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio() const {
        const auto exchange = m_perIteration.find(kExchangeName);
        const auto floor = m_perIteration.find(kFloorName);
        if (exchange != m_perIteration.end() && floor != m_perIteration.end() &&
            floor->second > 0.0) {
            std::printf("BoxSendByte / pty floor: %.2f\n", exchange->second / floor->second);
        }
    }

private:
    std::map<std::string, double> m_perIteration;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // QSerialPort's notifiers want one
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
