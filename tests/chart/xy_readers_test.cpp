/*
 * Turns raw sample buffers into doubles through the reader that XYReaderFor picks for a type code,
 * and checks each result exactly. The plot tests then follow readers and transforms through a
 * series: AddSeries stores them, AutoScale applies them to find the range, and Draw fixes the
 * scales that XToPixel and YToPixel use. A RecordingSurface stands under each plot. The mapping
 * test must call Draw before it asks for pixels, since the plot area and scales come from that
 * layout.
 */
#include "chart/xy_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "chart/pixel_math.h"
#include "chart/xy_plot.h"
#include "platform/drawing/recording_surface.h"

namespace {

// The index counts elements, not bytes: index 1 of a two-byte type starts at byte 2. The index
// types leave bytes empty, because their value is the index itself.
struct ReaderCase {
    int type;
    std::vector<std::uint8_t> bytes;
    int index;
    double value;
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << "type " << c.type;
}

class Readers : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Readers, ReadExactWidthsLittleEndian) {
    const ReaderCase& c = GetParam();
    // Off by one byte, so no reader may rely on alignment.
    std::vector<std::uint8_t> buffer(c.bytes.size() + 1);
    std::memcpy(buffer.data() + 1, c.bytes.data(), c.bytes.size());
    // For XYT_INDEX the pointer is one past the end of a one-byte buffer, so the 7 can come only
    // from the index.
    EXPECT_EQ(XYReaderFor(c.type)(buffer.data() + 1, c.index), c.value);
}

std::vector<std::uint8_t> BytesOf(double value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The literal's suffix picks the overload: 1.5f gives four bytes, -2.25 gives eight.
std::vector<std::uint8_t> BytesOf(float value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// A signed read of eight bytes would give 4294967295 instead of -1. An unsigned one would give the
// right number by luck, hence the extra case that expects 0 at index 1.
const std::vector<std::uint8_t> kOnes = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};

INSTANTIATE_TEST_SUITE_P(
    EveryType, Readers,
    ::testing::Values(
        ReaderCase{XYT_FLOAT, BytesOf(1.5f), 0, 1.5},
        ReaderCase{XYT_DOUBLE, BytesOf(-2.25), 0, -2.25},
        ReaderCase{XYT_DOUBLE2, BytesOf(1e300), 0, 1e300},
        ReaderCase{XYT_CHAR, {0x01, 0xFF}, 1, -1.0}, ReaderCase{XYT_UCHAR, {0x01, 0xFF}, 1, 255.0},
        ReaderCase{XYT_SHORT, {0x00, 0x00, 0xFF, 0xFF}, 1, -1.0},
        ReaderCase{XYT_SHORT, {0x34, 0x12}, 0, 0x1234},
        ReaderCase{XYT_USHORT, {0xFF, 0xFF}, 0, 65535.0}, ReaderCase{XYT_INT, kOnes, 0, -1.0},
        ReaderCase{XYT_INT, {0x78, 0x56, 0x34, 0x12}, 0, 0x12345678},
        ReaderCase{XYT_UINT, kOnes, 0, 4294967295.0},
        // 32 bits, even where a long is 64: the next four bytes stay unread.
        ReaderCase{XYT_LONG, kOnes, 0, -1.0}, ReaderCase{XYT_ULONG, kOnes, 0, 4294967295.0},
        ReaderCase{XYT_ULONG, kOnes, 1, 0.0}, ReaderCase{XYT_INDEX, {}, 7, 7.0},
        ReaderCase{XYT_INDEX2, {}, 9, 9.0},
        // Unknown codes read unsigned bytes.
        ReaderCase{13, {0x00, 0xFE}, 1, 254.0}, ReaderCase{-1, {0xFF}, 0, 255.0}));

TEST(AddSeries, TakesReadersAndTransformsByCode) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 0, 800, 600});
    // The plus turns the lambda into a plain function pointer, so the stored transform can be
    // compared with it.
    const auto negate = +[](double v) { return -v; };
    // Code 99 is no known type and must fall back to unsigned bytes; the null Y transform must
    // become XYIdentity.
    plot.AddSeries(3, nullptr, nullptr, 10, XYT_FLOAT, 99, 2, 3, negate, nullptr);
    const XYSeries& series = plot.GetSeries(0);
    EXPECT_EQ(series.nPoints, 3);
    EXPECT_EQ(series.nStyle, 10);
    EXPECT_EQ(series.nXStride, 2);
    EXPECT_EQ(series.nYStride, 3);
    EXPECT_EQ(series.pfnXGet, XYReaderFor(XYT_FLOAT));
    EXPECT_EQ(series.pfnYGet, XYReaderFor(XYT_UCHAR));
    EXPECT_EQ(series.pfnXTransform, negate);
    EXPECT_EQ(series.pfnYTransform, &XYIdentity);
}

TEST(AddSeries, EleventhChangesNothing) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 0, 800, 600});
    // Series s has s + 1 points, so slot 9 must still hold 10; an overwritten last slot would show
    // 99.
    for (int s = 0; s < 10; ++s) {
        plot.AddSeries(s + 1, nullptr, nullptr, 0, XYT_INDEX, XYT_INDEX, 1, 1, nullptr, nullptr);
    }
    plot.AddSeries(99, nullptr, nullptr, 0, XYT_INDEX, XYT_INDEX, 1, 1, nullptr, nullptr);
    EXPECT_EQ(plot.GetSeriesCount(), 10);
    EXPECT_EQ(plot.GetSeries(9).nPoints, 10);
}

// The range pass reads element stride * i through the reader, then the transform.
TEST(AutoScale, ReadsStridesIndexesAndTransforms) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 0, 800, 600});
    // Stride 2 picks 1, 2 and 3, times ten 10 to 30; the 100s lie between. X is the index at
    // stride 3: 0, 3, 6.
    const double y[6] = {1.0, 100.0, 2.0, -100.0, 3.0, 100.0};
    plot.AddSeries(
        3, nullptr, y, 0, XYT_INDEX, XYT_DOUBLE, 3, 2, nullptr, +[](double v) { return v * 10.0; });
    ASSERT_TRUE(plot.AutoScale());
    EXPECT_EQ(plot.GetXMin(), 0.0);
    EXPECT_EQ(plot.GetXMax(), 6.0);
    EXPECT_EQ(plot.GetYMin(), 10.0);
    EXPECT_EQ(plot.GetYMax(), 30.0);
}

TEST(AutoScale, OneValueGivesAnEmptyRange) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 0, 800, 600});
    const std::int16_t y[4] = {-7, -7, -7, -7};
    plot.AddSeries(4, nullptr, y, 0, XYT_INDEX, XYT_SHORT, 1, 1, nullptr, nullptr);
    ASSERT_TRUE(plot.AutoScale());
    EXPECT_EQ(plot.GetYMin(), -7.0);
    EXPECT_EQ(plot.GetYMax(), -7.0);
}

// Points are placed by truncation toward zero: 422.9 is column 422, -0.7 is column 0.
TEST(Mapping, TruncatesTowardZero) {
    RecordingSurface surface;
    CXYPlot plot(&surface, {0, 5, 800, 600});
    const double x[2] = {0.0, 10.5};
    const double y[2] = {120.5, 480.2};
    plot.AddSeries(2, x, y, 10, XYT_DOUBLE, XYT_DOUBLE, 1, 1, nullptr, nullptr);
    plot.SetTitles("Volume [ml]", "mV");
    ASSERT_EQ(plot.Draw(), 1);
    ASSERT_EQ(plot.GetPlotArea().left, 62);
    ASSERT_EQ(plot.GetPlotArea().bottom, 559);
    const struct {
        double pixel;
        int column;
    } cases[] = {{422.9, 422}, {422.1, 422}, {-0.7, 0}, {-1.3, -1}, {62.0, 62}};
    for (const auto& c : cases) {
        EXPECT_EQ(plot.XToPixel((c.pixel - 62.0) / plot.GetXScale()), c.column) << c.pixel;
        // Y runs upward from row 559 at value 100: pixel 422.9 comes from 100 + 136.1 / 1.35 =
        // 200.81.
        EXPECT_EQ(plot.YToPixel(100.0 + (559.0 - c.pixel) / 1.35), c.column) << c.pixel;
    }
    // Far outside, the result saturates at GDI's coordinate limit instead of being undefined.
    EXPECT_EQ(plot.XToPixel(1e300), kPixelLimit);
    EXPECT_EQ(plot.XToPixel(-1e300), -kPixelLimit);
    EXPECT_EQ(plot.YToPixel(NAN), -kPixelLimit);
}

}  // namespace
