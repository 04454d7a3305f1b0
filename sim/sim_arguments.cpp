/*
 * Turns the command line into a SimArguments by way of one table, whose rows pair an option's name
 * and help with a function that checks the text and stores it in a ParseState. ParseSimArguments
 * looks up each argument in that table and applies it, then runs the checks that span several
 * options, because the sample kind may come after the options that depend on it. Everything is
 * built in locals and handed over on success, so a refused line leaves the caller's SimArguments
 * as it was and sets the error text. SimUsage prints the same table, so a new row shows up in the
 * help by itself.
 */
#include "sim/sim_arguments.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// Apart from kHelpColumn, these limits are repeated by hand in the messages of Options(), for
// example "at most 16 characters" or "a number 0..60000", so a change here needs the same change
// there.
constexpr std::size_t kMaxGreetingBytes = 16;
constexpr double kMaxPlainNumber = 1e6;
constexpr std::size_t kHelpColumn = 26;
constexpr double kMinPka = 0.0;
constexpr double kMaxPka = 14.0;
constexpr double kMaxReplyDelayMs = 60000.0;
constexpr int kMaxStrayBytes = 4096;

// A number in [min, max], written plainly ("0.5", "1e-3"); no sign for unsigned bounds.
bool ParseNumber(std::string_view text, double min, double max, double* value) {
    double parsed = 0.0;
    // from_chars skips no leading blanks, takes no plus sign and ignores the locale. It stops at
    // the first character that does not fit, so the comparison of end with the end of the text is
    // what refuses "5ml".
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars also accepts "inf" and "nan". A NaN compares false with both bounds and would
    // pass the range test, hence isfinite.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(parsed) || parsed < min || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

// Works in long long so that bounds such as 4294967295 fit whatever the field's type. "1.5" is
// refused because parsing stops at the point, and a number too large for long long comes back as
// an error code. *value is written only on success.
bool ParseWhole(std::string_view text, long long min, long long max, long long* value) {
    long long parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || parsed < min ||
        parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

// What the command line builds up: the options, and what the checks across options need.
struct ParseState {
    // Starts from the defaults of SimOptions; an option that is not on the line leaves its field
    // alone.
    SimOptions options;
    int pkaValues = 0;                    // how many --pka gave; 0 when it was not given
    std::vector<std::string_view> given;  // the options on the line, by name
};

// Stores the value; false when it is not acceptable.
using Apply = std::function<bool(std::string_view, ParseState&)>;

// One row of the table. A flag leaves valueName and expected empty: it takes no value, so its
// apply has nothing to refuse.
struct OptionEntry {
    std::string_view name;
    std::string_view valueName;  // empty for a flag
    std::string_view help;
    std::string_view expected;  // what a good value looks like, for the error message
    Apply apply;
};

// The pointer to member lets one function serve every double field. The closure holds copies of
// the pointer and the bounds, so it can live in the table after this call returns.
Apply Number(double SimOptions::*field, double min, double max) {
    return [=](std::string_view text, ParseState& s) {
        return ParseNumber(text, min, max, &(s.options.*field));
    };
}

Apply OptionalNumber(std::optional<double> SimOptions::*field, double min, double max) {
    return [=](std::string_view text, ParseState& s) {
        // ParseNumber needs a plain double to write to. Assigning it afterwards is what gives the
        // optional a value, so refused text leaves the field as it was.
        double value = 0.0;
        if (!ParseNumber(text, min, max, &value)) {
            return false;
        }
        s.options.*field = value;
        return true;
    };
}

// A template because the fields differ in integer type. The cast below checks nothing, so the
// bounds in a row must fit the type of its field.
template <typename Int>
Apply Whole(Int SimOptions::*field, long long min, long long max) {
    return [=](std::string_view text, ParseState& s) {
        long long value = 0;
        if (!ParseWhole(text, min, max, &value)) {
            return false;
        }
        s.options.*field = static_cast<Int>(value);
        return true;
    };
}

// The text is ignored; ParseSimArguments has already refused a flag written with "=value".
// Repeating a flag changes nothing, and no option turns it off again.
Apply Flag(bool SimOptions::*field) {
    return [=](std::string_view, ParseState& s) {
        s.options.*field = true;
        return true;
    };
}

// The limits count bytes, not characters. A minimum of 0 lets "--greeting=" set an empty text,
// while the paths ask for at least 1: main takes an empty linkPath to mean that no link was asked
// for.
Apply Text(std::string SimOptions::*field, std::size_t minBytes, std::size_t maxBytes) {
    return [=](std::string_view text, ParseState& s) {
        if (text.size() < minBytes || text.size() > maxBytes) {
            return false;
        }
        s.options.*field = std::string(text);
        return true;
    };
}

// Ties the spelling on the command line to the kind; CheckSample compares pkaValues with the count
// that --pka left in the ParseState.
struct SampleKindName {
    std::string_view name;
    SampleKind kind;
    int pkaValues;  // how many --pka values the kind takes
};

// Read in both directions: Sample() goes from name to kind, NameOf from kind to name for the
// messages. A new kind needs a row here and a larger array size, and its name added to the texts
// of --sample.
constexpr std::array<SampleKindName, 7> kSampleKinds = {
    {{"strong", SampleKind::Strong, 0},
     {"weak", SampleKind::Weak, 1},
     {"diprotic", SampleKind::Diprotic, 2},
     {"carbonate", SampleKind::Carbonate, 0},
     {"chloride", SampleKind::Chloride, 0},
     {"iron-permanganate", SampleKind::IronPermanganate, 0},
     {"iron-cerium", SampleKind::IronCerium, 0}}};

const SampleKindName& NameOf(SampleKind kind) {
    for (const SampleKindName& entry : kSampleKinds) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    // Reached only by a kind that has no row; the function returns a reference, so it has to name
    // some entry.
    return kSampleKinds.front();
}

// The match is exact, including case. Whether the pKa values suit the kind is left to CheckSample,
// as --pka may still follow.
Apply Sample() {
    return [](std::string_view text, ParseState& s) {
        for (const SampleKindName& entry : kSampleKinds) {
            if (entry.name == text) {
                s.options.sampleKind = entry.kind;
                return true;
            }
        }
        return false;
    };
}

// "A" or "A,B"; a second step never holds its proton more loosely than the first. *second
// stays as it was when there is only one; *count says how many there were.
bool ParsePkas(std::string_view text, double* first, double* second, int* count) {
    // Without a comma this is npos, and substr(0, npos) below is the whole text: "4.76" gives one
    // value.
    const std::size_t comma = text.find(',');
    double parsedFirst = 0.0;
    if (!ParseNumber(text.substr(0, comma), kMinPka, kMaxPka, &parsedFirst)) {
        return false;
    }
    // Starts from the caller's value, so that with a single pKa the assignment at the end writes
    // back what was there.
    double parsedSecond = *second;
    // The part after the first comma must be one number, so "2," and "2,7,9" both fail. "7,2"
    // fails because it falls, while two equal values such as "3,3" pass.
    if (comma != std::string_view::npos &&
        (!ParseNumber(text.substr(comma + 1), kMinPka, kMaxPka, &parsedSecond) ||
         parsedSecond < parsedFirst)) {
        return false;
    }
    *first = parsedFirst;
    *second = parsedSecond;
    *count = comma == std::string_view::npos ? 1 : 2;
    return true;
}

// The count is replaced along with the values, so after "--pka 2,7 --pka 4" it is 1 and
// CheckSample judges the last --pka.
Apply Pka() {
    return [](std::string_view text, ParseState& s) {
        return ParsePkas(text, &s.options.pKa1, &s.options.pKa2, &s.pkaValues);
    };
}

// Always both: carbonic acid has two protons.
Apply CarbonicPka() {
    return [](std::string_view text, ParseState& s) {
        double first = 0.0;
        double second = 0.0;
        // This count stays local: stored in the ParseState, it would make CheckSample take these
        // values for a --pka. The zeros above are never stored, since a missing second value gives
        // a count of 1 and is refused.
        int count = 0;
        if (!ParsePkas(text, &first, &second, &count) || count != 2) {
            return false;
        }
        s.options.carbonicPka1 = first;
        s.options.carbonicPka2 = second;
        return true;
    };
}

// The sample kind and the number of pKa values must agree, in whichever order they came.
bool CheckSample(const ParseState& state, std::string* error) {
    const SampleKindName& sample = NameOf(state.options.sampleKind);
    // With neither --sample nor --pka on the line, the count is 0, which agrees with the strong
    // kind.
    if (state.pkaValues == sample.pkaValues) {
        return true;
    }
    // The counts differ here, so three cases remain: the kind takes no pKa, it needs some and got
    // none, or both counts are above 0 but unequal. Weak with "--pka 2,7" is the last: "takes one
    // pKa, --pka gave 2".
    if (sample.pkaValues == 0) {
        *error = "--pka needs --sample weak or --sample diprotic";
    } else if (state.pkaValues == 0) {
        *error = "--sample " + std::string(sample.name) + " needs --pka " +
                 (sample.pkaValues == 1 ? "A" : "A,B");
    } else {
        *error = "--sample " + std::string(sample.name) + " takes " +
                 (sample.pkaValues == 1 ? "one pKa" : "two pKa values") + ", --pka gave " +
                 std::to_string(state.pkaValues);
    }
    return false;
}

// An option that only some sample kinds read; given with another kind it would do nothing.
struct KindOption {
    // Compared as text with the names recorded from Options(), so it must be spelled exactly as
    // there; a name that matches no option would never be checked.
    std::string_view name;
    std::vector<SampleKind> readBy;
};

// An option without a row here is accepted with any kind, such as --temperature or --sample-ml.
// --pka has no row because CheckSample deals with it.
const std::vector<KindOption>& KindOptions() {
    using enum SampleKind;
    static const std::vector<SampleKind> acids = {Strong, Weak, Diprotic};
    static const std::vector<SampleKind> glass = {Strong, Weak, Diprotic, Carbonate};
    static const std::vector<SampleKind> titrants = {Carbonate, Chloride, IronPermanganate,
                                                     IronCerium};
    static const std::vector<SampleKind> iron = {IronPermanganate, IronCerium};
    // The rows follow what the potentials use. --buffer-ph is for glass only, as
    // SimElectrode::TargetMv ignores a buffer otherwise. --slope-percent includes chloride but not
    // iron, whose potential takes its slope from the temperature alone. --reference belongs to the
    // kinds read by silver or platinum, which subtract referenceMv. The order inside a list is the
    // order in which KindNames prints it.
    static const std::vector<KindOption> options = {
        {"--acid", acids},
        {"--base", acids},
        {"--e0", glass},
        {"--buffer-ph", glass},
        {"--slope-percent", {Strong, Weak, Diprotic, Carbonate, Chloride}},
        {"--sample-conc", titrants},
        {"--titrant", titrants},
        {"--carbonic-pka", {Carbonate}},
        {"--ksp", {Chloride}},
        {"--silver-e0", {Chloride}},
        {"--iron-e0", iron},
        {"--permanganate-e0", {IronPermanganate}},
        {"--cerium-e0", {IronCerium}},
        {"--reference", {Chloride, IronPermanganate, IronCerium}},
    };
    return options;
}

// "a", "a or b", "a, b or c".
std::string KindNames(const std::vector<SampleKind>& kinds) {
    std::string names;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i > 0) {
            // Written before each name but the first. For three kinds, i = 1 gets ", " and i = 2,
            // the last, gets " or ": "chloride, iron-permanganate or iron-cerium".
            names += i + 1 == kinds.size() ? " or " : ", ";
        }
        names += NameOf(kinds[i]).name;
    }
    return names;
}

// Runs once the kind is final. Being on the line is what counts, even with a value equal to the
// default: "--ksp 1.77e-10" without --sample meets the strong kind and gives "--ksp needs --sample
// chloride". Of several misfits, the first in the order of KindOptions() is reported.
bool CheckKindOptions(const ParseState& state, std::string* error) {
    for (const KindOption& option : KindOptions()) {
        const bool given =
            std::find(state.given.begin(), state.given.end(), option.name) != state.given.end();
        if (given && std::find(option.readBy.begin(), option.readBy.end(),
                               state.options.sampleKind) == option.readBy.end()) {
            *error = std::string(option.name) + " needs --sample " + KindNames(option.readBy);
            return false;
        }
    }
    return true;
}

// The bounds are inclusive, so "above 0" is written as a tiny minimum such as 1e-6 or 1e-9. Zero
// volumes and concentrations must stay out: SilverIonMolPerL divides by the total volume and the
// chloride, and RedoxPotentialMv takes the logarithm of the iron. Zero is allowed for --tau and
// --noise, where SimElectrode has a branch of its own.
const std::vector<OptionEntry>& Options() {
    // Built at the first call and kept until exit, so pointers to rows and views of their names
    // stay valid. The order of the rows is the order of the help.
    static const std::vector<OptionEntry> options = {
        {"--seed", "N", "seed of the electrode noise (default 1)", "a whole number 0..4294967295",
         Whole(&SimOptions::seed, 0, std::numeric_limits<std::uint32_t>::max())},
        {"--noise", "MV", "standard deviation of the electrode noise in mV (default 0.05)",
         "a number 0..1000", Number(&SimOptions::noiseMv, 0.0, 1000.0)},
        {"--speed", "FACTOR", "simulated seconds per real second (default 1)",
         "a number above 0, at most 1e6", Number(&SimOptions::timeScale, 1e-6, kMaxPlainNumber)},
        {"--tau", "SECONDS", "settling time constant of the electrode (default 4)",
         "a number 0..1e6", Number(&SimOptions::settleTauSeconds, 0.0, kMaxPlainNumber)},
        {"--dose-rate", "ML_PER_S", "burette speed in ml/s, 0 for instant doses (default 0.5)",
         "a number 0..1e6", Number(&SimOptions::doseRateMlPerSecond, 0.0, kMaxPlainNumber)},
        {"--sample-ml", "ML", "acid volume in the vessel at the start (default 50)",
         "a number above 0, at most 1e6",
         Number(&SimOptions::sampleVolumeMl, 1e-6, kMaxPlainNumber)},
        {"--acid", "MOL_PER_L", "acid concentration of the sample (default 0.1)",
         "a number above 0, at most 100", Number(&SimOptions::acidMolPerL, 1e-9, 100.0)},
        {"--base", "MOL_PER_L", "base concentration of the titrant (default 0.1)",
         "a number above 0, at most 100", Number(&SimOptions::baseMolPerL, 1e-9, 100.0)},
        {"--sample", "KIND",
         "the acid: strong, weak or diprotic (default strong)\n"
         "or carbonate (Na2CO3 with HCl), chloride (with AgNO3, silver electrode),\n"
         "iron-permanganate or iron-cerium (Fe(II) with KMnO4 or Ce(IV), platinum)",
         "strong, weak, diprotic, carbonate, chloride, iron-permanganate or iron-cerium", Sample()},
        {"--pka", "A[,B]", "the weak acid's pKa, or the diprotic acid's two: A,B (needed by both)",
         "a number 0..14, or two of them rising, separated by a comma", Pka()},
        {"--sample-conc", "MOL_PER_L", "sample concentration: Na2CO3, Cl- or Fe(II) (default 0.1)",
         "a number above 0, at most 100", Number(&SimOptions::sampleMolPerL, 1e-9, 100.0)},
        {"--titrant", "MOL_PER_L",
         "titrant concentration: HCl, AgNO3, KMnO4 or Ce(IV) (default 0.1)",
         "a number above 0, at most 100", Number(&SimOptions::titrantMolPerL, 1e-9, 100.0)},
        {"--carbonic-pka", "A,B", "carbonic acid's two pKa for carbonate (default 6.35,10.33)",
         "two numbers 0..14 rising, separated by a comma", CarbonicPka()},
        {"--ksp", "K", "solubility product of silver chloride (default 1.77e-10)",
         "a number 1e-30..0.01", Number(&SimOptions::silverChlorideKsp, 1e-30, 1e-2)},
        {"--silver-e0", "MV", "standard potential of Ag+/Ag in mV vs SHE (default 799.6)",
         "a number -2500..2500", Number(&SimOptions::silverE0Mv, -2500.0, 2500.0)},
        {"--iron-e0", "MV", "formal potential of Fe3+/Fe2+ in mV vs SHE (default 680)",
         "a number -2500..2500", Number(&SimOptions::ironFormalMv, -2500.0, 2500.0)},
        {"--permanganate-e0", "MV",
         "formal potential of MnO4-/Mn2+ at pH 0 in mV vs SHE (default 1510)",
         "a number -2500..2500", Number(&SimOptions::permanganateFormalMv, -2500.0, 2500.0)},
        {"--cerium-e0", "MV", "formal potential of Ce4+/Ce3+ in mV vs SHE (default 1440)",
         "a number -2500..2500", Number(&SimOptions::ceriumFormalMv, -2500.0, 2500.0)},
        {"--reference", "MV", "the reference electrode's potential in mV vs SHE (default 197)",
         "a number -2500..2500", Number(&SimOptions::referenceMv, -2500.0, 2500.0)},
        {"--e0", "MV", "electrode potential at pH 0 in mV, its offset (default 400)",
         "a number -2500..2500", Number(&SimOptions::e0Mv, -2500.0, 2500.0)},
        {"--slope-percent", "P", "electrode slope in percent of the Nernst slope (default 100)",
         "a number above 0, at most 200", Number(&SimOptions::slopePercent, 1e-6, 200.0)},
        {"--temperature", "C",
         "sample temperature in degrees C, sets the Nernst slope (default 25)", "a number 0..100",
         Number(&SimOptions::temperatureC, 0.0, 100.0)},
        {"--buffer-ph", "PH", "the electrode stands in a buffer of this pH, not in the sample",
         "a number 0..14", OptionalNumber(&SimOptions::bufferPh, 0.0, 14.0)},
        {"--silent", "", "fault: the box answers nothing", "", Flag(&SimOptions::silentBox)},
        {"--greeting", "TEXT", "fault: answer the greeting with TEXT instead of QVB1",
         "at most 16 characters", Text(&SimOptions::greeting, 0, kMaxGreetingBytes)},
        {"--status", "BITS", "fault: status bits on every burette status byte", "0, 1, 2 or 3",
         Whole(&SimOptions::statusBits, 0, 3)},
        {"--never-ready", "", "fault: the burette never reports ready", "",
         Flag(&SimOptions::neverReady)},
        {"--drop-every", "N", "fault: every Nth byte the box sends is lost (0: none)",
         "a whole number 0..2147483647", Whole(&SimOptions::dropEveryNthReply, 0, INT_MAX)},
        {"--vanish-after", "BYTES", "fault: the device disappears on received byte BYTES",
         "a whole number 0..2147483647", Whole(&SimOptions::vanishAfterBytes, 0, INT_MAX)},
        {"--silent-after-doses", "N",
         "fault: the box falls silent after N complete doses (0: never)",
         "a whole number 0..2147483647", Whole(&SimOptions::silentAfterDoses, 0, INT_MAX)},
        {"--ready-after", "SECONDS",
         "fault: the burette is ready only SECONDS after each dose starts", "a number 0..1e6",
         Number(&SimOptions::readyAfterSeconds, 0.0, kMaxPlainNumber)},
        {"--reply-delay-ms", "MS", "fault: a slow box, answers leave MS ms after their byte",
         "a number 0..60000", Number(&SimOptions::replyDelayMs, 0.0, kMaxReplyDelayMs)},
        {"--stray-after", "N", "fault: unasked bytes follow the Nth byte the box sends (0: never)",
         "a whole number 0..2147483647", Whole(&SimOptions::strayAfterSentBytes, 0, INT_MAX)},
        {"--stray-count", "N", "how many unasked bytes --stray-after sends (default 1)",
         "a whole number 1..4096", Whole(&SimOptions::strayByteCount, 1, kMaxStrayBytes)},
        {"--link", "PATH", "also make a symbolic link PATH to the device (removed at exit)",
         "a path", Text(&SimOptions::linkPath, 1, PATH_MAX)},
        {"--log", "FILE", "write the traffic to FILE, one line per byte: \"> hex\" or \"< hex\"",
         "a path", Text(&SimOptions::trafficLogPath, 1, PATH_MAX)},
    };
    return options;
}

}  // namespace

bool ParseSimArguments(const std::vector<std::string>& args, SimArguments* parsed,
                       std::string* error) {
    SimArguments result;
    ParseState state;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Help does not end the parse: the remaining arguments and the checks across options still
        // run, and an error there is reported instead of the help.
        if (arg == "-h" || arg == "--help") {
            result.help = true;
            continue;
        }
        // Only the first equals sign separates, so "--link=a=b" gives the path "a=b". Without one
        // this is npos, and the name is the whole argument.
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionEntry* entry = nullptr;
        for (const OptionEntry& candidate : Options()) {
            if (candidate.name == name) {
                entry = &candidate;
            }
        }
        if (entry == nullptr) {
            *error = "unknown argument '" + std::string(arg) + "'";
            return false;
        }
        std::string_view value;
        // A flag must not reach the branches below, or it would swallow the argument that follows
        // it.
        if (entry->valueName.empty()) {
            if (equals != std::string_view::npos) {
                *error = std::string(name) + " takes no value";
                return false;
            }
        } else if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, which is what lets "--e0 -50"
            // pass a negative number. It also means that "--seed --noise" is reported as a bad
            // value for --seed. The increment keeps the loop from reading the value as an option.
            value = args[++i];
        } else {
            *error = std::string(name) + " needs a value " + std::string(entry->valueName);
            return false;
        }
        // Writes straight into the state, so when an option is repeated the last value stands.
        if (!entry->apply(value, state)) {
            *error = "bad value '" + std::string(value) + "' for " + std::string(name) +
                     ": expected " + std::string(entry->expected);
            return false;
        }
        // The name comes from the static table, so the stored view does not depend on args.
        // Repeats do no harm, as only presence is looked for.
        state.given.push_back(entry->name);
    }
    // CheckSample goes first, and a failure there skips the second check, so *error holds one
    // message.
    if (!CheckSample(state, error) || !CheckKindOptions(state, error)) {
        return false;
    }
    result.options = std::move(state.options);
    *parsed = std::move(result);
    return true;
}

std::string SimUsage() {
    std::string usage =
        "Usage: quorvane-sim [OPTIONS]\n"
        "Simulates the interface box, its burette and a titration electrode on a\n"
        "pseudo-terminal. Prints the device path on its first line, then serves until\n"
        "interrupted (SIGINT or SIGTERM).\n\nOptions:\n";
    // A help text with line breaks goes on under the first line, in the help column.
    const auto addLine = [&usage](std::string left, std::string_view help) {
        // Pads to the help column but leaves at least one blank. "  --sample-conc MOL_PER_L" is 25
        // characters long and just fits in front of column 26; a longer one would push its own
        // help to the right.
        left.resize(std::max(left.size() + 1, kHelpColumn), ' ');
        for (std::size_t end = help.find('\n'); end != std::string_view::npos;
             end = help.find('\n')) {
            usage += left + std::string(help.substr(0, end)) + "\n";
            // From the second line on, the left column is blank, so the option's name is printed
            // once.
            left.assign(kHelpColumn, ' ');
            help.remove_prefix(end + 1);
        }
        usage += left + std::string(help) + "\n";
    };
    for (const OptionEntry& entry : Options()) {
        std::string left = "  " + std::string(entry.name);
        if (!entry.valueName.empty()) {
            left += " " + std::string(entry.valueName);
        }
        addLine(left, entry.help);
    }
    // Added by hand because -h and --help are handled before the table is searched and have no row
    // in it.
    addLine("  -h, --help", "show this help");
    return usage;
}
