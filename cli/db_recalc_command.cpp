// db recalc ID --reason TEXT [analysis options] [--database URL]: a new evaluation of a
// determination's points, with the options of its current evaluation changed by the ones
// given, by this user, now, for the reason given. The points and every earlier evaluation
// stay as they are: the store only ever adds an evaluation.

#include <QCommandLineParser>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli/analysis_options.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/determination_run.h"

namespace {

constexpr const char* kRecalcUsage =
    "Usage: quorvane-cli db recalc ID --reason TEXT [--database URL] [options]\n"
    "  the options of analyze change those of the current evaluation; the others stay\n"
    "Options:\n";

struct RecalcArguments {
    std::int64_t id = 0;
    std::string reason;
    std::string databaseUrl;
};

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "quorvane-cli db recalc: %s\n%s%s", message.c_str(), kRecalcUsage,
                 kAnalysisOptionsUsage);
    return kExitUsage;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "quorvane-cli db recalc: %s\n", message.c_str());
    return kExitFailed;
}

bool ParseId(const std::string& text, std::int64_t* id) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, *id);
    return !text.empty() && text[0] != '-' && ec == std::errc() && stop == end && *id > 0;
}

// Whether any of the options named was given.
bool AnyGiven(const QCommandLineParser& parser, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (parser.isSet(name)) {
            return true;
        }
    }
    return false;
}

// The options of base, changed by those the parser holds; false with the reason when the
// options given are refused or the method they make is not a valid one.
bool ChangeOptions(const QCommandLineParser& parser, const EvaluationOptions& base,
                   EvaluationOptions* changed, std::string* error) {
    const AnalysisRequest baseRequest = MethodAnalysisRequest(base.method, base.sampleSize);
    AnalysisOptions options;
    options.analysis = baseRequest;
    // Options that replace a part of the request as a whole start it empty.
    if (AnyGiven(parser, {"sample-ml", "sample-g"})) {
        options.analysis.sample.sampleMl.reset();
        options.analysis.sample.sampleG.reset();
    }
    if (parser.isSet("fixed")) {
        options.analysis.fixedEndpoints.clear();
    }
    // The calibration stays unless one is given (whose buffers the reader adds to none), so
    // that a pH target is read through it.
    if (base.calibration && !parser.isSet("ph-calibration")) {
        const PhCalibrationUsed& used = *base.calibration;
        options.ph =
            PhOptions{used.buffers, used.options, used.calibration, used.bufferSet, used.nominalPh};
    }
    if (!ReadAnalysisOptions(parser, &options, error)) {
        return false;
    }
    AnalysisRequest& request = options.analysis;
    // The reader takes an option not given as its default for these two: the base holds.
    if (!parser.isSet("keep-outliers")) {
        request.recognition.rejectOutliers = baseRequest.recognition.rejectOutliers;
    }
    if (!AnyGiven(parser, {"result", "unit", "decimals", "ep"})) {
        request.results = baseRequest.results;
    }

    *changed = base;
    Method& method = changed->method;
    method.recognition = request.recognition;
    method.result = request.setup;
    method.endpointNumber = request.endpointNumber;
    method.fixedEndpoints = request.fixedEndpoints;
    method.results = request.results;
    method.molarMassGPerMol = request.sample.molarMassGPerMol;
    method.densityGPerMl = request.sample.densityGPerMl;
    if (request.sample.sampleG) {
        method.sampleUnit = SampleUnit::kG;
        changed->sampleSize = request.sample.sampleG;
    } else if (request.sample.sampleMl) {
        method.sampleUnit = SampleUnit::kMl;
        changed->sampleSize = request.sample.sampleMl;
    } else {
        changed->sampleSize.reset();
    }
    if (!options.ph.buffers.empty()) {
        changed->calibration =
            PhCalibrationUsed{options.ph.buffers, options.ph.calibrationOptions,
                              options.ph.calibration, options.ph.bufferSet, options.ph.nominalPh};
    }
    // A pH target is read through a calibration, which a method must then require; this
    // evaluation has one (the reader refused a pH target without).
    if (std::any_of(
            method.fixedEndpoints.begin(), method.fixedEndpoints.end(),
            [](const FixedTarget& target) { return target.quantity == FixedQuantity::kPh; })) {
        method.calibrationRequired = true;
    }
    if (const std::vector<std::string> faults = MethodErrors(method); !faults.empty()) {
        *error = "the options make no valid evaluation: " + faults.front();
        return false;
    }
    return true;
}

}  // namespace

int RunDbRecalcCommand(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.addOptions({{"reason", "Why the determination is evaluated again.", "TEXT"},
                       {"database", "The results database.", "URL"}});
    AddAnalysisOptions(&parser);
    QStringList arguments{"quorvane-cli db recalc"};
    for (const std::string& arg : args) {
        arguments << QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
    }
    if (!parser.parse(arguments)) {
        return BadArguments(parser.errorText().toStdString());
    }
    RecalcArguments parsed;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        return BadArguments("needs one determination id");
    }
    if (!ParseId(positional.front().toStdString(), &parsed.id)) {
        return BadArguments("'" + positional.front().toStdString() + "' is not a determination id");
    }
    for (const char* name : {"reason", "database"}) {
        if (parser.values(name).size() > 1) {
            return BadArguments("--" + std::string(name) + " is given more than once");
        }
    }
    parsed.reason = parser.value("reason").trimmed().toStdString();
    if (parsed.reason.empty()) {
        return BadArguments("needs --reason TEXT: why the determination is evaluated again");
    }
    parsed.databaseUrl = parser.value("database").toStdString();

    std::string error;
    const std::unique_ptr<Database> db =
        OpenDatabase(ChooseDatabaseUrl(parsed.databaseUrl), &error);
    if (!db) {
        return Fail(error);
    }
    DeterminationStore store(*db);
    Determination determination;
    if (!store.Load(parsed.id, &determination, &error)) {
        return Fail(error);
    }
    if (determination.status == DeterminationStatus::kRunning) {
        return Fail("determination " + std::to_string(parsed.id) +
                    " is still running: it is evaluated when it ends");
    }
    if (determination.evaluations.empty()) {
        return Fail("determination " + std::to_string(parsed.id) +
                    " has no evaluation whose options could be changed");
    }
    EvaluationOptions base;
    if (!EvaluationOptionsFromJson(determination.evaluations.back().optionsJson, &base, &error)) {
        return Fail(error);
    }
    EvaluationOptions changed;
    if (!ChangeOptions(parser, base, &changed, &error)) {
        return BadArguments(error);
    }
    std::vector<double> volume;
    std::vector<double> potential;
    for (const RecordedPoint& point : determination.points) {
        volume.push_back(point.volumeMl);
        potential.push_back(point.potentialMv);
    }
    TitrationAnalysis analysis;
    const Evaluation evaluation =
        MakeEvaluation(changed, volume, potential, parsed.reason, &analysis);
    int number = 0;
    if (!store.AddEvaluation(parsed.id, evaluation, &number, &error)) {
        return Fail(error);
    }
    std::printf("determination %lld evaluation %d\n", static_cast<long long>(parsed.id), number);
    std::fputs(
        AnalysisText(analysis, changed.calibration ? &*changed.calibration : nullptr).c_str(),
        stdout);
    std::fflush(stdout);
    PhOptions ph;
    if (changed.calibration) {
        ph.buffers = changed.calibration->buffers;
        ph.calibration = changed.calibration->calibration;
    }
    return SayNotComputed("db recalc", analysis, ph);
}
