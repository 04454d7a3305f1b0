#pragma once

#include <functional>
#include <string>

#include <QString>

class QWidget;

// The optional comment that goes with a review or an approval, asked the same way in the
// Determinations and the Series windows.

// Asks for the comment under the title ("Review" or "Approve"); false cancels. Tests replace
// it.
using SigningCommentAsker = std::function<bool(QWidget*, const QString&, QString*)>;

// Asks through asker, or with a one-line text question where there is none. False when the
// question was cancelled; else the comment, trimmed (empty when none was typed).
bool AskSigningComment(QWidget* parent, bool approve, const SigningCommentAsker& asker,
                       std::string* comment);
