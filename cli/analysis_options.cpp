/*
 * Turns the parsed command line into the settings of a titration analysis and, once the analysis
 * has run, its failures into messages and an exit status. ReadAnalysisOptions drives one reader
 * through four stages in order: recognition, result, pH, formulas. A stage starts while nothing
 * has been refused so far, since later stages look at what earlier ones stored: the formulas need
 * the sample sizes and the calibration buffers. Refusals collect in the reader, which writes the
 * caller's error text, so helpers that return nothing are followed by a check of Ok().
 * SayNotComputed comes last and covers what can go wrong without any option being malformed.
 */
#include "cli/analysis_options.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "analysis/buffer_sets.h"
#include "analysis/format_number.h"
#include "cli/command_support.h"
#include "cli/strict_number.h"
#include "report/analysis_text.h"

namespace {

// Generous bounds: they catch a slip of the finger, not a chemist's choice.
constexpr double kMaxMinSlopeMvPerMl = 1e6;
constexpr double kMaxMinJumpMv = 1e5;
constexpr double kMaxSlopeRatio = 1e3;
// Limits both the number typed for --expect and the length of the --ep-windows list.
constexpr int kMaxExpectedEndpoints = 100;
constexpr int kMaxEndpointNumber = 1000;
// A slope limit above twice Nernst, or a limit in mV above a volt, is a slip of the finger.
constexpr double kMaxSlopePercentLimit = 200.0;
// In mV; shared by the limits on the zero offset and on the buffer residual.
constexpr double kMaxCalibrationMv = 1000.0;

// The shared reader (cli/option_reader.h) with the readings only the analysis options take.
class AnalysisOptionReader : public OptionReader {
public:
    using OptionReader::OptionReader;

    // An option that takes no value.
    bool Flag(const char* name) const { return IsSet(name); }

    // Above zero (or zero and above), with no upper bound.
    void Positive(const char* name, bool zeroAllowed, double* value) {
        // Parsed into a local first, so a refused text leaves the default in *value as it was.
        double parsed = 0.0;
        if (Given(name) && ReadPositive(name, zeroAllowed, &parsed)) {
            *value = parsed;
        }
    }
    void Positive(const char* name, std::optional<double>* value) {
        // As above, but the target is an optional: without the option it stays empty, which the
        // later checks read as "not given" rather than as a number.
        double parsed = 0.0;
        if (Given(name) && ReadPositive(name, false, &parsed)) {
            *value = parsed;
        }
    }

private:
    // Zero is a matter of the option: "--blank 0" passes because zeroAllowed is true, while
    // "--titer 0" is refused.
    bool ReadPositive(const char* name, bool zeroAllowed, double* value) {
        if (!ParseDecimalOption(Text(name), value)) {
            Refuse(name, "not a decimal number (write it like 1.5)");
        } else if (*value < 0.0 || (*value == 0.0 && !zeroAllowed)) {
            Refuse(name, zeroAllowed ? "must be zero or more" : "must be above zero");
        }
        // The state of the whole reader, not just of this value: after an earlier refusal a good
        // number is not stored either.
        return Ok();
    }
};

// "START:END" in ml; false when the text is not one.
bool ParseWindow(std::string_view text, VolumeWindow* window) {
    // The test for npos has to come before the two substr calls. Without a colon, colon + 1 wraps
    // to 0 and both halves would be the whole text, so "10" would pass as the window 10 to 10. The
    // start may already be written when the end fails, which is why callers parse into a window of
    // their own.
    const std::size_t colon = text.find(':');
    return colon != std::string_view::npos &&
           ParseDecimalOption(text.substr(0, colon), &window->startMl) &&
           ParseDecimalOption(text.substr(colon + 1), &window->endMl);
}

void ReadWindow(AnalysisOptionReader& read, EndpointOptions* recognition) {
    if (!read.Given("window")) {
        return;
    }
    VolumeWindow window;
    if (!ParseWindow(read.Text("window"), &window)) {
        read.Refuse("window", "expected START:END in ml, like 10:30");
    } else if (window.endMl < window.startMl) {
        // Equal ends pass: "10:10" is accepted as a window of no width.
        read.Refuse("window", "ends before it starts");
    } else {
        recognition->window = window;
    }
}

// "START:END[,START:END...]": the window of EP1, of EP2, ...
void ReadEndpointWindows(AnalysisOptionReader& read, EndpointOptions* recognition) {
    if (!read.Given("ep-windows")) {
        return;
    }
    std::string_view text = read.Text("ep-windows");
    // Gathered aside and moved into the options at the end, so a list refused halfway stores
    // nothing.
    std::vector<VolumeWindow> windows;
    while (true) {
        const std::size_t comma = text.find(',');
        VolumeWindow window;
        // For the last window comma is npos and substr takes all that is left. A trailing comma,
        // as in "8:12,", leaves an empty last piece, which has no colon and is refused.
        if (!ParseWindow(text.substr(0, comma), &window)) {
            read.Refuse("ep-windows", "expected START:END in ml for each EP, like 8:12,18:22");
            return;
        }
        if (window.endMl < window.startMl) {
            // The window at fault is not in the list yet, hence the + 1: "8:12,22:18" has one
            // stored window when the second fails, and the message names EP2.
            read.Refuse("ep-windows", "the window of EP" + std::to_string(windows.size() + 1) +
                                          " ends before it starts");
            return;
        }
        windows.push_back(window);
        // Must leave before remove_prefix: npos + 1 is 0, which would remove nothing and parse the
        // same piece again without end.
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    if (windows.size() > static_cast<std::size_t>(kMaxExpectedEndpoints)) {
        read.Refuse("ep-windows", "at most " + std::to_string(kMaxExpectedEndpoints) + " windows");
        return;
    }
    recognition->endpointWindows = std::move(windows);
}

// The option that picks the method has a name chosen by the calling command; it must be the one
// given to AddAnalysisOptions.
void ReadRecognition(AnalysisOptionReader& read, EndpointOptions* recognition,
                     const char* methodOption) {
    read.Decimal("min-slope", 0.0, kMaxMinSlopeMvPerMl, &recognition->minSlopeMvPerMl);
    read.Decimal("min-jump", 0.0, kMaxMinJumpMv, &recognition->minJumpMv);
    // The lower bound is 1 because a smaller ratio would accept an EP flatter than the curve
    // beside it.
    read.Decimal("min-slope-ratio", 1.0, kMaxSlopeRatio, &recognition->minSlopeRatio);
    ReadWindow(read, recognition);
    ReadEndpointWindows(read, recognition);
    read.Count("expect", 1, kMaxExpectedEndpoints, &recognition->expectedCount);
    // An expectedCount of 0 stands for no --expect; a typed one cannot be 0, since Count starts at
    // 1 here. With both options given the numbers must agree: "--expect 3" beside "8:12,18:22" is
    // refused with "(2)".
    if (read.Ok() && !recognition->endpointWindows.empty() && recognition->expectedCount != 0 &&
        static_cast<std::size_t>(recognition->expectedCount) !=
            recognition->endpointWindows.size()) {
        read.Refuse("expect", "differs from the number of --ep-windows (" +
                                  std::to_string(recognition->endpointWindows.size()) + ")");
    }
    if (read.Given(methodOption)) {
        const std::string method = read.Text(methodOption);
        if (method == "fit") {
            recognition->method = EndpointMethod::kJumpFit;
        } else if (method == "parabola") {
            recognition->method = EndpointMethod::kDerivativeParabola;
        } else {
            read.Refuse(methodOption, "expected fit or parabola");
        }
    }
    if (read.Given("direction")) {
        const std::string direction = read.Text("direction");
        if (direction == "both") {
            recognition->direction = JumpDirection::kBoth;
        } else if (direction == "rising") {
            recognition->direction = JumpDirection::kRising;
        } else if (direction == "falling") {
            recognition->direction = JumpDirection::kFalling;
        } else {
            read.Refuse("direction", "expected rising, falling or both");
        }
    }
    // The flag is the negative of the setting and is assigned in every case, so the option alone
    // decides and a value set beforehand is overwritten.
    recognition->rejectOutliers = !read.Flag("keep-outliers");
}

void ReadResult(AnalysisOptionReader& read, AnalysisRequest* result) {
    // Notes that at least one of these options was typed, even with its default value, which the
    // stored numbers could not show. The flag goes from false to true and is not cleared here.
    // Flag serves for options with values too, since it asks just for presence.
    for (const char* name :
         {"titrant", "titer", "blank", "ratio", "sample-ml", "sample-g", "molar-mass", "ep"}) {
        result->resultAsked = result->resultAsked || read.Flag(name);
    }
    read.Positive("titrant", false, &result->setup.titrantMolPerL);
    read.Positive("titer", false, &result->setup.titer);
    // The blank may be zero, which means no correction; the titrant, the titer and the ratio must
    // be above zero.
    read.Positive("blank", true, &result->setup.blankMl);
    read.Positive("ratio", false, &result->setup.sampleMolPerTitrantMol);
    ResultSample& sample = result->sample;
    read.Positive("sample-ml", &sample.sampleMl);
    read.Positive("sample-g", &sample.sampleG);
    read.Positive("molar-mass", &sample.molarMassGPerMol);
    read.Count("ep", 1, kMaxEndpointNumber, &result->endpointNumber);
    // The checks below compare options with one another, which makes sense once each has been read
    // without a refusal.
    if (!read.Ok()) {
        return;
    }
    // These test whether the optionals hold a value, not whether it is zero. A volume and a mass
    // together are refused, and so is a molar mass with neither of them.
    if (sample.sampleMl && sample.sampleG) {
        read.Refuse("sample-g", "give either --sample-ml or --sample-g, not both");
    } else if (sample.molarMassGPerMol && !sample.sampleMl && !sample.sampleG) {
        read.Refuse("molar-mass", "needs a sample size (--sample-ml or --sample-g)");
    }
}

// "PH:MV,PH:MV[,...]": one buffer per comma-separated pair.
bool ParseBuffers(std::string_view text, std::vector<PhBuffer>* buffers) {
    // Appends straight to the caller's list, so after a failure the pairs before the bad one are
    // still in it; ReadPh clears them. "4.01:177,7:0" gives pH 4.01 at 177 mV and pH 7 at 0 mV.
    // The number of pairs is not checked here.
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view pair = text.substr(0, comma);
        const std::size_t colon = pair.find(':');
        PhBuffer buffer;
        if (colon == std::string_view::npos ||
            !ParseDecimalOption(pair.substr(0, colon), &buffer.ph) ||
            !ParseDecimalOption(pair.substr(colon + 1), &buffer.potentialMv)) {
            return false;
        }
        buffers->push_back(buffer);
        if (comma == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(comma + 1);
    }
}

// The options that only mean something with a calibration, and what each one is.
struct CalibrationOnlyOption {
    // Without the leading dashes, as the reader expects it.
    const char* name;
    // Goes in brackets after "needs --ph-calibration", so it has to read as a clause.
    const char* what;
};
// An option that is added for the calibration belongs in this table too; otherwise it would be
// ignored without a word when --ph-calibration is absent.
constexpr CalibrationOnlyOption kCalibrationOnly[] = {
    {"temperature", "it is the buffers' temperature"},
    {"buffer-set", "it names the buffers of the calibration"},
    {"sample-temperature", "it is the sample's temperature for the calibration's slope"},
    {"min-slope-percent", "it is a limit of the calibration"},
    {"max-slope-percent", "it is a limit of the calibration"},
    {"max-zero-offset-mv", "it is a limit of the calibration"},
    {"max-buffer-residual-mv", "it is a limit of the calibration"},
};

void ReadPhNumbers(AnalysisOptionReader& read, PhCalibrationOptions* options) {
    read.Decimal("temperature", kMinPhTemperatureC, kMaxPhTemperatureC, &options->temperatureC);
    double sampleC = 0.0;
    // The field is assigned inside this branch alone, so without the option it keeps its default.
    if (read.Given("sample-temperature")) {
        read.Decimal("sample-temperature", kMinPhTemperatureC, kMaxPhTemperatureC, &sampleC);
        options->sampleTemperatureC = sampleC;
    }
    read.Decimal("min-slope-percent", 0.0, kMaxSlopePercentLimit, &options->minSlopePercent);
    read.Decimal("max-slope-percent", 0.0, kMaxSlopePercentLimit, &options->maxSlopePercent);
    read.Decimal("max-zero-offset-mv", 0.0, kMaxCalibrationMv, &options->maxZeroOffsetMv);
    read.Decimal("max-buffer-residual-mv", 0.0, kMaxCalibrationMv, &options->maxBufferResidualMv);
    // Compares the final values, so a typed limit is also held against the default of the other:
    // with the default maximum of 102, "--min-slope-percent 110" alone is refused. Equal limits
    // pass.
    if (read.Ok() && options->minSlopePercent > options->maxSlopePercent) {
        read.Refuse("min-slope-percent", "is above the largest slope accepted (" +
                                             FormatNumber(options->maxSlopePercent) + " %)");
    }
}

// With a buffer set the typed values name its buffers: each becomes its pH at the buffers'
// temperature.
void NameBuffers(AnalysisOptionReader& read, const BufferSet& set, PhOptions* ph) {
    // Checked once, before any buffer is looked up, so a temperature outside the table is blamed
    // on --temperature and not on a buffer. Both ends of the table are included.
    const double temperatureC = ph->calibrationOptions.temperatureC;
    if (temperatureC < set.firstTemperatureC || temperatureC > set.LastTemperatureC()) {
        read.Refuse("temperature", "the " + std::string(set.key) + " buffers' table covers " +
                                       FormatNumber(set.firstTemperatureC) + " to " +
                                       FormatNumber(set.LastTemperatureC()) + " C");
        return;
    }
    // Taken by reference because the typed name is replaced by the looked-up pH in place. A
    // failure partway leaves a list of names and pH values mixed, which ReadPh then discards.
    for (PhBuffer& buffer : ph->buffers) {
        std::string reason;
        const std::optional<double> phAtT = BufferPhAt(set, buffer.ph, temperatureC, &reason);
        if (!phAtT) {
            read.Refuse("ph-calibration", reason);
            return;
        }
        // The typed value has to be saved before the next line overwrites it. The two lists stay
        // in step: entry i of nominalPh is the name of buffer i.
        ph->nominalPh.push_back(buffer.ph);
        buffer.ph = *phAtT;
    }
    ph->bufferSet = std::string(set.key);
}

void ReadPh(AnalysisOptionReader& read, PhOptions* ph) {
    // Read even when no calibration is given, so a malformed number is reported as such before the
    // complaint that the option needs --ph-calibration.
    ReadPhNumbers(read, &ph->calibrationOptions);
    if (!read.Ok()) {
        return;
    }
    if (!read.Given("ph-calibration")) {
        for (const CalibrationOnlyOption& option : kCalibrationOnly) {
            if (read.Given(option.name)) {
                read.Refuse(option.name,
                            "needs --ph-calibration (" + std::string(option.what) + ")");
            }
        }
        // The buffers stay empty, which is how ReadFormulas and SaidWhyNoPh recognise that there
        // is no calibration.
        return;
    }
    // Null means that the typed values are pH values already and need no lookup.
    const BufferSet* set = nullptr;
    if (read.Given("buffer-set")) {
        set = FindBufferSet(read.Text("buffer-set"));
        if (set == nullptr) {
            read.Refuse("buffer-set", "expected one of " + BufferSetKeys());
            return;
        }
    }
    if (!ParseBuffers(read.Text("ph-calibration"), &ph->buffers)) {
        ph->buffers.clear();
        read.Refuse("ph-calibration",
                    "expected PH:MV pairs separated by commas, like 4.01:177,7:0");
        return;
    }
    // Has to come before CalibratePh, which must get the pH at the buffers' temperature and not
    // the names.
    if (set != nullptr) {
        NameBuffers(read, *set, ph);
    }
    if (read.Ok()) {
        ph->calibration = CalibratePh(ph->buffers, ph->calibrationOptions);
        // An error here means that no line could be had from the buffers, and the option is
        // refused. A calibration that was computed but lies outside its limits is not an error at
        // this point: it goes through with accepted false, and SaidWhyNoPh reports it after the
        // analysis.
        if (!ph->calibration.Ok()) {
            read.Refuse("ph-calibration", ph->calibration.error);
        }
    }
    if (!read.Ok()) {
        *ph = PhOptions{};
    }
}

constexpr int kMaxResults = 10;

// What a unit needs of the other options; empty when they give it.
std::string UnitNeeds(const ContentUnitInfo& info, const ResultSample& sample) {
    // Returns the first need that is not met, the sample size before the molar mass, so a user who
    // lacks both hears of the size first.
    const std::string unit = info.name;
    if (info.sample == SampleNeed::kVolume && !sample.sampleMl) {
        return unit + " needs --sample-ml";
    }
    if (info.sample == SampleNeed::kMass && !sample.sampleG) {
        return unit + " needs --sample-g";
    }
    if (info.sample == SampleNeed::kEither && !sample.sampleMl && !sample.sampleG) {
        return unit + " needs --sample-ml or --sample-g";
    }
    if (info.needsMolarMass && !sample.molarMassGPerMol) {
        return unit + " needs --molar-mass";
    }
    return {};
}

// "FORMULA[:UNIT[:DECIMALS]]": a result by formula, with a unit and decimals of its own.
bool ReadResultText(AnalysisOptionReader& read, const std::string& text, ResultRequest* request) {
    // In "EP1:mmol/l:2" first is 3 and second is 10, so the unit is the 10 - 3 - 1 = 6 characters
    // from position 4 and the decimals are "2". Without a first colon second is npos as well, and
    // the search from first + 1 is skipped because it would start at 0 again.
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    std::string error;
    if (!ParseResultFormula(std::string_view(text).substr(0, first), &request->formula, &error)) {
        read.RefuseValue("result", text, error);
        return false;
    }
    if (first == std::string::npos) {
        return true;
    }
    const std::string_view unit = std::string_view(text).substr(
        first + 1, second == std::string::npos ? std::string_view::npos : second - first - 1);
    // An empty unit, as in "EP1::2", keeps the one the caller put in from --unit and still lets
    // the decimals be set.
    if (!unit.empty() && !ReadUnit(read, "result", text, unit, &request->unit)) {
        return false;
    }
    return second == std::string::npos ||
           ReadDecimals(read, "result", text, std::string_view(text).substr(second + 1),
                        &request->decimals);
}

// Fixed endpoints and results by formula, checked against the sample and the calibration
// the other options give.
void ReadFormulas(AnalysisOptionReader& read, AnalysisOptions* options) {
    AnalysisRequest& analysis = options->analysis;
    ResultSample& sample = analysis.sample;
    read.Positive("density", &sample.densityGPerMl);
    // A mass needs no density, so the option is refused unless the sample is given in ml.
    if (read.Ok() && sample.densityGPerMl && !sample.sampleMl) {
        read.Refuse("density", "is the density of a sample measured in ml (--sample-ml)");
    }
    if (read.Given("fixed")) {
        std::string error;
        if (!ParseFixedTargets(read.Text("fixed"), &analysis.fixedEndpoints, &error)) {
            // Needs ReadPh to have run: its buffers are filled exactly when a usable
            // --ph-calibration was given.
            read.Refuse("fixed", error);
        } else if (options->ph.buffers.empty() &&
                   std::any_of(analysis.fixedEndpoints.begin(), analysis.fixedEndpoints.end(),
                               [](const FixedTarget& target) {
                                   return target.quantity == FixedQuantity::kPh;
                               })) {
            read.Refuse("fixed", "a pH target needs --ph-calibration");
        }
    }
    std::optional<ContentUnit> unit;
    std::optional<int> decimals;
    ReadUnitOptions(read, &unit, &decimals);
    const std::vector<std::string> texts = read.Texts("result");
    if (!read.Ok()) {
        return;
    }
    // A formula names its own EP, so a separate --ep would have nothing to act on.
    if (!texts.empty() && read.Given("ep")) {
        read.Refuse("ep", "give either --ep or --result, not both");
        return;
    }
    if (texts.size() > static_cast<std::size_t>(kMaxResults)) {
        read.Refuse("result", "at most " + std::to_string(kMaxResults) + " results");
        return;
    }
    std::vector<ResultRequest> results;
    for (const std::string& text : texts) {
        ResultRequest request;
        // The values of --unit and --decimals go in first, as defaults for this result; the parts
        // written inside the --result text then replace them.
        request.unit = unit;
        request.decimals = decimals;
        if (!ReadResultText(read, text, &request)) {
            return;
        }
        // A difference such as FP2-FP1 refers to two points, and both must exist; other kinds are
        // checked through their one point.
        std::vector<VolumeRef> refs = {request.formula.point};
        if (request.formula.kind == FormulaKind::kDifference) {
            refs.push_back(request.formula.earlier);
        }
        for (const VolumeRef& ref : refs) {
            const int count = static_cast<int>(analysis.fixedEndpoints.size());
            // The number of fixed endpoints is known from --fixed, so FP3 with two targets can be
            // refused now. How many EPs there are depends on the curve, so an EP number is not
            // checked here.
            if (ref.source == VolumeSource::kFixedEndpoint && ref.number > count) {
                read.RefuseValue("result", text,
                                 "there is no " + VolumeRefName(ref) + ": --fixed gives " +
                                     std::to_string(count) + (count == 1 ? " target" : " targets"));
                return;
            }
        }
        results.push_back(request);
    }
    // --unit or --decimals alone: the result from --ep, in that unit or to those decimals.
    if (results.empty() && (unit || decimals)) {
        // Apart from the number of its point the formula keeps its defaults. The endpointNumber is
        // the one from --ep, or its default when --ep is absent.
        ResultRequest request;
        request.formula.point.number = analysis.endpointNumber;
        request.unit = unit;
        request.decimals = decimals;
        results.push_back(request);
    }
    // A second pass, so that results from --result and the one made from --unit or --decimals go
    // through the same checks once their defaults are merged in. Positions below texts.size() come
    // from --result; the other kind is blamed on --unit if there is one, else on --decimals.
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ResultRequest& request = results[i];
        const char* option = i < texts.size() ? "result" : request.unit ? "unit" : "decimals";
        const std::string given = i < texts.size() ? texts[i] : read.Text(option);
        if (request.unit) {
            if (std::string why = UnitNeeds(UnitInfo(*request.unit), sample); !why.empty()) {
                read.RefuseValue(option, given, why);
                return;
            }
        }
        if (request.decimals && !sample.sampleMl && !sample.sampleG) {
            read.RefuseValue(option, given,
                             "decimals are a content's, which needs --sample-ml or --sample-g");
            return;
        }
    }
    // Stored after the last check, so a refusal above leaves the caller's list of results alone.
    analysis.results = std::move(results);
}

}  // namespace

// The parameter given is the full text of the option, quoted in the refusal, while name is the
// part to look up; they differ inside --result.
bool ReadUnit(OptionReader& read, const char* option, const std::string& given,
              std::string_view name, std::optional<ContentUnit>* unit) {
    const ContentUnitInfo* info = FindContentUnit(name);
    if (info == nullptr) {
        read.RefuseValue(option, given,
                         "unknown unit '" + std::string(name) + "' (" + ContentUnitNames() + ")");
        return false;
    }
    *unit = info->unit;
    return true;
}

bool ReadDecimals(OptionReader& read, const char* option, const std::string& given,
                  std::string_view text, std::optional<int>* decimals) {
    int value = 0;
    std::string reason;
    // On failure the optional is left as it was. "--decimals 0" is a real setting: it stores 0,
    // which is different from an empty optional.
    if (!ReadCountOption(text, 0, kMaxResultDecimals, &value, &reason)) {
        // Inside --result the decimals are one part of the value: say which.
        read.RefuseValue(
            option, given,
            given == text ? reason : "decimals '" + std::string(text) + "': " + reason);
        return false;
    }
    *decimals = value;
    return true;
}

// Returns nothing and drops the results of both helpers, so the caller has to ask the reader's
// Ok() afterwards, as ReadFormulas does.
void ReadUnitOptions(OptionReader& read, std::optional<ContentUnit>* unit,
                     std::optional<int>* decimals) {
    if (read.Given("unit")) {
        ReadUnit(read, "unit", read.Text("unit"), read.Text("unit"), unit);
    }
    if (read.Given("decimals")) {
        ReadDecimals(read, "decimals", read.Text("decimals"), read.Text("decimals"), decimals);
    }
}

// The defaults and ranges in this text are typed by hand; when a default, a limit or a buffer set
// changes, the text has to be changed with it.
const char* const kAnalysisOptionsUsage =
    "  recognition: --min-slope MV_PER_ML (default 10), --min-jump MV (30),\n"
    "               --min-slope-ratio R (2: the EP this many times steeper than the curve\n"
    "               on either side), --direction rising|falling|both (both),\n"
    "               --window START:END (ml), --method fit|parabola (fit),\n"
    "               --expect N (the EPs the curve has), --ep-windows START:END[,...]\n"
    "               (EP1's window, EP2's, ...: a missing EP is reported, never\n"
    "               renumbered; exit status 4), --keep-outliers (single-point outliers\n"
    "               are left out and reported unless this is given)\n"
    "  result:      --titrant MOL_PER_L (0.1), --titer F (1), --blank ML (0),\n"
    "               --ratio R (mol sample per mol titrant, 1), --ep N (1),\n"
    "               --sample-ml ML or --sample-g G, --molar-mass G_PER_MOL\n"
    "  pH:          --ph-calibration PH:MV,PH:MV[,...] (2 to 5 buffers),\n"
    "               --temperature C (of the buffers, 25)\n"
    "               --buffer-set tech|din|nist (then each PH names a buffer of the set,\n"
    "               read at --temperature: tech 4.01/7.00/10.01, din 4.00/7.00/9.00,\n"
    "               nist 1.68/4.01/6.86/9.18), --sample-temperature C (the buffers')\n"
    "  accepted:    --min-slope-percent P (95), --max-slope-percent P (102),\n"
    "               --max-zero-offset-mv MV (30), --max-buffer-residual-mv MV (3);\n"
    "               a calibration outside them reads no pH (exit status 4)\n"
    "  fixed EPs:   --fixed TARGET[,TARGET...] (like 8.2pH,4.5pH,250mV: FP1, FP2, ...)\n"
    "  formulas:    --result FORMULA[:UNIT[:DECIMALS]] (may be given again; EPn, FPn,\n"
    "               EP2-EP1, FP2-FP1, blank-EPn for a back titration),\n"
    "               --unit mol/l|mmol/l|g/l|mg/l|mmol/g|%|ppm, --decimals N (0 to 10),\n"
    "               --density G_PER_ML (of a sample in ml, for ppm; 1)\n";

void AddAnalysisOptions(QCommandLineParser* parser, const char* epMethodOption) {
    // The third string is the value's name, and its presence makes Qt demand a value. An option
    // without it, like keep-outliers, is a plain flag.
    parser->addOptions({
        {"min-slope", "Least steepness of an EP.", "MV_PER_ML"},
        {"min-jump", "Least potential change across an EP.", "MV"},
        {"window", "Report only EPs in this volume range.", "START:END"},
        {epMethodOption, "How an EP is located.", "fit|parabola"},
        {"min-slope-ratio", "How much steeper an EP is than the curve beside it.", "R"},
        {"direction", "Which jumps are EPs.", "rising|falling|both"},
        {"expect", "How many EPs the curve has.", "N"},
        {"ep-windows", "The volume window of each EP.", "START:END,START:END"},
        {"keep-outliers", "Keep single-point outliers."},
        {"titrant", "Titrant concentration.", "MOL_PER_L"},
        {"titer", "Titrant factor.", "F"},
        {"blank", "Blank volume.", "ML"},
        {"ratio", "Mol sample per mol titrant.", "R"},
        {"sample-ml", "Sample volume.", "ML"},
        {"sample-g", "Sample mass.", "G"},
        {"molar-mass", "The sample's molar mass.", "G_PER_MOL"},
        {"ep", "The EP the result is computed from.", "N"},
    });
    // The pH options are included here, so a command that calls this must not call AddPhOptions as
    // well: Qt refuses a name that was added before.
    AddPhOptions(parser);
    parser->addOptions({
        {"fixed", "Volumes where the curve reaches these potentials or pH.", "TARGETS"},
        {"result", "A result by formula.", "FORMULA[:UNIT[:DECIMALS]]"},
        {"unit", "The unit of the result.", "UNIT"},
        {"decimals", "The result's decimals.", "N"},
        {"density", "The sample's density, for ppm.", "G_PER_ML"},
    });
}

void AddPhOptions(QCommandLineParser* parser) {
    parser->addOptions({
        {"ph-calibration", "Buffers the electrode was calibrated in.", "PH:MV,PH:MV"},
        {"temperature", "The buffers' temperature.", "C"},
        {"buffer-set", "The set the buffers are named from.", "tech|din|nist"},
        {"sample-temperature", "The sample's temperature.", "C"},
        {"min-slope-percent", "Smallest slope accepted, in % of Nernst.", "P"},
        {"max-slope-percent", "Largest slope accepted, in % of Nernst.", "P"},
        {"max-zero-offset-mv", "Largest zero point accepted, either side of 0 mV.", "MV"},
        {"max-buffer-residual-mv", "Largest distance of a buffer from the line.", "MV"},
    });
}

// True with empty buffers means that no calibration was asked for. On false, *ph may hold some of
// the numbers read and should not be used.
bool ReadPhOptions(const QCommandLineParser& parser, PhOptions* ph, std::string* error) {
    AnalysisOptionReader read(parser, error);
    ReadPh(read, ph);
    return read.Ok();
}

// On false *error has the reason, and *options may be partly filled by the stages that ran.
bool ReadAnalysisOptions(const QCommandLineParser& parser, AnalysisOptions* options,
                         std::string* error, const char* epMethodOption) {
    AnalysisOptionReader read(parser, error);
    ReadRecognition(read, &options->analysis.recognition, epMethodOption);
    if (read.Ok()) {
        ReadResult(read, &options->analysis);
    }
    if (read.Ok()) {
        ReadPh(read, &options->ph);
    }
    if (read.Ok()) {
        ReadFormulas(read, options);
    }
    if (!read.Ok()) {
        return false;
    }
    // The options above are each checked; this catches what they do not say together.
    if (std::string why = EndpointOptionsError(options->analysis.recognition); !why.empty()) {
        *error = std::move(why);
        return false;
    }
    return true;
}

namespace {

// True, after the reasons on standard error, when the calibration given is refused.
bool SaidWhyNoPh(const char* command, const PhOptions& ph) {
    // No buffers means that no calibration was given, which is nothing to report.
    if (ph.buffers.empty() || ph.calibration.accepted) {
        return false;
    }
    std::fprintf(stderr, "quorvane-cli %s: no pH: the calibration is outside its limits: %s\n",
                 command, RefusalReasons(ph.calibration).c_str());
    return true;
}

}  // namespace

// Called first, so its message is printed whatever follows, and its answer is kept for the exit
// status at the end.
int SayNotComputed(const char* command, const TitrationAnalysis& analysis, const PhOptions& ph) {
    const bool noPh = SaidWhyNoPh(command, ph);
    // A result that failed ends the report here: its own error is printed and the general reasons
    // below are not.
    if (analysis.result && !analysis.result->error.empty()) {
        std::fprintf(stderr, "quorvane-cli %s: no result: %s\n", command,
                     analysis.result->error.c_str());
        return kExitNotComputed;
    }
    const std::vector<std::string> reasons = NotComputed(analysis);
    for (const std::string& reason : reasons) {
        std::fprintf(stderr, "quorvane-cli %s: %s\n", command, reason.c_str());
    }
    // The condition is the whole "or": a refused calibration gives the not-computed status even
    // when there is no other reason.
    return noPh || !reasons.empty() ? kExitNotComputed : kExitOk;
}
