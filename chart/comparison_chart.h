#pragma once

#include <span>
#include <string>

#include "chart/xy_plot.h"
#include "platform/drawing/drawing_surface.h"

// Several titration curves over one pair of axes, each in a colour of its own and named in a
// legend at the top left of the plot area: determinations compared.

struct ComparedCurve {
    std::string label;  // in the legend
    std::span<const double> volumeMl;
    std::span<const double> potentialMv;
};

// The colours of the curves, in order: none of them black, which the frame and the ticks are.
inline constexpr Color kComparisonColors[] = {
    MakeColor(200, 0, 0),   MakeColor(0, 0, 200),   MakeColor(0, 140, 0),
    MakeColor(200, 120, 0), MakeColor(140, 0, 160), MakeColor(0, 140, 160),
    MakeColor(120, 80, 40), MakeColor(200, 0, 120), MakeColor(110, 110, 110),
    MakeColor(120, 120, 0),
};
inline constexpr int kMaxComparedCurves = CXYPlot::kMaxSeries;

// Draws the first kMaxComparedCurves curves into client on white, each curve's lines and
// markers in kComparisonColors[i]; scale as CXYPlot::SetScale. Returns CXYPlot::Draw's
// result (0: nothing but the background).
int DrawComparisonChart(DrawingSurface* surface, Rect client, std::span<const ComparedCurve> curves,
                        double scale = 1.0);
