#include "chart/xy_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "chart/pixel_math.h"
#include "chart/xy_markers.h"
#include "chart/xy_readers.h"

namespace {

// stride * i as the reader receives it; wraps instead of overflowing.
int StrideIndex(int stride, int i) {
    return static_cast<int>(static_cast<std::int64_t>(stride) * i);
}

// Widens [*min, *max] to include a finite value; the first one seeds the range.
void Include(double value, double* min, double* max, bool* seeded) {
    if (!std::isfinite(value)) {
        return;
    }
    if (!*seeded) {
        *min = value;
        *max = value;
        *seeded = true;
    } else if (*min > value) {
        *min = value;
    } else if (*max < value) {
        *max = value;
    }
}

}  // namespace

CXYPlot::CXYPlot(DrawingSurface* pDC, const Rect& rect) : m_pDC(pDC), m_rect(rect) {
    std::copy(std::begin(g_xyReaders), std::end(g_xyReaders), std::begin(m_pfnGet));
    Reset();
}

void CXYPlot::Reset() {
    m_nInsetDivX = 40;
    m_nInsetDivY = 40;
    m_dXMin = 0.0;
    m_dXMax = 1.0;
    m_dYMin = 0.0;
    m_dYMax = 1.0;
    m_nSeries = 0;
    m_strXTitle.clear();
    m_strYTitle.clear();
    m_strRightTitle.clear();
    m_bRightAxis = false;
    m_crFore = kBlack;
    m_crBack = kWhite;
    m_dScale = 1.0;
}

void CXYPlot::SetScale(double dScale) {
    m_dScale = std::isfinite(dScale) && dScale > 0.0 ? dScale : 1.0;
}

void CXYPlot::AddSeries(int nPoints, const void* pXData, const void* pYData, int nStyle, int nXType,
                        int nYType, int nXStride, int nYStride, XYTRANSFORMPROC pfnXTransform,
                        XYTRANSFORMPROC pfnYTransform) {
    if (m_nSeries < 0 || m_nSeries >= kMaxSeries) {
        return;
    }
    XYSeries& series = m_series[m_nSeries];
    series.nPoints = nPoints;
    series.pXData = pXData;
    series.pYData = pYData;
    series.nStyle = nStyle;
    series.pfnXGet = nXType >= 0 && nXType < XYT_COUNT ? m_pfnGet[nXType] : m_pfnGet[XYT_UCHAR];
    series.pfnYGet = nYType >= 0 && nYType < XYT_COUNT ? m_pfnGet[nYType] : m_pfnGet[XYT_UCHAR];
    series.nXStride = nXStride;
    series.nYStride = nYStride;
    series.pfnXTransform = pfnXTransform != nullptr ? pfnXTransform : XYIdentity;
    series.pfnYTransform = pfnYTransform != nullptr ? pfnYTransform : XYIdentity;
    series.crColor = m_crFore;
    series.bRightAxis = false;
    ++m_nSeries;
}

void CXYPlot::SetSeriesRightAxis(int nIndex) {
    if (nIndex >= 0 && nIndex < m_nSeries) {
        m_series[nIndex].bRightAxis = true;
    }
}

void CXYPlot::SetRightTitle(std::string strTitle) {
    m_strRightTitle = std::move(strTitle);
}

void CXYPlot::SetSeriesColor(int nIndex, Color color) {
    if (nIndex >= 0 && nIndex < m_nSeries) {
        m_series[nIndex].crColor = color;
    }
}

void CXYPlot::SetTitles(std::string strXTitle, std::string strYTitle) {
    m_strXTitle = std::move(strXTitle);
    m_strYTitle = std::move(strYTitle);
}

double CXYPlot::XValue(const XYSeries& series, int i) {
    return series.pfnXTransform(series.pfnXGet(series.pXData, StrideIndex(series.nXStride, i)));
}

double CXYPlot::YValue(const XYSeries& series, int i) {
    return series.pfnYTransform(series.pfnYGet(series.pYData, StrideIndex(series.nYStride, i)));
}

bool CXYPlot::AutoScale() {
    bool xSeeded = false;
    bool ySeeded = false;
    bool y2Seeded = false;
    for (int s = 0; s < m_nSeries; ++s) {
        const XYSeries& series = m_series[s];
        const bool right = series.bRightAxis;
        double* yMin = right ? &m_dY2Min : &m_dYMin;
        double* yMax = right ? &m_dY2Max : &m_dYMax;
        bool* seeded = right ? &y2Seeded : &ySeeded;
        if (right && !y2Seeded) {
            m_crRight = series.crColor;
        }
        for (int i = 0; i < series.nPoints; ++i) {
            Include(XValue(series, i), &m_dXMin, &m_dXMax, &xSeeded);
            Include(YValue(series, i), yMin, yMax, seeded);
        }
    }
    m_bRightAxis = y2Seeded;
    return xSeeded && ySeeded;
}

int CXYPlot::XToPixel(double x) const {
    return MapXToPixel(m_nPlotLeft, m_dXMin, m_dXScale, x);
}

int CXYPlot::YToPixel(double y) const {
    return MapYToPixel(m_nPlotBottom, m_dYMin, m_dYScale, y);
}

int CXYPlot::Y2ToPixel(double y) const {
    return MapYToPixel(m_nPlotBottom, m_dY2Min, m_dY2Scale, y);
}

ChartMapping CXYPlot::GetMapping() const {
    return {m_dXMin, m_dXScale, m_nPlotLeft, m_dYMin, m_dYScale, m_nPlotBottom};
}

int CXYPlot::Draw() {
    if (m_nSeries <= 0) {
        return 0;
    }
    g_nMarkerSize = std::max(1, TruncateToPixel(m_dScale));
    const Pen pen{1, m_crFore};
    const Brush brush{m_crBack};

    m_bRightAxis = false;
    // Nothing to range from: the first series is empty, or an axis has no finite value.
    const bool ranged = m_series[0].nPoints > 0 && AutoScale();

    m_pDC->SetBkColor(m_crBack);
    m_pDC->SetTextColor(m_crFore);
    const ScopedSelection<Pen> selectedPen(m_pDC, pen);
    const ScopedSelection<Brush> selectedBrush(m_pDC, brush);
    // The background reaches a little beyond the chart.
    m_pDC->PaintRgn({m_rect.left - 3, m_rect.top - 3, m_rect.right + 4, m_rect.bottom + 5});
    m_pDC->SetBkMode(BkMode::kTransparent);
    if (!ranged || DrawFrame() == 0) {
        return 0;
    }
    for (int s = 0; s < m_nSeries; ++s) {
        DrawSeries(m_series[s]);
    }
    return 1;
}

void CXYPlot::DrawSeries(const XYSeries& series) {
    if (series.bRightAxis && !m_bRightAxis) {
        return;  // nothing on it to draw
    }
    const double yMin = series.bRightAxis ? m_dY2Min : m_dYMin;
    const double yScale = series.bRightAxis ? m_dY2Scale : m_dYScale;
    std::optional<ScopedSelection<Pen>> pen;
    if (series.crColor != m_crFore) {
        pen.emplace(m_pDC, Pen{1, series.crColor});
    }
    const bool lines = series.nStyle > 7;
    m_pfnMarker = MarkerForStyle(series.nStyle);
    // A point whose value is not finite has no place: it is left out and the line breaks
    // there. started says whether the current position is this stretch's last point.
    bool started = false;
    Point previous;
    for (int i = 0; i < series.nPoints; ++i) {
        const double x = XValue(series, i);
        const double y = YValue(series, i);
        if (!std::isfinite(x) || !std::isfinite(y)) {
            started = false;
            continue;
        }
        const Point p{XToPixel(x), MapYToPixel(m_nPlotBottom, yMin, yScale, y)};
        if (!started) {
            // Each series (and stretch) starts at its own first point.
            m_pDC->MoveTo(p.x, p.y);
            started = true;
        } else if (p == previous) {
            // On the same pixel as the point before: its line is empty and its marker is
            // already there, with nothing drawn since, so drawing it again changes nothing.
            continue;
        }
        if (lines) {
            m_pDC->LineTo(p.x, p.y);
        }
        m_pfnMarker(m_pDC, p.x, p.y);
        if (series.nStyle != 0) {
            // The next line starts at this point's centre, whatever the marker did.
            m_pDC->MoveTo(p.x, p.y);
        }
        previous = p;
    }
}
