#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a dialog of dialog's size (with its frame) goes, for a main window whose frame is
// window, on a screen whose free area is screen: beside the window, at the right or else at
// the left, else below or above it, when the screen has room there; otherwise at the place
// inside the screen that covers least of the window (on a tie, the first of right, left,
// below, above and the screen's corners from the top right). A dialog larger than the screen
// starts at its top left.
QPoint DialogPosition(const QRect& screen, const QRect& window, const QSize& dialog);

// Puts a dialog about to open where DialogPosition says, so that the curve stays in view.
// The main window is the window under the dialog's parent (past any dialog in between, as
// a question asked from a dialog has), else the application's main window; without one the
// dialog stays where the system puts it.
void PlaceBesideMainWindow(QWidget* dialog);
