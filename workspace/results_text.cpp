/*
 * Joins the EP search, the result calculation and the text output for the dialog and the report.
 * AnalysePoints computes a result only when EPs were found, and AnalysisText passes a missing one
 * on as a null pointer.
 */
#include "workspace/results_text.h"

PointsAnalysis AnalysePoints(std::span<const double> volumeMl, std::span<const double> potentialMv,
                             const ResultsOptions& options) {
    PointsAnalysis analysis;
    analysis.endpoints = FindEndpoints(volumeMl, potentialMv, options.recognition);
    if (!analysis.endpoints.empty()) {
        analysis.result = ComputeResult(analysis.endpoints, options.endpointNumber, options.setup,
                                        options.sample);
    }
    return analysis;
}

std::string AnalysisText(const PointsAnalysis& analysis, const PhCalibrationUsed* calibration) {
    const ReadableAnalysis text = DescribeAnalysis(
        analysis.endpoints, analysis.result ? &*analysis.result : nullptr, calibration);
    std::string out;
    // This order is the order of the printed sections.
    for (const auto* lines : {&text.endpoints, &text.result, &text.calibration}) {
        for (const std::string& line : *lines) {
            out += line + "\n";
        }
    }
    return out;
}
