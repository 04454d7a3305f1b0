#include "report/analysis_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "analysis/format_number.h"
#include "platform/fixed_decimal.h"

ResultReport ComputeResult(std::span<const Endpoint> endpoints, int endpointNumber,
                           const ResultSetup& setup, const ResultSample& sample) {
    ResultReport report;
    report.endpointNumber = endpointNumber;
    const Endpoint* endpoint = EndpointNumbered(endpoints, endpointNumber);
    if (endpoint == nullptr) {
        report.error = "There is no EP" + std::to_string(endpointNumber) + ": the curve has " +
                       std::to_string(endpoints.size()) +
                       (endpoints.size() == 1 ? " EP." : " EPs.");
        return report;
    }
    const double volumeMl = endpoint->volumeMl;
    report.endpointMl = volumeMl;
    const auto add = [&](const char* unit, const char* key, const ResultValue& value) {
        if (!report.error.empty()) {
            return;
        }
        report.error = value.error;
        if (value.Ok()) {
            report.contents.push_back({unit, key, value.value});
        }
    };
    const ResultValue titrant = TitrantUsedMmol(volumeMl, setup);
    report.error = titrant.error;
    report.titrantUsedMmol = titrant.value;
    const std::optional<double> molarMass = sample.molarMassGPerMol;
    if (sample.sampleMl) {
        add("mol/l", "content_mol_per_l", ContentMolPerL(volumeMl, setup, *sample.sampleMl));
        if (molarMass) {
            add("g/l", "content_g_per_l",
                ContentGPerL(volumeMl, setup, *sample.sampleMl, *molarMass));
        }
    } else if (sample.sampleG) {
        add("mmol/g", "content_mmol_per_g", ContentMmolPerG(volumeMl, setup, *sample.sampleG));
        if (molarMass) {
            add("% by mass", "content_percent",
                ContentPercentByMass(volumeMl, setup, *sample.sampleG, *molarMass));
        }
    }
    return report;
}

std::optional<double> PhAt(const PhCalibrationUsed* calibration, double potentialMv) {
    return calibration == nullptr ? std::nullopt : PhFromMv(calibration->calibration, potentialMv);
}

std::string SignificantText(double value, int digits) {
    // The exponent after rounding to those digits: 9.99996 becomes 10.000, not 9.99996.
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                         std::chars_format::scientific, digits - 1);
    const std::string text(buffer, ec == std::errc() ? end : buffer);
    const std::size_t e = text.find('e');
    if (e == std::string::npos) {
        return FormatNumber(value);  // not a finite number
    }
    const int exponent = std::atoi(text.c_str() + e + 1);
    return FormatFixed(value, std::max(0, digits - 1 - exponent));
}

std::string ClaimMlText(double uncertaintyMl) {
    const double scale = std::pow(10.0, kShownVolumeDecimals);
    // The small allowance keeps 0.004, not quite exact in binary, at 0.004; a claim of zero
    // is not printed as -0.000.
    return FormatFixed(std::max(0.0, std::ceil(uncertaintyMl * scale - 1e-6)) / scale,
                       kShownVolumeDecimals);
}

std::string RefusalReasons(const PhCalibration& calibration) {
    std::string text = calibration.error;
    for (const PhLimitFailure& failure : calibration.failures) {
        text += (text.empty() ? "" : " ") + failure.reason;
    }
    return text;
}

std::string RefusalText(const PhCalibration& calibration) {
    if (calibration.accepted) {
        return {};
    }
    return "Calibration refused, no pH is read with it: " + RefusalReasons(calibration);
}

namespace {

constexpr int kResultDigits = 5;

// After the calibration's first line: the slope the sample is read with when its
// temperature is not the buffers', and the refusal.
void AddCalibrationLines(const PhCalibrationUsed& used, std::vector<std::string>* lines) {
    const PhCalibration& c = used.calibration;
    if (c.sampleTemperatureC != used.options.temperatureC) {
        lines->push_back("Sample at " + FormatNumber(c.sampleTemperatureC) + " C: slope " +
                         FormatFixed(c.sampleSlopeMvPerPh, 2) + " mV/pH");
    }
    if (!c.accepted) {
        lines->push_back(RefusalText(c));
    }
}

}  // namespace

ReadableAnalysis DescribeAnalysis(std::span<const Endpoint> endpoints, const ResultReport* result,
                                  const PhCalibrationUsed* calibration) {
    ReadableAnalysis text;
    for (const Endpoint& ep : endpoints) {
        std::string line = "EP" + std::to_string(ep.number) + ": " +
                           FormatFixed(ep.volumeMl, kShownVolumeDecimals) + " ml, " +
                           FormatFixed(ep.potentialMv, 1) + " mV";
        if (const std::optional<double> ph = PhAt(calibration, ep.potentialMv)) {
            line += ", pH " + FormatFixed(*ph, 2);
        }
        line += ", slope " + FormatFixed(ep.slopeMvPerMl, 0) + " mV/ml (+/- " +
                ClaimMlText(ep.uncertaintyMl) + " ml)";
        text.endpoints.push_back(std::move(line));
    }
    if (endpoints.empty()) {
        text.endpoints.push_back("No endpoint found.");
    }
    if (result != nullptr && result->error.empty()) {
        text.result.push_back(
            "Titrant used: " + SignificantText(result->titrantUsedMmol, kResultDigits) +
            " mmol (EP" + std::to_string(result->endpointNumber) + ")");
        for (const ResultContent& content : result->contents) {
            text.result.push_back("Content: " + SignificantText(content.value, kResultDigits) +
                                  " " + content.unit);
        }
    }
    if (calibration != nullptr) {
        const PhCalibration& c = calibration->calibration;
        text.calibration.push_back("Calibration: slope " + FormatFixed(c.slopePercent, 1) +
                                   " % of Nernst at " +
                                   FormatNumber(calibration->options.temperatureC) +
                                   " C, zero point " + FormatFixed(c.zeroPointMv, 1) + " mV");
        AddCalibrationLines(*calibration, &text.calibration);
    }
    return text;
}
