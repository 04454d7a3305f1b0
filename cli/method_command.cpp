// method: the methods a lab keeps (records/method_store.h). new and edit save a method from
// options, list names them, show prints one, check reads a file as the program would.

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/format_number.h"
#include "analysis/statistics.h"
#include "cli/assignment_sources.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/method_options.h"
#include "cli/strict_number.h"
#include "records/audit_trail.h"
#include "records/database.h"
#include "records/database_url.h"
#include "records/method.h"
#include "records/method_evaluation.h"
#include "records/method_store.h"
#include "records/method_text.h"

namespace {

// Runs the `method` sub-commands: RunMethodCommand picks one by the first argument and hands it
// the rest. Each sub-command parses its options, works through a MethodStore or a plain file, and
// returns the process's exit status. Failures are printed here on stderr and the status handed
// back, so a caller can write `return Refuse(...)`. new, edit and assign-blank open the database
// and give it to the store before Save, because the audit entries go there; they change a Method
// in memory and save it whole.
int Refuse(const std::string& reason, int status) {
    std::fprintf(stderr, "quorvane-cli method: %s\n", reason.c_str());
    return status;
}

// Parses args (after the sub-command) into parser. False after saying why.
bool Parse(QCommandLineParser* parser, const char* subcommand,
           const std::vector<std::string>& args) {
    // QCommandLineParser::parse skips the first element as the program name, so the sub-command
    // stands there; without it the first real argument would be lost.
    QStringList arguments{QString("method ") + subcommand};
    for (const std::string& arg : args) {
        // Latin-1 maps every byte to one character and back, so a file name keeps its bytes.
        arguments << QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
    }
    // parse, unlike process, returns on a bad option instead of ending the program, so the error
    // gets this command's prefix and exit status.
    if (!parser->parse(arguments)) {
        Refuse(subcommand + std::string(": ") + parser->errorText().toStdString(), kExitUsage);
        return false;
    }
    return true;
}

// The one positional argument, or false after saying why.
bool OneArgument(const QCommandLineParser& parser, const char* subcommand, const char* what,
                 std::string* argument) {
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        Refuse(std::string(subcommand) + " needs " + what +
                   (positional.empty() ? "" : ", and only it"),
               kExitUsage);
        return false;
    }
    *argument = positional.first().toLatin1().toStdString();
    return true;
}

void PrintLines(const std::vector<std::string>& lines, std::FILE* stream) {
    for (const std::string& line : lines) {
        std::fprintf(stream, "%s\n", line.c_str());
    }
}

// new NAME and edit NAME: the method from options, saved.
int RunSave(bool create, const std::vector<std::string>& args) {
    const char* subcommand = create ? "new" : "edit";
    QCommandLineParser parser;
    AddMethodOptions(&parser);
    std::string name;
    if (!Parse(&parser, subcommand, args) ||
        !OneArgument(parser, subcommand, "a method name", &name)) {
        return kExitUsage;
    }
    // The readers behind ReadMethodOptions do not take these options, so they are refused by name
    // rather than dropped without a word.
    if (const char* option = DeterminationOptionGiven(parser)) {
        // rfind from position 0 can match only at the start, so it is a prefix test: sample-ml
        // gets the hint, ph-calibration does not.
        const std::string hint = std::string(option).rfind("sample-", 0) == 0
                                     ? " (a method names the sample's unit: --sample-unit)"
                                     : "";
        return Refuse(std::string(subcommand) + ": --" + option +
                          " belongs to a determination, not to a method" + hint,
                      kExitUsage);
    }
    if (std::string why = MethodNameError(name); !why.empty()) {
        return Refuse(std::string(subcommand) + ": " + why, kExitUsage);
    }
    MethodStore store;
    std::string error;
    // Every new method and version goes into the results database's audit trail.
    const std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(""), &error);
    if (db == nullptr) {
        return Refuse(std::string(subcommand) + ": " + error, kExitFailed);
    }
    // The store gets a plain pointer while db keeps ownership, so db has to stay open until Save
    // has returned.
    store.SetAuditTrail(db.get());
    // For new, the options are applied to a default Method with this name; for edit, Load fills it
    // first, so options not given keep their saved values.
    Method method;
    method.name = name;
    if (create && store.Exists(name)) {
        return Refuse("new: there is a method '" + name + "' already (method edit changes it)",
                      kExitFailed);
    }
    if (!create && !store.Load(name, &method, &error)) {
        return Refuse("edit: " + error, kExitFailed);
    }
    if (!ReadMethodOptions(parser, &method, &error)) {
        return Refuse(std::string(subcommand) + ": " + error, kExitUsage);
    }
    Method saved;
    if (!store.Save(method, &saved, &error)) {
        return Refuse(std::string(subcommand) + ": " + error, kExitFailed);
    }
    // An edit that comes back with the version it was loaded with changed nothing: loaded 3 and
    // saved 3 prints "Unchanged", saved 4 prints "Saved". new is left out, since its starting
    // version was not loaded from a saved method.
    const bool unchanged = !create && saved.version == method.version;
    std::printf("%s '%s', version %d\n", unchanged ? "Unchanged" : "Saved", name.c_str(),
                saved.version);
    return kExitOk;
}

int RunList(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.addOption({"json", "The list as JSON."});
    if (!Parse(&parser, "list", args)) {
        return kExitUsage;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Refuse("list takes no arguments", kExitUsage);
    }
    const MethodStore store;
    std::vector<std::string> problems;
    const std::vector<MethodSummary> methods = store.List(&problems);
    const auto modified = [](const MethodSummary& method) {
        return method.modified.toUTC().toString(Qt::ISODate).toStdString();
    };
    if (parser.isSet("json")) {
        QJsonArray list;
        for (const MethodSummary& method : methods) {
            list.append(QJsonObject{{"name", QString::fromStdString(method.name)},
                                    {"version", method.version},
                                    {"mode", DosingModeName(method.mode)},
                                    {"modified", QString::fromStdString(modified(method))}});
        }
        std::fputs(QJsonDocument(list).toJson(QJsonDocument::Indented).constData(), stdout);
    } else if (methods.empty() && problems.empty()) {
        // Said only when there are no problems either; otherwise the lines below tell why nothing
        // was listed.
        std::printf("No methods in %s\n", store.Directory().c_str());
    }
    if (!parser.isSet("json")) {
        for (const MethodSummary& method : methods) {
            std::printf("%s: version %d, %s, modified %s\n", method.name.c_str(), method.version,
                        DosingModeName(method.mode), modified(method).c_str());
        }
    }
    // Refuse is called for its printing and its return value is dropped. Going to stderr, the
    // lines cannot break the JSON on stdout.
    for (const std::string& problem : problems) {
        Refuse("list: " + problem, kExitFailed);
    }
    return problems.empty() ? kExitOk : kExitFailed;
}

// A FILE rather than a NAME: what holds a slash or ends in .json, which no name does alone.
bool NamesAFile(const std::string& argument) {
    // "./blank" and "blank.json" are files, "blank" is a name. The size test keeps compare from
    // starting before the text begins, and leaves ".json" alone, five characters long, as a name.
    return argument.find('/') != std::string::npos ||
           (argument.size() > 5 && argument.compare(argument.size() - 5, 5, ".json") == 0);
}

// Reads path; false after printing every fault as "PATH: fault" on stream.
bool ReadFileOrSayWhy(const std::string& path, Method* method, QByteArray* bytes,
                      std::FILE* stream) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    // Failing to open or being too large is reported on stderr whatever stream is; only faults in
    // the content go to stream.
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "quorvane-cli method: %s: %s\n", path.c_str(),
                     file.errorString().toStdString().c_str());
        return false;
    }
    // Tested before readAll, so that an oversized file is not loaded into memory. A file of
    // exactly kMaxMethodFileBytes passes.
    if (file.size() > kMaxMethodFileBytes) {
        std::fprintf(stderr, "quorvane-cli method: %s: larger than a method file can be\n",
                     path.c_str());
        return false;
    }
    *bytes = file.readAll();
    std::vector<std::string> errors;
    if (MethodFromJson(*bytes, method, &errors)) {
        return true;
    }
    for (const std::string& error : errors) {
        std::fprintf(stream, "%s: %s\n", path.c_str(), error.c_str());
    }
    return false;
}

// Prints either the readable lines made from the parsed Method or, with --json, the file's own
// bytes; that is why both branches below have to fill method and bytes alike.
int RunShow(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.addOptions({{"json", "The method file itself."}, {"version", "A version.", "N"}});
    std::string argument;
    if (!Parse(&parser, "show", args) ||
        !OneArgument(parser, "show", "a method name or a FILE", &argument)) {
        return kExitUsage;
    }
    Method method;
    QByteArray bytes;
    if (NamesAFile(argument)) {
        if (parser.isSet("version")) {
            return Refuse("show: --version is for a method by name, not a file", kExitUsage);
        }
        if (!QFile::exists(QFile::decodeName(QByteArray::fromStdString(argument)))) {
            return Refuse("show: " + argument + ": no such file", kExitFailed);
        }
        // Faults go to stderr here because stdout is for the method itself; RunCheck sends them to
        // stdout, where they are its result.
        if (!ReadFileOrSayWhy(argument, &method, &bytes, stderr)) {
            return kExitMethodInvalid;
        }
    } else {
        const MethodStore store;
        std::string error;
        int version = 0;
        std::string reason;
        // The version must be a count from 1 to 1000000, so --version 0 is a usage error before
        // the store is asked.
        if (parser.isSet("version") && !ReadCountOption(parser.value("version").toStdString(), 1,
                                                        1000000, &version, &reason)) {
            return Refuse(
                "show --version '" + parser.value("version").toStdString() + "': " + reason,
                kExitUsage);
        }
        const bool loaded = parser.isSet("version") ? store.Load(argument, version, &method, &error)
                                                    : store.Load(argument, &method, &error);
        if (!loaded) {
            return Refuse("show: " + error, kExitFailed);
        }
        // The file itself: the newest, or the version asked for as the history keeps it.
        Method newest;
        // With newest version 5, a plain show or --version 5 reads NewestPath, and --version 3
        // reads HistoryPath for 3. If the newest cannot be loaded, the test is false and the
        // history copy is used.
        const bool isNewest =
            store.Load(argument, &newest, &error) && newest.version == method.version;
        QFile file(QString::fromStdString(isNewest ? store.NewestPath(argument)
                                                   : store.HistoryPath(argument, method.version)));
        if (!file.open(QIODevice::ReadOnly)) {
            return Refuse(
                "show: " + file.fileName().toStdString() + ": " + file.errorString().toStdString(),
                kExitFailed);
        }
        bytes = file.readAll();
    }
    if (parser.isSet("json")) {
        // fwrite with the length copies the bytes as they are, with no added newline and no stop
        // at a zero byte.
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    } else {
        PrintLines(MethodLines(method), stdout);
    }
    return kExitOk;
}

// Faults in the content are the answer asked for, so they go to stdout, with kExitMethodInvalid
// for scripts to test.
int RunCheck(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    std::string path;
    if (!Parse(&parser, "check", args) || !OneArgument(parser, "check", "a FILE", &path)) {
        return kExitUsage;
    }
    if (!QFile::exists(QFile::decodeName(QByteArray::fromStdString(path)))) {
        return Refuse("check: " + path + ": no such file", kExitFailed);
    }
    Method method;
    QByteArray bytes;
    if (!ReadFileOrSayWhy(path, &method, &bytes, stdout)) {
        return kExitMethodInvalid;
    }
    std::printf("%s: a valid method ('%s', version %d)\n", path.c_str(), method.name.c_str(),
                method.version);
    return kExitOk;
}

// assign-blank NAME --series ID | --determinations ID,...: the mean of blank determinations
// becomes method NAME's blank, in a new version, with an entry that names where it came from.
int RunAssignBlank(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.addOptions({{"series", "the blank series", "ID"},
                       {"determinations", "the blank determinations", "IDS"},
                       {"database", "database URL", "URL"}});
    std::string name;
    if (!Parse(&parser, "assign-blank", args) ||
        !OneArgument(parser, "assign-blank", "a method name", &name)) {
        return kExitUsage;
    }
    std::string error;
    // Without --database the value is empty, which is what new and edit pass to ChooseDatabaseUrl.
    // The same database serves as the source of the determinations and as the audit trail.
    const std::unique_ptr<Database> db =
        OpenDatabase(ChooseDatabaseUrl(parser.value("database").toStdString()), &error);
    if (db == nullptr) {
        return Refuse("assign-blank: " + error, kExitFailed);
    }
    MethodStore store;
    store.SetAuditTrail(db.get());
    Method method;
    if (!store.Load(name, &method, &error)) {
        return Refuse("assign-blank: " + error, kExitFailed);
    }
    if (method.kind == MethodKind::kBlank) {
        return Refuse("assign-blank: '" + name + "' is a blank method: it measures the blank",
                      kExitUsage);
    }
    AssignmentSources sources;
    if (const int status = ReadAssignmentSources(
            *db, parser, kBlankResultName, "(is its method of kind blank?)", &sources, &error);
        status != kExitOk) {
        return Refuse("assign-blank: " + error, status);
    }
    // The mean is used below without a test, so it rests on ReadAssignmentSources having given at
    // least one value when it returned kExitOk.
    const Description blank = Describe(sources.values);
    QJsonArray from;
    for (const std::int64_t id : sources.ids) {
        // qint64 is a type QJsonValue has a constructor for; std::int64_t is long on some
        // platforms, which would make the choice of overload ambiguous.
        from.append(qint64{id});
    }
    // Built before method changes, because was_ml has to hold the old blank. A missing relative
    // deviation becomes JSON null rather than a number.
    const AuditEntry entry{
        .action = "blank assigned",
        .subject = "method " + name,
        .details = AuditDetails(QJsonObject{
            {"blank_ml", *blank.mean},
            {"was_ml", method.result.blankMl},
            {"replicates", blank.n},
            {"rsd_percent",
             blank.relativeSdPercent ? QJsonValue(*blank.relativeSdPercent) : QJsonValue()},
            {"determinations", from}})};
    method.result.blankMl = *blank.mean;
    Method saved;
    // The entry is passed to Save rather than written here, so when a save fails this function has
    // not recorded an assignment on its own.
    if (!store.Save(method, &saved, &error, &entry)) {
        return Refuse("assign-blank: " + error, kExitFailed);
    }
    // The temporary string behind c_str() lives until the whole printf call is done, so the
    // pointer stays valid inside the conditional.
    std::printf("method '%s', version %d: blank %s ml assigned from %d determinations, RSD %s\n",
                name.c_str(), saved.version, FormatDecimals(*blank.mean, 4).c_str(), blank.n,
                blank.relativeSdPercent
                    ? (FormatDecimals(*blank.relativeSdPercent, 3) + " %").c_str()
                    : "-");
    return kExitOk;
}

}  // namespace

int RunMethodCommand(const std::vector<std::string>& args) {
    const std::string subcommand = args.empty() ? "" : args.front();
    // With no arguments begin() + 1 would lie past the end, so the copy starts at begin() and rest
    // is empty.
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (subcommand == "new" || subcommand == "edit") {
        return RunSave(subcommand == "new", rest);
    }
    if (subcommand == "list") {
        return RunList(rest);
    }
    if (subcommand == "show") {
        return RunShow(rest);
    }
    if (subcommand == "check") {
        return RunCheck(rest);
    }
    if (subcommand == "assign-blank") {
        return RunAssignBlank(rest);
    }
    return Refuse(subcommand.empty() ? "expected new, edit, list, show, check or assign-blank"
                                     : "unknown '" + subcommand +
                                           "' (expected new, edit, list, show, check or "
                                           "assign-blank)",
                  kExitUsage);
}
