// CXYPlot::Draw into a QImage beside its floor: a bare QPainter loop drawing the same lines
// and squares at the same pixels, with nothing else. Prints the ratio chart / floor.
//   chart_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "chart/titration_chart.h"
#include "chart/xy_plot.h"
#include "platform/drawing/painter_surface.h"

namespace {

// A titration as the store holds it: 0 to 25 ml, an S-shaped rise from 50 to 550 mV at
// 12.5 ml, and a little electrode noise.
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
        curve.potential.push_back(300.0 + 250.0 * std::tanh((volume - 12.5) * 1.5) + noise);
    }
    return curve;
}

// Setting up the painter, the surface and the plot is part of the measured cost. The image is not
// cleared between calls, so clearing is in neither timing.
int DrawChart(QImage* image, const Curve& curve) {
    QPainter painter(image);
    PainterSurface surface(&painter);
    CXYPlot plot(&surface, {0, 5, image->width(), image->height()});
    plot.AddSeries(static_cast<int>(curve.volume.size()), curve.volume.data(),
                   curve.potential.data(), 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    plot.SetTitles("Volume [ml]", "mV");
    plot.SetScale(ExportScaleForWidth(image->width()));  // as plot draws a picture this wide
    return plot.Draw();
}

// The arguments are points, width and height, in the order Sizes() gives them. The curve and the
// image are made outside the loop and cost nothing in the result.
void BM_Chart(benchmark::State& state) {
    const Curve curve = TitrationCurve(static_cast<int>(state.range(0)));
    QImage image(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                 QImage::Format_RGB32);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawChart(&image, curve));
    }
}

void BM_Floor(benchmark::State& state) {
    const Curve curve = TitrationCurve(static_cast<int>(state.range(0)));
    QImage image(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                 QImage::Format_RGB32);
    // The pixels the chart puts its points on.
    std::vector<QPoint> pixels;
    {
        // One untimed chart yields the pixels. Its rectangle, series, titles and scale must match
        // DrawChart, or the floor would draw in other places. The inner block ends this painter
        // before the loop opens its own, since an image takes one active painter at a time.
        QPainter painter(&image);
        PainterSurface surface(&painter);
        CXYPlot plot(&surface, {0, 5, image.width(), image.height()});
        plot.AddSeries(static_cast<int>(curve.volume.size()), curve.volume.data(),
                       curve.potential.data(), 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        plot.SetTitles("Volume [ml]", "mV");
        plot.SetScale(ExportScaleForWidth(image.width()));
        plot.Draw();
        for (size_t i = 0; i < curve.volume.size(); ++i) {
            pixels.emplace_back(plot.XToPixel(curve.volume[i]), plot.YToPixel(curve.potential[i]));
        }
    }
    // Half the side of a square, with any fraction of the scale dropped. With g = 2 a point at
    // pixel 100 gets a square from 98 to 102.
    const int g = static_cast<int>(ExportScaleForWidth(image.width()));
    for (auto _ : state) {
        QPainter painter(&image);
        // Width 0 is Qt's cosmetic pen, one pixel wide whatever the transformation.
        QPen pen(Qt::black, 0, Qt::SolidLine, Qt::FlatCap);
        painter.setPen(pen);
        painter.setBrush(Qt::white);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // The first point has no line leading to it, so a one-point curve is a lone square.
            // Drawing the line first lets the white square cover its end.
            if (i > 0) {
                painter.drawLine(pixels[i - 1], pixels[i]);
            }
            painter.drawRect(QRect(pixels[i].x() - g, pixels[i].y() - g, 2 * g, 2 * g));
        }
    }
}

void Sizes(benchmark::internal::Benchmark* bench) {
    for (const int points : {1, 1000, 65536}) {
        bench->Args({points, 800, 600});
        bench->Args({points, 1920, 1080});
    }
    // The headings and the ratio table take the times as milliseconds, so this unit must stay in
    // step with them.
    bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Chart)->Apply(Sizes);
BENCHMARK(BM_Floor)->Apply(Sizes);

// The console report, then chart / floor for every case both ran.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Skips aggregates such as mean and median, which appear with repetitions. Of several
            // repetitions the last one read stays in the map.
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            const std::string name = run.benchmark_name();
            // "BM_Chart/1000/800/600" splits into the kind "BM_Chart" and the key "1000/800/600",
            // which the matching floor run shares.
            const size_t slash = name.find('/');
            const std::string kind = name.substr(0, slash);
            const std::string args = name.substr(slash + 1);
            const double ms = run.GetAdjustedRealTime();  // in the run's unit, milliseconds
            (kind == "BM_Chart" ? chart_ : floor_)[args] = ms;
        }
    }

    // Runs after the last benchmark, when both maps are filled. Rows come in text order, so
    // 1/1920/1080 stands before 1/800/600. A chart of 5 ms over a floor of 4 ms prints 1.250.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %12s %12s %8s\n", "points/width/height", "chart ms", "floor ms",
                    "ratio");
        for (const auto& [args, chartMs] : chart_) {
            const auto floor = floor_.find(args);
            // A filter may have left out the floor for this case; there is then nothing to divide
            // by.
            if (floor == floor_.end()) {
                continue;
            }
            std::printf("%-22s %12.3f %12.3f %8.3f\n", args.c_str(), chartMs, floor->second,
                        chartMs / floor->second);
        }
    }

private:
    std::map<std::string, double> chart_;
    std::map<std::string, double> floor_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);  // fonts
    benchmark::Initialize(&argc, argv);
    // Qt and the benchmark library have each taken out the arguments they know, so whatever is
    // left is a mistake and ends the program before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
