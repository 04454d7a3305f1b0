/*
 * Gets the comment for a signature from the caller's asker or a Qt input box, keeping a cancelled
 * question apart from an empty comment.
 */
#include "workspace/signing_comment.h"

#include <QInputDialog>
#include <QLineEdit>

bool AskSigningComment(QWidget* parent, bool approve, const SigningCommentAsker& asker,
                       std::string* comment) {
    const QString title = approve ? QStringLiteral("Approve") : QStringLiteral("Review");
    QString text;
    bool given = false;
    if (asker) {
        given = asker(parent, title, &text);
    } else {
        text = QInputDialog::getText(parent, title, QStringLiteral("Comment (optional):"),
                                     QLineEdit::Normal, QString(), &given);
    }
    // After a cancel, *comment keeps whatever the caller had in it.
    if (given) {
        *comment = text.trimmed().toStdString();
    }
    return given;
}
