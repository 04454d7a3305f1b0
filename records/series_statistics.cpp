#include "records/series_statistics.h"

#include <cmath>

#include "analysis/result_formula.h"

namespace {

// Grubbs' two-sided critical values at alpha 0.05 for n = 3 to 30 (the tabulated
// t-distribution form, G = (n - 1) / sqrt(n) * sqrt(t^2 / (n - 2 + t^2)) with
// t = t(alpha / (2n), n - 2)).
constexpr double kGrubbs95[] = {
    1.1543, 1.4812, 1.7150, 1.8871, 2.0200, 2.1266, 2.2150, 2.2900, 2.3547, 2.4116,
    2.4620, 2.5073, 2.5483, 2.5857, 2.6200, 2.6516, 2.6809, 2.7082, 2.7338, 2.7577,
    2.7803, 2.8016, 2.8217, 2.8408, 2.8589, 2.8762, 2.8927, 2.9085,
};

// The normal distribution's quantile (Acklam's rational approximation, |error| < 1.2e-9).
double NormalQuantile(double p) {
    constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                            1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                            6.680131188771972e+01, -1.328068155288572e+01};
    constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                            -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                            3.754408661907416e+00};
    if (p < 0.02425) {
        const double q = std::sqrt(-2 * std::log(p));
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    if (p > 1 - 0.02425) {
        return -NormalQuantile(1 - p);
    }
    const double q = p - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// Student's t quantile by the Cornish-Fisher expansion: within 1e-4 for 28 or more degrees
// of freedom, where the table above ends.
double TQuantile(double p, double nu) {
    const double z = NormalQuantile(p);
    const double z3 = z * z * z;
    const double z5 = z3 * z * z;
    const double z7 = z5 * z * z;
    return z + (z3 + z) / (4 * nu) + (5 * z5 + 16 * z3 + 3 * z) / (96 * nu * nu) +
           (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * nu * nu * nu);
}

bool SameResult(const RecordedResult& result, const ResultStatistics& statistics) {
    return result.name == statistics.name && result.unit == statistics.unit;
}

// Where name and unit are among list; appended when they are not.
ResultStatistics& Slot(std::vector<ResultStatistics>& list, const RecordedResult& result) {
    for (ResultStatistics& statistics : list) {
        if (SameResult(result, statistics)) {
            return statistics;
        }
    }
    list.push_back(ResultStatistics{result.name, result.unit, result.decimals});
    return list.back();
}

// The statistics of values, keeping the name, unit and decimals of into.
void Fill(ResultStatistics& into) {
    ResultStatistics computed = StatisticsOf(into.values);
    computed.name = std::move(into.name);
    computed.unit = std::move(into.unit);
    computed.decimals = into.decimals;
    into = std::move(computed);
}

}  // namespace

std::optional<double> GrubbsCritical(int n) {
    if (n < 3) {
        return std::nullopt;
    }
    if (n - 3 < static_cast<int>(std::size(kGrubbs95))) {
        return kGrubbs95[n - 3];
    }
    const double t = TQuantile(1.0 - 0.05 / (2.0 * n), n - 2.0);
    return (n - 1) / std::sqrt(static_cast<double>(n)) * std::sqrt(t * t / (n - 2 + t * t));
}

ResultStatistics StatisticsOf(std::vector<double> values) {
    ResultStatistics statistics;
    statistics.values = std::move(values);
    const std::vector<double>& x = statistics.values;
    const std::size_t n = x.size();
    if (n == 0) {
        return statistics;
    }
    double sum = 0.0;
    for (const double value : x) {
        sum += value;
    }
    const double mean = sum / static_cast<double>(n);
    statistics.mean = mean;
    if (n < 2) {
        return statistics;
    }
    // Two passes: the squares of the deviations, not of the values, so that close values
    // far from zero keep their digits.
    double squares = 0.0;
    for (const double value : x) {
        squares += (value - mean) * (value - mean);
    }
    const double sd = std::sqrt(squares / static_cast<double>(n - 1));
    statistics.sd = sd;
    if (mean != 0.0) {
        statistics.rsdPercent = 100.0 * sd / std::fabs(mean);
    }
    statistics.grubbsCritical = GrubbsCritical(static_cast<int>(n));
    if (statistics.grubbsCritical && sd > 0.0) {
        std::size_t farthest = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (std::fabs(x[i] - mean) > std::fabs(x[farthest] - mean)) {
                farthest = i;
            }
        }
        statistics.grubbsG = std::fabs(x[farthest] - mean) / sd;
        if (*statistics.grubbsG > *statistics.grubbsCritical) {
            statistics.outlier = farthest;
        }
    }
    return statistics;
}

SeriesStatistics ComputeSeriesStatistics(const Series& series, const Method& method) {
    SeriesStatistics out;
    for (std::size_t position = 0; position < series.samples.size(); ++position) {
        SampleStatistics sample;
        sample.position = static_cast<int>(position);
        for (const SeriesRun& run : series.runs) {
            if (run.position != sample.position || run.status != DeterminationStatus::kFinished) {
                continue;
            }
            for (const RecordedResult& result : run.results) {
                if (result.value) {
                    Slot(sample.results, result).values.push_back(*result.value);
                }
            }
        }
        for (ResultStatistics& statistics : sample.results) {
            Fill(statistics);
            for (const ResultLimit& limit : method.limits) {
                if (limit.result < 1 || limit.result > static_cast<int>(method.results.size()) ||
                    FormulaText(method.results[limit.result - 1].formula) != statistics.name) {
                    continue;
                }
                for (std::size_t i = 0; i < statistics.values.size(); ++i) {
                    const double value = statistics.values[i];
                    if (value < limit.low || value > limit.high) {
                        statistics.outsideLimits.push_back(i);
                    }
                }
            }
            if (statistics.mean) {
                Slot(out.overall, RecordedResult{statistics.name, statistics.mean, statistics.unit,
                                                 statistics.decimals})
                    .values.push_back(*statistics.mean);
            }
        }
        out.samples.push_back(std::move(sample));
    }
    for (ResultStatistics& statistics : out.overall) {
        Fill(statistics);
    }
    return out;
}
