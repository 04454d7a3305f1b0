// import FILE --method NAME --sample-id ID [--sample-size X] [--sample-comment T]
// [--database URL]: an existing data file as a determination in the results database,
// marked imported, with evaluation 1 from the method. The file has no read times: its
// points are kept without any, and the determination starts at the file's last change, the
// nearest the file says to when it was titrated; it ends when it is imported.

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/determination_run.h"
#include "platform/version.h"
#include "titration/data_file_reader.h"

namespace {

constexpr const char* kImportUsage =
    "Usage: quorvane-cli import DATAFILE --method NAME --sample-id ID [--sample-size X]\n"
    "           [--sample-comment TEXT] [--database URL]\n";

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "quorvane-cli import: %s\n%s", message.c_str(), kImportUsage);
    return kExitUsage;
}

// The file's last change as the database keeps times; now when the system cannot say.
std::string FileTime(const std::string& path) {
    const QDateTime modified =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).lastModified();
    return modified.isValid() ? modified.toUTC().toString(Qt::ISODateWithMs).toStdString()
                              : IsoUtcNow();
}

}  // namespace

int RunImportCommand(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    AddMethodRunOptions(&parser);
    QStringList arguments{"quorvane-cli import"};
    for (const std::string& arg : args) {
        // Latin-1 maps every byte to one character and back, so a file name keeps its bytes.
        arguments << QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
    }
    if (!parser.parse(arguments)) {
        return BadArguments(parser.errorText().toStdString());
    }
    if (parser.positionalArguments().size() != 1) {
        return BadArguments("expected one DATAFILE");
    }
    if (!parser.isSet("method")) {
        return BadArguments("needs --method NAME");
    }
    MethodRun run;
    if (!ReadMethodRunOptions(parser, "import", &run)) {
        std::fputs(kImportUsage, stderr);
        return kExitUsage;
    }
    const std::string path = parser.positionalArguments().front().toLatin1().toStdString();
    DataPoints points;
    if (!ReadPointsOrSayWhy(path, &points)) {
        return kExitFailed;
    }
    if (points.volume.empty()) {
        std::fprintf(stderr, "quorvane-cli import: %s holds no points\n", path.c_str());
        return kExitFailed;
    }

    std::string error;
    const std::unique_ptr<RecordedDetermination> record =
        RecordedDetermination::Open(run.databaseUrl, &error);
    if (!record) {
        std::fprintf(stderr, "quorvane-cli import: %s\n", error.c_str());
        return kExitFailed;
    }
    DeterminationHeader header = MethodHeader(run.method, run.sample);
    header.programVersion = kQuorvaneVersion;
    header.startedAt = FileTime(path);
    header.imported = true;
    if (!record->Create(header, &error)) {
        std::fprintf(stderr, "quorvane-cli import: %s\n", error.c_str());
        return kExitFailed;
    }
    for (std::size_t i = 0; i < points.volume.size(); ++i) {
        if (!record->Store().AppendPoint(record->Id(), static_cast<int>(i), points.volume[i],
                                         points.potential[i], "", &error)) {
            // Kept as far as it got, and said so: the file itself is untouched.
            std::fprintf(stderr, "quorvane-cli import: point %zu: %s\n", i + 1, error.c_str());
            CompleteDetermination(*record, run, DeterminationStatus::kFault,
                                  "imported up to point " + std::to_string(i) + ": " + error,
                                  {points.volume.data(), i}, {points.potential.data(), i},
                                  "imported", "import");
            return kExitFailed;
        }
    }
    return CompleteDetermination(*record, run, DeterminationStatus::kFinished, "", points.volume,
                                 points.potential, "imported", "import")
               ? kExitOk
               : kExitFailed;
}
