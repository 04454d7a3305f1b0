#pragma once

#include <QString>
#include <QStringList>

#include "dosing/dosing_setup.h"

// What the command line asks for.
struct CCommandLineInfo {
    enum class Action {
        Run,    // start; open fileName as the document when it is not empty
        Error,  // errorText says what is wrong; the program ends with a failure
    };
    Action action = Action::Run;
    QString fileName;
    QString errorText;
    // Run on the built-in simulated instrument, which COM1 then opens.
    bool simulate = false;
    // With simulate: the dosing dialog's timer period in ms (0: its own kDosingTickMs).
    int tickMs = 0;
};

// Bounds of --tick-ms: fast enough for a demonstration, never slower than the real tick.
inline constexpr int kMinTickMs = 10;
inline constexpr int kMaxTickMs = kDosingTickMs;

// Reads the arguments (the first is the program). --help, --help-all and --version print
// Qt's command-line parser's own texts and end the process successfully.
CCommandLineInfo ParseCommandLine(const QStringList& arguments);
