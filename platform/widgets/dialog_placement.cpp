/*
 * Works out the outer size a dialog will have once shown, aligns it with the main window's frame
 * and then shifts it onto that window's screen.
 */
#include "platform/widgets/dialog_placement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

void PlaceBesideMainWindow(QWidget* dialog) {
    QWidget* parent = dialog->parentWidget();
    QWidget* mainWindow = parent != nullptr ? parent->window() : QApplication::activeWindow();
    if (mainWindow == nullptr || mainWindow == dialog) {
        return;
    }
    dialog->adjustSize();
    const QRect frame = mainWindow->frameGeometry();
    // Not shown yet, the dialog has no frame; it will get one as wide as the main window's.
    const QSize size = dialog->size() + (frame.size() - mainWindow->size());
    QPoint topLeft(frame.x() + frame.width() - size.width(), frame.top());
    if (const QScreen* screen = mainWindow->screen()) {
        const QRect available = screen->availableGeometry();
        // The inner max keeps clamp's upper bound from falling below its lower one, which would be
        // undefined: a 1200-pixel dialog on a 1000-pixel screen starting at 0 gets bounds 0 and 0,
        // and so the left edge.
        topLeft.setX(std::clamp(
            topLeft.x(), available.left(),
            std::max(available.left(), available.x() + available.width() - size.width())));
        topLeft.setY(std::clamp(
            topLeft.y(), available.top(),
            std::max(available.top(), available.y() + available.height() - size.height())));
    }
    dialog->move(topLeft);
}
