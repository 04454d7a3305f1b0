/*
 * Draws one titration curve, optionally with its first derivative on a right-hand axis and with
 * markers at its endpoints, and formats the texts for endpoints and single points. The background
 * comes first, then the series are added and drawn, since markers and the returned mapping depend
 * on where the finished plot placed its values. EndpointMarkers prepares the labelled endpoints
 * that a caller can pass back in through the options. When nothing is drawn the result is 0 and
 * the caller's mapping keeps its old contents.
 */
#include "chart/titration_chart.h"

#include <algorithm>
#include <limits>

#include "chart/xy_plot.h"
#include "platform/fixed_decimal.h"

namespace {

constexpr int kLargeExportWidthPx = 1000;
constexpr double kLargeExportScale = 4.0;
constexpr int kEndpointDecimals = 3;

// An EP: a dot on the curve, a line down to the X axis that shows its volume on the scale,
// and its label below and right of it (where a rising curve leaves room), or left of it when
// the plot area ends first.
void DrawEndpointMarkers(DrawingSurface* surface, const CXYPlot& plot,
                         std::span<const ChartEndpoint> endpoints) {
    const int g = std::max(1, static_cast<int>(plot.GetScale()));
    const Rect frame = plot.GetFrame();
    const Rect area = plot.GetPlotArea();
    const ScopedSelection<Pen> pen(surface, Pen{1, kEndpointColor});
    const ScopedSelection<Brush> brush(surface, Brush{kEndpointColor});
    const ScopedSelection<Font> font(surface, plot.LabelFont());
    const Color text = surface->SetTextColor(kEndpointColor);
    for (const ChartEndpoint& ep : endpoints) {
        const int x = plot.XToPixel(ep.volumeMl);
        const int y = plot.YToPixel(ep.potentialMv);
        // The comparison includes the frame's own lines: a point exactly on the frame gets no
        // marker.
        if (x <= frame.left || x >= frame.right || y <= frame.top || y >= frame.bottom) {
            continue;  // off the chart, or not a number
        }
        surface->MoveTo(x, y);
        surface->LineTo(x, frame.bottom);
        const int c = 2 * g;
        // The box is 2c + 1 pixels wide, from x - 2 to x + 3 at scale 1, which centres the dot on
        // x where the right and bottom edges are exclusive, as in GDI.
        surface->Ellipse(x - c, y - c, x + c + 1, y + c + 1);
        const Size extent = surface->GetTextExtent(ep.label);
        const int gap = 2 * c;
        // With a gap of 4, a label 60 wide at x = 480 would end at 544; if the area ends at 540,
        // it starts at 480 - 4 - 60 = 416 instead.
        const int left = x + gap + extent.cx <= area.right ? x + gap : x - gap - extent.cx;
        surface->TextOut(left, y + c, ep.label);
    }
    surface->SetTextColor(text);
}

}  // namespace

// A step, not a proportion: 999 pixels give 1.0, while 1000 and anything wider give 4.0.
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
    // The min keeps the band inside a client that is shorter than the top margin.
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
    plot.SetTitles(kVolumeTitle, options.potentialTitle);
    plot.SetScale(options.scale);
    // Declared outside the block below because the series is given pointers into its vectors,
    // which have to exist until Draw has run.
    FirstDerivative computed;
    if (options.derivative) {
        // A derivative supplied by the caller is used as it is; otherwise it is computed from the
        // curve on each call.
        const FirstDerivative* derivative = options.firstDerivative;
        if (derivative == nullptr) {
            computed = ComputeFirstDerivative({volumeMl, static_cast<std::size_t>(count)},
                                              {potentialMv, static_cast<std::size_t>(count)});
            derivative = &computed;
        }
        // The shorter array decides, and the count must also fit the int that AddSeries takes.
        const std::size_t points =
            std::min({derivative->volumeMl.size(), derivative->slopeMvPerMl.size(),
                      static_cast<std::size_t>(std::numeric_limits<int>::max())});
        plot.AddSeries(static_cast<int>(points), derivative->volumeMl.data(),
                       derivative->slopeMvPerMl.data(), XYS_LINES + XYS_DIAMOND, XYT_DOUBLE,
                       XYT_DOUBLE, 1, 1, nullptr, nullptr);
        // Series are numbered in the order they were added: the potential curve is 0 and the
        // derivative 1, so the curve has to be added first.
        plot.SetSeriesRightAxis(1);
        plot.SetSeriesColor(1, kDerivativeColor);
        plot.SetRightTitle(kDerivativeTitle);
    }
    const int drawn = plot.Draw();
    if (drawn == 0) {
        return 0;
    }
    if (!options.endpoints.empty()) {
        DrawEndpointMarkers(surface, plot, options.endpoints);
    }
    if (mapping != nullptr) {
        *mapping = plot.GetMapping();
    }
    return drawn;
}

// Keeps the order of the endpoints; number 1 at 12.5 ml is labelled "EP1 12.500 ml".
std::vector<ChartEndpoint> EndpointMarkers(std::span<const Endpoint> endpoints) {
    std::vector<ChartEndpoint> markers;
    markers.reserve(endpoints.size());
    for (const Endpoint& ep : endpoints) {
        markers.push_back({ep.volumeMl, ep.potentialMv,
                           "EP" + std::to_string(ep.number) + " " +
                               FormatFixed(ep.volumeMl, kEndpointDecimals) + " ml"});
    }
    return markers;
}

// For example, 12.5 and 180 give "12.500 ml, 180.0 mV".
std::string PointTipText(double volumeMl, double potentialMv) {
    return FormatFixed(volumeMl, 3) + " ml, " + FormatFixed(potentialMv, 1) + " mV";
}
