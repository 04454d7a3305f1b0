#include "report/titration_analysis.h"

TitrationAnalysis AnalyzeTitration(std::span<const double> volumeMl,
                                   std::span<const double> potentialMv,
                                   const AnalysisRequest& request) {
    TitrationAnalysis analysis;
    analysis.endpoints = FindEndpoints(volumeMl, potentialMv, request.recognition);
    if (!analysis.endpoints.empty()) {
        analysis.result = ComputeResult(analysis.endpoints, request.endpointNumber, request.setup,
                                        request.sample);
    }
    return analysis;
}

ReadableAnalysis DescribeTitration(const TitrationAnalysis& analysis,
                                   const PhCalibrationUsed* calibration) {
    return DescribeAnalysis(analysis.endpoints, analysis.result ? &*analysis.result : nullptr,
                            calibration);
}

std::string AnalysisText(const TitrationAnalysis& analysis, const PhCalibrationUsed* calibration) {
    const ReadableAnalysis text = DescribeTitration(analysis, calibration);
    std::string out;
    for (const auto* lines : {&text.endpoints, &text.result, &text.calibration}) {
        for (const std::string& line : *lines) {
            out += line + "\n";
        }
    }
    return out;
}
