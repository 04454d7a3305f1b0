// db stats: the statistics of the current results of the determinations the filters of db
// list let through, by sample (its replicates) and for the whole series, with Grubbs' test
// named in the output, and every result outside its method's limits. Invalid determinations
// are left out and counted.

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/format_number.h"
#include "analysis/statistics.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/strict_number.h"
#include "records/database.h"
#include "records/determination_store.h"
#include "records/method.h"

namespace {

// Sums up the current results of the listed determinations, as text or as JSON. One pass over the
// rows fills a column of values per result name and unit, in order of first appearance, and a list
// of the results outside their method's limits; invalid rows are just counted. The statistics are
// worked out from the columns at output time, once by sample and once with all values of a column
// in a single group. Both output forms read the same columns and list, so a change to the pass
// affects both.
std::string Bytes(const QString& value) {
    return value.toLatin1().toStdString();
}

// For faults in the arguments only; database faults below print their own message and return
// kExitFailed.
int Refuse(const std::string& reason) {
    std::fprintf(stderr, "quorvane-cli: db stats: %s\n", reason.c_str());
    return kExitUsage;
}

// One result's values, by result name and unit.
struct Column {
    std::string name;
    std::string unit;
    // Taken from the first row that has this result; later rows with another setting do not change
    // it.
    int decimals = 2;
    // In row order, each tagged with its sample id, which is the group the statistics go by.
    std::vector<GroupedValue> values;
};

// One result beyond a limit. The value is text already formatted with the result's own decimals
// and unit, while low and high stay numbers, so that JSON can carry them unrounded.
struct OutsideLimit {
    std::int64_t id;
    std::string name;
    std::string value;
    LimitVerdict verdict;
    double low;
    double high;
};

// A statistic without a value is shown as "-", so it cannot be mistaken for zero.
std::string Shown(const std::optional<double>& value, int decimals) {
    return value ? FormatDecimals(*value, decimals) : std::string("-");
}

// The sign printed follows the test's own outcome, not the rounded numbers, so G and G_crit can
// look equal at four decimals and still be told apart. The suspect index counts from 0 and is
// printed from 1: suspect 2 reads "value 3 is an outlier".
std::string GrubbsText(const GrubbsOutcome& g) {
    if (!g.applied) {
        return std::string(kGrubbsTestName) + ": not applied (" + g.why + ")";
    }
    return std::string(kGrubbsTestName) + ": G " + FormatDecimals(g.g, 4) +
           (g.outlier ? " > " : " <= ") + "G_crit " + FormatDecimals(g.gCritical, 4) +
           (g.outlier ? ", value " + std::to_string(g.suspect + 1) + " is an outlier"
                      : ", no outlier");
}

QJsonValue JsonNumber(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Each key is present whatever the outcome: a statistic without a value, or the G values of a test
// that was not applied, become null, so a reader of the JSON need not check for missing keys.
QJsonObject GroupJson(const GroupStatistics& s) {
    const GrubbsOutcome& g = s.grubbs;
    return {{"group", QString::fromStdString(s.group)},
            {"n", s.description.n},
            {"mean", JsonNumber(s.description.mean)},
            {"sd", JsonNumber(s.description.standardDeviation)},
            {"rsd_percent", JsonNumber(s.description.relativeSdPercent)},
            {"outlier_test", QString::fromLatin1(kGrubbsTestName)},
            {"outlier_test_applied", g.applied},
            {"g", g.applied ? QJsonValue(g.g) : QJsonValue(QJsonValue::Null)},
            {"g_critical", g.applied ? QJsonValue(g.gCritical) : QJsonValue(QJsonValue::Null)},
            // 1-based among the group's values, in the list's order (newest first).
            {"outlier", g.outlier ? QJsonValue(g.suspect + 1) : QJsonValue(QJsonValue::Null)}};
}

}  // namespace

int RunDbStatsCommand(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.addOptions({{"database", "database URL", "URL"},
                       {"method", "method name", "M"},
                       {"sample", "sample id", "S"},
                       {"since", "date", "DATE"},
                       {"text", "text", "T"},
                       {"limit", "count", "N"},
                       {"json", "JSON"}});
    // The parser takes the first entry as the program name and skips it, so the real arguments
    // must follow one.
    QStringList arguments{"db"};
    for (const std::string& arg : args) {
        arguments << QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
    }
    if (!parser.parse(arguments)) {
        return Refuse(parser.errorText().toStdString());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Refuse("unexpected argument '" + Bytes(parser.positionalArguments()[0]) + "'");
    }
    DeterminationFilter filter;
    filter.methodName = Bytes(parser.value("method"));
    filter.sampleId = Bytes(parser.value("sample"));
    filter.text = Bytes(parser.value("text"));
    filter.since = Bytes(parser.value("since"));
    std::string normalised;
    // An empty date means no date filter. A date that cannot be read is refused here, as a usage
    // fault, before the database is opened.
    if (!filter.since.empty() && !NormaliseSince(filter.since, &normalised)) {
        return Refuse("--since: '" + filter.since +
                      "' is not a date (2026-05-01) or an ISO 8601 time");
    }
    // Without --limit the filter keeps its own default; a count given must lie between 1 and
    // 1000000.
    if (parser.isSet("limit")) {
        std::string reason;
        if (!ReadCountOption(Bytes(parser.value("limit")), 1, 1000000, &filter.limit, &reason)) {
            return Refuse("--limit: " + reason);
        }
    }
    std::string url;
    // An empty --database is refused rather than treated as not given; without the option, url
    // stays empty and ChooseDatabaseUrl decides.
    if (parser.isSet("database")) {
        url = Bytes(parser.value("database"));
        if (url.empty()) {
            return Refuse("--database needs a URL");
        }
    }
    std::string error;
    const std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(url), &error);
    if (db == nullptr) {
        std::fprintf(stderr, "quorvane-cli: %s\n", error.c_str());
        return kExitFailed;
    }
    DeterminationStore store(*db);
    std::vector<DeterminationSummary> rows;
    if (!store.List(filter, &rows, &error)) {
        std::fprintf(stderr, "quorvane-cli: %s\n", error.c_str());
        return kExitFailed;
    }
    std::vector<Column> columns;
    // Holds positions rather than pointers, since columns may move its elements as it grows.
    std::map<std::string, std::size_t> columnIndex;
    std::vector<OutsideLimit> outside;
    int invalid = 0;
    // A method's limits, read once per method version.
    std::map<std::pair<std::string, int>, std::vector<ResultLimit>> limits;
    for (const DeterminationSummary& row : rows) {
        // Skipped before limits and values are touched, so an invalid row adds to nothing but this
        // count.
        if (row.invalid) {
            ++invalid;
            continue;
        }
        // The version is part of the key because two versions of one method can have different
        // limits.
        const auto key = std::pair{row.methodName, row.methodVersion};
        if (!limits.contains(key)) {
            Determination d;
            Method method;
            std::vector<std::string> ignored;
            // When the determination or its method cannot be read, an empty list is kept: rows of
            // that version still count in the statistics, without limit checks, and the read is
            // not tried again.
            limits[key] = store.Load(row.id, &d, &error, false) &&
                                  MethodFromJson(QByteArray::fromStdString(d.header.methodJson),
                                                 &method, &ignored)
                              ? method.limits
                              : std::vector<ResultLimit>{};
        }
        for (std::size_t r = 0; r < row.results.size(); ++r) {
            const RecordedResult& result = row.results[r];
            // A result without a value is passed over, but r still counts it, so the positions the
            // limits refer to do not shift.
            if (!result.value) {
                continue;
            }
            // The unit is part of the label, so values of one result name in g/L and in mol/L are
            // never averaged together.
            const std::string name = result.name + " (" + result.unit + ")";
            // columns.size() is the position a new column is about to get: with two columns
            // present, a third label maps to 2, and the push_back below makes that true. The two
            // steps must stay together. For a known label, found gives the existing position.
            const auto [found, added] = columnIndex.try_emplace(name, columns.size());
            if (added) {
                columns.push_back({result.name, result.unit, result.decimals, {}});
            }
            columns[found->second].values.push_back({row.sampleId, *result.value});
            for (const ResultLimit& limit : limits[key]) {
                const LimitVerdict verdict = CheckLimit(*result.value, limit.low, limit.high);
                // Limits number the results from 1 and r counts from 0, so a limit with result 2
                // applies to row.results[1].
                if (limit.result == static_cast<int>(r) + 1 && verdict != LimitVerdict::kInside) {
                    outside.push_back({row.id, result.name,
                                       FormatDecimals(*result.value, result.decimals) +
                                           (result.unit.empty() ? "" : " " + result.unit),
                                       verdict, limit.low, limit.high});
                }
            }
        }
    }
    if (parser.isSet("json")) {
        QJsonArray results;
        for (const Column& column : columns) {
            QJsonArray samples;
            for (const GroupStatistics& s : StatisticsByGroup(column.values)) {
                samples.append(GroupJson(s));
            }
            // A copy, because renaming the groups in the column itself would lose the sample ids.
            std::vector<GroupedValue> series = column.values;
            for (GroupedValue& v : series) {
                v.group = "series";
            }
            // With one group name there is one group, and a column is created only along with its
            // first value, so element 0 exists.
            results.append(QJsonObject{{"name", QString::fromStdString(column.name)},
                                       {"unit", QString::fromStdString(column.unit)},
                                       {"samples", samples},
                                       {"series", GroupJson(StatisticsByGroup(series)[0])}});
        }
        QJsonArray limitsOut;
        for (const OutsideLimit& o : outside) {
            // The cast picks one QJsonValue constructor; where std::int64_t is long, the plain id
            // would be ambiguous.
            limitsOut.append(
                QJsonObject{{"id", static_cast<qint64>(o.id)},
                            {"result", QString::fromStdString(o.name)},
                            {"verdict", QString::fromLatin1(LimitVerdictName(o.verdict))},
                            {"low", o.low},
                            {"high", o.high}});
        }
        const std::string bytes = QJsonDocument(QJsonObject{{"results", results},
                                                            {"outside_limits", limitsOut},
                                                            {"invalid_left_out", invalid}})
                                      .toJson(QJsonDocument::Indented)
                                      .toStdString();
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return kExitOk;
    }
    for (const Column& column : columns) {
        std::printf("%s%s%s\n", column.name.c_str(), column.unit.empty() ? "" : ", ",
                    column.unit.c_str());
        std::vector<GroupedValue> series = column.values;
        for (GroupedValue& v : series) {
            v.group = "series";
        }
        std::vector<GroupStatistics> groups = StatisticsByGroup(column.values);
        // The series goes last, and the loop recognises it by that position, not by its name, so a
        // sample whose id is "series" is still printed as a sample.
        groups.push_back(StatisticsByGroup(series)[0]);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const GroupStatistics& s = groups[g];
            const bool whole = g + 1 == groups.size();
            // Mean and s get one decimal more than the results: results with 2 decimals give a
            // mean with 3. RSD has 2 in every column.
            std::printf("  %s%s: n %d, mean %s, s %s, RSD %s %%\n    %s\n", whole ? "" : "sample ",
                        whole ? "series" : s.group.c_str(), s.description.n,
                        Shown(s.description.mean, column.decimals + 1).c_str(),
                        Shown(s.description.standardDeviation, column.decimals + 1).c_str(),
                        Shown(s.description.relativeSdPercent, 2).c_str(),
                        GrubbsText(s.grubbs).c_str());
        }
    }
    for (const OutsideLimit& o : outside) {
        std::printf("determination %lld: %s %s %s (%s to %s)\n", static_cast<long long>(o.id),
                    o.name.c_str(), o.value.c_str(), LimitVerdictName(o.verdict),
                    FormatNumber(o.low).c_str(), FormatNumber(o.high).c_str());
    }
    if (invalid > 0) {
        std::printf("%d invalid determination%s left out\n", invalid, invalid == 1 ? "" : "s");
    }
    // Outliers and results outside their limits are reported but do not change the exit code, here
    // or in the JSON form.
    return kExitOk;
}
