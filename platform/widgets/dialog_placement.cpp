/*
 * Finds the main window behind a dialog, then scores eight candidate positions by how much of that
 * window each would hide. PlaceBesideMainWindow gathers the sizes and moves the dialog, while
 * DialogPosition works on plain rectangles and touches no widget. Each candidate is first pushed
 * inside the screen and only then measured, so a spot that lacks room loses through its overlap
 * rather than by a separate test.
 */
#include "platform/widgets/dialog_placement.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>

namespace {

// Moved the least way into the screen.
QPoint InsideScreen(const QRect& screen, QPoint topLeft, const QSize& dialog) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; an oversized dialog then lands on the left edge.
    topLeft.setX(std::clamp(topLeft.x(), screen.left(),
                            std::max(screen.left(), screen.x() + screen.width() - dialog.width())));
    topLeft.setY(
        std::clamp(topLeft.y(), screen.top(),
                   std::max(screen.top(), screen.y() + screen.height() - dialog.height())));
    return topLeft;
}

long long CoveredArea(const QRect& window, const QPoint& topLeft, const QSize& dialog) {
    const QRect covered = window.intersected(QRect(topLeft, dialog));
    // Widened before multiplying, so the product cannot overflow int.
    return covered.isEmpty() ? 0 : static_cast<long long>(covered.width()) * covered.height();
}

// The window a dialog belongs to: not another dialog, which closes before the main window.
QWidget* MainWindowFor(QWidget* dialog) {
    QWidget* parent = dialog->parentWidget();
    QWidget* window = parent != nullptr ? parent->window() : QApplication::activeWindow();
    while (window != nullptr && window != dialog && qobject_cast<QDialog*>(window) != nullptr &&
           window->parentWidget() != nullptr) {
        window = window->parentWidget()->window();
    }
    // Reached with no window, the dialog itself or a parentless dialog: the first visible
    // QMainWindow serves instead, or null if there is none.
    if (window == nullptr || window == dialog || qobject_cast<QDialog*>(window) != nullptr) {
        window = nullptr;
        for (QWidget* topLevel : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow*>(topLevel) != nullptr && topLevel->isVisible()) {
                window = topLevel;
                break;
            }
        }
    }
    return window;
}

}  // namespace

QPoint DialogPosition(const QRect& screen, const QRect& window, const QSize& dialog) {
    const int w = dialog.width();
    const int h = dialog.height();
    const std::array<QPoint, 8> candidates{
        QPoint(window.x() + window.width(), window.top()),
        QPoint(window.left() - w, window.top()),
        QPoint(window.x() + window.width() - w, window.y() + window.height()),
        QPoint(window.x() + window.width() - w, window.top() - h),
        QPoint(screen.x() + screen.width() - w, screen.top()),
        QPoint(screen.x() + screen.width() - w, screen.y() + screen.height() - h),
        QPoint(screen.left(), screen.y() + screen.height() - h),
        screen.topLeft(),
    };
    QPoint best = InsideScreen(screen, candidates.front(), dialog);
    long long bestArea = CoveredArea(window, best, dialog);
    for (const QPoint& candidate : candidates) {
        const QPoint placed = InsideScreen(screen, candidate, dialog);
        const long long area = CoveredArea(window, placed, dialog);
        // Strictly less, so an earlier candidate wins a tie. Screen 1920x1080 at 0,0, window
        // 1200x800 at 400,100, dialog 500x300: right is pushed back to x 1420 and covers 180x300,
        // left covers 100x300, and the bottom left corner wins with 100x120.
        if (area < bestArea) {
            best = placed;
            bestArea = area;
        }
    }
    return best;
}

void PlaceBesideMainWindow(QWidget* dialog) {
    QWidget* mainWindow = MainWindowFor(dialog);
    if (mainWindow == nullptr) {
        return;
    }
    // The size must be settled before it is read below, as the dialog has not been shown yet.
    dialog->adjustSize();
    const QRect frame = mainWindow->frameGeometry();
    // Not shown yet, the dialog has no frame; it will get one as wide as the main window's.
    const QSize size = dialog->size() + (frame.size() - mainWindow->size());
    const QScreen* screen = mainWindow->screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : frame;
    // move() places the frame's top left, as the position is worked out.
    dialog->move(DialogPosition(available, frame, size));
}
