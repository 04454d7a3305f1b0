#pragma once

#include <cstdio>
#include <string>

#include "platform/message_box.h"

// Exit statuses shared by the commands of quorvane-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// A command a signal stopped exits with this plus the signal's number, as a shell reports it.
inline constexpr int kExitSignalBase = 128;

// Prints the instrument's messages as the default sink does, and counts them while it is
// installed: a burette error during a command must not end in a successful exit status.
class CountingSink : public MessageSink {
public:
    CountingSink() : m_previous(SetMessageSink(this)) {}
    ~CountingSink() override { SetMessageSink(m_previous); }
    CountingSink(const CountingSink&) = delete;
    CountingSink& operator=(const CountingSink&) = delete;

    void Show(const std::string& text, const std::string& caption) override {
        ++m_count;
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    int Count() const { return m_count; }

private:
    MessageSink* m_previous;
    int m_count = 0;
};
