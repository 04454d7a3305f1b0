// Saving 65,536 points with the checked, synced writer, beside the same replace without
// waiting for the disk: the difference is what the two syncs (the file's data, then its
// folder's entry) cost. Prints that difference at the end.
//   save_bench [--benchmark_filter=...]
// The files go to $QUORVANE_BENCH_DIR, else the current folder: a folder on a real disk,
// where a sync waits for it (on tmpfs it costs nothing).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/output_file.h"
#include "titration/data_file.h"
#include "titration/titration_data.h"

namespace {

// A long titration's worth of points: small doses, an S-shaped potential with decimals.
const TitrationData& FullStore() {
    static const std::unique_ptr<TitrationData> store = [] {
        auto data = std::make_unique<TitrationData>();
        data->count = 0;
        StoreFirstPoint(*data, 40.0, -350.0);
        for (int i = 1; i < MAX_POINTS; ++i) {
            const double x = (i - MAX_POINTS / 2) / 4000.0;
            AppendPoint(*data, 0.0125, 400.0 * std::tanh(x) + 0.001 * (i % 977));
        }
        return data;
    }();
    return *store;
}

std::string BenchFolder() {
    const char* folder = std::getenv("QUORVANE_BENCH_DIR");
    return folder != nullptr && *folder != '\0' ? folder : ".";
}

void CountBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// The whole save as the view and titrate make it: format, temporary file, every write
// checked, data synced, renamed over the earlier file, folder synced.
void BM_WriteDataFile(benchmark::State& state) {
    const TitrationData& data = FullStore();
    const std::string path = BenchFolder() + "/save_bench_run.dat";
    for (auto _ : state) {
        std::string error;
        if (!WriteDataFile(data, data.count, path, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    std::remove(path.c_str());
    CountBytes(state, FormatDataFile(data, data.count).size());
}
BENCHMARK(BM_WriteDataFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer alone, on bytes formatted once.
void BM_WriteOutputFile(benchmark::State& state) {
    const std::string bytes = FormatDataFile(FullStore(), FullStore().count);
    const std::string path = BenchFolder() + "/save_bench_out.dat";
    for (auto _ : state) {
        std::string reason;
        if (!WriteOutputFile(path, bytes, &reason)) {
            state.SkipWithError(reason.c_str());
            return;
        }
    }
    std::remove(path.c_str());
    CountBytes(state, bytes.size());
}
BENCHMARK(BM_WriteOutputFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same replace without either sync: a crash soon after could leave an empty or old
// file, which is what the syncs buy off.
void BM_ReplaceWithoutSync(benchmark::State& state) {
    const std::string bytes = FormatDataFile(FullStore(), FullStore().count);
    const std::string path = BenchFolder() + "/save_bench_nosync.dat";
    const std::string temporary = path + ".tmp";
    for (auto _ : state) {
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool written =
            fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (fd >= 0) {
            close(fd);
        }
        if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
            state.SkipWithError("cannot write the file");
            return;
        }
    }
    std::remove(path.c_str());
    CountBytes(state, bytes.size());
}
BENCHMARK(BM_ReplaceWithoutSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, then the cost of the syncs.
class SyncCostReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                ms_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto synced = ms_.find("BM_WriteOutputFile/real_time");
        const auto unsynced = ms_.find("BM_ReplaceWithoutSync/real_time");
        if (synced != ms_.end() && unsynced != ms_.end()) {
            std::printf("\nsyncs: %.3f ms of %.3f ms (%.0f%%) in %s\n",
                        synced->second - unsynced->second, synced->second,
                        100.0 * (synced->second - unsynced->second) / synced->second,
                        BenchFolder().c_str());
        }
    }

private:
    std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SyncCostReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
