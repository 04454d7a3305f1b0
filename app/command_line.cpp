/*
 * Turns the argument list into a CCommandLineInfo, or prints help or the version and ends the
 * process. The syntax is declared first, then parsed, and the rules the parser cannot express are
 * checked last: at most one file, and --tick-ms only with --simulate and within its bounds. Errors
 * are returned for the caller to show; fields read before the error stay filled in, so action must
 * be looked at first.
 */
#include "app/command_line.h"

#include <QCommandLineParser>

CCommandLineInfo ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Potentiometric titration with a motor burette behind a serial "
                       "interface box."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption simulateOption(
        QStringLiteral("simulate"),
        QStringLiteral("Put the built-in simulated instrument (interface box, burette and "
                       "electrode) behind COM1."));
    // The value name MS makes this option take a value; --simulate has none and is a plain flag.
    const QCommandLineOption tickOption(
        QStringLiteral("tick-ms"),
        QStringLiteral("With --simulate: real milliseconds between the dosing ticks (%1 to %2); "
                       "each tick still counts as 5 seconds.")
            .arg(kMinTickMs)
            .arg(kMaxTickMs),
        QStringLiteral("MS"));
    parser.addOption(simulateOption);
    parser.addOption(tickOption);
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A file to open as the document."),
                                 QStringLiteral("[file]"));

    CCommandLineInfo info;
    // parse() reports a bad option through its return value, where process() would print the error
    // and exit by itself.
    if (!parser.parse(arguments)) {
        info.action = CCommandLineInfo::Action::Error;
        info.errorText = parser.errorText();
        return info;
    }
    const bool helpOrVersion = parser.isSet(QStringLiteral("help")) ||
                               parser.isSet(QStringLiteral("help-all")) ||
                               parser.isSet(QStringLiteral("version"));
    // This comes before the checks below, so --help works even with two file names.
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
    info.simulate = parser.isSet(simulateOption);
    if (parser.isSet(tickOption)) {
        bool ok = false;
        // ok turns false for text such as "50ms" and for a number too large for an int.
        const int tickMs = parser.value(tickOption).toInt(&ok);
        if (!info.simulate) {
            info.action = CCommandLineInfo::Action::Error;
            info.errorText = QStringLiteral("--tick-ms is accepted only with --simulate.");
        } else if (!ok || tickMs < kMinTickMs || tickMs > kMaxTickMs) {
            info.action = CCommandLineInfo::Action::Error;
            info.errorText = QStringLiteral("--tick-ms takes a whole number from %1 to %2.")
                                 .arg(kMinTickMs)
                                 .arg(kMaxTickMs);
        } else {
            info.tickMs = tickMs;
        }
    }
    return info;
}
