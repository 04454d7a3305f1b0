#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/endpoints.h"
#include "report/analysis_text.h"

// One analysis of a recorded curve, as every front end makes it: `analyze`, `report`, the
// Results dialog and the report the desktop program exports ask for the same things and get
// the same answer.

// What the analysis is asked for: how EPs are recognised and the result from one of them.
struct AnalysisRequest {
    EndpointOptions recognition;
    ResultSetup setup;
    ResultSample sample;
    int endpointNumber = 1;  // 1-based
};

struct TitrationAnalysis {
    std::vector<Endpoint> endpoints;     // in rising volume
    std::optional<ResultReport> result;  // computed when there is an EP to compute it from
};

TitrationAnalysis AnalyzeTitration(std::span<const double> volumeMl,
                                   std::span<const double> potentialMv,
                                   const AnalysisRequest& request);

// The readable lines of the analysis (see DescribeAnalysis).
ReadableAnalysis DescribeTitration(const TitrationAnalysis& analysis,
                                   const PhCalibrationUsed* calibration);

// Those lines as one text, each ending in a newline: what `analyze` prints.
std::string AnalysisText(const TitrationAnalysis& analysis, const PhCalibrationUsed* calibration);
