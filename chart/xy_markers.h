#pragma once

#include "chart/xy_types.h"

// Size unit of the markers, the integer part of the chart's scale (at least 1): set by every
// CXYPlot::Draw, read by the routines.
extern int g_nMarkerSize;

// The marker routines. Rectangles and ellipses are symmetric about (x, y).
void MarkerPixel(DrawingSurface* pDC, int x, int y);  // one black pixel
void MarkerCircle(DrawingSurface* pDC, int x,
                  int y);  // 5 by 5, 9 by 9 at size 2, 17 by 17 at size 4
void MarkerSquare(DrawingSurface* pDC, int x, int y);  // 3 by 3, 5 by 5 at size 2, 9 by 9 at size 4
void MarkerDiamond(DrawingSurface* pDC, int x, int y);  // outline; ends at (x, y)
void MarkerCross(DrawingSurface* pDC, int x, int y);    // outline; ends at a corner

// The routine for a style: its low three bits, 5 to 7 drawing pixels.
XYMARKERPROC MarkerForStyle(int nStyle);
