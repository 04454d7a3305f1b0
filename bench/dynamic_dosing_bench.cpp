// What dynamic dosing adds to the tick that records a point: the next dose chosen from the
// run's points and the EP search that a stop after the EP needs, at the store sizes a run
// reaches, beside its floor: the same tick in fixed dosing. A tick lasts five seconds; the
// goal is that the addition stays below a millisecond. The same for a run to an endpoint
// (its dose choice alone, and the tick with it), whose target lies beyond the curve.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/endpoint_dose.h"
#include "dosing/dosing_cycle.h"
#include "instrument/burette.h"
#include "platform/message_box.h"
#include "titration/titration_data.h"

namespace {

// A strong acid curve over the volume dosed, with an EP far beyond the run, so every
// recorded point searches for an EP and finds none.
class CurveInstrument : public DosingInstrument {
public:
    double ReadPotential(int) override { return 0.4 - 0.002 * std::sqrt(dosedMl); }
    int BuretteDose(double* volume, int) override {
        *volume = std::round(*volume * 1000.0) / 1000.0;
        dosedMl += *volume;
        return kBuretteDosed;
    }
    double dosedMl = 0.0;
};

class NullOwner : public DosingCycleOwner {
public:
    void SetVoltageText(const std::string&) override {}
    void SetProgressRange(int) override {}
    void SetProgressPos(int) override {}
    void SetSetupLocked(bool) override {}
    void RefreshFields() override {}
    bool StartTickTimer(int) override { return true; }
    void StopTickTimer() override {}
};

class NullSink : public MessageSink {
public:
    void Show(const std::string&, const std::string&) override {}
};

enum class Mode { kFixed, kDynamic, kEndpoint };

// Two ticks (the dose, then the point) with state.range(0) points already in the run.
void RecordPoint(benchmark::State& state, Mode mode) {
    NullSink sink;
    MessageSink* previous = SetMessageSink(&sink);
    auto data = std::make_unique<TitrationData>();
    StoreFirstPoint(*data, 0.0, 400.0);
    CurveInstrument instrument;
    NullOwner owner;
    DosingCycle cycle(owner, instrument, *data);
    DosingSetup setup;
    const bool dynamic = mode == Mode::kDynamic;
    setup.dynamic = dynamic;
    setup.stopAfterEndpointDoses = dynamic ? 5 : 0;
    setup.toEndpoint = mode == Mode::kEndpoint;
    setup.endPotentialMv = kEndPotentialLimitMv.low;
    setup.minDoseMl = 0.01;
    setup.doseVolumeMl = 0.05;
    setup.maxSettleMin = 0.1;
    setup.repeat = kRepeatLimit.high;
    const auto points = static_cast<int>(state.range(0));
    // A fresh run grown to the size measured: the dynamic choice looks at this run only.
    const auto fill = [&] {
        cycle.Stop();
        data->count = 1;
        instrument.dosedMl = 0.0;
        cycle.Start(setup);
        while (data->count <= points) {
            cycle.Tick();
        }
    };
    fill();
    for (auto _ : state) {
        cycle.Tick();
        cycle.Tick();
        if (cycle.DosesDone() >= setup.repeat - 1) {
            state.PauseTiming();
            fill();
            state.ResumeTiming();
        }
    }
    SetMessageSink(previous);
}

void BM_FixedPoint(benchmark::State& state) {
    RecordPoint(state, Mode::kFixed);
}
void BM_DynamicPointWithEndpointStop(benchmark::State& state) {
    RecordPoint(state, Mode::kDynamic);
}
void BM_EndpointPoint(benchmark::State& state) {
    RecordPoint(state, Mode::kEndpoint);
}

// The endpoint dose choice alone over state.range(0) points of a curve bending towards a jump,
// where every estimate is made.
void BM_EndpointDoseChoice(benchmark::State& state) {
    const auto points = static_cast<std::size_t>(state.range(0));
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    for (std::size_t i = 0; i < points; ++i) {
        const double v = 49.0 * static_cast<double>(i + 1) / static_cast<double>(points);
        volumeMl.push_back(v);
        potentialMv.push_back(-59.16 * std::log10(50.0 - v));
    }
    EndpointDoseOptions options;
    options.targetMv = 500.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NextEndpointDoseMl(volumeMl, potentialMv, options));
    }
}

BENCHMARK(BM_FixedPoint)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicPointWithEndpointStop)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EndpointPoint)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EndpointDoseChoice)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
