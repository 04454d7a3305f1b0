/*
 * Shows a wait cursor from construction and a delayed progress dialog after it. The dialog's Show
 * event, caught by the event filter, ends the cursor early; otherwise it lasts as long as the
 * object.
 */
#include "workspace/connect_progress.h"

#include <QEvent>
#include <QProgressDialog>

ConnectProgress::ConnectProgress(QWidget* parent, const QString& portText,
                                 std::function<void()> onCancel)
    : m_waitCursor(std::in_place) {
    m_dialog = new QProgressDialog(QStringLiteral("Connecting to %1...").arg(portText),
                                   QStringLiteral("Cancel"), 0, 0, parent);
    m_dialog->setWindowTitle(QStringLiteral("Quorvane"));
    m_dialog->setWindowModality(Qt::WindowModal);
    // A busy bar, shown only when connecting takes a while.
    m_dialog->setMinimumDuration(kShowDelayMs);
    m_dialog->installEventFilter(this);
    connect(m_dialog, &QProgressDialog::canceled, this, std::move(onCancel));
}

ConnectProgress::~ConnectProgress() {
    // The QPointer is null if the parent has already deleted the dialog, which prevents a second
    // delete.
    if (m_dialog) {
        m_dialog->removeEventFilter(this);
        delete m_dialog.data();
    }
}

bool ConnectProgress::eventFilter(QObject* watched, QEvent* event) {
    // Once the window is up, Cancel needs the ordinary cursor.
    if (watched == m_dialog && event->type() == QEvent::Show) {
        m_waitCursor.reset();
    }
    // The event is only observed, so the dialog still handles it.
    return QObject::eventFilter(watched, event);
}
