// The method file: MethodToJson writes it, MethodFromJson reads it (docs/methods.md).

#include "records/method.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <algorithm>
#include <cmath>
#include <set>

#include "analysis/format_number.h"
#include "analysis/result_formula.h"

namespace {

// Serves both directions: DirectionText looks a name up by value, ReadRecognition a value by name.
// A new direction needs a row here to be written and read back.
struct DirectionName {
    JumpDirection direction;
    const char* name;
};
constexpr DirectionName kDirectionNames[] = {
    {JumpDirection::kBoth, "both"},
    {JumpDirection::kRising, "rising"},
    {JumpDirection::kFalling, "falling"},
};

// A value without a row in the table is written as "both".
const char* DirectionText(JumpDirection direction) {
    for (const DirectionName& entry : kDirectionNames) {
        if (entry.direction == direction) {
            return entry.name;
        }
    }
    return "both";
}

// Every value other than kJumpFit is written as "parabola" and would read back as
// kDerivativeParabola, so a further method needs a word of its own here and in ReadRecognition.
const char* EpMethodText(EndpointMethod method) {
    return method == EndpointMethod::kJumpFit ? "fit" : "parabola";
}

// Counts from 0, as the loops do: the third entry of limits is "limits[2]".
std::string Indexed(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

QJsonObject WindowJson(const VolumeWindow& window) {
    return {{"start_ml", window.startMl}, {"end_ml", window.endMl}};
}

// Writes just the keys ReadDosing accepts for the mode. A min_dose_ml in a fixed method's file,
// for example, would be refused when read back, so the two functions have to change together.
QJsonObject DosingJson(const Method& method) {
    const DosingSetup& setup = method.dosing;
    const DosingMode mode = MethodMode(method);
    QJsonObject dosing{{"mode", DosingModeName(mode)}, {"dose_ml", setup.doseVolumeMl}};
    if (mode != DosingMode::kFixed) {
        dosing["min_dose_ml"] = setup.minDoseMl;
    }
    if (mode == DosingMode::kDynamic) {
        dosing["target_step_mv"] = setup.targetStepMv;
    }
    if (mode == DosingMode::kEndpoint) {
        // Only the target in use is written, since ReadDosing wants exactly one of ph and mv. The
        // value of the other one does not survive a round trip through the file.
        dosing["end"] = setup.endIsPh ? QJsonObject{{"ph", setup.endPh}}
                                      : QJsonObject{{"mv", setup.endPotentialMv}};
        dosing["end_hold_s"] = setup.endHoldS;
    }
    // Left out when unset, because null would not read back: the reader expects a number wherever
    // the key is present.
    if (method.maxVolumeMl) {
        dosing["max_volume_ml"] = *method.maxVolumeMl;
    }
    return dosing;
}

QJsonObject RecognitionJson(const EndpointOptions& recognition) {
    QJsonObject json{
        {"min_slope_mv_per_ml", recognition.minSlopeMvPerMl},
        {"min_jump_mv", recognition.minJumpMv},
        {"min_slope_ratio", recognition.minSlopeRatio},
        {"direction", DirectionText(recognition.direction)},
        {"reject_outliers", recognition.rejectOutliers},
        {"method", EpMethodText(recognition.method)},
        {"expected_count", recognition.expectedCount},
    };
    // An absent window is left out and not written as null, which ReadWindow would refuse as not
    // being an object.
    if (recognition.window) {
        json["window"] = WindowJson(*recognition.window);
    }
    if (!recognition.endpointWindows.empty()) {
        QJsonArray windows;
        for (const VolumeWindow& window : recognition.endpointWindows) {
            windows.append(WindowJson(window));
        }
        json["endpoint_windows"] = windows;
    }
    return json;
}

// The titrant's concentration and titer sit in the same struct as blankMl but are written by
// MethodToJson under "titrant".
QJsonObject ResultJson(const Method& method) {
    QJsonObject json{
        {"endpoint", method.endpointNumber},
        {"blank_ml", method.result.blankMl},
        {"ratio", method.result.sampleMolPerTitrantMol},
    };
    if (method.molarMassGPerMol) {
        json["molar_mass_g_per_mol"] = *method.molarMassGPerMol;
    }
    if (!method.results.empty()) {
        QJsonArray formulas;
        for (const ResultRequest& request : method.results) {
            // Formulas are kept as text and parsed again by ParseResultFormula, so what
            // FormulaText writes has to stay readable for that parser.
            QJsonObject formula{{"formula", QString::fromStdString(FormulaText(request.formula))}};
            if (request.unit) {
                formula["unit"] = UnitInfo(*request.unit).name;
            }
            if (request.decimals) {
                formula["decimals"] = *request.decimals;
            }
            formulas.append(formula);
        }
        json["formulas"] = formulas;
    }
    return json;
}

// Reads one JSON object: each key asked for is checked for its type; Finish names the keys
// nobody asked for, so a misspelt key is an error and never a silently ignored setting.
class ObjectReader {
public:
    // The object is held by value, but errors is only pointed to: the list has to outlive the
    // reader, whose destructor may still add to it.
    ObjectReader(QJsonObject object, std::string path, std::vector<std::string>* errors)
        : object_(std::move(object)), path_(std::move(path)), errors_(errors) {}
    // A copy would run the destructor's check a second time and report keys its twin had already
    // read.
    ObjectReader(const ObjectReader&) = delete;
    ObjectReader& operator=(const ObjectReader&) = delete;
    // The check for unknown keys runs when the reader goes out of scope, on early returns too, so
    // a known key has to be asked for before any return. With "dos_ml" in the dosing object this
    // adds "dosing.dos_ml: unknown key". These messages come after those about the values.
    ~ObjectReader() {
        if (dismissed_) {
            return;
        }
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            if (asked_.count(it.key().toStdString()) == 0) {
                Fail(it.key().toStdString(), "unknown key");
            }
        }
    }

    // Gives "dosing.mode" for the key mode in dosing, and the bare key for the top reader, whose
    // path is empty.
    std::string Path(const std::string& key) const {
        return path_.empty() ? key : path_ + "." + key;
    }
    // The form "path: reason" matters: MethodFromJson takes the text before the first ": " as the
    // key when it drops repeated complaints.
    void Fail(const std::string& key, const std::string& why) {
        errors_->push_back(Path(key) + ": " + why);
    }
    std::vector<std::string>* Errors() const { return errors_; }
    // The object is not read on: its other keys are not faults of their own.
    void Dismiss() { dismissed_ = true; }

    // The value, or undefined when absent; marks the key as known either way.
    QJsonValue Value(const char* key) {
        asked_.insert(key);
        return object_.value(QLatin1String(key));
    }
    // Does not mark the key as asked for. Code that tests a key with this and then refuses it must
    // still call Value, or the destructor reports it as unknown too.
    bool Has(const char* key) const { return object_.contains(QLatin1String(key)); }

    // An absent key is no error and leaves *value at its default; so does a wrong type, after the
    // complaint. JSON null is a value and not an absence, so it is refused.
    void Number(const char* key, double* value) {
        const QJsonValue json = Value(key);
        if (json.isUndefined()) {
            return;
        }
        if (!json.isDouble()) {
            Fail(key, "expected a number");
            return;
        }
        *value = json.toDouble();
    }
    // An absent key leaves the optional untouched. One of the wrong type sets it to 0.0, but the
    // error added with it keeps the method from being accepted.
    void Number(const char* key, std::optional<double>* value) {
        if (Has(key)) {
            double number = 0.0;
            Number(key, &number);
            *value = number;
        } else {
            Value(key);
        }
    }
    void WholeNumber(const char* key, int* value) {
        const QJsonValue json = Value(key);
        if (json.isUndefined()) {
            return;
        }
        // 3.0 passes as 3, while 2.5 fails the floor test. The limit of 1e9 keeps the number
        // within what a 32-bit int holds, so the cast below is defined.
        const double number = json.toDouble(0.5);
        if (!json.isDouble() || std::floor(number) != number || std::fabs(number) > 1e9) {
            Fail(key, "expected a whole number");
            return;
        }
        *value = static_cast<int>(number);
    }
    void Bool(const char* key, bool* value) {
        const QJsonValue json = Value(key);
        if (json.isUndefined()) {
            return;
        }
        if (!json.isBool()) {
            Fail(key, "expected true or false");
            return;
        }
        *value = json.toBool();
    }
    // False when absent or not a string (the latter said).
    bool String(const char* key, std::string* value) {
        const QJsonValue json = Value(key);
        if (json.isUndefined()) {
            return false;
        }
        if (!json.isString()) {
            Fail(key, "expected a text");
            return false;
        }
        *value = json.toString().toStdString();
        return true;
    }
    // Empty both for an absent key and for a wrong type, the latter already reported. A caller
    // that requires the key tells the two apart with Has.
    std::optional<QJsonObject> Object(const char* key) {
        const QJsonValue json = Value(key);
        if (json.isUndefined()) {
            return std::nullopt;
        }
        if (!json.isObject()) {
            Fail(key, "expected an object");
            return std::nullopt;
        }
        return json.toObject();
    }
    std::optional<QJsonArray> Array(const char* key) {
        const QJsonValue json = Value(key);
        if (json.isUndefined()) {
            return std::nullopt;
        }
        if (!json.isArray()) {
            Fail(key, "expected a list");
            return std::nullopt;
        }
        return json.toArray();
    }

private:
    QJsonObject object_;
    std::string path_;
    std::vector<std::string>* errors_;
    std::set<std::string> asked_;
    bool dismissed_ = false;
};

// Takes the raw value and its full path, because a window may be a member of an object or an entry
// of a list.
void ReadWindow(const QJsonValue& json, const std::string& path, VolumeWindow* window,
                std::vector<std::string>* errors) {
    if (!json.isObject()) {
        errors->push_back(path + ": expected an object");
        return;
    }
    ObjectReader read(json.toObject(), path, errors);
    // Number leaves its target alone on a wrong type, so such a bound stays NaN and does not pass
    // for a default that was read.
    window->startMl = NAN;
    window->endMl = NAN;
    read.Number("start_ml", &window->startMl);
    read.Number("end_ml", &window->endMl);
    // Number says nothing about an absent key, so a window with only one bound is caught here.
    // Both bounds then go back to their defaults.
    if (!read.Has("start_ml") || !read.Has("end_ml")) {
        errors->push_back(path + ": needs start_ml and end_ml");
        *window = {};
    }
}

// The mode is read first because it decides which of the other keys are allowed. Without a dosing
// object the method keeps its defaults.
void ReadDosing(ObjectReader& top, Method* method) {
    const std::optional<QJsonObject> json = top.Object("dosing");
    if (!json) {
        return;
    }
    ObjectReader read(*json, "dosing", top.Errors());
    DosingSetup& setup = method->dosing;
    std::string modeText;
    if (read.String("mode", &modeText)) {
        // Only a starting value for the parser. When the word is unknown the method's mode is not
        // touched, and the remaining keys are checked against the mode it already had.
        DosingMode mode = DosingMode::kFixed;
        if (ParseDosingMode(modeText, &mode)) {
            SetMethodMode(method, mode);
        } else {
            read.Fail("mode", "'" + modeText + "' is not fixed, dynamic or endpoint");
        }
    }
    const DosingMode mode = MethodMode(*method);
    read.Number("dose_ml", &setup.doseVolumeMl);
    read.Number("max_volume_ml", &method->maxVolumeMl);
    // A key of another mode would be a setting that does nothing: refused.
    const auto onlyIn = [&](const char* key, bool allowed, const char* modes) {
        if (read.Has(key) && !allowed) {
            // Marks the key as known, so the destructor does not add "unknown key" to the clearer
            // message below. An end_hold_s in a fixed method gives just "dosing.end_hold_s: only a
            // method dosing to an endpoint has it".
            read.Value(key);
            read.Fail(key, std::string("only a method dosing ") + modes + " has it");
            return false;
        }
        return true;
    };
    if (onlyIn("min_dose_ml", mode != DosingMode::kFixed, "dynamic or to an endpoint")) {
        read.Number("min_dose_ml", &setup.minDoseMl);
    }
    if (onlyIn("target_step_mv", mode == DosingMode::kDynamic, "dynamic")) {
        read.Number("target_step_mv", &setup.targetStepMv);
    }
    if (onlyIn("end_hold_s", mode == DosingMode::kEndpoint, "to an endpoint")) {
        read.Number("end_hold_s", &setup.endHoldS);
    }
    // False only when another mode has an end, which is already reported. An absent end passes and
    // is dealt with below.
    if (!onlyIn("end", mode == DosingMode::kEndpoint, "to an endpoint")) {
        return;
    }
    const std::optional<QJsonObject> end = read.Object("end");
    if (!end) {
        // Object is empty for a missing end and for a mistyped one. The second has had its
        // message, so only the missing one is named, and only where the mode needs it.
        if (mode == DosingMode::kEndpoint && !read.Has("end")) {
            read.Fail("end", "an endpoint method needs a target: {\"mv\": MV} or {\"ph\": PH}");
        }
        return;
    }
    ObjectReader target(*end, "dosing.end", top.Errors());
    const bool mv = target.Has("mv");
    const bool ph = target.Has("ph");
    // Equal means both or neither are there. Both are still read below, so their types are checked
    // and neither is called unknown.
    if (mv == ph) {
        top.Errors()->push_back("dosing.end: needs exactly one of mv and ph");
    }
    setup.endIsPh = ph && !mv;
    target.Number("mv", &setup.endPotentialMv);
    target.Number("ph", &setup.endPh);
}

// Two objects of the file fill the same DosingSetup that ReadDosing fills from a third. Either may
// be missing, and its settings then keep their defaults.
void ReadSettlingAndStop(ObjectReader& top, Method* method) {
    DosingSetup& setup = method->dosing;
    if (const std::optional<QJsonObject> json = top.Object("settling")) {
        ObjectReader read(*json, "settling", top.Errors());
        read.Number("min_min", &setup.minSettleMin);
        read.Number("max_min", &setup.maxSettleMin);
        read.Number("tolerance_mv_per_min", &setup.toleranceMvPerMin);
    }
    if (const std::optional<QJsonObject> json = top.Object("stop")) {
        ObjectReader read(*json, "stop", top.Errors());
        read.WholeNumber("repeat", &setup.repeat);
        read.WholeNumber("after_ep_doses", &setup.stopAfterEndpointDoses);
    }
}

void ReadRecognition(ObjectReader& top, EndpointOptions* recognition) {
    const std::optional<QJsonObject> json = top.Object("recognition");
    if (!json) {
        return;
    }
    ObjectReader read(*json, "recognition", top.Errors());
    read.Number("min_slope_mv_per_ml", &recognition->minSlopeMvPerMl);
    read.Number("min_jump_mv", &recognition->minJumpMv);
    read.Number("min_slope_ratio", &recognition->minSlopeRatio);
    read.Bool("reject_outliers", &recognition->rejectOutliers);
    read.WholeNumber("expected_count", &recognition->expectedCount);
    std::string text;
    if (read.String("direction", &text)) {
        // Searches the names DirectionText writes. The match is exact, so "Rising" is refused, and
        // the direction then stays at its default.
        const auto* found = std::find_if(std::begin(kDirectionNames), std::end(kDirectionNames),
                                         [&](const DirectionName& d) { return text == d.name; });
        if (found == std::end(kDirectionNames)) {
            read.Fail("direction", "'" + text + "' is not rising, falling or both");
        } else {
            recognition->direction = found->direction;
        }
    }
    if (read.String("method", &text)) {
        if (text == "fit" || text == "parabola") {
            recognition->method =
                text == "fit" ? EndpointMethod::kJumpFit : EndpointMethod::kDerivativeParabola;
        } else {
            read.Fail("method", "'" + text + "' is not fit or parabola");
        }
    }
    // Fetched as a raw value and not through Object, since ReadWindow checks the type itself. A
    // null window counts as present and is refused there.
    const QJsonValue window = read.Value("window");
    if (!window.isUndefined()) {
        // ReadWindow needs a window to fill, so one is made first. It stays set after a faulty
        // read, but the error keeps the method from being accepted.
        recognition->window.emplace();
        ReadWindow(window, read.Path("window"), &*recognition->window, top.Errors());
    }
    if (const std::optional<QJsonArray> windows = read.Array("endpoint_windows")) {
        for (qsizetype i = 0; i < windows->size(); ++i) {
            VolumeWindow epWindow;
            ReadWindow(windows->at(i), Indexed(read.Path("endpoint_windows"), i), &epWindow,
                       top.Errors());
            // Added even when it did not read well, so that position i in the vector stays entry i
            // of the file.
            recognition->endpointWindows.push_back(epWindow);
        }
    }
}

// Fills *request as far as the entry can be read; the caller adds it in any case. A unit or
// decimals left out stay unset, and decimals are then worked out from the value when results are
// recorded.
void ReadFormula(const QJsonValue& value, const std::string& path, ResultRequest* request,
                 std::vector<std::string>* errors) {
    if (!value.isObject()) {
        errors->push_back(path + ": expected an object");
        return;
    }
    ObjectReader read(value.toObject(), path, errors);
    std::string text;
    // String is false for a missing formula and for one that is not a text. The second has been
    // reported by then, so the other branch speaks only when the key is absent.
    if (read.String("formula", &text)) {
        std::string why;
        if (!ParseResultFormula(text, &request->formula, &why)) {
            read.Fail("formula", why);
        }
    } else if (!read.Has("formula")) {
        read.Fail("formula", "missing (like \"EP1\" or \"EP2 - EP1\")");
    }
    if (read.String("unit", &text)) {
        if (const ContentUnitInfo* info = FindContentUnit(text)) {
            request->unit = info->unit;
        } else {
            read.Fail("unit", "unknown unit '" + text + "' (" + ContentUnitNames() + ")");
        }
    }
    // Asked with Has first, so that an absent key leaves the optional empty and does not turn into
    // 0 decimals, which is a valid setting of its own.
    if (read.Has("decimals")) {
        int decimals = 0;
        read.WholeNumber("decimals", &decimals);
        request->decimals = decimals;
    }
}

// Reads four top-level keys, titrant, result, sample and fixed_endpoints. Any of them may be
// missing without an error here.
void ReadResult(ObjectReader& top, Method* method) {
    if (const std::optional<QJsonObject> json = top.Object("titrant")) {
        ObjectReader read(*json, "titrant", top.Errors());
        read.String("name", &method->titrantName);
        read.Number("mol_per_l", &method->result.titrantMolPerL);
        read.Number("titer", &method->result.titer);
    }
    if (const std::optional<QJsonObject> json = top.Object("result")) {
        ObjectReader read(*json, "result", top.Errors());
        read.WholeNumber("endpoint", &method->endpointNumber);
        read.Number("blank_ml", &method->result.blankMl);
        read.Number("ratio", &method->result.sampleMolPerTitrantMol);
        read.Number("molar_mass_g_per_mol", &method->molarMassGPerMol);
        if (const std::optional<QJsonArray> formulas = read.Array("formulas")) {
            for (qsizetype i = 0; i < formulas->size(); ++i) {
                ResultRequest request;
                ReadFormula(formulas->at(i), Indexed("result.formulas", i), &request, top.Errors());
                // Pushed with or without errors, like the endpoint windows, so the requests keep
                // the order and positions of the file.
                method->results.push_back(request);
            }
        }
    }
    if (const std::optional<QJsonObject> json = top.Object("sample")) {
        ObjectReader read(*json, "sample", top.Errors());
        std::string unit;
        if (read.String("unit", &unit)) {
            if (unit == "ml" || unit == "g") {
                method->sampleUnit = unit == "ml" ? SampleUnit::kMl : SampleUnit::kG;
            } else {
                read.Fail("unit", "'" + unit + "' is not ml or g");
            }
        }
        read.Number("density_g_per_ml", &method->densityGPerMl);
    }
    if (const std::optional<QJsonArray> fixed = top.Array("fixed_endpoints")) {
        for (qsizetype i = 0; i < fixed->size(); ++i) {
            const std::string path = Indexed("fixed_endpoints", i);
            // New for each entry, as is why, so neither targets nor a reason from the entry before
            // can leak into this one.
            std::vector<FixedTarget> targets;
            std::string why;
            if (!fixed->at(i).isString()) {
                top.Errors()->push_back(path + ": expected a text like \"8.2pH\" or \"250mV\"");
            } else if (const std::string text = fixed->at(i).toString().toStdString();
                       !ParseFixedTargets(text, &targets, &why) || targets.size() != 1) {
                top.Errors()->push_back(path + ": " + (why.empty() ? "one target per entry" : why));
            } else {
                method->fixedEndpoints.push_back(targets.front());
            }
        }
    }
}

// "kind" and, for a titer method, "standard": optional keys of schema 1, so a method
// without them is a sample method as before.
void ReadKind(ObjectReader& top, Method* method) {
    std::string kind;
    // Has to come before "standard" is handled, whose check depends on the kind. An absent kind
    // leaves the method's default.
    if (top.String("kind", &kind) && !ParseMethodKind(kind, &method->kind)) {
        top.Fail("kind", "'" + kind + "' is not sample, titer or blank");
    }
    if (const std::optional<QJsonObject> json = top.Object("standard")) {
        ObjectReader read(*json, "standard", top.Errors());
        PrimaryStandard& standard = method->standard;
        read.Number("purity_percent", &standard.purityPercent);
        read.Number("molar_mass_g_per_mol", &standard.molarMassGPerMol);
        read.Number("mol_per_l", &standard.molPerL);
        read.Number("ratio", &standard.titrantMolPerStandardMol);
        // Tested after the keys are read, so a standard in another kind of method gets this one
        // message and its keys are not called unknown as well.
        if (method->kind != MethodKind::kTiter) {
            top.Fail("standard", "only a titer method has a primary standard");
        }
    }
}

void ReadLimitsAndCalibration(ObjectReader& top, Method* method) {
    if (const std::optional<QJsonArray> limits = top.Array("limits")) {
        for (qsizetype i = 0; i < limits->size(); ++i) {
            const std::string path = Indexed("limits", i);
            if (!limits->at(i).isObject()) {
                top.Errors()->push_back(path + ": expected an object");
                // An entry that is not an object adds no limit; one that is an object is added
                // below even when keys are missing.
                continue;
            }
            ObjectReader read(limits->at(i).toObject(), path, top.Errors());
            ResultLimit limit;
            // Names each missing key, because the reads below pass over an absent one in silence.
            // Has does not mark keys as known; those same reads do.
            for (const char* key : {"result", "low", "high"}) {
                if (!read.Has(key)) {
                    read.Fail(key, "missing");
                }
            }
            read.WholeNumber("result", &limit.result);
            read.Number("low", &limit.low);
            read.Number("high", &limit.high);
            method->limits.push_back(limit);
        }
    }
    if (const std::optional<QJsonObject> json = top.Object("calibration")) {
        ObjectReader read(*json, "calibration", top.Errors());
        // Comes before the age, which is accepted only when a calibration is required.
        read.Bool("required", &method->calibrationRequired);
        if (read.Has("max_age_h") && !method->calibrationRequired) {
            // Marks the refused key as known, so it is reported once. MethodToJson writes the age
            // only for a required calibration, so its own files never run into this.
            read.Value("max_age_h");
            read.Fail("max_age_h", "only a required calibration has an age");
        } else {
            read.Number("max_age_h", &method->calibrationMaxAgeH);
        }
    }
}

}  // namespace

// The counterpart of MethodFromJson: a key added here needs a read there, or the file is refused
// for an unknown key. QJsonObject keeps its keys sorted, so the order of the inserts does not set
// the order in the file.
QByteArray MethodToJson(const Method& method) {
    QJsonObject json{
        {"schema", kMethodSchema},
        {"name", QString::fromStdString(method.name)},
        {"version", method.version},
        {"titrant", QJsonObject{{"name", QString::fromStdString(method.titrantName)},
                                {"mol_per_l", method.result.titrantMolPerL},
                                {"titer", method.result.titer}}},
        {"dosing", DosingJson(method)},
        {"settling", QJsonObject{{"min_min", method.dosing.minSettleMin},
                                 {"max_min", method.dosing.maxSettleMin},
                                 {"tolerance_mv_per_min", method.dosing.toleranceMvPerMin}}},
        {"stop", QJsonObject{{"repeat", method.dosing.repeat},
                             {"after_ep_doses", method.dosing.stopAfterEndpointDoses}}},
        {"recognition", RecognitionJson(method.recognition)},
        {"result", ResultJson(method)},
    };
    QJsonObject sample{{"unit", method.sampleUnit == SampleUnit::kMl ? "ml" : "g"}};
    if (method.densityGPerMl) {
        sample["density_g_per_ml"] = *method.densityGPerMl;
    }
    json["sample"] = sample;
    QJsonArray fixed;
    for (const FixedTarget& target : method.fixedEndpoints) {
        // A span of one target gives one text per entry, the form ReadResult asks for.
        fixed.append(QString::fromStdString(FixedTargetsText(std::span(&target, 1))));
    }
    json["fixed_endpoints"] = fixed;
    QJsonArray limits;
    for (const ResultLimit& limit : method.limits) {
        limits.append(
            QJsonObject{{"result", limit.result}, {"low", limit.low}, {"high", limit.high}});
    }
    json["limits"] = limits;
    QJsonObject calibration{{"required", method.calibrationRequired}};
    // An age beside "required": false would be refused by ReadLimitsAndCalibration.
    if (method.calibrationRequired) {
        calibration["max_age_h"] = method.calibrationMaxAgeH;
    }
    json["calibration"] = calibration;
    // Written only when not a sample method: the files of sample methods stay as they were.
    if (method.kind != MethodKind::kSample) {
        json["kind"] = MethodKindName(method.kind);
    }
    // Written for titer methods alone, because ReadKind refuses a standard in any other. The molar
    // mass and the concentration appear only when set, so unset ones stay unset after reading.
    if (method.kind == MethodKind::kTiter) {
        const PrimaryStandard& standard = method.standard;
        QJsonObject json_standard{{"purity_percent", standard.purityPercent},
                                  {"ratio", standard.titrantMolPerStandardMol}};
        if (standard.molarMassGPerMol) {
            json_standard["molar_mass_g_per_mol"] = *standard.molarMassGPerMol;
        }
        if (standard.molPerL) {
            json_standard["mol_per_l"] = *standard.molPerL;
        }
        json["standard"] = json_standard;
    }
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

// Gathers as many errors as it can in one pass instead of stopping at the first. The values go
// into a local Method that is moved to *method only when the list is empty, so a failed read
// leaves *method as it was.
bool MethodFromJson(const QByteArray& json, Method* method, std::vector<std::string>* errors) {
    errors->clear();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Without valid JSON there are no keys to check, so this error stands alone.
    if (parseError.error != QJsonParseError::NoError) {
        errors->push_back("not JSON: " + parseError.errorString().toStdString() + " at byte " +
                          std::to_string(parseError.offset));
        return false;
    }
    if (!document.isObject()) {
        errors->push_back("a method file holds one JSON object");
        return false;
    }
    Method read;
    {
        // The braces around this reader matter: its destructor adds the unknown top-level keys at
        // the closing one, before the errors are gathered and tested below. In a wider scope they
        // would come too late to make the read fail.
        ObjectReader top(document.object(), "", errors);
        // A missing schema is reported but the reading goes on, so other errors show too. A schema
        // that is not a number counts as -1 and takes the branch for a different schema, which
        // stops at once.
        const QJsonValue schema = top.Value("schema");
        if (schema.isUndefined()) {
            top.Fail("schema",
                     "missing (this program reads schema " + std::to_string(kMethodSchema) + ")");
        } else if (schema.toDouble(-1.0) != kMethodSchema) {
            // A later schema may mean its keys differently: nothing of it is read.
            top.Fail("schema", "this program reads schema " + std::to_string(kMethodSchema) +
                                   ", not " +
                                   (schema.isDouble() ? FormatNumber(schema.toDouble())
                                                      : std::string("a value of another type")));
            // Without this the destructor would call the remaining keys unknown, since none but
            // schema has been asked for.
            top.Dismiss();
            return false;
        }
        // String is also false for a name that is not a text, which it has reported itself; Has
        // limits this message to an absent one.
        if (!top.String("name", &read.name) && !top.Has("name")) {
            top.Fail("name", "missing");
        }
        top.WholeNumber("version", &read.version);
        ReadDosing(top, &read);
        ReadSettlingAndStop(top, &read);
        ReadRecognition(top, &read.recognition);
        ReadResult(top, &read);
        ReadLimitsAndCalibration(top, &read);
        ReadKind(top, &read);
    }
    // Then what the values say together; a key already said to be wrong is not said again.
    std::set<std::string> said;
    for (const std::string& error : *errors) {
        // Keeps the key alone: "dosing.dose_ml: expected a number" gives "dosing.dose_ml". A
        // message without ": " is kept whole.
        said.insert(error.substr(0, error.find(": ")));
    }
    // The check sees defaults where a key could not be read, so a complaint about such a key may
    // only follow from the first error. Keys are compared exactly: an error on "dosing.end" does
    // not silence one on "dosing.end.mv".
    for (std::string& error : MethodErrors(read)) {
        if (said.count(error.substr(0, error.find(": "))) == 0) {
            errors->push_back(std::move(error));
        }
    }
    if (!errors->empty()) {
        return false;
    }
    *method = std::move(read);
    return true;
}
