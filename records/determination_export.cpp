/*
 * Turns determinations into CSV text or JSON. Both forms start from the same list of name and
 * value pairs, FixedColumns, so a column added there reaches the CSV header, the CSV rows and the
 * JSON objects together. The CSV path makes one pass to find the widest row and a second to write
 * rows padded to that width; the JSON path inserts the columns as text and then replaces the
 * numeric ones. Results and endpoints come from the last evaluation in either form, and a
 * determination without one still gets the same columns or keys.
 */
#include "records/determination_export.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <charconv>

#include "analysis/format_number.h"

namespace {

// nullptr when there is no evaluation yet. The pointer goes into determination's own vector, so it
// holds only while that vector lives unchanged.
const Evaluation* Current(const Determination& determination) {
    return determination.evaluations.empty() ? nullptr : &determination.evaluations.back();
}

// No value becomes an empty field while a stored zero becomes "0", so the two stay distinct in the
// CSV.
std::string Optional(const std::optional<double>& value) {
    return value ? ShortestNumber(*value) : std::string();
}

// Only the CSV is cut to the result's decimals: EvaluationToJson gives the stored value and puts
// the decimals beside it.
std::string ResultValue(const RecordedResult& result) {
    return result.value ? FormatDecimals(*result.value, result.decimals) : std::string();
}

// An empty row is taken to mean that no field has been added yet, so a row's first field must not
// be empty or its comma would be lost. The id column comes first and always has text.
void AppendCsvField(std::string& row, const std::string& field) {
    if (!row.empty()) {
        row += ',';
    }
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        row += field;
        return;
    }
    // Inside a quoted field only the quotes need changing; commas and line breaks go in as they
    // are. The field 5 "ml", cold is written as "5 ""ml"", cold".
    row += '"';
    for (char c : field) {
        row += c;
        if (c == '"') {
            row += '"';
        }
    }
    row += '"';
}

// The fixed columns, by name and value, in the export's order.
std::vector<std::pair<const char*, std::string>> FixedColumns(const Determination& d) {
    const DeterminationHeader& h = d.header;
    const Evaluation* current = Current(d);
    return {
        {"id", std::to_string(d.id)},
        {"sample_id", h.sampleId},
        {"sample_size", Optional(h.sampleSize)},
        {"sample_unit", SampleUnitName(h.sampleUnit)},
        {"method_name", h.methodName},
        {"method_version", std::to_string(h.methodVersion)},
        {"status", StatusName(d.status)},
        {"fault", d.faultText},
        {"operator", h.osUser},
        {"started_at", h.startedAt},
        {"ended_at", d.endedAt},
        {"titrant_name", h.titrantName},
        {"titrant_mol_per_l", Optional(h.titrantMolPerL)},
        {"titer", Optional(h.titer)},
        {"blank_ml", Optional(h.blankMl)},
        {"evaluation", current != nullptr ? std::to_string(current->number) : std::string()},
        {"review", ReviewStateName(d.Review())},
        {"reviewed_by", d.reviewed ? d.reviewed->osUser : std::string()},
        {"reviewed_at", d.reviewed ? d.reviewed->signedAt : std::string()},
        {"approved_by", d.approved ? d.approved->osUser : std::string()},
        {"approved_at", d.approved ? d.approved->signedAt : std::string()},
        {"invalid_reason", d.invalidation ? d.invalidation->reason : std::string()},
    };
}

// Null rather than an undefined value, because QJsonObject::insert removes the key when it is
// given an undefined one.
QJsonValue JsonNumber(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue JsonText(const std::string& text) {
    return QString::fromStdString(text);
}

// A JSON snapshot as JSON in the document, so a reader needs no second parse; text that is
// not JSON (or empty) as the text.
QJsonValue Snapshot(const std::string& text) {
    // fromJson gives a null document for text it can't parse, so both tests below fail and the
    // text is returned as a string.
    const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (parsed.isObject()) {
        return parsed.object();
    }
    if (parsed.isArray()) {
        return parsed.array();
    }
    return JsonText(text);
}

// Used for the current results as well as for the full list, so both have the same shape. A
// missing pH or result value is null and its key stays.
QJsonObject EvaluationToJson(const Evaluation& evaluation) {
    QJsonArray endpoints;
    for (const RecordedEndpoint& ep : evaluation.endpoints) {
        endpoints.append(QJsonObject{{"number", ep.number},
                                     {"volume_ml", ep.volumeMl},
                                     {"potential_mv", ep.potentialMv},
                                     {"ph", JsonNumber(ep.ph)}});
    }
    QJsonArray results;
    for (const RecordedResult& r : evaluation.results) {
        results.append(QJsonObject{{"name", JsonText(r.name)},
                                   {"value", JsonNumber(r.value)},
                                   {"unit", JsonText(r.unit)},
                                   {"decimals", r.decimals}});
    }
    return QJsonObject{{"number", evaluation.number},
                       {"created_at", JsonText(evaluation.createdAt)},
                       {"operator", JsonText(evaluation.osUser)},
                       {"reason", JsonText(evaluation.reason)},
                       {"options", Snapshot(evaluation.optionsJson)},
                       {"endpoints", endpoints},
                       {"results", results}};
}

}  // namespace

std::string ShortestNumber(double value) {
    char text[64];
    // to_chars without a format picks the shorter of fixed and scientific notation and ignores the
    // locale: 0.5 gives 0.5, but 100000 gives 1e+05. A double's shortest text fits well within 64
    // characters, so the empty return is only a guard.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

namespace {

// The order must be that of the fields in AppendSeriesFields.
constexpr const char* kSeriesColumns[] = {"series_id",   "series_replicate", "sample_n",
                                          "sample_mean", "sample_sd",        "sample_rsd_percent"};

// Appends its six fields even without a series, since a row with fewer would no longer line up
// with the header.
void AppendSeriesFields(std::string& row, const std::optional<ExportSeriesColumns>& s) {
    AppendCsvField(row, s ? std::to_string(s->seriesId) : "");
    AppendCsvField(row, s ? std::to_string(s->replicate) : "");
    AppendCsvField(row, s ? std::to_string(s->n) : "");
    AppendCsvField(row, s ? Optional(s->mean) : "");
    AppendCsvField(row, s ? Optional(s->sd) : "");
    AppendCsvField(row, s ? Optional(s->rsdPercent) : "");
}

// A null series leaves the series columns out of the header and the rows alike; an empty entry in
// a series list keeps the columns and leaves that row's fields empty.
std::string FormatCsv(const std::vector<Determination>& determinations,
                      const std::vector<std::optional<ExportSeriesColumns>>* series) {
    // The widths must be known before the header is written. With determinations of 1 and 3
    // results, resultColumns is 3, so each row has nine result fields and the first determination
    // leaves six of them empty. With no determinations both stay 0 and only the header row is
    // written.
    std::size_t resultColumns = 0;
    std::size_t endpointColumns = 0;
    for (const Determination& d : determinations) {
        if (const Evaluation* current = Current(d)) {
            resultColumns = std::max(resultColumns, current->results.size());
            endpointColumns = std::max(endpointColumns, current->endpoints.size());
        }
    }
    std::string out;
    std::string header;
    // Only the names are wanted, so a default Determination will do. The pairs own their values
    // and the names are literals, so nothing here depends on that temporary still being there.
    for (const auto& [name, value] : FixedColumns(Determination{})) {
        AppendCsvField(header, name);
    }
    for (std::size_t n = 1; n <= resultColumns; ++n) {
        const std::string prefix = "result_" + std::to_string(n);
        AppendCsvField(header, prefix + "_name");
        AppendCsvField(header, prefix + "_value");
        AppendCsvField(header, prefix + "_unit");
    }
    for (std::size_t n = 1; n <= endpointColumns; ++n) {
        const std::string prefix = "ep_" + std::to_string(n);
        AppendCsvField(header, prefix + "_volume_ml");
        AppendCsvField(header, prefix + "_potential_mv");
    }
    if (series != nullptr) {
        for (const char* name : kSeriesColumns) {
            AppendCsvField(header, name);
        }
    }
    out += header + "\r\n";
    for (std::size_t i = 0; i < determinations.size(); ++i) {
        const Determination& d = determinations[i];
        std::string row;
        for (const auto& [name, value] : FixedColumns(d)) {
            AppendCsvField(row, value);
        }
        const Evaluation* current = Current(d);
        for (std::size_t n = 0; n < resultColumns; ++n) {
            // False for a row with fewer results than the widest one or with no evaluation; the
            // three fields are then appended empty to keep the later columns in place.
            const bool has = current != nullptr && n < current->results.size();
            AppendCsvField(row, has ? current->results[n].name : "");
            AppendCsvField(row, has ? ResultValue(current->results[n]) : "");
            AppendCsvField(row, has ? current->results[n].unit : "");
        }
        for (std::size_t n = 0; n < endpointColumns; ++n) {
            const bool has = current != nullptr && n < current->endpoints.size();
            AppendCsvField(row, has ? ShortestNumber(current->endpoints[n].volumeMl) : "");
            AppendCsvField(row, has ? ShortestNumber(current->endpoints[n].potentialMv) : "");
        }
        if (series != nullptr) {
            // A series list shorter than determinations gives empty series fields for the rest
            // instead of a read past its end.
            AppendSeriesFields(row, i < series->size() ? (*series)[i] : std::nullopt);
        }
        out += row + "\r\n";
    }
    return out;
}

}  // namespace

std::string FormatCsvExport(const std::vector<Determination>& determinations) {
    return FormatCsv(determinations, nullptr);
}

std::string FormatCsvExport(const std::vector<Determination>& determinations,
                            const std::vector<std::optional<ExportSeriesColumns>>& series) {
    return FormatCsv(determinations, &series);
}

QJsonObject DeterminationToJson(const Determination& determination, bool withEvaluations,
                                bool withPoints) {
    QJsonObject object;
    // insert replaces the value of a key that is already there, so this loop must come before the
    // typed inserts below. Columns that are not replaced stay strings: without a review,
    // reviewed_by is an empty string, not null.
    for (const auto& [name, value] : FixedColumns(determination)) {
        object.insert(QLatin1String(name), JsonText(value));
    }
    // Numbers as numbers, not as the CSV's text.
    const DeterminationHeader& h = determination.header;
    // The cast picks one QJsonValue constructor; where std::int64_t is long, the call would be
    // ambiguous without it.
    object.insert("id", static_cast<qint64>(determination.id));
    object.insert("sample_size", JsonNumber(h.sampleSize));
    object.insert("method_version", h.methodVersion);
    object.insert("titrant_mol_per_l", JsonNumber(h.titrantMolPerL));
    object.insert("titer", JsonNumber(h.titer));
    object.insert("blank_ml", JsonNumber(h.blankMl));
    const Evaluation* current = Current(determination);
    // A default QJsonValue is null, so the key stays when there is no evaluation.
    object.insert("evaluation", current != nullptr ? QJsonValue(current->number) : QJsonValue());
    // Without an evaluation, value() on the empty object is undefined and toArray() turns that
    // into an empty array, so both keys hold arrays in either case.
    const QJsonObject currentJson = current != nullptr ? EvaluationToJson(*current) : QJsonObject();
    object.insert("results", currentJson.value("results").toArray());
    object.insert("endpoints", currentJson.value("endpoints").toArray());
    if (withEvaluations) {
        object.insert("comment", JsonText(h.comment));
        object.insert("method", Snapshot(h.methodJson));
        object.insert("calibration", Snapshot(h.calibrationJson));
        object.insert("instrument_port", JsonText(h.instrumentPort));
        object.insert("instrument_device", JsonText(h.instrumentDevice));
        object.insert("box_identity", JsonText(h.boxIdentity));
        object.insert("program_version", JsonText(h.programVersion));
        object.insert("imported", h.imported);
        QJsonArray evaluations;
        // Includes the current evaluation, whose results therefore appear here as well as at the
        // top level.
        for (const Evaluation& evaluation : determination.evaluations) {
            evaluations.append(EvaluationToJson(evaluation));
        }
        object.insert("evaluations", evaluations);
    }
    if (withPoints) {
        QJsonArray points;
        for (const RecordedPoint& point : determination.points) {
            points.append(QJsonObject{{"volume_ml", point.volumeMl},
                                      {"potential_mv", point.potentialMv},
                                      {"read_at", JsonText(point.readAt)}});
        }
        object.insert("points", points);
    }
    return object;
}

std::string FormatJsonExport(const std::vector<Determination>& determinations) {
    QJsonArray array;
    for (const Determination& d : determinations) {
        // With both flags off an object has no comment, method, calibration or earlier
        // evaluations.
        array.append(DeterminationToJson(d, false, false));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}
