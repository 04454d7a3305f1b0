#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "platform/widgets/wait_cursor.h"

class QProgressDialog;
class QWidget;

// Connect's progress while the instrument worker connects: the wait cursor at once, and after
// a short delay a window that names the port and offers Cancel. A connect that answers at
// once never shows it.
class ConnectProgress : public QObject {
    Q_OBJECT

public:
    static constexpr int kShowDelayMs = 400;

    // onCancel runs when the user presses Cancel.
    ConnectProgress(QWidget* parent, const QString& portText, std::function<void()> onCancel);
    // Closes the window and restores the cursor.
    ~ConnectProgress() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<WaitCursor> m_waitCursor;
    QPointer<QProgressDialog> m_dialog;
};
