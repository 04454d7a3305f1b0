// The cost of one box exchange through the program's serial port against the simulator,
// beside the floor of a bare one-byte round trip on a pseudo-terminal; and the processor
// time a WaitSeconds costs (it sleeps, so it should be next to nothing).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>

#include "instrument/box_protocol.h"
#include "instrument/serial_port.h"
#include "platform/com_port_names.h"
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
