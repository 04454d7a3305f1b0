/*
 * Turns each drawing call into an entry appended to one list, drawing nothing. The selection and
 * setting methods update the current state first and then go through Record, which copies that
 * state into the new entry; the drawing methods add their coordinates, text or colour to the entry
 * it returns. Measure supplies text sizes to both GetTextExtent and DrawText.
 */
#include "platform/drawing/recording_surface.h"

#include <algorithm>
#include <iterator>

RecordingSurface::RecordingSurface(int charWidth, int lineHeight)
    : charWidth_(charWidth), lineHeight_(lineHeight) {}

// The reference points into calls_, so fill it in before the next Record, which may reallocate the
// vector. The background colour and the position are not copied into the entry.
RecordingSurface::Call& RecordingSurface::Record(Op op) {
    Call& call = calls_.emplace_back();
    call.op = op;
    call.pen = pen_;
    call.brush = brush_;
    call.font = font_;
    call.textColor = textColor_;
    call.bkMode = bkMode_;
    return call;
}

std::vector<RecordingSurface::Call> RecordingSurface::CallsOf(Op op) const {
    std::vector<Call> result;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(result),
                 [op](const Call& call) { return call.op == op; });
    return result;
}

Pen RecordingSurface::SelectPen(const Pen& pen) {
    const Pen previous = pen_;
    pen_ = pen;
    Record(Op::kSelectPen);
    return previous;
}

Brush RecordingSurface::SelectBrush(const Brush& brush) {
    const Brush previous = brush_;
    brush_ = brush;
    Record(Op::kSelectBrush);
    return previous;
}

Font RecordingSurface::SelectFont(const Font& font) {
    Font previous = font_;
    font_ = font;
    Record(Op::kSelectFont);
    return previous;
}

Color RecordingSurface::SetBkColor(Color color) {
    const Color previous = bkColor_;
    bkColor_ = color;
    Record(Op::kSetBkColor).color = color;
    return previous;
}

Color RecordingSurface::SetTextColor(Color color) {
    const Color previous = textColor_;
    textColor_ = color;
    Record(Op::kSetTextColor).color = color;
    return previous;
}

BkMode RecordingSurface::SetBkMode(BkMode mode) {
    const BkMode previous = bkMode_;
    bkMode_ = mode;
    Record(Op::kSetBkMode);
    return previous;
}

void RecordingSurface::MoveTo(int x, int y) {
    position_ = {x, y};
    Call& call = Record(Op::kMoveTo);
    call.x1 = x;
    call.y1 = y;
}

void RecordingSurface::LineTo(int x, int y) {
    Call& call = Record(Op::kLineTo);
    // The start is read before position_ moves: after MoveTo(2, 3), LineTo(10, 3) records (2, 3)
    // to (10, 3), and a following LineTo starts at (10, 3).
    call.x0 = position_.x;
    call.y0 = position_.y;
    call.x1 = x;
    call.y1 = y;
    position_ = {x, y};
}

void RecordingSurface::Rectangle(int left, int top, int right, int bottom) {
    Record(Op::kRectangle).rect = {left, top, right, bottom};
}

void RecordingSurface::Ellipse(int left, int top, int right, int bottom) {
    Record(Op::kEllipse).rect = {left, top, right, bottom};
}

void RecordingSurface::SetPixel(int x, int y, Color color) {
    Call& call = Record(Op::kSetPixel);
    call.x1 = x;
    call.y1 = y;
    call.color = color;
}

void RecordingSurface::PaintRgn(const Rect& region) {
    Record(Op::kPaintRgn).rect = region;
}

Size RecordingSurface::GetTextExtent(std::string_view text) {
    Record(Op::kGetTextExtent).text = text;
    return Measure(text);
}

Size RecordingSurface::Measure(std::string_view text) const {
    const auto special = extents_.find(text);
    if (special != extents_.end()) {
        return special->second;
    }
    // Counts bytes, so a multi-byte UTF-8 character is several widths wide. With the default 7 by
    // 12, "abc" gives 21 by 12 and empty text 0 by 12.
    return {static_cast<int>(text.size()) * charWidth_, lineHeight_};
}

void RecordingSurface::TextOut(int x, int y, std::string_view text) {
    Call& call = Record(Op::kTextOut);
    call.x1 = x;
    call.y1 = y;
    call.text = text;
}

void RecordingSurface::DrawText(std::string_view text, const Rect& rect, unsigned format) {
    Call& call = Record(Op::kDrawText);
    call.rect = rect;
    call.text = text;
    call.format = format;
    // Measure rather than GetTextExtent, which would record an entry of its own and could leave
    // call dangling.
    const Point origin = DrawTextOrigin(rect, Measure(text), format);
    call.x1 = origin.x;
    call.y1 = origin.y;
}
