#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for.
struct CCommandLineInfo {
    enum class Action {
        Run,    // start; open fileName as the document when it is not empty
        Error,  // errorText says what is wrong; the program ends with a failure
    };
    Action action = Action::Run;
    QString fileName;
    QString errorText;
};

// Reads the arguments (the first is the program). --help, --help-all and --version print
// Qt's command-line parser's own texts and end the process successfully.
CCommandLineInfo ParseCommandLine(const QStringList& arguments);
