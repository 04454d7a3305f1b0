/*
 * Draws small figures through the drawing surfaces and compares the outcome with pixels, SVG text
 * or recorded calls. The painter tests run twice, once with the surface writing into the image
 * memory and once through QPainter calls, with the same expectations except for a looser line
 * tolerance. The surface borrows the painter and the painter the image, so they are let go in that
 * order before pixels are read. Text drawn into an image is checked against bounds from its
 * measured extent, since glyph shapes depend on the installed fonts.
 */
#include "platform/drawing/drawing_surface.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/drawing/painter_surface.h"
#include "platform/drawing/recording_surface.h"
#include "platform/drawing/svg_surface.h"

namespace {

// Fonts need a QGuiApplication; one serves the whole run.
void EnsureGuiApplication() {
    // Qt allows one application object at a time, so one that exists already is used.
    if (QCoreApplication::instance() == nullptr) {
        // Qt keeps references to argc and argv for as long as the application lives, so they have
        // to be static as well.
        static int argc = 1;
        static char name[] = "platform_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
}

// How the surface reaches the image: written straight into its memory, or through QPainter
// calls, as on a widget (a clipped painter takes that way).
enum class Path { kDirect, kPainter };

std::unique_ptr<QPainter> StartPainter(QImage* image, Path path) {
    image->fill(Qt::white);
    auto painter = std::make_unique<QPainter>(image);
    if (path == Path::kPainter) {
        // The clip covers the whole image and cuts nothing off; its presence alone sends the
        // surface through QPainter.
        painter->setClipRect(image->rect());
    }
    return painter;
}

// A 40 by 40 white image painted through a PainterSurface; Black() tells the pixels the
// surface drew in black.
class PainterSurfaceTest : public ::testing::TestWithParam<Path> {
protected:
    static void SetUpTestSuite() { EnsureGuiApplication(); }

    void SetUp() override {
        painter_ = StartPainter(&image_, GetParam());
        surface_ = std::make_unique<PainterSurface>(painter_.get());
    }

    // Ends the painting and hands out the image. The surface goes first because it was given a
    // pointer to the painter, and the painter must end before the pixels are read. Nothing can be
    // drawn afterwards; a second call finds both gone and just returns the image.
    QImage& Finish() {
        surface_.reset();
        painter_.reset();
        return image_;
    }

    // The bounding box of the pixels darker than mid-grey, as an exclusive rectangle.
    Rect DarkBox() {
        const QImage& image = Finish();
        // Starts inside out, so the first dark pixel sets all four sides. With no dark pixel it
        // stays {40, 40, -1, -1}, whose width is negative.
        Rect box{image.width(), image.height(), -1, -1};
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    // Right and bottom go one past the pixel: a single dark pixel at (3, 4) gives
                    // {3, 4, 4, 5}.
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
                }
            }
        }
        return box;
    }

    // Reads the image as it stands, so Finish() or DarkBox() has to come first.
    bool Black(int x, int y) const { return image_.pixel(x, y) == qRgb(0, 0, 0); }
    bool White(int x, int y) const { return image_.pixel(x, y) == qRgb(255, 255, 255); }

    // Declared before the painter and the surface, so it is destroyed after them even when a test
    // ends without Finish().
    QImage image_{40, 40, QImage::Format_RGB32};
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<PainterSurface> surface_;
};

TEST_P(PainterSurfaceTest, RectangleLeavesOutRightAndBottom) {
    surface_->Rectangle(10, 10, 13, 13);  // a 3 by 3 marker
    surface_->Rectangle(20, 20, 29, 29);  // 9 by 9
    Finish();
    for (int y = 9; y <= 13; ++y) {
        for (int x = 9; x <= 13; ++x) {
            // The marker covers pixels 10 to 12, which leaves (11, 11) as its one inner pixel. The
            // loops also visit the ring at 9 and 13, where nothing may be black.
            const bool outline = x >= 10 && x <= 12 && y >= 10 && y <= 12 && !(x == 11 && y == 11);
            EXPECT_EQ(Black(x, y), outline) << x << "," << y;
        }
    }
    EXPECT_TRUE(Black(20, 20) && Black(28, 28) && Black(28, 20));
    EXPECT_TRUE(White(24, 24) && White(21, 21) && White(29, 28) && White(28, 29));
}

// The black pixels of a line drawn on a fresh white image.
std::set<std::pair<int, int>> LinePixels(Path path, Point from, Point to) {
    QImage image(40, 40, QImage::Format_RGB32);
    {
        // The inner block ends the surface and then the painter before the pixels are collected.
        auto painter = StartPainter(&image, path);
        PainterSurface surface(painter.get());
        surface.MoveTo(from.x, from.y);
        surface.LineTo(to.x, to.y);
    }
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == qRgb(0, 0, 0)) {
                pixels.insert({x, y});
            }
        }
    }
    return pixels;
}

// In every direction a line covers its start up to the pixel before its end: one pixel per
// step along its longer axis, each within half a pixel of the exact line (Qt's own aliased
// lines, used on widgets, round less carefully: within a pixel).
TEST_P(PainterSurfaceTest, LineToLeavesOutItsEndPixel) {
    const Point a{20, 20};
    const double tolerance = GetParam() == Path::kDirect ? 0.5 : 0.99;
    const Point ends[] = {{30, 20}, {10, 20}, {20, 30}, {20, 10}, {28, 28}, {12, 12},
                          {28, 12}, {12, 28}, {31, 24}, {9, 16},  {23, 33}, {17, 7},
                          {33, 13}, {7, 27},  {21, 39}, {0, 19}};
    // For the end (31, 24), dx is 11 and dy is 4, so 11 pixels from x 20 to 30 are expected. At x
    // 25, t is 5/11 and the exact y about 21.8, so a pixel at y 22 is off by about 0.2.
    for (const Point& b : ends) {
        const auto pixels = LinePixels(GetParam(), a, b);
        const int dx = b.x - a.x;
        const int dy = b.y - a.y;
        const int steps = std::max(std::abs(dx), std::abs(dy));
        EXPECT_EQ(pixels.count({a.x, a.y}), 1u) << b.x << "," << b.y;
        EXPECT_EQ(pixels.count({b.x, b.y}), 0u) << b.x << "," << b.y;
        EXPECT_EQ(pixels.size(), static_cast<size_t>(steps)) << b.x << "," << b.y;
        for (const auto& [x, y] : pixels) {
            const bool xMajor = std::abs(dx) >= std::abs(dy);
            // Dividing by the longer axis keeps the divisor from being zero, as no end equals the
            // start. Numerator and divisor share their sign, so t grows from 0 towards 1 in any
            // direction.
            const double t = xMajor ? double(x - a.x) / dx : double(y - a.y) / dy;
            const double minorError = xMajor ? y - (a.y + t * dy) : x - (a.x + t * dx);
            EXPECT_GE(t, 0.0);
            EXPECT_LT(t, 1.0);
            EXPECT_LE(std::fabs(minorError), tolerance)
                << b.x << "," << b.y << " at " << x << "," << y;
        }
    }
    // A line without length has its start as its excluded end, so nothing is drawn.
    EXPECT_TRUE(LinePixels(GetParam(), {35, 35}, {35, 35}).empty());
}

// Far ends are clipped, not wrapped or refused.
TEST_P(PainterSurfaceTest, FarCoordinatesDrawTheVisiblePart) {
    // About 134 million: far outside the image, yet the rectangle's width of twice that still fits
    // in an int.
    const int far = 1 << 27;
    surface_->MoveTo(5, 5);
    surface_->LineTo(far, 5);
    surface_->MoveTo(5, 10);
    surface_->LineTo(5, -far);
    // Three of the four sides lie outside the image, so the top edge at row 30 is all that shows.
    surface_->Rectangle(-far, 30, far, far);
    Finish();
    EXPECT_TRUE(Black(5, 5) && Black(39, 5));
    EXPECT_TRUE(Black(5, 10) && Black(5, 0) && White(5, 11));
    EXPECT_TRUE(Black(0, 30) && Black(39, 30) && White(10, 35) && White(10, 29));
}

TEST_P(PainterSurfaceTest, EllipseFillsItsBoxSymmetrically) {
    surface_->Ellipse(10, 10, 15, 15);  // a 5 by 5 circle marker
    const Rect box = DarkBox();
    EXPECT_EQ(box, (Rect{10, 10, 15, 15}));
    EXPECT_TRUE(White(12, 12));
    for (int y = 10; y < 15; ++y) {
        for (int x = 10; x < 15; ++x) {
            // Columns 10 to 14 mirror about 12, so x and 24 - x are partners; the rows work the
            // same way.
            EXPECT_EQ(Black(x, y), Black(24 - x, y)) << x << "," << y;
            EXPECT_EQ(Black(x, y), Black(x, 24 - y)) << x << "," << y;
        }
    }
}

TEST_P(PainterSurfaceTest, FillsPixelsAndRegionsInTheirColours) {
    surface_->SelectBrush({MakeColor(0, 0, 255)});
    // A region leaves out its right and bottom too: columns 5 to 7 and rows 5 to 6 are filled.
    surface_->PaintRgn({5, 5, 8, 7});
    surface_->SetPixel(20, 20, MakeColor(255, 0, 0));
    Finish();
    EXPECT_EQ(image_.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_EQ(image_.pixel(7, 6), qRgb(0, 0, 255));
    EXPECT_TRUE(White(8, 6));
    EXPECT_TRUE(White(7, 7));
    EXPECT_EQ(image_.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_TRUE(White(21, 20));
}

TEST_P(PainterSurfaceTest, SelectReturnsWhatWasSelected) {
    const Pen red{1, MakeColor(255, 0, 0)};
    // A select returns the previous choice, so a caller can put it back. The first call shows the
    // default, the second that the new pen was kept.
    EXPECT_EQ(surface_->SelectPen(red), Pen{});
    EXPECT_EQ(surface_->SelectPen(Pen{}), red);
    Font big;
    big.height = 48;
    EXPECT_EQ(surface_->SelectFont(big), Font{});
    EXPECT_EQ(surface_->SelectFont(Font{}), big);
    EXPECT_EQ(surface_->SetBkMode(BkMode::kTransparent), BkMode::kOpaque);
    EXPECT_EQ(surface_->SetTextColor(kWhite), kBlack);
}

TEST_P(PainterSurfaceTest, FontHeightIsTheWholeCell) {
    for (const int height : {12, 15, 48, 60}) {
        Font font;
        font.height = height;
        surface_->SelectFont(font);
        const Size extent = surface_->GetTextExtent("300");
        EXPECT_LE(extent.cy, height);
        // The measured cell may fall up to 2 pixels short of the requested height but may not
        // exceed it.
        EXPECT_GE(extent.cy, height - 2);
        EXPECT_GT(extent.cx, extent.cy);
    }
}

TEST_P(PainterSurfaceTest, TextSitsInItsCellFromTheTopLeft) {
    surface_->SetBkMode(BkMode::kTransparent);
    const Size extent = surface_->GetTextExtent("H8");
    surface_->TextOut(6, 9, "H8");
    const Rect box = DarkBox();
    EXPECT_GE(box.left, 6);
    EXPECT_GE(box.top, 9);
    EXPECT_LE(box.right, 6 + extent.cx);
    EXPECT_LE(box.bottom, 9 + extent.cy);
    // An empty drawing would pass the four bounds above; this one makes sure that glyphs were
    // drawn.
    EXPECT_GT(box.right - box.left, extent.cx / 2);
}

TEST_P(PainterSurfaceTest, Escapement900RunsUpward) {
    surface_->SetBkMode(BkMode::kTransparent);
    Font upward;
    upward.escapement = 900;
    surface_->SelectFont(upward);
    // The extent is measured along the text and does not turn with it, so below cy bounds the box
    // across and cx bounds it upward.
    const Size extent = surface_->GetTextExtent("mV8");
    surface_->TextOut(5, 35, "mV8");
    // The cell turns about its top-left corner: across x 5 .. 5 + height, up from row 35.
    const Rect box = DarkBox();
    EXPECT_GE(box.left, 5);
    EXPECT_LE(box.right, 5 + extent.cy);
    EXPECT_LE(box.bottom, 35 + 1);
    EXPECT_GE(box.top, 35 - extent.cx);
    // The text is longer than it is high, so a box taller than wide shows that it was really
    // turned.
    EXPECT_GT(box.bottom - box.top, box.right - box.left);
}

TEST_P(PainterSurfaceTest, DrawTextCentresInItsRectangle) {
    surface_->SetBkMode(BkMode::kTransparent);
    const Size extent = surface_->GetTextExtent("0");
    surface_->DrawText("0", {0, 0, 40, 40}, kDtCenter | kDtVCenter | kDtSingleLine);
    const Rect box = DarkBox();
    const Point origin{(40 - extent.cx) / 2, (40 - extent.cy) / 2};
    EXPECT_GE(box.left, origin.x);
    EXPECT_LE(box.right, origin.x + extent.cx);
    EXPECT_GE(box.top, origin.y);
    EXPECT_LE(box.bottom, origin.y + extent.cy);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, PainterSurfaceTest,
                         ::testing::Values(Path::kDirect, Path::kPainter),
                         [](const ::testing::TestParamInfo<Path>& param) {
                             return param.param == Path::kDirect ? "Direct" : "Painter";
                         });

TEST(DrawTextOrigin, CentresWithTruncatingHalves) {
    // Across, 800 - 42 - 77 leaves 681, half of it is 340, and 42 + 340 is 382. Down, 600 - 585 -
    // 12 leaves 3, half of it is 1, which gives 586.
    EXPECT_EQ(DrawTextOrigin({42, 585, 800, 600}, {77, 12}, kDtCenter | kDtVCenter | kDtSingleLine),
              (Point{382, 586}));
    // Text larger than its rectangle starts before it and hangs over on both sides: (10 - 20) / 2
    // is -5.
    EXPECT_EQ(DrawTextOrigin({0, 0, 10, 10}, {20, 12}, kDtCenter | kDtVCenter | kDtSingleLine),
              (Point{-5, -1}));
    EXPECT_EQ(DrawTextOrigin({3, 4, 50, 50}, {7, 12}, 0), (Point{3, 4}));
}

TEST(SvgSurface, KeepsTextAsTextAndShapesAsShapes) {
    EnsureGuiApplication();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // Lives in its own block, so it is gone before the buffer it writes to is searched.
        SvgSurface surface(&buffer, 200, 100, "chart");
        ASSERT_TRUE(surface.IsActive());
        surface.SetBkMode(BkMode::kTransparent);
        surface.TextOut(10, 10, "Volume [ml]");
        Font upward;
        upward.escapement = 900;
        surface.SelectFont(upward);
        surface.TextOut(0, 80, "mV");
        surface.Rectangle(50, 50, 53, 53);
        surface.MoveTo(0, 0);
        surface.LineTo(100, 50);
        EXPECT_TRUE(surface.Finish());
    }
    const std::string svg = buffer.data().toStdString();
    EXPECT_NE(svg.find("viewBox=\"0 0 200 100\""), std::string::npos);
    EXPECT_NE(svg.find(">Volume [ml]</text>"), std::string::npos);
    // Turned text must stay one text element as well, not break up into outlines or single
    // letters.
    EXPECT_NE(svg.find(">mV</text>"), std::string::npos);
    EXPECT_NE(svg.find("font-family=\"sans-serif\""), std::string::npos);
    // Strokes run through pixel centres, so the square is 3 pixels across in a viewer.
    EXPECT_NE(svg.find("<rect x=\"50.5\" y=\"50.5\" width=\"2\" height=\"2\""), std::string::npos);
    // Both ends move by half a pixel to the pixel centres. Unlike in PainterSurface, the line
    // keeps its end point.
    EXPECT_NE(svg.find("points=\"0.5,0.5 100.5,50.5 \""), std::string::npos);
}

// On a scaled painter (a chart laid out in screen pixels on a 300 dpi page) the vector
// surface scales strokes with everything else: a one-pixel line is one grid pixel wide, three
// device pixels at a scale of 3, through the grid pixel's centre.
TEST(VectorPainterSurface, StrokesScaleWithThePainter) {
    EnsureGuiApplication();
    QImage image(90, 90, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.scale(3.0, 3.0);
        VectorPainterSurface surface(&painter);
        surface.MoveTo(2, 5);
        surface.LineTo(25, 5);
        surface.SelectBrush(Brush{kBlack});
        surface.Rectangle(10, 10, 20, 20);
    }
    // Mid-grey is the limit, so a partly covered edge pixel counts as whichever it is closer to.
    const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    // Grid row 5 covers device rows 15 to 17, and device column 40 lies in grid column 13, well
    // inside the line.
    for (int y = 15; y < 18; ++y) {
        EXPECT_TRUE(dark(40, y)) << y;
    }
    // Rows 14 and 18, next to the stroke, are left unchecked; one row further out must be light.
    EXPECT_FALSE(dark(40, 13));
    EXPECT_FALSE(dark(40, 19));
    // Grid pixels 10..19 filled: device pixels 30..59.
    EXPECT_TRUE(dark(31, 31));
    EXPECT_TRUE(dark(58, 58));
    EXPECT_FALSE(dark(28, 45));
    EXPECT_FALSE(dark(61, 45));
}

TEST(RecordingSurface, MeasuresWithFixedMetricsAndKeepsCalls) {
    RecordingSurface surface;
    // Three characters of 7 by 12 each. No font is involved, so this test does without
    // EnsureGuiApplication.
    EXPECT_EQ(surface.GetTextExtent("300"), (Size{21, 12}));
    // Replaces the size of this one string; the "0" drawn below still measures 7 by 12.
    surface.SetExtent("mV", {20, 15});
    EXPECT_EQ(surface.GetTextExtent("mV"), (Size{20, 15}));
    surface.MoveTo(1, 2);
    surface.LineTo(5, 6);
    surface.DrawText("0", {0, 0, 21, 20}, kDtCenter | kDtVCenter | kDtSingleLine);
    const auto lines = surface.CallsOf(RecordingSurface::Op::kLineTo);
    ASSERT_EQ(lines.size(), 1u);
    // A recorded line carries its start too, which comes from the MoveTo before it.
    EXPECT_EQ((Point{lines[0].x0, lines[0].y0}), (Point{1, 2}));
    EXPECT_EQ((Point{lines[0].x1, lines[0].y1}), (Point{5, 6}));
    EXPECT_EQ(surface.position(), (Point{5, 6}));
    const auto text = surface.CallsOf(RecordingSurface::Op::kDrawText);
    ASSERT_EQ(text.size(), 1u);
    // The recorded point is the centred start: (21 - 7) / 2 is 7 and (20 - 12) / 2 is 4.
    EXPECT_EQ((Point{text[0].x1, text[0].y1}), (Point{7, 4}));
}

}  // namespace
