#include "records/method_text.h"

#include "analysis/format_number.h"
#include "analysis/result_formula.h"

namespace {

std::string N(double value) {
    return FormatNumber(value);
}

std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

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
            line += "to " +
                    (setup.endIsPh ? "pH " + N(setup.endPh) : N(setup.endPotentialMv) + " mV") +
                    ", " + N(setup.minDoseMl) + " to " + N(setup.doseVolumeMl) +
                    " ml a dose, held " + N(setup.endHoldS) + " s";
            break;
    }
    if (method.maxVolumeMl) {
        line += ", at most " + N(*method.maxVolumeMl) + " ml in all";
    }
    return line;
}

std::string StopLine(const DosingSetup& setup) {
    std::string line = "Stop: after " + Plural(setup.repeat, "dose", "doses");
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
    if (options.direction != JumpDirection::kBoth) {
        line += options.direction == JumpDirection::kRising ? ", rising jumps" : ", falling jumps";
    }
    line += options.method == EndpointMethod::kJumpFit ? ", located by the fit"
                                                       : ", located by the parabola";
    line += options.rejectOutliers ? ", outliers left out" : ", outliers kept";
    if (options.expectedCount > 0) {
        line += ", " + Plural(options.expectedCount, "EP", "EPs") + " expected";
    }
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
    if (!method.fixedEndpoints.empty()) {
        std::string line = "Fixed endpoints:";
        for (std::size_t i = 0; i < method.fixedEndpoints.size(); ++i) {
            line += std::string(i == 0 ? " " : ", ") + "FP" + std::to_string(i + 1) + " at " +
                    TargetText(method.fixedEndpoints[i]);
        }
        lines.push_back(line);
    }
    std::string result = "Results: ";
    if (method.results.empty()) {
        result += "from EP" + std::to_string(method.endpointNumber);
    }
    for (std::size_t i = 0; i < method.results.size(); ++i) {
        result +=
            (i == 0 ? "" : "; ") + std::to_string(i + 1) + ". " + ResultName(method.results[i]);
    }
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
        const std::size_t index = static_cast<std::size_t>(limit.result - 1);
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
