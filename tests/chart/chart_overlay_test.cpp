// What the titration chart adds on request: the derivative on its own axis and the EPs.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <string>
#include <vector>

#include "chart/titration_chart.h"
#include "platform/drawing/painter_surface.h"
#include "platform/drawing/recording_surface.h"
#include "tests/chart/chart_test_util.h"

namespace {

using Op = RecordingSurface::Op;
using Calls = std::vector<std::string>;

// An S-shaped curve, 0 to 20 ml by 0.25 ml, the jump at 10 ml.
struct Curve {
    std::vector<double> volume;
    std::vector<double> potential;
    int Count() const { return static_cast<int>(volume.size()); }
};

Curve SCurve() {
    Curve curve;
    for (int i = 0; i <= 80; ++i) {
        curve.volume.push_back(0.25 * i);
        curve.potential.push_back(300.0 + 250.0 * std::tanh((0.25 * i - 10.0) * 1.5));
    }
    return curve;
}

int LabelHeight(double scale) {
    return static_cast<int>(12.0 * scale + 0.5);
}

class ChartOverlay : public ::testing::TestWithParam<double> {
protected:
    TitrationChartOptions Options() const {
        TitrationChartOptions options;
        options.scale = GetParam();
        return options;
    }
    int Draw(const TitrationChartOptions& options, ChartMapping* mapping = nullptr) {
        return DrawTitrationChart(&surface_, {0, 0, 800, 600}, curve_.Count(), curve_.volume.data(),
                                  curve_.potential.data(), options, mapping);
    }

    Curve curve_ = SCurve();
    RecordingSurface surface_;
};

TEST_P(ChartOverlay, TheDerivativeIsASecondSeriesOnTheRightAxis) {
    TitrationChartOptions options = Options();
    options.derivative = true;
    ASSERT_EQ(Draw(options), 1);
    // At each of the 80 intervals' middles a line (the first of no length) and a diamond's
    // four sides, in its colour.
    int derivativeLines = 0;
    for (const auto& call : surface_.CallsOf(Op::kLineTo)) {
        derivativeLines += call.pen.color == kDerivativeColor ? 1 : 0;
    }
    EXPECT_EQ(derivativeLines, 80 * 5);
    const auto texts = surface_.CallsOf(Op::kTextOut);
    int titles = 0;
    for (const auto& call : texts) {
        if (call.text == kDerivativeTitle) {
            ++titles;
            EXPECT_EQ(call.font.escapement, 900);
            EXPECT_EQ(call.textColor, kDerivativeColor);
            EXPECT_GT(call.x1, 700);
        }
    }
    EXPECT_EQ(titles, 1);
    // The right axis's labels: blue, right of the frame, the derivative's range (0 to about
    // 370 mV/ml) in ticks of 100.
    Calls rightLabels;
    for (const auto& call : texts) {
        if (call.textColor == kDerivativeColor && call.text != kDerivativeTitle) {
            rightLabels.push_back(call.text);
            EXPECT_EQ(call.font.height, LabelHeight(GetParam()));
        }
    }
    EXPECT_EQ(rightLabels, (Calls{"0", "100", "200", "300", "400"}));
}

// A caller that computes the derivative once per point draws the same picture.
TEST_P(ChartOverlay, AGivenDerivativeDrawsTheSame) {
    TitrationChartOptions options = Options();
    options.derivative = true;
    ASSERT_EQ(Draw(options), 1);
    const Calls computed = Describe(surface_.calls());
    surface_.Clear();
    const FirstDerivative derivative = ComputeFirstDerivative(curve_.volume, curve_.potential);
    options.firstDerivative = &derivative;
    ASSERT_EQ(Draw(options), 1);
    EXPECT_EQ(Describe(surface_.calls()), computed);
}

TEST_P(ChartOverlay, EndpointsAreMarkedAndLabelled) {
    const int g = static_cast<int>(GetParam());
    const Endpoint found[2] = {{.number = 1, .volumeMl = 10.0, .potentialMv = 300.0},
                               {.number = 2, .volumeMl = 19.5, .potentialMv = 540.0}};
    std::vector<ChartEndpoint> markers = EndpointMarkers(found);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].label, "EP1 10.000 ml");
    EXPECT_EQ(markers[1].label, "EP2 19.500 ml");
    markers.push_back({25.0, 300.0, "EP3 off the chart"});
    markers.push_back({NAN, 300.0, "EP4 not a number"});
    TitrationChartOptions options = Options();
    options.endpoints = markers;
    ChartMapping mapping;
    ASSERT_EQ(Draw(options, &mapping), 1);

    const auto dots = surface_.CallsOf(Op::kEllipse);
    ASSERT_EQ(dots.size(), 2u);
    const auto texts = surface_.CallsOf(Op::kTextOut);
    const Rect frame = surface_.CallsOf(Op::kRectangle).front().rect;
    for (int i = 0; i < 2; ++i) {
        const int x = mapping.XToPixel(found[i].volumeMl);
        const int y = mapping.YToPixel(found[i].potentialMv);
        const int c = 2 * g;
        EXPECT_EQ(dots[i].rect, (Rect{x - c, y - c, x + c + 1, y + c + 1}));
        EXPECT_EQ(dots[i].brush.color, kEndpointColor);
        EXPECT_EQ(dots[i].pen.color, kEndpointColor);
        // A line from the dot down to the X axis shows the volume on the scale.
        bool dropLine = false;
        for (const auto& line : surface_.CallsOf(Op::kLineTo)) {
            dropLine =
                dropLine || (line.x0 == x && line.y0 == y && line.x1 == x &&
                             line.y1 == frame.bottom - 1 && line.pen.color == kEndpointColor);
        }
        EXPECT_TRUE(dropLine) << i;
        const auto label = std::find_if(texts.begin(), texts.end(), [&](const auto& call) {
            return call.text == markers[static_cast<std::size_t>(i)].label;
        });
        ASSERT_NE(label, texts.end()) << i;
        EXPECT_EQ(label->textColor, kEndpointColor);
        EXPECT_EQ(label->font.height, LabelHeight(GetParam()));
        EXPECT_EQ(label->y1, y + c);
        const int width = static_cast<int>(label->text.size()) * 7;
        // Right of the dot, or left of it where the plot area ends first.
        EXPECT_EQ(label->x1, i == 0 ? x + 2 * c : x - 2 * c - width) << i;
    }
    for (const auto& call : texts) {
        EXPECT_EQ(call.text.find("EP3"), std::string::npos);
        EXPECT_EQ(call.text.find("EP4"), std::string::npos);
    }
    EXPECT_EQ(surface_.textColor(), kBlack);
    EXPECT_EQ(surface_.pen(), Pen{});
    EXPECT_EQ(surface_.brush(), Brush{});
    EXPECT_EQ(surface_.font(), Font{});
}

// Nothing asked for, or nothing to show: the picture is the plain chart's, call for call.
TEST_P(ChartOverlay, NothingToAddLeavesThePlainPicture) {
    ASSERT_EQ(Draw(Options()), 1);
    const Calls plain = Describe(surface_.calls());
    surface_.Clear();
    TitrationChartOptions options = Options();
    options.endpoints = {};
    ASSERT_EQ(Draw(options), 1);
    EXPECT_EQ(Describe(surface_.calls()), plain);

    // One point has no derivative: no right axis, the same picture as without.
    RecordingSurface one;
    RecordingSurface oneWithDerivative;
    const double volume = 1.0;
    const double potential = 200.0;
    options.derivative = true;
    ASSERT_EQ(DrawTitrationChart(&one, {0, 0, 800, 600}, 1, &volume, &potential, Options()), 1);
    ASSERT_EQ(
        DrawTitrationChart(&oneWithDerivative, {0, 0, 800, 600}, 1, &volume, &potential, options),
        1);
    EXPECT_EQ(Describe(oneWithDerivative.calls()), Describe(one.calls()));
}

INSTANTIATE_TEST_SUITE_P(Scales, ChartOverlay, ::testing::Values(1.0, 2.0),
                         [](const ::testing::TestParamInfo<double>& param) {
                             return "Scale" + std::to_string(static_cast<int>(param.param));
                         });

void EnsureGuiApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "chart_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
}

// The same in pixels: the derivative's colour right of the frame (its labels and title) and
// inside it (its line), the EP's colour at its dot.
class ChartOverlayPixels : public ::testing::TestWithParam<int> {};

TEST_P(ChartOverlayPixels, ShowTheDerivativeAndTheEndpoint) {
    EnsureGuiApplication();
    const int scale = GetParam();
    const Curve curve = SCurve();
    QImage image(800 * scale, 600 * scale, QImage::Format_RGB32);
    const std::vector<ChartEndpoint> markers = {{10.0, 300.0, "EP1 10.000 ml"}};
    TitrationChartOptions options;
    options.scale = scale;
    options.derivative = true;
    options.endpoints = markers;
    ChartMapping mapping;
    {
        QPainter painter(&image);
        PainterSurface surface(&painter);
        ASSERT_EQ(
            DrawTitrationChart(&surface, {0, 0, image.width(), image.height()}, curve.Count(),
                               curve.volume.data(), curve.potential.data(), options, &mapping),
            1);
    }
    const QRgb blue = qRgb(0, 0, 200);
    const QRgb red = qRgb(200, 0, 0);
    // Text is smoothed: its colour shows as shades with blue dominant.
    const auto bluish = [](QRgb c) { return qBlue(c) > 120 && qRed(c) < 100 && qGreen(c) < 100; };
    int blueInside = 0;
    int blueRight = 0;
    const int frameRight = image.width() - 1 - scale * 40;  // well left of the label band
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            blueInside += c == blue && x < frameRight ? 1 : 0;
            blueRight += bluish(c) && x > frameRight ? 1 : 0;
        }
    }
    EXPECT_GT(blueInside, 200 * scale) << "the derivative's line";
    EXPECT_GT(blueRight, 100 * scale) << "the right axis's labels and title";
    const int x = mapping.XToPixel(10.0);
    const int y = mapping.YToPixel(300.0);
    EXPECT_EQ(image.pixel(x, y), red);
    EXPECT_EQ(image.pixel(x + scale, y - scale), red);
    // The drop line, halfway down to the X axis.
    EXPECT_EQ(image.pixel(x, (y + image.height() * 9 / 10) / 2), red);
}

INSTANTIATE_TEST_SUITE_P(Scales, ChartOverlayPixels, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return "Scale" + std::to_string(param.param);
                         });

}  // namespace
