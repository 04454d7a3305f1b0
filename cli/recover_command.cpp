// recover: the points of a titration that did not end (the program crashed or was killed),
// from its journal. --list shows every such titration; otherwise the newest one's points
// are saved as a data file, and its journal goes once they are. A dose given after the last
// point, never measured, is named: the data file holds measured points only.

#include <unistd.h>

#include <QCommandLineParser>
#include <QDateTime>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "titration/data_file.h"
#include "titration/journal.h"
#include "titration/journal_reader.h"

namespace {

struct RecoverSettings {
    bool list = false;
    std::string outPath;  // the system's bytes, as given
};

bool ParseArguments(const std::vector<std::string>& args, RecoverSettings* settings) {
    QCommandLineParser parser;
    parser.addOptions({
        {"list", "list the titrations that did not end"},
        {"out", "data file", "FILE"},
    });
    QStringList arguments{"recover"};
    for (const std::string& arg : args) {
        // Latin-1 maps every byte to one character and back, so a file name keeps its bytes.
        arguments << QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
    }
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "quorvane-cli: recover: %s\n", qPrintable(parser.errorText()));
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "quorvane-cli: recover: unexpected argument '%s'\n",
                     qPrintable(parser.positionalArguments().first()));
        return false;
    }
    settings->list = parser.isSet("list");
    settings->outPath = parser.value("out").toLatin1().toStdString();
    if (settings->list == parser.isSet("out")) {
        std::fputs("quorvane-cli: recover needs either --list or --out FILE\n", stderr);
        return false;
    }
    if (!settings->list && settings->outPath.empty()) {
        std::fputs("quorvane-cli: recover --out needs a file name\n", stderr);
        return false;
    }
    return true;
}

// "    1.000 ml was given after the last point and not measured", under its journal's line.
void PrintUnmeasuredDose(const JournalContents& contents) {
    if (contents.unmeasuredMl != 0.0) {
        std::printf("    %s\n", UnmeasuredDoseText(contents.unmeasuredMl).c_str());
    }
}

// "2024-05-01 14:02:11  COM1  37 points  /home/.../titration-....journal"
void PrintJournal(const UnfinishedJournal& journal) {
    const JournalHeader& header = journal.contents.header;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(journal.startMs);
    const std::string when =
        journal.startMs != 0 ? start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()
                             : "unknown start";
    std::printf("%s  %s  %zu points  %s\n", when.c_str(),
                header.run.port.empty() ? "-" : header.run.port.c_str(),
                journal.contents.points.volume.size(), journal.path.c_str());
    PrintUnmeasuredDose(journal.contents);
}

// Writes the newest journal's points to path, then removes the journal. A journal is never
// written over: the points would go with it.
int SaveNewest(const UnfinishedJournal& journal, const std::string& directory,
               const std::string& path) {
    const std::string overwritten = JournalAt(directory, path);
    if (!overwritten.empty()) {
        return CannotWrite("recover", path, "it is the journal " + overwritten);
    }
    const JournalContents& contents = journal.contents;
    const auto data = std::make_unique<TitrationData>();
    if (!RestorePoints(*data, contents.points, contents.unmeasuredMl)) {
        std::fprintf(stderr, "quorvane-cli: %s holds points the store cannot take\n",
                     journal.path.c_str());
        return kExitFailed;
    }
    std::string error;
    if (!WriteDataFile(*data, data->count, path, &error)) {
        std::fprintf(stderr, "quorvane-cli: %s\n", error.c_str());
        return kExitFailed;
    }
    std::printf("%s\n", path.c_str());
    // A data file has no place for a dose without its potential: it is named instead.
    if (data->unmeasuredMl != 0.0) {
        std::fprintf(stderr, "quorvane-cli: %s: %s\n", journal.path.c_str(),
                     UnmeasuredDoseText(data->unmeasuredMl).c_str());
    }
    if (!contents.damage.empty()) {
        std::fprintf(stderr,
                     "quorvane-cli: %s is damaged at %s; the %d points before it are saved and "
                     "the journal is kept\n",
                     journal.path.c_str(), contents.damage.c_str(), data->count);
        return kExitFailed;
    }
    if (unlink(journal.path.c_str()) != 0) {
        std::fprintf(stderr, "quorvane-cli: the points are saved, but %s cannot be removed: %s\n",
                     journal.path.c_str(), std::strerror(errno));
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

int RunRecoverCommand(const std::vector<std::string>& args) {
    RecoverSettings settings;
    if (!ParseArguments(args, &settings)) {
        return kExitUsage;
    }
    const std::string directory = JournalDirectory();
    std::vector<std::string> warnings;
    const std::vector<UnfinishedJournal> journals = FindUnfinishedJournals(directory, &warnings);
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "quorvane-cli: skipped %s\n", warning.c_str());
    }
    if (settings.list) {
        for (const UnfinishedJournal& journal : journals) {
            PrintJournal(journal);
        }
        return kExitOk;
    }
    if (journals.empty()) {
        std::fprintf(stderr, "quorvane-cli: no titration to recover in %s\n", directory.c_str());
        return kExitFailed;
    }
    return SaveNewest(journals.front(), directory, settings.outPath);
}
