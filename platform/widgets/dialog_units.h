#pragma once

#include <QFont>
#include <QRect>

class QWidget;

// Places dialog controls by dialog-template coordinates. A horizontal dialog unit is a
// quarter of the font's average character width, a vertical one an eighth of its height,
// so a dialog keeps its proportions whatever font the desktop gives it.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int ToPixelsX(int dialogUnits) const;
    int ToPixelsY(int dialogUnits) const;
    QRect ToPixels(int x, int y, int width, int height) const;

    // Puts widget exactly at the rectangle.
    void Place(QWidget* widget, int x, int y, int width, int height) const;
    // The same for a label, widened where its text would not fit (our fonts may be wider
    // for their size than the one the template was drawn with).
    void PlaceText(QWidget* label, int x, int y, int width, int height) const;

    int BaseUnitX() const { return m_baseUnitX; }
    int BaseUnitY() const { return m_baseUnitY; }

private:
    int m_baseUnitX;
    int m_baseUnitY;
};
