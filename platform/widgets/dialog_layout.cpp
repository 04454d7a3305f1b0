/*
 * Collects controls with rectangles in dialog units, then turns them into pixel geometry in one
 * go. The Place methods just append to m_placements; nothing moves until Apply. Apply measures the
 * dialog's font, lets the captions raise the horizontal unit, and then converts, because one wide
 * caption changes the unit for the whole dialog. Fonts and label texts must therefore be set
 * before Apply.
 */
#include "platform/widgets/dialog_layout.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;
constexpr int kQuartersPerChar = 4;
constexpr int kEighthsPerChar = 8;

int RoundedDivision(int numerator, int denominator) {
    return (numerator + denominator / 2) / denominator;
}

int CeilingDivision(int numerator, int denominator) {
    return (numerator + denominator - 1) / denominator;
}

}  // namespace

int DialogLayout::AverageCharWidth(const QFont& font) {
    const QFontMetrics metrics(font);
    return std::max(
        1, RoundedDivision(metrics.horizontalAdvance(QLatin1String(kAlphabet)), kAlphabetLength));
}

int DialogLayout::CharHeight(const QFont& font) {
    return std::max(1, QFontMetrics(font).height());
}

void DialogLayout::Place(QWidget* control, int x, int y, int width, int height) {
    m_placements.push_back({control, x, y, width, height, Fit::Exact});
}

void DialogLayout::PlaceCaption(QWidget* label, int x, int y, int width, int height) {
    m_placements.push_back({label, x, y, width, height, Fit::ScaleToText});
}

void DialogLayout::PlaceText(QWidget* label, int x, int y, int width, int height) {
    m_placements.push_back({label, x, y, width, height, Fit::WidenToText});
}

void DialogLayout::Apply(QWidget* dialog, int width, int height) {
    m_baseUnitX = AverageCharWidth(dialog->font());
    m_baseUnitY = CharHeight(dialog->font());
    for (const Placement& placement : m_placements) {
        // Rounding up makes the unit large enough for the text: a 61-pixel caption in 30 units
        // needs 244 / 30, so 9, and at x 0 gets 68 pixels, where 8 would give 60. A zero width is
        // skipped, as it would be the divisor.
        if (placement.fit == Fit::ScaleToText && placement.width > 0) {
            const int needed = placement.control->sizeHint().width() * kQuartersPerChar;
            m_baseUnitX = std::max(m_baseUnitX, CeilingDivision(needed, placement.width));
        }
    }
    for (const Placement& placement : m_placements) {
        QRect rect = ToPixels(placement);
        if (placement.fit == Fit::WidenToText) {
            rect.setWidth(std::max(rect.width(), placement.control->sizeHint().width()));
        }
        placement.control->setGeometry(rect);
    }
    dialog->setFixedSize(ToPixels({dialog, 0, 0, width, height, Fit::Exact}).size());
}

// Converts both edges and subtracts, so controls that touch in units touch in pixels. With unit 7,
// x 3 and width 3 run from pixel 5 to 11, where a control at x 6 begins; converting the width by
// itself would give 5 and leave a gap.
QRect DialogLayout::ToPixels(const Placement& placement) const {
    const auto pixelsX = [this](int units) {
        return RoundedDivision(units * m_baseUnitX, kQuartersPerChar);
    };
    const auto pixelsY = [this](int units) {
        return RoundedDivision(units * m_baseUnitY, kEighthsPerChar);
    };
    const int left = pixelsX(placement.x);
    const int top = pixelsY(placement.y);
    return QRect(left, top, pixelsX(placement.x + placement.width) - left,
                 pixelsY(placement.y + placement.height) - top);
}
