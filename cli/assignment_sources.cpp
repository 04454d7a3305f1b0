/*
 * Turns the choice of --series or --determinations into two parallel lists: determination ids and
 * the value each gives for one named result. The ids are gathered first, from the option text or
 * from the stored series, and then each determination is loaded and checked in turn. The first one
 * that cannot serve ends the work with an error, so the lists are complete only on kExitOk.
 */
#include "cli/assignment_sources.h"

#include <QCommandLineParser>
#include <charconv>

#include "cli/command_support.h"
#include "records/determination_store.h"
#include "records/series.h"

namespace {

// The whole text must be one positive decimal number: "12x", "+5", " 5", "0" and a number too
// large for 64 bits are refused. *id may have been written even when the answer is false.
bool ParseId(const std::string& text, std::int64_t* id) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, *id);
    return !text.empty() && text[0] != '-' && ec == std::errc() && stop == end && *id > 0;
}

// The ids asked for; fromSeries when they are a series' finished runs.
int ReadIds(const Database& db, const QCommandLineParser& parser, std::vector<std::int64_t>* ids,
            bool* fromSeries, std::string* error) {
    // Equal means both options or neither were given, and exactly one is needed.
    if (parser.isSet("series") == parser.isSet("determinations")) {
        *error = "give either --series ID or --determinations ID,ID,...";
        return kExitUsage;
    }
    *fromSeries = parser.isSet("series");
    if (*fromSeries) {
        std::int64_t seriesId = 0;
        if (!ParseId(parser.value("series").toStdString(), &seriesId)) {
            *error = "--series '" + parser.value("series").toStdString() + "': not an id";
            return kExitUsage;
        }
        Series series;
        if (!SeriesStore(db).Load(seriesId, &series, error)) {
            return kExitFailed;
        }
        for (const SeriesRun& run : series.runs) {
            if (run.status == DeterminationStatus::kFinished) {
                ids->push_back(run.determinationId);
            }
        }
        return kExitOk;
    }
    // split keeps empty parts, so "12,,14" is refused, while the trim lets "12, 14" pass.
    for (const QString& part : parser.value("determinations").split(',')) {
        std::int64_t id = 0;
        if (!ParseId(part.trimmed().toStdString(), &id)) {
            *error = "--determinations: '" + part.toStdString() + "' is not an id";
            return kExitUsage;
        }
        ids->push_back(id);
    }
    return kExitOk;
}

}  // namespace

int ReadAssignmentSources(const Database& db, const QCommandLineParser& parser,
                          const std::string& resultName, const std::string& noResultHint,
                          AssignmentSources* sources, std::string* error) {
    std::vector<std::int64_t> ids;
    bool fromSeries = false;
    if (const int status = ReadIds(db, parser, &ids, &fromSeries, error); status != kExitOk) {
        return status;
    }
    DeterminationStore store(db);
    for (const std::int64_t id : ids) {
        Determination determination;
        if (!store.Load(id, &determination, error, false)) {
            return kExitFailed;
        }
        const std::string name = "determination " + std::to_string(id);
        // Tested before the status, so that an invalid run of a series is passed over whatever its
        // status.
        if (determination.invalidation) {
            // A series keeps its invalid runs; they give no value.
            if (fromSeries) {
                continue;
            }
            *error = name + " is marked invalid: " + determination.invalidation->reason;
            return kExitFailed;
        }
        if (determination.status != DeterminationStatus::kFinished) {
            *error = name + " is " + StatusName(determination.status) + ", not finished";
            return kExitFailed;
        }
        const RecordedResult* found = nullptr;
        if (!determination.evaluations.empty()) {
            for (const RecordedResult& result : determination.evaluations.back().results) {
                // A later result of the same name replaces an earlier one, but only if it has a
                // value. The pointer leads into determination, so the value is copied out before
                // this pass ends.
                found = result.name == resultName && result.value ? &result : found;
            }
        }
        if (found == nullptr) {
            *error = name + " gives no " + resultName + " " + noResultHint;
            return kExitFailed;
        }
        sources->ids.push_back(id);
        sources->values.push_back(*found->value);
    }
    // Only a series gets here with nothing: a --determinations list has at least one part, and a
    // part that gives no value has already returned.
    if (sources->ids.empty()) {
        *error = "no finished determination to assign a " + resultName + " from";
        return kExitFailed;
    }
    return kExitOk;
}
