#pragma once

#include <QColor>
#include <QFont>
#include <QPen>
#include <QtGlobal>
#include <cstdint>
#include <optional>

#include "platform/drawing/drawing_surface.h"

class QPainter;

// GDI's pixel shapes written straight into the 32-bit memory of the image a QPainter is
// painting on: far cheaper than a QPainter call per marker, and exact by construction.
// Everything is clipped to the image; coordinates may lie anywhere in the int range.
class PixelRaster {
public:
    // A raster for the painter's image when writing to it directly gives what the painter
    // would: a 32-bit image, an integer translation at most, no clipping, full opacity.
    static std::optional<PixelRaster> For(QPainter* painter);

    // left..right-1 by top..bottom-1.
    void FillRect(const Rect& rect, QRgb color);
    // From `from` up to, not including, `to`: one pixel per step along the longer axis,
    // the other coordinate rounded to the nearest, halves towards the start.
    void Line(Point from, Point to, QRgb color);

private:
    PixelRaster(std::uint32_t* bits, qsizetype wordsPerLine, int width, int height, int dx, int dy);

    std::uint32_t* bits_;
    qsizetype wordsPerLine_;
    int width_;
    int height_;
    int dx_;  // logical to device offset
    int dy_;
};

// A drawing surface over a QPainter that is active on a widget or an image. Shapes are
// drawn without antialiasing and with GDI's pixel coverage: a 3 by 3 square is exactly
// 3 by 3 pixels, and a line leaves out its end pixel. Text keeps Qt's smoothing.
class PainterSurface : public DrawingSurface {
public:
    // The painter is not owned and must stay active while the surface is used. Painter state
    // (pen, brush, font, hints) belongs to the surface while it draws.
    explicit PainterSurface(QPainter* painter);

    Pen SelectPen(const Pen& pen) override;
    Brush SelectBrush(const Brush& brush) override;
    Font SelectFont(const Font& font) override;
    Color SetBkColor(Color color) override;
    Color SetTextColor(Color color) override;
    BkMode SetBkMode(BkMode mode) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void SetPixel(int x, int y, Color color) override;
    void PaintRgn(const Rect& region) override;
    Size GetTextExtent(std::string_view text) override;
    void TextOut(int x, int y, std::string_view text) override;
    void DrawText(std::string_view text, const Rect& rect, unsigned format) override;

    // The Qt font that a font description becomes: the face, or any sans-serif face for
    // "Swiss", sized so that its cell (ascent plus descent) is at most height pixels.
    static QFont ToQFont(const Font& font);

protected:
    // How shapes reach the painter: on a pixel grid (images, widgets), or as vector shapes
    // whose strokes run through pixel centres (SVG, where a viewer antialiases them).
    enum class Geometry { kPixels, kVector };
    PainterSurface(QPainter* painter, Geometry geometry);

private:
    void UseShapePen();
    bool OnePixelGrid() const;
    void Fill(const Rect& rect, const QColor& color);
    void DrawPixelLine(Point from, Point to);
    void UseTextPen();

    QPainter* painter_;
    Geometry geometry_;
    Pen pen_;
    Brush brush_;
    Font font_;
    QPen qtPen_;
    QColor penColor_;
    QColor brushColor_;
    QFont qtFont_;
    Color bkColor_ = kWhite;
    Color textColor_ = kBlack;
    BkMode bkMode_ = BkMode::kOpaque;
    Point position_;
    bool shapePenActive_ = false;
    std::optional<PixelRaster> raster_;  // set when shapes may go straight into the image
    QRgb penRgb_ = 0;
    QRgb brushRgb_ = 0;
};

// A PainterSurface for devices that keep shapes as shapes (PDF, printers): strokes run
// through pixel centres and, like text, scale with the painter's transformation, so a chart
// laid out on a coarse grid and scaled onto a fine device keeps its proportions (a one-pixel
// line stays a grid pixel wide, not one device dot).
class VectorPainterSurface : public PainterSurface {
public:
    explicit VectorPainterSurface(QPainter* painter) : PainterSurface(painter, Geometry::kVector) {}
};

QColor ToQColor(Color color);
