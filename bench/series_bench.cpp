// What series show costs for a series of 1,000 determinations (334 samples of three
// replicates, two results each; target: under 10 ms): reading the series with every run's
// current results from SQLite (built once in a temporary folder), and its statistics.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "records/database.h"
#include "records/determination_store.h"
#include "records/series.h"
#include "records/series_statistics.h"

namespace {

constexpr int kSamples = 334;
constexpr int kReplicates = 3;

// The data both benchmarks read: 334 x 3 = 1,002 finished determinations, each with one evaluation
// of two results and linked to the same series. The constructor writes them through the stores
// themselves.
struct SeriesDatabase {
    std::string folder;
    std::unique_ptr<Database> db;
    std::int64_t seriesId = 0;

    SeriesDatabase() {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string that
        // ends with them.
        std::string pattern = (std::filesystem::temp_directory_path() / "series-bench-XXXXXX");
        folder = mkdtemp(pattern.data());
        std::string error;
        db = OpenDatabase(folder + "/bench.sqlite", &error);
        std::vector<SeriesSample> samples;
        for (int s = 0; s < kSamples; ++s) {
            samples.push_back({"S-" + std::to_string(s), 5.0, SampleUnit::kMl, "", kReplicates});
        }
        SeriesStore series(*db);
        series.Create("bench", "Acid", samples, &seriesId, &error);
        DeterminationStore store(*db);
        int n = 0;
        for (int s = 0; s < kSamples; ++s) {
            for (int r = 1; r <= kReplicates; ++r, ++n) {
                DeterminationHeader header;
                header.sampleId = samples[s].sampleId;
                header.methodName = "Acid";
                header.startedAt = IsoUtcNow();
                std::int64_t id = 0;
                store.Create(header, &id, &error);
                store.Finish(id, DeterminationStatus::kFinished, "", IsoUtcNow(), &error);
                Evaluation evaluation;
                // n runs on across samples, so the replicates of a sample differ and their spread
                // is not zero: the first sample has n = 0, 1, 2 and first results 0.1, 0.1001,
                // 0.1002. Both results are named EP1 and differ in unit.
                evaluation.results = {{"EP1", 0.1 + 0.0001 * (n % 7), "mol/l", 4},
                                      {"EP1", 0.2 + 0.0002 * (n % 5), "mmol", 4}};
                int number = 0;
                store.AddEvaluation(id, evaluation, &number, &error);
                // s is the sample's index from zero, in the order given to Create; replicates
                // count from 1.
                series.AddRun(seriesId, s, r, id, &error);
            }
        }
    }
    ~SeriesDatabase() {
        // The connection closes before its folder is removed. The error_code overload keeps a
        // failed removal from throwing out of the destructor.
        db.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

SeriesDatabase& Shared() {
    static SeriesDatabase database;
    return database;
}

void BM_LoadSeriesOfAThousand(benchmark::State& state) {
    // Shared() builds the database on its first call, here ahead of the loop, so that the building
    // is not timed.
    SeriesStore store(*Shared().db);
    for (auto _ : state) {
        Series series;
        std::string error;
        store.Load(Shared().seriesId, &series, &error);
        benchmark::DoNotOptimize(series.runs.data());
    }
}
BENCHMARK(BM_LoadSeriesOfAThousand)->Unit(benchmark::kMillisecond);

void BM_StatisticsOfASeriesOfAThousand(benchmark::State& state) {
    Series series;
    std::string error;
    // Loaded once before the loop, so that only the computation is timed.
    SeriesStore(*Shared().db).Load(Shared().seriesId, &series, &error);
    const Method method;
    for (auto _ : state) {
        SeriesStatistics statistics = ComputeSeriesStatistics(series, method);
        benchmark::DoNotOptimize(statistics.samples.data());
    }
}
BENCHMARK(BM_StatisticsOfASeriesOfAThousand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
