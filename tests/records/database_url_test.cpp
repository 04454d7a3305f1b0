// Database URLs: the forms that are taken and what they name, the ones refused with a reason,
// a password that never shows, and which database a front end opens.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/app_settings.h"
#include "records/database.h"
#include "records/database_url.h"
#include "tests/records/records_test_support.h"

namespace {

struct GoodUrl {
    const char* text;
    DatabaseUrl expected;
};

TEST(DatabaseUrlTest, TheFormsTakenNameWhatTheySay) {
    using K = DatabaseUrl::Kind;
    const GoodUrl cases[] = {
        {"/var/lib/lab/results.sqlite", {K::kSqlite, "/var/lib/lab/results.sqlite"}},
        {"results.sqlite", {K::kSqlite, "results.sqlite"}},
        {"sqlite:/tmp/a b.sqlite", {K::kSqlite, "/tmp/a b.sqlite"}},
        {"postgresql://lab@db.example.org:5433/results",
         {K::kPostgres, "", "lab", "", "db.example.org", 5433, "results"}},
        {"postgres://lab:s%40cret@10.0.0.7/results",
         {K::kPostgres, "", "lab", "s@cret", "10.0.0.7", -1, "results"}},
        {"postgresql:///results", {K::kPostgres, "", "", "", "", -1, "results"}},
        {"postgresql://lab@/results?host=/run/postgresql",
         {K::kPostgres, "", "lab", "", "/run/postgresql", -1, "results"}},
        {"postgresql://[::1]:6543/r%C3%A9sultats",
         {K::kPostgres, "", "", "", "::1", 6543, "r\xC3\xA9sultats"}},
        {"postgresql://a:b:c@h/d", {K::kPostgres, "", "a", "b:c", "h", -1, "d"}},
    };
    for (const GoodUrl& c : cases) {
        SCOPED_TRACE(c.text);
        DatabaseUrl url;
        std::string error;
        ASSERT_TRUE(ParseDatabaseUrl(c.text, &url, &error)) << error;
        EXPECT_EQ(url.kind, c.expected.kind);
        EXPECT_EQ(url.path, c.expected.path);
        EXPECT_EQ(url.user, c.expected.user);
        EXPECT_EQ(url.password, c.expected.password);
        EXPECT_EQ(url.host, c.expected.host);
        EXPECT_EQ(url.port, c.expected.port);
        EXPECT_EQ(url.database, c.expected.database);
    }
}

struct BadUrl {
    const char* text;
    const char* reason;  // a piece of the message
};

TEST(DatabaseUrlTest, BadUrlsAreRefusedWithAReasonAndNeverShowThePassword) {
    const BadUrl cases[] = {
        {"", "empty"},
        {"sqlite:", "path is empty"},
        {"mysql://lab@h/results", "not a database URL"},
        {"postgresql://lab:hunter2@h", "database's name"},
        {"postgresql://lab:hunter2@h/", "database's name"},
        {"postgresql://lab:hunter2@h:0/results", "port"},
        {"postgresql://lab:hunter2@h:65536/results", "port"},
        {"postgresql://lab:hunter2@h:54x/results", "port"},
        {"postgresql://lab:hunter2@h:/results", "port is empty"},
        {"postgresql://lab:hunter2@[::1/results", "]"},
        {"postgresql://lab:hunter2%zz@h/results", "%-escape"},
        {"postgresql://lab:hunter2@h/results?sslmode=disable", "only parameter"},
        {"postgresql://lab:hunter2@h/results?host=relative/dir", "absolute path"},
        {"postgresql://lab:hunter2@h/a/b", "database's name"},
    };
    for (const BadUrl& c : cases) {
        SCOPED_TRACE(c.text);
        DatabaseUrl url;
        std::string error;
        EXPECT_FALSE(ParseDatabaseUrl(c.text, &url, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
}

TEST(DatabaseUrlTest, RedactionHidesThePasswordAndNothingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://lab:hunter2@h:5432/results", "postgresql://lab:***@h:5432/results"},
        {"postgres://lab:p@ss@h/results", "postgres://lab:***@h/results"},
        {"postgresql://lab@h/results", "postgresql://lab@h/results"},
        {"postgresql://h:5432/results", "postgresql://h:5432/results"},
        {"postgresql://lab:x@/r?host=/tmp/a:b@c", "postgresql://lab:***@/r?host=/tmp/a:b@c"},
        {"/home/lab/a:b@c.sqlite", "/home/lab/a:b@c.sqlite"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(RedactedUrl(text), shown) << text;
    }
}

TEST(DatabaseUrlTest, AServerThatCannotBeReachedIsNamedWithoutItsPassword) {
    EnsureCoreApplication();
    std::string error;
    const auto db = Database::Connect(
        "postgresql://lab:hunter2@/results?host=/nonexistent-quorvane-socket-folder", &error);
    EXPECT_EQ(db, nullptr);
    EXPECT_NE(error.find("postgresql://lab:***@/results"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
}

TEST(DatabaseUrlTest, ADirectoryIsNoDatabaseFile) {
    EnsureCoreApplication();
    std::string error;
    EXPECT_EQ(OpenDatabase("sqlite:/tmp", &error), nullptr);
    EXPECT_NE(error.find("directory"), std::string::npos) << error;
}

TEST(DatabaseUrlTest, AFileThatIsNoDatabaseIsRefusedAndLeftAsItWas) {
    EnsureCoreApplication();
    std::string pattern = (std::filesystem::temp_directory_path() / "records-url-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string path = pattern + "/run.dat";
    const std::string bytes(4096, 'x');
    { std::ofstream(path, std::ios::binary) << bytes; }
    std::string error;
    EXPECT_EQ(OpenDatabase(path, &error), nullptr);
    EXPECT_NE(error.find("cannot open the database " + path), std::string::npos) << error;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream after;
    after << in.rdbuf();
    EXPECT_EQ(after.str(), bytes);
    std::filesystem::remove_all(pattern);
}

TEST(DatabaseUrlTest, TheOptionWinsOverTheSettingsWhichWinOverTheDefault) {
    // temporary_homes.cpp points the settings at a folder of this test's own.
    ASSERT_EQ(setenv("XDG_DATA_HOME", "/srv/lab-data", 1), 0);
    EXPECT_EQ(DefaultDatabasePath(), "/srv/lab-data/quorvane/quorvane.sqlite");
    EXPECT_EQ(ChooseDatabaseUrl(""), "/srv/lab-data/quorvane/quorvane.sqlite");
    {
        AppSettings settings;
        settings.setValue(QString::fromLatin1(kDatabaseUrlSetting),
                          QStringLiteral("postgresql://lab@server/results"));
    }
    EXPECT_EQ(ChooseDatabaseUrl(""), "postgresql://lab@server/results");
    EXPECT_EQ(ChooseDatabaseUrl("/tmp/x.sqlite"), "/tmp/x.sqlite");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ASSERT_EQ(setenv("XDG_DATA_HOME", "relative", 1), 0);
    ASSERT_EQ(setenv("HOME", "/home/lab", 1), 0);
    EXPECT_EQ(DefaultDatabasePath(), "/home/lab/.local/share/quorvane/quorvane.sqlite");
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
