#pragma once

#include <string>

#include "chart/chart_mapping.h"
#include "chart/xy_types.h"
#include "platform/drawing/drawing_surface.h"

// An XY chart over caller-owned arrays, drawn into a rectangle of a drawing surface:
// autoscaled axes with ticks of 1, 2 or 5 times a power of ten, "%g" labels, an X title
// and an upward Y title, and per series a marker at every point, optionally joined by
// lines. A chart lives for one paint:
//   CXYPlot plot(&surface, rect);
//   plot.AddSeries(count, volume, potential, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr,
//                  nullptr);
//   plot.SetTitles("Volume [ml]", "mV");
//   plot.Draw();
// Draw reads the arrays in place; they must hold their points until it returns.
class CXYPlot {
public:
    static constexpr int kMaxSeries = 10;

    // The surface is not owned.
    CXYPlot(DrawingSurface* pDC, const Rect& rect);

    // Back to no series, empty titles, ranges 0..1, black on white, scale 1.
    void Reset();

    // The size factor of fonts and markers: 1 on a normal screen, the device pixel ratio on
    // a high-resolution one (2 draws labels 24 device pixels high, the 12 of a normal
    // screen). Markers take its integer part, at least 1. A value that is not a number
    // above zero means 1. Pen widths stay one pixel.
    void SetScale(double dScale);

    // Adds a series over nPoints points; ignored once ten are added. A type code outside
    // 0..12 reads unsigned bytes; a null transform is the identity. Counts, strides and
    // pointers are taken as they come: the arrays must hold stride * (nPoints - 1) + 1
    // elements (none for XYT_INDEX).
    void AddSeries(int nPoints, const void* pXData, const void* pYData, int nStyle, int nXType,
                   int nYType, int nXStride, int nYStride, XYTRANSFORMPROC pfnXTransform,
                   XYTRANSFORMPROC pfnYTransform);

    // An empty title takes no room and is not drawn.
    void SetTitles(std::string strXTitle, std::string strYTitle);

    // A second Y axis at the right of the frame, for series of another unit (a derivative
    // beside its curve): series nIndex is read against it. The axis, its labels and its
    // title (turned like the Y title) are drawn when a series on it has a finite value, in
    // the colour of the first such series; the Y axis then keeps its ticks to the left edge.
    // Without a series on it, the chart is drawn as before.
    void SetSeriesRightAxis(int nIndex);
    void SetRightTitle(std::string strTitle);
    // Lines and marker outlines of series nIndex in this colour. Both setters ignore an
    // index that names no added series.
    void SetSeriesColor(int nIndex, Color color);

    // Draws the whole chart. 1 when drawn; 0 when there is no series, or when only the
    // background was painted (an empty first series, no finite value on an axis, or a plot
    // area under 10 pixels either way). The surface gets its pen, brush and font back.
    int Draw();

    // The steps of Draw, in its order.

    // Sets the ranges to the smallest and largest finite values of all points. False when
    // an axis has no finite value at all.
    bool AutoScale();

    // Lays out and draws frame, ticks, labels and titles, and fixes the final ranges, the
    // scale factors and the origin. 0, drawing nothing, when the plot area would be under
    // 10 pixels either way.
    int DrawFrame();

    // Tick step, first and last tick for about nTicks intervals of *pMin..*pMax, widening
    // the range to include them. Returns the tallest label (cAxis 'x') or the widest
    // (any other axis) in the selected font, plus 6.
    int CalcTicks(char cAxis, int nTicks, double* pMin, double* pMax, double* pFirst, double* pLast,
                  double* pStep);

    // The tick labels' font at the chart's scale, for text drawn beside the chart's own.
    Font LabelFont() const;

    // Data value to pixel, truncating; valid after a successful DrawFrame.
    int XToPixel(double x) const;
    int YToPixel(double y) const;
    // The same for the right axis; valid when HasRightAxis.
    int Y2ToPixel(double y) const;
    // The same mapping as a value that outlives the chart (for finding a point under the
    // mouse after the paint); valid after a successful DrawFrame.
    ChartMapping GetMapping() const;

    int GetSeriesCount() const { return m_nSeries; }
    const XYSeries& GetSeries(int nIndex) const { return m_series[nIndex]; }
    const std::string& GetXTitle() const { return m_strXTitle; }
    const std::string& GetYTitle() const { return m_strYTitle; }
    double GetScale() const { return m_dScale; }
    double GetXMin() const { return m_dXMin; }
    double GetXMax() const { return m_dXMax; }
    double GetYMin() const { return m_dYMin; }
    double GetYMax() const { return m_dYMax; }
    double GetXScale() const { return m_dXScale; }
    double GetYScale() const { return m_dYScale; }
    const Rect& GetFrame() const { return m_rcFrame; }
    const Rect& GetPlotArea() const { return m_rcPlot; }
    // Whether the last draw had a right axis, and its range.
    bool HasRightAxis() const { return m_bRightAxis; }
    double GetY2Min() const { return m_dY2Min; }
    double GetY2Max() const { return m_dY2Max; }

private:
    static double XValue(const XYSeries& series, int i);
    static double YValue(const XYSeries& series, int i);
    void DrawSeries(const XYSeries& series);
    Font ChartFont(int height, int escapement) const;
    void DrawTitles(const Rect& rc, int titleHeight);
    void DrawRightTicks(const Rect& rc, double first, double last, double step, int tickLength);

    DrawingSurface* m_pDC;
    XYMARKERPROC m_pfnMarker = nullptr;
    Rect m_rect;
    double m_dScale = 1.0;
    std::string m_strXTitle;
    std::string m_strYTitle;
    int m_nInsetDivX = 40;
    int m_nInsetDivY = 40;
    int m_nSeries = 0;
    XYSeries m_series[kMaxSeries];
    XYGETPROC m_pfnGet[XYT_COUNT];
    double m_dXMin = 0.0;
    double m_dXMax = 1.0;
    double m_dYMin = 0.0;
    double m_dYMax = 1.0;
    double m_dXScale = 1.0;
    double m_dYScale = 1.0;
    int m_nPlotLeft = 0;
    int m_nPlotBottom = 0;
    Rect m_rcFrame;
    Rect m_rcPlot;  // the plot area of the last frame step
    std::string m_strRightTitle;
    bool m_bRightAxis = false;  // a series on the right axis has a finite value
    Color m_crRight = kBlack;   // the right axis's labels and title
    double m_dY2Min = 0.0;
    double m_dY2Max = 1.0;
    double m_dY2Scale = 1.0;
    Color m_crFore = kBlack;
    Color m_crBack = kWhite;
};
