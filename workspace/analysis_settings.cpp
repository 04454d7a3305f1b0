/*
 * Moves the view's overlay switches, the analysis options and the electrode's calibration between
 * plain structs and the program's settings. A load starts from the structs' defaults and takes
 * over what is kept where it reads, so a missing or mistyped key usually costs one option and not
 * the set. A save writes the keys the load looks for; an unset number has its key removed, because
 * absence is how it is kept. The analysis options and the calibration are also judged as a whole
 * after loading: recognition options that are refused together go back to their defaults, and the
 * calibration line is computed again from its buffers.
 */
#include "workspace/analysis_settings.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/app_settings.h"

namespace {

// Empty for an absent key as well as for text that is not a number, so callers treat both as
// nothing kept. A kept 0 is a value like another and comes back as 0.0, not as empty.
std::optional<double> OptionalDouble(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(QLatin1String(key));
    bool ok = false;
    const double number = value.toDouble(&ok);
    return value.isValid() && ok ? std::optional<double>(number) : std::nullopt;
}

// Removing the key is what makes an unset value come back unset, since OptionalDouble then finds
// nothing. Leaving the key alone would bring back the number of an earlier save.
void SetOptional(QSettings& settings, const char* key, const std::optional<double>& value) {
    if (value) {
        settings.setValue(QLatin1String(key), *value);
    } else {
        settings.remove(QLatin1String(key));
    }
}

// The callers pass the field's present value as the fallback, so a key that is absent or does not
// read leaves the struct's own default in place.
double Number(const QSettings& settings, const char* key, double fallback) {
    return OptionalDouble(settings, key).value_or(fallback);
}

// The "C" locale has the point as its decimal sign whatever the system uses, which leaves the
// comma free to part the windows. Spaces around the number are cut off, so the " 18" of "8:12,
// 18:22" reads as 18. NaN is refused here because the comparisons of a window's ends could not
// catch it.
std::optional<double> CNumber(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The direction's name in the settings; an unknown one is the default.
constexpr std::pair<JumpDirection, const char*> kDirectionNames[] = {
    {JumpDirection::kBoth, "both"},
    {JumpDirection::kRising, "rising"},
    {JumpDirection::kFalling, "falling"},
};

// The recognition options beside the thresholds, window and method; a kept value that no
// longer reads keeps the default.
void LoadRecognitionChoices(const QSettings& settings, EndpointOptions* recognition) {
    // The dialog takes ratios up to kMaxSlopeRatio; one beyond it was not written by it.
    const double ratio = Number(settings, "Results/MinSlopeRatio", recognition->minSlopeRatio);
    // The ends count: 1.0 and 1000.0 are taken, 0.5 and 1000.5 are not. A NaN fails both
    // comparisons and so keeps the default too.
    if (ratio >= 1.0 && ratio <= kMaxSlopeRatio) {
        recognition->minSlopeRatio = ratio;
    }
    const QString direction = settings.value(QStringLiteral("Results/Direction")).toString();
    // An absent key gives an empty text, which matches no name, so the direction stays as it was
    // passed in.
    for (const auto& [value, name] : kDirectionNames) {
        if (direction == QLatin1String(name)) {
            recognition->direction = value;
        }
    }
    bool ok = false;
    const int expected = settings.value(QStringLiteral("Results/ExpectedEndpoints")).toInt(&ok);
    // An absent key makes toInt report failure, so the 0 it returns is not mistaken for a kept 0.
    // The top is the largest number of windows, 100.
    if (ok && expected >= 0 && expected <= kMaxEndpointWindows) {
        recognition->expectedCount = expected;
    }
    std::vector<VolumeWindow> windows;
    std::string reason;
    // An absent key is empty text, which reads as no windows. One bad window drops the whole text,
    // because window n belongs to EP n and leaving one out would shift those after it.
    if (ParseEndpointWindows(settings.value(QStringLiteral("Results/EndpointWindows")).toString(),
                             &windows, &reason)) {
        recognition->endpointWindows = std::move(windows);
    }
    // QVariant takes any text but "false" and "0" as true: only the two written count.
    const QString reject = settings.value(QStringLiteral("Results/RejectOutliers")).toString();
    if (reject == QLatin1String("true") || reject == QLatin1String("false")) {
        recognition->rejectOutliers = reject == QLatin1String("true");
    }
}

// The direction's name comes from the table the load searches, so a new direction needs a row
// there: without one nothing is written for it and the key keeps its earlier name.
void SaveRecognitionChoices(QSettings& settings, const EndpointOptions& recognition) {
    settings.setValue(QStringLiteral("Results/MinSlopeRatio"), recognition.minSlopeRatio);
    for (const auto& [value, name] : kDirectionNames) {
        if (recognition.direction == value) {
            settings.setValue(QStringLiteral("Results/Direction"), QLatin1String(name));
        }
    }
    settings.setValue(QStringLiteral("Results/ExpectedEndpoints"), recognition.expectedCount);
    settings.setValue(QStringLiteral("Results/EndpointWindows"),
                      EndpointWindowsText(recognition.endpointWindows));
    settings.setValue(QStringLiteral("Results/RejectOutliers"), recognition.rejectOutliers);
}

// The fixed endpoints, the density and the one result by formula the Results dialog keeps;
// a kept text that no longer reads is dropped.
void LoadFormulaOptions(const QSettings& settings, AnalysisRequest* options) {
    options->sample.densityGPerMl = OptionalDouble(settings, "Results/DensityGPerMl");
    std::string error;
    const std::string fixed =
        settings.value(QStringLiteral("Results/FixedEndpoints")).toString().toStdString();
    // The parser is given the request's own list, so after a failure the list is emptied, whatever
    // was put there before the bad target.
    if (!fixed.empty() && !ParseFixedTargets(fixed, &options->fixedEndpoints, &error)) {
        options->fixedEndpoints.clear();
    }
    ResultRequest result;
    const std::string formula =
        settings.value(QStringLiteral("Results/Formula")).toString().toStdString();
    // Without a formula that reads there is nothing for a unit or decimals to belong to, so both
    // are skipped and no result is added to the request.
    if (formula.empty() || !ParseResultFormula(formula, &result.formula, &error)) {
        return;
    }
    // A name that is not found leaves the unit as ResultRequest starts with it; the formula is
    // kept all the same.
    if (const ContentUnitInfo* unit = FindContentUnit(
            settings.value(QStringLiteral("Results/Unit")).toString().toStdString())) {
        result.unit = unit->unit;
    }
    bool ok = false;
    const int decimals = settings.value(QStringLiteral("Results/Decimals")).toInt(&ok);
    // Absent decimals fail toInt and stay unset. That differs from a kept 0, which asks for no
    // decimals.
    if (ok && decimals >= 0 && decimals <= kMaxResultDecimals) {
        result.decimals = decimals;
    }
    options->results.push_back(result);
}

void SaveFormulaOptions(QSettings& settings, const AnalysisRequest& options) {
    SetOptional(settings, "Results/DensityGPerMl", options.sample.densityGPerMl);
    settings.setValue(QStringLiteral("Results/FixedEndpoints"),
                      QString::fromStdString(FixedTargetsText(options.fixedEndpoints)));
    // The settings have room for one result. Of a request with three, the first is written and the
    // other two are not. With none, the three keys are removed, so the next load finds no formula
    // and adds no result.
    const ResultRequest* result = options.results.empty() ? nullptr : &options.results.front();
    if (result == nullptr) {
        for (const char* key : {"Results/Formula", "Results/Unit", "Results/Decimals"}) {
            settings.remove(QLatin1String(key));
        }
        return;
    }
    settings.setValue(QStringLiteral("Results/Formula"),
                      QString::fromStdString(FormulaText(result->formula)));
    settings.setValue(QStringLiteral("Results/Unit"),
                      result->unit ? QLatin1String(UnitInfo(*result->unit).name) : QString());
    if (result->decimals) {
        settings.setValue(QStringLiteral("Results/Decimals"), *result->decimals);
    } else {
        settings.remove(QStringLiteral("Results/Decimals"));
    }
}

}  // namespace

// Takes the text apart at its commas and each part at its colon: "8:12, 18:22" gives {8, 12} and
// {18, 22}. The windows are gathered in a local list and handed over in one move at the end, which
// is why a failure leaves *windows as it was. Overlapping windows, or windows in falling order,
// pass here.
bool ParseEndpointWindows(const QString& text, std::vector<VolumeWindow>* windows,
                          std::string* reason) {
    std::vector<VolumeWindow> parsed;
    if (!text.trimmed().isEmpty()) {
        for (const QString& part : text.split(QLatin1Char(','))) {
            const QStringList ends = part.split(QLatin1Char(':'));
            // A part must split into exactly two pieces. "8" gives one and "8:12:14" gives three;
            // the empty part after the trailing comma of "8:12," gives one as well. All three are
            // refused.
            const std::optional<double> start = ends.size() == 2 ? CNumber(ends[0]) : std::nullopt;
            const std::optional<double> end = ends.size() == 2 ? CNumber(ends[1]) : std::nullopt;
            // The end needs no test against zero: the next check puts it at or above the start,
            // which is not negative.
            if (!start || !end || *start < 0.0) {
                *reason = "'" + part.trimmed().toStdString() +
                          "' is not a window: write START:END in ml for each EP, like 8:12, 18:22";
                return false;
            }
            // Equal ends pass, so "8:8" is a window of no width. The message counts from 1: with
            // one window already parsed, a bad second one is named EP2.
            if (*end < *start) {
                *reason = "the window of EP" + std::to_string(parsed.size() + 1) +
                          " ends before it starts";
                return false;
            }
            parsed.push_back({*start, *end});
        }
    }
    if (parsed.size() > static_cast<std::size_t>(kMaxEndpointWindows)) {
        *reason = "at most " + std::to_string(kMaxEndpointWindows) + " windows";
        return false;
    }
    *windows = std::move(parsed);
    return true;
}

// Writes up to 12 significant digits without trailing zeros, so 8.0 becomes "8" and 0.1 stays
// "0.1" instead of showing its binary tail. ParseEndpointWindows reads the text back; digits past
// the twelfth are rounded away. An empty list gives an empty text, which reads back as no windows.
QString EndpointWindowsText(const std::vector<VolumeWindow>& windows) {
    QStringList parts;
    for (const VolumeWindow& window : windows) {
        parts << QLocale::c().toString(window.startMl, 'g', 12) + QLatin1Char(':') +
                     QLocale::c().toString(window.endMl, 'g', 12);
    }
    return parts.join(QStringLiteral(", "));
}

OverlaySettings LoadOverlaySettings() {
    const AppSettings settings;
    OverlaySettings overlay;
    overlay.firstDerivative =
        settings.value(QStringLiteral("View/FirstDerivative"), false).toBool();
    overlay.endpoints = settings.value(QStringLiteral("View/Endpoints"), false).toBool();
    overlay.ph = settings.value(QStringLiteral("View/Ph"), false).toBool();
    return overlay;
}

void SaveOverlaySettings(const OverlaySettings& overlay) {
    AppSettings settings;
    settings.setValue(QStringLiteral("View/FirstDerivative"), overlay.firstDerivative);
    settings.setValue(QStringLiteral("View/Endpoints"), overlay.endpoints);
    settings.setValue(QStringLiteral("View/Ph"), overlay.ph);
}

// recognition refers into the request that is returned, so the helper and the check at the end
// work on the same options. Keys are read before that check because it judges them together.
AnalysisRequest LoadResultsOptions() {
    const AppSettings settings;
    AnalysisRequest options;
    EndpointOptions& recognition = options.recognition;
    recognition.minSlopeMvPerMl =
        Number(settings, "Results/MinSlopeMvPerMl", recognition.minSlopeMvPerMl);
    recognition.minJumpMv = Number(settings, "Results/MinJumpMv", recognition.minJumpMv);
    const std::optional<double> startMl = OptionalDouble(settings, "Results/WindowStartMl");
    const std::optional<double> endMl = OptionalDouble(settings, "Results/WindowEndMl");
    // Both ends or no window, since one key alone says nothing about the other end. The test is
    // for presence, so a window that starts at 0 ml counts.
    if (startMl && endMl) {
        recognition.window = VolumeWindow{*startMl, *endMl};
    }
    // Any other text, "fit" and an absent key included, leaves the method as EndpointOptions
    // starts it.
    if (settings.value(QStringLiteral("Results/Method")).toString() == QLatin1String("parabola")) {
        recognition.method = EndpointMethod::kDerivativeParabola;
    }
    LoadRecognitionChoices(settings, &recognition);
    options.setup.titrantMolPerL =
        Number(settings, "Results/TitrantMolPerL", options.setup.titrantMolPerL);
    options.setup.titer = Number(settings, "Results/Titer", options.setup.titer);
    options.setup.blankMl = Number(settings, "Results/BlankMl", options.setup.blankMl);
    options.setup.sampleMolPerTitrantMol =
        Number(settings, "Results/Ratio", options.setup.sampleMolPerTitrantMol);
    options.sample.sampleMl = OptionalDouble(settings, "Results/SampleMl");
    options.sample.sampleG = OptionalDouble(settings, "Results/SampleG");
    options.sample.molarMassGPerMol = OptionalDouble(settings, "Results/MolarMassGPerMol");
    // Endpoints count from 1. Text that is not a number gives 0 from toInt, and 0 or less is
    // raised to 1.
    options.endpointNumber =
        std::max(1, settings.value(QStringLiteral("Results/Endpoint"), 1).toInt());
    LoadFormulaOptions(settings, &options);
    // A kept set that the analysis refuses (edited by hand) falls back to the defaults.
    if (!EndpointOptionsError(recognition).empty()) {
        // The recognition options go back together, not just the one that was refused. The set-up,
        // the sample and the formula loaded above stay.
        options.recognition = EndpointOptions{};
    }
    return options;
}

// The counterpart of LoadResultsOptions: an option added to one needs its key in the other, or it
// is lost between sessions.
void SaveResultsOptions(const AnalysisRequest& options) {
    AppSettings settings;
    const EndpointOptions& recognition = options.recognition;
    settings.setValue(QStringLiteral("Results/MinSlopeMvPerMl"), recognition.minSlopeMvPerMl);
    settings.setValue(QStringLiteral("Results/MinJumpMv"), recognition.minJumpMv);
    // The window's two keys are set together or removed together, as the load takes a window from
    // the pair alone.
    SetOptional(settings, "Results/WindowStartMl",
                recognition.window ? std::optional(recognition.window->startMl) : std::nullopt);
    SetOptional(settings, "Results/WindowEndMl",
                recognition.window ? std::optional(recognition.window->endMl) : std::nullopt);
    settings.setValue(QStringLiteral("Results/Method"),
                      recognition.method == EndpointMethod::kJumpFit ? QStringLiteral("fit")
                                                                     : QStringLiteral("parabola"));
    SaveRecognitionChoices(settings, recognition);
    settings.setValue(QStringLiteral("Results/TitrantMolPerL"), options.setup.titrantMolPerL);
    settings.setValue(QStringLiteral("Results/Titer"), options.setup.titer);
    settings.setValue(QStringLiteral("Results/BlankMl"), options.setup.blankMl);
    settings.setValue(QStringLiteral("Results/Ratio"), options.setup.sampleMolPerTitrantMol);
    SetOptional(settings, "Results/SampleMl", options.sample.sampleMl);
    SetOptional(settings, "Results/SampleG", options.sample.sampleG);
    SetOptional(settings, "Results/MolarMassGPerMol", options.sample.molarMassGPerMol);
    settings.setValue(QStringLiteral("Results/Endpoint"), options.endpointNumber);
    SaveFormulaOptions(settings, options);
}

std::optional<KeptCalibration> LoadCalibration() {
    AppSettings settings;
    const QString set = settings.value(QStringLiteral("Calibration/BufferSet")).toString();
    // Until endArray the keys are relative to the array's entry, which is why they are short in
    // the loop and carry "Calibration/" again after it. An absent array has 0 entries and ends
    // below as no calibration.
    const int count = settings.beginReadArray(QStringLiteral("Calibration/Buffers"));
    KeptCalibration kept;
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        kept.used.buffers.push_back({settings.value(QStringLiteral("Ph")).toDouble(),
                                     settings.value(QStringLiteral("PotentialMv")).toDouble()});
        // A buffer without a name adds nothing here, so the two lists then differ in length. With
        // three buffers and two names there is no telling which name is whose, and the test after
        // the loop drops them all.
        if (const std::optional<double> nominal = OptionalDouble(settings, "NominalPh")) {
            kept.used.nominalPh.push_back(*nominal);
        }
    }
    settings.endArray();
    if (kept.used.buffers.empty()) {
        return std::nullopt;
    }
    // The names only mean something with their set and one for each buffer.
    if (set.isEmpty() || set == QLatin1String(kCustomBufferSet) ||
        kept.used.nominalPh.size() != kept.used.buffers.size()) {
        kept.used.nominalPh.clear();
    } else {
        kept.used.bufferSet = set.toStdString();
    }
    PhCalibrationOptions& options = kept.used.options;
    options.temperatureC = Number(settings, "Calibration/TemperatureC", options.temperatureC);
    options.minSlopePercent =
        Number(settings, "Calibration/MinSlopePercent", options.minSlopePercent);
    options.maxSlopePercent =
        Number(settings, "Calibration/MaxSlopePercent", options.maxSlopePercent);
    options.maxZeroOffsetMv =
        Number(settings, "Calibration/MaxZeroOffsetMv", options.maxZeroOffsetMv);
    options.maxBufferResidualMv =
        Number(settings, "Calibration/MaxBufferResidualMv", options.maxBufferResidualMv);
    options.sampleTemperatureC = OptionalDouble(settings, "Calibration/SampleTemperatureC");
    kept.madeIso = settings.value(QStringLiteral("Calibration/Date")).toString();
    // Judged again by the limits kept: one made before they existed may be refused now.
    kept.used.calibration = CalibratePh(kept.used.buffers, options);
    // Ok() asks whether the buffers gave a line at all. A line outside the limits passes this test
    // and is returned.
    if (!kept.used.calibration.Ok()) {
        return std::nullopt;
    }
    return kept;
}

void SaveCalibration(const KeptCalibration& calibration) {
    AppSettings settings;
    const PhCalibrationUsed& used = calibration.used;
    // Clears the group first. NominalPh is written just for buffers that have a name, so without
    // this an old name could stay beside a new buffer, and the last entries of a longer array
    // would be left behind.
    settings.remove(QStringLiteral("Calibration"));
    settings.beginWriteArray(QStringLiteral("Calibration/Buffers"),
                             static_cast<int>(used.buffers.size()));
    for (int i = 0; i < static_cast<int>(used.buffers.size()); ++i) {
        const auto at = static_cast<std::size_t>(i);
        settings.setArrayIndex(i);
        // The pH kept is the one the line was computed from, already taken at the buffers'
        // temperature; the name goes into NominalPh. The load can therefore compute the line again
        // without looking up the set.
        settings.setValue(QStringLiteral("Ph"), used.buffers[at].ph);
        settings.setValue(QStringLiteral("PotentialMv"), used.buffers[at].potentialMv);
        if (at < used.nominalPh.size()) {
            settings.setValue(QStringLiteral("NominalPh"), used.nominalPh[at]);
        }
    }
    settings.endArray();
    // LoadCalibration takes this word as having no set, so an empty bufferSet is empty again after
    // a save and a load.
    settings.setValue(QStringLiteral("Calibration/BufferSet"),
                      used.bufferSet.empty() ? QString(kCustomBufferSet)
                                             : QString::fromStdString(used.bufferSet));
    const PhCalibrationOptions& options = used.options;
    settings.setValue(QStringLiteral("Calibration/TemperatureC"), options.temperatureC);
    settings.setValue(QStringLiteral("Calibration/MinSlopePercent"), options.minSlopePercent);
    settings.setValue(QStringLiteral("Calibration/MaxSlopePercent"), options.maxSlopePercent);
    settings.setValue(QStringLiteral("Calibration/MaxZeroOffsetMv"), options.maxZeroOffsetMv);
    settings.setValue(QStringLiteral("Calibration/MaxBufferResidualMv"),
                      options.maxBufferResidualMv);
    SetOptional(settings, "Calibration/SampleTemperatureC", options.sampleTemperatureC);
    settings.setValue(QStringLiteral("Calibration/Date"), calibration.madeIso);
}
