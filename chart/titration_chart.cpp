#include "chart/titration_chart.h"

#include <algorithm>

#include "chart/xy_plot.h"
#include "platform/fixed_decimal.h"

namespace {

constexpr int kLargeExportWidthPx = 1000;
constexpr double kLargeExportScale = 4.0;

}  // namespace

double ExportScaleForWidth(int widthPx) {
    return widthPx >= kLargeExportWidthPx ? kLargeExportScale : 1.0;
}

int DrawTitrationChart(DrawingSurface* surface, Rect client, int count, const double* volumeMl,
                       const double* potentialMv, const TitrationChartOptions& options,
                       ChartMapping* mapping) {
    // The chart paints its own background from three pixels above its rectangle; the rest
    // of the band, or the whole client without a chart, is painted here.
    const Rect chartRect{client.left, client.top + kTitrationChartTopMarginPx, client.right,
                         client.bottom};
    const Rect blank = count > 0 ? Rect{client.left, client.top, client.right,
                                        std::min(chartRect.top, client.bottom)}
                                 : client;
    {
        const ScopedSelection<Brush> page(surface, Brush{kWhite});
        surface->PaintRgn(blank);
    }
    if (count <= 0) {
        return 0;
    }
    CXYPlot plot(surface, chartRect);
    plot.AddSeries(count, volumeMl, potentialMv, XYS_LINES + XYS_SQUARE, XYT_DOUBLE, XYT_DOUBLE, 1,
                   1, nullptr, nullptr);
    plot.SetTitles(kVolumeTitle, kPotentialTitle);
    plot.SetScale(options.scale);
    const int drawn = plot.Draw();
    if (drawn != 0 && mapping != nullptr) {
        *mapping = plot.GetMapping();
    }
    return drawn;
}

std::string PointTipText(double volumeMl, double potentialMv) {
    return FormatFixed(volumeMl, 3) + " ml, " + FormatFixed(potentialMv, 1) + " mV";
}
