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

// Runs the analyze command from its argument list to an exit status. The arguments become a file
// name, an output choice and the analysis options; the points read from the file then go through
// one analysis, whose outcome is written either as text or as JSON. The JSON helpers turn parts of
// that outcome into objects that PrintJson joins into one. A calibration is handed on as a pointer
// that is null when no buffers were given. Parsing must succeed before the file is read, and the
// output is written before SayNotComputed chooses the final status.
constexpr const char* kAnalyzeUsage =
    "Usage: quorvane-cli analyze DATAFILE [--json] [options]\n"
    "Options:\n";

// What each exit status means; --help prints it after the options.
constexpr const char* kAnalyzeExitStatuses =
    "Exit status:\n"
    "  0  every number asked for was computed (with no option asking for one, finding no EP\n"
    "     is an answer too: \"No endpoint found.\")\n"
    "  1  the data file could not be read\n"
    "  2  the options are wrong\n"
    "  4  the data was analysed, but a number asked for could not be computed: an expected\n"
    "     EP not found (--expect, --ep-windows), the result from --ep or a --result formula,\n"
    "     a fixed endpoint, or a pH from a refused calibration; standard error says which\n";

// What ParseArguments fills in. With help set, parsing stops early and the other members keep
// their defaults, so help has to be tested before dataFile or options is used.
struct AnalyzeArguments {
    bool help = false;
    std::string dataFile;
    bool json = false;
    AnalysisOptions options;
};

// Writes the reason and the usage to standard error, which keeps standard output free for results,
// and returns the status so that a caller can end with "return BadArguments(...)".
int BadArguments(const std::string& message) {
    std::fprintf(stderr, "quorvane-cli analyze: %s\n%s%s", message.c_str(), kAnalyzeUsage,
                 kAnalysisOptionsUsage);
    return kExitUsage;
}

// Gives kExitOk both for a complete set of arguments and for --help; the caller tells them apart
// by parsed->help. Any other status means the reason has already been printed.
int ParseArguments(const std::vector<std::string>& args, AnalyzeArguments* parsed) {
    QCommandLineParser parser;
    parser.addOption({"json", "Write one JSON object."});
    parser.addOption({"help", "Show the options and the exit statuses."});
    // Both this call and ReadAnalysisOptions below leave the name of the EP method option at its
    // default, "method". A change to one needs the same change to the other, or the option read
    // would not be the one declared.
    AddAnalysisOptions(&parser);
    parser.addPositionalArgument("DATAFILE", "Data file: two numbers a line.");
    // QCommandLineParser takes the first entry as the program's name and skips it. Without this
    // entry the first real argument would be lost.
    QStringList arguments{"quorvane-cli analyze"};
    for (const std::string& arg : args) {
        arguments << QString::fromStdString(arg);
    }
    // parse() reports a failure to its caller, where process() would end the program itself, so
    // the command keeps its own message and exit status.
    if (!parser.parse(arguments)) {
        return BadArguments(parser.errorText().toStdString());
    }
    // Tested before the file name and the option values, so "analyze --help" works without a
    // DATAFILE. An unknown option beside --help is still refused, because parse() has failed by
    // then.
    if (parser.isSet("help")) {
        parsed->help = true;
        return kExitOk;
    }
    // Exactly one is accepted: "analyze" alone and "analyze a.txt b.txt" both end here.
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
    // The buffers decide, not whether the calibration was accepted: one outside its limits is
    // still passed on, so that the output can show it with its reasons.
    if (ph.buffers.empty()) {
        return std::nullopt;
    }
    return PhCalibrationUsed{ph.buffers, ph.calibrationOptions, ph.calibration, ph.bufferSet,
                             ph.nominalPh};
}

// Puts the setup the result was computed with beside the numbers. The optional sample values get a
// key when they were given. A failed result ends after "endpoint", "setup" and "error", so a
// reader should test for "error" before looking for a volume or a content.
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
    // The contents lie at the same level as "volume_ml" and "titrant_used_mmol", so a jsonKey
    // equal to one of the names already used here would replace that value.
    for (const ResultContent& content : result.contents) {
        json[content.jsonKey] = content.value;
    }
    return json;
}

// A result by formula: what ResultJson gives for one EP, named by its formula, with the unit
// and decimals asked for and the titrant volume the formula gives.
QJsonObject FormulaResultJson(const ResultReport& result, const AnalysisRequest& options) {
    // Requires result.formula to be set, since it is dereferenced without a test. The single
    // "endpoint" number is dropped in favour of the formula's text.
    QJsonObject json = ResultJson(result, options);
    json.remove("endpoint");
    json["formula"] = QString::fromStdString(FormulaText(*result.formula));
    if (result.unit) {
        json["unit"] = UnitInfo(*result.unit).name;
    }
    // The decimals are passed on as a number; the values from ResultJson stay unrounded, and
    // rounding is left to the reader. Unit and decimals are written for a failed result too.
    if (result.decimals) {
        json["decimals"] = *result.decimals;
    }
    // Replaces the endpointMl that ResultJson stored under the same key. Without an error check, a
    // failed result would gain a volume beside its "error".
    if (result.error.empty()) {
        json["volume_ml"] = result.volumeMl;
    }
    return json;
}

// "volume_ml" is there in both cases, null when the target was not reached; beside it stands
// either "potential_mv" or "error". Number 2 is named "FP2".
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

// Written for a refused calibration as well: "accepted" is then false, and the limits and reasons
// let a reader see why.
QJsonObject CalibrationJson(const PhOptions& ph) {
    const PhCalibration& c = ph.calibration;
    const PhCalibrationOptions& options = ph.calibrationOptions;
    QJsonArray buffers;
    for (std::size_t i = 0; i < ph.buffers.size(); ++i) {
        QJsonObject buffer{{"ph", ph.buffers[i].ph}, {"potential_mv", ph.buffers[i].potentialMv}};
        // nominalPh is empty when the pH values were typed in, so the index is checked against its
        // own size, and such buffers get no "nominal_ph".
        if (i < ph.nominalPh.size()) {
            buffer["nominal_ph"] = ph.nominalPh[i];
        }
        buffers.append(buffer);
    }
    QJsonArray reasons;
    QJsonArray failed;
    // One pass fills both arrays, so entry i of "reasons" explains entry i of "failed_limits".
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
QJsonValue WindowJson(const std::optional<VolumeWindow>& window) {
    // A window from 4 to 6 mL becomes [4, 6]; an expected EP without a window gets null.
    return window ? QJsonValue(QJsonArray{window->startMl, window->endMl})
                  : QJsonValue(QJsonValue::Null);
}

// What the recognition noticed beside the EPs; every key is always there, so a reader need not
// guess what an absent one means.
void AddNotesJson(const EndpointNotes& notes, QJsonObject* json) {
    QJsonArray missing;
    for (const MissingEndpoint& m : notes.missing) {
        missing.append(QJsonObject{{"number", m.number}, {"window_ml", WindowJson(m.window)}});
    }
    QJsonArray unused;
    for (const Endpoint& jump : notes.unused) {
        unused.append(QJsonObject{{"volume_ml", jump.volumeMl}, {"jump_mv", jump.jumpMv}});
    }
    // Stays null when the curve shows no unfinished jump. Inside the object, the estimate and its
    // uncertainty are null together, so an uncertainty never appears without its estimate.
    QJsonValue unfinished(QJsonValue::Null);
    if (notes.unfinished) {
        const UnfinishedJump& jump = *notes.unfinished;
        unfinished = QJsonObject{
            {"start_ml", jump.startMl},
            {"last_volume_ml", jump.lastVolumeMl},
            {"slope_mv_per_ml", jump.slopeMvPerMl},
            {"estimate_ml",
             jump.estimateMl ? QJsonValue(*jump.estimateMl) : QJsonValue(QJsonValue::Null)},
            {"estimate_uncertainty_ml", jump.estimateMl ? QJsonValue(jump.estimateUncertaintyMl)
                                                        : QJsonValue(QJsonValue::Null)},
        };
    }
    QJsonArray outliers;
    for (const Outlier& outlier : notes.outliers) {
        outliers.append(
            QJsonObject{{"volume_ml", outlier.volumeMl}, {"potential_mv", outlier.potentialMv}});
    }
    QJsonArray backward;
    for (const BackwardStep& step : notes.backwardSteps) {
        // Points are counted from 1 in the output, so index 0 is point 1. The cast gives
        // QJsonValue an integer type it takes directly.
        backward.append(QJsonObject{{"point", static_cast<qint64>(step.index + 1)},
                                    {"volume_ml", step.volumeMl},
                                    {"previous_ml", step.previousMl}});
    }
    (*json)["missing_endpoints"] = missing;
    (*json)["unused_jumps"] = unused;
    (*json)["unfinished_jump"] = unfinished;
    (*json)["outliers"] = outliers;
    (*json)["backward_volumes"] = backward;
    (*json)["noise_mv"] = notes.noiseMv;
}

// "result" is null when there is none, while "calibration", "fixed_endpoints" and "results" are
// left out unless the options asked for them. QJsonObject keeps its keys sorted, so the order of
// insertion here does not set the order in the output.
void PrintJson(const TitrationAnalysis& analysis, const AnalysisOptions& options,
               const PhCalibrationUsed* calibration) {
    QJsonArray list;
    for (const Endpoint& ep : analysis.endpoints) {
        QJsonObject json{
            {"number", ep.number},
            {"volume_ml", ep.volumeMl},
            {"potential_mv", ep.potentialMv},
            {"slope_mv_per_ml", ep.slopeMvPerMl},
            {"jump_mv", ep.jumpMv},
            {"uncertainty_ml", ep.uncertaintyMl},
            {"method", ep.method == EndpointMethod::kJumpFit ? "fit" : "parabola"},
            {"lopsided", ep.lopsided},
            {"shape_undecided", ep.shapeUndecided},
        };
        // The condition tests whether PhAt gave a value, not the value itself, so a pH of 0 is
        // still written. Without a value the key is left out.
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
    AddNotesJson(analysis.notes, &json);
    // Tests the request rather than the outcome, so the array is present whenever fixed endpoints
    // were asked for; the same holds for "results" below.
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
    // The byte array from toJson lives until the end of this statement, long enough for fputs to
    // use its pointer. The indented form already ends with a newline.
    std::fputs(QJsonDocument(json).toJson(QJsonDocument::Indented).constData(), stdout);
}

}  // namespace

int RunAnalyzeCommand(const std::vector<std::string>& args) {
    AnalyzeArguments parsed;
    if (const int status = ParseArguments(args, &parsed); status != kExitOk) {
        return status;
    }
    if (parsed.help) {
        std::printf("%s%s%s", kAnalyzeUsage, kAnalysisOptionsUsage, kAnalyzeExitStatuses);
        return kExitOk;
    }
    DataPoints points;
    if (!ReadPointsOrSayWhy(parsed.dataFile, &points)) {
        return kExitFailed;
    }
    const AnalysisOptions& options = parsed.options;
    const std::optional<PhCalibrationUsed> calibration = CalibrationOf(options.ph);
    // Points into the local optional above, which must therefore outlive the analysis and both
    // ways of printing.
    const PhCalibrationUsed* used = calibration ? &*calibration : nullptr;
    const TitrationAnalysis analysis =
        AnalyzeTitration(points.volume, points.potential, options.analysis, used);
    if (parsed.json) {
        PrintJson(analysis, options, used);
    } else {
        std::fputs(AnalysisText(analysis, used).c_str(), stdout);
    }
    // Comes last so that whatever could be computed is already written. A script can thus get
    // usable output together with kExitNotComputed, and should look at the status as well as the
    // output.
    return SayNotComputed("analyze", analysis, options.ph);
}
