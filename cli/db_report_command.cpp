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

#include "analysis/format_number.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/determination_run.h"
#include "cli/titrate_journal.h"
#include "platform/output_file.h"
#include "report/titration_report.h"

namespace {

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

bool ParseId(const std::string& text, std::int64_t* id) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, *id);
    return !text.empty() && text[0] != '-' && ec == std::errc() && stop == end && *id > 0;
}

// The determination's own lines: sample, method, how it ended, and the evaluation shown.
std::vector<std::string> DeterminationLines(const Determination& d) {
    const DeterminationHeader& h = d.header;
    std::string sample = "Sample: " + h.sampleId;
    if (h.sampleSize) {
        sample += ", " + FormatNumber(*h.sampleSize) + " " + SampleUnitName(h.sampleUnit);
    }
    std::vector<std::string> lines = {
        "Determination " + std::to_string(d.id) +
            (h.imported ? " (imported from a data file)" : ""),
        sample,
    };
    if (!h.comment.empty()) {
        lines.push_back("Comment: " + h.comment);
    }
    lines.push_back("Method: " + h.methodName + ", version " + std::to_string(h.methodVersion));
    if (!h.titrantName.empty()) {
        lines.push_back("Titrant: " + h.titrantName);
    }
    lines.push_back("Operator: " + h.osUser + "; started " + h.startedAt);
    lines.push_back(std::string("Ended: ") + (d.endedAt.empty() ? "-" : d.endedAt) + ", " +
                    StatusName(d.status) + (d.faultText.empty() ? "" : ": " + d.faultText));
    const Evaluation& e = d.evaluations.back();
    lines.push_back("Evaluation " + std::to_string(e.number) + " of " +
                    std::to_string(d.evaluations.size()) + ": " + e.createdAt + " by " + e.osUser +
                    ", " + e.reason);
    return lines;
}

}  // namespace

int RunDbReportCommand(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.addOptions(
        {{"out", "PDF file to write.", "FILE"}, {"database", "The results database.", "URL"}});
    QStringList arguments{"quorvane-cli db report"};
    for (const std::string& arg : args) {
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
    if (parser.values("out").size() != 1 || parser.values("database").size() > 1) {
        return BadArguments("expected one --out FILE.pdf and at most one --database URL");
    }
    if (QFileInfo(parser.value("out")).suffix().toLower() != "pdf") {
        return BadArguments("--out must name a .pdf file");
    }
    const std::string outPath = parser.value("out").toLatin1().toStdString();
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
    QCoreApplication::setLibraryPaths({});
    DeterminationStore store(*db);
    Determination d;
    if (!store.Load(id, &d, &error)) {
        return Fail(error);
    }
    if (d.evaluations.empty()) {
        return Fail("determination " + std::to_string(id) + " has no evaluation to report");
    }
    EvaluationOptions options;
    if (!EvaluationOptionsFromJson(d.evaluations.back().optionsJson, &options, &error)) {
        return Fail(error);
    }
    std::vector<double> volume;
    std::vector<double> potential;
    for (const RecordedPoint& point : d.points) {
        volume.push_back(point.volumeMl);
        potential.push_back(point.potentialMv);
    }
    TitrationReport report;
    report.dataFileName = "determination " + std::to_string(id);
    report.port = d.header.instrumentPort;
    report.determination = DeterminationLines(d);
    Method ran;
    std::vector<std::string> faults;
    if (!d.header.imported &&
        MethodFromJson(QByteArray::fromStdString(d.header.methodJson), &ran, &faults)) {
        report.dosingSetup = {TitrateJournalRun(ran.dosing).setup};
    }
    report.calibration = options.calibration;
    report.volumeMl = volume;
    report.potentialMv = potential;
    // The same analysis the evaluation made: its options, its points.
    report.analysis = AnalyzeTitration(volume, potential,
                                       MethodAnalysisRequest(options.method, options.sampleSize),
                                       report.calibration ? &*report.calibration : nullptr);
    if (std::string reason; !WriteTitrationReport(outPath, report, &reason)) {
        return CannotWrite("db report", outPath, reason);
    }
    std::printf("%s\n", outPath.c_str());
    return kExitOk;
}
