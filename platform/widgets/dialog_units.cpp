/*
 * Measures a font once, in the constructor, and from then on converts dialog units to pixels with
 * those two base units. Nothing here changes them later, so another font needs another
 * DialogUnits. Both Place methods go through ToPixels and so share its rounding.
 */
#include "platform/widgets/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

namespace {

// The average character width is measured over both alphabets and rounded to nearest.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;

int RoundedDivision(int numerator, int denominator) {
    return (numerator + denominator / 2) / denominator;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    m_baseUnitX = std::max(
        1, RoundedDivision(metrics.horizontalAdvance(QLatin1String(kAlphabet)), kAlphabetLength));
    m_baseUnitY = std::max(1, metrics.height());
}

int DialogUnits::ToPixelsX(int dialogUnits) const {
    return RoundedDivision(dialogUnits * m_baseUnitX, 4);
}

int DialogUnits::ToPixelsY(int dialogUnits) const {
    return RoundedDivision(dialogUnits * m_baseUnitY, 8);
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
    const int left = ToPixelsX(x);
    const int top = ToPixelsY(y);
    // The size is the distance between converted edges, so neighbours meet exactly. With base unit
    // 6, x 1 and width 1 run from pixel 2 to 3; a width rounded by itself would be 2 and overlap a
    // control at x 2.
    return QRect(left, top, ToPixelsX(x + width) - left, ToPixelsY(y + height) - top);
}

void DialogUnits::Place(QWidget* widget, int x, int y, int width, int height) const {
    widget->setGeometry(ToPixels(x, y, width, height));
}

void DialogUnits::PlaceText(QWidget* label, int x, int y, int width, int height) const {
    QRect rect = ToPixels(x, y, width, height);
    rect.setWidth(std::max(rect.width(), label->sizeHint().width()));
    label->setGeometry(rect);
}
