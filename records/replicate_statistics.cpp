/*
 * Gathers the runs that count as replicates of one determination and hands them to
 * ComputeSeriesStatistics. The determination is loaded first, since its header supplies the
 * method, sample id and method version used later. A determination in a series takes its sample's
 * share of the series' statistics; one outside is compared with stored determinations of the same
 * sample and method, arranged as a series with one sample. Both paths check against limits from
 * the same stored method.
 */
#include "records/replicate_statistics.h"

#include "records/determination_store.h"
#include "records/method.h"
#include "records/series.h"

bool ReplicateStatistics(const Database& db, std::int64_t determinationId,
                         std::vector<ResultStatistics>* statistics, std::string* error) {
    statistics->clear();
    DeterminationStore determinations(db);
    Determination determination;
    if (!determinations.Load(determinationId, &determination, error, false)) {
        return false;
    }
    // Limits from the method as it ran; a method file that no longer reads has none.
    Method method;
    // Why the method could not be read is dropped: the statistics are still worth showing without
    // limits.
    std::vector<std::string> ignored;
    if (!MethodFromJson(QByteArray::fromStdString(determination.header.methodJson), &method,
                        &ignored)) {
        method.limits.clear();
    }
    SeriesStore seriesStore(db);
    std::int64_t seriesId = 0;
    int position = 0;
    std::string reason;
    if (seriesStore.SeriesOf(determinationId, &seriesId, &position, &reason)) {
        Series series;
        if (!seriesStore.Load(seriesId, &series, error)) {
            return false;
        }
        SeriesStatistics computed = ComputeSeriesStatistics(series, method);
        if (position >= 0 && static_cast<std::size_t>(position) < computed.samples.size()) {
            *statistics = std::move(computed.samples[position].results);
        }
        return true;
    }
    // SeriesOf also returns false for a determination in no series, and only a failed query fills
    // reason.
    if (!reason.empty()) {
        *error = reason;
        return false;
    }
    if (determination.header.sampleId.empty()) {
        return true;
    }
    DeterminationFilter filter;
    filter.methodName = determination.header.methodName;
    filter.sampleId = determination.header.sampleId;
    std::vector<DeterminationSummary> rows;
    if (!determinations.List(filter, &rows, error)) {
        return false;
    }
    // The same sample as a series of one, oldest first so the values read in run order.
    Series replicates;
    // One sample at position 0, which every run below refers to and samples[0] reads back.
    replicates.samples.resize(1);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (!row->invalid && row->methodVersion == determination.header.methodVersion) {
            replicates.runs.push_back(SeriesRun{.position = 0,
                                                .replicate = 1,
                                                .determinationId = row->id,
                                                .status = row->status,
                                                .results = row->results});
        }
    }
    *statistics = std::move(ComputeSeriesStatistics(replicates, method).samples[0].results);
    return true;
}
