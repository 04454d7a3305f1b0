/*
 * Turns a method and a measured curve into the records the results database keeps, and carries one
 * determination through its life there. MakeEvaluation joins the parts: it analyses the points as
 * the method asks, then keeps the options as JSON beside the endpoints and results, so that
 * EvaluationOptionsFromJson can rebuild the same inputs later. RecordedDetermination owns the open
 * database and the id that Create fills in. Attach, Finish and AddEvaluation work on that id, so
 * Create has to succeed before them.
 */
#include "records/method_evaluation.h"

#include <pwd.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/result_formula.h"
#include "records/database_url.h"

namespace {

// Without decimals of its own a content is shown to 5 significant digits: as many decimals
// as that takes.
int SignificantDecimals(double value) {
    // The logarithm of zero is minus infinity, and a non-finite double must not be cast to int, so
    // these values get a fixed count.
    if (value == 0.0 || !std::isfinite(value)) {
        return 4;
    }
    // The power of ten of the leading digit: 12.345 gives 1 and so 3 decimals, 0.5 gives -1 and so
    // 5. For 123456 it is 5, and the -1 that follows is clamped to 0.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    return std::clamp(4 - magnitude, 0, kMaxResultDecimals);
}

// A result with a formula is named by the formula's text; one without is named by its endpoint, so
// endpoint 2 gives "EP2".
std::string ResultName(const ResultReport& report) {
    return report.formula ? FormulaText(*report.formula)
                          : "EP" + std::to_string(report.endpointNumber);
}

void AppendRecorded(const ResultReport& report, std::vector<RecordedResult>* results) {
    const std::string name = ResultName(report);
    if (!report.error.empty()) {
        // A failed result keeps its row, so the name shows that it was asked for. With no value to
        // derive decimals from, they fall back to 0.
        results->push_back(RecordedResult{name, std::nullopt,
                                          report.unit ? UnitInfo(*report.unit).name : "",
                                          report.decimals.value_or(0)});
        return;
    }
    if (report.contents.empty()) {
        // No sample size: the titrant used is all there is.
        results->push_back(RecordedResult{name, report.titrantUsedMmol, "mmol",
                                          SignificantDecimals(report.titrantUsedMmol)});
        return;
    }
    // Several contents of one report share its name and differ only in value, unit and decimals,
    // so the name alone does not pick out a row. Decimals set in the report hold for all its
    // contents; otherwise each content gets its own from its size.
    for (const ResultContent& content : report.contents) {
        results->push_back(
            RecordedResult{name, content.value, content.unit,
                           report.decimals.value_or(SignificantDecimals(content.value))});
    }
}

// No calibration becomes JSON null. The fitted calibration itself is not written:
// CalibrationFromJson computes it again from the buffers and options kept here.
QJsonValue CalibrationToJson(const std::optional<PhCalibrationUsed>& calibration) {
    if (!calibration) {
        return QJsonValue();
    }
    QJsonArray buffers;
    for (const PhBuffer& buffer : calibration->buffers) {
        buffers.append(QJsonObject{{"ph", buffer.ph}, {"mv", buffer.potentialMv}});
    }
    QJsonArray nominal;
    for (const double ph : calibration->nominalPh) {
        nominal.append(ph);
    }
    const PhCalibrationOptions& o = calibration->options;
    return QJsonObject{
        {"buffers", buffers},
        {"buffer_set", QString::fromStdString(calibration->bufferSet)},
        {"nominal_ph", nominal},
        {"temperature_c", o.temperatureC},
        {"sample_temperature_c",
         o.sampleTemperatureC ? QJsonValue(*o.sampleTemperatureC) : QJsonValue()},
        {"min_slope_percent", o.minSlopePercent},
        {"max_slope_percent", o.maxSlopePercent},
        {"max_zero_offset_mv", o.maxZeroOffsetMv},
        {"max_buffer_residual_mv", o.maxBufferResidualMv},
    };
}

// False when value is neither null nor what CalibrationToJson writes.
bool CalibrationFromJson(const QJsonValue& value, std::optional<PhCalibrationUsed>* calibration) {
    // A missing key arrives as undefined and counts as no calibration, just as null does.
    if (value.isNull() || value.isUndefined()) {
        calibration->reset();
        return true;
    }
    // A value of another type turns into an empty object here and so fails at the first key
    // checked below.
    const QJsonObject json = value.toObject();
    for (const char* key : {"temperature_c", "min_slope_percent", "max_slope_percent",
                            "max_zero_offset_mv", "max_buffer_residual_mv"}) {
        if (!json.value(key).isDouble()) {
            return false;
        }
    }
    // Filled apart from *calibration, which therefore stays as it was when a later check fails.
    PhCalibrationUsed used;
    for (const QJsonValue buffer : json.value("buffers").toArray()) {
        const QJsonObject pair = buffer.toObject();
        if (!pair.value("ph").isDouble() || !pair.value("mv").isDouble()) {
            return false;
        }
        used.buffers.push_back(PhBuffer{pair.value("ph").toDouble(), pair.value("mv").toDouble()});
    }
    // toArray gives an empty array for a missing or mistyped "buffers", so this test refuses those
    // as well as an empty list.
    if (used.buffers.empty()) {
        return false;
    }
    for (const QJsonValue ph : json.value("nominal_ph").toArray()) {
        used.nominalPh.push_back(ph.toDouble());
    }
    used.bufferSet = json.value("buffer_set").toString().toStdString();
    PhCalibrationOptions& o = used.options;
    o.temperatureC = json.value("temperature_c").toDouble();
    if (const QJsonValue sampleC = json.value("sample_temperature_c"); sampleC.isDouble()) {
        o.sampleTemperatureC = sampleC.toDouble();
    }
    o.minSlopePercent = json.value("min_slope_percent").toDouble();
    o.maxSlopePercent = json.value("max_slope_percent").toDouble();
    o.maxZeroOffsetMv = json.value("max_zero_offset_mv").toDouble();
    o.maxBufferResidualMv = json.value("max_buffer_residual_mv").toDouble();
    // Needs both the buffers and the options, so it comes after the last of them is read.
    used.calibration = CalibratePh(used.buffers, used.options);
    *calibration = std::move(used);
    return true;
}

// A titer method's titer, or a blank method's volume, from the method's EP: the value a
// titrant's assignment is made from. Nothing for a sample method.
void AppendKindResult(const EvaluationOptions& options, const TitrationAnalysis& analysis,
                      std::vector<RecordedResult>* results) {
    const Method& method = options.method;
    if (method.kind == MethodKind::kSample) {
        return;
    }
    // Points into analysis.endpoints. It stays null when the method's endpoint was not found, and
    // the row below is then recorded without a value.
    const Endpoint* endpoint = nullptr;
    for (const Endpoint& found : analysis.endpoints) {
        if (found.number == method.endpointNumber) {
            endpoint = &found;
        }
    }
    if (method.kind == MethodKind::kBlank) {
        results->push_back(
            RecordedResult{kBlankResultName,
                           endpoint ? std::optional(endpoint->volumeMl) : std::nullopt, "ml", 3});
        return;
    }
    std::string why;
    // A titer needs both the endpoint and a sample size. The row is added either way, with no
    // value when one is missing or the calculation gives none; the reason in why is not recorded.
    const std::optional<double> titer =
        endpoint && options.sampleSize
            ? TiterFromEndpoint(method, *options.sampleSize, endpoint->volumeMl, &why)
            : std::nullopt;
    results->push_back(RecordedResult{kTiterResultName, titer, "", 5});
}

}  // namespace

std::string CalibrationJson(const std::optional<PhCalibrationUsed>& calibration) {
    if (!calibration) {
        return {};
    }
    return QJsonDocument(CalibrationToJson(calibration).toObject())
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

std::string EvaluationOptionsToJson(const EvaluationOptions& options) {
    QJsonObject json;
    // The method's file text is parsed again so that it nests as an object and not as one long
    // quoted string.
    json.insert("method", QJsonDocument::fromJson(MethodToJson(options.method)).object());
    json.insert("sample_size", options.sampleSize ? QJsonValue(*options.sampleSize) : QJsonValue());
    json.insert("ph_calibration", CalibrationToJson(options.calibration));
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

// Fields are filled as they are read: when the calibration is refused, options->method has already
// been replaced. *options is complete only after true.
bool EvaluationOptionsFromJson(const std::string& text, EvaluationOptions* options,
                               std::string* error) {
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
    const QJsonObject json = document.object();
    const QJsonValue size = json.value("sample_size");
    // sample_size has to be there, as null or a number: a missing key is undefined, which is
    // neither, and is refused. Text that did not parse gives an empty object, so the lookups
    // before this test do no harm.
    if (parseError.error != QJsonParseError::NoError || !json.value("method").isObject() ||
        !(size.isNull() || size.isDouble())) {
        *error = "the evaluation's options are not a method and a sample size";
        return false;
    }
    std::vector<std::string> errors;
    // Goes through the reader of method files, so the same checks hold here, unknown keys
    // included. Only the first of its errors is passed on.
    if (!MethodFromJson(QJsonDocument(json.value("method").toObject()).toJson(), &options->method,
                        &errors)) {
        *error = "the evaluation's method does not read back: " +
                 (errors.empty() ? std::string("no reason given") : errors.front());
        return false;
    }
    if (!CalibrationFromJson(json.value("ph_calibration"), &options->calibration)) {
        *error = "the evaluation's pH calibration does not read back";
        return false;
    }
    options->sampleSize = size.isDouble() ? std::optional<double>(size.toDouble()) : std::nullopt;
    return true;
}

std::vector<RecordedEndpoint> RecordEndpoints(const TitrationAnalysis& analysis,
                                              const PhCalibrationUsed* calibration) {
    std::vector<RecordedEndpoint> endpoints;
    for (const Endpoint& endpoint : analysis.endpoints) {
        endpoints.push_back(RecordedEndpoint{endpoint.number, endpoint.volumeMl,
                                             endpoint.potentialMv,
                                             PhAt(calibration, endpoint.potentialMv)});
    }
    return endpoints;
}

// The single result, when there is one, comes before those of the list, which keep their order.
std::vector<RecordedResult> RecordResults(const TitrationAnalysis& analysis) {
    std::vector<RecordedResult> results;
    if (analysis.result) {
        AppendRecorded(*analysis.result, &results);
    }
    for (const ResultReport& report : analysis.results) {
        AppendRecorded(report, &results);
    }
    return results;
}

Evaluation MakeEvaluation(const EvaluationOptions& options, std::span<const double> volumeMl,
                          std::span<const double> potentialMv, const std::string& reason,
                          TitrationAnalysis* analysisOut) {
    // Points into options, and null stands for no calibration. The analysis and the recorded pH
    // values use the same one.
    const PhCalibrationUsed* calibration = options.calibration ? &*options.calibration : nullptr;
    const TitrationAnalysis analysis =
        AnalyzeTitration(volumeMl, potentialMv,
                         MethodAnalysisRequest(options.method, options.sampleSize), calibration);
    Evaluation evaluation;
    evaluation.createdAt = IsoUtcNow();
    evaluation.osUser = OsUserName();
    evaluation.reason = reason;
    evaluation.optionsJson = EvaluationOptionsToJson(options);
    evaluation.endpoints = RecordEndpoints(analysis, calibration);
    evaluation.results = RecordResults(analysis);
    // Has to follow RecordResults, whose assignment would throw away a row added earlier.
    AppendKindResult(options, analysis, &evaluation.results);
    if (analysisOut != nullptr) {
        *analysisOut = analysis;
    }
    return evaluation;
}

// Uses the effective user id. The lookup returns 0 with found null for an unknown user, and an
// error when the entry does not fit the buffer; both end in the number. pw_name points into the
// local buffer, so it is copied into the returned string before the buffer goes.
std::string OsUserName() {
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr) {
        return found->pw_name;
    }
    // A user the password database does not know (a container's): their number.
    return "uid " + std::to_string(geteuid());
}

DeterminationHeader MethodHeader(const Method& method, const SampleFields& sample) {
    DeterminationHeader header;
    header.sampleId = sample.id;
    header.sampleSize = sample.size;
    header.sampleUnit = method.sampleUnit;
    header.comment = sample.comment;
    header.methodName = method.name;
    header.methodVersion = method.version;
    // The whole method is kept with the determination, so the header does not depend on the
    // method's file staying as it is.
    header.methodJson = MethodToJson(method).toStdString();
    header.titrantName = method.titrantName;
    header.titrantMolPerL = method.result.titrantMolPerL;
    header.titer = method.result.titer;
    header.blankMl = method.result.blankMl;
    header.osUser = OsUserName();
    return header;
}

std::unique_ptr<RecordedDetermination> RecordedDetermination::Open(const std::string& url,
                                                                   std::string* error) {
    std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(url), error);
    if (!db) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<RecordedDetermination>(new RecordedDetermination(std::move(db)));
}

// m_store is built from *m_db. Members are initialised in the order the class declares them, so
// m_db has to stay declared before m_store.
RecordedDetermination::RecordedDetermination(std::unique_ptr<Database> db)
    : m_db(std::move(db)), m_store(*m_db) {}

bool RecordedDetermination::Create(const DeterminationHeader& header, std::string* error) {
    return m_store.Create(header, &m_id, error);
}

// The new recorder is constructed before the assignment destroys an old one, so call Detach before
// attaching again.
void RecordedDetermination::Attach(const TitrationData& data, Journal& journal) {
    m_recorder = std::make_unique<AttachedRecorder>(data, m_store, m_id, journal);
}

// The failure flag is copied out first because the recorder is destroyed next; RecorderFailed
// answers from that copy and so learns of a failure only here. Without a recorder the call does
// nothing.
void RecordedDetermination::Detach() {
    if (m_recorder) {
        m_recorderFailed = m_recorder->Get().Failed();
        m_recorder.reset();
    }
}

bool RecordedDetermination::Finish(DeterminationStatus status, const std::string& faultText,
                                   std::string* error) {
    return m_store.Finish(m_id, status, faultText, IsoUtcNow(), error);
}

// *number is written on failure too, and added starts at 0 so that it has a defined value then.
bool RecordedDetermination::AddEvaluation(const Evaluation& evaluation, int* number,
                                          std::string* error) {
    int added = 0;
    const bool ok = m_store.AddEvaluation(m_id, evaluation, &added, error);
    if (number != nullptr) {
        *number = added;
    }
    return ok;
}

// The method's own limit replaces whatever the dosing part holds, with 0.0 when the method sets
// none.
DosingSetup MethodRunSetup(const Method& method) {
    DosingSetup setup = method.dosing;
    setup.maxVolumeMl = method.maxVolumeMl.value_or(0.0);
    return setup;
}
