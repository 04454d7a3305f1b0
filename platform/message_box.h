#pragma once

#include <string>

// Modal messages to the user. The desktop program installs a sink that shows a message
// box with the warning icon; the headless front end's default sink prints to standard
// error; tests install a recording sink.

// Caption of the application's message boxes (the framework's application name).
inline constexpr const char* kAppCaption = "Quorvane";
// Caption of a window's own message boxes (the timer failures).
inline constexpr const char* kWindowCaption = "Quorvane Application";
// Shown with kWindowCaption when a window's timer cannot be had.
inline constexpr const char* kNoTimerText = "Not enough timers available for this window.";

// The buttons of a question, and the one the user pressed.
// kYesNoDefaultNo: for questions where a stray Enter must not say Yes (stopping a run).
// kContinueNewCancel: go on with a titration (kContinue), start a new one (kStartNew), or
// neither.
enum class QuestionButtons { kYesNo, kYesNoDefaultNo, kSaveDiscardCancel, kContinueNewCancel };
enum class Answer { kYes, kNo, kSave, kDiscard, kCancel, kContinue, kStartNew };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows text with an OK button and the warning icon; returns when the user closed it.
    virtual void Show(const std::string& text, const std::string& caption) = 0;
    // Asks text with the buttons given. With nobody to answer (this default), nothing is
    // lost: the answer is No, or Cancel.
    virtual Answer Ask(const std::string& text, QuestionButtons buttons,
                       const std::string& caption);
};

// Shows a message through the installed sink.
void ShowMessage(const std::string& text, const std::string& caption = kAppCaption);

// Asks through the installed sink; the standard-error sink prints the question and answers
// No, or Cancel.
Answer AskQuestion(const std::string& text, QuestionButtons buttons,
                   const std::string& caption = kAppCaption);

// Installs a sink for the whole process; nullptr restores the standard-error sink.
// Returns the previous sink (nullptr for the standard-error one).
MessageSink* SetMessageSink(MessageSink* sink);

// Installs a sink for the calling thread only, which wins over the process's; nullptr removes
// it. A worker thread passes its messages on to the thread that shows them.
void SetThreadMessageSink(MessageSink* sink);
