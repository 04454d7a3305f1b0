#include "platform/drawing/png_encoding.h"

#include <gtest/gtest.h>

#include <QImage>
#include <string>

namespace {

// PNG's colour type, byte 25 of the file: 2 is RGB, 3 a palette.
int ColourTypeOf(const QByteArray& png) {
    return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1;
}

// A chart's kind of picture: white, a black line, greys as smoothed text has them, and
// colours, one pixel each of the last two.
QImage ChartLike(int width, int height, int greys, int colours) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int x = 10; x < width - 10; ++x) {
        image.setPixel(x, height / 2, qRgb(0, 0, 0));
    }
    for (int i = 0; i < greys; ++i) {
        image.setPixel(i % width, 3 + i / width, qRgb(i + 1, i + 1, i + 1));
    }
    for (int i = 0; i < colours; ++i) {
        image.setPixel(i % width, height - 1 - i / width, qRgb(255, i % 256, i / 256));
    }
    return image;
}

struct PngCase {
    const char* name;
    int greys;    // 1 to 254
    int colours;  // besides black, white and the greys
    int colourType;
};

class PngEncoding : public ::testing::TestWithParam<PngCase> {};

// Whatever the colours, the PNG reads back with the same colour at every pixel; up to 256
// colours it holds a palette.
TEST_P(PngEncoding, ReadsBackPixelForPixel) {
    const PngCase& c = GetParam();
    const QImage image = ChartLike(300, 200, c.greys, c.colours);
    QByteArray png;
    std::string reason;
    ASSERT_TRUE(EncodePng(image, &png, &reason)) << reason;
    EXPECT_EQ(ColourTypeOf(png), c.colourType);
    const QImage back = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(back.size(), image.size());
    EXPECT_TRUE(back == image);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, PngEncoding,
    ::testing::Values(PngCase{"BlackOnWhite", 0, 0, 3}, PngCase{"SomeColours", 10, 5, 3},
                      PngCase{"FullPalette", 254, 0, 3}, PngCase{"OneColourTooMany", 254, 1, 2},
                      PngCase{"ManyColours", 254, 5000, 2}),
    [](const ::testing::TestParamInfo<PngCase>& param) { return std::string(param.param.name); });

TEST(PngEncodingPalette, HoldsExactlyTheColoursInOrderOfAppearance) {
    QImage image(4, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 255, 255));
    image.setPixel(1, 0, qRgb(0, 0, 0));
    image.setPixel(2, 0, qRgb(255, 255, 255));
    image.setPixel(3, 0, qRgb(10, 20, 30));
    const QImage indexed = ToExactIndexed8(image);
    ASSERT_FALSE(indexed.isNull());
    EXPECT_EQ(indexed.colorTable(),
              (QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(10, 20, 30)}));
    EXPECT_EQ(indexed.pixelIndex(2, 0), 0);
    EXPECT_EQ(indexed.pixelIndex(3, 0), 2);
    EXPECT_TRUE(ToExactIndexed8(image.convertToFormat(QImage::Format_ARGB32)).isNull())
        << "only opaque 32-bit images are indexed";
}

// A full-size chart's white is squeezed: a PNG stored without compression would be the size
// of its pixels.
TEST(PngEncodingSize, IsCompressed) {
    const QImage image = ChartLike(1920, 1080, 254, 0);
    QByteArray png;
    std::string reason;
    ASSERT_TRUE(EncodePng(image, &png, &reason)) << reason;
    EXPECT_LT(png.size(), 1920 * 1080 / 50);
}

}  // namespace
