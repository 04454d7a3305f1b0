// analyze: the EPs of a data file, the sample's content from one of them, and their pH when
// the electrode's calibration is given. Readable lines, or one JSON object with --json.

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/format_number.h"
#include "cli/analysis_options.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "platform/fixed_decimal.h"
#include "titration/data_file_reader.h"

namespace {

constexpr const char* kAnalyzeUsage =
    "Usage: quorvane-cli analyze DATAFILE [--json] [options]\n"
    "Options:\n";

// Shown to the precision the data file holds; the claim is rounded up, never down.
constexpr int kVolumeDecimals = 3;
constexpr int kResultDigits = 5;

struct AnalyzeArguments {
    std::string dataFile;
    bool json = false;
    AnalysisOptions options;
};

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "quorvane-cli analyze: %s\n%s%s", message.c_str(), kAnalyzeUsage,
                 kAnalysisOptionsUsage);
    return kExitUsage;
}

int ParseArguments(const std::vector<std::string>& args, AnalyzeArguments* parsed) {
    QCommandLineParser parser;
    parser.addOption({"json", "Write one JSON object."});
    AddAnalysisOptions(&parser);
    parser.addPositionalArgument("DATAFILE", "Data file: two numbers a line.");
    QStringList arguments{"quorvane-cli analyze"};
    for (const std::string& arg : args) {
        arguments << QString::fromStdString(arg);
    }
    if (!parser.parse(arguments)) {
        return BadArguments(parser.errorText().toStdString());
    }
    if (parser.positionalArguments().size() != 1) {
        return BadArguments("expected one DATAFILE");
    }
    parsed->dataFile = parser.positionalArguments().front().toStdString();
    parsed->json = parser.isSet("json");
    std::string error;
    if (!ReadAnalysisOptions(parser, &parsed->options, &error)) {
        return BadArguments(error);
    }
    return kExitOk;
}

// A content and how it is named in either output.
struct Content {
    const char* unit;
    const char* jsonKey;
    double value = 0.0;
};

// The result from the chosen EP, or why there is none.
struct ResultReport {
    int endpointNumber = 0;
    double endpointMl = 0.0;
    std::string error;
    double titrantUsedMmol = 0.0;
    std::vector<Content> contents;
};

ResultReport ComputeResult(const std::vector<Endpoint>& endpoints, const ResultOptions& options) {
    ResultReport report;
    report.endpointNumber = options.endpointNumber;
    if (options.endpointNumber > static_cast<int>(endpoints.size())) {
        report.error = "There is no EP" + std::to_string(options.endpointNumber) +
                       ": the curve has " + std::to_string(endpoints.size()) +
                       (endpoints.size() == 1 ? " EP." : " EPs.");
        return report;
    }
    const double volumeMl =
        endpoints[static_cast<std::size_t>(options.endpointNumber - 1)].volumeMl;
    report.endpointMl = volumeMl;
    const ResultSetup& setup = options.setup;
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
    const std::optional<double> molarMass = options.molarMassGPerMol;
    if (options.sampleMl) {
        add("mol/l", "content_mol_per_l", ContentMolPerL(volumeMl, setup, *options.sampleMl));
        if (molarMass) {
            add("g/l", "content_g_per_l",
                ContentGPerL(volumeMl, setup, *options.sampleMl, *molarMass));
        }
    } else if (options.sampleG) {
        add("mmol/g", "content_mmol_per_g", ContentMmolPerG(volumeMl, setup, *options.sampleG));
        if (molarMass) {
            add("% by mass", "content_percent",
                ContentPercentByMass(volumeMl, setup, *options.sampleG, *molarMass));
        }
    }
    return report;
}

// digits significant digits, trailing zeros kept: they say how far the number is known.
std::string Significant(double value, int digits) {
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

// An uncertainty, rounded up to the decimals shown: a claim must not shrink in print.
std::string ClaimMl(double uncertaintyMl) {
    const double scale = std::pow(10.0, kVolumeDecimals);
    // The small allowance keeps 0.004, not quite exact in binary, at 0.004.
    return FormatFixed(std::ceil(uncertaintyMl * scale - 1e-6) / scale, kVolumeDecimals);
}

std::optional<double> PhAt(const PhOptions& ph, double potentialMv) {
    return ph.buffers.empty() ? std::nullopt : PhFromMv(ph.calibration, potentialMv);
}

std::string AcceptanceWarning(const PhOptions& ph) {
    return "Warning: the slope is outside the accepted " +
           FormatNumber(ph.calibrationOptions.minSlopePercent) + " to " +
           FormatNumber(ph.calibrationOptions.maxSlopePercent) +
           " %; check the electrode and the buffers.";
}

void PrintReadable(const std::vector<Endpoint>& endpoints, const ResultReport* result,
                   const PhOptions& ph) {
    std::string out;
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        const Endpoint& ep = endpoints[i];
        out += "EP" + std::to_string(i + 1) + ": " + FormatFixed(ep.volumeMl, kVolumeDecimals) +
               " ml, " + FormatFixed(ep.potentialMv, 1) + " mV";
        if (const std::optional<double> phValue = PhAt(ph, ep.potentialMv)) {
            out += ", pH " + FormatFixed(*phValue, 2);
        }
        out += ", slope " + FormatFixed(ep.slopeMvPerMl, 0) + " mV/ml (+/- " +
               ClaimMl(ep.uncertaintyMl) + " ml)\n";
    }
    if (endpoints.empty()) {
        out += "No endpoint found.\n";
    }
    if (result != nullptr && result->error.empty()) {
        out += "Titrant used: " + Significant(result->titrantUsedMmol, kResultDigits) +
               " mmol (EP" + std::to_string(result->endpointNumber) + ")\n";
        for (const Content& content : result->contents) {
            out +=
                "Content: " + Significant(content.value, kResultDigits) + " " + content.unit + "\n";
        }
    }
    if (!ph.buffers.empty()) {
        const PhCalibration& c = ph.calibration;
        out += "Calibration: slope " + FormatFixed(c.slopePercent, 1) + " % of Nernst at " +
               FormatNumber(ph.calibrationOptions.temperatureC) + " C, zero point " +
               FormatFixed(c.zeroPointMv, 1) + " mV\n";
        if (!c.accepted) {
            out += AcceptanceWarning(ph) + "\n";
        }
    }
    std::fputs(out.c_str(), stdout);
}

QJsonObject ResultJson(const ResultReport& result, const ResultOptions& options) {
    QJsonObject setup{{"titrant_mol_per_l", options.setup.titrantMolPerL},
                      {"titer", options.setup.titer},
                      {"blank_ml", options.setup.blankMl},
                      {"sample_mol_per_titrant_mol", options.setup.sampleMolPerTitrantMol}};
    if (options.sampleMl) {
        setup["sample_ml"] = *options.sampleMl;
    }
    if (options.sampleG) {
        setup["sample_g"] = *options.sampleG;
    }
    if (options.molarMassGPerMol) {
        setup["molar_mass_g_per_mol"] = *options.molarMassGPerMol;
    }
    QJsonObject json{{"endpoint", result.endpointNumber}, {"setup", setup}};
    if (!result.error.empty()) {
        json["error"] = QString::fromStdString(result.error);
        return json;
    }
    json["volume_ml"] = result.endpointMl;
    json["titrant_used_mmol"] = result.titrantUsedMmol;
    for (const Content& content : result.contents) {
        json[content.jsonKey] = content.value;
    }
    return json;
}

QJsonObject CalibrationJson(const PhOptions& ph) {
    const PhCalibration& c = ph.calibration;
    QJsonArray buffers;
    for (const PhBuffer& buffer : ph.buffers) {
        buffers.append(QJsonObject{{"ph", buffer.ph}, {"potential_mv", buffer.potentialMv}});
    }
    return {{"buffers", buffers},
            {"temperature_c", ph.calibrationOptions.temperatureC},
            {"slope_mv_per_ph", c.slopeMvPerPh},
            {"slope_percent", c.slopePercent},
            {"theoretical_slope_mv_per_ph", c.theoreticalSlopeMvPerPh},
            {"zero_point_mv", c.zeroPointMv},
            {"max_residual_mv", c.maxResidualMv},
            {"accepted", c.accepted},
            {"accepted_slope_percent", QJsonArray{ph.calibrationOptions.minSlopePercent,
                                                  ph.calibrationOptions.maxSlopePercent}}};
}

// QJsonDocument writes numbers in the "C" format whatever the locale, the shortest text that
// reads back as the same double.
void PrintJson(const std::vector<Endpoint>& endpoints, const ResultReport* result,
               const AnalysisOptions& options) {
    QJsonArray list;
    for (const Endpoint& ep : endpoints) {
        QJsonObject json{
            {"volume_ml", ep.volumeMl},
            {"potential_mv", ep.potentialMv},
            {"slope_mv_per_ml", ep.slopeMvPerMl},
            {"jump_mv", ep.jumpMv},
            {"uncertainty_ml", ep.uncertaintyMl},
            {"method", ep.method == EndpointMethod::kJumpFit ? "fit" : "parabola"},
        };
        if (const std::optional<double> phValue = PhAt(options.ph, ep.potentialMv)) {
            json["ph"] = *phValue;
        }
        list.append(json);
    }
    QJsonObject json{{"endpoints", list},
                     {"result", result != nullptr ? QJsonValue(ResultJson(*result, options.result))
                                                  : QJsonValue(QJsonValue::Null)}};
    if (!options.ph.buffers.empty()) {
        json["calibration"] = CalibrationJson(options.ph);
    }
    std::fputs(QJsonDocument(json).toJson(QJsonDocument::Indented).constData(), stdout);
}

}  // namespace

int RunAnalyzeCommand(const std::vector<std::string>& args) {
    AnalyzeArguments parsed;
    if (const int status = ParseArguments(args, &parsed); status != kExitOk) {
        return status;
    }
    DataPoints points;
    std::string readError;
    if (!ReadDataFile(parsed.dataFile, &points, &readError)) {
        std::fprintf(stderr, "%s\n", readError.c_str());
        return kExitFailed;
    }
    const AnalysisOptions& options = parsed.options;
    const std::vector<Endpoint> endpoints =
        FindEndpoints(points.volume, points.potential, options.recognition);
    std::optional<ResultReport> result;
    if (!endpoints.empty()) {
        result = ComputeResult(endpoints, options.result);
    }
    const ResultReport* shown = result ? &*result : nullptr;
    if (parsed.json) {
        PrintJson(endpoints, shown, options);
        if (!options.ph.buffers.empty() && !options.ph.calibration.accepted) {
            std::fprintf(stderr, "%s\n", AcceptanceWarning(options.ph).c_str());
        }
    } else {
        PrintReadable(endpoints, shown, options.ph);
    }
    if (result && !result->error.empty()) {
        std::fprintf(stderr, "quorvane-cli analyze: no result: %s\n", result->error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}
