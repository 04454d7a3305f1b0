// The schema's migrations: a database made by the first schema is upgraded in place when the
// program opens it, keeping what it holds; a failing migration leaves nothing of itself; a
// database from a newer program is refused.

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <string>
#include <vector>

#include "records/migrations.h"
#include "tests/records/records_test_support.h"

namespace {

// Runs MigrateDatabase and OpenDatabase on real databases of both drivers and then reads what is
// left: the versions in schema_migrations, the table list, the index catalogue and the stored
// rows. A test that needs an older schema takes a bare connection from Connect and migrates it to
// the version it wants, while the fixture's Open brings the same url to the program's own schema
// and puts a store on it. What one connection wrote is therefore checked through a later one,
// after the earlier one is closed.
class MigrationTest : public DriverTest {
protected:
    std::unique_ptr<Database> Connect() {
        std::string error;
        auto connected = Database::Connect(url, &error);
        EXPECT_NE(connected, nullptr) << error;
        return connected;
    }

    // The versions recorded in schema_migrations, in order.
    static std::vector<int> Recorded(const Database& on) {
        std::vector<int> versions;
        QSqlQuery query(on.Handle());
        query.exec(QStringLiteral("SELECT version FROM schema_migrations ORDER BY version"));
        while (query.next()) {
            versions.push_back(query.value(0).toInt());
        }
        return versions;
    }

    // The indexes on determinations, as each server's catalogue lists them.
    static std::vector<std::string> Indexes(const Database& on) {
        // The indexes a server makes by itself are left out, so that both drivers give the same
        // names: SQLite keeps a null sql for the ones behind its constraints, and PostgreSQL lists
        // the primary key's index as determinations_pkey. The sorting lets a test compare the
        // whole list.
        const QString sql =
            on.Kind() == DatabaseUrl::Kind::kSqlite
                ? QStringLiteral(
                      "SELECT name FROM sqlite_master WHERE type = 'index' AND"
                      " tbl_name = 'determinations' AND sql IS NOT NULL ORDER BY name")
                : QStringLiteral(
                      "SELECT indexname FROM pg_indexes WHERE tablename ="
                      " 'determinations' AND indexname <> 'determinations_pkey'"
                      " ORDER BY indexname");
        std::vector<std::string> names;
        QSqlQuery query(on.Handle());
        query.exec(sql);
        while (query.next()) {
            names.push_back(query.value(0).toString().toStdString());
        }
        return names;
    }
};

TEST_P(MigrationTest, ADatabaseOfTheFirstSchemaIsUpgradedInPlaceAndKeepsItsDeterminations) {
    std::int64_t id = 0;
    {
        // This connection ends with the block, so Open below meets a database that was closed at
        // version 1, as after a program update.
        auto old = Connect();
        ASSERT_NE(old, nullptr);
        std::string error;
        // The target version 1 stops the run after the first migration, although the list passed
        // holds the later ones too.
        ASSERT_TRUE(MigrateDatabase(*old, SchemaMigrations(), 1, &error)) << error;
        EXPECT_EQ(Recorded(*old), std::vector<int>{1});
        EXPECT_TRUE(Indexes(*old).empty());
        // Written as a program of the first schema wrote it, before there was an audit trail.
        QSqlQuery insert(old->Handle());
        ASSERT_TRUE(insert.exec(QStringLiteral(
            "INSERT INTO determinations (sample_id, sample_unit, comment, method_name,"
            " method_version, method_json, titrant_name, calibration_json, instrument_port,"
            " instrument_device, box_identity, program_version, os_user, started_at, status,"
            " fault_text, imported) VALUES ('S-1', 'ml', '', 'Acid', 0, '', '', '', '', '', '',"
            " '', '', '2026-01-02T03:04:05.000Z', 'running', '', 0) RETURNING id")))
            << insert.lastError().text().toStdString();
        ASSERT_TRUE(insert.next());
        id = insert.value(0).toLongLong();
        DeterminationStore oldStore(*old);
        ASSERT_TRUE(oldStore.AppendPoint(id, 0, 25.0, -100.5, "2026-01-02T03:04:06.000Z", &error))
            << error;
    }
    Open();
    // The versions are written out here and again at the end of the test, so a new migration has
    // to be added to both lists.
    EXPECT_EQ(Recorded(*db), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(db->Handle().tables().contains(QStringLiteral("audit_trail")));
    EXPECT_EQ(Indexes(*db),
              (std::vector<std::string>{"determinations_method", "determinations_sample",
                                        "determinations_started_at"}));
    Determination loaded;
    std::string error;
    ASSERT_TRUE(store->Load(id, &loaded, &error)) << error;
    EXPECT_EQ(loaded.header.sampleId, "S-1");
    ASSERT_EQ(loaded.points.size(), 1U);
    // Compared exactly: -100.5 has an exact binary form, so storing and reading it must not change
    // a bit.
    EXPECT_EQ(loaded.points[0].potentialMv, -100.5);

    // Opening again changes nothing.
    db.reset();
    Open();
    EXPECT_EQ(Recorded(*db), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_P(MigrationTest, AMigrationThatFailsLeavesNothingOfItselfBehind) {
    Open();
    // The table is made, then a statement fails: the table must go with the transaction.
    const std::vector<Migration> migrations(SchemaMigrations().begin(), SchemaMigrations().end());
    std::vector<Migration> broken = migrations;
    const int next = ProgramSchemaVersion() + 1;
    // The order of the two statements matters: the table has to be made before the insert fails,
    // or there would be nothing to roll back.
    broken.push_back(
        {next,
         {"CREATE TABLE half_made (id INTEGER)", "INSERT INTO no_such_table (x) VALUES (1)"}});
    std::string error;
    EXPECT_FALSE(MigrateDatabase(*db, broken, next, &error));
    EXPECT_NE(error.find("version " + std::to_string(next)), std::string::npos) << error;
    // The versions run from 1 without gaps, so their number equals the highest one and shows that
    // the failed version was not recorded.
    EXPECT_EQ(Recorded(*db).size(), static_cast<std::size_t>(ProgramSchemaVersion()));
    EXPECT_FALSE(db->Handle().tables().contains(QStringLiteral("half_made")));
}

TEST_P(MigrationTest, ADatabaseOfANewerProgramIsRefused) {
    Open();
    {
        // The query lives in its own block because a QSqlQuery must be gone before its connection
        // is closed.
        QSqlQuery future(db->Handle());
        future.prepare(
            QStringLiteral("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)"));
        future.addBindValue(ProgramSchemaVersion() + 1);
        future.addBindValue(QStringLiteral("2030-01-01T00:00:00.000Z"));
        ASSERT_TRUE(future.exec());
    }
    // The store was made on *db, so it goes first.
    store.reset();
    db.reset();
    std::string error;
    // OpenDatabase is called directly since the fixture's Open asserts that it succeeds.
    EXPECT_EQ(OpenDatabase(url, &error), nullptr);
    const std::string newer = std::to_string(ProgramSchemaVersion() + 1);
    EXPECT_NE(error.find("schema version " + newer), std::string::npos) << error;
    EXPECT_NE(error.find("newer Quorvane"), std::string::npos) << error;
}

INSTANTIATE_FOR_BOTH_DRIVERS(MigrationTest);

}  // namespace
