// The second Y axis at the right of the frame, for a derivative beside its curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chart/xy_plot.h"
#include "platform/drawing/recording_surface.h"
#include "tests/chart/chart_test_util.h"

namespace {

using Op = RecordingSurface::Op;
using Calls = std::vector<std::string>;
constexpr Color kBlue = MakeColor(0, 0, 200);

bool Contains(const Calls& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The worked layout (chart (0, 5, 800, 600), X 0 .. 10.5, Y 120.5 .. 480.2) with a second
// series, 0 .. 37 at the right: its ticks are 0 to 40 by 10, its labels at most 14 wide.
class RightAxis : public ::testing::TestWithParam<double> {
protected:
    void Draw(bool onRight) {
        plot_.SetScale(GetParam());
        plot_.AddSeries(2, x_, y_, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        plot_.AddSeries(3, x2_, y2_, 11, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        plot_.SetTitles("Volume [ml]", "mV");
        if (onRight) {
            plot_.SetSeriesRightAxis(1);
        }
        plot_.SetSeriesColor(1, kBlue);
        plot_.SetRightTitle("dE/dV [mV/ml]");
        ASSERT_EQ(plot_.Draw(), 1);
        calls_ = Describe(surface_.calls());
    }
    int TitleHeight() const { return GetParam() == 1.0 ? 15 : 30; }

    const double x_[2] = {0.0, 10.5};
    const double y_[2] = {120.5, 480.2};
    const double x2_[3] = {1.0, 5.0, 9.0};
    const double y2_[3] = {0.0, 37.0, 5.0};
    RecordingSurface surface_;
    CXYPlot plot_{&surface_, {0, 5, 800, 600}};
    Calls calls_;
};

TEST_P(RightAxis, HasItsOwnRangeTicksLabelsAndTitle) {
    Draw(true);
    EXPECT_TRUE(plot_.HasRightAxis());
    EXPECT_EQ(plot_.GetY2Min(), 0.0);
    EXPECT_EQ(plot_.GetY2Max(), 40.0);
    EXPECT_EQ(plot_.GetYMin(), 100.0) << "the left axis keeps its own range";
    EXPECT_EQ(plot_.GetYMax(), 500.0);
    // The title bands (T) and the label bands come off the sides: "100" .. "500" are 21 wide
    // at the left, "0" .. "40" 14 at the right, each with 6 to spare.
    const int t = TitleHeight();
    const int frameRight = 800 - t - 20;
    const Rect frame{t + 27, 5, frameRight, 600 - t - 12};
    EXPECT_EQ(plot_.GetFrame(), frame);
    const Rect area{frame.left + 20, 19, frameRight - 20, frame.bottom - 14};
    EXPECT_EQ(plot_.GetPlotArea(), area);
    // Tick 20 of 0 .. 40, pointing in from the right edge; its label centred in the band
    // between the frame and the title.
    const int row = static_cast<int>(area.bottom - 20.0 * area.Height() / 40.0 + 0.5);
    EXPECT_TRUE(
        Contains(calls_, "MoveTo(" + std::to_string(frameRight) + "," + std::to_string(row) + ")"));
    EXPECT_TRUE(Contains(
        calls_, "LineTo(" + std::to_string(frameRight - 8) + "," + std::to_string(row) + ")"));
    const int labelX = (frameRight + 1 + 800 - t - 14) / 2;
    EXPECT_TRUE(Contains(
        calls_, "TextOut(" + std::to_string(labelX) + "," + std::to_string(row - 6) + ") 20"));
    const auto texts = surface_.CallsOf(Op::kTextOut);
    const auto title = std::find_if(texts.begin(), texts.end(),
                                    [](const auto& call) { return call.text == "dE/dV [mV/ml]"; });
    ASSERT_NE(title, texts.end());
    // Upward, in the band at the right edge, centred like the Y title (91 pixels long).
    EXPECT_EQ(Describe(*title), "TextOut(" + std::to_string(800 - t) + "," +
                                    std::to_string((91 + 600 - t + 5) / 2) + ") dE/dV [mV/ml]");
    EXPECT_EQ(title->font.escapement, 900);
    EXPECT_EQ(title->font.height, t);
    for (const auto& call : texts) {
        const bool right = call.text == "dE/dV [mV/ml]" || call.x1 > frameRight;
        EXPECT_EQ(call.textColor, right ? kBlue : kBlack) << Describe(call);
    }
    // The Y axis's ticks are on the left edge only now: no black tick at the right edge
    // other than the right axis's own.
    for (const auto& call : surface_.CallsOf(Op::kLineTo)) {
        if (call.x0 == frameRight && call.y0 == call.y1) {
            const double value = (area.bottom - call.y0) * 40.0 / area.Height();
            EXPECT_NEAR(value, 10.0 * std::round(value / 10.0), 0.1)
                << "a tick of the left axis at " << Describe(call);
        }
    }
    EXPECT_EQ(surface_.textColor(), kBlack);
    EXPECT_EQ(surface_.font(), Font{});
}

TEST_P(RightAxis, ItsSeriesIsPlacedByItAndDrawnInItsColour) {
    Draw(true);
    const int x = plot_.XToPixel(5.0);
    const int y = plot_.Y2ToPixel(37.0);
    const Rect area = plot_.GetPlotArea();
    EXPECT_EQ(y, static_cast<int>(area.bottom - 37.0 * area.Height() / 40.0));
    bool found = false;
    for (const auto& call : surface_.CallsOf(Op::kLineTo)) {
        if (call.x1 == x && call.y1 == y) {
            found = true;
            EXPECT_EQ(call.pen, (Pen{1, kBlue}));
        }
    }
    EXPECT_TRUE(found) << "no line to (" << x << "," << y << ")";
    // The curve's squares stay black on white.
    for (const auto& call : surface_.CallsOf(Op::kRectangle)) {
        EXPECT_EQ(call.pen, (Pen{1, kBlack})) << Describe(call);
    }
    EXPECT_EQ(surface_.pen(), Pen{});
}

// A coloured series on the left axis shares its range; without a series on the right axis
// the right title is not drawn and the frame reaches the chart's last column.
TEST_P(RightAxis, NothingOnItMeansNoAxis) {
    Draw(false);
    EXPECT_FALSE(plot_.HasRightAxis());
    EXPECT_EQ(plot_.GetYMin(), 0.0);
    EXPECT_EQ(plot_.GetFrame().right, 799);
    for (const auto& call : surface_.CallsOf(Op::kTextOut)) {
        EXPECT_NE(call.text, "dE/dV [mV/ml]");
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, RightAxis, ::testing::Values(1.0, 2.0),
                         [](const ::testing::TestParamInfo<double>& param) {
                             return "Scale" + std::to_string(static_cast<int>(param.param));
                         });

// A right-axis series without one finite value leaves the picture as it was without it.
TEST(RightAxisEmpty, DrawsThePictureOfTheLeftSeriesAlone) {
    const double x[3] = {0.0, 0.5, 1.0};
    const double y[3] = {210.0, 260.0, 330.0};
    const double nan[2] = {NAN, NAN};
    RecordingSurface alone;
    {
        CXYPlot plot(&alone, {0, 5, 800, 600});
        plot.AddSeries(3, x, y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        plot.SetTitles("Volume [ml]", "mV");
        ASSERT_EQ(plot.Draw(), 1);
    }
    for (const int count : {0, 2}) {
        RecordingSurface both;
        CXYPlot plot(&both, {0, 5, 800, 600});
        plot.AddSeries(3, x, y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        plot.AddSeries(count, x, nan, 11, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
        plot.SetSeriesRightAxis(1);
        plot.SetSeriesColor(1, kBlue);
        plot.SetTitles("Volume [ml]", "mV");
        plot.SetRightTitle("dE/dV [mV/ml]");
        ASSERT_EQ(plot.Draw(), 1);
        EXPECT_EQ(Describe(both.calls()), Describe(alone.calls())) << count;
    }
}

}  // namespace
