#pragma once

#include "platform/message_box.h"

// The desktop program's message sink: a modal QMessageBox with the warning icon, the caption
// given and an OK button, over whichever window of ours is in front. Questions get the
// question icon and their buttons; Escape and the close box answer No, or Cancel.
class WidgetMessageSink : public MessageSink {
public:
    void Show(const std::string& text, const std::string& caption) override;
    Answer Ask(const std::string& text, QuestionButtons buttons,
               const std::string& caption) override;
};
