/*
 * Puts a method into words, and turns result requests and limits into short colon-separated text
 * and back. MethodLines builds the description one line per topic, with helpers for the longer
 * lines, and leaves out optional settings that are not set. ResultText and LimitText write the
 * short form that ParseResultText and ParseLimitText take apart with Split. Both parsers work on a
 * local copy and assign it only at the end, so a failed parse leaves the caller's value alone.
 */
#include "records/method_text.h"

#include <charconv>

#include "analysis/format_number.h"
#include "analysis/result_formula.h"

namespace {

// For text that people read. Limits written in the short form go through ExactText instead.
std::string N(double value) {
    return FormatNumber(value);
}

// Every count but 1 takes the plural, 0 included: "0 decimals", "1 decimal", "2 decimals".
std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// doseVolumeMl changes its role with the mode: it is the dose itself when fixed, but the largest
// dose in the other two, where minDoseMl is the smallest.
std::string DosingLine(const Method& method) {
    const DosingSetup& setup = method.dosing;
    std::string line = "Dosing: ";
    switch (MethodMode(method)) {
        case DosingMode::kFixed:
            line += "fixed, " + N(setup.doseVolumeMl) + " ml a dose";
            break;
        case DosingMode::kDynamic:
            line += "dynamic, " + N(setup.minDoseMl) + " to " + N(setup.doseVolumeMl) +
                    " ml a dose, aiming at " + N(setup.targetStepMv) + " mV";
            break;
        case DosingMode::kEndpoint:
            // endIsPh selects which of the two end values counts; the other is not mentioned,
            // whatever it holds.
            line += "to " +
                    (setup.endIsPh ? "pH " + N(setup.endPh) : N(setup.endPotentialMv) + " mV") +
                    ", " + N(setup.minDoseMl) + " to " + N(setup.doseVolumeMl) +
                    " ml a dose, held " + N(setup.endHoldS) + " s";
            break;
    }
    // Tests whether a maximum is set, not its value, and applies to all modes alike.
    if (method.maxVolumeMl) {
        line += ", at most " + N(*method.maxVolumeMl) + " ml in all";
    }
    return line;
}

std::string StopLine(const DosingSetup& setup) {
    std::string line = "Stop: after " + Plural(setup.repeat, "dose", "doses");
    // Zero turns this second condition off. With repeat 20 and 3 here the line reads "Stop: after
    // 20 doses, or 3 doses after the first EP".
    if (setup.stopAfterEndpointDoses > 0) {
        line +=
            ", or " + Plural(setup.stopAfterEndpointDoses, "dose", "doses") + " after the first EP";
    }
    return line;
}

std::string WindowText(const VolumeWindow& window) {
    return N(window.startMl) + " to " + N(window.endMl) + " ml";
}

std::string RecognitionLine(const EndpointOptions& options) {
    std::string line = "Recognition: slope at least " + N(options.minSlopeMvPerMl) +
                       " mV/ml, jump at least " + N(options.minJumpMv) + " mV, " +
                       N(options.minSlopeRatio) + " times steeper than beside it";
    // Looking for jumps both ways is left unsaid; only a restriction to one direction is named.
    if (options.direction != JumpDirection::kBoth) {
        line += options.direction == JumpDirection::kRising ? ", rising jumps" : ", falling jumps";
    }
    line += options.method == EndpointMethod::kJumpFit ? ", located by the fit"
                                                       : ", located by the parabola";
    line += options.rejectOutliers ? ", outliers left out" : ", outliers kept";
    // Zero means that no particular number is expected, so nothing is said.
    if (options.expectedCount > 0) {
        line += ", " + Plural(options.expectedCount, "EP", "EPs") + " expected";
    }
    // This window holds for the EPs in general, while the ones below belong to single EPs by
    // position: endpointWindows[0] is for EP1. Both kinds can appear in one line.
    if (options.window) {
        line += ", EPs in " + WindowText(*options.window);
    }
    for (std::size_t i = 0; i < options.endpointWindows.size(); ++i) {
        line += ", EP" + std::to_string(i + 1) + " in " + WindowText(options.endpointWindows[i]);
    }
    return line;
}

std::string ResultName(const ResultRequest& request) {
    std::string text = FormulaText(request.formula);
    if (request.unit) {
        text += std::string(" in ") + UnitInfo(*request.unit).name;
    }
    // Decimals set to 0 are still a request and read "to 0 decimals"; only an unset value is left
    // out.
    if (request.decimals) {
        text += " to " + Plural(*request.decimals, "decimal", "decimals");
    }
    return text;
}

}  // namespace

std::vector<std::string> MethodLines(const Method& method) {
    std::vector<std::string> lines;
    lines.push_back("Method: " + method.name + ", version " + std::to_string(method.version));
    std::string titrant = "Titrant: ";
    // Without a name the line begins directly with the concentration, with no stray comma.
    if (!method.titrantName.empty()) {
        titrant += method.titrantName + ", ";
    }
    lines.push_back(titrant + N(method.result.titrantMolPerL) + " mol/l, titer " +
                    N(method.result.titer));
    lines.push_back(DosingLine(method));
    lines.push_back("Settling: " + N(method.dosing.minSettleMin) + " to " +
                    N(method.dosing.maxSettleMin) + " min, within " +
                    N(method.dosing.toleranceMvPerMin) + " mV/min");
    lines.push_back(StopLine(method.dosing));
    lines.push_back(RecognitionLine(method.recognition));
    // With no fixed endpoints the whole line is dropped, so the number of lines varies and callers
    // cannot find a topic by its index.
    if (!method.fixedEndpoints.empty()) {
        std::string line = "Fixed endpoints:";
        for (std::size_t i = 0; i < method.fixedEndpoints.size(); ++i) {
            line += std::string(i == 0 ? " " : ", ") + "FP" + std::to_string(i + 1) + " at " +
                    TargetText(method.fixedEndpoints[i]);
        }
        lines.push_back(line);
    }
    std::string result = "Results: ";
    // With no results requested, the text names the endpoint the result is taken from instead of a
    // numbered list.
    if (method.results.empty()) {
        result += "from EP" + std::to_string(method.endpointNumber);
    }
    for (std::size_t i = 0; i < method.results.size(); ++i) {
        // Numbered from 1, the same numbers that ResultLimit::result uses, so a reader can match
        // the limits below to their results.
        result +=
            (i == 0 ? "" : "; ") + std::to_string(i + 1) + ". " + ResultName(method.results[i]);
    }
    // Starts with a semicolon because either the endpoint or the list of results always stands
    // before it.
    result += "; blank " + N(method.result.blankMl) + " ml, ratio " +
              N(method.result.sampleMolPerTitrantMol);
    if (method.molarMassGPerMol) {
        result += ", molar mass " + N(*method.molarMassGPerMol) + " g/mol";
    }
    lines.push_back(result);
    std::string sample =
        method.sampleUnit == SampleUnit::kMl ? "Sample: measured in ml" : "Sample: weighed in g";
    if (method.densityGPerMl) {
        sample += ", density " + N(*method.densityGPerMl) + " g/ml";
    }
    lines.push_back(sample);
    for (const ResultLimit& limit : method.limits) {
        std::string line = "Limits of result " + std::to_string(limit.result) + ": " +
                           N(limit.low) + " to " + N(limit.high);
        // Limits count results from 1 and the vector from 0. A result of 0 would become a huge
        // unsigned index, which the size check below turns away along with numbers past the end.
        const std::size_t index = static_cast<std::size_t>(limit.result - 1);
        // A limit whose result is not in the list, or has no unit, is still printed, just without
        // a unit.
        if (index < method.results.size() && method.results[index].unit) {
            line += std::string(" ") + UnitInfo(*method.results[index].unit).name;
        }
        lines.push_back(line);
    }
    lines.push_back(method.calibrationRequired ? "Calibration: required, at most " +
                                                     N(method.calibrationMaxAgeH) + " h old"
                                               : std::string("Calibration: not required"));
    return lines;
}

namespace {

// The parts are views into text, so they are valid only as long as the caller's characters are.
// Empty parts are kept: "a::2" gives "a", "" and "2", and an empty text gives one empty part, so
// parts[0] always exists.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// A whole number written as digits, within [low, high].
bool ParseWhole(std::string_view text, int low, int high, int* value) {
    // The range is checked on the double before the cast, so a number too large for an int is
    // refused rather than converted. A point is refused even in "2.0", and both bounds are
    // allowed.
    double number = 0.0;
    if (!ParsePlainDecimal(text, &number) || text.find('.') != std::string_view::npos ||
        number < low || number > high) {
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

}  // namespace

std::string ResultText(const ResultRequest& request) {
    std::string text = FormulaText(request.formula);
    // Decimals without a unit still need the unit's colon, or they would be read back as a unit: a
    // formula F with 2 decimals becomes "F::2", and with a unit alone "F:" and the unit's name.
    if (request.unit || request.decimals) {
        text += std::string(":") + (request.unit ? UnitInfo(*request.unit).name : "");
    }
    if (request.decimals) {
        text += ":" + std::to_string(*request.decimals);
    }
    return text;
}

bool ParseResultText(std::string_view text, ResultRequest* request, std::string* error) {
    const std::vector<std::string_view> parts = Split(text, ':');
    // Starts from the caller's request, so a unit or decimals that the text leaves out keep the
    // values already there.
    ResultRequest parsed = *request;
    if (parts.size() > 3) {
        *error = "expected FORMULA[:UNIT[:DECIMALS]]";
        return false;
    }
    if (!ParseResultFormula(parts[0], &parsed.formula, error)) {
        return false;
    }
    // An empty unit is accepted, as ResultText writes one when only the decimals are set.
    if (parts.size() > 1 && !parts[1].empty()) {
        const ContentUnitInfo* info = FindContentUnit(parts[1]);
        if (info == nullptr) {
            *error = "unknown unit '" + std::string(parts[1]) + "' (" + ContentUnitNames() + ")";
            return false;
        }
        parsed.unit = info->unit;
    }
    // Unlike the unit, a third part that is present has to be a number from 0 to
    // kMaxResultDecimals.
    if (parts.size() > 2) {
        int decimals = 0;
        if (!ParseWhole(parts[2], 0, kMaxResultDecimals, &decimals)) {
            *error = "decimals '" + std::string(parts[2]) + "': expected 0 to " +
                     std::to_string(kMaxResultDecimals);
            return false;
        }
        parsed.decimals = decimals;
    }
    *request = parsed;
    return true;
}

std::string ExactText(double value) {
    // The longest such text for a double has 24 characters, so 32 are enough and the error code
    // needs no test. to_chars adds no terminator, hence the end pointer below.
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string LimitText(const ResultLimit& limit) {
    return std::to_string(limit.result) + ":" + ExactText(limit.low) + ":" + ExactText(limit.high);
}

bool ParseLimitText(std::string_view text, ResultLimit* limit, std::string* error) {
    const std::vector<std::string_view> parts = Split(text, ':');
    ResultLimit parsed;
    // All three parts are required, and the size is tested first so that the indexing after it
    // stays in range. Result numbers start at 1, as in MethodLines.
    if (parts.size() != 3 || !ParseWhole(parts[0], 1, kMaxMethodResults, &parsed.result) ||
        !ParsePlainDecimal(parts[1], &parsed.low) || !ParsePlainDecimal(parts[2], &parsed.high)) {
        *error = "expected RESULT:LOW:HIGH, like 1:0.095:0.105 (result 1)";
        return false;
    }
    *limit = parsed;
    return true;
}
