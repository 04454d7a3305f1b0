/*
 * Runs the whole analysis of a titration curve and turns the outcome into text. AnalyzeTitration
 * recognizes the EPs, locates the FPs and then computes the results, in that order because the
 * formulas draw on both kinds of point. NotComputed gathers what could not be had, and
 * DescribeTitration and AnalysisText make the readable account from the finished analysis, so they
 * come after it and should get the same calibration.
 */
#include "report/titration_analysis.h"

namespace {

std::vector<FixedEndpoint> LocateFixedEndpoints(std::span<const double> volumeMl,
                                                std::span<const double> potentialMv,
                                                std::span<const FixedTarget> targets,
                                                const PhCalibrationUsed* calibration) {
    std::vector<FixedEndpoint> located;
    if (targets.empty()) {
        return located;
    }
    // Both kinds of target are located on this one cleaned curve, and ph gets one value per
    // cleaned point, so its indexes match those of points.
    const CurvePoints points = CleanCurve(volumeMl, potentialMv);
    std::vector<double> ph;
    std::string noPh;
    if (calibration == nullptr) {
        noPh = "no pH calibration is in use.";
    } else {
        for (const double mv : points.potentialMv) {
            const std::optional<double> value = PhAt(calibration, mv);
            if (!value) {
                // One point without a pH rules out every pH target. noPh then serves as both flag
                // and reason, and the part of ph already filled is not used.
                noPh = "the pH calibration in use gives no pH.";
                break;
            }
            ph.push_back(*value);
        }
    }
    int number = 0;
    for (const FixedTarget& target : targets) {
        // Counted for each target, located or not, so an FP's number is its place in the request.
        ++number;
        if (target.quantity == FixedQuantity::kPotentialMv) {
            located.push_back(LocateFixedEndpoint(number, target, points, points.potentialMv));
        } else if (noPh.empty()) {
            located.push_back(LocateFixedEndpoint(number, target, points, ph));
        } else {
            located.push_back(FixedEndpointNotEvaluated(number, target, noPh));
        }
    }
    return located;
}

}  // namespace

TitrationAnalysis AnalyzeTitration(std::span<const double> volumeMl,
                                   std::span<const double> potentialMv,
                                   const AnalysisRequest& request,
                                   const PhCalibrationUsed* calibration) {
    TitrationAnalysis analysis;
    EndpointAnalysis recognized = AnalyzeEndpoints(volumeMl, potentialMv, request.recognition);
    analysis.endpoints = std::move(recognized.endpoints);
    analysis.notes = std::move(recognized.notes);
    analysis.fixedEndpoints =
        LocateFixedEndpoints(volumeMl, potentialMv, request.fixedEndpoints, calibration);
    // Formula results replace the single result: when there are some, analysis.result stays empty.
    // Otherwise a missing EP becomes an error report if a result was asked for, and is passed over
    // if not.
    if (!request.results.empty()) {
        for (const ResultRequest& result : request.results) {
            analysis.results.push_back(
                ComputeFormulaResult(result, {analysis.endpoints, analysis.fixedEndpoints},
                                     request.setup, request.sample));
        }
    } else if (request.resultAsked ||
               EndpointNumbered(analysis.endpoints, request.endpointNumber) != nullptr) {
        analysis.result = ComputeResult(analysis.endpoints, request.endpointNumber, request.setup,
                                        request.sample);
    }
    return analysis;
}

std::vector<std::string> NotComputed(const TitrationAnalysis& analysis) {
    std::vector<std::string> reasons;
    // The order is EPs, FPs, then formula results; an empty list means none of these is lacking.
    // analysis.result is not consulted.
    reasons = MissingEndpointLines(analysis.notes);
    for (const FixedEndpoint& fp : analysis.fixedEndpoints) {
        if (!fp.Reached()) {
            reasons.push_back(fp.error);
        }
    }
    for (const ResultReport& result : analysis.results) {
        if (!result.error.empty()) {
            reasons.push_back("no result: " + result.error);
        }
    }
    return reasons;
}

ReadableAnalysis DescribeTitration(const TitrationAnalysis& analysis,
                                   const PhCalibrationUsed* calibration) {
    ReadableAnalysis text = DescribeAnalysis(
        analysis.endpoints, analysis.result ? &*analysis.result : nullptr, calibration);
    std::vector<std::string> notes = EndpointNoteLines(analysis.notes);
    // The notes follow the EP lines, so "No endpoint found." comes before the reasons for it.
    text.endpoints.insert(text.endpoints.end(), notes.begin(), notes.end());
    for (const FixedEndpoint& fp : analysis.fixedEndpoints) {
        text.endpoints.push_back(FixedEndpointLine(fp));
    }
    for (const ResultReport& result : analysis.results) {
        AppendResultLines(result, &text.result);
        // A formula result that failed has no inputs line, so its error line stands alone.
        if (!result.inputs.empty()) {
            text.result.push_back(result.inputs);
        }
    }
    return text;
}

std::string AnalysisText(const TitrationAnalysis& analysis, const PhCalibrationUsed* calibration) {
    const ReadableAnalysis text = DescribeTitration(analysis, calibration);
    std::string out;
    // text.inputs is not among the lists, so the inputs of a single-EP result are not printed,
    // while those of formula results are, being part of text.result.
    for (const auto* lines : {&text.endpoints, &text.result, &text.calibration}) {
        for (const std::string& line : *lines) {
            out += line + "\n";
        }
    }
    return out;
}
