/*
 * Draws the marker of one data point, centred on a pixel and sized from the shared g_nMarkerSize,
 * and picks the drawing routine for a style. CXYPlot::Draw sets the size before it draws its
 * series, which then call the chosen routine point by point.
 */
#include "chart/xy_markers.h"

#include "platform/drawing/drawing_surface.h"

int g_nMarkerSize = 1;

void MarkerPixel(DrawingSurface* pDC, int x, int y) {
    pDC->SetPixel(x, y, kBlack);
}

void MarkerCircle(DrawingSurface* pDC, int x, int y) {
    const int c = 2 * g_nMarkerSize;
    pDC->Ellipse(x - c, y - c, x + c + 1, y + c + 1);
}

void MarkerSquare(DrawingSurface* pDC, int x, int y) {
    const int c = g_nMarkerSize;
    pDC->Rectangle(x - c, y - c, x + c + 1, y + c + 1);
}

void MarkerDiamond(DrawingSurface* pDC, int x, int y) {
    const int c = 2 * g_nMarkerSize;
    pDC->MoveTo(x - c, y);
    pDC->LineTo(x, y - c);
    pDC->LineTo(x + c, y);
    pDC->LineTo(x, y + c);
    pDC->LineTo(x - c, y);
    // The outline closes at the left corner, so the current position has to be put back on the
    // centre.
    pDC->MoveTo(x, y);
}

void MarkerCross(DrawingSurface* pDC, int x, int y) {
    const int c = 2 * g_nMarkerSize;
    pDC->MoveTo(x - c, y - c);
    pDC->LineTo(x + c + 1, y + c + 1);
    pDC->MoveTo(x - c, y + c);
    pDC->LineTo(x + c + 1, y - c - 1);
}

XYMARKERPROC MarkerForStyle(int nStyle) {
    // The mask drops the line flag: style 10 is 8 + 2, and 10 & 7 = 2 selects squares.
    switch (nStyle & 7) {
        case XYS_CIRCLE:
            return MarkerCircle;
        case XYS_SQUARE:
            return MarkerSquare;
        case XYS_DIAMOND:
            return MarkerDiamond;
        case XYS_CROSS:
            return MarkerCross;
        default:
            return MarkerPixel;
    }
}
