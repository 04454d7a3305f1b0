#pragma once

#include <string>

#include "platform/message_box.h"

// Yes/No questions to the user, such as whether to stop a titration run. The desktop program
// installs a sink that shows a question box; tests install one that answers.

inline constexpr const char* kStopRunQuestion = "Stop the titration run?";

class QuestionSink {
public:
    virtual ~QuestionSink() = default;
    // true for Yes. Returns when the user has answered.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
};

// Asks through the installed sink. With none installed the answer is Yes: a run nobody can be
// asked about is stopped, never left running behind a window that has gone.
bool AskYesNo(const std::string& text, const std::string& caption = kAppCaption);

// Installs a sink for the whole process; nullptr removes it. Returns the previous one. Only
// the thread that shows windows asks.
QuestionSink* SetQuestionSink(QuestionSink* sink);
