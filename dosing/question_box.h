#pragma once

#include "dosing/question.h"

// The desktop program's question sink: a modal question box with Yes and No, No the default,
// over whichever window of ours is in front.
class WidgetQuestionSink : public QuestionSink {
public:
    bool AskYesNo(const std::string& text, const std::string& caption) override;
};
