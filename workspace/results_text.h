#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/analysis_text.h"
#include "workspace/analysis_settings.h"

// The view's points analysed with the Results dialog's options: the EPs and, when there is
// one, the result from the chosen EP, as `quorvane-cli analyze` makes them.
struct PointsAnalysis {
    std::vector<Endpoint> endpoints;
    std::optional<ResultReport> result;
};

PointsAnalysis AnalysePoints(std::span<const double> volumeMl, std::span<const double> potentialMv,
                             const ResultsOptions& options);

// The lines `quorvane-cli analyze` prints for it, each ending in a newline.
std::string AnalysisText(const PointsAnalysis& analysis, const PhCalibrationUsed* calibration);
