/*
 * Passes yes/no questions to one shared sink that can be swapped; while none is set, the answer is
 * yes.
 */
#include "dosing/question.h"

namespace {

QuestionSink* g_questionSink = nullptr;

}  // namespace

bool AskYesNo(const std::string& text, const std::string& caption) {
    return g_questionSink == nullptr || g_questionSink->AskYesNo(text, caption);
}

QuestionSink* SetQuestionSink(QuestionSink* sink) {
    QuestionSink* previous = g_questionSink;
    g_questionSink = sink;
    return previous;
}
