// series: samples titrated one after the other with one method, each replicate a
// determination tied to the series. run reads the samples from a CSV file and starts; resume
// goes on with a stopped series (the stopped determination is made again, the finished ones
// stay); list and show read them back with their statistics; review and approve sign its
// results.

#include <poll.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/format_number.h"
#include "cli/analysis_options.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/link_session.h"
#include "cli/series_report.h"
#include "cli/strict_number.h"
#include "cli/titrant_check.h"
#include "records/database.h"
#include "records/determination_export.h"
#include "records/determination_store.h"
#include "records/method_store.h"
#include "records/series.h"
#include "records/series_statistics.h"
#include "titration/titration_data.h"

namespace {

// Turns the arguments into a SeriesSettings, opens the database and works on it through a
// SeriesStore. A new series is stored before its first titration; run and resume then share one
// loop that takes the next missing replicate from the loaded series, waits for the beaker,
// titrates through RunMethodTitration, ties the determination to the series and loads the series
// again. What remains to be done is therefore read from the database, so a stopped series can go
// on in a later process. The reading subcommands compute the statistics of a loaded series and
// render both as text lines or as JSON, and the PDF report takes the same text lines.
constexpr int kMaxTickMs = 3600 * 1000;
// StartSeries reads one byte more than this to notice a larger file. Its message says 4 MiB in
// words and has to change with this value.
constexpr std::size_t kMaxSeriesFileBytes = 4 * 1024 * 1024;
// A name of exactly 128 still passes, and so does an empty one, which is shown as "(no name)".
constexpr std::size_t kMaxSeriesNameLength = 128;

// Filled by ParseArguments and to be used only after it returned true. Fields whose option the
// subcommand does not take keep their defaults.
struct SeriesSettings {
    std::string subcommand;
    std::string databaseUrl;  // as given; empty: ChooseDatabaseUrl's choice
    std::string methodName;
    std::string samplesPath;  // the system's bytes, as given
    std::string seriesName;
    std::string outPath;
    std::string comment;  // review, approve
    // Positive for the subcommands that take an id; run and list leave it 0, and run gets its id
    // from SeriesStore::Create instead.
    std::int64_t id = 0;
    bool prompt = true;
    bool json = false;
    std::string tickMs;  // passed on to titrate as given
    // The pH calibration's options (--ph-calibration and the rest), checked here and passed on
    // to every run as given.
    std::vector<std::string> phArguments;
};

// The options of a pH calibration that a run takes (cli/analysis_options.h).
constexpr const char* kPhOptionNames[] = {
    "ph-calibration",    "temperature",       "buffer-set",         "sample-temperature",
    "min-slope-percent", "max-slope-percent", "max-zero-offset-mv", "max-buffer-residual-mv"};

// Returns false so that ParseArguments can refuse in one return statement. The other callers
// ignore the value and choose an exit status themselves.
bool Refuse(const std::string& subcommand, const std::string& reason) {
    std::fprintf(stderr, "quorvane-cli: series %s: %s\n", subcommand.c_str(), reason.c_str());
    return false;
}

// The whole text must be a positive decimal number that fits 64 bits. "12x" stops before the end,
// "0" fails the last test, and a number with too many digits sets ec. *id may already be
// overwritten when the result is false.
bool ParseId(const std::string& text, std::int64_t* id) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, *id);
    return !text.empty() && text[0] != '-' && ec == std::errc() && stop == end && *id > 0;
}

// Undoes the fromLatin1 in ParseArguments: Latin-1 maps each byte to one character and back, so a
// path or comment comes out with the bytes it was given in, whatever their encoding.
std::string Bytes(const QString& value) {
    return value.toLatin1().toStdString();
}

// Works from the subcommand outwards: which options exist, whether an id is needed, then the
// values. On false the reason is already on standard error, so the caller has only to return.
bool ParseArguments(const std::vector<std::string>& args, SeriesSettings* settings) {
    if (args.empty()) {
        std::fputs(
            "quorvane-cli: series needs run, resume ID, list, show ID, report ID, review ID or "
            "approve ID (see --help)\n",
            stderr);
        return false;
    }
    settings->subcommand = args[0];
    const std::string& sub = settings->subcommand;
    const bool runs = sub == "run" || sub == "resume";
    const bool signs = sub == "review" || sub == "approve";
    const bool takesId = sub == "resume" || sub == "show" || sub == "report" || signs;
    if (!runs && !takesId && sub != "list") {
        return Refuse(sub, "unknown subcommand (see --help)");
    }
    // Only the options of this subcommand are added, so that one belonging to another, such as
    // --out with show, is an unknown option and fails in parse.
    QCommandLineParser parser;
    parser.addOption({"database", "database URL", "URL"});
    if (runs) {
        parser.addOptions({{"no-prompt", "do not wait for Enter before each beaker"},
                           {"tick-ms", "tick period", "MS"}});
        AddPhOptions(&parser);
    }
    if (sub == "run") {
        parser.addOptions({{"method", "method", "NAME"},
                           {"samples", "samples file", "FILE"},
                           {"series-name", "name", "N"}});
    }
    if (sub == "list" || sub == "show") {
        parser.addOption({"json", "JSON"});
    }
    if (sub == "report") {
        parser.addOption({"out", "PDF file", "FILE"});
    }
    if (signs) {
        parser.addOption({"comment", "comment", "T"});
    }
    // The parser takes the first entry for the program's name and skips it, hence "series" here.
    // The loop starts at 1 because args[0] is the subcommand.
    QStringList arguments{"series"};
    for (std::size_t i = 1; i < args.size(); ++i) {
        arguments << QString::fromLatin1(args[i].data(), static_cast<qsizetype>(args[i].size()));
    }
    if (!parser.parse(arguments)) {
        return Refuse(sub, parser.errorText().toStdString());
    }
    // value() would silently take the last of several values, so a repeated option is refused. A
    // flag such as --json has no values to count and may be given twice.
    for (const QString& name : parser.optionNames()) {
        if (parser.values(name).size() > 1) {
            return Refuse(sub, "--" + name.toStdString() + " is given more than once");
        }
    }
    const QStringList positional = parser.positionalArguments();
    // Exactly one id here; run and list take no positional argument at all, so a stray word is
    // refused instead of ignored.
    if (takesId) {
        if (positional.size() != 1) {
            return Refuse(sub, "needs one series id");
        }
        if (!ParseId(Bytes(positional[0]), &settings->id)) {
            return Refuse(sub, "'" + Bytes(positional[0]) + "' is not a series id");
        }
    } else if (!positional.isEmpty()) {
        return Refuse(sub, "unexpected argument '" + Bytes(positional[0]) + "'");
    }
    settings->databaseUrl = parser.value("database").toStdString();
    // The subcommand is tested first because isSet warns about an option that was not added to the
    // parser.
    settings->json = (sub == "list" || sub == "show") && parser.isSet("json");
    if (signs) {
        settings->comment = Bytes(parser.value("comment"));
    }
    if (runs) {
        settings->prompt = !parser.isSet("no-prompt");
        if (parser.isSet("tick-ms")) {
            int tick = 0;
            std::string reason;
            // From 1 ms to 3 600 000 ms, which is one hour.
            if (!ReadCountOption(Bytes(parser.value("tick-ms")), 1, kMaxTickMs, &tick, &reason)) {
                return Refuse(sub, "--tick-ms '" + Bytes(parser.value("tick-ms")) + "': " + reason);
            }
            // Written anew from the parsed number. Without the option the text stays empty, and
            // RunSeries then leaves --tick-ms out of the run's arguments.
            settings->tickMs = std::to_string(tick);
        }
        // Refused here, before a series is made, rather than at its first beaker.
        PhOptions ph;
        std::string reason;
        // ph serves only this check and is dropped; each run reads the values again from the texts
        // collected below.
        if (!ReadPhOptions(parser, &ph, &reason)) {
            return Refuse(sub, reason);
        }
        // Builds a flat list of name and value pairs. An option that ReadPhOptions knows but
        // kPhOptionNames lacks would be checked here and then never reach a run, so a new one has
        // to be added in both places.
        for (const char* name : kPhOptionNames) {
            if (parser.isSet(name)) {
                settings->phArguments.insert(settings->phArguments.end(),
                                             {std::string("--") + name, Bytes(parser.value(name))});
            }
        }
    }
    if (sub == "run") {
        settings->methodName = parser.value("method").toStdString();
        settings->samplesPath = Bytes(parser.value("samples"));
        settings->seriesName = parser.value("series-name").toStdString();
        // An option that was left out and one given with an empty value look the same here, and
        // both are refused.
        if (settings->methodName.empty() || settings->samplesPath.empty()) {
            return Refuse(sub, "needs --method NAME and --samples FILE.csv");
        }
        if (settings->seriesName.size() > kMaxSeriesNameLength) {
            return Refuse(sub, "--series-name: longer than " +
                                   std::to_string(kMaxSeriesNameLength) + " characters");
        }
    }
    if (sub == "report") {
        settings->outPath = Bytes(parser.value("out"));
        if (settings->outPath.empty()) {
            return Refuse(sub, "needs --out FILE.pdf");
        }
    }
    return true;
}

// "12.500 ml"; empty without a size.
std::string SizeText(const SeriesSample& sample) {
    return sample.size ? FormatDecimals(*sample.size, 3) + " " + SampleUnitName(sample.unit) : "";
}

// Joins the results with commas, as in "EP1 0.1000 mol/l, EP2 not computed". A result without a
// value keeps its place in the list, so a failed evaluation stays visible.
std::string ResultsText(const std::vector<RecordedResult>& results) {
    std::string text;
    for (const RecordedResult& result : results) {
        text += text.empty() ? "" : ", ";
        text += result.name + " " +
                (result.value ? FormatDecimals(*result.value, result.decimals) : "not computed") +
                (result.unit.empty() ? "" : " " + result.unit);
    }
    return text;
}

std::string Optional(const std::optional<double>& value, int decimals) {
    return value ? FormatDecimals(*value, decimals) : "-";
}

// "EP1 [mol/l]: n 2, mean 0.1000, SD 0.0001, RSD 0.10 %, Grubbs G 1.15 <= 1.15"
std::string StatisticsLine(const ResultStatistics& s) {
    // Mean and SD get one decimal more than the single results: a result kept with 3 decimals
    // shows its mean with 4. The RSD has 2 decimals in every case.
    std::string line = s.name + (s.unit.empty() ? "" : " [" + s.unit + "]") + ": n " +
                       std::to_string(s.values.size()) + ", mean " +
                       Optional(s.mean, s.decimals + 1) + ", SD " + Optional(s.sd, s.decimals + 1) +
                       ", RSD " + (s.rsdPercent ? FormatDecimals(*s.rsdPercent, 2) + " %" : "-");
    // Without a critical value no test was made, and the line says why. With one but without a G,
    // the line says nothing about outliers.
    if (!s.grubbsCritical) {
        line += ", no outlier test (it needs 3 to 30 values, not all equal)";
    } else if (s.grubbsG) {
        // The outlier is an index from 0 while the text counts from 1, so index 2 reads "value 3
        // is an outlier".
        line += ", Grubbs G " + FormatDecimals(*s.grubbsG, 3) + (s.outlier ? " > " : " <= ") +
                FormatDecimals(*s.grubbsCritical, 3) +
                (s.outlier ? ": value " + std::to_string(*s.outlier + 1) + " is an outlier"
                           : ": no outlier");
    }
    if (!s.outsideLimits.empty()) {
        line += ", " + std::to_string(s.outsideLimits.size()) + " outside the method's limits";
    }
    return line;
}

// A missing value becomes JSON null, so the key stays in the object and a reader need not test for
// its presence.
QJsonValue Number(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

// The values go out unrounded, unlike those in StatisticsLine. The outlier and outside_limits are
// indexes from 0, so the same outlier is 2 here and "value 3" in the text.
QJsonObject StatisticsJson(const ResultStatistics& s) {
    QJsonArray values;
    for (const double value : s.values) {
        values.append(value);
    }
    QJsonArray outside;
    for (const std::size_t index : s.outsideLimits) {
        // The cast is needed because QJsonValue has no constructor for std::size_t, and the call
        // would be ambiguous.
        outside.append(static_cast<int>(index));
    }
    return QJsonObject{
        {"name", QString::fromStdString(s.name)},
        {"unit", QString::fromStdString(s.unit)},
        {"values", values},
        {"n", static_cast<int>(s.values.size())},
        {"mean", Number(s.mean)},
        {"sd", Number(s.sd)},
        {"rsd_percent", Number(s.rsdPercent)},
        {"grubbs_g", Number(s.grubbsG)},
        {"grubbs_critical", Number(s.grubbsCritical)},
        {"outlier", s.outlier ? QJsonValue(static_cast<int>(*s.outlier)) : QJsonValue()},
        {"outside_limits", outside},
    };
}

// The method the series runs with: the version it started with, or the newest for a series
// made before the version was kept.
bool LoadSeriesMethod(const Series& series, Method* method, std::string* error) {
    return series.methodVersion
               ? MethodStore().Load(series.methodName, *series.methodVersion, method, error)
               : MethodStore().Load(series.methodName, method, error);
}

// The method the series runs with, for its limits; without one there are none.
Method SeriesMethod(const Series& series) {
    Method method;
    std::string ignored;
    if (!LoadSeriesMethod(series, &method, &ignored)) {
        // Starts again from an empty method, so that nothing a failed load may have filled in
        // reaches the statistics. The error is dropped on purpose: a series can still be shown
        // when its method cannot be loaded.
        method = Method{};
    }
    return method;
}

// "Review: approved", then who signed each step when, as db show gives a determination's.
std::vector<std::string> ReviewLines(const Series& series) {
    std::vector<std::string> lines{std::string("Review: ") + ReviewStateName(series.Review())};
    for (std::string& line : SeriesSignatureLines(series)) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// A step not yet signed is null rather than an object with empty fields.
QJsonValue SignatureJson(const std::optional<Signature>& signature) {
    if (!signature) {
        return QJsonValue();
    }
    return QJsonObject{{"signed_at", QString::fromStdString(signature->signedAt)},
                       {"os_user", QString::fromStdString(signature->osUser)},
                       {"comment", QString::fromStdString(signature->comment)}};
}

// Tells whether one result of one replicate lies outside the limits. Name and unit must both
// match, since they identify a row of statistics together. indexAmongFinished counts the sample's
// finished replicates from 0 and is compared with the indexes in outsideLimits.
bool IsOutside(const SampleStatistics& sample, const std::string& name, const std::string& unit,
               int indexAmongFinished) {
    for (const ResultStatistics& s : sample.results) {
        if (s.name == name && s.unit == unit) {
            for (const std::size_t i : s.outsideLimits) {
                if (static_cast<int>(i) == indexAmongFinished) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The series in readable lines: the series, each sample with its replicates and their
// statistics, and the statistics over the samples.
std::vector<std::string> SeriesLines(const Series& series, const SeriesStatistics& statistics) {
    std::vector<std::string> lines;
    lines.push_back("series " + std::to_string(series.id) + ": " +
                    (series.name.empty() ? "(no name)" : series.name) + ", method " +
                    series.methodName + ", " + SeriesStatusName(series.status) + ", created " +
                    series.createdAt + " by " + series.osUser);
    // ReviewLines returns a vector by value and the loop keeps it alive, so its strings can be
    // moved out.
    for (std::string& line : ReviewLines(series)) {
        lines.push_back(std::move(line));
    }
    // statistics.samples runs parallel to series.samples, so p indexes both. The statistics must
    // have been computed from this same series.
    for (std::size_t p = 0; p < series.samples.size(); ++p) {
        const SeriesSample& sample = series.samples[p];
        const std::string size = SizeText(sample);
        lines.push_back("sample " + sample.sampleId + (size.empty() ? "" : ", " + size) + ", " +
                        std::to_string(FinishedReplicates(series, static_cast<int>(p))) + " of " +
                        std::to_string(sample.replicates) + " replicates" +
                        (sample.comment.empty() ? "" : ", " + sample.comment));
        // Counts only the finished runs of this sample, to match the indexes that IsOutside
        // compares. With runs finished, stopped, finished, the two finished ones get 0 and 1, and
        // the stopped one takes no index.
        int finished = 0;
        for (const SeriesRun& run : series.runs) {
            // The runs of all samples stand in one list and carry their sample's index as
            // position, so each sample picks out its own.
            if (run.position != static_cast<int>(p)) {
                continue;
            }
            std::string marks;
            if (run.status == DeterminationStatus::kFinished) {
                // One result outside its limits is enough to mark the whole replicate. Which
                // result it was can be seen from the statistics lines below the replicates.
                for (const RecordedResult& result : run.results) {
                    if (IsOutside(statistics.samples[p], result.name, result.unit, finished)) {
                        marks = " (outside the method's limits)";
                    }
                }
                // Raised only after the marks are set, so that the first finished replicate is
                // looked up with index 0.
                ++finished;
            }
            lines.push_back("  replicate " + std::to_string(run.replicate) + ": determination " +
                            std::to_string(run.determinationId) + ", " + StatusName(run.status) +
                            (run.results.empty() ? "" : ", ") + ResultsText(run.results) + marks);
        }
        for (const ResultStatistics& s : statistics.samples[p].results) {
            lines.push_back("  " + StatisticsLine(s));
        }
    }
    for (const ResultStatistics& s : statistics.overall) {
        lines.push_back("series, over the samples' means: " + StatisticsLine(s));
    }
    return lines;
}

void PrintSeries(const Series& series, const SeriesStatistics& statistics) {
    for (const std::string& line : SeriesLines(series, statistics)) {
        std::printf("%s\n", line.c_str());
    }
}

// Holds the same content as SeriesLines, but with plain values instead of rounded text. Runs carry
// no mark for the limits here; a reader finds them through outside_limits in the sample's
// statistics.
QJsonObject SeriesJson(const Series& series, const SeriesStatistics& statistics) {
    QJsonArray samples;
    for (std::size_t p = 0; p < series.samples.size(); ++p) {
        const SeriesSample& sample = series.samples[p];
        QJsonArray runs;
        for (const SeriesRun& run : series.runs) {
            if (run.position != static_cast<int>(p)) {
                continue;
            }
            QJsonArray results;
            for (const RecordedResult& result : run.results) {
                results.append(QJsonObject{{"name", QString::fromStdString(result.name)},
                                           {"value", Number(result.value)},
                                           {"unit", QString::fromStdString(result.unit)}});
            }
            // The id is converted to qint64 because std::int64_t can be a different type, such as
            // long on 64-bit Linux, for which QJsonValue has no constructor of its own.
            runs.append(QJsonObject{{"replicate", run.replicate},
                                    {"determination", qint64{run.determinationId}},
                                    {"status", StatusName(run.status)},
                                    {"results", results}});
        }
        QJsonArray stats;
        for (const ResultStatistics& s : statistics.samples[p].results) {
            stats.append(StatisticsJson(s));
        }
        samples.append(QJsonObject{{"sample_id", QString::fromStdString(sample.sampleId)},
                                   {"size", Number(sample.size)},
                                   {"unit", SampleUnitName(sample.unit)},
                                   {"comment", QString::fromStdString(sample.comment)},
                                   {"replicates", sample.replicates},
                                   {"runs", runs},
                                   {"statistics", stats}});
    }
    QJsonArray overall;
    for (const ResultStatistics& s : statistics.overall) {
        overall.append(StatisticsJson(s));
    }
    return QJsonObject{
        {"id", qint64{series.id}},
        {"name", QString::fromStdString(series.name)},
        {"method", QString::fromStdString(series.methodName)},
        {"method_version", series.methodVersion ? QJsonValue(*series.methodVersion) : QJsonValue()},
        {"status", SeriesStatusName(series.status)},
        {"created_at", QString::fromStdString(series.createdAt)},
        {"os_user", QString::fromStdString(series.osUser)},
        {"review", ReviewStateName(series.Review())},
        {"reviewed", SignatureJson(series.reviewed)},
        {"approved", SignatureJson(series.approved)},
        {"samples", samples},
        {"statistics", overall}};
}

// Waits for a line on standard input; false when a signal asked to stop or the input
// ended first (no beaker can be confirmed then). The wait looks at the signal each 200 ms,
// since the handler restarts a blocked read.
bool WaitForEnter(bool* inputEnded) {
    *inputEnded = false;
    // The signal is looked at before each wait, so one that arrived earlier ends the call without
    // reading any input.
    while (StopOnSignals::Signal() == 0) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 200);
        // 0 is the end of the 200 ms, a negative value an error such as an interruption by a
        // signal. Both lead back to the test of the signal.
        if (ready <= 0) {
            continue;
        }
        char c = 0;
        // Reads single bytes from the descriptor instead of using stdio, whose buffer could
        // swallow the lines meant for later beakers where poll does not see them. With two line
        // ends piped in, two beakers are confirmed, one per call. Text before the line end is
        // ignored.
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        // End of input and a read error are treated alike. A last line without a line end
        // therefore confirms nothing.
        if (got <= 0) {
            *inputEnded = true;
            return false;
        }
        if (c == '\n') {
            return true;
        }
    }
    return false;
}

// Runs the replicates the series still lacks, in order. The exit status.
int RunSeries(const Database& db, const SeriesSettings& settings, std::int64_t seriesId) {
    // Used by run for a new series and by resume for an old one. Both start from what the database
    // holds, so nothing about earlier runs needs to be passed in.
    SeriesStore store(db);
    DeterminationStore determinations(db);
    std::string error;
    // Captures error by reference, so it prints what the latest failed call has written there.
    const auto fail = [&error](const char* sub) {
        std::fprintf(stderr, "quorvane-cli: series %s: %s\n", sub, error.c_str());
        return kExitFailed;
    };
    const char* sub = settings.subcommand.c_str();
    Series series;
    if (!store.Load(seriesId, &series, &error)) {
        return fail(sub);
    }
    // Only a finished series is refused. One still marked running, because its process was killed,
    // can be resumed like a stopped one.
    if (series.status == SeriesStatus::kFinished) {
        std::fprintf(stderr, "quorvane-cli: series %s: series %lld is finished\n", sub,
                     static_cast<long long>(seriesId));
        return kExitFailed;
    }
    // Refused before the first beaker: a titer that cannot be used.
    {
        // Loaded for this check only; each run gets the method by name and version in its
        // arguments.
        Method method;
        if (!LoadSeriesMethod(series, &method, &error)) {
            return fail(sub);
        }
        if (!TakeMethodTitrant(db, &method, &error)) {
            return fail(sub);
        }
    }
    // Set after the checks, so that a refusal leaves the stored status as it was.
    if (!store.SetStatus(seriesId, SeriesStatus::kRunning, &error)) {
        return fail(sub);
    }
    // The replicates of all samples together: 3 samples with 2 each make 6. It serves the progress
    // line only; NextReplicate decides when the series is complete.
    int total = 0;
    for (const SeriesSample& sample : series.samples) {
        total += sample.replicates;
    }
    StopOnSignals stopOnSignals;  // between the runs; each run installs its own
    // NextReplicate looks at the loaded series alone. Without the new load after each run it would
    // offer the same replicate again.
    while (const std::optional<std::pair<int, int>> next = NextReplicate(series)) {
        const auto [position, replicate] = *next;
        // A copy: the series is read again after the run.
        const SeriesSample sample = series.samples[static_cast<std::size_t>(position)];
        const std::string size = SizeText(sample);
        std::printf("Next beaker: sample %s%s%s, replicate %d of %d.%s\n", sample.sampleId.c_str(),
                    size.empty() ? "" : ", ", size.c_str(), replicate, sample.replicates,
                    settings.prompt ? " Press Enter when it is in place." : "");
        // The prompt must be visible before the wait, also when standard output is a pipe and
        // therefore fully buffered.
        std::fflush(stdout);
        int signal = 0;
        if (settings.prompt) {
            bool inputEnded = false;
            if (!WaitForEnter(&inputEnded)) {
                signal = StopOnSignals::Signal();
                if (inputEnded) {
                    std::fputs(
                        "quorvane-cli: series: standard input ended before the beaker "
                        "was confirmed\n",
                        stderr);
                }
            }
            // WaitForEnter also returns false on a signal, so both causes are told apart here.
            // Either way no titration has begun for this beaker, and resume offers the same
            // replicate again.
            if (signal != 0 || inputEnded) {
                store.SetStatus(seriesId, SeriesStatus::kStopped, &error);
                std::printf("series %lld stopped: quorvane-cli series resume %lld goes on\n",
                            static_cast<long long>(seriesId), static_cast<long long>(seriesId));
                // A signal takes precedence in the exit status, so that a calling script can tell
                // an interruption from a failure.
                return signal != 0 ? kExitSignalBase + signal : kExitFailed;
            }
        }
        // The database pair stands last so that the resize below can cut it off and keep the first
        // four entries, the method and the sample id with their names.
        std::vector<std::string> args{"--method",      series.methodName, "--sample-id",
                                      sample.sampleId, "--database",      settings.databaseUrl};
        // Without --database the option is left out, rather than passed with an empty URL, and the
        // run makes its own choice.
        if (settings.databaseUrl.empty()) {
            args.resize(4);
        }
        // Every run of the series is titrated and evaluated as the first was, whatever the
        // method became since.
        if (series.methodVersion) {
            args.insert(args.end(), {"--method-version", std::to_string(*series.methodVersion)});
        }
        if (sample.size) {
            args.insert(args.end(), {"--sample-size", ShortestNumber(*sample.size)});
        }
        if (!sample.comment.empty()) {
            args.insert(args.end(), {"--sample-comment", sample.comment});
        }
        if (!settings.tickMs.empty()) {
            args.insert(args.end(), {"--tick-ms", settings.tickMs});
        }
        args.insert(args.end(), settings.phArguments.begin(), settings.phArguments.end());
        // The titration data are global and outlive a run, so the previous beaker's points have to
        // go before the next titration starts.
        ClearPoints(g_titrationData);
        // Stays 0 when the run ends before it has a determination; there is then nothing to tie to
        // the series.
        std::int64_t determinationId = 0;
        const int status = RunMethodTitration(args, &determinationId);
        // Kept apart from the run's status: a signal stops the series even when the determination
        // itself still finished.
        signal = StopOnSignals::Signal();
        // Stopped and failed determinations are tied to the series too, since any id above 0
        // passes. This comes before the new load, which has to see the run.
        if (determinationId > 0 &&
            !store.AddRun(seriesId, position, replicate, determinationId, &error)) {
            return fail(sub);
        }
        if (!store.Load(seriesId, &series, &error)) {
            return fail(sub);
        }
        int done = 0;
        for (std::size_t p = 0; p < series.samples.size(); ++p) {
            // Capped per sample so that surplus replicates cannot hide missing ones: 3 finished
            // where 2 are wanted count as 2.
            done += std::min(FinishedReplicates(series, static_cast<int>(p)),
                             series.samples[p].replicates);
        }
        // The new run is expected last in the list. Comparing the ids keeps an earlier
        // determination from being reported as this one when the run produced none.
        if (!series.runs.empty() && series.runs.back().determinationId == determinationId) {
            const SeriesRun& run = series.runs.back();
            std::printf("sample %s, replicate %d: determination %lld %s%s%s\n",
                        sample.sampleId.c_str(), replicate, static_cast<long long>(determinationId),
                        StatusName(run.status), run.results.empty() ? "" : ": ",
                        ResultsText(run.results).c_str());
        }
        std::printf("series %lld: %d of %d determinations done\n", static_cast<long long>(seriesId),
                    done, total);
        std::fflush(stdout);
        // Judged by the status stored with the determination, not by the exit status of the run.
        const bool finished = !series.runs.empty() &&
                              series.runs.back().determinationId == determinationId &&
                              series.runs.back().status == DeterminationStatus::kFinished;
        // One unfinished replicate stops the whole series instead of moving on to the next beaker.
        // If a signal comes during the very last replicate and that one still finishes, the series
        // is marked stopped; resume then finds nothing left to run and marks it finished.
        if (!finished || signal != 0) {
            store.SetStatus(seriesId, SeriesStatus::kStopped, &error);
            std::printf("series %lld stopped: quorvane-cli series resume %lld goes on\n",
                        static_cast<long long>(seriesId), static_cast<long long>(seriesId));
            // A stopped series must not exit as a success, so an unfinished determination whose
            // run reported kExitOk is turned into a failure.
            return signal != 0 ? kExitSignalBase + signal
                               : (status != kExitOk ? status : kExitFailed);
        }
    }
    // Reached once no replicate is missing, also straight away on a resume where all were done
    // before.
    if (!store.SetStatus(seriesId, SeriesStatus::kFinished, &error)) {
        return fail(sub);
    }
    // The loaded copy predates the change in the database and is set by hand, so that the printed
    // heading says finished.
    series.status = SeriesStatus::kFinished;
    PrintSeries(series, ComputeSeriesStatistics(series, SeriesMethod(series)));
    return kExitOk;
}

// series run: reads and checks the samples and the method, then makes the series.
int StartSeries(const Database& db, const SeriesSettings& settings) {
    Method method;
    std::string error;
    if (const std::string why = MethodNameError(settings.methodName); !why.empty()) {
        Refuse("run", "--method '" + settings.methodName + "': " + why);
        return kExitUsage;
    }
    // Loads the newest version. Its number goes into Create below and binds all later runs of the
    // series to it, even if the method is changed before a resume.
    if (!MethodStore().Load(settings.methodName, &method, &error)) {
        Refuse("run", "--method '" + settings.methodName + "': " + error);
        return kExitUsage;
    }
    // The path still has the bytes of the command line and is decoded here in the system's
    // encoding.
    QFile file(QString::fromLocal8Bit(settings.samplesPath.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        Refuse("run",
               "cannot read " + settings.samplesPath + ": " + file.errorString().toStdString());
        return kExitUsage;
    }
    // The extra byte tells a full file from one that is too large: 4194304 bytes are accepted,
    // 4194305 are not. No more than that is held in memory, however large the file is.
    const QByteArray bytes = file.read(static_cast<qint64>(kMaxSeriesFileBytes) + 1);
    if (static_cast<std::size_t>(bytes.size()) > kMaxSeriesFileBytes) {
        Refuse("run", settings.samplesPath + ": larger than 4 MiB");
        return kExitUsage;
    }
    std::vector<SeriesSample> samples;
    std::vector<std::string> errors;
    // All errors found are printed, not just the first, so that a file can be corrected in one
    // pass.
    if (!ReadSeriesCsv(bytes, &samples, &errors)) {
        for (const std::string& line : errors) {
            // "FILE:4: replicates ...", as a compiler names a line.
            const bool numbered = line.rfind("line ", 0) == 0;
            std::fprintf(stderr, "quorvane-cli: series run: %s:%s%s\n",
                         settings.samplesPath.c_str(), numbered ? "" : " ",
                         line.c_str() + (numbered ? 5 : 0));
        }
        return kExitUsage;
    }
    for (const SeriesSample& sample : samples) {
        // Sizes are not converted between units, so a sample in another unit than the method's is
        // refused.
        if (sample.unit != method.sampleUnit) {
            Refuse("run", "sample " + sample.sampleId + " is measured in " +
                              SampleUnitName(sample.unit) + ", the method '" + method.name +
                              "' in " + SampleUnitName(method.sampleUnit));
            return kExitUsage;
        }
    }
    // RunSeries checks the titrant again, since resume enters there directly. Doing it here as
    // well keeps a series from being created that could not start.
    if (!TakeMethodTitrant(db, &method, &error)) {
        Refuse("run", error);
        return kExitFailed;
    }
    SeriesStore store(db);
    std::int64_t id = 0;
    if (!store.Create(settings.seriesName, method.name, method.version, samples, &id, &error)) {
        Refuse("run", error);
        return kExitFailed;
    }
    // Printed and flushed before the first beaker, so that the id needed for resume is known even
    // if the process is killed later.
    std::printf("series %lld\n", static_cast<long long>(id));
    std::fflush(stdout);
    return RunSeries(db, settings, id);
}

}  // namespace

// Arguments are checked completely before the database is opened, so a mistyped command never
// touches it. run and resume leave early; the subcommands after them share one store.
int RunSeriesCommand(const std::vector<std::string>& args) {
    SeriesSettings settings;
    if (!ParseArguments(args, &settings)) {
        return kExitUsage;
    }
    std::string error;
    const std::unique_ptr<Database> db =
        OpenDatabase(ChooseDatabaseUrl(settings.databaseUrl), &error);
    if (!db) {
        Refuse(settings.subcommand, error);
        return kExitFailed;
    }
    const std::string& sub = settings.subcommand;
    if (sub == "run") {
        return StartSeries(*db, settings);
    }
    if (sub == "resume") {
        return RunSeries(*db, settings, settings.id);
    }
    SeriesStore store(*db);
    if (sub == "review" || sub == "approve") {
        // The store decides whether the series may be signed, and its reason is printed when it
        // refuses.
        if (!(sub == "review" ? store.Review(settings.id, settings.comment, &error)
                              : store.Approve(settings.id, settings.comment, &error))) {
            Refuse(sub, error);
            return kExitFailed;
        }
        std::printf("series %lld %s\n", static_cast<long long>(settings.id),
                    sub == "review" ? "reviewed" : "approved");
        return kExitOk;
    }
    if (sub == "list") {
        std::vector<Series> rows;
        if (!store.List(&rows, &error)) {
            Refuse(sub, error);
            return kExitFailed;
        }
        // Filled only with --json; the text form prints each row as it goes.
        QJsonArray json;
        for (const Series& series : rows) {
            if (settings.json) {
                json.append(QJsonObject{{"id", qint64{series.id}},
                                        {"name", QString::fromStdString(series.name)},
                                        {"method", QString::fromStdString(series.methodName)},
                                        {"status", SeriesStatusName(series.status)},
                                        {"created_at", QString::fromStdString(series.createdAt)},
                                        {"review", ReviewStateName(series.Review())}});
            } else {
                // Marked as db list marks a determination; an unsigned series has no mark.
                const std::string mark =
                    series.Review() == ReviewState::kNone
                        ? ""
                        : std::string("  [") + ReviewStateName(series.Review()) + "]";
                std::printf("%lld  %s  %s  %s  %s%s\n", static_cast<long long>(series.id),
                            series.createdAt.c_str(), series.methodName.c_str(),
                            SeriesStatusName(series.status), series.name.c_str(), mark.c_str());
            }
        }
        // Without any series this still prints an empty array, where the text form prints nothing.
        if (settings.json) {
            std::fputs(QJsonDocument(json).toJson().constData(), stdout);
        }
        return kExitOk;
    }
    // Only show and report get this far, and both need the loaded series with its statistics.
    Series series;
    if (!store.Load(settings.id, &series, &error)) {
        Refuse(sub, error);
        return kExitFailed;
    }
    const SeriesStatistics statistics = ComputeSeriesStatistics(series, SeriesMethod(series));
    if (sub == "show") {
        if (settings.json) {
            std::fputs(QJsonDocument(SeriesJson(series, statistics)).toJson().constData(), stdout);
        } else {
            PrintSeries(series, statistics);
        }
        return kExitOk;
    }
    if (!WriteSeriesReport(series.id, SeriesLines(series, statistics), settings.outPath, &error)) {
        return CannotWrite("series report", settings.outPath, error);
    }
    // The path goes to standard output on success only, so a script can take it from there.
    std::printf("%s\n", settings.outPath.c_str());
    return kExitOk;
}
