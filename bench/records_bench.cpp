// What the results database costs: opening one determination of 1,000 points and listing the
// newest 100 of a method, each in a database of 100,000 determinations (built once, ten
// points and one evaluation each), and recording one point, beside its floor, the journal's
// own point. SQLite in a temporary folder on the working directory's disk (or under
// QUORVANE_BENCH_DIR; tmpfs would hide the sync), or the empty database that
// QUORVANE_BENCH_DATABASE names (a PostgreSQL URL, to measure a server by hand).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QSqlQuery>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_fixture.h"
#include "records/database.h"
#include "records/determination_recorder.h"
#include "records/determination_store.h"
#include "titration/journal.h"
#include "titration/titration_data.h"

namespace {

constexpr int kDeterminations = 100000;
constexpr int kPointsEach = 10;
constexpr int kLongRunPoints = 1000;
constexpr int kMethods = 20;
constexpr std::int64_t kLongRun = kDeterminations / 2;  // the one with 1,000 points

void Exec(QSqlQuery& query) {
    if (!query.exec()) {
        std::fprintf(stderr, "building the database failed\n");
        std::abort();
    }
}

// Every row in one transaction, with bound values, as fast as the servers take them.
void Fill(const Database& db) {
    QSqlDatabase handle = db.Handle();
    handle.transaction();
    QSqlQuery determination(handle);
    determination.prepare(QStringLiteral(
        "INSERT INTO determinations (id, sample_id, sample_size, sample_unit, comment,"
        " method_name, method_version, method_json, titrant_name, titrant_mol_per_l, titer,"
        " blank_ml, calibration_json, instrument_port, instrument_device, box_identity,"
        " program_version, os_user, started_at, ended_at, status, fault_text, imported)"
        " VALUES (?, ?, 10, 'ml', '', ?, 1, '{}', 'NaOH', 0.1, 1, 0, '', 'COM1',"
        " '/dev/ttyS0', '', '1.0', 'lab', ?, ?, 'finished', '', 0)"));
    QSqlQuery point(handle);
    point.prepare(QStringLiteral(
        "INSERT INTO points (determination_id, point_index, volume_ml, potential_mv, read_at)"
        " VALUES (?, ?, ?, ?, '2024-01-01T00:00:00.000Z')"));
    QSqlQuery evaluation(handle);
    evaluation.prepare(QStringLiteral(
        "INSERT INTO evaluations (id, determination_id, number, created_at, os_user, reason,"
        " options_json) VALUES (?, ?, 1, '2024-01-01T00:00:00.000Z', 'lab', 'end of run',"
        " '{}')"));
    QSqlQuery result(handle);
    result.prepare(
        QStringLiteral("INSERT INTO results (evaluation_id, number, name, value, unit, decimals)"
                       " VALUES (?, ?, ?, ?, 'mmol/l', 2)"));
    for (std::int64_t id = 1; id <= kDeterminations; ++id) {
        const QString started = QStringLiteral("2020-01-01T00:00:00.000Z")
                                    .replace(0, 4, QString::number(2020 + id / 20000))
                                    .replace(11, 5,
                                             QStringLiteral("%1:%2")
                                                 .arg(id / 60 % 24, 2, 10, QLatin1Char('0'))
                                                 .arg(id % 60, 2, 10, QLatin1Char('0')));
        determination.addBindValue(qlonglong{id});
        determination.addBindValue(QStringLiteral("S-%1").arg(id));
        determination.addBindValue(QStringLiteral("Method %1").arg(id % kMethods));
        determination.addBindValue(started);
        determination.addBindValue(started);
        Exec(determination);
        const int points = id == kLongRun ? kLongRunPoints : kPointsEach;
        for (int i = 0; i < points; ++i) {
            point.addBindValue(qlonglong{id});
            point.addBindValue(i);
            point.addBindValue(20.0 + 0.05 * i);
            point.addBindValue(PotentialMv(i));
            Exec(point);
        }
        evaluation.addBindValue(qlonglong{id});
        evaluation.addBindValue(qlonglong{id});
        Exec(evaluation);
        for (int r = 1; r <= 2; ++r) {
            result.addBindValue(qlonglong{id});
            result.addBindValue(r);
            result.addBindValue(QStringLiteral("Result %1").arg(r));
            result.addBindValue(0.1 * r + 1e-6 * static_cast<double>(id));
            Exec(result);
        }
    }
    handle.commit();
    if (db.Kind() == DatabaseUrl::Kind::kPostgres) {
        // The ids above were given, so the identities start after them; and the planner gets
        // the statistics that autovacuum would gather a little later.
        QSqlQuery after(handle);
        for (const char* sql :
             {"SELECT setval(pg_get_serial_sequence('determinations', 'id'), MAX(id))"
              " FROM determinations",
              "SELECT setval(pg_get_serial_sequence('evaluations', 'id'), MAX(id)) FROM "
              "evaluations",
              "ANALYZE"}) {
            if (!after.exec(QString::fromLatin1(sql))) {
                std::abort();
            }
        }
    }
}

// The database of 100,000 determinations, made the first time a benchmark asks.
struct BenchDatabase {
    BenchDatabase() {
        const char* configured = std::getenv("QUORVANE_BENCH_DATABASE");
        const std::string url =
            configured != nullptr ? configured : folder.Path() + "/bench.sqlite";
        std::string error;
        db = OpenDatabase(url, &error);
        if (db == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        Fill(*db);
        store = std::make_unique<DeterminationStore>(*db);
    }
    ~BenchDatabase() { store.reset(); }

    BenchFolder folder{"records-bench"};
    std::unique_ptr<Database> db;
    std::unique_ptr<DeterminationStore> store;
};

BenchDatabase& Shared() {
    static BenchDatabase bench;
    return bench;
}

void BM_LoadDeterminationOf1000Points(benchmark::State& state) {
    DeterminationStore& store = *Shared().store;
    for (auto _ : state) {
        Determination d;
        std::string error;
        if (!store.Load(kLongRun, &d, &error) || d.points.size() != kLongRunPoints) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(d.points.data());
    }
}
BENCHMARK(BM_LoadDeterminationOf1000Points)->Unit(benchmark::kMillisecond);

// The filter of a list a person opens most: one method, newest first.
void BM_ListNewest100OfAMethod(benchmark::State& state) {
    DeterminationStore& store = *Shared().store;
    for (auto _ : state) {
        std::vector<DeterminationSummary> rows;
        std::string error;
        if (!store.List({.methodName = "Method 7", .limit = 100}, &rows, &error) ||
            rows.size() != 100) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ListNewest100OfAMethod)->Unit(benchmark::kMillisecond);

// A text search, which no index serves: a text only one sample holds reads every row.
void BM_ListWithRareText(benchmark::State& state) {
    DeterminationStore& store = *Shared().store;
    for (auto _ : state) {
        std::vector<DeterminationSummary> rows;
        std::string error;
        if (!store.List({.text = "S-12345", .limit = 100}, &rows, &error) || rows.size() != 1) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ListWithRareText)->Unit(benchmark::kMillisecond);

std::int64_t CreateRunning(DeterminationStore& store) {
    std::int64_t id = 0;
    std::string error;
    if (!store.Create({.sampleId = "bench", .methodName = "Method 1", .startedAt = IsoUtcNow()},
                      &id, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return id;
}

// The store's append of one point: one committed (synced) transaction.
void BM_RecordPoint_Database(benchmark::State& state) {
    DeterminationStore& store = *Shared().store;
    const std::int64_t id = CreateRunning(store);
    int index = 0;
    for (auto _ : state) {
        std::string error;
        if (!store.AppendPoint(id, index, 20.0 + 0.01 * index, PotentialMv(index), IsoUtcNow(),
                               &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        ++index;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordPoint_Database)->Unit(benchmark::kMicrosecond);

// What a run pays per point: the store's append with the recorder and the journal behind it.
void RecordPoints(benchmark::State& state, bool withDatabase) {
    const BenchFolder journals("records-bench");
    const auto data = std::make_unique<TitrationData>();
    Journal journal(journals.Path(), BenchJournalRun);
    DeterminationStore& store = *Shared().store;
    auto recorder = std::make_unique<DeterminationRecorder>(store, CreateRunning(store), &journal);
    StoreListener* listener = withDatabase ? static_cast<StoreListener*>(recorder.get()) : &journal;
    SetStoreListener(data.get(), listener);
    StoreFirstPoint(*data, 40.0, -350.0);
    int i = 1;
    for (auto _ : state) {
        if (data->count == MAX_POINTS) {
            state.PauseTiming();
            ClearPoints(*data);
            recorder =
                std::make_unique<DeterminationRecorder>(store, CreateRunning(store), &journal);
            listener = withDatabase ? static_cast<StoreListener*>(recorder.get()) : &journal;
            SetStoreListener(data.get(), listener);
            StoreFirstPoint(*data, 40.0, -350.0);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(AppendPoint(*data, 0.0125, PotentialMv(++i)));
    }
    if (withDatabase && recorder->Failed()) {
        state.SkipWithError("the recorder failed");
    }
    ClearPoints(*data);
    SetStoreListener(nullptr, nullptr);
    state.SetItemsProcessed(state.iterations());
}

void BM_RecordPoint_JournalAndDatabase(benchmark::State& state) {
    RecordPoints(state, true);
}
BENCHMARK(BM_RecordPoint_JournalAndDatabase)->Unit(benchmark::kMicrosecond);

void BM_RecordPointFloor_JournalOnly(benchmark::State& state) {
    RecordPoints(state, false);
}
BENCHMARK(BM_RecordPointFloor_JournalOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The SQL drivers are plugins, which a Qt application finds.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
