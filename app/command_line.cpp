#include "app/command_line.h"

#include <QCommandLineParser>

CCommandLineInfo ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Potentiometric titration with a motor burette behind a serial "
                       "interface box."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A file to open as the document."),
                                 QStringLiteral("[file]"));

    CCommandLineInfo info;
    if (!parser.parse(arguments)) {
        info.action = CCommandLineInfo::Action::Error;
        info.errorText = parser.errorText();
        return info;
    }
    const bool helpOrVersion = parser.isSet(QStringLiteral("help")) ||
                               parser.isSet(QStringLiteral("help-all")) ||
                               parser.isSet(QStringLiteral("version"));
    if (helpOrVersion) {
        // Prints the text and exits: nothing has been created yet.
        parser.process(arguments);
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        info.action = CCommandLineInfo::Action::Error;
        info.errorText = QStringLiteral("Only one file can be opened.");
        return info;
    }
    if (!files.isEmpty()) {
        info.fileName = files.first();
    }
    return info;
}
