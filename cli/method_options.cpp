/*
 * Turns command-line options into changes to a Method, and reads a determination's sample size
 * against one. ReadMethodOptions copies the Method, passes the copy and one MethodOptionReader
 * through the Read functions in turn, then validates the whole; the caller's Method is replaced
 * only if everything succeeds. The reader carries the state: after a refusal Ok() is false and the
 * remaining steps are skipped. An option not given leaves its field alone, so the same code serves
 * a new method and an edit. Mode is read first because it decides which dosing options are
 * allowed.
 */
#include "cli/method_options.h"

#include <QCommandLineParser>
#include <algorithm>
#include <string_view>
#include <vector>

#include "analysis/result_formula.h"
#include "cli/analysis_options.h"
#include "cli/strict_number.h"
#include "records/method_text.h"

namespace {

// Where an option may be "none" (or "off"): it clears what the method had.
constexpr std::string_view kNone = "none";

// Options that describe one run's sample and calibration, not the method. DeterminationOptionGiven
// goes through them in this order and names the first one set.
constexpr const char* kDeterminationOptions[] = {
    "sample-ml",          "sample-g",
    "ph-calibration",     "temperature",
    "buffer-set",         "sample-temperature",
    "min-slope-percent",  "max-slope-percent",
    "max-zero-offset-mv", "max-buffer-residual-mv",
};

// The shared reader (cli/option_reader.h) with the readings only the method options take.
class MethodOptionReader : public OptionReader {
public:
    using OptionReader::Count;
    using OptionReader::Decimal;
    using OptionReader::OptionReader;

    // False after any refusal, even for a flag that was given, so later tests on flags do nothing
    // more once something is wrong.
    bool Flag(const char* name) const { return Ok() && IsSet(name); }
    bool IsNone(const char* name) const { return Text(name) == kNone; }

    // Within the set-up table's limits, as titrate reads it.
    void Decimal(const char* name, SetupLimit limit, double* value) {
        // Calls the shared reader's four-argument form. The using lines above keep it visible: a
        // method of the same name here would otherwise hide it.
        Decimal(name, limit.low, limit.high, value);
    }
    void Count(const char* name, SetupCountLimit limit, int* value) {
        Count(name, limit.low, limit.high, value);
    }
    // A plain decimal; its range is the method's check.
    void Number(const char* name, double* value) {
        if (Given(name) && !ParseDecimalOption(Text(name), value)) {
            Refuse(name, "not a decimal number (write it like 1.5)");
        }
    }
    // A plain decimal, or none.
    void Number(const char* name, std::optional<double>* value) {
        if (!Given(name)) {
            return;
        }
        // The optional may hold no double to write into, so the text is parsed into a local and
        // assigned only when it is good.
        double parsed = 0.0;
        if (IsNone(name)) {
            value->reset();
        } else if (ParseDecimalOption(Text(name), &parsed)) {
            *value = parsed;
        } else {
            Refuse(name, "not a decimal number (write it like 1.5) or none");
        }
    }
};

// The commands parse their arguments one character a byte (Latin-1), so that a file name
// keeps its bytes; a name is text, whose bytes are UTF-8. An argument parsed as text already
// is taken as it is.
QString AsText(const QString& given) {
    // A character above 0xFF cannot have come from the one-character-a-byte parse, so such text is
    // returned as given.
    const bool oneBytePerCharacter =
        std::all_of(given.begin(), given.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    const QByteArray bytes = given.toLatin1();
    const QString text = QString::fromUtf8(bytes);
    // The round trip catches bytes that are not UTF-8, which decode to replacement characters. An
    // é that came in as the two bytes C3 A9 becomes one character again; an é already held as one
    // character is the byte E9, not valid UTF-8 alone, so given is kept.
    return oneBytePerCharacter && text.toUtf8() == bytes ? text : given;
}

void ReadMode(MethodOptionReader& read, Method* method) {
    // Taken before --mode is applied, because the last test here has to tell a switch to endpoint
    // from a method that was endpoint already.
    const bool wasEndpoint = MethodMode(*method) == DosingMode::kEndpoint;
    if (read.Given("mode")) {
        DosingMode mode = DosingMode::kFixed;
        if (!ParseDosingMode(read.Text("mode"), &mode)) {
            read.Refuse("mode", "expected fixed, dynamic or endpoint");
            return;
        }
        if (read.Flag("dynamic") && mode != DosingMode::kDynamic) {
            read.Refuse("mode", "--dynamic says dynamic");
            return;
        }
        SetMethodMode(method, mode);
    } else if (read.Flag("dynamic")) {
        SetMethodMode(method, DosingMode::kDynamic);
    }
    // Read back from the method rather than from the option, so an edit without --mode is checked
    // against the mode the method already has.
    const DosingMode mode = MethodMode(*method);
    // A setting another mode has would be silently ignored: said instead.
    struct ModeOption {
        const char* name;
        bool allowed;
        const char* needs;
    };
    // Each row gives an option, whether the mode now in force takes it, and what to say if not.
    // For a dynamic method, --min-dose and --target-mv pass and --hold 5 is refused with "needs
    // --mode endpoint".
    const ModeOption options[] = {
        {"min-dose", mode != DosingMode::kFixed, "--mode dynamic or endpoint"},
        {"target-mv", mode == DosingMode::kDynamic, "--mode dynamic"},
        {"end-mv", mode == DosingMode::kEndpoint, "--mode endpoint"},
        {"end-ph", mode == DosingMode::kEndpoint, "--mode endpoint"},
        {"hold", mode == DosingMode::kEndpoint, "--mode endpoint"},
    };
    for (const ModeOption& option : options) {
        if (read.Flag(option.name) && !option.allowed) {
            read.Refuse(option.name, "needs " + std::string(option.needs));
        }
    }
    // A method that was endpoint before keeps its target, so only a switch needs one: edit --mode
    // endpoint on a fixed method fails without --end-mv or --end-ph.
    if (read.Ok() && mode == DosingMode::kEndpoint && !wasEndpoint && !read.Flag("end-mv") &&
        !read.Flag("end-ph")) {
        read.Refuse("mode", "an endpoint method needs a target: --end-mv MV or --end-ph PH");
    }
}

void ReadDosing(MethodOptionReader& read, Method* method) {
    DosingSetup& setup = method->dosing;
    read.Decimal("dose", kDoseVolumeLimitMl, &setup.doseVolumeMl);
    read.Decimal("min", kMinSettleLimitMin, &setup.minSettleMin);
    read.Decimal("max", kMaxSettleLimitMin, &setup.maxSettleMin);
    read.Decimal("tolerance", kToleranceLimitMvPerMin, &setup.toleranceMvPerMin);
    read.Count("repeat", kRepeatLimit, &setup.repeat);
    read.Decimal("min-dose", kMinDoseLimitMl, &setup.minDoseMl);
    read.Decimal("target-mv", kTargetStepLimitMv, &setup.targetStepMv);
    read.Count("stop-after-ep", kStopAfterEndpointLimit, &setup.stopAfterEndpointDoses);
    // With both given there is no way to choose endIsPh. The refusal makes the two Flag tests
    // below false, so neither target is stored.
    if (read.Flag("end-mv") && read.Flag("end-ph")) {
        read.Refuse("end-ph", "give either --end-mv or --end-ph, not both");
    }
    if (read.Flag("end-mv")) {
        read.Decimal("end-mv", kEndPotentialLimitMv, &setup.endPotentialMv);
        // endIsPh says which of the two targets counts. The other keeps its old value, so
        // switching targets means setting both the value and this flag.
        setup.endIsPh = false;
    }
    if (read.Flag("end-ph")) {
        read.Decimal("end-ph", kEndPhLimit, &setup.endPh);
        setup.endIsPh = true;
    }
    read.Decimal("hold", kEndHoldLimitS, &setup.endHoldS);
    if (read.Given("max-volume")) {
        double volume = 0.0;
        std::string reason;
        if (read.IsNone("max-volume")) {
            method->maxVolumeMl.reset();
        } else if (ReadDecimalOption(read.Text("max-volume"), kMethodMaxVolumeLimitMl.low,
                                     kMethodMaxVolumeLimitMl.high, &volume, &reason)) {
            method->maxVolumeMl = volume;
        } else {
            read.Refuse("max-volume", reason);
        }
    }
}

// "START:END" in ml.
bool ParseWindow(std::string_view text, VolumeWindow* window) {
    // "10:30" gives 10 and 30. Only the first colon splits, so in "1:2:3" the end would be "2:3".
    // A window can be half filled when this returns false; callers use it only on true.
    const std::size_t colon = text.find(':');
    return colon != std::string_view::npos &&
           ParseDecimalOption(text.substr(0, colon), &window->startMl) &&
           ParseDecimalOption(text.substr(colon + 1), &window->endMl);
}

// Comma-separated parts of a value.
std::vector<std::string_view> Parts(std::string_view text, char separator) {
    // "8:12,18:22" gives two parts, an empty text gives one empty part, and a trailing comma adds
    // an empty last one. The parts point into text's characters, so the string they come from has
    // to outlive them.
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

void ReadRecognition(MethodOptionReader& read, EndpointOptions* recognition) {
    read.Number("min-slope", &recognition->minSlopeMvPerMl);
    read.Number("min-jump", &recognition->minJumpMv);
    read.Number("min-slope-ratio", &recognition->minSlopeRatio);
    read.Count("expect", SetupCountLimit{0, kMaxMethodExpectedEndpoints},
               &recognition->expectedCount);
    if (read.Given("window")) {
        VolumeWindow window;
        if (read.IsNone("window")) {
            recognition->window.reset();
        } else if (ParseWindow(read.Text("window"), &window)) {
            recognition->window = window;
        } else {
            read.Refuse("window", "expected START:END in ml, like 10:30, or none");
        }
    }
    if (read.Given("ep-windows")) {
        // Filled apart from recognition and moved in at the end, so a bad part changes nothing;
        // none leaves it empty, which clears the windows the method had.
        std::vector<VolumeWindow> windows;
        const std::string text = read.Text("ep-windows");
        if (text != kNone) {
            for (const std::string_view part : Parts(text, ',')) {
                VolumeWindow window;
                if (!ParseWindow(part, &window)) {
                    read.Refuse("ep-windows",
                                "expected START:END in ml for each EP, like 8:12,18:22, or none");
                    return;
                }
                windows.push_back(window);
            }
        }
        recognition->endpointWindows = std::move(windows);
    }
    if (read.Given(kEpMethodOptionBesideMethods)) {
        const std::string method = read.Text(kEpMethodOptionBesideMethods);
        if (method == "fit" || method == "parabola") {
            recognition->method =
                method == "fit" ? EndpointMethod::kJumpFit : EndpointMethod::kDerivativeParabola;
        } else {
            read.Refuse(kEpMethodOptionBesideMethods, "expected fit or parabola");
        }
    }
    if (read.Given("direction")) {
        const std::string direction = read.Text("direction");
        if (direction == "both" || direction == "rising" || direction == "falling") {
            recognition->direction = direction == "both"     ? JumpDirection::kBoth
                                     : direction == "rising" ? JumpDirection::kRising
                                                             : JumpDirection::kFalling;
        } else {
            read.Refuse("direction", "expected rising, falling or both");
        }
    }
    // The flags are opposites, so the value is simply whether --reject-outliers was given. With
    // neither, the method's setting stays; the second flag is what lets an edit undo the first.
    if (read.Flag("keep-outliers") && read.Flag("reject-outliers")) {
        read.Refuse("reject-outliers", "give either --keep-outliers or --reject-outliers");
    } else if (read.Flag("keep-outliers") || read.Flag("reject-outliers")) {
        recognition->rejectOutliers = read.Flag("reject-outliers");
    }
}

void ReadResults(MethodOptionReader& read, Method* method) {
    read.Number("titrant", &method->result.titrantMolPerL);
    read.Number("titer", &method->result.titer);
    read.Number("blank", &method->result.blankMl);
    read.Number("ratio", &method->result.sampleMolPerTitrantMol);
    // Has to come before the results below, which may take endpointNumber for a result of their
    // own.
    read.Count("ep", SetupCountLimit{1, kMaxMethodEndpointNumber}, &method->endpointNumber);
    read.Number("molar-mass", &method->molarMassGPerMol);
    read.Number("density", &method->densityGPerMl);
    if (read.Given("fixed")) {
        std::vector<FixedTarget> targets;
        std::string error;
        if (read.IsNone("fixed")) {
            method->fixedEndpoints.clear();
        } else if (ParseFixedTargets(read.Text("fixed"), &targets, &error)) {
            method->fixedEndpoints = std::move(targets);
        } else {
            read.Refuse("fixed", error);
        }
    }
    std::optional<ContentUnit> unit;
    std::optional<int> decimals;
    ReadUnitOptions(read, &unit, &decimals);
    const std::vector<std::string> texts = read.Texts("result");
    if (!read.Ok()) {
        return;
    }
    // none clears only when it stands alone; beside other --result values it goes to
    // ParseResultText like a formula.
    if (texts.size() == 1 && texts[0] == kNone) {
        method->results.clear();
    } else if (!texts.empty()) {
        std::vector<ResultRequest> results;
        for (const std::string& text : texts) {
            ResultRequest request;
            request.unit = unit;
            request.decimals = decimals;
            std::string why;
            if (!ParseResultText(text, &request, &why)) {
                read.RefuseValue("result", text, why);
                return;
            }
            results.push_back(request);
        }
        // The given results replace the whole list; they are not added to the method's earlier
        // ones.
        method->results = std::move(results);
    } else if (unit || decimals) {
        // --unit or --decimals alone: for every result the method has, or for the result from
        // --ep as analyze makes it.
        if (method->results.empty()) {
            // With --ep 2 --decimals 3 on a method without results, this makes one result whose
            // point number is 2, and the loop below gives it 3 decimals.
            method->results.push_back({});
            method->results[0].formula.point.number = method->endpointNumber;
        }
        for (ResultRequest& request : method->results) {
            request.unit = unit ? unit : request.unit;
            request.decimals = decimals ? decimals : request.decimals;
        }
    }
}

// "RESULT:LOW:HIGH", each given again for another result.
void ReadLimits(MethodOptionReader& read, Method* method) {
    // Repeated --limits are collected into one new list that replaces the old one, so an edit has
    // to give all the limits it wants to keep.
    const std::vector<std::string> texts = read.Texts("limits");
    if (texts.empty()) {
        return;
    }
    if (texts.size() == 1 && texts[0] == kNone) {
        method->limits.clear();
        return;
    }
    std::vector<ResultLimit> limits;
    for (const std::string& text : texts) {
        ResultLimit limit;
        std::string why;
        if (!ParseLimitText(text, &limit, &why)) {
            read.RefuseValue("limits", text, why);
            return;
        }
        limits.push_back(limit);
    }
    method->limits = std::move(limits);
}

void ReadSampleAndCalibration(MethodOptionReader& read, Method* method) {
    if (read.Given("sample-unit")) {
        const std::string unit = read.Text("sample-unit");
        if (unit == "ml" || unit == "g") {
            method->sampleUnit = unit == "ml" ? SampleUnit::kMl : SampleUnit::kG;
        } else {
            read.Refuse("sample-unit", "expected ml or g");
        }
    }
    if (read.Given("require-calibration")) {
        std::string reason;
        // off drops the requirement but leaves the stored age; a number of hours sets both the age
        // and the requirement.
        if (read.Text("require-calibration") == "off") {
            method->calibrationRequired = false;
        } else if (ReadDecimalOption(read.Text("require-calibration"), kCalibrationAgeLimitH.low,
                                     kCalibrationAgeLimitH.high, &method->calibrationMaxAgeH,
                                     &reason)) {
            method->calibrationRequired = true;
        } else {
            read.Refuse("require-calibration", reason + ", or off");
        }
    }
    if (read.Given("titrant-name")) {
        method->titrantName = AsText(read.TextQ("titrant-name")).toStdString();
    }
}

}  // namespace

// The defaults in parentheses are plain text, not taken from the code that sets them, so a changed
// option or default has to be changed here by hand as well.
const char* const kMethodOptionsUsage =
    "  dosing:      --mode fixed|dynamic|endpoint (fixed; --dynamic is dynamic),\n"
    "               --dose ML (the dose, the largest one when not fixed; 1),\n"
    "               --min-dose ML (0.01), --target-mv MV (dynamic: the step each dose\n"
    "               aims at, 10), --end-mv MV or --end-ph PH (endpoint: the target),\n"
    "               --hold S (endpoint: how long the target holds, 10),\n"
    "               --max-volume ML|none (none)\n"
    "  settling:    --min MIN (0.1), --max MIN (1), --tolerance MV_PER_MIN (5)\n"
    "  stop:        --repeat N (doses, 1), --stop-after-ep N (doses after the first EP; 0)\n"
    "  recognition: as analyze's, with --ep-method fit|parabola for analyze's --method\n"
    "               (--method names a method); --reject-outliers undoes --keep-outliers;\n"
    "               --window none and --ep-windows none clear them\n"
    "  result:      --titrant-name NAME, --titrant, --titer, --blank, --ratio, --ep,\n"
    "               --molar-mass G_PER_MOL|none, --fixed TARGETS|none,\n"
    "               --result FORMULA[:UNIT[:DECIMALS]]... or none, --unit, --decimals\n"
    "  sample:      --sample-unit ml|g (ml), --density G_PER_ML|none\n"
    "  limits:      --limits RESULT:LOW:HIGH... or none (RESULT: 1 for the first --result,\n"
    "               in its unit)\n"
    "  calibration: --require-calibration HOURS|off (a pH calibration at most HOURS old)\n";

// An entry with a third text takes a value; dynamic and reject-outliers have none and are flags.
// Options such as --window, --ep and --result are read in this file but come from
// AddAnalysisOptions.
void AddMethodOptions(QCommandLineParser* parser) {
    parser->addOptions({
        {"mode", "How the doses are chosen.", "fixed|dynamic|endpoint"},
        {"dose", "The dose, the largest one when not fixed.", "ML"},
        {"min", "Minimum settling time.", "MIN"},
        {"max", "Maximum settling time.", "MIN"},
        {"tolerance", "Settling tolerance.", "MV_PER_MIN"},
        {"repeat", "Repeat count.", "N"},
        {"dynamic", "Doses that follow the curve."},
        {"min-dose", "Smallest dose.", "ML"},
        {"target-mv", "Potential step each dynamic dose aims at.", "MV"},
        {"stop-after-ep", "Doses after the first EP that end the run.", "N"},
        {"end-mv", "The potential an endpoint run titrates to.", "MV"},
        {"end-ph", "The pH an endpoint run titrates to.", "PH"},
        {"hold", "How long the endpoint's target must hold.", "S"},
        {"max-volume", "The most a run doses in all.", "ML"},
        {"reject-outliers", "Leave single-point outliers out."},
        {"sample-unit", "How the sample is measured.", "ml|g"},
        {"limits", "A result's acceptance range.", "RESULT:LOW:HIGH"},
        {"require-calibration", "A pH calibration at most this old.", "HOURS"},
        {"titrant-name", "The titrant's name.", "NAME"},
    });
    AddAnalysisOptions(parser, kEpMethodOptionBesideMethods);
}

bool ReadMethodOptions(const QCommandLineParser& parser, Method* method, std::string* error) {
    Method changed = *method;
    MethodOptionReader read(parser, error);
    ReadMode(read, &changed);
    if (read.Ok()) {
        ReadDosing(read, &changed);
    }
    if (read.Ok()) {
        ReadRecognition(read, &changed.recognition);
    }
    if (read.Ok()) {
        ReadResults(read, &changed);
    }
    if (read.Ok()) {
        ReadLimits(read, &changed);
    }
    if (read.Ok()) {
        ReadSampleAndCalibration(read, &changed);
    }
    if (!read.Ok()) {
        return false;
    }
    // Single options can be fine and still not fit together or with what the method already had,
    // so the finished method is checked as a whole and every fault goes into error, one to a line.
    if (const std::vector<std::string> errors = MethodErrors(changed); !errors.empty()) {
        *error = "the method would not be valid:";
        for (const std::string& line : errors) {
            *error += "\n  " + line;
        }
        return false;
    }
    *method = std::move(changed);
    return true;
}

// The result points to a string literal, so the caller may keep it; nullptr means none was given.
const char* DeterminationOptionGiven(const QCommandLineParser& parser) {
    for (const char* name : kDeterminationOptions) {
        if (parser.isSet(name)) {
            return name;
        }
    }
    return nullptr;
}

// True with size empty means no sample option was given; whether a size is needed is left to the
// caller.
bool ReadSampleSize(const QCommandLineParser& parser, const Method& method,
                    std::optional<double>* size, std::string* error) {
    const bool inMl = method.sampleUnit == SampleUnit::kMl;
    const char* wanted = inMl ? "sample-ml" : "sample-g";
    const char* other = inMl ? "sample-g" : "sample-ml";
    // Tested before the wanted option, so giving both is refused too, and the message names the
    // option that fits the method.
    if (parser.isSet(other)) {
        *error = "--" + std::string(other) + ": the method '" + method.name +
                 (inMl ? "' measures its sample in ml (--sample-ml)"
                       : "' weighs its sample (--sample-g)");
        return false;
    }
    if (!parser.isSet(wanted)) {
        size->reset();
        return true;
    }
    const std::string text = parser.value(wanted).toStdString();
    double value = 0.0;
    // value() returns the last one given, so two sample sizes would otherwise pass with the first
    // ignored.
    if (parser.values(wanted).size() > 1) {
        *error = "--" + std::string(wanted) + " is given more than once";
        return false;
    }
    // Written as a negation so that a NaN, for which value > 0.0 is false, is refused along with
    // zero and negative numbers.
    if (!ParseDecimalOption(text, &value) || !(value > 0.0)) {
        *error = "--" + std::string(wanted) + " '" + text + "': must be a number above zero";
        return false;
    }
    *size = value;
    return true;
}
