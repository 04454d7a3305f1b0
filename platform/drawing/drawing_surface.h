#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// The drawing surface the chart paints through: a small device context with GDI's rules,
// so layouts computed in pixels come out the same on every implementation.
//   - Rectangle and Ellipse cover left..right-1 and top..bottom-1 (right and bottom are
//     exclusive); a rectangular fill does the same.
//   - LineTo draws from the current position up to, but not including, its end pixel, and
//     then makes the end the current position.
//   - Text is placed by the top-left corner of its cell (ascent plus descent high);
//     a font escapement of 900 (tenths of a degree) runs the text upward from that corner.
//   - Coordinates are meaningful within +-2^27 pixels, GDI's own range.
//   - Pens, brushes and fonts are selected by value; every Select returns the previous one,
//     which the caller selects back when done (see ScopedSelection).
// Implementations: PainterSurface (widgets, images), SvgSurface, RecordingSurface (tests).

// 0x00BBGGRR, as a COLORREF.
using Color = std::uint32_t;

constexpr Color MakeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<Color>(red) | (static_cast<Color>(green) << 8) |
           (static_cast<Color>(blue) << 16);
}
constexpr int RedOf(Color color) {
    return static_cast<int>(color & 0xFFu);
}
constexpr int GreenOf(Color color) {
    return static_cast<int>((color >> 8) & 0xFFu);
}
constexpr int BlueOf(Color color) {
    return static_cast<int>((color >> 16) & 0xFFu);
}

inline constexpr Color kBlack = 0x000000;
inline constexpr Color kWhite = 0xFFFFFF;

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    bool operator==(const Size&) const = default;
};

// A solid pen. Width 1 is one pixel at any scale.
struct Pen {
    int width = 1;
    Color color = kBlack;
    bool operator==(const Pen&) const = default;
};

// A solid brush.
struct Brush {
    Color color = kWhite;
    bool operator==(const Brush&) const = default;
};

inline constexpr int kFontWeightNormal = 400;
// The face name that asks for any sans-serif face (the font family "Swiss").
inline constexpr const char* kSwissFace = "Swiss";

struct Font {
    int height = 12;     // cell height in pixels: ascent plus descent
    int escapement = 0;  // tenths of a degree, counter-clockwise; 900 runs upward
    int weight = kFontWeightNormal;
    std::string face = kSwissFace;
    bool operator==(const Font&) const = default;
};

enum class BkMode { kTransparent = 1, kOpaque = 2 };

// DrawText format bits.
inline constexpr unsigned kDtCenter = 0x01;
inline constexpr unsigned kDtVCenter = 0x04;
inline constexpr unsigned kDtSingleLine = 0x20;

class DrawingSurface {
public:
    virtual ~DrawingSurface() = default;

    virtual Pen SelectPen(const Pen& pen) = 0;
    virtual Brush SelectBrush(const Brush& brush) = 0;
    virtual Font SelectFont(const Font& font) = 0;

    // Each returns the previous setting.
    virtual Color SetBkColor(Color color) = 0;
    virtual Color SetTextColor(Color color) = 0;
    virtual BkMode SetBkMode(BkMode mode) = 0;

    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    // Outlined with the pen, filled with the brush.
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    virtual void Ellipse(int left, int top, int right, int bottom) = 0;
    virtual void SetPixel(int x, int y, Color color) = 0;
    // Fills a rectangular region with the selected brush, no outline.
    virtual void PaintRgn(const Rect& region) = 0;

    // Width and height of the text's cell in the selected font, unturned.
    virtual Size GetTextExtent(std::string_view text) = 0;
    virtual void TextOut(int x, int y, std::string_view text) = 0;
    // Single-line text placed in rect as format asks (kDtCenter, kDtVCenter).
    virtual void DrawText(std::string_view text, const Rect& rect, unsigned format) = 0;
};

// Where DrawText puts a single line of the given extent: left-aligned and at the top unless
// format centres it, with GDI's truncating halving.
Point DrawTextOrigin(const Rect& rect, Size extent, unsigned format);

// Selects an object for one scope and selects the previous one back at its end.
template <typename Object>
class ScopedSelection {
public:
    ScopedSelection(DrawingSurface* surface, const Object& object)
        : surface_(surface), previous_(Select(surface, object)) {}
    ~ScopedSelection() { Select(surface_, previous_); }
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;

private:
    static Object Select(DrawingSurface* surface, const Object& object) {
        if constexpr (std::is_same_v<Object, Pen>) {
            return surface->SelectPen(object);
        } else if constexpr (std::is_same_v<Object, Brush>) {
            return surface->SelectBrush(object);
        } else {
            static_assert(std::is_same_v<Object, Font>);
            return surface->SelectFont(object);
        }
    }

    DrawingSurface* surface_;
    Object previous_;
};
