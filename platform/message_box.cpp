/*
 * Routes messages and questions to a sink: the calling thread's own if it has one, else the
 * process-wide one, else standard error. The sinks are plain pointers that are not owned here, so
 * whoever installs one must remove it before destroying it.
 */
#include "platform/message_box.h"

#include <cstdio>

namespace {

MessageSink* g_messageSink = nullptr;
thread_local MessageSink* t_threadMessageSink = nullptr;

Answer UnansweredQuestion(const std::string& text, QuestionButtons buttons,
                          const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return buttons == QuestionButtons::kYesNo ? Answer::kNo : Answer::kCancel;
}

}  // namespace

// A sink that overrides only Show gets this answer, so its questions still end up on standard
// error, not in Show.
Answer MessageSink::Ask(const std::string& text, QuestionButtons buttons,
                        const std::string& caption) {
    return UnansweredQuestion(text, buttons, caption);
}

void ShowMessage(const std::string& text, const std::string& caption) {
    if (t_threadMessageSink) {
        t_threadMessageSink->Show(text, caption);
        return;
    }
    if (g_messageSink) {
        g_messageSink->Show(text, caption);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

Answer AskQuestion(const std::string& text, QuestionButtons buttons, const std::string& caption) {
    // A worker's question goes where its messages go: to the thread that can show it.
    if (t_threadMessageSink) {
        return t_threadMessageSink->Ask(text, buttons, caption);
    }
    if (g_messageSink) {
        return g_messageSink->Ask(text, buttons, caption);
    }
    return UnansweredQuestion(text, buttons, caption);
}

// Handing back the previous sink lets a caller put it back when done.
MessageSink* SetMessageSink(MessageSink* sink) {
    MessageSink* previous = g_messageSink;
    g_messageSink = sink;
    return previous;
}

void SetThreadMessageSink(MessageSink* sink) {
    t_threadMessageSink = sink;
}
