#pragma once

// GDI's own coordinate space: 27 bits either way. Pixel positions saturate here, so
// markers and rectangles around them stay far inside the int range.
inline constexpr int kPixelLimit = 1 << 27;

// Truncates toward zero as a cast does, but saturates at kPixelLimit where a value lies
// beyond it (or where a cast would be undefined); NaN gives -kPixelLimit.
inline int TruncateToPixel(double value) {
    if (!(value > -static_cast<double>(kPixelLimit))) {
        return -kPixelLimit;
    }
    if (value >= static_cast<double>(kPixelLimit)) {
        return kPixelLimit;
    }
    return static_cast<int>(value);
}

// A data value's pixel as the chart places points: from the plot area's origin, truncating
// (no 0.5 is added). Larger Y values lie higher, at smaller rows.
inline int MapXToPixel(int plotLeft, double xMin, double xScale, double x) {
    return TruncateToPixel(plotLeft + (x - xMin) * xScale);
}
inline int MapYToPixel(int plotBottom, double yMin, double yScale, double y) {
    return TruncateToPixel(plotBottom - (y - yMin) * yScale);
}
