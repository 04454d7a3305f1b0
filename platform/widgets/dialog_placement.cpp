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
    const QSize size = dialog->frameGeometry().size().expandedTo(dialog->size());
    QPoint topLeft(frame.right() - size.width(), frame.top());
    if (const QScreen* screen = mainWindow->screen()) {
        const QRect available = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), available.left(),
                                std::max(available.left(), available.right() - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), available.top(),
                                std::max(available.top(), available.bottom() - size.height())));
    }
    dialog->move(topLeft);
}
