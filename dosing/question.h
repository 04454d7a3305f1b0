#pragma once

#include <string>

#include "platform/message_box.h"

// Asked before a titration run is stopped (Stop, Exit, the close box, Disconnect, closing the
// main window).
inline constexpr const char* kStopRunQuestion = "Stop the titration run?";

// Yes/No through the message sink's question, with No the default button, so a stray Enter
// never stops a run. True for Yes.
inline bool AskStopRun() {
    return AskQuestion(kStopRunQuestion, QuestionButtons::kYesNoDefaultNo) == Answer::kYes;
}
