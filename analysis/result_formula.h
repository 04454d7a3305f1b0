#pragma once
#include <span>
#include <string>
#include <string_view>

#include "analysis/endpoints.h"
#include "analysis/fixed_endpoint.h"

// Which titrant volume a result is computed from:
//   EPn or FPn      a direct titration: that point less the blank;
//   EPn - EPm       the step between two points (the second step of a diprotic acid, of a
//                   carbonate, or FP2 - FP1 between two fixed endpoints); no blank, as it
//                   would be in both volumes and cancel;
//   blank - EPn     a back titration: the sample was given a known excess of a reagent, and
//                   the titrant the blank (the excess alone) takes beyond what the sample
//                   leaves is what the sample consumed. Here the EP lies before the blank.
// Points are named by their numbers, never by their places in a list.

enum class VolumeSource { kEndpoint, kFixedEndpoint };

struct VolumeRef {
    VolumeSource source = VolumeSource::kEndpoint;
    int number = 1;  // 1-based
};

enum class FormulaKind { kPoint, kDifference, kBackTitration };

struct ResultFormula {
    FormulaKind kind = FormulaKind::kPoint;
    VolumeRef point;    // the one point; a difference's later one; a back titration's EP
    VolumeRef earlier;  // a difference's point that is taken off
};

inline constexpr int kMaxPointNumber = 1000;

// "EP2", "fp1", "EP2-EP1", "FP2 - FP1", "blank-EP1" (case and blanks around the minus do not
// matter; "EP1-blank" is EP1). False with a reason for anything else.
bool ParseResultFormula(std::string_view text, ResultFormula* formula, std::string* error);

// "EP2", "FP1".
std::string VolumeRefName(const VolumeRef& ref);
// The formula as ParseResultFormula reads it: "EP1", "EP2 - EP1", "blank - EP1".
std::string FormulaText(const ResultFormula& formula);

// The points a formula can name: what the analysis found.
struct FormulaPoints {
    std::span<const Endpoint> endpoints;
    std::span<const FixedEndpoint> fixedEndpoints;
};

// The titrant volume (ml) a formula gives, and the formula in words with its numbers
// ("the blank less EP1 (back titration): 25.000 - 12.400 = 12.600 ml"); or why there is
// none: a point that is not there or not reached, a step that goes backwards ("EP2 (10.1 ml)
// lies before EP1 (12 ml)."), a direct titration's point before its blank, a back
// titration's after it.
struct FormulaVolume {
    double volumeMl = 0.0;
    std::string words;
    std::string error;

    bool Ok() const { return error.empty(); }
};

FormulaVolume EvaluateFormula(const ResultFormula& formula, const FormulaPoints& points,
                              double blankMl);
