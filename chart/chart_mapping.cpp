/*
 * Converts data values to pixels and back with the origin and scales kept in a ChartMapping, and
 * finds the drawn point nearest a pixel. The search uses the inverse mapping to turn its radius
 * into value ranges, then measures the points left over in whole pixels.
 */
#include "chart/chart_mapping.h"

#include <cstdint>

#include "chart/pixel_math.h"

int ChartMapping::XToPixel(double x) const {
    return MapXToPixel(plotLeft, xMin, xScale, x);
}

int ChartMapping::YToPixel(double y) const {
    return MapYToPixel(plotBottom, yMin, yScale, y);
}

double ChartMapping::PixelToX(double px) const {
    return xMin + (px - plotLeft) / xScale;
}

double ChartMapping::PixelToY(double py) const {
    return yMin + (plotBottom - py) / yScale;
}

int FindNearestPoint(const ChartMapping& mapping, int count, const double* x, const double* y,
                     Point pixel, int radiusPx) {
    // Written as !(scale > 0.0) so that NaN and the default 0.0 of an unset mapping both stop
    // here, before PixelToX divides by them.
    if (count <= 0 || radiusPx < 0 || !(mapping.xScale > 0.0) || !(mapping.yScale > 0.0)) {
        return -1;
    }
    // The values that can lie within the radius, a pixel wider for the truncation: most
    // points are ruled out by two comparisons, without mapping them.
    const double xLow = mapping.PixelToX(pixel.x - radiusPx - 1.0);
    const double xHigh = mapping.PixelToX(pixel.x + radiusPx + 1.0);
    // Rows grow downward, so the lower row gives the lower value.
    const double yLow = mapping.PixelToY(pixel.y + radiusPx + 1.0);
    const double yHigh = mapping.PixelToY(pixel.y - radiusPx - 1.0);
    int nearest = -1;
    std::int64_t nearestSquared = std::int64_t{radiusPx} * radiusPx;
    for (int i = 0; i < count; ++i) {
        // False for NaN too.
        if (!(x[i] >= xLow && x[i] <= xHigh && y[i] >= yLow && y[i] <= yHigh)) {
            continue;
        }
        const std::int64_t dx = std::int64_t{mapping.XToPixel(x[i])} - pixel.x;
        const std::int64_t dy = std::int64_t{mapping.YToPixel(y[i])} - pixel.y;
        const std::int64_t squared = dx * dx + dy * dy;
        // A distance equal to the radius counts only while nothing is found: with radius 5, an
        // offset of (3, 4) gives 25 against 25 and is taken, but a later 25 is not.
        if (squared < nearestSquared || (squared == nearestSquared && nearest < 0)) {
            nearest = i;
            nearestSquared = squared;
        }
    }
    return nearest;
}
