/*
 * Turns the runs of a series into statistics, first per sample and then over the samples' means.
 * Slot finds or opens the group of values for a result, and Fill computes a group in place once
 * its values are collected, through StatisticsOf. Limits are checked on a sample's groups after
 * that, and its mean then joins the overall group. Nothing is read from or written to the
 * database: the outcome depends on the series and method passed in.
 */
#include "records/series_statistics.h"

#include "analysis/result_formula.h"
#include "analysis/statistics.h"

namespace {

bool SameResult(const RecordedResult& result, const ResultStatistics& statistics) {
    return result.name == statistics.name && result.unit == statistics.unit;
}

// Where name and unit are among list; appended when they are not.
ResultStatistics& Slot(std::vector<ResultStatistics>& list, const RecordedResult& result) {
    // The returned reference is good only until the next append to list, which may move the
    // elements, so callers use it at once.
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
    // StatisticsOf starts from an empty ResultStatistics, so whatever outsideLimits held is lost
    // here; limits have to be checked after Fill.
    ResultStatistics computed = StatisticsOf(into.values);
    computed.name = std::move(into.name);
    computed.unit = std::move(into.unit);
    computed.decimals = into.decimals;
    into = std::move(computed);
}

}  // namespace

ResultStatistics StatisticsOf(std::vector<double> values) {
    ResultStatistics statistics;
    statistics.values = std::move(values);
    const Description description = Describe(statistics.values);
    statistics.mean = description.mean;
    statistics.sd = description.standardDeviation;
    statistics.rsdPercent = description.relativeSdPercent;
    const GrubbsOutcome grubbs = GrubbsTest(statistics.values);
    // G and its critical value are kept for an applied test even when it finds no outlier.
    if (grubbs.applied) {
        statistics.grubbsG = grubbs.g;
        statistics.grubbsCritical = grubbs.gCritical;
        if (grubbs.outlier) {
            statistics.outlier = static_cast<std::size_t>(grubbs.suspect);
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
                // A result without a value is skipped, so n can be below the number of finished
                // replicates and an index into values is no replicate number: if the second of
                // three has none, index 1 is the third.
                if (result.value) {
                    Slot(sample.results, result).values.push_back(*result.value);
                }
            }
        }
        for (ResultStatistics& statistics : sample.results) {
            Fill(statistics);
            for (const ResultLimit& limit : method.limits) {
                // limit.result counts from 1, and the range check must come before the lookup:
                // with three results, 0 and 4 are skipped.
                if (limit.result < 1 || limit.result > static_cast<int>(method.results.size()) ||
                    FormulaText(method.results[limit.result - 1].formula) != statistics.name) {
                    continue;
                }
                for (std::size_t i = 0; i < statistics.values.size(); ++i) {
                    const double value = statistics.values[i];
                    // A value equal to a bound is inside.
                    if (value < limit.low || value > limit.high) {
                        statistics.outsideLimits.push_back(i);
                    }
                }
            }
            // Each sample weighs the same overall, whatever its replicates: 1.0 and 1.2 in one
            // sample and 1.4 in another give (1.1 + 1.4) / 2 = 1.25, not 1.2.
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
