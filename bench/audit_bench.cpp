// What good laboratory practice costs: verifying an audit trail of 1,000,000 entries (SQLite,
// built once in a temporary folder on the working directory's disk or under
// QUORVANE_BENCH_DIR), which the desktop program does at start in the background and db
// verify does on demand (target: under 2 s), and the statistics of a series of 1,000
// determinations, replicates of three by sample with Grubbs' test each (target: under 10 ms).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QSqlQuery>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/statistics.h"
#include "bench/bench_fixture.h"
#include "records/audit_trail.h"
#include "records/database.h"

namespace {

// Two separate measurements share this program: one reads a hash-chained table from a database on
// disk, the other works in memory alone. Shared builds the trail the first time it is called, with
// Fill chaining the entries through AuditEntryHash, and the verification benchmark then reads that
// same database on every pass. The statistics benchmark makes its own series and touches no
// database.
constexpr int kEntries = 1000000;
constexpr int kSeries = 1000;

// Entries as the store writes them, chained, in one transaction.
void Fill(const Database& db) {
    QSqlDatabase handle = db.Handle();
    // Outside a transaction SQLite would commit each of the million inserts on its own.
    handle.transaction();
    QSqlQuery insert(handle);
    insert.prepare(QStringLiteral(
        "INSERT INTO audit_trail (sequence, recorded_at, os_user, action, subject, details,"
        " reason, previous_hash, entry_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    std::string previous = kAuditFirstPreviousHash;
    for (int i = 1; i <= kEntries; ++i) {
        // Every third entry is an evaluation: i = 3 gives "evaluation added" for "determination
        // 2", and i = 4 and 5 are "determination created" for the same subject.
        AuditEntry e{.sequence = i,
                     .recordedAt = "2026-05-01T12:02:11.123Z",
                     .osUser = "lab",
                     .action = i % 3 == 0 ? "evaluation added" : "determination created",
                     .subject = "determination " + std::to_string(i / 3 + 1),
                     .details = i % 3 == 0 ? "{\"number\":2,\"results\":[{\"name\":\"Acid\","
                                             "\"unit\":\"%\",\"value\":1.25}]}"
                                           : "{\"imported\":false,\"method\":\"Acid\","
                                             "\"method_version\":3,\"sample_id\":\"S-1\"}",
                     .reason = i % 3 == 0 ? "new window" : "",
                     .previousHash = previous};
        // The hash is taken from the whole entry, so the other fields, previousHash included, must
        // be final by now; the next entry then carries this hash.
        e.entryHash = AuditEntryHash(e);
        previous = e.entryHash;
        // Values bind by position: this order must match the column list in the INSERT above.
        insert.addBindValue(qlonglong{e.sequence});
        for (const std::string* text : {&e.recordedAt, &e.osUser, &e.action, &e.subject, &e.details,
                                        &e.reason, &e.previousHash, &e.entryHash}) {
            insert.addBindValue(QString::fromStdString(*text));
        }
        if (!insert.exec()) {
            std::fprintf(stderr, "building the trail failed\n");
            std::abort();
        }
    }
    handle.commit();
}

struct Fixture {
    BenchFolder folder{"audit-bench"};
    std::unique_ptr<Database> db;
};

Fixture& Shared() {
    // The static initialiser runs once, so later calls, and the library's repeated calls of the
    // benchmark function, reuse the finished trail.
    static Fixture* fixture = [] {
        auto* made = new Fixture;
        std::string error;
        made->db = OpenDatabase(made->folder.Path() + "/results.sqlite", &error);
        if (made->db == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        Fill(*made->db);
        return made;
    }();
    return *fixture;
}

void BM_VerifyAuditTrailOfAMillionEntries(benchmark::State& state) {
    // Fetched before the loop, which keeps building the trail out of the measured time.
    const Database& db = *Shared().db;
    for (auto _ : state) {
        AuditVerification verification;
        std::string error;
        // The entry count is checked too, since a shorter trail could be intact and give a
        // flattering time.
        if (!VerifyAuditTrail(db, &verification, &error) || !verification.intact ||
            verification.entries != kEntries) {
            state.SkipWithError("the trail did not verify");
            break;
        }
        benchmark::DoNotOptimize(verification);
    }
}
BENCHMARK(BM_VerifyAuditTrailOfAMillionEntries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StatisticsOfASeriesOfAThousand(benchmark::State& state) {
    std::vector<GroupedValue> values;
    for (int i = 0; i < kSeries; ++i) {
        // Integer division makes the groups: 0 to 2 are "S-0", and 999 is alone in "S-333", so
        // there are 334 groups. Values cycle from 10.00 to 10.06.
        values.push_back({"S-" + std::to_string(i / 3), 10.0 + 0.01 * (i % 7)});
    }
    for (auto _ : state) {
        std::vector<GroupStatistics> bySample = StatisticsByGroup(values);
        // The copy and its relabelling to a single group are inside the timed loop and count
        // towards the result.
        std::vector<GroupedValue> series = values;
        for (GroupedValue& v : series) {
            v.group = "series";
        }
        std::vector<GroupStatistics> whole = StatisticsByGroup(series);
        benchmark::DoNotOptimize(bySample);
        benchmark::DoNotOptimize(whole);
    }
}
BENCHMARK(BM_StatisticsOfASeriesOfAThousand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt loads its SQL drivers as plugins, which needs an application object before the database
    // is opened.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
