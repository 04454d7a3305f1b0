// What the derivative and the EP markers add to a repaint of the view's chart, beside its
// floor, the plain chart: drawn from an analysis kept since the last new point (what a view
// should do), and with the analysis made again in every paint. Also the analysis alone, the
// cost of one new point. Prints the milliseconds each adds to the plain chart.
//   overlay_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "analysis/derivative.h"
#include "analysis/endpoints.h"
#include "chart/titration_chart.h"
#include "platform/drawing/painter_surface.h"

namespace {

// A titration as the store holds it: 0 to 25 ml, two jumps (at 8 and 16 ml), a little
// electrode noise.
struct Curve {
    std::vector<double> volume;
    std::vector<double> potential;
};

Curve TitrationCurve(int points) {
    Curve curve;
    for (int i = 0; i < points; ++i) {
        const double volume = 25.0 * i / points;
        const double noise = 0.2 * std::sin(i * 12.9898);
        curve.volume.push_back(volume);
        curve.potential.push_back(200.0 + 120.0 * std::tanh((volume - 8.0) * 2.0) +
                                  150.0 * std::tanh((volume - 16.0) * 2.0) + noise);
    }
    return curve;
}

// What the view keeps between paints once the overlay is on.
struct Overlay {
    FirstDerivative derivative;
    std::vector<ChartEndpoint> markers;
};

Overlay Analyse(const Curve& curve) {
    return {ComputeFirstDerivative(curve.volume, curve.potential),
            EndpointMarkers(FindEndpoints(curve.volume, curve.potential))};
}

// One repaint as the view makes it: the canvas cleared, the chart drawn into it.
int Repaint(QImage* canvas, const Curve& curve, const TitrationChartOptions& options) {
    canvas->fill(Qt::white);
    QPainter painter(canvas);
    PainterSurface surface(&painter);
    return DrawTitrationChart(&surface, {0, 0, canvas->width(), canvas->height()},
                              static_cast<int>(curve.volume.size()), curve.volume.data(),
                              curve.potential.data(), options);
}

void BM_Plain(benchmark::State& state) {
    const Curve curve = TitrationCurve(static_cast<int>(state.range(0)));
    QImage canvas(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                  QImage::Format_RGB32);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Repaint(&canvas, curve, {}));
    }
}

void BM_OverlayKept(benchmark::State& state) {
    const Curve curve = TitrationCurve(static_cast<int>(state.range(0)));
    QImage canvas(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                  QImage::Format_RGB32);
    const Overlay overlay = Analyse(curve);
    if (overlay.markers.size() != 2) {
        state.SkipWithError("expected two EPs");
        return;
    }
    TitrationChartOptions options;
    options.derivative = true;
    options.firstDerivative = &overlay.derivative;
    options.endpoints = overlay.markers;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Repaint(&canvas, curve, options));
    }
}

void BM_OverlayPerPaint(benchmark::State& state) {
    const Curve curve = TitrationCurve(static_cast<int>(state.range(0)));
    QImage canvas(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                  QImage::Format_RGB32);
    for (auto _ : state) {
        const std::vector<ChartEndpoint> markers =
            EndpointMarkers(FindEndpoints(curve.volume, curve.potential));
        TitrationChartOptions options;
        options.derivative = true;  // computed in the draw
        options.endpoints = markers;
        benchmark::DoNotOptimize(Repaint(&canvas, curve, options));
    }
}

// The cost of one new point with the overlay on: the analysis made again.
void BM_AnalysisPerPoint(benchmark::State& state) {
    const Curve curve = TitrationCurve(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Analyse(curve));
    }
}

void Sizes(benchmark::internal::Benchmark* bench) {
    for (const int points : {1000, 10000}) {
        bench->Args({points, 800, 600});
        bench->Args({points, 1920, 1080});
    }
    bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Plain)->Apply(Sizes);
BENCHMARK(BM_OverlayKept)->Apply(Sizes);
BENCHMARK(BM_OverlayPerPaint)->Apply(Sizes);
BENCHMARK(BM_AnalysisPerPoint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The console report, then what each overlay adds to the plain chart.
class AddedReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // One run each, or the median of repetitions.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            const std::string args = run.run_name.args;
            if (median || ms_[name].count(args) == 0) {
                ms_[name][args] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-20s %10s %12s %12s %14s %14s\n", "points/width/height", "plain ms",
                    "kept ms", "per-paint ms", "kept adds ms", "per-paint adds");
        for (const auto& [args, plainMs] : ms_["BM_Plain"]) {
            const double kept = ms_["BM_OverlayKept"][args];
            const double perPaint = ms_["BM_OverlayPerPaint"][args];
            std::printf("%-20s %10.3f %12.3f %12.3f %14.3f %14.3f\n", args.c_str(), plainMs, kept,
                        perPaint, kept - plainMs, perPaint - plainMs);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> ms_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);  // fonts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    AddedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
