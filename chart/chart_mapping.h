#pragma once

#include "platform/drawing/drawing_surface.h"

// Where a drawn chart put its values: the mapping of its last frame step, kept after the
// chart is gone so that a pixel (the mouse) can be matched with the point drawn there.
struct ChartMapping {
    double xMin = 0.0;
    double xScale = 0.0;  // pixels per X unit
    int plotLeft = 0;     // the column of xMin
    double yMin = 0.0;
    double yScale = 0.0;  // pixels per Y unit
    int plotBottom = 0;   // the row of yMin

    // As the chart places points (truncating).
    int XToPixel(double x) const;
    int YToPixel(double y) const;
    // The value at a pixel position; the inverse of the two above before truncation.
    double PixelToX(double px) const;
    double PixelToY(double py) const;
};

// The index of the point among count (caller-owned arrays) drawn nearest to pixel, no
// farther than radiusPx away (a circle); -1 when none is. Points that are not finite were
// never drawn and are never found. Of points at the same distance, the first.
int FindNearestPoint(const ChartMapping& mapping, int count, const double* x, const double* y,
                     Point pixel, int radiusPx);
