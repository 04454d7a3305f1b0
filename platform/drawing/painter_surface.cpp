/*
 * Paints GDI-style drawing calls through a QPainter, keeping GDI's pixel coverage. Select calls
 * store the value and its Qt counterpart; drawing calls then take one of two routes. One-pixel
 * lines, rectangles and fills go straight into the image's memory when PixelRaster::For accepted
 * the painter, and everything else goes through the painter. The raster is chosen once, in the
 * constructor, so the painter's transform, clip, opacity and composition mode must stay unchanged
 * while the surface draws, except inside a save and restore here. Shapes and text share the
 * painter's single pen, and shapePenActive_ records whether the shape pen is loaded.
 */
#include "platform/drawing/painter_surface.h"

#include <QFontMetrics>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

constexpr int kFontProbePixels = 100;

// The length is passed along because a string_view need not end in a null character.
QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Far beyond any device, and small enough that widths stay within an int.
constexpr int kQtCoordinateLimit = 1 << 28;

bool IsEmpty(const Rect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// QRect's corner constructor takes inclusive corners, hence the -1: {0, 0, 10, 5} becomes corners
// (0, 0) and (9, 4), which is 10 wide and 5 high.
QRect ToQRect(const Rect& r) {
    const auto clamp = [](int v) { return std::clamp(v, -kQtCoordinateLimit, kQtCoordinateLimit); };
    return QRect(QPoint(clamp(r.left), clamp(r.top)),
                 QPoint(clamp(r.right) - 1, clamp(r.bottom) - 1));
}

// GDI accepts rectangles given the wrong way round.
Rect Normalized(int left, int top, int right, int bottom) {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom)};
}

}  // namespace

PixelRaster::PixelRaster(std::uint32_t* bits, qsizetype wordsPerLine, int width, int height, int dx,
                         int dy)
    : bits_(bits), wordsPerLine_(wordsPerLine), width_(width), height_(height), dx_(dx), dy_(dy) {}

// Gives a raster only when writing pixels directly matches what the painter would do: a 32-bit
// image, a shift by whole pixels, no clip, full opacity and plain source-over. Anything else
// returns nullopt, and the caller draws through the painter.
std::optional<PixelRaster> PixelRaster::For(QPainter* painter) {
    if (painter == nullptr || !painter->isActive() || painter->device() == nullptr ||
        painter->device()->devType() != QInternal::Image) {
        return std::nullopt;
    }
    auto* image = static_cast<QImage*>(painter->device());
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied) {
        return std::nullopt;
    }
    const QTransform transform = painter->deviceTransform();
    // A fractional shift would need the painter's own rounding, and the 1e6 bound keeps the casts
    // to int below in range.
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::trunc(transform.dx()) ||
        transform.dy() != std::trunc(transform.dy()) || std::fabs(transform.dx()) > 1e6 ||
        std::fabs(transform.dy()) > 1e6) {
        return std::nullopt;
    }
    if (painter->hasClipping() || painter->opacity() < 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver) {
        return std::nullopt;
    }
    // constBits: the painter already writes to this very buffer; bits() could detach it.
    auto* bits = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(image->constBits()));
    // The stride is in 32-bit words rather than bytes, since bits_ is indexed by pixel.
    return PixelRaster(bits, image->bytesPerLine() / 4, image->width(), image->height(),
                       static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
}

// Expects right and bottom not to lie before left and top, which PainterSurface::Fill ensures by
// dropping empty rectangles. The sums are 64-bit so extreme coordinates cannot overflow, and a
// rectangle wholly outside the image clamps to no pixels.
void PixelRaster::FillRect(const Rect& rect, QRgb color) {
    const auto clampX = [this](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v + dx_, 0, width_));
    };
    const auto clampY = [this](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v + dy_, 0, height_));
    };
    const int left = clampX(rect.left);
    const int right = clampX(rect.right);
    const int top = clampY(rect.top);
    const int bottom = clampY(rect.bottom);
    for (int y = top; y < bottom; ++y) {
        std::fill(bits_ + y * wordsPerLine_ + left, bits_ + y * wordsPerLine_ + right, color);
    }
}

// Steps along the longer axis and computes the other coordinate afresh from the step number, so
// cutting off the steps outside the image never shifts the pixels that remain. A zero-length line
// has steps 0, so the loop does not run and nothing is divided by zero.
void PixelRaster::Line(Point from, Point to, QRgb color) {
    const std::int64_t x0 = std::int64_t{from.x} + dx_;
    const std::int64_t y0 = std::int64_t{from.y} + dy_;
    const std::int64_t dx = std::int64_t{to.x} - from.x;
    const std::int64_t dy = std::int64_t{to.y} - from.y;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const std::int64_t steps = xMajor ? std::abs(dx) : std::abs(dy);
    const std::int64_t minorSteps = xMajor ? std::abs(dy) : std::abs(dx);
    const int majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const std::int64_t major0 = xMajor ? x0 : y0;
    const std::int64_t minor0 = xMajor ? y0 : x0;
    const std::int64_t majorSize = xMajor ? width_ : height_;
    const std::int64_t minorSize = xMajor ? height_ : width_;

    // Only the steps whose major coordinate lies inside the image.
    std::int64_t first = 0;
    std::int64_t last = steps;  // exclusive: the end pixel is left out
    // Solves 0 <= major < majorSize for i. With major0 = -3, ten steps forward and a size of 5,
    // first is 3 and last is 8, which covers coordinates 0 to 4.
    if (majorSign > 0) {
        first = std::max<std::int64_t>(first, -major0);
        last = std::min<std::int64_t>(last, majorSize - major0);
    } else {
        first = std::max<std::int64_t>(first, major0 - majorSize + 1);
        last = std::min<std::int64_t>(last, major0 + 1);
    }
    for (std::int64_t i = first; i < last; ++i) {
        // i * minorSteps / steps rounded, halves down: exact in 64 bits for int input.
        const std::int64_t offset = (2 * i * minorSteps + steps - 1) / (2 * steps);
        const std::int64_t minor = minor0 + minorSign * offset;
        // Skips rather than stops, because a slanting line may enter the image at a later step.
        if (minor < 0 || minor >= minorSize) {
            continue;
        }
        const std::int64_t major = major0 + majorSign * i;
        const std::int64_t x = xMajor ? major : minor;
        const std::int64_t y = xMajor ? minor : major;
        bits_[y * wordsPerLine_ + x] = color;
    }
}

QColor ToQColor(Color color) {
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

// An empty face or "Swiss" asks for any sans-serif family; another name is tried first, with
// sans-serif as the fallback.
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
    // Measures the face at a known size to learn its ratio. If the probe cell is 117 high, a
    // wanted height of 24 gives 24 * 100 / 117, rounded to 21, and the loop below shrinks that
    // while the real cell is still too high.
    qtFont.setPixelSize(kFontProbePixels);
    const int probeCell = std::max(1, QFontMetrics(qtFont).height());
    int pixels = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) *
                                                          kFontProbePixels / probeCell)));
    qtFont.setPixelSize(pixels);
    while (pixels > 1 && QFontMetrics(qtFont).height() > height) {
        qtFont.setPixelSize(--pixels);
    }
    return qtFont;
}

PainterSurface::PainterSurface(QPainter* painter) : PainterSurface(painter, Geometry::kPixels) {}

// The painter is used but not owned, and must outlive the surface. Selecting the initial pen,
// brush and font brings the painter's brush and font, and the cached Qt objects, into line with
// the stored values.
PainterSurface::PainterSurface(QPainter* painter, Geometry geometry)
    : painter_(painter), geometry_(geometry) {
    painter_->setRenderHint(QPainter::Antialiasing, false);
    if (geometry_ == Geometry::kPixels) {
        raster_ = PixelRaster::For(painter_);
    }
    SelectPen(pen_);
    SelectBrush(brush_);
    SelectFont(font_);
}

Pen PainterSurface::SelectPen(const Pen& pen) {
    const Pen previous = pen_;
    pen_ = pen;
    penColor_ = ToQColor(pen.color);
    penRgb_ = penColor_.rgb();
    // Width 1 is the cosmetic pen, one pixel whatever the transformation; the flat cap
    // leaves out a line's end pixel as GDI does.
    const int width = geometry_ == Geometry::kPixels && pen.width <= 1 ? 0 : std::max(1, pen.width);
    qtPen_ = QPen(penColor_, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // The painter's pen is not changed yet; clearing the flag makes the next shape load the new
    // one through UseShapePen.
    shapePenActive_ = false;
    return previous;
}

Brush PainterSurface::SelectBrush(const Brush& brush) {
    const Brush previous = brush_;
    brush_ = brush;
    brushColor_ = ToQColor(brush.color);
    brushRgb_ = brushColor_.rgb();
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

// Sets the pen only when text or a new selection has displaced it, so a run of shapes with one pen
// does not set it again each time.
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

// True when lines are exactly one pixel wide, so they can be drawn as whole pixels instead of
// being stroked.
bool PainterSurface::OnePixelGrid() const {
    return geometry_ == Geometry::kPixels && pen_.width <= 1;
}

// Neither route touches the painter's pen or brush, so shapePenActive_ stays valid.
void PainterSurface::Fill(const Rect& rect, const QColor& color) {
    if (IsEmpty(rect)) {
        return;
    }
    if (raster_) {
        raster_->FillRect(rect, color.rgb());
    } else {
        painter_->fillRect(ToQRect(rect), color);
    }
}

void PainterSurface::MoveTo(int x, int y) {
    position_ = {x, y};
}

void PainterSurface::LineTo(int x, int y) {
    const Point from = std::exchange(position_, Point{x, y});
    // Without its end pixel a line to where it starts is empty.
    if (from == position_) {
        return;
    }
    if (OnePixelGrid()) {
        DrawPixelLine(from, position_);
        return;
    }
    UseShapePen();
    if (geometry_ == Geometry::kPixels) {
        painter_->drawLine(QLine(from.x, from.y, x, y));
    } else {
        // Outside pixel geometry a coordinate names a pixel's corner, so half a pixel is added to
        // run the line through the pixel centres.
        painter_->drawLine(QLineF(from.x + 0.5, from.y + 0.5, x + 0.5, y + 0.5));
    }
}

// The ends must differ, which LineTo has checked. Without a raster, level and upright lines become
// one-pixel-thick fills, which are exact in both directions; only slanting ones are left to Qt's
// line drawing.
void PainterSurface::DrawPixelLine(Point from, Point to) {
    if (raster_) {
        raster_->Line(from, to, penRgb_);
        return;
    }
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    if (dy == 0) {
        // Going left, the start pixel is kept and the end dropped: from x = 5 to x = 2 the fill is
        // 3 up to 6, which covers pixels 3, 4 and 5.
        Fill(dx > 0 ? Rect{from.x, from.y, to.x, from.y + 1}
                    : Rect{to.x + 1, from.y, from.x + 1, from.y + 1},
             penColor_);
        return;
    }
    if (dx == 0) {
        Fill(dy > 0 ? Rect{from.x, from.y, from.x + 1, to.y}
                    : Rect{from.x, to.y + 1, from.x + 1, from.y + 1},
             penColor_);
        return;
    }
    UseShapePen();
    // Qt draws a line from its lower end along the longer axis (x when both are equally
    // long) and leaves out the upper end, which is our end only when the line runs that way.
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    if (xMajor ? dx > 0 : dy > 0) {
        painter_->drawLine(QLine(from.x, from.y, to.x, to.y));
        return;
    }
    // Running the other way: both ends drawn, and the end's column or row clipped away.
    const Rect keep =
        xMajor ? Rect{to.x + 1, std::min(from.y, to.y), from.x + 1, std::max(from.y, to.y) + 1}
               : Rect{std::min(from.x, to.x), to.y + 1, std::max(from.x, to.x) + 1, from.y + 1};
    // From (5,3) to (1,1), keep is {2, 1, 6, 4}: column 1, with the end pixel, is clipped away and
    // columns 2 to 5 remain. The restore below takes back both the clip and the square-capped pen.
    painter_->save();
    painter_->setClipRect(ToQRect(keep), Qt::IntersectClip);
    QPen bothEnds = qtPen_;
    bothEnds.setCapStyle(Qt::SquareCap);
    painter_->setPen(bothEnds);
    painter_->drawLine(QLine(from.x, from.y, to.x, to.y));
    painter_->restore();
    shapePenActive_ = false;
}

void PainterSurface::Rectangle(int left, int top, int right, int bottom) {
    const Rect r = Normalized(left, top, right, bottom);
    if (IsEmpty(r)) {
        return;
    }
    if (OnePixelGrid()) {
        // The outline is the outer ring of the covered pixels: two fills are exact and far
        // cheaper than stroking, which matters for thousands of markers.
        Fill(r, penColor_);
        // A rectangle up to two pixels wide or high has no interior: {0, 0, 2, 2} leaves {1, 1, 1,
        // 1}, which Fill ignores, so only pen colour shows.
        Fill({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, brushColor_);
        return;
    }
    UseShapePen();
    if (geometry_ == Geometry::kPixels) {
        // Qt's outline reaches one pixel beyond the given size, so a 10-pixel box is passed as 9
        // and its outline runs through pixels 0 and 9.
        painter_->drawRect(ToQRect(r).adjusted(0, 0, -1, -1));
    } else {
        // Insets each side by half a pixel so the outline is centred on the outer pixels: 0 to 10
        // becomes 0.5 to 9.5.
        painter_->drawRect(QRectF(ToQRect(r)).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void PainterSurface::Ellipse(int left, int top, int right, int bottom) {
    const Rect r = Normalized(left, top, right, bottom);
    if (IsEmpty(r)) {
        return;
    }
    UseShapePen();
    if (geometry_ == Geometry::kPixels) {
        painter_->drawEllipse(ToQRect(r).adjusted(0, 0, -1, -1));
    } else {
        painter_->drawEllipse(QRectF(ToQRect(r)).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void PainterSurface::SetPixel(int x, int y, Color color) {
    // Without this test x + 1 or y + 1 below would overflow.
    if (x == std::numeric_limits<int>::max() || y == std::numeric_limits<int>::max()) {
        return;  // off every device
    }
    Fill({x, y, x + 1, y + 1}, ToQColor(color));
}

void PainterSurface::PaintRgn(const Rect& region) {
    Fill(Normalized(region.left, region.top, region.right, region.bottom), brushColor_);
}

// The height comes from the font alone, so empty text still has a full cell height and a width of
// 0.
Size PainterSurface::GetTextExtent(std::string_view text) {
    const QFontMetrics metrics(qtFont_, painter_->device());
    return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

void PainterSurface::TextOut(int x, int y, std::string_view text) {
    const QString qtText = ToQString(text);
    const QFontMetrics metrics(qtFont_, painter_->device());
    // 3600 tenths of a degree is a full turn and counts as unturned.
    const bool turned = font_.escapement % 3600 != 0;
    if (turned) {
        // Turn about the cell's top-left corner, which stays where GDI puts it.
        painter_->save();
        painter_->translate(x, y);
        // Qt turns clockwise for positive angles and GDI counter-clockwise, hence the sign: 900
        // becomes -90 degrees, and the text runs upward.
        painter_->rotate(-font_.escapement / 10.0);
        x = 0;
        y = 0;
    }
    if (bkMode_ == BkMode::kOpaque) {
        // Goes through the painter rather than Fill, since the raster would ignore the rotation
        // set above and the clip that DrawText sets.
        painter_->fillRect(QRect(x, y, metrics.horizontalAdvance(qtText), metrics.height()),
                           ToQColor(bkColor_));
    }
    UseTextPen();
    // Qt places text by its baseline, so the ascent is added to get there from the top of the
    // cell.
    painter_->drawText(x, y + metrics.ascent(), qtText);
    if (turned) {
        painter_->restore();
    }
}

void PainterSurface::DrawText(std::string_view text, const Rect& rect, unsigned format) {
    // Centred text wider than the rectangle starts left of it: a width of 50 and an extent of 81
    // give an offset of -15. The clip below then trims both sides.
    const Point origin = DrawTextOrigin(rect, GetTextExtent(text), format);
    // GDI clips DrawText to its rectangle.
    painter_->save();
    painter_->setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                          Qt::IntersectClip);
    TextOut(origin.x, origin.y, text);
    painter_->restore();
    // The restore has put back the pen from before the save, so the next shape must load its own.
    shapePenActive_ = false;
}
