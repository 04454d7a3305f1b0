/*
 * Checks what CXYPlot draws by letting it draw on a RecordingSurface and comparing the recorded
 * calls with expected ones. Each test adds its series, calls Draw, and only then asks the plot for
 * ranges and pixel positions, from which most expected calls are built. The small helpers write
 * calls in the same text form as Describe, so both sides compare as lists of strings. The tests
 * also cover the return value of Draw and the pen and brush it leaves selected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chart/xy_markers.h"
#include "chart/xy_plot.h"
#include "platform/drawing/recording_surface.h"
#include "tests/chart/chart_test_util.h"

namespace {

using Op = RecordingSurface::Op;
using Calls = std::vector<std::string>;

// The text must match what Describe gives for a point call, character for character, or every
// comparison built on it fails.
std::string At(const char* name, int x, int y) {
    return std::string(name) + "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

std::string Box(const char* name, int left, int top, int right, int bottom) {
    return std::string(name) + "(" + std::to_string(left) + "," + std::to_string(top) + "," +
           std::to_string(right) + "," + std::to_string(bottom) + ")";
}

// With no series at all not even the background is painted, unlike a plot that has series but no
// range to draw them in.
TEST(ChartDraw, NoSeriesDrawsNothing) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    plot.SetTitles("Volume [ml]", "mV");
    EXPECT_EQ(plot.Draw(), 0);
    EXPECT_TRUE(surface.calls().empty());
}

// The view's chart of three points, 0 ml 210 mV, 0.5 ml 260 mV, 1.0 ml 330 mV.
TEST(ChartDraw, ThreePointsAsTheViewDrawsThem) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    const double volume[3] = {0.0, 0.5, 1.0};
    const double potential[3] = {210.0, 260.0, 330.0};
    plot.AddSeries(3, volume, potential, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    plot.SetTitles("Volume [ml]", "mV");
    ASSERT_EQ(plot.Draw(), 1);
    EXPECT_EQ(plot.GetYMin(), 210.0);
    EXPECT_EQ(plot.GetYMax(), 330.0);
    // The Y range keeps the data's own ends, 210 and 330, so the labels are the multiples of 20
    // between them, 220 to 320. The X title is missing here because it is recorded as DrawText,
    // not TextOut.
    EXPECT_EQ(Texts(surface, Op::kTextOut), (Calls{"0", "0.2", "0.4", "0.6", "0.8", "1", "220",
                                                   "240", "260", "280", "300", "320", "mV"}));
    // Plot area (62, 19, 780, 559): 718 pixels per ml and 4.5 per mV; the middle point
    // lands at 62 + 359 = 421 and 559 - 225 = 334.
    EXPECT_EQ(plot.GetPlotArea(), (Rect{62, 19, 780, 559}));
    // Each point gives a line from the previous position, its marker, and a MoveTo back to the
    // point, from which the next line starts. The first line therefore has no length. A square
    // reaches from 420 up to but not including 423, 3 pixels centred on 421.
    const Calls expected = {
        "MoveTo(62,559)",  "LineTo(62,559)",  "Rectangle(61,558,64,561)",
        "MoveTo(62,559)",  "LineTo(421,334)", "Rectangle(420,333,423,336)",
        "MoveTo(421,334)", "LineTo(780,19)",  "Rectangle(779,18,782,21)",
        "MoveTo(780,19)",
    };
    EXPECT_EQ(Describe(SeriesCalls(surface)), expected);
    // Lines in the foreground pen, squares filled with the background.
    for (const auto& call : SeriesCalls(surface)) {
        EXPECT_EQ(call.pen, (Pen{1, kBlack}));
        EXPECT_EQ(call.brush, (Brush{kWhite}));
    }
    // Draw must put back the pen and brush it found, here the defaults.
    EXPECT_EQ(surface.pen(), Pen{});
    EXPECT_EQ(surface.brush(), Brush{});
}

struct MarkerCase {
    int style;
    bool lines;
    // The marker's calls for a point at (x, y) with marker size g.
    Calls (*marker)(int x, int y, int g);
};

// A single pixel does not grow with the marker size.
Calls Pixel(int x, int y, int) {
    return {At("SetPixel", x, y)};
}
Calls Circle(int x, int y, int g) {
    // The right and bottom edges are exclusive, hence the extra 1: size 1 at (10, 10) gives
    // Ellipse(8,8,13,13), 5 pixels each way with the point in the middle.
    return {Box("Ellipse", x - 2 * g, y - 2 * g, x + 2 * g + 1, y + 2 * g + 1)};
}
Calls Square(int x, int y, int g) {
    return {Box("Rectangle", x - g, y - g, x + g + 1, y + g + 1)};
}
Calls Diamond(int x, int y, int g) {
    // The outline runs left, top, right, bottom and back to left, which leaves the current
    // position at the left corner. The closing MoveTo returns it to the point; the one expected
    // after every marker but style 0 comes on top of that.
    const int c = 2 * g;
    return {At("MoveTo", x - c, y), At("LineTo", x, y - c), At("LineTo", x + c, y),
            At("LineTo", x, y + c), At("LineTo", x - c, y), At("MoveTo", x, y)};
}
Calls Cross(int x, int y, int g) {
    const int c = 2 * g;
    // Both strokes end one pixel beyond the reach of their start: size 1 at (10, 10) goes from (8,
    // 8) to (13, 13) and from (8, 12) to (13, 7).
    return {At("MoveTo", x - c, y - c), At("LineTo", x + c + 1, y + c + 1),
            At("MoveTo", x - c, y + c), At("LineTo", x + c + 1, y - c - 1)};
}

class Markers : public ::testing::TestWithParam<MarkerCase> {};

// One point per chart. The marker size is the scale the caller gives, whatever the chart's
// width: a wide chart at scale 1 keeps the small markers.
TEST_P(Markers, EveryStyleAtEveryScale) {
    // The first two rows differ only in width and must give the same size. A scale of 2.5 gives
    // size 2, not 3.
    const MarkerCase& c = GetParam();
    const struct {
        int width;
        double scale;
        int size;
    } scales[] = {{999, 1.0, 1}, {1500, 1.0, 1}, {800, 2.0, 2}, {1000, 4.0, 4}, {800, 2.5, 2}};
    for (const auto& [width, scale, g] : scales) {
        RecordingSurface surface;
        CXYPlot plot(&surface, {0, 0, width, 700});
        plot.SetScale(scale);
        const double x = 5.0;
        const double y = 300.0;
        plot.AddSeries(1, &x, &y, c.style, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        ASSERT_EQ(plot.Draw(), 1);
        // The marker size is a global, not part of the plot, so it has to be read before the next
        // round draws with another scale.
        EXPECT_EQ(g_nMarkerSize, g);
        const int px = plot.XToPixel(x);
        const int py = plot.YToPixel(y);
        Calls expected = {At("MoveTo", px, py)};
        if (c.lines) {
            expected.push_back(At("LineTo", px, py));
        }
        for (const auto& call : c.marker(px, py, g)) {
            expected.push_back(call);
        }
        // Style 0 is the one case without a MoveTo after its marker; the other pixel styles, such
        // as 5 or -1, do have it.
        if (c.style != 0) {
            expected.push_back(At("MoveTo", px, py));
        }
        EXPECT_EQ(Describe(SeriesCalls(surface)), expected)
            << "width " << width << " scale " << scale;
        for (const auto& pixel : surface.CallsOf(Op::kSetPixel)) {
            EXPECT_EQ(pixel.color, kBlack);
        }
    }
}

// The expected marker follows the three low bits of the style: 10 & 7 and -6 & 7 are both 2, a
// square, while 16 & 7 is 0 and -1 & 7 is 7, both a pixel. Lines come with styles of 8 and above,
// so 16 has them and the negative styles do not.
INSTANTIATE_TEST_SUITE_P(
    Styles, Markers,
    ::testing::Values(MarkerCase{0, false, Pixel}, MarkerCase{1, false, Circle},
                      MarkerCase{2, false, Square}, MarkerCase{3, false, Diamond},
                      MarkerCase{4, false, Cross}, MarkerCase{5, false, Pixel},
                      MarkerCase{6, false, Pixel}, MarkerCase{7, false, Pixel},
                      MarkerCase{8, true, Pixel}, MarkerCase{9, true, Circle},
                      MarkerCase{10, true, Square}, MarkerCase{11, true, Diamond},
                      MarkerCase{12, true, Cross}, MarkerCase{16, true, Pixel},
                      MarkerCase{-1, false, Pixel}, MarkerCase{-6, false, Square}),
    [](const ::testing::TestParamInfo<MarkerCase>& param) {
        // Test names may hold only letters, digits and underscores, so the minus sign is spelled
        // out; this also keeps style -1 apart from style 1.
        return "Style" + std::string(param.param.style < 0 ? "Minus" : "") +
               std::to_string(std::abs(param.param.style));
    });

TEST(ChartDraw, TenSeriesAreAllDrawnAndAnEleventhIgnored) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    double x[11];
    double y[11];
    for (int s = 0; s < 11; ++s) {
        x[s] = s;
        // Point s lies at x = s, so the eleventh, at 10, would raise the X maximum above 9 if it
        // were counted.
        y[s] = 10.0 * s;
        plot.AddSeries(1, &x[s], &y[s], XYS_SQUARE, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    }
    EXPECT_EQ(plot.GetSeriesCount(), 10);
    ASSERT_EQ(plot.Draw(), 1);
    EXPECT_EQ(plot.GetXMax(), 9.0) << "the eleventh series took part in the range";
    // The frame and ten squares.
    EXPECT_EQ(surface.CallsOf(Op::kRectangle).size(), 11u);
}

TEST(ChartDraw, SeriesAreNeverJoined) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    const double x1[2] = {0.0, 4.0};
    const double y1[2] = {0.0, 4.0};
    // The second series starts far from the end of the first, (4, 4), so a joining line would be
    // easy to tell from the series' own lines.
    const double x2[2] = {10.0, 6.0};
    const double y2[2] = {0.0, 8.0};
    plot.AddSeries(2, x1, y1, 8, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    plot.AddSeries(2, x2, y2, 8, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    ASSERT_EQ(plot.Draw(), 1);
    const int ax = plot.XToPixel(4.0);
    const int ay = plot.YToPixel(4.0);
    const int bx = plot.XToPixel(10.0);
    const int by = plot.YToPixel(0.0);
    const Calls calls = Describe(SeriesCalls(surface));
    // The end of the first series and the start of the second must follow each other directly: the
    // last pixel, its MoveTo, then a fresh MoveTo and a line without length at the new start.
    const Calls secondStart = {At("SetPixel", ax, ay), At("MoveTo", ax, ay), At("MoveTo", bx, by),
                               At("LineTo", bx, by)};
    EXPECT_NE(std::search(calls.begin(), calls.end(), secondStart.begin(), secondStart.end()),
              calls.end());
    for (const auto& line : surface.CallsOf(Op::kLineTo)) {
        EXPECT_FALSE(line.x0 == ax && line.y0 == ay && line.x1 == bx && line.y1 == by);
    }
}

TEST(ChartDraw, PointsOnThePreviousPixelAreDrawnOnce) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    // 1e-6 apart: one pixel.
    const double x[5] = {0.0, 1e-6, 2e-6, 10.0, 10.0};
    const double y[5] = {0.0, 0.0, 0.0, 5.0, 5.0};
    plot.AddSeries(5, x, y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    ASSERT_EQ(plot.Draw(), 1);
    // Points two and three share the first pixel and the fifth shares the fourth's, which leaves
    // two drawn points. Each gives a line, a square and a MoveTo, after one opening MoveTo: 1 + 2
    // * 3 = 7 calls, where five drawn points would give 16.
    EXPECT_EQ(SeriesCalls(surface).size(), 1u + 2 * 3u);
}

TEST(ChartDraw, NonFiniteValuesAreLeftOutAndBreakTheLine) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    const double x[5] = {NAN, 0.0, 1.0, 2.0, 3.0};
    // Point 0 has a bad X and point 2 a bad Y, so one gap is at the start and one in the middle;
    // the points at 0, 2 and 3 remain.
    const double y[5] = {1.5, 0.0, INFINITY, 2.0, 3.0};
    plot.AddSeries(5, x, y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    ASSERT_EQ(plot.Draw(), 1);
    // The ranges come from the finite values alone.
    EXPECT_EQ(plot.GetXMin(), 0.0);
    EXPECT_EQ(plot.GetYMax(), 3.0);
    const int x0 = plot.XToPixel(0.0);
    const int y0 = plot.YToPixel(0.0);
    const int x2 = plot.XToPixel(2.0);
    const int y2 = plot.YToPixel(2.0);
    const int x3 = plot.XToPixel(3.0);
    const int y3 = plot.YToPixel(3.0);
    // After the gap the line restarts at point 2 with its own MoveTo and a line without length,
    // just as at the start of a series. Point 3 is then joined to point 2 as usual.
    EXPECT_EQ(Describe(SeriesCalls(surface)),
              (Calls{At("MoveTo", x0, y0), At("LineTo", x0, y0),
                     Box("Rectangle", x0 - 1, y0 - 1, x0 + 2, y0 + 2), At("MoveTo", x0, y0),
                     At("MoveTo", x2, y2), At("LineTo", x2, y2),
                     Box("Rectangle", x2 - 1, y2 - 1, x2 + 2, y2 + 2), At("MoveTo", x2, y2),
                     At("LineTo", x3, y3), Box("Rectangle", x3 - 1, y3 - 1, x3 + 2, y3 + 2),
                     At("MoveTo", x3, y3)}));
}

TEST(ChartDraw, NothingToRangeFromPaintsTheBackgroundOnly) {
    const double x[2] = {1.0, 2.0};
    const double nan[2] = {NAN, NAN};
    const struct {
        const char* what;
        int firstCount;
        const double* firstY;
        int secondCount;
    } cases[] = {{"empty first series", 0, x, 2}, {"no finite Y value", 2, nan, 0}};
    // In the first case the second series is finite and could supply a range, yet an empty first
    // series is enough to stop the drawing.
    for (const auto& c : cases) {
        RecordingSurface surface;
        CXYPlot plot(&surface, {0, 5, 800, 600});
        plot.AddSeries(c.firstCount, x, c.firstY, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr,
                       nullptr);
        plot.AddSeries(c.secondCount, x, x, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        EXPECT_EQ(plot.Draw(), 0) << c.what;
        // The painted background reaches past the chart (0, 5, 800, 600): by 3 at the left and
        // top, 4 at the right and 5 at the bottom.
        EXPECT_EQ(Describe(surface.CallsOf(Op::kPaintRgn)), (Calls{"PaintRgn(-3,2,804,605)"}))
            << c.what;
        EXPECT_TRUE(surface.CallsOf(Op::kRectangle).empty()) << c.what;
        EXPECT_TRUE(surface.CallsOf(Op::kTextOut).empty()) << c.what;
        EXPECT_EQ(surface.pen(), Pen{}) << c.what;
        EXPECT_EQ(surface.brush(), Brush{}) << c.what;
    }
}

TEST(ChartDraw, ARangeBelowResolutionStillDraws) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    const double x[3] = {0.0, 1.0, 2.0};
    // The Y values are neighbouring doubles, about 2.2e-16 apart. A tick step smaller than that,
    // added to 1.0, can round back to 1.0, so a loop that counts up by adding it would never end;
    // the test passes only if Draw returns.
    const double y[3] = {1.0, std::nextafter(1.0, 2.0),
                         std::nextafter(std::nextafter(1.0, 2.0), 2.0)};
    plot.AddSeries(3, x, y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    EXPECT_EQ(plot.Draw(), 1);
}

TEST(ChartDraw, DrawingTwiceGivesTheSamePicture) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    const double x[4] = {0.0, 0.3, 0.7, 1.1};
    const double y[4] = {-20.0, 80.0, 90.0, 400.0};
    plot.AddSeries(4, x, y, 12, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    plot.SetTitles("Volume [ml]", "mV");
    ASSERT_EQ(plot.Draw(), 1);
    const Calls first = Describe(surface.calls());
    // The recording keeps growing otherwise, and the second list would hold both pictures. The
    // series are not added again, so Draw must leave them and the ranges fit for another call.
    surface.Clear();
    ASSERT_EQ(plot.Draw(), 1);
    EXPECT_EQ(Describe(surface.calls()), first);
}

}  // namespace
