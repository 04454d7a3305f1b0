#pragma once

#include <span>
#include <string>
#include <vector>

#include "analysis/derivative.h"
#include "analysis/endpoints.h"
#include "chart/chart_mapping.h"
#include "platform/drawing/drawing_surface.h"

// The titration chart: the one set-up that the view, `quorvane-cli plot` and reports share,
// so what is shown and what is exported cannot differ.

// Left free at the top of the client rectangle.
inline constexpr int kTitrationChartTopMarginPx = 5;
inline constexpr const char* kVolumeTitle = "Volume [ml]";
inline constexpr const char* kPotentialTitle = "mV";
inline constexpr const char* kPhTitle = "pH";
inline constexpr const char* kDerivativeTitle = "dE/dV [mV/ml]";
// The derivative, its axis and title; the EP markers and their labels.
inline constexpr Color kDerivativeColor = MakeColor(0, 0, 200);
inline constexpr Color kEndpointColor = MakeColor(200, 0, 0);

// An EP to mark on the curve, with the text beside it ("EP1 12.345 ml").
struct ChartEndpoint {
    double volumeMl = 0.0;
    double potentialMv = 0.0;
    std::string label;
};

struct TitrationChartOptions {
    // Size factor of text and markers (CXYPlot::SetScale): the screen's device pixel ratio
    // in the view, ExportScaleForWidth or the user's choice in exported pictures.
    double scale = 1.0;
    // dE/dV as a second series, on its own axis at the right, in kDerivativeColor.
    bool derivative = false;
    // The derivative of the same points to draw; null: computed from them in the draw. A
    // caller that repaints often computes it once per new point and passes it here.
    const FirstDerivative* firstDerivative = nullptr;
    // Marked on the curve with their labels, in kEndpointColor; caller-owned.
    std::span<const ChartEndpoint> endpoints;
    // The left axis's title: kPotentialTitle unless the values are something else (pH).
    const char* potentialTitle = kPotentialTitle;
};

// Exported pictures keep the chart's original size rule, so that files made before look the
// same: 4 for a picture 1000 pixels wide or wider, else 1.
double ExportScaleForWidth(int widthPx);

// Draws count points (volume in ml, potential in mV, caller-owned) into client on white:
// lines joining the points and a square on each, below a clear band of
// kTitrationChartTopMarginPx, and what the options add. With no point the whole client is
// white. Returns CXYPlot::Draw's result: 1 when the chart was drawn, 0 when only the
// background was (no point, no finite value, or too small a rectangle). When it returns 1
// and mapping is given, *mapping is where the points went (volume on X, potential on Y).
int DrawTitrationChart(DrawingSurface* surface, Rect client, int count, const double* volumeMl,
                       const double* potentialMv, const TitrationChartOptions& options = {},
                       ChartMapping* mapping = nullptr);

// The markers of found EPs, labelled "EP1 12.345 ml" in their order.
std::vector<ChartEndpoint> EndpointMarkers(std::span<const Endpoint> endpoints);

// A point as the view names it under the mouse: "12.500 ml, 123.4 mV", in the "C" locale.
std::string PointTipText(double volumeMl, double potentialMv);
