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
    // The volumes where the curve reaches these potentials or pH values: FP1, FP2, ...
    std::vector<FixedTarget> fixedEndpoints = {};
    // Results by formula, each in its unit and to its decimals. When there are any, they take
    // the place of the result from EP endpointNumber, and each is computed whatever was found.
    std::vector<ResultRequest> results = {};
    // The result from endpointNumber was asked for (an option of it was given): it is then
    // computed, and its failure reported, even when no EP is found.
    bool resultAsked = false;
};

struct TitrationAnalysis {
    std::vector<Endpoint> endpoints;     // in rising volume
    EndpointNotes notes = {};            // what the recognition noticed beside them
    std::optional<ResultReport> result;  // computed when there is an EP to compute it from
    std::vector<FixedEndpoint> fixedEndpoints = {};  // one per target asked for, in order
    std::vector<ResultReport> results = {};          // one per formula asked for, in order
};

// A pH target is read through the calibration (PhAt); without one, or where it gives no pH,
// that FP says it cannot be evaluated.
TitrationAnalysis AnalyzeTitration(std::span<const double> volumeMl,
                                   std::span<const double> potentialMv,
                                   const AnalysisRequest& request,
                                   const PhCalibrationUsed* calibration = nullptr);

// Why what was asked for beyond the EPs could not all be given: each FP not reached or not
// evaluated ("FP1 (pH 8.20) not reached: ..."), each result by formula that has no number
// ("no result: ..."); empty when everything was computed.
std::vector<std::string> NotComputed(const TitrationAnalysis& analysis);

// The readable lines of the analysis (see DescribeAnalysis).
ReadableAnalysis DescribeTitration(const TitrationAnalysis& analysis,
                                   const PhCalibrationUsed* calibration);

// Those lines as one text, each ending in a newline: what `analyze` prints.
std::string AnalysisText(const TitrationAnalysis& analysis, const PhCalibrationUsed* calibration);
