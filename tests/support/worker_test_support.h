#pragma once

// Shared by the tests that drive the instrument worker: a Qt core application for its event
// loops, and a way to run a function on the worker and wait for its result.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instrument/box_protocol.h"
#include "instrument/instrument_worker.h"
#include "instrument/link_fault.h"
#include "instrument/serial_port.h"

// Runs work on the worker thread and returns its result; the worker's hand-over orders
// everything work did before what the caller does next.
template <class Result>
Result OnWorker(InstrumentWorker& worker, std::function<Result()> work) {
    Result result{};
    worker.Post([&result, &work] { result = work(); });
    worker.WaitForIdle();
    return result;
}

inline void OnWorker(InstrumentWorker& worker, std::function<void()> work) {
    worker.Post(std::move(work));
    worker.WaitForIdle();
}

// Installed for its lifetime over the message sink before it: answers the Yes/No questions
// with answer (Yes by default) and records what was asked; messages go on to the sink before
// it. A question about unsaved points gets saveAnswer, when set; otherwise the test fails.
class ScriptedQuestions : public MessageSink {
public:
    explicit ScriptedQuestions(bool yes = true) : answer(yes), m_previous(SetMessageSink(this)) {}
    ~ScriptedQuestions() override { SetMessageSink(m_previous); }
    ScriptedQuestions(const ScriptedQuestions&) = delete;
    ScriptedQuestions& operator=(const ScriptedQuestions&) = delete;

    void Show(const std::string& text, const std::string& caption) override {
        if (m_previous) {
            m_previous->Show(text, caption);
        } else {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        }
    }
    Answer Ask(const std::string& text, QuestionButtons buttons,
               const std::string& caption) override {
        asked.push_back(text);
        if (buttons != QuestionButtons::kSaveDiscardCancel) {
            return answer ? Answer::kYes : Answer::kNo;
        }
        if (!saveAnswer) {
            ADD_FAILURE() << "unexpected question: " << text;
            return MessageSink::Ask(text, buttons, caption);
        }
        return *saveAnswer;
    }

    bool answer;
    std::optional<Answer> saveAnswer;
    std::vector<std::string> asked;

private:
    MessageSink* m_previous;
};
