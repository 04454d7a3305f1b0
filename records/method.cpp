/*
 * Checks a method held in memory, converts its modes and kinds to and from text, builds an
 * analysis request from it and computes a titer. MethodErrors creates one Checker over its own
 * list and hands it to the Check functions, which append "path: reason" entries and carry on, so
 * one call can report many faults. The dosing mode is stored as two flags, which MethodMode reads
 * and SetMethodMode writes as a pair. TiterFromEndpoint tests the values it divides by itself, so
 * it does not depend on MethodErrors having run. No state is kept between calls.
 */
#include "records/method.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <set>

#include "analysis/format_number.h"
#include "analysis/result_formula.h"

namespace {

constexpr int kMaxMethodVersion = 1000000;

struct ModeName {
    DosingMode mode;
    const char* name;
};
// One table serves both directions, so a name from DosingModeName parses back to the same mode. A
// new mode needs a row here; without one DosingModeName answers "fixed" for it.
constexpr ModeName kModeNames[] = {
    {DosingMode::kFixed, "fixed"},
    {DosingMode::kDynamic, "dynamic"},
    {DosingMode::kEndpoint, "endpoint"},
};

// The index counts from 0, so the first limit is "limits[0]", while the result and point numbers
// inside the messages count from 1.
std::string Indexed(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// Collects the faults of a method in memory, each under its key's path.
class Checker {
public:
    // Keeps the pointer without owning it: the list must outlive the checker.
    explicit Checker(std::vector<std::string>* errors) : errors_(errors) {}

    void Fail(const std::string& path, const std::string& why) {
        errors_->push_back(path + ": " + why);
    }
    void Within(const std::string& path, double value, SetupLimit limit) {
        // Both bounds are allowed values. The finite test is needed because a NaN compares false
        // with either bound and would otherwise pass.
        if (!std::isfinite(value) || value < limit.low || value > limit.high) {
            Fail(path, FormatNumber(value) + " is outside " + FormatNumber(limit.low) + " to " +
                           FormatNumber(limit.high));
        }
    }
    void Within(const std::string& path, int value, SetupCountLimit limit) {
        if (value < limit.low || value > limit.high) {
            Fail(path, std::to_string(value) + " is outside " + std::to_string(limit.low) + " to " +
                           std::to_string(limit.high));
        }
    }
    // Zero passes only with zeroAllowed, as for a blank of 0 ml; a negative, infinite or NaN value
    // fails either way.
    void Positive(const std::string& path, double value, bool zeroAllowed) {
        if (!std::isfinite(value) || value < 0.0 || (value == 0.0 && !zeroAllowed)) {
            Fail(path, FormatNumber(value) +
                           (zeroAllowed ? " must be zero or more" : " must be above zero"));
        }
    }

private:
    std::vector<std::string>* errors_;
};

// Mode-specific fields are range-checked only in the modes that use them, so a leftover target
// step does not fail a fixed-dose method here.
void CheckDosing(const Method& method, Checker& check) {
    const DosingSetup& setup = method.dosing;
    // With both mode flags set this is kEndpoint, so the endpoint ranges are the ones checked.
    const DosingMode mode = MethodMode(method);
    check.Within("dosing.dose_ml", setup.doseVolumeMl, kDoseVolumeLimitMl);
    if (mode != DosingMode::kFixed) {
        check.Within("dosing.min_dose_ml", setup.minDoseMl, kMinDoseLimitMl);
    }
    if (mode == DosingMode::kDynamic) {
        check.Within("dosing.target_step_mv", setup.targetStepMv, kTargetStepLimitMv);
    }
    if (mode == DosingMode::kEndpoint) {
        if (setup.endIsPh) {
            check.Within("dosing.end.ph", setup.endPh, kEndPhLimit);
        } else {
            check.Within("dosing.end.mv", setup.endPotentialMv, kEndPotentialLimitMv);
        }
        check.Within("dosing.end_hold_s", setup.endHoldS, kEndHoldLimitS);
    }
    // An absent volume means no cap, so there is nothing to check.
    if (method.maxVolumeMl) {
        check.Within("dosing.max_volume_ml", *method.maxVolumeMl, kMethodMaxVolumeLimitMl);
    }
    check.Within("settling.min_min", setup.minSettleMin, kMinSettleLimitMin);
    check.Within("settling.max_min", setup.maxSettleMin, kMaxSettleLimitMin);
    check.Within("settling.tolerance_mv_per_min", setup.toleranceMvPerMin, kToleranceLimitMvPerMin);
    check.Within("stop.repeat", setup.repeat, kRepeatLimit);
    check.Within("stop.after_ep_doses", setup.stopAfterEndpointDoses, kStopAfterEndpointLimit);
    // The cross-field text comes without a key, so the path is picked here from the flags:
    // dosing.mode when both are set, dosing.min_dose_ml otherwise.
    if (const std::string why = SetupCrossFieldError(setup); !why.empty()) {
        check.Fail(setup.dynamic && setup.toEndpoint ? "dosing.mode" : "dosing.min_dose_ml", why);
    }
}

void CheckRecognition(const EndpointOptions& recognition, Checker& check) {
    // One text covers the options as a whole, so it goes under the parent key. The two tests below
    // add the method's own ceilings.
    if (const std::string why = EndpointOptionsError(recognition); !why.empty()) {
        check.Fail("recognition", why);
    }
    if (recognition.expectedCount > kMaxMethodExpectedEndpoints) {
        // The value is already known to be too large, so this call only words the fault: 101 gives
        // "101 is outside 0 to 100".
        check.Within("recognition.expected_count", recognition.expectedCount,
                     SetupCountLimit{0, kMaxMethodExpectedEndpoints});
    }
    if (recognition.endpointWindows.size() >
        static_cast<std::size_t>(kMaxMethodExpectedEndpoints)) {
        check.Fail("recognition.endpoint_windows",
                   "at most " + std::to_string(kMaxMethodExpectedEndpoints) + " windows");
    }
}

bool UsesPh(const Method& method) {
    // endIsPh counts only in endpoint mode; a flag left set in another mode does not make the
    // method depend on a calibration.
    const bool endPh = MethodMode(method) == DosingMode::kEndpoint && method.dosing.endIsPh;
    return endPh || std::any_of(method.fixedEndpoints.begin(), method.fixedEndpoints.end(),
                                [](const FixedTarget& target) {
                                    return target.quantity == FixedQuantity::kPh;
                                });
}

void CheckFixedEndpoints(const Method& method, Checker& check) {
    // Too many entries is one fault; the loop below still checks every entry, so their own faults
    // are reported as well.
    if (method.fixedEndpoints.size() > static_cast<std::size_t>(kMaxFixedEndpoints)) {
        check.Fail("fixed_endpoints",
                   "at most " + std::to_string(kMaxFixedEndpoints) + " fixed endpoints");
    }
    for (std::size_t i = 0; i < method.fixedEndpoints.size(); ++i) {
        const FixedTarget& target = method.fixedEndpoints[i];
        // The quantity decides the range: pH has its own two bounds, a potential may lie equally
        // far on either side of zero.
        if (target.quantity == FixedQuantity::kPh) {
            check.Within(Indexed("fixed_endpoints", i), target.value,
                         SetupLimit{kMinTargetPh, kMaxTargetPh});
        } else {
            check.Within(Indexed("fixed_endpoints", i), target.value,
                         SetupLimit{-kMaxTargetMv, kMaxTargetMv});
        }
    }
}

// What a unit needs of the sample the method names; empty when it has it.
std::string UnitNeeds(const Method& method, ContentUnit unit) {
    const ContentUnitInfo& info = UnitInfo(unit);
    const std::string name = info.name;
    if (info.sample == SampleNeed::kVolume && method.sampleUnit != SampleUnit::kMl) {
        return name + " needs a sample measured in ml (sample.unit is g)";
    }
    if (info.sample == SampleNeed::kMass && method.sampleUnit != SampleUnit::kG) {
        return name + " needs a weighed sample (sample.unit is ml)";
    }
    if (info.needsMolarMass && !method.molarMassGPerMol) {
        return name + " needs result.molar_mass_g_per_mol";
    }
    return {};
}

// Checks the result set-up first, then each requested formula against the rest of the method.
void CheckResults(const Method& method, Checker& check) {
    check.Positive("titrant.mol_per_l", method.result.titrantMolPerL, false);
    check.Positive("titrant.titer", method.result.titer, false);
    check.Positive("result.blank_ml", method.result.blankMl, true);
    check.Positive("result.ratio", method.result.sampleMolPerTitrantMol, false);
    check.Within("result.endpoint", method.endpointNumber,
                 SetupCountLimit{1, kMaxMethodEndpointNumber});
    if (method.molarMassGPerMol) {
        check.Positive("result.molar_mass_g_per_mol", *method.molarMassGPerMol, false);
    }
    if (method.densityGPerMl) {
        check.Positive("sample.density_g_per_ml", *method.densityGPerMl, false);
        // Separate from the value check, so a density of 0 on a sample weighed in g gives two
        // faults under the same key.
        if (method.sampleUnit != SampleUnit::kMl) {
            check.Fail("sample.density_g_per_ml", "is the density of a sample measured in ml");
        }
    }
    if (method.results.size() > static_cast<std::size_t>(kMaxMethodResults)) {
        check.Fail("result.formulas", "at most " + std::to_string(kMaxMethodResults) + " results");
    }
    // Converted to int so that it compares with the signed point numbers below.
    const int fixedCount = static_cast<int>(method.fixedEndpoints.size());
    for (std::size_t i = 0; i < method.results.size(); ++i) {
        const ResultRequest& request = method.results[i];
        const std::string path = Indexed("result.formulas", i);
        // A difference reads two points and both must be valid; for the other kinds, earlier is
        // not looked at.
        std::vector<VolumeRef> refs = {request.formula.point};
        if (request.formula.kind == FormulaKind::kDifference) {
            refs.push_back(request.formula.earlier);
        }
        for (const VolumeRef& ref : refs) {
            if (ref.number < 1 || ref.number > kMaxPointNumber) {
                // A number out of range is reported once and skips the existence test. A fixed
                // endpoint must also be listed in the method: with two of them, number 3 is
                // refused. Points from other sources get only the range test.
                check.Fail(path + ".formula",
                           "point numbers are 1 to " + std::to_string(kMaxPointNumber));
            } else if (ref.source == VolumeSource::kFixedEndpoint && ref.number > fixedCount) {
                check.Fail(path + ".formula", "there is no " + VolumeRefName(ref) +
                                                  ": fixed_endpoints has " +
                                                  std::to_string(fixedCount));
            }
        }
        // A unit is optional here, but CheckLimits refuses a limit on a result that has none.
        if (request.unit) {
            if (const std::string why = UnitNeeds(method, *request.unit); !why.empty()) {
                check.Fail(path + ".unit", why);
            }
        }
        if (request.decimals) {
            check.Within(path + ".decimals", *request.decimals,
                         SetupCountLimit{0, kMaxResultDecimals});
        }
    }
}

void CheckLimits(const Method& method, Checker& check) {
    // The result numbers already given a limit, used to find a second limit on the same result.
    std::set<int> limited;
    for (std::size_t i = 0; i < method.limits.size(); ++i) {
        const ResultLimit& limit = method.limits[i];
        const std::string path = Indexed("limits", i);
        const int count = static_cast<int>(method.results.size());
        // The order of this chain matters: the range test must come first, since the next branch
        // indexes results with limit.result - 1. With three results, 1 to 3 map to indexes 0 to 2,
        // while 0 or 4 stops here.
        if (limit.result < 1 || limit.result > count) {
            check.Fail(path + ".result", "there is no result " + std::to_string(limit.result) +
                                             " (result.formulas has " + std::to_string(count) +
                                             ")");
        } else if (!method.results[limit.result - 1].unit) {
            // A result without a unit does not enter the set, so a second limit on it gives this
            // fault again, not the duplicate one.
            check.Fail(path + ".result", "result " + std::to_string(limit.result) +
                                             " has no unit to hold its limits in");
        } else if (!limited.insert(limit.result).second) {
            // insert reports false when the number is already in the set, so the first limit
            // passes and each later one is faulted.
            check.Fail(path + ".result",
                       "result " + std::to_string(limit.result) + " is limited twice");
        }
        const SetupLimit range{-kMaxLimitMagnitude, kMaxLimitMagnitude};
        check.Within(path + ".low", limit.low, range);
        check.Within(path + ".high", limit.high, range);
        // Equal bounds are accepted. A NaN bound compares false here and is reported by the range
        // checks above only.
        if (limit.high < limit.low) {
            check.Fail(path + ".high", FormatNumber(limit.high) + " is below the low limit " +
                                           FormatNumber(limit.low));
        }
    }
}

void CheckText(const std::string& path, const std::string& text, std::size_t maxLength,
               Checker& check) {
    // Decoding replaces malformed bytes with a substitute character, so such text does not encode
    // back to the same bytes; the comparison below relies on that.
    const QString shown = QString::fromUtf8(text);
    if (shown.toUtf8().toStdString() != text) {
        check.Fail(path, "is not UTF-8 text");
        // The checks below would judge the altered text, so they are skipped.
        return;
    }
    // Counts UTF-16 units, not bytes: "é" takes two bytes but counts as one, while a character
    // outside the basic plane counts as two.
    if (static_cast<std::size_t>(shown.size()) > maxLength) {
        check.Fail(path, "at most " + std::to_string(maxLength) + " characters");
    }
    // The control category includes tabs and line breaks, so the text stays on one line.
    if (std::any_of(shown.begin(), shown.end(),
                    [](QChar c) { return c.category() == QChar::Other_Control; })) {
        check.Fail(path, "holds a control character");
    }
}

}  // namespace

// toEndpoint is tested first and wins if both flags are set.
DosingMode MethodMode(const Method& method) {
    return method.dosing.toEndpoint ? DosingMode::kEndpoint
           : method.dosing.dynamic  ? DosingMode::kDynamic
                                    : DosingMode::kFixed;
}

// Writes both flags each time, so the previous mode cannot linger and the two are never left set
// together.
void SetMethodMode(Method* method, DosingMode mode) {
    method->dosing.dynamic = mode == DosingMode::kDynamic;
    method->dosing.toEndpoint = mode == DosingMode::kEndpoint;
}

const char* DosingModeName(DosingMode mode) {
    for (const ModeName& entry : kModeNames) {
        if (entry.mode == mode) {
            return entry.name;
        }
    }
    return "fixed";
}

// The match is exact, including case; *mode is left untouched when it fails.
bool ParseDosingMode(const std::string& text, DosingMode* mode) {
    for (const ModeName& entry : kModeNames) {
        if (text == entry.name) {
            *mode = entry.mode;
            return true;
        }
    }
    return false;
}

std::string MethodNameError(const std::string& name) {
    // Must come before front() below, which is undefined on an empty string.
    if (name.empty()) {
        return "a method needs a name";
    }
    // Counts bytes, which equals characters for every name that also passes the ASCII test below.
    if (name.size() > kMaxMethodNameLength) {
        return "a method name has at most " + std::to_string(kMaxMethodNameLength) + " characters";
    }
    // ASCII only: the name is a file name, and must read the same on every system.
    const bool allowed = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == ' ' || c == '-' || c == '_' || c == '.';
    });
    if (!allowed) {
        return "a method name holds only letters, digits, blanks, '-', '_' and '.'";
    }
    // Also rules out "." and "..", which stand for directories.
    if (name.front() == '.') {
        return "a method name may not start with a dot";
    }
    return {};
}

// The checks run in a fixed order and none stops the others, so the list follows that order and is
// empty only if all of them pass.
std::vector<std::string> MethodErrors(const Method& method) {
    std::vector<std::string> errors;
    Checker check(&errors);
    if (const std::string why = MethodNameError(method.name); !why.empty()) {
        check.Fail("name", why);
    }
    check.Within("version", method.version, SetupCountLimit{1, kMaxMethodVersion});
    CheckText("titrant.name", method.titrantName, kMaxTitrantNameLength, check);
    CheckDosing(method, check);
    CheckRecognition(method.recognition, check);
    CheckFixedEndpoints(method, check);
    CheckResults(method, check);
    CheckLimits(method, check);
    // The standard is checked for titer methods only; other kinds may carry any values in it.
    if (method.kind == MethodKind::kTiter) {
        const PrimaryStandard& standard = method.standard;
        check.Within("standard.purity_percent", standard.purityPercent, SetupLimit{1.0, 100.0});
        check.Within("standard.ratio", standard.titrantMolPerStandardMol, SetupLimit{0.01, 100.0});
        // The sample unit decides which value is required: the molar mass for g, the concentration
        // for ml.
        if (method.sampleUnit == SampleUnit::kG && !standard.molarMassGPerMol) {
            check.Fail("standard.molar_mass_g_per_mol", "a standard weighed in g needs it");
        }
        if (method.sampleUnit == SampleUnit::kMl && !standard.molPerL) {
            check.Fail("standard.mol_per_l", "a standard measured in ml needs it");
        }
        // A value that is present is range-checked even when the sample unit does not call for it.
        if (standard.molarMassGPerMol) {
            check.Within("standard.molar_mass_g_per_mol", *standard.molarMassGPerMol,
                         SetupLimit{1.0, 10000.0});
        }
        if (standard.molPerL) {
            check.Within("standard.mol_per_l", *standard.molPerL, SetupLimit{1e-6, 100.0});
        }
    }
    // The maximum age matters only when a calibration is required. Without that requirement, a
    // method with a pH target is refused.
    if (method.calibrationRequired) {
        check.Within("calibration.max_age_h", method.calibrationMaxAgeH, kCalibrationAgeLimitH);
    } else if (UsesPh(method)) {
        check.Fail("calibration.required",
                   "a pH target reads the pH through a calibration: it must be required");
    }
    return errors;
}

// Works on copies with name and version made equal, then compares their file text. Two methods
// therefore differ only in what MethodToJson writes: a new setting has to be written there to
// count as a change.
bool SameSettings(const Method& a, const Method& b) {
    Method left = a;
    Method right = b;
    left.version = right.version = 1;
    left.name = right.name;
    return MethodToJson(left) == MethodToJson(right);
}

AnalysisRequest MethodAnalysisRequest(const Method& method, std::optional<double> sampleSize) {
    AnalysisRequest request;
    request.recognition = method.recognition;
    request.setup = method.result;
    // Without a size the request's sample keeps its defaults, and the molar mass is left out as
    // well.
    if (sampleSize) {
        if (method.sampleUnit == SampleUnit::kMl) {
            // The size goes into the field matching the sample unit, and the density goes along
            // only with a volume.
            request.sample.sampleMl = sampleSize;
            request.sample.densityGPerMl = method.densityGPerMl;
        } else {
            request.sample.sampleG = sampleSize;
        }
        request.sample.molarMassGPerMol = method.molarMassGPerMol;
    }
    request.endpointNumber = method.endpointNumber;
    request.fixedEndpoints = method.fixedEndpoints;
    request.results = method.results;
    request.resultAsked = true;
    return request;
}

const char* MethodKindName(MethodKind kind) {
    switch (kind) {
        case MethodKind::kSample:
            return "sample";
        case MethodKind::kTiter:
            return "titer";
        case MethodKind::kBlank:
            return "blank";
    }
    // Reached only for a value outside the enumerators; a new kind needs its own case above.
    return "sample";
}

bool ParseMethodKind(const std::string& text, MethodKind* kind) {
    // Comparing through MethodKindName keeps the spelling in one place, but a new kind must be
    // added to this list or its name will not parse.
    for (const MethodKind k : {MethodKind::kSample, MethodKind::kTiter, MethodKind::kBlank}) {
        if (text == MethodKindName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

// Example: 0.106 g of a pure standard with M = 106 and ratio 2 is 1 mmol, which takes 2 mmol of
// titrant. An EP at 20.5 ml less a 0.5 ml blank at 0.1 mol/l nominal is also 2 mmol, so the titer
// is 1.0. *why is written only when there is no result.
std::optional<double> TiterFromEndpoint(const Method& method, double sampleSize, double endpointMl,
                                        std::string* why) {
    const PrimaryStandard& standard = method.standard;
    double standardMmol = 0.0;
    if (method.sampleUnit == SampleUnit::kG) {
        // Guards the division by the molar mass below, for a method that has not been through
        // MethodErrors.
        if (!standard.molarMassGPerMol || *standard.molarMassGPerMol <= 0.0) {
            *why = "a standard weighed in g needs its molar mass";
            return std::nullopt;
        }
        // g times 1000 is mg, and mg divided by g/mol is mmol; the percentage becomes a fraction
        // on the way.
        standardMmol =
            sampleSize * 1000.0 * standard.purityPercent / 100.0 / *standard.molarMassGPerMol;
    } else {
        if (!standard.molPerL || *standard.molPerL <= 0.0) {
            *why = "a standard measured in ml needs its concentration";
            return std::nullopt;
        }
        // ml times mol/l is already mmol, so no factor of 1000 is needed: 10 ml at 0.1 mol/l and
        // 100 percent is 1 mmol.
        standardMmol = sampleSize * *standard.molPerL * standard.purityPercent / 100.0;
    }
    const double titrantMl = endpointMl - method.result.blankMl;
    // Both factors of the divisor must be above zero; an EP exactly at the blank would otherwise
    // divide by zero.
    if (titrantMl <= 0.0 || method.result.titrantMolPerL <= 0.0) {
        *why = "the EP is not past the blank";
        return std::nullopt;
    }
    // Divides by the nominal concentration alone; the titer already held in method.result plays no
    // part, so repeated determinations do not build on each other.
    return standardMmol * standard.titrantMolPerStandardMol /
           (titrantMl * method.result.titrantMolPerL);
}
