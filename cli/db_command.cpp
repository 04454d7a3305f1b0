// db: the results database from the command line. list, show and points read one
// determination or many; export writes the list's determinations as CSV or JSON for a LIMS
// (columns in docs/database.md). Every subcommand takes --database URL (default: the
// settings' URL, else the SQLite file in the data folder); a password in it is never printed.

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/format_number.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/strict_number.h"
#include "platform/output_file.h"
#include "records/database.h"
#include "records/determination_export.h"
#include "records/determination_store.h"
#include "records/method_store.h"
#include "records/series.h"
#include "records/series_statistics.h"
#include "titration/data_file.h"

namespace {

// The highest count --limit may ask for; the lowest is 1.
constexpr int kMaxListLimit = 1000000;

// What ParseArguments read, for the Run functions to use. Fields that do not belong to the
// subcommand keep their defaults: id stays 0 for list and export, and the filter stays untouched
// for show and points.
struct DbSettings {
    std::string subcommand;
    std::string databaseUrl;  // as given; empty for the default
    std::int64_t id = 0;
    DeterminationFilter filter;
    bool json = false;
    std::string format;   // export: csv or json
    std::string outPath;  // export: the system's bytes, as given
};

// Bytes as given (Latin-1 maps every byte to one character and back).
std::string Bytes(const QString& value) {
    return value.toLatin1().toStdString();
}

// Always false, so that ParseArguments can return it directly; RunDbCommand turns that into
// kExitUsage.
bool Refuse(const std::string& subcommand, const std::string& reason) {
    std::fprintf(stderr, "quorvane-cli: db %s: %s\n", subcommand.c_str(), reason.c_str());
    return false;
}

// True only when the whole text is a positive decimal number that fits 64 bits: "42" gives 42,
// while "", "-1", "0", "+42" and "42 " fail. A failed call may still have changed *id.
bool ParseId(const std::string& text, std::int64_t* id) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, *id);
    return !text.empty() && text[0] != '-' && ec == std::errc() && stop == end && *id > 0;
}

// Handles list, show, points and export; RunDbCommand has sent the other subcommands elsewhere by
// then. It opens no database, so every fault it finds is a usage error. On false *settings may be
// partly filled and must not be used.
bool ParseArguments(const std::vector<std::string>& args, DbSettings* settings) {
    if (args.empty()) {
        std::fputs("quorvane-cli: db needs list, show ID, points ID or export (see --help)\n",
                   stderr);
        return false;
    }
    settings->subcommand = args[0];
    const std::string& sub = settings->subcommand;
    // The two groups exclude each other: filters take options and no positional argument, ids take
    // exactly one.
    const bool filters = sub == "list" || sub == "export";
    const bool takesId = sub == "show" || sub == "points";
    if (!filters && !takesId) {
        std::fprintf(stderr, "quorvane-cli: db: unknown subcommand '%s' (see --help)\n",
                     sub.c_str());
        return false;
    }
    QCommandLineParser parser;
    parser.addOption({"database", "database URL", "URL"});
    if (filters) {
        parser.addOptions({{"method", "method name", "M"},
                           {"sample", "sample id", "S"},
                           {"since", "date", "DATE"},
                           {"text", "text", "T"},
                           {"limit", "count", "N"}});
    }
    // points and export have no --json, so the parser refuses it there; export chooses its form
    // with --format.
    if (sub == "list" || sub == "show") {
        parser.addOption({"json", "JSON"});
    }
    if (sub == "export") {
        parser.addOptions({{"format", "csv or json", "FORMAT"}, {"out", "file", "FILE"}});
    }
    QStringList arguments{"db"};
    // Starts at 1 because args[0] is the subcommand; "db" stands where parse() expects the
    // program's name. Latin-1 keeps each byte as one character, for Bytes to turn back.
    for (std::size_t i = 1; i < args.size(); ++i) {
        arguments << QString::fromLatin1(args[i].data(), static_cast<qsizetype>(args[i].size()));
    }
    if (!parser.parse(arguments)) {
        return Refuse(sub, parser.errorText().toStdString());
    }
    const QStringList positional = parser.positionalArguments();
    if (takesId) {
        if (positional.size() != 1) {
            return Refuse(sub, "needs one determination id");
        }
        if (!ParseId(Bytes(positional[0]), &settings->id)) {
            return Refuse(sub, "'" + Bytes(positional[0]) + "' is not a determination id");
        }
    } else if (!positional.isEmpty()) {
        return Refuse(sub, "unexpected argument '" + Bytes(positional[0]) + "'");
    }
    if (parser.isSet("database")) {
        settings->databaseUrl = Bytes(parser.value("database"));
        // An empty databaseUrl stands for the default, so an explicit --database "" has to be
        // refused here or it would silently open the default database.
        if (settings->databaseUrl.empty()) {
            return Refuse(sub, "--database needs a URL");
        }
    }
    settings->json = (sub == "list" || sub == "show") && parser.isSet("json");
    if (filters) {
        DeterminationFilter& filter = settings->filter;
        // An option that was not given yields an empty string, which leaves that part of the
        // filter empty.
        filter.methodName = Bytes(parser.value("method"));
        filter.sampleId = Bytes(parser.value("sample"));
        filter.text = Bytes(parser.value("text"));
        filter.since = Bytes(parser.value("since"));
        std::string normalised;
        if (!filter.since.empty() && !NormaliseSince(filter.since, &normalised)) {
            return Refuse(sub, "--since: '" + filter.since +
                                   "' is not a date (2026-05-01) or an ISO 8601 time");
        }
        // Without --limit the filter keeps the limit it was constructed with.
        if (parser.isSet("limit")) {
            std::string reason;
            if (!ReadCountOption(Bytes(parser.value("limit")), 1, kMaxListLimit, &filter.limit,
                                 &reason)) {
                return Refuse(sub, "--limit: " + reason);
            }
        }
    }
    if (sub == "export") {
        settings->format = Bytes(parser.value("format"));
        settings->outPath = Bytes(parser.value("out"));
        // A missing --format is an empty string and ends here as well; there is no default format.
        if (settings->format != "csv" && settings->format != "json") {
            return Refuse(sub, "--format must be csv or json");
        }
        if (settings->outPath.empty()) {
            return Refuse(sub, "needs --out FILE");
        }
    }
    return true;
}

// Joins the results with "; ". With A at 1.25, two decimals and the unit "%", then B without a
// value or unit, it gives "A 1.25 %; B not computed". No results at all give "-", so the column is
// never blank.
std::string ResultsText(const std::vector<RecordedResult>& results) {
    std::string text;
    for (const RecordedResult& result : results) {
        if (!text.empty()) {
            text += "; ";
        }
        text += result.name + " " +
                (result.value ? FormatDecimals(*result.value, result.decimals)
                              : std::string("not computed"));
        if (!result.unit.empty()) {
            text += " " + result.unit;
        }
    }
    return text.empty() ? "-" : text;
}

// The unit brings its own leading space, so 0.1 with " mol/l" gives "0.1 mol/l", and a missing
// value gives a bare "-" with no unit after it.
std::string OptionalText(const std::optional<double>& value, const std::string& unit) {
    return value ? ShortestNumber(*value) + unit : std::string("-");
}

// One line per determination, its columns two spaces apart. The marks bring their own leading
// spaces, so a row without any ends right after its results.
void PrintSummary(const DeterminationSummary& row) {
    // The marks after the results, so that a row without them reads as it always did.
    std::string marks;
    if (row.invalid) {
        marks += "  [invalid]";
    }
    if (row.review != ReviewState::kNone) {
        marks += std::string("  [") + ReviewStateName(row.review) + "]";
    }
    std::printf("%lld  %s  %s  %s v%d  %s  %s%s\n", static_cast<long long>(row.id),
                row.startedAt.c_str(), row.sampleId.c_str(), row.methodName.c_str(),
                row.methodVersion, StatusName(row.status), ResultsText(row.results).c_str(),
                marks.c_str());
}

// Unlike the text row, this gives the value unrounded with its decimals beside it, and null when
// it was not computed, so a reader can tell that from zero. invalid and review are present in
// every object.
QJsonObject SummaryToJson(const DeterminationSummary& row) {
    QJsonArray results;
    for (const RecordedResult& r : row.results) {
        results.append(
            QJsonObject{{"name", QString::fromStdString(r.name)},
                        {"value", r.value ? QJsonValue(*r.value) : QJsonValue(QJsonValue::Null)},
                        {"unit", QString::fromStdString(r.unit)},
                        {"decimals", r.decimals}});
    }
    return {{"id", static_cast<qint64>(row.id)},
            {"started_at", QString::fromStdString(row.startedAt)},
            {"sample_id", QString::fromStdString(row.sampleId)},
            {"method_name", QString::fromStdString(row.methodName)},
            {"method_version", row.methodVersion},
            {"status", QString::fromLatin1(StatusName(row.status))},
            {"results", results},
            {"invalid", row.invalid},
            {"review", QString::fromLatin1(ReviewStateName(row.review))}};
}

// Prints the header, the number of points, every evaluation from first to last, and then the
// marks. The points themselves are left to the points subcommand.
void PrintDetermination(const Determination& d) {
    const DeterminationHeader& h = d.header;
    std::printf("Determination %lld\n", static_cast<long long>(d.id));
    std::printf(
        "Sample: %s, %s\n", h.sampleId.c_str(),
        OptionalText(h.sampleSize, std::string(" ") + SampleUnitName(h.sampleUnit)).c_str());
    if (!h.comment.empty()) {
        std::printf("Comment: %s\n", h.comment.c_str());
    }
    std::printf("Method: %s, version %d\n", h.methodName.c_str(), h.methodVersion);
    std::printf("Titrant: %s, %s, titer %s, blank %s\n", h.titrantName.c_str(),
                OptionalText(h.titrantMolPerL, " mol/l").c_str(), OptionalText(h.titer, "").c_str(),
                OptionalText(h.blankMl, " ml").c_str());
    std::printf("Instrument: %s %s %s\n", h.instrumentPort.c_str(), h.instrumentDevice.c_str(),
                h.boxIdentity.c_str());
    std::printf("Operator: %s; Quorvane %s%s\n", h.osUser.c_str(), h.programVersion.c_str(),
                h.imported ? "; imported from a data file" : "");
    std::printf("Started: %s\n", h.startedAt.c_str());
    // A determination without an end time shows "-"; the fault text follows the status after a
    // colon only when there is one.
    std::printf("Ended: %s, %s%s%s\n", d.endedAt.empty() ? "-" : d.endedAt.c_str(),
                StatusName(d.status), d.faultText.empty() ? "" : ": ", d.faultText.c_str());
    std::printf("Points: %zu\n", d.points.size());
    for (const Evaluation& e : d.evaluations) {
        // The last evaluation is the current one. The test compares addresses, so the loop must go
        // on using a reference: a copy would never match.
        const bool current = &e == &d.evaluations.back();
        std::printf("Evaluation %d%s: %s by %s, %s\n", e.number, current ? " (current)" : "",
                    e.createdAt.c_str(), e.osUser.c_str(), e.reason.c_str());
        for (const RecordedEndpoint& ep : e.endpoints) {
            std::printf("  EP%d %s ml %s mV", ep.number, FormatDecimals(ep.volumeMl, 3).c_str(),
                        FormatDecimals(ep.potentialMv, 1).c_str());
            // An endpoint without a pH leaves the column out instead of printing a dash.
            if (ep.ph) {
                std::printf(" pH %s", FormatDecimals(*ep.ph, 2).c_str());
            }
            std::printf("\n");
        }
        std::printf("  %s\n", ResultsText(e.results).c_str());
    }
    if (d.invalidation) {
        std::printf("Invalid: %s by %s: %s\n", d.invalidation->invalidatedAt.c_str(),
                    d.invalidation->osUser.c_str(), d.invalidation->reason.c_str());
    }
    std::printf("Review: %s\n", ReviewStateName(d.Review()));
    // Each pair holds a pointer to an optional signature: *signature asks whether it is there, and
    // (*signature)-> reaches its fields. A missing signature prints no line; the Review line above
    // still gives the state.
    for (const auto& [step, signature] :
         {std::pair{"Reviewed", &d.reviewed}, std::pair{"Approved", &d.approved}}) {
        if (*signature) {
            std::printf("%s: %s by %s%s%s\n", step, (*signature)->signedAt.c_str(),
                        (*signature)->osUser.c_str(), (*signature)->comment.empty() ? "" : ": ",
                        (*signature)->comment.c_str());
        }
    }
}

// fwrite may only fill the stream's buffer, so a full disk or a closed pipe can first show in the
// flush; both must succeed. Empty bytes count as success.
bool WriteStandardOutput(const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::fflush(stdout) == 0;
}

// The status for a failure after parsing, with the reason on standard error.
int Fail(const std::string& error) {
    std::fprintf(stderr, "quorvane-cli: %s\n", error.c_str());
    return kExitFailed;
}

// No matching determination is not a failure: the text form prints nothing, the JSON form an empty
// array, and the status is kExitOk.
int RunList(DeterminationStore& store, const DbSettings& settings) {
    std::vector<DeterminationSummary> rows;
    std::string error;
    if (!store.List(settings.filter, &rows, &error)) {
        return Fail(error);
    }
    if (settings.json) {
        QJsonArray array;
        for (const DeterminationSummary& row : rows) {
            array.append(SummaryToJson(row));
        }
        WriteStandardOutput(QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString());
        return kExitOk;
    }
    for (const DeterminationSummary& row : rows) {
        PrintSummary(row);
    }
    return kExitOk;
}

// Both subcommands need the same loaded determination, so they share the load and part afterwards.
int RunShowOrPoints(DeterminationStore& store, const DbSettings& settings) {
    Determination d;
    std::string error;
    if (!store.Load(settings.id, &d, &error)) {
        return Fail(error);
    }
    // Only data lines go to standard output, with no heading, so the output can be redirected into
    // a data file. A determination without points gives empty output and kExitOk.
    if (settings.subcommand == "points") {
        // The data file's own lines: the bytes a save of these points writes.
        std::string bytes;
        for (const RecordedPoint& point : d.points) {
            AppendDataFileLine(bytes, point.volumeMl, point.potentialMv);
        }
        return WriteStandardOutput(bytes) ? kExitOk : kExitFailed;
    }
    if (settings.json) {
        WriteStandardOutput(QJsonDocument(DeterminationToJson(d, true, true))
                                .toJson(QJsonDocument::Indented)
                                .toStdString());
        return kExitOk;
    }
    PrintDetermination(d);
    return kExitOk;
}

// For each determination of a series: the series, its replicate and its sample's
// statistics for the determination's first result.
bool SeriesColumns(const Database& db, const std::vector<Determination>& determinations,
                   std::vector<std::optional<ExportSeriesColumns>>* columns, std::string* error) {
    SeriesStore store(db);
    // Keeps each series with its statistics by id. An export often holds many runs of one series,
    // and this way the series is loaded and computed once.
    std::map<std::int64_t, std::pair<Series, SeriesStatistics>> loaded;
    for (const Determination& d : determinations) {
        std::int64_t seriesId = 0;
        int position = 0;
        // SeriesOf answers false both for a determination outside any series and for a failure;
        // only the text in error tells them apart, so text left from before must be cleared.
        error->clear();
        if (!store.SeriesOf(d.id, &seriesId, &position, error)) {
            if (!error->empty()) {
                return false;
            }
            // An empty entry holds the place: columns gets one entry per determination, in the
            // same order, and the two are matched by index.
            columns->push_back(std::nullopt);
            continue;
        }
        if (loaded.count(seriesId) == 0) {
            Series series;
            if (!store.Load(seriesId, &series, error)) {
                return false;
            }
            Method method;
            std::string ignored;
            // A method that can no longer be loaded does not stop the export. It is reset to a
            // default Method, since the failed load may have filled part of it, and the statistics
            // are computed with that.
            if (!MethodStore().Load(series.methodName, &method, &ignored)) {
                method = Method{};
            }
            // Computed before the next line moves series into the map; after the move it would see
            // an emptied series.
            const SeriesStatistics statistics = ComputeSeriesStatistics(series, method);
            loaded.emplace(seriesId, std::pair{std::move(series), statistics});
        }
        const auto& [series, statistics] = loaded.at(seriesId);
        ExportSeriesColumns fields;
        fields.seriesId = seriesId;
        // Finds the run that is this determination, to take its replicate number; without a match
        // the field keeps its default.
        for (const SeriesRun& run : series.runs) {
            if (run.determinationId == d.id) {
                fields.replicate = run.replicate;
            }
        }
        // The last evaluation is the current one; back() must not be called on an empty list,
        // hence the null.
        const std::vector<RecordedResult>* results =
            d.evaluations.empty() ? nullptr : &d.evaluations.back().results;
        // position is the sample's index in the statistics. The cast also makes a negative
        // position a huge number, which fails the test instead of indexing before the start.
        if (results != nullptr && !results->empty() &&
            static_cast<std::size_t>(position) < statistics.samples.size()) {
            for (const ResultStatistics& s : statistics.samples[position].results) {
                // Name and unit must both agree, so a mean in one unit is never set beside a
                // result in another. Without a match the statistics fields keep their defaults.
                if (s.name == results->front().name && s.unit == results->front().unit) {
                    fields.n = static_cast<int>(s.values.size());
                    fields.mean = s.mean;
                    fields.sd = s.sd;
                    fields.rsdPercent = s.rsdPercent;
                }
            }
        }
        columns->push_back(fields);
    }
    return true;
}

// Works in the order check the path, read everything, format, write. A bad path is told before a
// long read, and the output is not written until every determination has loaded.
int RunExport(const Database& db, DeterminationStore& store, const DbSettings& settings) {
    if (std::string reason; !CheckOutputPath(settings.outPath, &reason)) {
        return CannotWrite("db export", settings.outPath, reason);
    }
    std::vector<DeterminationSummary> rows;
    std::string error;
    if (!store.List(settings.filter, &rows, &error)) {
        return Fail(error);
    }
    // Sized in advance and filled by index, so the export keeps the order of the list.
    std::vector<Determination> determinations(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!store.Load(rows[i].id, &determinations[i], &error, false)) {
            return Fail(error);
        }
    }
    std::vector<std::optional<ExportSeriesColumns>> series;
    // Only the CSV has series columns; for JSON the series are not looked up and the vector stays
    // empty.
    if (settings.format == "csv" && !SeriesColumns(db, determinations, &series, &error)) {
        return Fail(error);
    }
    const std::string bytes = settings.format == "csv" ? FormatCsvExport(determinations, series)
                                                       : FormatJsonExport(determinations);
    if (std::string reason; !WriteOutputFile(settings.outPath, bytes, &reason)) {
        return CannotWrite("db export", settings.outPath, reason);
    }
    // The path is printed only once the file is written, so a script can take it as the sign of
    // success.
    std::printf("%s\n", settings.outPath.c_str());
    return kExitOk;
}

}  // namespace

// Sends subcommands with their own argument parsing on before ParseArguments, which would refuse
// their names as unknown. The rest are parsed first, and only then is the database opened.
int RunDbCommand(const std::vector<std::string>& args) {
    // Evaluating again and reporting have files of their own.
    if (!args.empty() && (args[0] == "recalc" || args[0] == "report")) {
        // The callee expects the arguments after the subcommand, so its name is dropped.
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        return args[0] == "recalc" ? RunDbRecalcCommand(rest) : RunDbReportCommand(rest);
    }
    if (!args.empty() && args[0] == "stats") {
        return RunDbStatsCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    // The audit trail and the marks of good laboratory practice likewise.
    if (!args.empty() && (args[0] == "verify" || args[0] == "audit" || args[0] == "invalidate" ||
                          args[0] == "review" || args[0] == "approve")) {
        // One function serves five subcommands, so the name is passed along separately.
        return RunDbAuditCommand(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    }
    DbSettings settings;
    if (!ParseArguments(args, &settings)) {
        return kExitUsage;
    }
    std::string error;
    const std::unique_ptr<Database> db =
        OpenDatabase(ChooseDatabaseUrl(settings.databaseUrl), &error);
    if (db == nullptr) {
        return Fail(error);
    }
    // Uses *db, which is declared earlier and so outlives it.
    DeterminationStore store(*db);
    if (settings.subcommand == "list") {
        return RunList(store, settings);
    }
    if (settings.subcommand == "export") {
        return RunExport(*db, store, settings);
    }
    // Only show and points are left, since ParseArguments refused every other name.
    return RunShowOrPoints(store, settings);
}
