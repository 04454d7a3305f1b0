// How late the first dosing tick of a run comes after Start, on the run's own 5-second period
// (the goal: 5,000 ms within the timer's own jitter; a coarse timer may be 5 % late, 250 ms).
// The run ticks on the instrument worker, as in the desktop program; the first tick is the
// first reading of the electrode.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <memory>
#include <string>

#include "dosing/dosing_run.h"
#include "dosing/dosing_setup.h"
#include "instrument/burette.h"
#include "instrument/instrument_worker.h"
#include "titration/titration_data.h"

namespace {

class TimedInstrument : public DosingInstrument {
public:
    double ReadPotential(int /*index*/) override {
        if (firstReadMs < 0) {
            firstReadMs = sinceStart.elapsed();
        }
        return 0.1;
    }
    int BuretteDose(double* /*volume*/, int /*channel*/) override { return kBuretteDosed; }

    QElapsedTimer sinceStart;
    std::atomic<qint64> firstReadMs{-1};
};

class QuietWindow : public DosingRunWindow {
public:
    void SetVoltageText(const std::string&) override {}
    void SetProgressRange(int) override {}
    void SetProgressPos(int) override {}
    void SetSetupLocked(bool) override {}
    void RefreshFields() override {}
    void RunStateChanged(bool) override {}
};

void BM_FirstTickAfterStart(benchmark::State& state) {
    InstrumentWorker worker;
    QObject windowObject;
    QuietWindow window;
    auto data = std::make_unique<TitrationData>();
    StoreFirstPoint(*data, 0.0, 100.0);
    double worstLateMs = 0.0;
    for (auto _ : state) {
        TimedInstrument instrument;
        auto run = std::make_shared<DosingRun>(worker, &windowObject, window, instrument, *data);
        instrument.sinceStart.start();
        run->Start(DosingSetup{});
        while (instrument.firstReadMs < 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        const double lateMs = static_cast<double>(instrument.firstReadMs - kDosingTickMs);
        state.SetIterationTime(static_cast<double>(instrument.firstReadMs) / 1000.0);
        worstLateMs = std::max(worstLateMs, lateMs);
        DosingRun::Release(std::move(run));
    }
    state.counters["worst_late_ms"] = worstLateMs;
}
BENCHMARK(BM_FirstTickAfterStart)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
