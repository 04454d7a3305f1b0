// Saving a full store: the data file writer against the floor of putting the same bytes
// into a file with one fwrite.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "titration/data_file.h"
#include "titration/titration_data.h"

namespace {

// A long titration's worth of points: small doses, an S-shaped potential with decimals.
TitrationData& FullStore() {
    static const std::unique_ptr<TitrationData> store = [] {
        auto data = std::make_unique<TitrationData>();
        StoreFirstPoint(*data, 40.0, -350.0);
        for (int i = 1; i < MAX_POINTS; ++i) {
            const double x = (i - MAX_POINTS / 2) / 4000.0;
            AppendPoint(*data, 0.0125, 400.0 * std::tanh(x) + 0.001 * (i % 977));
        }
        return data;
    }();
    return *store;
}

void SetBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_FormatDataFile(benchmark::State& state) {
    const TitrationData& data = FullStore();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = FormatDataFile(data, data.count);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    SetBytes(state, bytes);
}
BENCHMARK(BM_FormatDataFile)->Unit(benchmark::kMillisecond);

// Formatting, a temporary file, flush to disk, rename over the target.
void BM_WriteDataFile(benchmark::State& state) {
    const TitrationData& data = FullStore();
    QTemporaryDir dir;
    const QString path = dir.filePath("run.dat");
    for (auto _ : state) {
        QString error;
        if (!WriteDataFile(data, data.count, path, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    SetBytes(state, FormatDataFile(data, data.count).size());
}
BENCHMARK(BM_WriteDataFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the finished bytes written with one fwrite, with and without waiting for the
// disk as the writer's atomic replace does.
void BM_FwriteFloor(benchmark::State& state) {
    const bool sync = state.range(0) != 0;
    const std::string bytes = FormatDataFile(FullStore(), FullStore().count);
    QTemporaryDir dir;
    const std::string path = dir.filePath("floor.dat").toStdString();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            state.SkipWithError("cannot open the file");
            return;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        if (sync) {
            std::fflush(file);
            fsync(fileno(file));
        }
        std::fclose(file);
    }
    SetBytes(state, bytes.size());
}
BENCHMARK(BM_FwriteFloor)
    ->ArgName("fsync")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
