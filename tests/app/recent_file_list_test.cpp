/*
 * Checks a bounded list of recently opened paths. One part runs a table of opening sequences
 * through a fresh list and compares the resulting order; the other loads a list from an INI file
 * in a temporary directory, then writes a different list over the same keys.
 */
#include "app/recent_file_list.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

namespace {

struct RecentCase {
    const char* name;
    QStringList opened;    // in the order opened
    QStringList expected;  // newest first
};

class RecentFileListTest : public ::testing::TestWithParam<RecentCase> {};

TEST_P(RecentFileListTest, KeepsTheNewestFourOnce) {
    RecentFileList list(4);
    for (const QString& path : GetParam().opened) {
        list.Add(path);
    }
    EXPECT_EQ(list.Files(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecentFileListTest,
    ::testing::Values(RecentCase{"Empty", {}, {}},
                      RecentCase{"NewestFirst", {"/a", "/b"}, {"/b", "/a"}},
                      RecentCase{"FifthPushesOutTheOldest",
                                 {"/a", "/b", "/c", "/d", "/e"},
                                 {"/e", "/d", "/c", "/b"}},
                      RecentCase{"ReopenedMovesUp", {"/a", "/b", "/c", "/a"}, {"/a", "/c", "/b"}},
                      RecentCase{"SameTwiceIsOneEntry", {"/a", "/a"}, {"/a"}},
                      // Linux file names differ by case.
                      RecentCase{"CaseMatters", {"/a", "/A"}, {"/A", "/a"}}),
    [](const ::testing::TestParamInfo<RecentCase>& test) { return test.param.name; });

TEST(RecentFileListStorage, WritingReplacesTheStoredListAndReadingSkipsGaps) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings settings(dir.filePath("test.conf"), QSettings::IniFormat);
    // File2 is left out and File4 repeats File1, so four slots must yield two entries: reading has
    // to go on past the gap to reach File3, and has to drop the duplicate.
    settings.setValue("Recent File List/File1", "/old1");
    settings.setValue("Recent File List/File3", "/old3");
    settings.setValue("Recent File List/File4", "/old1");

    RecentFileList read(4);
    read.ReadList(settings);
    EXPECT_EQ(read.Files(), (QStringList{"/old1", "/old3"}));

    RecentFileList written(4);
    written.Add("/new");
    written.WriteList(settings);
    // Comparing all keys, not just File1, proves that writing a single entry also removes the old
    // File3 and File4.
    EXPECT_EQ(settings.allKeys(), QStringList{"Recent File List/File1"});
    EXPECT_EQ(settings.value("Recent File List/File1").toString(), "/new");
}

}  // namespace
