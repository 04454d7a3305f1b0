#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chart/xy_plot.h"
#include "platform/drawing/recording_surface.h"
#include "tests/chart/chart_test_util.h"

namespace {

using Op = RecordingSurface::Op;

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The view's usual layout: an 800 x 600 client less the 5-pixel band (chart 0, 5, 800, 600),
// both titles, X data 0 .. 10.5 ml, Y data 120.5 .. 480.2 mV, labels 7 pixels a character
// and 12 high (the recording surface's fixed metrics), so every coordinate is exact.
class WorkedLayout : public ::testing::Test {
protected:
    void SetUp() override {
        surface_.SetExtent("mV", {20, 12});  // a Y title 20 pixels long
        plot_.AddSeries(2, x_, y_, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        plot_.SetTitles("Volume [ml]", "mV");
        result_ = plot_.Draw();
        calls_ = Describe(surface_.calls());
    }

    const double x_[2] = {0.0, 10.5};
    const double y_[2] = {120.5, 480.2};
    RecordingSurface surface_;
    CXYPlot plot_{&surface_, {0, 5, 800, 600}};
    int result_ = -1;
    std::vector<std::string> calls_;
};

TEST_F(WorkedLayout, FramePlotAreaAndScale) {
    EXPECT_EQ(result_, 1);
    // The frame's right edge is the chart's last column, 799; the plot area is laid out as
    // if the frame reached 800.
    EXPECT_EQ(plot_.GetFrame(), (Rect{42, 5, 799, 573}));
    EXPECT_EQ(plot_.GetPlotArea(), (Rect{62, 19, 780, 559}));
    EXPECT_DOUBLE_EQ(plot_.GetXScale(), 718.0 / 10.5);
    EXPECT_DOUBLE_EQ(plot_.GetYScale(), 1.35);
    EXPECT_EQ(plot_.GetYMin(), 100.0);
    EXPECT_EQ(plot_.GetYMax(), 500.0);
    EXPECT_EQ(plot_.GetXMin(), 0.0);
    EXPECT_EQ(plot_.GetXMax(), 10.5);
    // The frame is the first rectangle, filled with the background brush.
    const auto rectangles = surface_.CallsOf(Op::kRectangle);
    ASSERT_FALSE(rectangles.empty());
    EXPECT_EQ(Describe(rectangles.front()), "Rectangle(42,5,800,574)");
    EXPECT_EQ(rectangles.front().brush.color, kWhite);
    EXPECT_EQ(rectangles.front().pen, (Pen{1, kBlack}));
}

TEST_F(WorkedLayout, TicksPointInwardFromAllSides) {
    // X tick 4 at column 336, tick length 8; Y tick 300 at row 289.
    for (const char* call :
         {"MoveTo(336,5)", "LineTo(336,13)", "MoveTo(336,573)", "LineTo(336,565)", "MoveTo(42,289)",
          "LineTo(50,289)", "MoveTo(799,289)", "LineTo(791,289)"}) {
        EXPECT_TRUE(Contains(calls_, call)) << call;
    }
}

TEST_F(WorkedLayout, LabelsAndTitles) {
    EXPECT_TRUE(Contains(calls_, "TextOut(333,575) 4"));
    EXPECT_TRUE(Contains(calls_, "TextOut(18,283) 300"));
    std::vector<std::string> labels;
    for (const auto& call : surface_.CallsOf(Op::kTextOut)) {
        if (call.font.escapement == 0) {
            labels.push_back(call.text);
            EXPECT_EQ(call.font.height, 12);
            EXPECT_EQ(call.bkMode, BkMode::kTransparent);
            EXPECT_EQ(call.textColor, kBlack);
        }
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "2", "4", "6", "8", "10", "100", "200", "300",
                                                "400", "500"}));

    const auto xTitle = surface_.CallsOf(Op::kDrawText);
    ASSERT_EQ(xTitle.size(), 1u);
    EXPECT_EQ(Describe(xTitle[0]), "DrawText(42,585,800,600) Volume [ml]");
    EXPECT_EQ(xTitle[0].format, 37u);
    EXPECT_EQ(xTitle[0].font.height, 15);
    EXPECT_EQ(xTitle[0].font.face, "Swiss");

    const auto yTitle = surface_.CallsOf(Op::kTextOut).back();
    EXPECT_EQ(Describe(yTitle), "TextOut(0,305) mV");
    EXPECT_EQ(yTitle.font.escapement, 900);
    EXPECT_EQ(yTitle.font.height, 15);
    // Every font is given back.
    EXPECT_EQ(surface_.font(), Font{});
}

TEST(ChartFrame, SinglePointWidensBothRanges) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    const double x = 5.0;
    const double y = 300.0;
    plot.AddSeries(1, &x, &y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    ASSERT_EQ(plot.Draw(), 1);
    EXPECT_EQ(plot.GetXMin(), -1.0);
    EXPECT_EQ(plot.GetXMax(), 11.0);
    EXPECT_EQ(plot.GetYMin(), -1.0);
    EXPECT_EQ(plot.GetYMax(), 601.0);
    EXPECT_EQ(Texts(surface, Op::kTextOut),
              (std::vector<std::string>{"0", "2", "4", "6", "8", "10", "0", "200", "400", "600"}));
}

TEST(ChartFrame, EmptyTitlesTakeNoRoom) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    const double x[2] = {0.0, 10.5};
    const double y[2] = {120.5, 480.2};
    plot.AddSeries(2, x, y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    ASSERT_EQ(plot.Draw(), 1);
    EXPECT_EQ(plot.GetFrame(), (Rect{27, 5, 799, 588}));
    EXPECT_TRUE(surface.CallsOf(Op::kDrawText).empty());
    for (const auto& call : surface.CallsOf(Op::kTextOut)) {
        EXPECT_EQ(call.font.escapement, 0) << call.text;
    }
}

// Fonts follow the scale the caller gives, not the chart's width; ticks follow the width.
TEST(ChartFrame, TheScaleSizesTheFontsWhateverTheWidth) {
    const struct {
        int width;
        double scale;
        int labelHeight, titleHeight, tickLength;
    } cases[] = {{999, 1.0, 12, 15, 9}, {1000, 1.0, 12, 15, 10}, {1920, 1.0, 12, 15, 19},
                 {800, 2.0, 24, 30, 8}, {1600, 2.0, 24, 30, 16}, {1000, 4.0, 48, 60, 10},
                 {800, 1.5, 18, 23, 8}, {800, 0.0, 12, 15, 8},   {800, -2.0, 12, 15, 8}};
    for (const auto& c : cases) {
        RecordingSurface surface;
        CXYPlot plot(&surface, {0, 0, c.width, 700});
        plot.SetScale(c.scale);
        const double x[2] = {0.0, 10.5};
        const double y[2] = {120.5, 480.2};
        plot.AddSeries(2, x, y, 0, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        plot.SetTitles("V", "E");
        ASSERT_EQ(plot.Draw(), 1);
        const auto texts = surface.CallsOf(Op::kTextOut);
        EXPECT_EQ(texts.front().font.height, c.labelHeight) << c.width << " " << c.scale;
        EXPECT_EQ(texts.back().font.height, c.titleHeight) << c.width << " " << c.scale;
        EXPECT_EQ(surface.CallsOf(Op::kDrawText).at(0).font.height, c.titleHeight) << c.width;
        // The first tick mark: from the frame top down by the tick length.
        const auto lines = surface.CallsOf(Op::kLineTo);
        EXPECT_EQ(lines.front().y1 - lines.front().y0, c.tickLength) << c.width;
    }
}

// Whatever the chart's place and size, the frame (right and bottom exclusive) ends on the
// chart's last column, so all four sides are drawn inside it.
TEST(ChartFrame, TheFrameLiesInsideTheChart) {
    for (const double scale : {1.0, 2.0}) {
        for (const Rect& rect :
             {Rect{0, 5, 800, 600}, Rect{30, 40, 531, 377}, Rect{0, 0, 1600, 1200}}) {
            RecordingSurface surface;
            CXYPlot plot(&surface, rect);
            plot.SetScale(scale);
            const double x[2] = {0.0, 10.5};
            const double y[2] = {120.5, 480.2};
            plot.AddSeries(2, x, y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
            plot.SetTitles("Volume [ml]", "mV");
            ASSERT_EQ(plot.Draw(), 1);
            const Rect frame = surface.CallsOf(Op::kRectangle).front().rect;
            EXPECT_EQ(frame.right, rect.right) << scale;
            EXPECT_EQ(frame.top, rect.top) << scale;
            EXPECT_LE(frame.bottom, rect.bottom) << scale;
            // The right side's ticks start on that edge and point in.
            for (const auto& line : surface.CallsOf(Op::kLineTo)) {
                EXPECT_LT(line.x0, rect.right) << scale;
                EXPECT_LT(line.x1, rect.right) << scale;
            }
        }
    }
}

TEST(ChartFrame, LastLabelStickingOutPullsThePlotAreaIn) {
    RecordingSurface surface;
    surface.SetExtent("10", {60, 12});
    CXYPlot plot(&surface, {0, 5, 800, 600});
    const double x[2] = {0.0, 10.0};
    const double y[2] = {120.5, 480.2};
    plot.AddSeries(2, x, y, 0, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    plot.SetTitles("Volume [ml]", "mV");
    ASSERT_EQ(plot.Draw(), 1);
    // k = 718, d = 800 - 718 - 62 - 30 - 1 = -11.
    EXPECT_EQ(plot.GetPlotArea().right, 769);
    EXPECT_DOUBLE_EQ(plot.GetXScale(), 707.0 / 10.0);
}

TEST(ChartFrame, TooSmallDrawsOnlyTheBackground) {
    for (const Rect& rect : {Rect{0, 0, 45, 400}, Rect{0, 0, 400, 35}, Rect{10, 10, 10, 10}}) {
        RecordingSurface surface;
        CXYPlot plot(&surface, rect);
        const double x[2] = {0.0, 1.0};
        plot.AddSeries(2, x, x, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        plot.SetTitles("Volume [ml]", "mV");
        EXPECT_EQ(plot.Draw(), 0);
        EXPECT_EQ(surface.CallsOf(Op::kPaintRgn).size(), 1u);
        EXPECT_TRUE(surface.CallsOf(Op::kRectangle).empty());
        EXPECT_TRUE(surface.CallsOf(Op::kLineTo).empty());
        EXPECT_TRUE(surface.CallsOf(Op::kTextOut).empty());
        EXPECT_TRUE(surface.CallsOf(Op::kDrawText).empty());
        // The surface has its own pen, brush and font back.
        EXPECT_EQ(surface.pen(), Pen{});
        EXPECT_EQ(surface.brush(), Brush{});
        EXPECT_EQ(surface.font(), Font{});
    }
}

}  // namespace
