#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/drawing/drawing_surface.h"

// A drawing surface for tests: it draws nothing, keeps every call with its coordinates and
// the state it was made in, and measures text with fixed metrics (every character the same
// width, every line the same height, whatever the font), so pixel layouts are exact.
class RecordingSurface : public DrawingSurface {
public:
    enum class Op {
        kSelectPen,
        kSelectBrush,
        kSelectFont,
        kSetBkColor,
        kSetTextColor,
        kSetBkMode,
        kMoveTo,
        kLineTo,
        kRectangle,
        kEllipse,
        kSetPixel,
        kPaintRgn,
        kGetTextExtent,
        kTextOut,
        kDrawText,
    };

    struct Call {
        Op op;
        // MoveTo, LineTo, SetPixel, TextOut: (x1, y1); LineTo also has its start in (x0, y0).
        // Rectangle, Ellipse, PaintRgn, DrawText: the rectangle in rect; DrawText also has
        // where its text went in (x1, y1).
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
        Rect rect;
        Color color = 0;   // SetPixel, SetBkColor, SetTextColor
        std::string text;  // TextOut, DrawText, GetTextExtent
        unsigned format = 0;
        // The state the call was made in (after it, for the selections and settings).
        Pen pen;
        Brush brush;
        Font font;
        Color textColor = kBlack;
        BkMode bkMode = BkMode::kOpaque;
    };

    static constexpr int kDefaultCharWidth = 7;
    static constexpr int kDefaultLineHeight = 12;

    explicit RecordingSurface(int charWidth = kDefaultCharWidth,
                              int lineHeight = kDefaultLineHeight);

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

    // Gives text this extent instead of the fixed metrics.
    void SetExtent(const std::string& text, Size extent) { extents_[text] = extent; }

    const std::vector<Call>& calls() const { return calls_; }
    // The calls of one kind, in order.
    std::vector<Call> CallsOf(Op op) const;
    void Clear() { calls_.clear(); }

    const Pen& pen() const { return pen_; }
    const Brush& brush() const { return brush_; }
    const Font& font() const { return font_; }
    Color bkColor() const { return bkColor_; }
    Color textColor() const { return textColor_; }
    BkMode bkMode() const { return bkMode_; }
    Point position() const { return position_; }

private:
    Call& Record(Op op);
    Size Measure(std::string_view text) const;

    int charWidth_;
    int lineHeight_;
    std::map<std::string, Size, std::less<>> extents_;
    std::vector<Call> calls_;
    // A fresh device context's defaults.
    Pen pen_;
    Brush brush_;
    Font font_;
    Color bkColor_ = kWhite;
    Color textColor_ = kBlack;
    BkMode bkMode_ = BkMode::kOpaque;
    Point position_;
};
