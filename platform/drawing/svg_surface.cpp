/*
 * Configures an SVG generator and starts a painter on it while the surface's base classes are
 * being constructed, then ends that painter in Finish, at the latest from the destructor.
 */
#include "platform/drawing/svg_surface.h"

#include <QIODevice>

namespace {
// At 96 dots per inch an SVG length in millimetres shows as the intended pixels.
constexpr int kSvgDotsPerInch = 96;
}  // namespace

QPainter* SvgSurface::Begin(svg_surface_detail::SvgTarget* target, QIODevice* output, int width,
                            int height, const QString& title) {
    target->generator.setOutputDevice(output);
    target->generator.setSize(QSize(width, height));
    target->generator.setViewBox(QRect(0, 0, width, height));
    target->generator.setResolution(kSvgDotsPerInch);
    target->generator.setTitle(title);
    // Comes last because the generator's size, resolution and title cannot change once painting
    // has begun.
    target->painter.begin(&target->generator);
    return &target->painter;
}

SvgSurface::SvgSurface(QIODevice* output, int width, int height, const QString& title)
    : PainterSurface(Begin(this, output, width, height, title), Geometry::kVector) {}

SvgSurface::~SvgSurface() {
    Finish();
}

bool SvgSurface::Finish() {
    // After an earlier Finish the painter is inactive, so the destructor's call ends nothing
    // twice.
    if (!painter.isActive()) {
        return false;
    }
    return painter.end();
}
