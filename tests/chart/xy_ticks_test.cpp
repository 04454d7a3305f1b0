/*
 * Checks how an axis range becomes ticks: the step, the first and last tick, the adjusted range
 * and the label texts. CalcTicks measures its labels on a RecordingSurface, so the recorded extent
 * calls show them without any drawing. It changes the range it is given, so min and max must be
 * set again before a second run. The other tests bound its stepping loops and pin the label
 * formatting, which must not follow the process locale.
 */
#include "chart/xy_ticks.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "chart/xy_plot.h"
#include "platform/drawing/recording_surface.h"
#include "tests/chart/chart_test_util.h"

namespace {

using Op = RecordingSurface::Op;
using Labels = std::vector<std::string>;

// minOut and maxOut are the range after CalcTicks, which may widen either end to a tick. With step
// 2, 10.9 lies 0.9 past the tick at 10 and stays, while 11.1 lies 1.1 past it and becomes 12.
struct TickCase {
    double min, max;
    double step, first, last;
    double minOut, maxOut;
    Labels labels;
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.min << " .. " << c.max;
}

class CalcTicksTable : public ::testing::TestWithParam<TickCase> {
protected:
    RecordingSurface surface_;
    CXYPlot plot_{&surface_, {0, 0, 800, 600}};
};

TEST_P(CalcTicksTable, StepTicksRangeAndLabels) {
    const TickCase& c = GetParam();
    double min = c.min;
    double max = c.max;
    double first = 0.0;
    double last = 0.0;
    double step = 0.0;
    const int tallest = plot_.CalcTicks('x', 3, &min, &max, &first, &last, &step);
    // Scaled by the step, so steps of 0.2 and of 200000 are held to the same relative precision.
    const double tolerance = 1e-9 * c.step;
    EXPECT_NEAR(step, c.step, tolerance);
    EXPECT_NEAR(first, c.first, tolerance);
    EXPECT_NEAR(last, c.last, tolerance);
    EXPECT_NEAR(min, c.minOut, tolerance);
    EXPECT_NEAR(max, c.maxOut, tolerance);
    EXPECT_EQ(Texts(surface_, Op::kGetTextExtent), c.labels);
    EXPECT_EQ(tallest, 12 + 6);

    // The Y axis measures widths: the widest label plus 6.
    surface_.Clear();
    // The first run has written its widened range here; without the reset 0 .. 11.1 would be tried
    // again as 0 .. 12.
    min = c.min;
    max = c.max;
    size_t widest = 0;
    for (const auto& label : c.labels) {
        widest = std::max(widest, label.size());
    }
    // For -150 .. 350 the widest label is "-100": 4 x 7 + 6 = 34.
    EXPECT_EQ(plot_.CalcTicks('y', 3, &min, &max, &first, &last, &step),
              static_cast<int>(widest) * 7 + 6);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedCases, CalcTicksTable,
    ::testing::Values(
        TickCase{0, 10.5, 2, 0, 10, 0, 10.5, {"0", "2", "4", "6", "8", "10"}},
        TickCase{0, 10.9, 2, 0, 10, 0, 10.9, {"0", "2", "4", "6", "8", "10"}},
        TickCase{0, 11.1, 2, 0, 12, 0, 12, {"0", "2", "4", "6", "8", "10", "12"}},
        TickCase{120.5, 480.2, 100, 100, 500, 100, 500, {"100", "200", "300", "400", "500"}},
        TickCase{-150, 350, 100, -100, 300, -150, 350, {"-100", "0", "100", "200", "300"}},
        TickCase{0, 2.5, 0.5, 0, 2.5, 0, 2.5, {"0", "0.5", "1", "1.5", "2", "2.5"}},
        TickCase{1, 100, 20, 0, 100, 0, 100, {"0", "20", "40", "60", "80", "100"}},
        TickCase{-1, 11, 2, 0, 10, -1, 11, {"0", "2", "4", "6", "8", "10"}},
        // The accumulated 2.8e-17 near zero prints as "0".
        TickCase{-0.3, 0.7, 0.2, -0.2, 0.6, -0.3, 0.7, {"-0.2", "0", "0.2", "0.4", "0.6"}},
        TickCase{-1, 601, 200, 0, 600, -1, 601, {"0", "200", "400", "600"}},
        // A million and more print in exponent form.
        TickCase{0,
                 1000000,
                 200000,
                 0,
                 1000000,
                 0,
                 1000000,
                 {"0", "200000", "400000", "600000", "800000", "1e+06"}}));

// Ranges narrower than a double resolves at their magnitude: the stepping loops must end.
TEST(CalcTicksGuard, EndsForRangesBelowResolution) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 0, 800, 600});
    for (const double base : {1.0, 1e6, -3e15, 12345.678}) {
        for (int ulps = 1; ulps <= 8; ++ulps) {
            double max = base;
            for (int i = 0; i < ulps; ++i) {
                // Moves max up by one representable double at a time. Near -3e15 neighbours are
                // 0.5 apart, so adding a smaller step can leave a sum unchanged.
                max = std::nextafter(max, INFINITY);
            }
            double min = base;
            double first = 0.0;
            double last = 0.0;
            double step = 0.0;
            surface.Clear();
            plot.CalcTicks('x', 3, &min, &max, &first, &last, &step);
            EXPECT_LE(min, base);
            EXPECT_LE(first, last);
            // One label is measured per tick, and n steps have n + 1 ticks.
            EXPECT_LE(surface.CallsOf(Op::kGetTextExtent).size(),
                      static_cast<size_t>(kMaxTickSteps) + 1);
        }
    }
}

TEST(FormatG, PrintsAsPercentGInTheCLocale) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {2.5, "2.5"},
        {-100.0, "-100"},
        {1e6, "1e+06"},
        {999999.0, "999999"},
        {0.6000000000000001, "0.6"},
        {1.5e-5, "1.5e-05"},
        {0.0001, "0.0001"},
        {123456789.0, "1.23457e+08"},
        {5.55e-17, "5.55e-17"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatG(c.value), c.text) << c.value;
    }
}

TEST(FormatG, IgnoresADecimalCommaLocale) {
    // Copied into a string, because a later setlocale call may overwrite the returned text.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        FAIL() << "de_DE.UTF-8 is not installed (locales-all provides it)";
    }
    char check[16];
    std::snprintf(check, sizeof check, "%g", 2.5);
    const std::string label = FormatG(2.5);
    // Restored before the assertions, so that a failure here cannot leave the comma locale on for
    // later tests.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_STREQ(check, "2,5") << "the locale should print a decimal comma";
    EXPECT_EQ(label, "2.5");
}

// The limit itself is kept: a quarter of 0.2 is 0.05, so -0.049 becomes 0 and 0.05 stays.
TEST(TickLabelValue, ZeroWithinAQuarterStep) {
    EXPECT_EQ(TickLabelValue(5.55e-17, 0.2), 0.0);
    EXPECT_EQ(TickLabelValue(-0.049, 0.2), 0.0);
    EXPECT_EQ(TickLabelValue(0.05, 0.2), 0.05);
    EXPECT_EQ(TickLabelValue(-0.2, 0.2), -0.2);
}

}  // namespace
