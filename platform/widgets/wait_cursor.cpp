/*
 * Pushes an override cursor on construction and pops it once; Qt stacks these cursors, so a second
 * pop could remove another one's.
 */
#include "platform/widgets/wait_cursor.h"

#include <QApplication>
#include <QCursor>

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    Restore();
}

void WaitCursor::Restore() {
    if (m_bActive) {
        m_bActive = false;
        QApplication::restoreOverrideCursor();
    }
}
