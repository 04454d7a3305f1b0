#include "platform/message_box.h"

#include <cstdio>

namespace {

MessageSink* g_messageSink = nullptr;

}  // namespace

void ShowMessage(const std::string& text, const std::string& caption) {
    if (g_messageSink) {
        g_messageSink->Show(text, caption);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

MessageSink* SetMessageSink(MessageSink* sink) {
    MessageSink* previous = g_messageSink;
    g_messageSink = sink;
    return previous;
}
