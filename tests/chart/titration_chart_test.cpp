#include "chart/titration_chart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/drawing/recording_surface.h"
#include "tests/chart/chart_test_util.h"

namespace {

using Op = RecordingSurface::Op;
using Calls = std::vector<std::string>;

// Whether every pixel of client is covered by one of the painted regions.
bool Covers(const std::vector<RecordingSurface::Call>& fills, const Rect& client) {
    for (int y = client.top; y < client.bottom; ++y) {
        for (int x = client.left; x < client.right; ++x) {
            bool covered = false;
            for (const auto& fill : fills) {
                const Rect& r = fill.rect;
                covered = covered || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            }
            if (!covered) {
                return false;
            }
        }
    }
    return true;
}

// Three points on an 800 x 600 client: the band on top, then the worked layout of the
// chart at (0, 5, 800, 600) with lines and squares and both titles.
TEST(TitrationChart, ThreePointsBelowTheClearBand) {
    RecordingSurface surface;
    const double volume[3] = {0.0, 0.5, 1.0};
    const double potential[3] = {210.0, 260.0, 330.0};
    ASSERT_EQ(DrawTitrationChart(&surface, {0, 0, 800, 600}, 3, volume, potential), 1);

    const auto fills = surface.CallsOf(Op::kPaintRgn);
    for (const auto& fill : fills) {
        EXPECT_EQ(fill.brush, Brush{kWhite});
    }
    EXPECT_TRUE(Covers(fills, {0, 0, 800, 600})) << "part of the client is left unpainted";
    // Nothing but white in the band: every shape and text starts at row 5 or below.
    for (const auto& call : surface.calls()) {
        if (call.op == Op::kRectangle || call.op == Op::kEllipse) {
            EXPECT_GE(call.rect.top, kTitrationChartTopMarginPx) << Describe(call);
        } else if (call.op == Op::kLineTo || call.op == Op::kTextOut) {
            EXPECT_GE(call.y1, kTitrationChartTopMarginPx) << Describe(call);
        }
    }
    EXPECT_EQ(Describe(surface.CallsOf(Op::kRectangle).front()), "Rectangle(42,5,801,574)");
    const Calls series = {
        "MoveTo(62,559)",  "LineTo(62,559)",  "Rectangle(61,558,64,561)",
        "MoveTo(62,559)",  "LineTo(421,334)", "Rectangle(420,333,423,336)",
        "MoveTo(421,334)", "LineTo(780,19)",  "Rectangle(779,18,782,21)",
        "MoveTo(780,19)",
    };
    EXPECT_EQ(Describe(SeriesCalls(surface)), series);
    const Calls texts = Texts(surface, Op::kDrawText);
    EXPECT_EQ(texts, Calls{"Volume [ml]"});
    EXPECT_EQ(Texts(surface, Op::kTextOut).back(), "mV");
    EXPECT_EQ(surface.pen(), Pen{});
    EXPECT_EQ(surface.brush(), Brush{});
}

// A client that does not start at the origin keeps its band at its own top.
TEST(TitrationChart, TheBandFollowsTheClientRectangle) {
    RecordingSurface surface;
    const double volume[2] = {0.0, 1.0};
    const double potential[2] = {0.0, 1.0};
    ASSERT_EQ(DrawTitrationChart(&surface, {10, 20, 810, 620}, 2, volume, potential), 1);
    EXPECT_TRUE(Covers(surface.CallsOf(Op::kPaintRgn), {10, 20, 810, 620}));
    EXPECT_EQ(surface.CallsOf(Op::kRectangle).front().rect.top, 25);
}

TEST(TitrationChart, NoPointIsAWhiteClient) {
    RecordingSurface surface;
    EXPECT_EQ(DrawTitrationChart(&surface, {0, 0, 640, 480}, 0, nullptr, nullptr), 0);
    EXPECT_EQ(Describe(surface.CallsOf(Op::kPaintRgn)), Calls{"PaintRgn(0,0,640,480)"});
    EXPECT_EQ(surface.CallsOf(Op::kPaintRgn).front().brush, Brush{kWhite});
    EXPECT_TRUE(surface.CallsOf(Op::kRectangle).empty());
    EXPECT_TRUE(surface.CallsOf(Op::kTextOut).empty());
    EXPECT_EQ(surface.brush(), Brush{});
}

}  // namespace
