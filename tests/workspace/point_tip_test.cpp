// The view names the point under the mouse: a synthetic mouse move over a drawn point shows
// its volume and potential in a tooltip.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include "chart/titration_chart.h"
#include "instrument/instrument_worker.h"
#include "platform/drawing/painter_surface.h"
#include "tests/support/widget_test_support.h"
#include "titration/titration_data.h"
#include "workspace/quorvane_view.h"

namespace {

constexpr int kWaitMs = 5000;
constexpr int kPoints = 10;

class PointTip : public ::testing::Test {
protected:
    void SetUp() override {
        QToolTip::hideText();
        ClearPoints(g_titrationData);
        // 0 to 9 ml, 100 to 370 mV: far apart on a 640 by 480 chart.
        StoreFirstPoint(g_titrationData, 0.0, 100.0);
        for (int i = 1; i < kPoints; ++i) {
            AppendPoint(g_titrationData, 1.0, 100.0 + 30.0 * i);
        }
        view_.resize(640, 480);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
        view_.repaint();
    }

    void TearDown() override {
        QToolTip::hideText();
        ClearPoints(g_titrationData);
    }

    // Where the shared chart puts point i in the view's client area, in logical pixels.
    QPoint PixelOf(int i) const {
        const qreal ratio = view_.devicePixelRatioF();
        QImage image(static_cast<int>(view_.width() * ratio),
                     static_cast<int>(view_.height() * ratio), QImage::Format_RGB32);
        QPainter painter(&image);
        PainterSurface surface(&painter);
        TitrationChartOptions options;
        options.scale = ratio;
        ChartMapping mapping;
        EXPECT_EQ(DrawTitrationChart(&surface, {0, 0, image.width(), image.height()},
                                     g_titrationData.count, g_titrationData.volume,
                                     g_titrationData.potential, options, &mapping),
                  1);
        return QPoint(static_cast<int>(mapping.XToPixel(g_titrationData.volume[i]) / ratio),
                      static_cast<int>(mapping.YToPixel(g_titrationData.potential[i]) / ratio));
    }

    static bool TipShows(const QString& text) {
        return QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == text; },
                               kWaitMs);
    }
    static bool TipGone() {
        return QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kWaitMs);
    }

    InstrumentWorker worker_;
    CQuorvaneView view_{worker_};
};

TEST_F(PointTip, NamesThePointUnderTheMouse) {
    const QPoint point4 = PixelOf(4);
    QTest::mouseMove(&view_, point4);
    EXPECT_TRUE(TipShows("4.000 ml, 220.0 mV")) << QToolTip::text().toStdString();

    // A few pixels off still finds it; the nearest of two wins.
    QTest::mouseMove(&view_, PixelOf(7) + QPoint(2, -2));
    EXPECT_TRUE(TipShows("7.000 ml, 310.0 mV")) << QToolTip::text().toStdString();

    // Far from every point: no tooltip.
    QTest::mouseMove(&view_, point4 + QPoint(0, 60));
    EXPECT_TRUE(TipGone());
}

// Cleared points are not named, though the picture on screen still shows them until the
// next paint.
TEST_F(PointTip, ClearedPointsAreNotNamed) {
    const QPoint point2 = PixelOf(2);
    QTest::mouseMove(&view_, point2);
    ASSERT_TRUE(TipShows("2.000 ml, 160.0 mV"));
    ClearPoints(g_titrationData);
    QTest::mouseMove(&view_, point2 + QPoint(1, 0));
    EXPECT_TRUE(TipGone());
}

}  // namespace
