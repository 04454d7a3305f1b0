// The frame step of CXYPlot: layout, frame, ticks, labels and titles.

#include <algorithm>
#include <cmath>

#include "chart/pixel_math.h"
#include "chart/xy_plot.h"
#include "chart/xy_ticks.h"

namespace {

constexpr int kTicksPerAxis = 3;
constexpr double kLabelHeightPx = 12.0;  // at scale 1
constexpr double kTitleHeightPx = 15.0;
constexpr int kMinPlotSizePx = 10;
constexpr int kMinTickLengthPx = 3;
// A label band is the label plus this much room.
constexpr int kLabelPaddingPx = 6;
// A quarter turn, for titles that run up the side of the chart.
constexpr int kUpwardEscapement = 900;

// An empty range v..v becomes v - (|v| + 1) .. v + |v| + 1.
void WidenEmptyRange(double* min, double* max) {
    // The scales divide by max - min, which must not be zero. A flat 300 becomes -1..601, and 0
    // becomes -1..1.
    if (*min == *max) {
        const double v = *min;
        *max = v + std::fabs(v) + 1.0;
        *min = v - (std::fabs(v) + 1.0);
    }
}

}  // namespace

Font CXYPlot::ChartFont(int height, int escapement) const {
    Font font;
    font.height = height;
    font.escapement = escapement;
    font.weight = kFontWeightNormal;
    font.face = kSwissFace;
    return font;
}

Font CXYPlot::LabelFont() const {
    // Adding 0.5 before truncation rounds to the nearest pixel: scale 1.3 gives 15.6, so 16.
    return ChartFont(TruncateToPixel(m_dScale * kLabelHeightPx + 0.5), 0);
}

// Fixes an axis's ticks and returns the room its labels need: the tallest label for 'x', the
// widest for any other axis, plus the padding. It measures with the font selected at the time, so
// the label font must already be in place. The range goes to ComputeTicks by pointer, so DrawFrame
// takes its scales from the range only after this call.
int CXYPlot::CalcTicks(char cAxis, int nTicks, double* pMin, double* pMax, double* pFirst,
                       double* pLast, double* pStep) {
    ComputeTicks(nTicks, pMin, pMax, pFirst, pLast, pStep);
    const double step = *pStep;
    int extent = 0;
    int steps = 0;
    // The half step of slack keeps rounding in the running sum from losing the last tick: for 0 to
    // 1 by 0.5 the limit is 1.25, so 1 is measured and 1.5 is not.
    for (double v = *pFirst; v < *pLast + step / 2.0;) {
        const Size size = m_pDC->GetTextExtent(FormatG(TickLabelValue(v, step)));
        extent = std::max(extent, cAxis == 'x' ? size.cy : size.cx);
        if (!AdvanceTick(&v, step, &steps)) {
            break;
        }
    }
    return extent + kLabelPaddingPx;
}

// Lays the chart out from the outside in: title bands, then label bands, then the inset plot area.
// Then it sets the scales and draws the frame, ticks, labels and titles. Returns 0 before drawing
// anything when too little room is left; by then the ranges and m_rcFrame have changed, but the
// scales and m_rcPlot have not.
int CXYPlot::DrawFrame() {
    const int titleHeight = TruncateToPixel(m_dScale * kTitleHeightPx + 0.5);
    Rect rc = m_rect;
    {
        // Selected before any measuring, because the label bands depend on its text sizes; the
        // block ends before the titles, which select fonts of their own.
        const ScopedSelection<Font> labelFont(m_pDC, LabelFont());
        WidenEmptyRange(&m_dXMin, &m_dXMax);
        WidenEmptyRange(&m_dYMin, &m_dYMax);
        // Done even without a right axis, since m_dY2Scale is computed either way.
        WidenEmptyRange(&m_dY2Min, &m_dY2Max);

        if (!m_strXTitle.empty()) {
            rc.bottom -= titleHeight;
        }
        if (!m_strYTitle.empty()) {
            rc.left += titleHeight;
        }
        if (m_bRightAxis && !m_strRightTitle.empty()) {
            rc.right -= titleHeight;
        }
        m_rcFrame = rc;
        // The inset between frame and plot area is a share of the whole chart, not of what the
        // bands leave.
        const int dx = (m_rect.right - m_rect.left) / m_nInsetDivX;
        const int dy = (m_rect.bottom - m_rect.top) / m_nInsetDivY;

        double yFirst = 0.0;
        double yLast = 0.0;
        double yStep = 0.0;
        m_rcFrame.left =
            rc.left + CalcTicks('y', kTicksPerAxis, &m_dYMin, &m_dYMax, &yFirst, &yLast, &yStep);
        double y2First = 0.0;
        double y2Last = 0.0;
        double y2Step = 0.0;
        if (m_bRightAxis) {
            // The right axis's label band, as wide as its widest label plus 6.
            m_rcFrame.right = rc.right - CalcTicks('y', kTicksPerAxis, &m_dY2Min, &m_dY2Max,
                                                   &y2First, &y2Last, &y2Step);
        }
        double xFirst = 0.0;
        double xLast = 0.0;
        double xStep = 0.0;
        // Adding the padding back cancels the one in CalcTicks, so this band is just one label
        // high: a height of 12 returns 18, and 12 is taken off.
        m_rcFrame.bottom =
            rc.bottom - CalcTicks('x', kTicksPerAxis, &m_dXMin, &m_dXMax, &xFirst, &xLast, &xStep) +
            kLabelPaddingPx;

        Rect plot{m_rcFrame.left + dx, m_rcFrame.top + dy, m_rcFrame.right - dx,
                  m_rcFrame.bottom - dy};
        // Keep the last X label's right edge inside the chart.
        const int lastWidth = m_pDC->GetTextExtent(FormatG(xLast)).cx;
        // k is the last tick's distance from plot.left. With the chart's right side at 600,
        // plot.left 50, k 530 and a label 50 wide, d is 600 - 530 - 50 - 25 - 1 = -6, so the plot
        // area gives up 6 pixels.
        const int k = TruncateToPixel(static_cast<double>(plot.right - plot.left) /
                                          (m_dXMax - m_dXMin) * (xLast - m_dXMin) +
                                      0.5);
        const int d = m_rect.right - k - plot.left - lastWidth / 2 - 1;
        if (d < 0) {
            plot.right += d;
        }
        // Checked after the shrink above, which can use up the width.
        if (plot.right - plot.left < kMinPlotSizePx || plot.bottom - plot.top < kMinPlotSizePx) {
            return 0;
        }

        m_dXScale = (plot.right - plot.left) / (m_dXMax - m_dXMin);
        m_dYScale = (plot.bottom - plot.top) / (m_dYMax - m_dYMin);
        m_dY2Scale = (plot.bottom - plot.top) / (m_dY2Max - m_dY2Min);
        m_nPlotLeft = plot.left;
        m_nPlotBottom = plot.bottom;
        m_rcPlot = plot;
        if (!m_bRightAxis) {
            // The rectangle's right side is exclusive: the frame's right edge goes on the
            // chart's last column, where it can be seen. The plot area keeps its place.
            m_rcFrame.right = m_rect.right - 1;
        }

        // The added 1 puts the border on m_rcFrame.right and m_rcFrame.bottom themselves, where
        // the ticks start.
        m_pDC->Rectangle(m_rcFrame.left, m_rcFrame.top, m_rcFrame.right + 1, m_rcFrame.bottom + 1);
        // Ticks point into the frame from all four sides.
        const int tickLength = std::max((m_rect.right - m_rect.left) / 100, kMinTickLengthPx);

        double x = xFirst;
        int steps = 0;
        // The first tick is drawn unconditionally. AdvanceTick moves x before the comparison, so
        // for 0 to 20 by 10 the limit is 23.3: 20 is drawn and 30 ends the loop.
        do {
            // Ticks round where MapXToPixel truncates: a value at 100.6 has its tick in column 101
            // and its point in column 100.
            const int px = TruncateToPixel(m_nPlotLeft + (x - m_dXMin) * m_dXScale + 0.5);
            m_pDC->MoveTo(px, m_rcFrame.top);
            m_pDC->LineTo(px, m_rcFrame.top + tickLength);
            m_pDC->MoveTo(px, m_rcFrame.bottom);
            m_pDC->LineTo(px, m_rcFrame.bottom - tickLength);
            const std::string label = FormatG(TickLabelValue(x, xStep));
            const Size size = m_pDC->GetTextExtent(label);
            m_pDC->TextOut(px - size.cx / 2, m_rcFrame.bottom + size.cy / 6, label);
        } while (AdvanceTick(&x, xStep, &steps) && x < xLast + xStep / 3.0);

        double y = yFirst;
        steps = 0;
        do {
            const int py = TruncateToPixel(m_nPlotBottom - (y - m_dYMin) * m_dYScale + 0.5);
            m_pDC->MoveTo(m_rcFrame.left, py);
            m_pDC->LineTo(m_rcFrame.left + tickLength, py);
            // With a right axis, that side carries its own ticks from DrawRightTicks, at other
            // values.
            if (!m_bRightAxis) {
                m_pDC->MoveTo(m_rcFrame.right, py);
                m_pDC->LineTo(m_rcFrame.right - tickLength, py);
            }
            const std::string label = FormatG(TickLabelValue(y, yStep));
            const Size size = m_pDC->GetTextExtent(label);
            // Centred in the band between rc.left and the frame.
            m_pDC->TextOut((m_rcFrame.left + rc.left - size.cx) / 2, py - size.cy / 2, label);
        } while (AdvanceTick(&y, yStep, &steps) && y < yLast + yStep / 3.0);
        // Still inside the block, so the right labels use the label font their band was measured
        // with.
        if (m_bRightAxis) {
            DrawRightTicks(rc, y2First, y2Last, y2Step, tickLength);
        }
    }
    DrawTitles(rc, titleHeight);
    return 1;
}

void CXYPlot::DrawRightTicks(const Rect& rc, double first, double last, double step,
                             int tickLength) {
    // Colours only the labels; the tick lines keep the current pen.
    const Color previous = m_pDC->SetTextColor(m_crRight);
    double y = first;
    int steps = 0;
    do {
        // Shares the bottom row with the left axis but uses the right axis's minimum and scale.
        const int py = TruncateToPixel(m_nPlotBottom - (y - m_dY2Min) * m_dY2Scale + 0.5);
        m_pDC->MoveTo(m_rcFrame.right, py);
        m_pDC->LineTo(m_rcFrame.right - tickLength, py);
        const std::string label = FormatG(TickLabelValue(y, step));
        const Size size = m_pDC->GetTextExtent(label);
        // Centred in the band between the frame and rc.right.
        m_pDC->TextOut((m_rcFrame.right + 1 + rc.right - size.cx) / 2, py - size.cy / 2, label);
    } while (AdvanceTick(&y, step, &steps) && y < last + step / 3.0);
    m_pDC->SetTextColor(previous);
}

// Each condition here matches the one in DrawFrame that reserved the title's band, so change them
// together, or a title lands on the labels or leaves an empty strip.
void CXYPlot::DrawTitles(const Rect& rc, int titleHeight) {
    if (!m_strXTitle.empty()) {
        const ScopedSelection<Font> font(m_pDC, ChartFont(titleHeight, 0));
        m_pDC->DrawText(m_strXTitle, {m_rcFrame.left, rc.bottom, m_rect.right, m_rect.bottom},
                        kDtCenter | kDtVCenter | kDtSingleLine);
    }
    if (!m_strYTitle.empty()) {
        const ScopedSelection<Font> font(m_pDC, ChartFont(titleHeight, kUpwardEscapement));
        // Upward text starts at its lower end, so the start lies half its length below the middle:
        // from 0 to 400 with a length of 100, it starts at row 250 and ends at 150.
        const int cx = m_pDC->GetTextExtent(m_strYTitle).cx;
        // Runs upward, centred between rc.top and rc.bottom, in the band at the left edge.
        m_pDC->TextOut(m_rect.left, (cx + rc.bottom + rc.top) / 2, m_strYTitle);
    }
    if (m_bRightAxis && !m_strRightTitle.empty()) {
        const ScopedSelection<Font> font(m_pDC, ChartFont(titleHeight, kUpwardEscapement));
        const Color previous = m_pDC->SetTextColor(m_crRight);
        const int cx = m_pDC->GetTextExtent(m_strRightTitle).cx;
        // The same, in the band at the right edge.
        m_pDC->TextOut(rc.right, (cx + rc.bottom + rc.top) / 2, m_strRightTitle);
        m_pDC->SetTextColor(previous);
    }
}
