/*
 * Reads a short text such as "EP2-EP1" into a ResultFormula, and works out its volume from the
 * points of a curve along with a sentence showing the arithmetic. ParseResultFormula judges only
 * the wording and the range of the numbers, as it knows no curve. EvaluateFormula finds the named
 * points, applies the rule of the formula's kind, including what the blank means for it, and
 * returns a volume with its words or a reason for refusing.
 */
#include "analysis/result_formula.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "analysis/format_number.h"

namespace {

constexpr int kShownDecimals = 3;  // as the EP lines show volumes

// For the words alone: the volume in the result is not rounded, and the refusals print theirs with
// FormatNumber.
std::string Ml(double volumeMl) {
    return FormatDecimals(volumeMl, kShownDecimals);
}

// Strips spaces only, so a tab stays and makes the term unreadable. The result is a view into the
// caller's text and lives no longer than that text.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// One side of a formula: "blank", or EPn / FPn into *ref.
enum class Term { kBlank, kPoint, kBad };

// Ignores case and outer spaces. *ref is written only when kPoint is returned; for "blank" or a
// bad term it keeps what it had.
Term ReadTerm(std::string_view text, VolumeRef* ref) {
    const std::string lower = Lower(Trimmed(text));
    if (lower == "blank") {
        return Term::kBlank;
    }
    // rfind with position 0 is a test for a prefix. The length of three guarantees at least one
    // character after it, so "EP" alone is refused and std::stoi below never gets an empty string.
    if (lower.size() < 3 || (lower.rfind("ep", 0) != 0 && lower.rfind("fp", 0) != 0)) {
        return Term::kBad;
    }
    const std::string digits = lower.substr(2);
    // Four digits at most keep std::stoi from throwing on overflow, and the digit test refuses
    // signs and inner spaces such as "EP 1". Leading zeros pass within that length: "EP01" is EP1.
    if (digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return Term::kBad;
    }
    const int number = std::stoi(digits);
    if (number < 1 || number > kMaxPointNumber) {
        return Term::kBad;
    }
    // The text is lower case and its prefix already checked, so the first letter is enough to tell
    // the two sources apart.
    ref->source = lower[0] == 'e' ? VolumeSource::kEndpoint : VolumeSource::kFixedEndpoint;
    ref->number = number;
    return Term::kPoint;
}

// The volume counts only while error is empty.
struct Located {
    double volumeMl = 0.0;
    std::string error;
};

// Finds the volume of one point. A number that does not exist is answered with how many points
// there are, which helps to spot a wrong number.
Located Locate(const VolumeRef& ref, const FormulaPoints& points) {
    if (ref.source == VolumeSource::kEndpoint) {
        if (const Endpoint* ep = EndpointNumbered(points.endpoints, ref.number)) {
            return {ep->volumeMl, {}};
        }
        const std::size_t count = points.endpoints.size();
        return {0.0, "There is no " + VolumeRefName(ref) + ": the curve has " +
                         std::to_string(count) + (count == 1 ? " EP." : " EPs.")};
    }
    if (const FixedEndpoint* fp = FixedEndpointNumbered(points.fixedEndpoints, ref.number)) {
        // A fixed endpoint can exist without having been reached. It then has no usable volume,
        // and its own error is passed on as the reason.
        return fp->Reached() ? Located{fp->volumeMl, {}} : Located{0.0, fp->error};
    }
    const std::size_t count = points.fixedEndpoints.size();
    return {0.0, "There is no " + VolumeRefName(ref) + ": " +
                     (count == 0   ? std::string("no fixed endpoint was asked for.")
                      : count == 1 ? std::string("1 fixed endpoint was asked for.")
                                   : std::to_string(count) + " fixed endpoints were asked for.")};
}

FormulaVolume Refused(std::string reason) {
    FormulaVolume volume;
    volume.error = std::move(reason);
    return volume;
}

}  // namespace

// Writes *formula only on success and *error only on failure, so a caller's earlier formula
// survives a bad text. Both pointers are used without a null check.
bool ParseResultFormula(std::string_view text, ResultFormula* formula, std::string* error) {
    const std::size_t minus = text.find('-');
    ResultFormula parsed;
    const auto bad = [&] {
        *error = "'" + std::string(text) +
                 "' is not a formula: write EP1, FP1, EP2-EP1, FP2-FP1 or blank-EP1";
        return false;
    };
    if (minus == std::string_view::npos) {
        if (ReadTerm(text, &parsed.point) != Term::kPoint) {
            return bad();
        }
    } else {
        // One minus at most: "EP3-EP2-EP1" is refused here and not read as its first two terms.
        if (text.find('-', minus + 1) != std::string_view::npos) {
            return bad();
        }
        VolumeRef first;
        VolumeRef second;
        const Term a = ReadTerm(text.substr(0, minus), &first);
        const Term b = ReadTerm(text.substr(minus + 1), &second);
        // The order of the two sides sets the kind: "blank-EP1" is a back titration, while
        // "EP1-blank" stays a plain point.
        if (a == Term::kBlank && b == Term::kPoint) {
            parsed.kind = FormulaKind::kBackTitration;
            parsed.point = second;
        } else if (a == Term::kPoint && b == Term::kBlank) {
            parsed.point = first;  // what a direct titration computes anyway
        } else if (a == Term::kPoint && b == Term::kPoint) {
            // Compares what was read, not the text, so "EP1-ep01" is caught too. Which point comes
            // first on the curve is not known yet: "EP1-EP2" is accepted here, and EvaluateFormula
            // refuses it if EP1 has the smaller volume.
            if (first.source == second.source && first.number == second.number) {
                *error = "'" + std::string(text) + "' is no volume: name two different points";
                return false;
            }
            parsed.kind = FormulaKind::kDifference;
            parsed.point = first;
            parsed.earlier = second;
        } else {
            // Reached by "blank-blank" and when either side could not be read.
            return bad();
        }
    }
    *formula = parsed;
    return true;
}

std::string VolumeRefName(const VolumeRef& ref) {
    return (ref.source == VolumeSource::kEndpoint ? "EP" : "FP") + std::to_string(ref.number);
}

// Gives one spelling whatever was typed: "ep2-ep1" comes back as "EP2 - EP1". "EP1-blank" comes
// back as plain "EP1", because the parser keeps no trace of the blank there.
std::string FormulaText(const ResultFormula& formula) {
    switch (formula.kind) {
        case FormulaKind::kDifference:
            return VolumeRefName(formula.point) + " - " + VolumeRefName(formula.earlier);
        case FormulaKind::kBackTitration:
            return "blank - " + VolumeRefName(formula.point);
        case FormulaKind::kPoint:
            break;
    }
    return VolumeRefName(formula.point);
}

FormulaVolume EvaluateFormula(const ResultFormula& formula, const FormulaPoints& points,
                              double blankMl) {
    // Checked for every kind before anything else, as the comparisons below would let a NaN
    // through.
    if (!std::isfinite(blankMl) || blankMl < 0.0) {
        return Refused("The blank volume (ml) must be zero or more, not " + FormatNumber(blankMl) +
                       ".");
    }
    const std::string name = VolumeRefName(formula.point);
    // Looked up before the kind is considered, so a missing point is reported ahead of any
    // complaint about how the blank fits the formula.
    const Located point = Locate(formula.point, points);
    if (!point.error.empty()) {
        return Refused(point.error);
    }
    const double ml = point.volumeMl;
    FormulaVolume volume;
    switch (formula.kind) {
        case FormulaKind::kPoint:
            // A point exactly at the blank passes and gives 0 ml. With a blank of 0.5 ml, a point
            // at 12.5 ml gives 12 ml.
            if (ml < blankMl) {
                // The EP's own words are those a result from --ep has always given.
                return Refused((formula.point.source == VolumeSource::kEndpoint ? "The EP" : name) +
                               " (" + FormatNumber(ml) + " ml) lies before the blank (" +
                               FormatNumber(blankMl) + " ml).");
            }
            volume.volumeMl = ml - blankMl;
            volume.words = name + " less the blank: " + Ml(ml) + " - " + Ml(blankMl) + " = " +
                           Ml(volume.volumeMl) + " ml";
            return volume;
        case FormulaKind::kDifference: {
            const std::string earlierName = VolumeRefName(formula.earlier);
            // With the same blank in both, (EP2 - blank) - (EP1 - blank) is just EP2 - EP1. A
            // blank other than 0 is therefore refused instead of being quietly ignored.
            if (blankMl != 0.0) {
                return Refused(FormulaText(formula) + " takes no blank: it is in both volumes " +
                               "and cancels; set the blank to 0.");
            }
            const Located earlier = Locate(formula.earlier, points);
            if (!earlier.error.empty()) {
                return Refused(earlier.error);
            }
            // Only a negative step is refused; two points at the same volume give 0 ml. Points at
            // 12.5 and 5 ml give 7.5 ml.
            if (ml < earlier.volumeMl) {
                return Refused(name + " (" + FormatNumber(ml) + " ml) lies before " + earlierName +
                               " (" + FormatNumber(earlier.volumeMl) + " ml).");
            }
            volume.volumeMl = ml - earlier.volumeMl;
            volume.words = "the step from " + earlierName + " to " + name + ": " + Ml(ml) + " - " +
                           Ml(earlier.volumeMl) + " = " + Ml(volume.volumeMl) + " ml";
            return volume;
        }
        case FormulaKind::kBackTitration:
            // The range check above has ruled out negative values, so an exact test for 0 is
            // enough to find a blank that was not given.
            if (blankMl == 0.0) {
                return Refused("A back titration needs the blank's volume: the blank is 0 ml.");
            }
            if (ml > blankMl) {
                return Refused(name + " (" + FormatNumber(ml) + " ml) lies after the blank (" +
                               FormatNumber(blankMl) +
                               " ml): in a back titration the sample leaves less for the "
                               "titrant than the blank does.");
            }
            // The subtraction runs the other way here: a blank of 25 ml and a point at 10 ml leave
            // 15 ml as the sample's share.
            volume.volumeMl = blankMl - ml;
            volume.words = "back titration, the blank less " + name + ": " + Ml(blankMl) + " - " +
                           Ml(ml) + " = " + Ml(volume.volumeMl) + " ml";
            return volume;
    }
    // Reached only by a kind outside the enumerators; the volume is then returned as it was
    // created.
    return volume;
}
