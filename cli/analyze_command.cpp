// analyze: the EPs of a data file, the sample's content from one of them, and their pH when
// the electrode's calibration is given. Readable lines, or one JSON object with --json.

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/analysis_options.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "report/analysis_text.h"
#include "titration/data_file_reader.h"

namespace {

constexpr const char* kAnalyzeUsage =
    "Usage: quorvane-cli analyze DATAFILE [--json] [options]\n"
    "Options:\n";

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

// The calibration in use, when the options give one.
std::optional<PhCalibrationUsed> CalibrationOf(const PhOptions& ph) {
    if (ph.buffers.empty()) {
        return std::nullopt;
    }
    return PhCalibrationUsed{ph.buffers, ph.calibrationOptions, ph.calibration, ph.bufferSet,
                             ph.nominalPh};
}

QJsonObject ResultJson(const ResultReport& result, const AnalysisRequest& options) {
    QJsonObject setup{{"titrant_mol_per_l", options.setup.titrantMolPerL},
                      {"titer", options.setup.titer},
                      {"blank_ml", options.setup.blankMl},
                      {"sample_mol_per_titrant_mol", options.setup.sampleMolPerTitrantMol}};
    const ResultSample& sample = options.sample;
    if (sample.sampleMl) {
        setup["sample_ml"] = *sample.sampleMl;
    }
    if (sample.sampleG) {
        setup["sample_g"] = *sample.sampleG;
    }
    if (sample.molarMassGPerMol) {
        setup["molar_mass_g_per_mol"] = *sample.molarMassGPerMol;
    }
    if (sample.densityGPerMl) {
        setup["density_g_per_ml"] = *sample.densityGPerMl;
    }
    QJsonObject json{{"endpoint", result.endpointNumber}, {"setup", setup}};
    if (!result.error.empty()) {
        json["error"] = QString::fromStdString(result.error);
        return json;
    }
    json["volume_ml"] = result.endpointMl;
    json["titrant_used_mmol"] = result.titrantUsedMmol;
    for (const ResultContent& content : result.contents) {
        json[content.jsonKey] = content.value;
    }
    return json;
}

// A result by formula: what ResultJson gives for one EP, named by its formula, with the unit
// and decimals asked for and the titrant volume the formula gives.
QJsonObject FormulaResultJson(const ResultReport& result, const AnalysisRequest& options) {
    QJsonObject json = ResultJson(result, options);
    json.remove("endpoint");
    json["formula"] = QString::fromStdString(FormulaText(*result.formula));
    if (result.unit) {
        json["unit"] = UnitInfo(*result.unit).name;
    }
    if (result.decimals) {
        json["decimals"] = *result.decimals;
    }
    if (result.error.empty()) {
        json["volume_ml"] = result.volumeMl;
    }
    return json;
}

QJsonObject FixedEndpointJson(const FixedEndpoint& fp) {
    QJsonObject json{
        {"name", "FP" + QString::number(fp.number)},
        {"target", fp.target.value},
        {"unit", fp.target.quantity == FixedQuantity::kPh ? "pH" : "mV"},
        {"reached", fp.Reached()},
        {"volume_ml", fp.Reached() ? QJsonValue(fp.volumeMl) : QJsonValue(QJsonValue::Null)},
    };
    if (fp.Reached()) {
        json["potential_mv"] = fp.potentialMv;
    } else {
        json["error"] = QString::fromStdString(fp.error);
    }
    return json;
}

QJsonObject CalibrationJson(const PhOptions& ph) {
    const PhCalibration& c = ph.calibration;
    const PhCalibrationOptions& options = ph.calibrationOptions;
    QJsonArray buffers;
    for (std::size_t i = 0; i < ph.buffers.size(); ++i) {
        QJsonObject buffer{{"ph", ph.buffers[i].ph}, {"potential_mv", ph.buffers[i].potentialMv}};
        if (i < ph.nominalPh.size()) {
            buffer["nominal_ph"] = ph.nominalPh[i];
        }
        buffers.append(buffer);
    }
    QJsonArray reasons;
    QJsonArray failed;
    for (const PhLimitFailure& failure : c.failures) {
        reasons.append(QString::fromStdString(failure.reason));
        failed.append(PhLimitKey(failure.limit));
    }
    return {
        {"buffers", buffers},
        {"buffer_set",
         ph.bufferSet.empty() ? QStringLiteral("custom") : QString::fromStdString(ph.bufferSet)},
        {"temperature_c", options.temperatureC},
        {"sample_temperature_c", c.sampleTemperatureC},
        {"slope_mv_per_ph", c.slopeMvPerPh},
        {"sample_slope_mv_per_ph", c.sampleSlopeMvPerPh},
        {"slope_percent", c.slopePercent},
        {"theoretical_slope_mv_per_ph", c.theoreticalSlopeMvPerPh},
        {"zero_point_mv", c.zeroPointMv},
        {"max_residual_mv", c.maxResidualMv},
        {"max_residual_ph", c.maxResidualPh},
        {"accepted", c.accepted},
        {"accepted_slope_percent", QJsonArray{options.minSlopePercent, options.maxSlopePercent}},
        {"limits", QJsonObject{{"min_slope_percent", options.minSlopePercent},
                               {"max_slope_percent", options.maxSlopePercent},
                               {"max_zero_offset_mv", options.maxZeroOffsetMv},
                               {"max_buffer_residual_mv", options.maxBufferResidualMv}}},
        {"failed_limits", failed},
        {"reasons", reasons}};
}

// QJsonDocument writes numbers in the "C" format whatever the locale, the shortest text that
// reads back as the same double.
void PrintJson(const TitrationAnalysis& analysis, const AnalysisOptions& options,
               const PhCalibrationUsed* calibration) {
    QJsonArray list;
    for (const Endpoint& ep : analysis.endpoints) {
        QJsonObject json{
            {"volume_ml", ep.volumeMl},
            {"potential_mv", ep.potentialMv},
            {"slope_mv_per_ml", ep.slopeMvPerMl},
            {"jump_mv", ep.jumpMv},
            {"uncertainty_ml", ep.uncertaintyMl},
            {"method", ep.method == EndpointMethod::kJumpFit ? "fit" : "parabola"},
        };
        if (const std::optional<double> phValue = PhAt(calibration, ep.potentialMv)) {
            json["ph"] = *phValue;
        }
        list.append(json);
    }
    const std::optional<ResultReport>& result = analysis.result;
    QJsonObject json{{"endpoints", list},
                     {"result", result ? QJsonValue(ResultJson(*result, options.analysis))
                                       : QJsonValue(QJsonValue::Null)}};
    if (!options.ph.buffers.empty()) {
        json["calibration"] = CalibrationJson(options.ph);
    }
    if (!options.analysis.fixedEndpoints.empty()) {
        QJsonArray fixed;
        for (const FixedEndpoint& fp : analysis.fixedEndpoints) {
            fixed.append(FixedEndpointJson(fp));
        }
        json["fixed_endpoints"] = fixed;
    }
    if (!options.analysis.results.empty()) {
        QJsonArray results;
        for (const ResultReport& formula : analysis.results) {
            results.append(FormulaResultJson(formula, options.analysis));
        }
        json["results"] = results;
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
    if (!ReadPointsOrSayWhy(parsed.dataFile, &points)) {
        return kExitFailed;
    }
    const AnalysisOptions& options = parsed.options;
    const std::optional<PhCalibrationUsed> calibration = CalibrationOf(options.ph);
    const PhCalibrationUsed* used = calibration ? &*calibration : nullptr;
    const TitrationAnalysis analysis =
        AnalyzeTitration(points.volume, points.potential, options.analysis, used);
    if (parsed.json) {
        PrintJson(analysis, options, used);
    } else {
        std::fputs(AnalysisText(analysis, used).c_str(), stdout);
    }
    const std::optional<ResultReport>& result = analysis.result;
    const bool noPh = SaidWhyNoPh("analyze", options.ph);
    if (result && !result->error.empty()) {
        std::fprintf(stderr, "quorvane-cli analyze: no result: %s\n", result->error.c_str());
        return kExitFailed;
    }
    const int formulas = SayNotComputed("analyze", analysis);
    return noPh ? kExitNotComputed : formulas;
}
