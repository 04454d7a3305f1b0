// The check of the audit trail at start: silent without a database or with a whole chain,
// a message naming the broken entry otherwise, and a database of an older schema is left as
// it is.

#include "app/audit_check.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <filesystem>

#include "records/audit_trail.h"
#include "records/database.h"
#include "records/migrations.h"

namespace {

// Exercises the message the audit trail check gives at start, on a database file in a temporary
// folder that each test gets anew. SetUp only composes the path, so no database exists until a
// test makes one. MakeTrail writes entries through RunAudited, and the tests then damage the trail
// or stop the schema early before they pass the same path to AuditTrailStartMessage.
class AuditCheckTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(QCoreApplication::instance(), nullptr);
        ASSERT_TRUE(folder.isValid());
        url = folder.filePath("results.sqlite").toStdString();
    }

    void MakeTrail(int entries) {
        std::string error;
        auto db = OpenDatabase(url, &error);
        ASSERT_NE(db, nullptr) << error;
        for (int i = 0; i < entries; ++i) {
            ASSERT_TRUE(RunAudited(
                *db,
                [](AuditEntry* entry, std::string*) {
                    entry->action = "test";
                    return true;
                },
                &error))
                << error;
        }
    }

    QTemporaryDir folder;
    std::string url;
};

TEST_F(AuditCheckTest, IsSilentWithoutADatabaseOrWithAWholeChain) {
    EXPECT_EQ(AuditTrailStartMessage(url), "");
    // Must stand before MakeTrail, which creates the file itself.
    EXPECT_FALSE(std::filesystem::exists(url)) << "the check made a database";
    MakeTrail(3);
    EXPECT_EQ(AuditTrailStartMessage(url), "");
}

TEST_F(AuditCheckTest, NamesTheBrokenEntry) {
    MakeTrail(3);
    {
        std::string error;
        auto db = Database::Connect(url, &error);
        ASSERT_NE(db, nullptr) << error;
        // A plain query goes past RunAudited, so entries 1 and 3 stay as they were written and the
        // gap at 2 is what the message must name. The block ends the query and its connection
        // before the check opens the file.
        QSqlQuery query(db->Handle());
        ASSERT_TRUE(query.exec(QStringLiteral("DELETE FROM audit_trail WHERE sequence = 2")));
    }
    const std::string message = AuditTrailStartMessage(url);
    EXPECT_NE(message.find("broken at entry 2"), std::string::npos) << message;
}

TEST_F(AuditCheckTest, LeavesAnOlderSchemaAsItIs) {
    {
        std::string error;
        auto db = Database::Connect(url, &error);
        ASSERT_NE(db, nullptr) << error;
        // Stops at version 2; the same number read back below shows that the check did not migrate
        // the file.
        ASSERT_TRUE(MigrateDatabase(*db, SchemaMigrations(), 2, &error)) << error;
    }
    EXPECT_EQ(AuditTrailStartMessage(url), "");
    std::string error;
    auto db = Database::Connect(url, &error);
    ASSERT_NE(db, nullptr) << error;
    EXPECT_EQ(DatabaseSchemaVersion(*db, &error), 2);
}

}  // namespace
