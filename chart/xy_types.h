#pragma once

#include "platform/drawing/drawing_surface.h"

// The vocabulary of CXYPlot: element-type codes, styles and the routine types.

// Reads element nIndex of the array pData, converted to double.
using XYGETPROC = double (*)(const void* pData, int nIndex);
// Applied to every value after reading.
using XYTRANSFORMPROC = double (*)(double value);
// Draws one marker centred on (x, y).
using XYMARKERPROC = void (*)(DrawingSurface* pDC, int x, int y);

// Element types, the index into the reader table. Multi-byte elements are read in the
// machine's own order with exact widths (LONG and ULONG are 32 bits everywhere).
inline constexpr int XYT_FLOAT = 0;
inline constexpr int XYT_DOUBLE = 1;
inline constexpr int XYT_DOUBLE2 = 2;
inline constexpr int XYT_CHAR = 3;
inline constexpr int XYT_UCHAR = 4;
inline constexpr int XYT_SHORT = 5;
inline constexpr int XYT_USHORT = 6;
inline constexpr int XYT_INT = 7;
inline constexpr int XYT_UINT = 8;
inline constexpr int XYT_LONG = 9;
inline constexpr int XYT_ULONG = 10;
inline constexpr int XYT_INDEX = 11;  // the index itself; the array is never read
inline constexpr int XYT_INDEX2 = 12;
inline constexpr int XYT_COUNT = 13;

// Styles: the low three bits pick the marker (5 to 7 draw as pixels); any style above 7
// also joins consecutive points with lines.
inline constexpr int XYS_PIXEL = 0;
inline constexpr int XYS_CIRCLE = 1;
inline constexpr int XYS_SQUARE = 2;
inline constexpr int XYS_DIAMOND = 3;
inline constexpr int XYS_CROSS = 4;
inline constexpr int XYS_LINES = 8;

// One series over caller-owned arrays; nothing is copied.
struct XYSeries {
    int nPoints = 0;
    const void* pXData = nullptr;
    const void* pYData = nullptr;
    int nStyle = 0;
    XYGETPROC pfnXGet = nullptr;
    XYGETPROC pfnYGet = nullptr;
    int nXStride = 1;
    int nYStride = 1;
    XYTRANSFORMPROC pfnXTransform = nullptr;
    XYTRANSFORMPROC pfnYTransform = nullptr;
    // Lines and marker outlines in this colour (the chart's foreground unless set).
    Color crColor = kBlack;
    // Y read against the second axis, at the right of the frame.
    bool bRightAxis = false;
};
