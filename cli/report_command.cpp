// quorvane-cli report DATAFILE --out FILE.pdf [--port-name NAME] [--setup TEXT]... [analysis
// options]: the titration report of a data file as a PDF, with the EPs, the result and the
// calibration that analyze gives for the same options.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/analysis_options.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "platform/output_file.h"
#include "report/titration_report.h"
#include "titration/data_file_reader.h"

namespace {

constexpr const char* kReportUsage =
    "Usage: quorvane-cli report DATAFILE --out FILE.pdf [--port-name NAME] [--setup TEXT]...\n"
    "           [options]\n"
    "  --port-name NAME        the port the run was made on, as the report should name it\n"
    "  --setup TEXT            a line of the dosing set-up (may be given again)\n"
    "Options:\n";

struct ReportArguments {
    // Paths and texts as the system's bytes, exactly as given.
    std::string dataFile;
    std::string outFile;
    std::string port;
    std::vector<std::string> setup;
    AnalysisOptions options;
};

std::string Bytes(const QString& latin1) {
    return latin1.toLatin1().toStdString();
}

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "quorvane-cli report: %s\n%s%s", message.c_str(), kReportUsage,
                 kAnalysisOptionsUsage);
    return kExitUsage;
}

int ParseArguments(const std::vector<std::string>& args, ReportArguments* parsed) {
    QCommandLineParser parser;
    const QCommandLineOption out("out", "PDF file to write.", "FILE");
    const QCommandLineOption port("port-name", "The run's port.", "NAME");
    const QCommandLineOption setup("setup", "A line of the dosing set-up.", "TEXT");
    parser.addOptions({out, port, setup});
    AddAnalysisOptions(&parser);
    parser.addPositionalArgument("DATAFILE", "Data file: two numbers a line.");
    // Latin-1 maps every byte to one character and back, so names keep their bytes.
    QStringList arguments{"quorvane-cli report"};
    for (const std::string& arg : args) {
        arguments << QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
    }
    if (!parser.parse(arguments)) {
        return BadArguments(Bytes(parser.errorText()));
    }
    if (parser.positionalArguments().size() != 1) {
        return BadArguments("expected one DATAFILE");
    }
    if (!parser.isSet(out) || parser.values(out).size() != 1) {
        return BadArguments("expected one --out FILE");
    }
    if (QFileInfo(parser.value(out)).suffix().toLower() != "pdf") {
        return BadArguments("--out must name a .pdf file");
    }
    if (parser.values(port).size() > 1) {
        return BadArguments("--port-name is given more than once");
    }
    parsed->dataFile = Bytes(parser.positionalArguments().front());
    parsed->outFile = Bytes(parser.value(out));
    parsed->port = Bytes(parser.value(port));
    for (const QString& line : parser.values(setup)) {
        parsed->setup.push_back(Bytes(line));
    }
    std::string error;
    if (!ReadAnalysisOptions(parser, &parsed->options, &error)) {
        // The reason quotes the option as the parser holds it: back to the bytes given.
        return BadArguments(Bytes(QString::fromStdString(error)));
    }
    return kExitOk;
}

}  // namespace

int RunReportCommand(const std::vector<std::string>& args) {
    ReportArguments parsed;
    if (const int status = ParseArguments(args, &parsed); status != kExitOk) {
        return status;
    }
    // Built into Qt Gui: no plugin needs loading (see plot).
    const ScopedNoLibraryPaths noPluginFolders;
    if (std::string reason; !CheckOutputPath(parsed.outFile, &reason)) {
        return CannotWrite("report", parsed.outFile, reason);
    }
    DataPoints points;
    if (!ReadPointsOrSayWhy(parsed.dataFile, &points)) {
        return kExitFailed;
    }
    const AnalysisOptions& options = parsed.options;
    TitrationReport report;
    report.dataFileName = QFileInfo(QFile::decodeName(QByteArray::fromStdString(parsed.dataFile)))
                              .fileName()
                              .toStdString();
    report.port = parsed.port;
    report.dosingSetup = parsed.setup;
    if (!options.ph.buffers.empty()) {
        report.calibration =
            PhCalibrationUsed{options.ph.buffers, options.ph.calibrationOptions,
                              options.ph.calibration, options.ph.bufferSet, options.ph.nominalPh};
    }
    report.volumeMl = points.volume;
    report.potentialMv = points.potential;
    report.analysis = AnalyzeTitration(points.volume, points.potential, options.analysis,
                                       report.calibration ? &*report.calibration : nullptr);
    if (std::string reason; !WriteTitrationReport(parsed.outFile, report, &reason)) {
        return CannotWrite("report", parsed.outFile, reason);
    }
    // As analyze: what was asked for and cannot be given is said; the report says why too.
    return SayNotComputed("report", report.analysis, options.ph);
}
