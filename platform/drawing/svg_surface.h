#pragma once

#include <QPainter>
#include <QSvgGenerator>

#include "platform/drawing/painter_surface.h"

class QIODevice;

namespace svg_surface_detail {
// Holds the generator and its painter so that they exist before the surface that draws
// through them, and end after it.
struct SvgTarget {
    QSvgGenerator generator;
    QPainter painter;
};
}  // namespace svg_surface_detail

// A drawing surface that writes SVG: shapes stay shapes, text stays text. Coordinates are
// the pixel grid of a width by height image; strokes run through pixel centres.
class SvgSurface : private svg_surface_detail::SvgTarget, public PainterSurface {
public:
    // Starts a document of width x height pixels on output, which must stay open until
    // Finish. IsActive tells whether that worked.
    SvgSurface(QIODevice* output, int width, int height, const QString& title);
    ~SvgSurface() override;
    SvgSurface(const SvgSurface&) = delete;
    SvgSurface& operator=(const SvgSurface&) = delete;

    bool IsActive() const { return painter.isActive(); }
    // Completes the document; false when the output could not take it.
    bool Finish();

private:
    static QPainter* Begin(svg_surface_detail::SvgTarget* target, QIODevice* output, int width,
                           int height, const QString& title);
};
