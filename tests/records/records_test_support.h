#pragma once

// Shared by the records tests: a Qt application for the SQL drivers, and a fixture that gives
// each test an empty database on SQLite (a file in a temporary folder) or on the test
// PostgreSQL server, for the suites that run against both.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "records/database.h"
#include "records/determination_store.h"
#include "tests/support/postgres_server.h"

inline void EnsureCoreApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "records_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

inline std::string DriverName(const testing::TestParamInfo<DatabaseUrl::Kind>& info) {
    return info.param == DatabaseUrl::Kind::kSqlite ? "SQLite" : "PostgreSQL";
}

class DriverTest : public testing::TestWithParam<DatabaseUrl::Kind> {
protected:
    void SetUp() override {
        EnsureCoreApplication();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "records-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        if (GetParam() == DatabaseUrl::Kind::kSqlite) {
            url = folder + "/results.sqlite";
        } else {
            // Not skipped: a server that cannot start is a failure with its reason.
            std::string error;
            ASSERT_TRUE(SharedPostgresServer().CreateDatabase(&url, &error)) << error;
        }
    }
    void TearDown() override {
        store.reset();
        db.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Opens url at the program's schema, with a store on it.
    void Open() {
        std::string error;
        db = OpenDatabase(url, &error);
        ASSERT_NE(db, nullptr) << error;
        store = std::make_unique<DeterminationStore>(*db);
    }

    std::string folder;
    std::string url;
    std::unique_ptr<Database> db;
    std::unique_ptr<DeterminationStore> store;
};

#define INSTANTIATE_FOR_BOTH_DRIVERS(suite)                                                        \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Drivers, suite, testing::Values(DatabaseUrl::Kind::kSqlite, DatabaseUrl::Kind::kPostgres), \
        DriverName)
