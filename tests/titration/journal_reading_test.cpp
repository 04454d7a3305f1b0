// Journals far larger than the points they may hold (a runaway writer, an unwritten tail a
// disk handed back after a crash) read in memory for the points kept, not for the file:
// each is read in a child process, whose peak resident size before and after tells what the
// reading cost, as the desktop program reads them at start-up.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/write_faults.h"
#include "tests/titration/journal_test_support.h"
#include "titration/journal_reader.h"

namespace {

// Zeros after the lines, in a sparse file: no disk and next to no time.
constexpr std::uintmax_t kHoleBytes = std::uintmax_t{128} * 1024 * 1024;
// What the kept points take (two arrays of at most MAX_POINTS doubles, about 1 MiB), with room.
constexpr long kMaxPeakGrowthKiB = 16 * 1024;

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string Describe(const JournalContents& contents) {
    const auto& volumes = contents.points.volume;
    return std::to_string(volumes.size()) + " points, the last at " +
           (volumes.empty() ? "-" : std::to_string(volumes.back())) + " ml, torn " +
           std::to_string(contents.tornTail) + ", damage \"" + contents.damage + "\"";
}

struct BigJournalCase {
    const char* name;
    int pointLines;  // "i 1" for i from 0, after the header
    int points;
    bool torn;
    const char* damage;
};

class BigJournalTest : public JournalFixture, public testing::WithParamInterface<BigJournalCase> {
protected:
    std::string WriteJournal() {
        std::filesystem::create_directories(directory);
        const std::string path = directory + "/titration-big.journal";
        std::string text = FormatJournalHeader({"2024-05-01T14:02:11.123+02:00", {"COM1", "", ""}});
        for (int i = 0; i < GetParam().pointLines; ++i) {
            AppendJournalPoint(text, i, 1.0);
        }
        WriteBytes(path, text);
        std::filesystem::resize_file(path, text.size() + kHoleBytes);
        return path;
    }
};

TEST_P(BigJournalTest, IsReadInMemoryForItsPointsOnly) {
    const BigJournalCase& c = GetParam();
    WriteJournal();
    const WriteOutcome outcome = RunUnderWriteFaults({}, [this]() -> WriteOutcome {
        const long before = PeakResidentKiB();
        std::vector<std::string> warnings;
        const std::vector<UnfinishedJournal> found = FindUnfinishedJournals(directory, &warnings);
        const long grown = PeakResidentKiB() - before;
        if (found.size() != 1) {
            return {false, std::to_string(found.size()) + " journals found"};
        }
        return {grown < kMaxPeakGrowthKiB, Describe(found[0].contents) + "; the peak grew by " +
                                               std::to_string(grown) + " KiB"};
    });
    EXPECT_TRUE(outcome.ok) << outcome.message;
    JournalContents expected;
    // Only the count and the last volume are described.
    expected.points.volume.assign(static_cast<std::size_t>(c.points), c.points - 1.0);
    expected.tornTail = c.torn;
    expected.damage = c.damage;
    EXPECT_EQ(outcome.message.substr(0, outcome.message.find(';')), Describe(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BigJournalTest,
    testing::Values(
        // Header on line 1, point i on line i + 2: the one past the store is on MAX_POINTS + 2.
        BigJournalCase{"PointsPastWhatTheStoreHolds", MAX_POINTS + 1000, MAX_POINTS, false,
                       "line 65538: more than 65536 points"},
        BigJournalCase{"UnwrittenTailAfterThePoints", 100, 100, true, ""}),
    [](const testing::TestParamInfo<BigJournalCase>& test) { return test.param.name; });

}  // namespace
