/*
 * Reads fixed endpoint targets from typed text and finds where a measured curve first meets each
 * one. ParseFixedTargets turns the text into targets; LocateFixedEndpoint then walks the points
 * for a single target and returns either a volume with its potential or an error sentence. A
 * failed endpoint keeps its number and target, so the caller can still name it. The text helpers
 * share ValueText, so a target and the range in its not-reached message have the same number of
 * decimals.
 */
#include "analysis/fixed_endpoint.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "analysis/format_number.h"

namespace {

// unit must be given in lower case: only the text's side of the comparison is lowered, so "PH" and
// "pH" both match "ph".
bool EndsWithUnit(std::string_view text, std::string_view unit) {
    if (text.size() < unit.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - unit.size());
    return std::equal(tail.begin(), tail.end(), unit.begin(), [](char a, char b) {
        // The cast keeps tolower defined for bytes above 127, which are negative where char is
        // signed.
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

// The value in the target's unit, as the lines show it: pH to 0.01, mV to 0.1.
std::string ValueText(FixedQuantity quantity, double value) {
    return FormatDecimals(value, quantity == FixedQuantity::kPh ? 2 : 1);
}

std::string RangeText(FixedQuantity quantity, double low, double high) {
    return quantity == FixedQuantity::kPh
               ? "pH " + ValueText(quantity, low) + " and " + ValueText(quantity, high)
               : ValueText(quantity, low) + " and " + ValueText(quantity, high) + " mV";
}

}  // namespace

// Splits at each comma and stops at the first bad item. Targets are collected in a local vector
// and moved out at the end, so *targets is untouched on failure, while *error is written only
// then.
bool ParseFixedTargets(std::string_view text, std::vector<FixedTarget>* targets,
                       std::string* error) {
    std::vector<FixedTarget> parsed;
    while (true) {
        const std::size_t comma = text.find(',');
        // With no comma left, comma is npos and substr takes the rest of the text.
        const std::string_view item = text.substr(0, comma);
        FixedTarget target;
        const bool ph = EndsWithUnit(item, "ph");
        const bool mv = EndsWithUnit(item, "mv");
        // The unit test comes first because it guarantees at least two characters, without which
        // size() - 2 would wrap around. An empty item, as in "8.2pH,,250mV", has no unit and is
        // refused here.
        if ((!ph && !mv) || !ParsePlainDecimal(item.substr(0, item.size() - 2), &target.value)) {
            *error = "'" + std::string(item) + "' is not a target: write it like 8.2pH or 250mV";
            return false;
        }
        target.quantity = ph ? FixedQuantity::kPh : FixedQuantity::kPotentialMv;
        if (ph && (target.value < kMinTargetPh || target.value > kMaxTargetPh)) {
            *error = "'" + std::string(item) + "': a pH target must be between " +
                     FormatNumber(kMinTargetPh) + " and " + FormatNumber(kMaxTargetPh);
            return false;
        }
        if (mv && std::fabs(target.value) > kMaxTargetMv) {
            *error = "'" + std::string(item) + "': a potential target must be between -" +
                     FormatNumber(kMaxTargetMv) + " and " + FormatNumber(kMaxTargetMv) + " mV";
            return false;
        }
        parsed.push_back(target);
        if (comma == std::string_view::npos) {
            break;
        }
        // After a trailing comma the text is empty but the loop runs once more, so "8.2pH," is
        // refused rather than read as one target.
        text.remove_prefix(comma + 1);
    }
    // Checked after the loop, so a malformed or out-of-range item is reported before an excess of
    // targets.
    if (parsed.size() > static_cast<std::size_t>(kMaxFixedEndpoints)) {
        *error = "at most " + std::to_string(kMaxFixedEndpoints) + " fixed endpoints, not " +
                 std::to_string(parsed.size());
        return false;
    }
    *targets = std::move(parsed);
    return true;
}

// FormatNumber drops trailing zeros, so a target of 4.50 is written "4.5pH" here, where TargetText
// gives "pH 4.50".
std::string FixedTargetsText(std::span<const FixedTarget> targets) {
    std::string text;
    for (const FixedTarget& target : targets) {
        text += (text.empty() ? "" : ",") + FormatNumber(target.value) +
                (target.quantity == FixedQuantity::kPh ? "pH" : "mV");
    }
    return text;
}

std::string TargetText(const FixedTarget& target) {
    return target.quantity == FixedQuantity::kPh ? "pH " + ValueText(target.quantity, target.value)
                                                 : ValueText(target.quantity, target.value) + " mV";
}

std::string FixedEndpointName(int number, const FixedTarget& target) {
    return "FP" + std::to_string(number) + " (" + TargetText(target) + ")";
}

FixedEndpoint LocateFixedEndpoint(int number, const FixedTarget& target, const CurvePoints& points,
                                  std::span<const double> values) {
    FixedEndpoint fp;
    fp.number = number;
    fp.target = target;
    // Taking the shorter length keeps every index valid in both the points and the values.
    const std::size_t count = std::min(points.Size(), values.size());
    const double goal = target.value;
    for (std::size_t i = 0; i < count; ++i) {
        // An exact hit returns the measured point itself, without interpolation; this is also the
        // one way a target met at the last point is found.
        if (values[i] == goal) {
            fp.volumeMl = points.volumeMl[i];
            fp.potentialMv = points.potentialMv[i];
            return fp;
        }
        // The two values must lie on different sides of the goal, which also keeps the division
        // below from being by zero. When the next value equals the goal, the next pass returns
        // that point exactly. Example: goal 8.2 with values 8.0 at 10.0 ml and 8.5 at 10.3 ml
        // gives t = 0.4 and 10.12 ml.
        if (i + 1 < count && (values[i] < goal) != (values[i + 1] < goal) &&
            values[i + 1] != goal) {
            // The target lies strictly between the two values: the line between the points.
            const double t = (goal - values[i]) / (values[i + 1] - values[i]);
            fp.volumeMl = points.volumeMl[i] + t * (points.volumeMl[i + 1] - points.volumeMl[i]);
            fp.potentialMv =
                points.potentialMv[i] + t * (points.potentialMv[i + 1] - points.potentialMv[i]);
            return fp;
        }
    }
    const std::string name = FixedEndpointName(number, target);
    if (count == 0) {
        fp.error = name + " not reached: there are no points.";
    } else {
        // count is above zero here, so both iterators can be dereferenced.
        const auto [low, high] = std::minmax_element(values.begin(), values.begin() + count);
        fp.error = name + " not reached: the curve stays between " +
                   RangeText(target.quantity, *low, *high) + ".";
    }
    return fp;
}

// The error is never empty, so Reached() is false for the result and its volume stays at 0.
FixedEndpoint FixedEndpointNotEvaluated(int number, const FixedTarget& target,
                                        const std::string& reason) {
    FixedEndpoint fp;
    fp.number = number;
    fp.target = target;
    fp.error = FixedEndpointName(number, target) + " cannot be evaluated: " + reason;
    return fp;
}

// The pointer refers into the caller's storage and is valid only as long as that is; with
// duplicate numbers the first one wins.
const FixedEndpoint* FixedEndpointNumbered(std::span<const FixedEndpoint> fixedEndpoints,
                                           int number) {
    for (const FixedEndpoint& fp : fixedEndpoints) {
        if (fp.number == number) {
            return &fp;
        }
    }
    return nullptr;
}
