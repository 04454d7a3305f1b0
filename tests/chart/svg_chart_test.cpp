#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <string>
#include <vector>

#include "chart/titration_chart.h"
#include "platform/drawing/svg_surface.h"

namespace {

// Text in SVG is measured with real fonts, which need a QGuiApplication.
void EnsureGuiApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "chart_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
}

size_t Count(const QByteArray& text, const char* what) {
    size_t count = 0;
    for (qsizetype at = text.indexOf(what); at >= 0; at = text.indexOf(what, at + 1)) {
        ++count;
    }
    return count;
}

// A point on the same pixel as the one before adds nothing to an SVG either: a million
// points along a diagonal give a marker per pixel of the path, not per point, so the
// document stays small however many points there are.
TEST(SvgChart, PointsOnThePreviousPixelAddNothing) {
    EnsureGuiApplication();
    constexpr int kPoints = 1000000;
    std::vector<double> volume(kPoints);
    std::vector<double> potential(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        volume[i] = i / static_cast<double>(kPoints);
        potential[i] = 100.0 * volume[i];
    }
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    {
        SvgSurface surface(&buffer, 800, 600, "diagonal");
        ASSERT_TRUE(surface.IsActive());
        ASSERT_EQ(DrawTitrationChart(&surface, {0, 0, 800, 600}, kPoints, volume.data(),
                                     potential.data()),
                  1);
        ASSERT_TRUE(surface.Finish());
    }
    // The plot area is under 800 by 600 pixels: a diagonal crosses fewer than 1400.
    const size_t rectangles = Count(svg, "<rect");
    EXPECT_GT(rectangles, 500U);
    EXPECT_LT(rectangles, 1400U);
    EXPECT_LT(svg.size(), 2 * 1024 * 1024);
}

}  // namespace
