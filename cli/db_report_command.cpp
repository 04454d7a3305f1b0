// db report ID --out FILE.pdf [--database URL]: the titration report of a determination in
// the results database: its points analysed with its current evaluation's options, with the
// sample, the method and the evaluation it shows.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/determination_run.h"
#include "platform/output_file.h"
#include "records/determination_report.h"
#include "report/titration_report.h"

namespace {

// Writes the PDF report of one stored determination. The run goes through stages, each of which
// ends it on failure: the arguments and the output path are checked first, then the database is
// opened, then the determination is loaded, and only then is the report made and written. Argument
// faults print the usage text and return kExitUsage, database and report faults return
// kExitFailed, and a path that cannot be written goes through CannotWrite.
constexpr const char* kDbReportUsage =
    "Usage: quorvane-cli db report ID --out FILE.pdf [--database URL]\n";

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "quorvane-cli db report: %s\n%s", message.c_str(), kDbReportUsage);
    return kExitUsage;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "quorvane-cli db report: %s\n", message.c_str());
    return kExitFailed;
}

// The whole text must be a positive decimal number: from_chars stops at the first character it
// cannot use, so "42" passes while "4x", "0", "-3" and the empty string are refused, as is a
// number too large for 64 bits. *id may be changed even when the result is false ("4x" leaves 4 in
// it).
bool ParseId(const std::string& text, std::int64_t* id) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, *id);
    return !text.empty() && text[0] != '-' && ec == std::errc() && stop == end && *id > 0;
}

}  // namespace

int RunDbReportCommand(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.addOptions(
        {{"out", "PDF file to write.", "FILE"}, {"database", "The results database.", "URL"}});
    QStringList arguments{"quorvane-cli db report"};
    for (const std::string& arg : args) {
        // Latin-1 maps each byte to one character, so toLatin1 on the path below gives back
        // exactly the bytes typed.
        arguments << QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
    }
    if (!parser.parse(arguments)) {
        return BadArguments(parser.errorText().toStdString());
    }
    const QStringList positional = parser.positionalArguments();
    std::int64_t id = 0;
    if (positional.size() != 1) {
        return BadArguments("needs one determination id");
    }
    if (!ParseId(positional.front().toStdString(), &id)) {
        return BadArguments("'" + positional.front().toStdString() + "' is not a determination id");
    }
    // value() returns just the last of repeated options, so the counts are checked here, before it
    // is used.
    if (parser.values("out").size() != 1 || parser.values("database").size() > 1) {
        return BadArguments("expected one --out FILE.pdf and at most one --database URL");
    }
    if (QFileInfo(parser.value("out")).suffix().toLower() != "pdf") {
        return BadArguments("--out must name a .pdf file");
    }
    const std::string outPath = parser.value("out").toLatin1().toStdString();
    // Checked before the database is opened, so a bad path is reported without loading anything.
    if (std::string reason; !CheckOutputPath(outPath, &reason)) {
        return CannotWrite("db report", outPath, reason);
    }

    std::string error;
    const std::unique_ptr<Database> db =
        OpenDatabase(ChooseDatabaseUrl(parser.value("database").toStdString()), &error);
    if (!db) {
        return Fail(error);
    }
    // The SQL driver is a plugin and is loaded now; what the PDF needs is built into Qt Gui
    // (see plot).
    const ScopedNoLibraryPaths noPluginFolders;
    DeterminationStore store(*db);
    Determination d;
    if (!store.Load(id, &d, &error)) {
        return Fail(error);
    }
    if (d.evaluations.empty()) {
        return Fail("determination " + std::to_string(id) + " has no evaluation to report");
    }
    DeterminationReport made;
    if (!made.Make(*db, d, &error)) {
        return Fail(error);
    }
    if (std::string reason; !WriteTitrationReport(outPath, made.Report(), &reason)) {
        return CannotWrite("db report", outPath, reason);
    }
    std::printf("%s\n", outPath.c_str());
    return kExitOk;
}
