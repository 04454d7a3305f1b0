// What the journal costs a recorded point: the store's append with the journal attached
// (write(2) and fsync(2) of one line), beside its floors: the bare append, and the same
// line written and synced by hand. And what reading a full journal back costs (as the
// desktop program does at start-up), beside reading its bytes alone. The files go to a temporary
// folder on the disk of the working directory, or under QUORVANE_BENCH_DIR when it is set (tmpfs
// would hide the cost).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixture.h"
#include "titration/journal.h"
#include "titration/journal_lines.h"
#include "titration/journal_reader.h"
#include "titration/titration_data.h"

namespace {

// Appends a point a iteration; a full store starts over (outside the timing).
void AppendPoints(benchmark::State& state, TitrationData& data) {
    StoreFirstPoint(data, 40.0, -350.0);
    int i = 1;
    for (auto _ : state) {
        if (data.count == MAX_POINTS) {
            state.PauseTiming();
            ClearPoints(data);
            StoreFirstPoint(data, 40.0, -350.0);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(AppendPoint(data, 0.0125, PotentialMv(++i)));
    }
    ClearPoints(data);
    state.SetItemsProcessed(state.iterations());
}

void BM_AppendPoint_Journaled(benchmark::State& state) {
    const BenchFolder folder("journal-bench");
    const auto data = std::make_unique<TitrationData>();
    const AttachedJournal journal(*data, BenchJournalRun, folder.Path());
    AppendPoints(state, *data);
}
BENCHMARK(BM_AppendPoint_Journaled)->Unit(benchmark::kMicrosecond);

void BM_AppendPointFloor_NoJournal(benchmark::State& state) {
    const auto data = std::make_unique<TitrationData>();
    AppendPoints(state, *data);
}
BENCHMARK(BM_AppendPointFloor_NoJournal)->Unit(benchmark::kMicrosecond);

// The system calls alone, on a line of the journal's typical length.
void WriteLines(benchmark::State& state, bool sync) {
    const BenchFolder folder("journal-bench");
    const std::string path = folder.Path() + "/floor.journal";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string line = "40.0125 -348.0078125\n";
    for (auto _ : state) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            (sync && fsync(fd) != 0)) {
            state.SkipWithError("write or fsync failed");
            break;
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}

void BM_AppendPointFloor_WriteAndFsync(benchmark::State& state) {
    WriteLines(state, true);
}
BENCHMARK(BM_AppendPointFloor_WriteAndFsync)->Unit(benchmark::kMicrosecond);

void BM_AppendPointFloor_WriteWithoutFsync(benchmark::State& state) {
    WriteLines(state, false);
}
BENCHMARK(BM_AppendPointFloor_WriteWithoutFsync)->Unit(benchmark::kMicrosecond);

// A run that filled the store: every point after a dose line, as the dosing cycle leaves them.
std::string WriteFullJournal(const std::string& folder) {
    const std::string path = folder + "/titration-full.journal";
    std::string text = FormatJournalHeader({"2024-05-01T14:02:11.123+02:00", {"COM1", "", ""}});
    for (int i = 0; i < MAX_POINTS; ++i) {
        AppendJournalDose(text, 0.0125);
        AppendJournalPoint(text, 40.0 + 0.0125 * i, PotentialMv(i));
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::abort();
    }
    close(fd);
    return path;
}

void BM_ReadFullJournal(benchmark::State& state) {
    const BenchFolder folder("journal-bench");
    const std::string path = WriteFullJournal(folder.Path());
    for (auto _ : state) {
        const std::vector<UnfinishedJournal> found = FindUnfinishedJournals(folder.Path(), nullptr);
        if (found.size() != 1 || found[0].contents.points.volume.size() != MAX_POINTS) {
            state.SkipWithError("the journal did not read whole");
            break;
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadFullJournal)->Unit(benchmark::kMillisecond);

// The bytes alone, through a buffer of the reader's size.
void BM_ReadFullJournalFloor_ReadOnly(benchmark::State& state) {
    const BenchFolder folder("journal-bench");
    const std::string path = WriteFullJournal(folder.Path());
    std::vector<char> buffer(kMaxJournalLineBytes);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t got = 0;
        while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
            benchmark::DoNotOptimize(buffer.data());
        }
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadFullJournalFloor_ReadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
