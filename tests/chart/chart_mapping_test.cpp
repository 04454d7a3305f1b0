/*
 * Checks the link between chart values and pixels. Plots are drawn on a recording surface, so the
 * mapping a plot hands out can be compared both with the plot's own conversions and with the
 * rectangles it drew. The same kind of mapping then feeds the search for the point nearest to a
 * pixel, and the last test reads it back through the titration chart together with the text that
 * names a point.
 */
#include "chart/chart_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chart/titration_chart.h"
#include "chart/xy_plot.h"
#include "platform/drawing/recording_surface.h"

namespace {

using Op = RecordingSurface::Op;

// The worked layout's mapping: plot area (62, 19, 780, 559), X 0 .. 10.5, Y 100 .. 500.
ChartMapping WorkedMapping() {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    // The two points set the axis ranges: Y values from 120.5 to 480.2 widen to 100 .. 500, while
    // X keeps 0 .. 10.5. The X scale is then (780 - 62) / 10.5 = 68.38 pixels per ml.
    const double x[2] = {0.0, 10.5};
    const double y[2] = {120.5, 480.2};
    plot.AddSeries(2, x, y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    plot.SetTitles("Volume [ml]", "mV");
    EXPECT_EQ(plot.Draw(), 1);
    // The mapping is returned by value and is used after the plot and its surface are gone.
    return plot.GetMapping();
}

// The mapping kept after the chart is gone places values exactly where the chart did, and
// reads a pixel back to the value that maps onto it.
TEST(ChartMapping, PlacesValuesAsTheChartDid) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    const double x[4] = {0.0, 3.3, 7.25, 10.5};
    const double y[4] = {120.5, 301.1, 250.0, 480.2};
    plot.AddSeries(4, x, y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    ASSERT_EQ(plot.Draw(), 1);
    const ChartMapping mapping = plot.GetMapping();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mapping.XToPixel(x[i]), plot.XToPixel(x[i]));
        EXPECT_EQ(mapping.YToPixel(y[i]), plot.YToPixel(y[i]));
        // Going to whole pixels loses the fraction, so the way back may be off by up to one pixel,
        // which is 1 / scale in axis units.
        EXPECT_NEAR(mapping.PixelToX(mapping.XToPixel(x[i])), x[i], 1.0 / plot.GetXScale());
        EXPECT_NEAR(mapping.PixelToY(mapping.YToPixel(y[i])), y[i], 1.0 / plot.GetYScale());
    }
    // Every point the chart drew is at the pixel the mapping names.
    const auto squares = surface.CallsOf(Op::kRectangle);
    ASSERT_EQ(squares.size(), 5u);  // the frame and four markers
    for (int i = 0; i < 4; ++i) {
        // The first rectangle is the frame, hence i + 1. A marker starts one pixel left of and
        // above the pixel of its value.
        EXPECT_EQ(squares[i + 1].rect.left + 1, mapping.XToPixel(x[i]));
        EXPECT_EQ(squares[i + 1].rect.top + 1, mapping.YToPixel(y[i]));
    }
}

struct NearestCase {
    const char* what;
    int dx;  // the pixel asked about, relative to point 1's pixel
    int dy;
    int radius;
    int expected;
};

// GoogleTest finds this by argument lookup and prints the case's text in failure messages instead
// of its raw bytes.
void PrintTo(const NearestCase& c, std::ostream* os) {
    *os << c.what;
}

class NearestPoint : public ::testing::TestWithParam<NearestCase> {};

// Points 0 and 1 are 4 pixels apart on one row (68.38 pixels per ml); point 2 is far away;
// points 3 and 4 are not finite and lie nowhere.
TEST_P(NearestPoint, WithinTheRadiusOrNone) {
    const NearestCase& c = GetParam();
    const ChartMapping mapping = WorkedMapping();
    // The width of one pixel in ml, so that point 0 can be placed by pixels: 5.0 - 4 / 68.38 is
    // about 4.94 ml.
    const double ml = 1.0 / mapping.xScale;
    const double x[5] = {5.0 - 4 * ml, 5.0, 9.0, NAN, 5.0};
    const double y[5] = {300.0, 300.0, 450.0, 300.0, INFINITY};
    const Point at{mapping.XToPixel(5.0) + c.dx, mapping.YToPixel(300.0) + c.dy};
    // Rounding could make the gap 3 or 5 pixels, which would upset the cases that depend on the
    // halfway column.
    ASSERT_EQ(mapping.XToPixel(x[0]), at.x - c.dx - 4) << "point 0 is 4 pixels left";
    EXPECT_EQ(FindNearestPoint(mapping, 5, x, y, at, c.radius), c.expected);
}

// Distances are straight lines and the radius is inclusive: (3, 4) is exactly 5 away and hits,
// while (4, 4) is about 5.66 away and misses. At (-2, 1) both points are equally far, and the
// lower index wins.
INSTANTIATE_TEST_SUITE_P(Cases, NearestPoint,
                         ::testing::Values(NearestCase{"on point 1", 0, 0, 5, 1},
                                           NearestCase{"nearer 1 than 0", -1, 0, 5, 1},
                                           NearestCase{"halfway takes the first", -2, 1, 5, 0},
                                           NearestCase{"nearer 0", -3, 0, 5, 0},
                                           NearestCase{"on the radius", 3, 4, 5, 1},
                                           NearestCase{"just beyond the radius", 4, 4, 5, -1},
                                           NearestCase{"radius 0 on the point", 0, 0, 0, 1},
                                           NearestCase{"radius 0 beside it", 1, 0, 0, -1},
                                           NearestCase{"far from every point", 0, 100, 5, -1}),
                         [](const ::testing::TestParamInfo<NearestCase>& param) {
                             std::string name;
                             for (const char c : std::string(param.param.what)) {
                                 // Test names may hold only letters, digits and underscores, so
                                 // "on point 1" becomes "on_point_1". The cast matters because
                                 // isalnum is undefined for negative char values.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(NearestPoint, NothingWithoutPointsOrMapping) {
    const double x[1] = {5.0};
    const double y[1] = {300.0};
    const ChartMapping mapping = WorkedMapping();
    const Point at{mapping.XToPixel(5.0), mapping.YToPixel(300.0)};
    EXPECT_EQ(FindNearestPoint(mapping, 0, x, y, at, 5), -1);
    EXPECT_EQ(FindNearestPoint(ChartMapping{}, 1, x, y, at, 5), -1) << "no chart was drawn";
    // A negative radius finds nothing even right on the point, where radius 0 still hits.
    EXPECT_EQ(FindNearestPoint(mapping, 1, x, y, at, -1), -1);
}

TEST(TitrationChart, GivesItsMappingAndNamesAPoint) {
    RecordingSurface surface;
    const double volume[3] = {0.0, 0.5, 1.0};
    const double potential[3] = {210.0, 260.0, 330.0};
    ChartMapping mapping;
    ASSERT_EQ(DrawTitrationChart(&surface, {0, 0, 800, 600}, 3, volume, potential, {}, &mapping),
              1);
    EXPECT_EQ(mapping.XToPixel(0.5), 421);
    EXPECT_EQ(mapping.YToPixel(260.0), 334);
    EXPECT_EQ(PointTipText(12.5, 123.44), "12.500 ml, 123.4 mV");
    // A small negative volume rounds to zero but keeps its minus sign.
    EXPECT_EQ(PointTipText(-0.0004, -5.06), "-0.000 ml, -5.1 mV");
}

}  // namespace
