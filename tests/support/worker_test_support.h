#pragma once

// Shared by the tests that drive the instrument worker: a Qt core application for its event
// loops, and a way to run a function on the worker and wait for its result.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dosing/question.h"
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

// Installed for its lifetime: answers every question with answer and records what was asked.
class ScriptedQuestions : public QuestionSink {
public:
    explicit ScriptedQuestions(bool yes = true) : answer(yes), m_previous(SetQuestionSink(this)) {}
    ~ScriptedQuestions() override { SetQuestionSink(m_previous); }
    ScriptedQuestions(const ScriptedQuestions&) = delete;
    ScriptedQuestions& operator=(const ScriptedQuestions&) = delete;

    bool AskYesNo(const std::string& text, const std::string& /*caption*/) override {
        asked.push_back(text);
        return answer;
    }

    bool answer;
    std::vector<std::string> asked;

private:
    QuestionSink* m_previous;
};

// Whether the instrument link notes its faults: a read on a closed port must note one. The
// tests of how a run meets the simulator's faults need it; until then they are skipped, and
// say why.
inline bool LinkNotesFaults(InstrumentWorker& worker) {
    return OnWorker<bool>(worker, [] {
        if (g_serialPort.m_bOpen) {
            return true;  // not probed on an open link; the caller asks before connecting
        }
        TakeLinkFault();
        ReadPotential(kElectrodeInput);
        return TakeLinkFault() != LinkFault::kNone;
    });
}

inline constexpr const char* kLinkFaultsNotNoted =
    "the instrument link does not note its faults yet";
