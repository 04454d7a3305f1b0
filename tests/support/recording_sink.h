#pragma once

// The one recording message sink of the tests, without widgets: installed for its lifetime
// (restored on every path, a failed assertion included), it records every message and question
// instead of showing a box.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/message_box.h"

struct RecordedMessage {
    std::string text;
    std::string caption;
    bool operator==(const RecordedMessage&) const = default;
};

inline void PrintTo(const RecordedMessage& message, std::ostream* os) {
    *os << '"' << message.text << "\" (" << message.caption << ')';
}

// Questions get `answer`; a question while it is unset fails the test.
class RecordingMessageSink : public MessageSink {
public:
    RecordingMessageSink() : m_previous(SetMessageSink(this)) {}
    ~RecordingMessageSink() override { SetMessageSink(m_previous); }
    RecordingMessageSink(const RecordingMessageSink&) = delete;
    RecordingMessageSink& operator=(const RecordingMessageSink&) = delete;

    void Show(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption});
        if (onShow) {
            onShow();
        }
    }
    Answer Ask(const std::string& text, QuestionButtons buttons,
               const std::string& caption) override {
        questions.push_back({text, caption});
        if (!answer) {
            ADD_FAILURE() << "unexpected question: " << text;
            return MessageSink::Ask(text, buttons, caption);
        }
        return *answer;
    }

    std::vector<RecordedMessage> messages;
    std::function<void()> onShow;
    std::vector<RecordedMessage> questions;
    std::optional<Answer> answer;

private:
    MessageSink* m_previous;
};
