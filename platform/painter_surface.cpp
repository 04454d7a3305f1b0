/*
 * Draws GDI-style calls through a QPainter: shapes with the selected pen and brush, text with the
 * selected font and colours. The Select and Set calls keep the current state and return the
 * previous value, so a caller can restore it. QPainter has one pen for both outlines and text, so
 * shapePenActive_ records whether it now holds the shape pen; outlines and text each set theirs
 * just before drawing. Pixel geometry uses integer coordinates, any other geometry shifts strokes
 * by half a unit.
 */
#include "platform/painter_surface.h"

#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kFontProbePixels = 100;

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// GDI accepts rectangles given the wrong way round.
Rect Normalized(int left, int top, int right, int bottom) {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom)};
}

}  // namespace

QColor ToQColor(Color color) {
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

QFont PainterSurface::ToQFont(const Font& font) {
    QFont qtFont;
    if (font.face.empty() || font.face == kSwissFace) {
        qtFont.setFamilies({QStringLiteral("sans-serif")});
        qtFont.setStyleHint(QFont::SansSerif);
    } else {
        qtFont.setFamilies({QString::fromStdString(font.face), QStringLiteral("sans-serif")});
    }
    qtFont.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
    // The height is the whole cell, as GDI takes a positive height; Qt's pixel size is the
    // em, so scale by the face's own cell-to-em ratio and step down until it fits.
    const int height = std::max(1, font.height);
    // Probe at a large size to get the ratio of cell to em with little rounding error. For height
    // 20 and a probe cell of 125, 20 * 100 / 125 gives 16 pixels.
    qtFont.setPixelSize(kFontProbePixels);
    const int probeCell = std::max(1, QFontMetrics(qtFont).height());
    int pixels = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) *
                                                          kFontProbePixels / probeCell)));
    qtFont.setPixelSize(pixels);
    // Rounding can leave the cell a little taller than asked; stop at 1, the smallest pixel size
    // QFont accepts.
    while (pixels > 1 && QFontMetrics(qtFont).height() > height) {
        qtFont.setPixelSize(--pixels);
    }
    return qtFont;
}

PainterSurface::PainterSurface(QPainter* painter) : PainterSurface(painter, Geometry::kPixels) {}

PainterSurface::PainterSurface(QPainter* painter, Geometry geometry)
    : painter_(painter), geometry_(geometry) {
    painter_->setRenderHint(QPainter::Antialiasing, false);
    // Selecting the current values again pushes them into the painter, whose own brush and font
    // may differ. geometry_ must be set by now, as SelectPen reads it.
    SelectPen(pen_);
    SelectBrush(brush_);
    SelectFont(font_);
}

Pen PainterSurface::SelectPen(const Pen& pen) {
    const Pen previous = pen_;
    pen_ = pen;
    penColor_ = ToQColor(pen.color);
    // Width 1 is the cosmetic pen, one pixel whatever the transformation; the flat cap
    // leaves out a line's end pixel as GDI does.
    const int width = geometry_ == Geometry::kPixels && pen.width <= 1 ? 0 : std::max(1, pen.width);
    qtPen_ = QPen(penColor_, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // The painter may still hold the old pen, so the next shape has to load the new one.
    shapePenActive_ = false;
    return previous;
}

Brush PainterSurface::SelectBrush(const Brush& brush) {
    const Brush previous = brush_;
    brush_ = brush;
    brushColor_ = ToQColor(brush.color);
    painter_->setBrush(brushColor_);
    return previous;
}

Font PainterSurface::SelectFont(const Font& font) {
    Font previous = font_;
    font_ = font;
    qtFont_ = ToQFont(font);
    painter_->setFont(qtFont_);
    return previous;
}

Color PainterSurface::SetBkColor(Color color) {
    return std::exchange(bkColor_, color);
}

Color PainterSurface::SetTextColor(Color color) {
    return std::exchange(textColor_, color);
}

BkMode PainterSurface::SetBkMode(BkMode mode) {
    return std::exchange(bkMode_, mode);
}

void PainterSurface::UseShapePen() {
    if (!shapePenActive_) {
        painter_->setPen(qtPen_);
        shapePenActive_ = true;
    }
}

void PainterSurface::UseTextPen() {
    painter_->setPen(ToQColor(textColor_));
    shapePenActive_ = false;
}

void PainterSurface::MoveTo(int x, int y) {
    position_ = {x, y};
}

void PainterSurface::LineTo(int x, int y) {
    // The position moves even when nothing is drawn, so a chain of calls starts each line on the
    // end pixel the one before left out.
    const Point from = std::exchange(position_, Point{x, y});
    // Without its end pixel a line to where it starts is empty.
    if (from == position_) {
        return;
    }
    UseShapePen();
    if (geometry_ == Geometry::kPixels) {
        painter_->drawLine(QLine(from.x, from.y, x, y));
    } else {
        painter_->drawLine(QLineF(from.x + 0.5, from.y + 0.5, x + 0.5, y + 0.5));
    }
}

void PainterSurface::Rectangle(int left, int top, int right, int bottom) {
    const Rect r = Normalized(left, top, right, bottom);
    // The right and bottom edges are exclusive, so equal edges cover nothing.
    if (r.Width() < 1 || r.Height() < 1) {
        return;
    }
    if (geometry_ == Geometry::kPixels && pen_.width <= 1) {
        // The outline is the outer ring of the covered pixels: two fills are exact and far
        // cheaper than stroking, which matters for thousands of markers.
        painter_->fillRect(QRect(r.left, r.top, r.Width(), r.Height()), penColor_);
        // For Rectangle(10, 10, 15, 14) the first fill covers 5 by 4 pixels and this one the inner
        // 3 by 2 at (11, 11). At a width or height of 2 or less the outline covers everything.
        if (r.Width() > 2 && r.Height() > 2) {
            painter_->fillRect(QRect(r.left + 1, r.top + 1, r.Width() - 2, r.Height() - 2),
                               brushColor_);
        }
        return;
    }
    UseShapePen();
    if (geometry_ == Geometry::kPixels) {
        // Qt strokes along the rectangle's far edges, one pixel beyond its size, so one less keeps
        // the outline on the last covered pixels.
        painter_->drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
    } else {
        painter_->drawRect(QRectF(r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1));
    }
}

void PainterSurface::Ellipse(int left, int top, int right, int bottom) {
    const Rect r = Normalized(left, top, right, bottom);
    if (r.Width() < 1 || r.Height() < 1) {
        return;
    }
    UseShapePen();
    if (geometry_ == Geometry::kPixels) {
        painter_->drawEllipse(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
    } else {
        painter_->drawEllipse(QRectF(r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1));
    }
}

void PainterSurface::SetPixel(int x, int y, Color color) {
    // A fill leaves the painter's pen alone, so shapePenActive_ stays true to it.
    painter_->fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

void PainterSurface::PaintRgn(const Rect& region) {
    const Rect r = Normalized(region.left, region.top, region.right, region.bottom);
    painter_->fillRect(QRect(r.left, r.top, r.Width(), r.Height()), brushColor_);
}

Size PainterSurface::GetTextExtent(std::string_view text) {
    const QFontMetrics metrics(qtFont_, painter_->device());
    return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

void PainterSurface::TextOut(int x, int y, std::string_view text) {
    const QString qtText = ToQString(text);
    const QFontMetrics metrics(qtFont_, painter_->device());
    // Escapement counts tenths of a degree, so a multiple of 3600 is a full turn and needs no
    // rotation.
    const bool turned = font_.escapement % 3600 != 0;
    if (turned) {
        // Turn about the cell's top-left corner, which stays where GDI puts it.
        painter_->save();
        painter_->translate(x, y);
        // Escapement turns counterclockwise and Qt's rotate clockwise, hence the minus: 900
        // becomes -90 degrees.
        painter_->rotate(-font_.escapement / 10.0);
        x = 0;
        y = 0;
    }
    if (bkMode_ == BkMode::kOpaque) {
        painter_->fillRect(QRect(x, y, metrics.horizontalAdvance(qtText), metrics.height()),
                           ToQColor(bkColor_));
    }
    UseTextPen();
    // drawText takes the baseline, whereas y is the top of the cell; the ascent lies between them.
    painter_->drawText(x, y + metrics.ascent(), qtText);
    if (turned) {
        painter_->restore();
    }
}

void PainterSurface::DrawText(std::string_view text, const Rect& rect, unsigned format) {
    const Point origin = DrawTextOrigin(rect, GetTextExtent(text), format);
    // GDI clips DrawText to its rectangle.
    painter_->save();
    painter_->setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                          Qt::IntersectClip);
    TextOut(origin.x, origin.y, text);
    painter_->restore();
    // restore() brings back the pen from before the text, so the next shape must set its own
    // again.
    shapePenActive_ = false;
}
