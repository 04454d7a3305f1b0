// The analysis the live overlay runs on each new point (derivative and EPs) on a 1,000-point
// run and on a 65,536-point one, beside the floor of copying the points once.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "analysis/derivative.h"
#include "analysis/endpoints.h"
#include "sim/titration_chemistry.h"

namespace {

struct Curve {
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
};

// A diprotic acid (pKa 3 and 8, EPs at 25 and 50 ml) titrated over 60 ml in even steps, with
// 0.2 mV of noise: two EPs to find among many points.
const Curve& DiproticCurve(std::int64_t points) {
    static std::vector<std::pair<std::int64_t, Curve>> cache;
    for (const auto& [size, curve] : cache) {
        if (size == points) {
            return curve;
        }
    }
    TitrationChemistry chemistry;
    chemistry.kind = SampleKind::Diprotic;
    chemistry.acidMolPerL = 0.05;
    chemistry.pKa1 = 3.0;
    chemistry.pKa2 = 8.0;
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 0.2);
    Curve curve;
    for (std::int64_t i = 0; i < points; ++i) {
        const double volumeMl = 60.0 * static_cast<double>(i) / static_cast<double>(points - 1);
        curve.volumeMl.push_back(volumeMl);
        curve.potentialMv.push_back(EquilibriumPotentialMv(chemistry, volumeMl) + noise(random));
    }
    cache.emplace_back(points, std::move(curve));
    return cache.back().second;
}

// The second argument picks the method: 1 the jump fit (the default), 0 the derivative's
// parabola alone, which shows what the fit costs.
void BM_DerivativeAndEndpoints(benchmark::State& state) {
    const Curve& curve = DiproticCurve(state.range(0));
    EndpointOptions options;
    options.method =
        state.range(1) != 0 ? EndpointMethod::kJumpFit : EndpointMethod::kDerivativeParabola;
    std::size_t endpoints = 0;
    for (auto _ : state) {
        const CurvePoints points = CleanCurve(curve.volumeMl, curve.potentialMv);
        const FirstDerivative derivative = ComputeFirstDerivative(points);
        const std::vector<Endpoint> found = FindEndpoints(points, options);
        endpoints = found.size();
        benchmark::DoNotOptimize(derivative.slopeMvPerMl.data());
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["endpoints"] = static_cast<double>(endpoints);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DerivativeAndEndpoints)
    ->ArgNames({"points", "fit"})
    ->Args({1000, 1})
    ->Args({65536, 1})
    ->Args({1000, 0})
    ->Args({65536, 0})
    ->Unit(benchmark::kMicrosecond);

// 0.05 mol/l of a weak acid (EP at 25 ml), `points` even steps from 0 to endMl, with noise.
Curve WeakAcidCurve(double pKa, double noiseMv, std::int64_t points, double endMl) {
    TitrationChemistry chemistry;
    chemistry.kind = SampleKind::Weak;
    chemistry.acidMolPerL = 0.05;
    chemistry.pKa1 = pKa;
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, noiseMv);
    Curve curve;
    for (std::int64_t i = 0; i < points; ++i) {
        const double volumeMl = endMl * static_cast<double>(i) / static_cast<double>(points - 1);
        curve.volumeMl.push_back(volumeMl);
        curve.potentialMv.push_back(EquilibriumPotentialMv(chemistry, volumeMl) + noise(random));
    }
    return curve;
}

// A weak acid (pKa 9.25, 0.05 mol/l, EP at 25 ml) over 35 ml with 0.2 mV of noise: a broad
// jump where the saturated shape is fitted and taken, which shows what that fit costs.
void BM_WeakEndpoint(benchmark::State& state) {
    const std::int64_t points = state.range(0);
    const Curve curve = WeakAcidCurve(9.25, 0.2, points, 35.0);
    std::size_t endpoints = 0;
    for (auto _ : state) {
        const std::vector<Endpoint> found = FindEndpoints(curve.volumeMl, curve.potentialMv);
        endpoints = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["endpoints"] = static_cast<double>(endpoints);
    state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_WeakEndpoint)->Arg(351)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A pKa 8.5 acid (0.05 mol/l, EP at 25 ml) in 0.1 ml steps, the run stopped three points past
// its EP, with 0.5 mV of noise: the region's fit and the whole run's fit from a grid are both
// made (as on every analysis while a live run nears a broad EP).
void BM_StoppedRun(benchmark::State& state) {
    const Curve curve = WeakAcidCurve(8.5, 0.5, 254, 25.3);
    bool estimated = false;
    for (auto _ : state) {
        const EndpointAnalysis analysis = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv);
        estimated = !analysis.endpoints.empty() ||
                    (analysis.notes.unfinished && analysis.notes.unfinished->estimateMl);
        benchmark::DoNotOptimize(analysis.endpoints.data());
    }
    state.counters["placed"] = estimated ? 1.0 : 0.0;
}
BENCHMARK(BM_StoppedRun)->Unit(benchmark::kMicrosecond);

void BM_FirstDerivative(benchmark::State& state) {
    const Curve& curve = DiproticCurve(state.range(0));
    for (auto _ : state) {
        const FirstDerivative derivative =
            ComputeFirstDerivative(curve.volumeMl, curve.potentialMv);
        benchmark::DoNotOptimize(derivative.slopeMvPerMl.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstDerivative)->Arg(1000)->Arg(65536)->Unit(benchmark::kMicrosecond);

// The floor: one copy of the two arrays, which any analysis that cleans its input pays.
void BM_CopyFloor(benchmark::State& state) {
    const Curve& curve = DiproticCurve(state.range(0));
    for (auto _ : state) {
        std::vector<double> volumeMl(curve.volumeMl);
        std::vector<double> potentialMv(curve.potentialMv);
        benchmark::DoNotOptimize(volumeMl.data());
        benchmark::DoNotOptimize(potentialMv.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyFloor)->Arg(1000)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
