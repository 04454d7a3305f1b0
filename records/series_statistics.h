#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/determination.h"
#include "records/method.h"
#include "records/series.h"

// The statistics of a series: for each sample and each of its results, the finished
// replicates' n, mean, standard deviation (n - 1), relative standard deviation and Grubbs'
// outlier test (two-sided, 95 %); and the same over every sample's mean.

struct ResultStatistics {
    std::string name{};  // the result's name and unit, as the determinations keep them
    std::string unit{};
    int decimals = 2;
    std::vector<double> values{};
    std::optional<double> mean{};
    std::optional<double> sd{};          // with n >= 2
    std::optional<double> rsdPercent{};  // with n >= 2 and a mean that is not zero
    // Grubbs (analysis/statistics.h): the value farthest from the mean is an outlier when
    // G = |x - mean| / sd is above the critical value for n (3 to 30 values, not all equal).
    std::optional<double> grubbsG{};
    std::optional<double> grubbsCritical{};
    std::optional<std::size_t> outlier{};  // index into values
    // Values outside the method's limits for this result (indexes into values).
    std::vector<std::size_t> outsideLimits{};
};

// n, mean, SD, RSD and Grubbs of values (no limits).
ResultStatistics StatisticsOf(std::vector<double> values);

struct SampleStatistics {
    int position = 0;
    std::vector<ResultStatistics> results{};  // in the order the determinations give them
};

struct SeriesStatistics {
    std::vector<SampleStatistics> samples{};
    // Over the samples' means, one result each.
    std::vector<ResultStatistics> overall{};
};

// The statistics of the finished runs of series, their values checked against the method's
// limits (a limit names a result by formula, its N-th --result).
SeriesStatistics ComputeSeriesStatistics(const Series& series, const Method& method);
