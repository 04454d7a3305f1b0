#pragma once

#include "platform/message_box.h"

// The desktop program's message sink: a modal QMessageBox with the warning icon, the caption
// given and an OK button, over whichever window of ours is in front.
class WidgetMessageSink : public MessageSink {
public:
    void Show(const std::string& text, const std::string& caption) override;
};
