// The desktop program's start-up to its first painted main window, and a repaint of the
// titration view with a full store, each beside its floor: an empty QMainWindow, and the
// bare chart drawn into an image of the same size.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>

#include "app/main_frame.h"
#include "app/quorvane_app.h"
#include "chart/xy_plot.h"
#include "instrument/instrument_worker.h"
#include "platform/drawing/painter_surface.h"
#include "titration/titration_data.h"
#include "workspace/quorvane_view.h"

namespace {

constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 800;

// Notes the first paint a widget receives.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    // The flag goes up just before the widget handles its paint. Returning false lets the event
    // through, so the painting still takes place.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

// Spins the event loop in slices of up to 5 ms. The widget must be shown and the watch installed
// beforehand, or this never returns.
void WaitForPaint(const PaintWatch& watch) {
    while (!watch.painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// A titration-shaped curve: a steep jump at 50 ml.
void FillStore(int points) {
    ClearPoints(g_titrationData);
    // 1000 points give a step of 0.1 ml, so the volumes run from 0 to 99.9 ml.
    const double step = 100.0 / points;
    // 340 mV is also what the formula below gives at 0 ml, where tanh(-25) is practically -1, so
    // the curve starts without a break.
    StoreFirstPoint(g_titrationData, 0.0, 340.0);
    for (int i = 1; i < points; ++i) {
        const double volume = i * step;
        // The volume goes in as an increment, while the potential is worked out from the total. It
        // passes 0 mV at 50 ml and levels off near -340 mV.
        AppendPoint(g_titrationData, step, -340.0 * std::tanh((volume - 50.0) / 2.0));
    }
}

void BM_StartupToFirstPaint(benchmark::State& state) {
    QTemporaryDir settings;
    // Set before the application reads its settings, so that where the path applies, the runs work
    // on a temporary folder instead of the user's own recent-file list.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    for (auto _ : state) {
        CQuorvaneApp app;
        app.InitInstance({QStringLiteral("quorvane")});
        PaintWatch watch;
        // The view exists only after InitInstance, which also shows the window; the paint awaited
        // here is the one the event loop delivers afterwards.
        app.GetView()->installEventFilter(&watch);
        WaitForPaint(watch);
        // Closing the window and writing the settings are not part of start-up, so the clock
        // stands still for them.
        state.PauseTiming();
        app.ExitInstance();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_StartupFloor_EmptyMainWindow(benchmark::State& state) {
    for (auto _ : state) {
        QMainWindow window;
        PaintWatch watch;
        window.installEventFilter(&watch);
        window.show();
        WaitForPaint(watch);
    }
}
BENCHMARK(BM_StartupFloor_EmptyMainWindow)->Unit(benchmark::kMillisecond);

void BM_ViewRepaint(benchmark::State& state) {
    FillStore(static_cast<int>(state.range(0)));
    InstrumentWorker worker;
    CQuorvaneView view(worker);
    view.resize(kViewWidth, kViewHeight);
    view.show();
    PaintWatch watch;
    view.installEventFilter(&watch);
    // The first paint may carry one-time work, so it is over before the timing starts.
    WaitForPaint(watch);
    for (auto _ : state) {
        // repaint() paints before it returns, whereas update() would merely queue a request and
        // the loop would time next to nothing.
        view.repaint();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ViewRepaint)->Arg(MAX_POINTS)->Unit(benchmark::kMillisecond);

void BM_ViewRepaintFloor_BareChart(benchmark::State& state) {
    FillStore(static_cast<int>(state.range(0)));
    QImage image(kViewWidth, kViewHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        PainterSurface surface(&painter);
        // Same size and top margin as the view's chart, so that the two timings cover the same
        // drawing area.
        CXYPlot plot(&surface, Rect{0, CQuorvaneView::kChartTopMarginPx, kViewWidth, kViewHeight});
        plot.AddSeries(g_titrationData.count, g_titrationData.volume, g_titrationData.potential,
                       XYS_LINES + XYS_SQUARE, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        plot.SetTitles("Volume [ml]", "mV");
        plot.Draw();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ViewRepaintFloor_BareChart)->Arg(MAX_POINTS)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Qt picks its platform plugin while QApplication is constructed, so this has to come
        // first. A value already set wins.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ClearPoints(g_titrationData);
    return 0;
}
