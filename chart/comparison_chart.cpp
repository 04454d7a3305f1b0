/*
 * Draws several titration curves into one plot and names them in a legend. The client is painted
 * white first, then each curve becomes a series of one CXYPlot, and the legend goes on top once
 * the plot has drawn something. A curve's position in the span ties it together: it is the series
 * index and picks the colour of both line and label.
 */
#include "chart/comparison_chart.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "chart/titration_chart.h"

namespace {

// The legend: a short line in the curve's colour, then its label, one curve a row.
void DrawLegend(DrawingSurface* surface, const CXYPlot& plot,
                std::span<const ComparedCurve> curves) {
    const Rect area = plot.GetPlotArea();
    // Whole pixels per unit of scale, at least 1: scale 4.0 gives a 64 pixel sample line and gaps
    // of 16.
    const int g = std::max(1, static_cast<int>(plot.GetScale()));
    const ScopedSelection<Font> font(surface, plot.LabelFont());
    const int sample = 16 * g;
    const int gap = 4 * g;
    int y = area.top + gap;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const Color color = kComparisonColors[i % std::size(kComparisonColors)];
        const Size extent = surface->GetTextExtent(curves[i].label);
        const int x = area.left + gap;
        {
            const ScopedSelection<Pen> pen(surface, Pen{1, color});
            surface->MoveTo(x, y + extent.cy / 2);
            surface->LineTo(x + sample, y + extent.cy / 2);
        }
        // The surface's earlier text colour, put back after each label.
        const Color text = surface->SetTextColor(color);
        surface->TextOut(x + sample + gap, y, curves[i].label);
        surface->SetTextColor(text);
        y += extent.cy + g;
    }
}

}  // namespace

int DrawComparisonChart(DrawingSurface* surface, Rect client, std::span<const ComparedCurve> curves,
                        double scale) {
    const Rect chartRect{client.left, client.top + kTitrationChartTopMarginPx, client.right,
                         client.bottom};
    {
        const ScopedSelection<Brush> page(surface, Brush{kWhite});
        surface->PaintRgn(client);
    }
    // first() must not be asked for more curves than there are, hence the smaller of the two
    // counts.
    const std::span<const ComparedCurve> shown =
        curves.first(std::min<std::size_t>(curves.size(), kMaxComparedCurves));
    CXYPlot plot(surface, chartRect);
    for (const ComparedCurve& curve : shown) {
        // Where the two arrays differ in length, only the points that have both values are drawn.
        const std::size_t count = std::min(curve.volumeMl.size(), curve.potentialMv.size());
        plot.AddSeries(static_cast<int>(count), curve.volumeMl.data(), curve.potentialMv.data(),
                       XYS_LINES + XYS_SQUARE, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    }
    for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
        plot.SetSeriesColor(i, kComparisonColors[i]);
    }
    plot.SetTitles(kVolumeTitle, kPotentialTitle);
    plot.SetScale(scale);
    const int drawn = plot.Draw();
    if (drawn != 0) {
        DrawLegend(surface, plot, shown);
    }
    return drawn;
}
