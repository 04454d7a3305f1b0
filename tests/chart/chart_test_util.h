/*
 * Turns recorded drawing calls into short strings that tests compare with written-out lists. One
 * Describe formats a single call and the other applies it to a whole list in order, while
 * SeriesCalls cuts the series part out of a full recording and Texts collects the strings of one
 * kind of call. The surface is only read, so one recording can be examined several times.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/drawing/recording_surface.h"

// Readable forms of recorded drawing calls, so a failing comparison shows the calls.

inline std::string Describe(const RecordingSurface::Call& call) {
    using Op = RecordingSurface::Op;
    // Only the end point is printed. The start point, pen, brush and font stay out, so a test that
    // cares about them reads the call itself.
    const auto xy = [&](const char* name) {
        return std::string(name) + "(" + std::to_string(call.x1) + "," + std::to_string(call.y1) +
               ")";
    };
    const auto box = [&](const char* name) {
        return std::string(name) + "(" + std::to_string(call.rect.left) + "," +
               std::to_string(call.rect.top) + "," + std::to_string(call.rect.right) + "," +
               std::to_string(call.rect.bottom) + ")";
    };
    switch (call.op) {
        case Op::kMoveTo:
            return xy("MoveTo");
        case Op::kLineTo:
            return xy("LineTo");
        case Op::kSetPixel:
            return xy("SetPixel");
        case Op::kRectangle:
            return box("Rectangle");
        case Op::kEllipse:
            return box("Ellipse");
        case Op::kPaintRgn:
            return box("PaintRgn");
        case Op::kTextOut:
            return xy("TextOut") + " " + call.text;
        case Op::kDrawText:
            return box("DrawText") + " " + call.text;
        // Font and brush selections end up here, so recordings that differ only in what was
        // selected compare equal.
        default:
            return "other";
    }
}

inline std::vector<std::string> Describe(const std::vector<RecordingSurface::Call>& calls) {
    std::vector<std::string> result;
    for (const auto& call : calls) {
        result.push_back(Describe(call));
    }
    return result;
}

// The calls that drew the series: everything after the frame step gave back its last font,
// up to Draw giving back the brush.
inline std::vector<RecordingSurface::Call> SeriesCalls(const RecordingSurface& surface) {
    using Op = RecordingSurface::Op;
    const auto& calls = surface.calls();
    // Without any font selection the result starts at the first call.
    size_t begin = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].op == Op::kSelectFont) {
            begin = i + 1;
        }
    }
    std::vector<RecordingSurface::Call> result;
    // The brush selection itself is left out; if none follows the last font, the rest of the
    // recording is returned.
    for (size_t i = begin; i < calls.size() && calls[i].op != Op::kSelectBrush; ++i) {
        result.push_back(calls[i]);
    }
    return result;
}

// The texts measured and drawn, in order.
inline std::vector<std::string> Texts(const RecordingSurface& surface, RecordingSurface::Op op) {
    std::vector<std::string> result;
    for (const auto& call : surface.CallsOf(op)) {
        result.push_back(call.text);
    }
    return result;
}
