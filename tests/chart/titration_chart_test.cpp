#include "chart/titration_chart.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "platform/drawing/painter_surface.h"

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
    EXPECT_EQ(Describe(surface.CallsOf(Op::kRectangle).front()), "Rectangle(42,5,800,574)");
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

// The view passes its device pixel ratio; text and markers grow with it, not with the
// client's size.
TEST(TitrationChart, TheScaleComesFromTheCaller) {
    const double volume[3] = {0.0, 0.5, 1.0};
    const double potential[3] = {210.0, 260.0, 330.0};
    const struct {
        Rect client;
        double scale;
        int labelHeight;
        int markerSide;
    } cases[] = {{{0, 0, 1920, 1080}, 1.0, 12, 3}, {{0, 0, 800, 600}, 2.0, 24, 5}};
    for (const auto& c : cases) {
        RecordingSurface surface;
        TitrationChartOptions options;
        options.scale = c.scale;
        ASSERT_EQ(DrawTitrationChart(&surface, c.client, 3, volume, potential, options), 1);
        EXPECT_EQ(surface.CallsOf(Op::kTextOut).front().font.height, c.labelHeight) << c.scale;
        const Rect marker = surface.CallsOf(Op::kRectangle).back().rect;
        EXPECT_EQ(marker.Width(), c.markerSide) << c.scale;
        EXPECT_EQ(marker.Height(), c.markerSide) << c.scale;
    }
}

TEST(TitrationChart, ExportedPicturesKeepTheWidthRule) {
    EXPECT_EQ(ExportScaleForWidth(999), 1.0);
    EXPECT_EQ(ExportScaleForWidth(1000), 4.0);
    EXPECT_EQ(ExportScaleForWidth(4000), 4.0);
}

// Text needs a QGuiApplication, which one pixel test makes for the whole program.
void EnsureGuiApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "chart_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
}

// The chart as pixels, at a normal and at a high-resolution scale: the picture scale times
// 800 by 600.
class TitrationChartPixels : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { EnsureGuiApplication(); }

    QImage Draw(int count, const double* volume, const double* potential) const {
        const int scale = GetParam();
        QImage image(800 * scale, 600 * scale, QImage::Format_RGB32);
        image.fill(Qt::red);  // whatever the chart leaves unpainted shows
        QPainter painter(&image);
        PainterSurface surface(&painter);
        TitrationChartOptions options;
        options.scale = scale;
        EXPECT_EQ(DrawTitrationChart(&surface, {0, 0, image.width(), image.height()}, count, volume,
                                     potential, options),
                  1);
        return image;
    }
};

TEST_P(TitrationChartPixels, AllFourSidesOfTheFrameShowBelowTheClearBand) {
    const double volume[3] = {0.0, 0.5, 1.0};
    const double potential[3] = {210.0, 260.0, 330.0};
    const QImage image = Draw(3, volume, potential);
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    for (int y = 0; y < kTitrationChartTopMarginPx; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixel(x, y), white) << x << "," << y;
        }
    }
    // The top edge runs from the frame's left to the last column; the right edge down that
    // column as far as the left edge goes down its own.
    const int top = kTitrationChartTopMarginPx;
    const int last = image.width() - 1;
    int left = 0;
    while (left < last && image.pixel(left, top) != black) {
        ++left;
    }
    ASSERT_LT(left, image.width() / 4);
    for (int x = left; x <= last; ++x) {
        ASSERT_EQ(image.pixel(x, top), black) << "top edge at " << x;
    }
    int bottom = top;
    while (bottom + 1 < image.height() && image.pixel(left, bottom + 1) == black) {
        ++bottom;
    }
    EXPECT_GT(bottom, image.height() * 3 / 4);
    for (int y = top; y <= bottom; ++y) {
        ASSERT_EQ(image.pixel(last, y), black) << "right edge at " << y;
        ASSERT_EQ(image.pixel(left, y), black) << "left edge at " << y;
    }
    for (int x = left; x <= last; ++x) {
        ASSERT_EQ(image.pixel(x, bottom), black) << "bottom edge at " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, TitrationChartPixels, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return "Scale" + std::to_string(param.param);
                         });

}  // namespace
