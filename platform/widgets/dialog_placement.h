#pragma once

class QWidget;

// Puts a dialog about to open beside the main window's chart rather than over the curve: its
// top-right corner at the main window's top-right corner, kept inside the screen. The main
// window is the dialog's parent's window, else the active window; without one the dialog
// stays where the system puts it.
void PlaceBesideMainWindow(QWidget* dialog);
