#pragma once

#include <QRect>
#include <vector>

class QFont;
class QWidget;

// Lays a dialog out from its template: every control at its coordinates in dialog units. A
// horizontal unit is a quarter of the font's average character width, a vertical one an
// eighth of its height, so the dialog keeps its proportions in any font. Our fonts can be
// wider for their average than the one the template was drawn with, so static texts get
// room as they need it (see below).
class DialogLayout {
public:
    void Place(QWidget* control, int x, int y, int width, int height);
    // A caption with a control right after it: where its text would not fit, the horizontal
    // unit grows for the whole dialog, which keeps the arrangement and only widens it.
    void PlaceCaption(QWidget* label, int x, int y, int width, int height);
    // A static text with free room on its right (a unit after a field): it widens into it.
    void PlaceText(QWidget* label, int x, int y, int width, int height);

    // Puts every control in place and fixes the dialog's size to width x height units.
    void Apply(QWidget* dialog, int width, int height);

    // The base units of a font: average character width and height, in pixels.
    static int AverageCharWidth(const QFont& font);
    static int CharHeight(const QFont& font);

private:
    enum class Fit { Exact, ScaleToText, WidenToText };
    struct Placement {
        QWidget* control;
        int x, y, width, height;
        Fit fit;
    };
    QRect ToPixels(const Placement& placement) const;

    std::vector<Placement> m_placements;
    int m_baseUnitX = 1;
    int m_baseUnitY = 1;
};
