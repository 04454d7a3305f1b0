// Doses in the journal: each one a line of its own the moment it is given, read back as the
// volume given after the last point, and carried into the next point of a restored store.
// Numbers that are not finite are damage wherever they stand, as is a line longer than any
// the journal writes.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/titration/journal_test_support.h"
#include "titration/journal_reader.h"

namespace {

const std::string kHeader =
    FormatJournalHeader({"2024-05-01T14:02:11.123+02:00", {"COM1", "/dev/ttyS0", ""}});

// The header, then whole lines that count, then what follows them.
struct JournalTextCase {
    const char* name;
    std::string counted;  // read as points and doses
    // Must begin exactly where the valid part ends, because the test computes validBytes from the
    // lengths of the header and counted.
    std::string rest;     // left out: a torn tail or damage and what follows it
    std::vector<double> volumes;
    double unmeasuredMl;
    bool torn;
    const char* damage;  // the start of contents.damage; "" when whole
};

class JournalTextTest : public testing::TestWithParam<JournalTextCase> {};

// Parsing succeeds even for a damaged or torn text: the trouble is reported in contents, next to
// what was read before it. Only the start of the damage message is compared, so its wording after
// the line number may change.
TEST_P(JournalTextTest, ReadsTheDosesAfterTheLastPointAsUnmeasuredAndStopsAtDamage) {
    const JournalTextCase& c = GetParam();
    JournalContents contents;
    std::string error;
    ASSERT_TRUE(ParseJournalText(kHeader + c.counted + c.rest, &contents, &error)) << error;
    EXPECT_EQ(contents.points.volume, c.volumes);
    EXPECT_EQ(contents.points.potential.size(), c.volumes.size());
    EXPECT_EQ(contents.unmeasuredMl, c.unmeasuredMl);
    EXPECT_EQ(contents.tornTail, c.torn);
    // rfind with position 0 is a starts-with test. An empty prefix matches any text, so the next
    // check is needed to catch damage reported for a whole journal.
    EXPECT_EQ(contents.damage.rfind(c.damage, 0), 0U) << contents.damage;
    EXPECT_EQ(contents.damage.empty(), std::string(c.damage).empty()) << contents.damage;
    EXPECT_EQ(contents.validBytes, kHeader.size() + c.counted.size());
}

constexpr double kMaxDouble = std::numeric_limits<double>::max();

// In TrailingDosesAddUp the first dose is already part of the point at 2, so only 0.5 + 0.25 +
// 0.125 = 0.875 is left over. The length cases meet at the limit: kMaxJournalLineBytes - 4 zeros
// plus the four bytes of the point make a line of exactly the limit, and one more zero makes it
// damage. In the last case the sum of two largest doubles would be infinite, so the second dose is
// refused and the first one stays.
INSTANTIATE_TEST_SUITE_P(
    Texts, JournalTextTest,
    testing::Values(
        JournalTextCase{
            "PointsOnlyAsJournalsWereWrittenBefore", "1 2\n3 4\n", "", {1, 3}, 0, false, ""},
        JournalTextCase{"DoseAfterTheLastPoint", "1 2\ndose 0.5\n", "", {1}, 0.5, false, ""},
        // The point after a dose holds it in its volume already.
        JournalTextCase{
            "DosesBetweenPointsAreMeasured", "1 2\ndose 0.5\n1.5 3\n", "", {1, 1.5}, 0, false, ""},
        JournalTextCase{"TrailingDosesAddUp",
                        "1 2\ndose 1\n2 3\ndose 0.5\ndose 0.25\ndose 0.125\n",
                        "",
                        {1, 2},
                        0.875,
                        false,
                        ""},
        JournalTextCase{"DoseCutByACrash", "1 2\ndose 0.5\n", "dose 0.2", {1}, 0.5, true, ""},
        JournalTextCase{"DoseCutInItsWord", "1 2\ndose 0.5\n", "do", {1}, 0.5, true, ""},
        JournalTextCase{"DoseWithoutItsVolume", "1 2\n", "dose\n3 4\n", {1}, 0, false, "line 3: "},
        JournalTextCase{
            "DoseWithTwoVolumes", "1 2\n", "dose 1 2\n3 4\n", {1}, 0, false, "line 3: "},
        JournalTextCase{"WordOtherThanDose", "1 2\n", "dosed 1\n3 4\n", {1}, 0, false, "line 3: "},
        // Only a writer leaves a whole number, so even as the last line it is damage.
        JournalTextCase{"NanPotential", "1 2\n", "3 nan\n5 6\n", {1}, 0, false, "line 3: "},
        JournalTextCase{"NanAsTheLastLine", "1 2\n", "3 nan\n", {1}, 0, false, "line 3: "},
        JournalTextCase{"NanWithoutItsLineEnd", "1 2\n", "3 -nan", {1}, 0, false, "line 3: "},
        JournalTextCase{"InfiniteVolume", "1 2\n", "inf 4\n", {1}, 0, false, "line 3: "},
        JournalTextCase{
            "InfiniteDose", "1 2\ndose 0.5\n", "dose -inf\n", {1}, 0.5, false, "line 4: "},
        JournalTextCase{
            "NanDoseBeforeAPoint", "1 2\n", "dose nan\n3 4\n", {1}, 0, false, "line 3: "},
        // The longest line read whole fills the reader's buffer, its LF included.
        JournalTextCase{"LongestLineTaken",
                        "1 2\n" + std::string(kMaxJournalLineBytes - 4, '0') + "3 4\n",
                        "",
                        {1, 3},
                        0,
                        false,
                        ""},
        JournalTextCase{"LineLongerThanAnyOfOurs",
                        "1 2\n",
                        std::string(kMaxJournalLineBytes - 3, '0') + "3 4\n5 6\n",
                        {1},
                        0,
                        false,
                        "line 3: "},
        JournalTextCase{"LongGarbageAtTheEnd",
                        "1 2\n",
                        std::string(3 * kMaxJournalLineBytes, '\0'),
                        {1},
                        0,
                        true,
                        ""},
        JournalTextCase{"DosesAddingUpPastAnyNumber",
                        "1 2\ndose 1.7976931348623157e308\n",
                        "dose 1.7976931348623157e308\n",
                        {1},
                        kMaxDouble,
                        false,
                        "line 4: "}),
    [](const testing::TestParamInfo<JournalTextCase>& test) { return test.param.name; });

// One third needs 16 digits to read back as the same double, while 0.5 needs one. The exponent is
// written with at least two digits, as in 1e-09.
TEST(JournalFormat, ADoseIsTheShortestTextThatReadsBack) {
    std::string lines;
    AppendJournalDose(lines, 0.5);
    AppendJournalDose(lines, 1.0 / 3.0);
    AppendJournalDose(lines, 1e-9);
    EXPECT_EQ(lines, "dose 0.5\ndose 0.3333333333333333\ndose 1e-09\n");
}

// Follows doses through the whole cycle: noted in the store, written to the journal, parsed again
// and restored into a second store. The volumes are sums of powers of two, so they are exact and
// can be compared with ==.
TEST_F(JournalFixture, EachDoseIsSyncedAsALineOfItsOwnAndTheNextPointHoldsIt) {
    Attach();
    ASSERT_TRUE(StoreFirstPoint(data, 10.0, 100.0));
    const std::string path = journal->Path();
    // Taken from the file itself up to and including the first LF, so the test does not depend on
    // what the header says.
    const std::string header = ReadBytes(path).substr(0, ReadBytes(path).find('\n') + 1);

    NoteDoseGiven(data, 0.5);
    // Read while the journal is still attached: the line has to be in the file once the call
    // returns, not when the journal closes.
    EXPECT_EQ(ReadBytes(path), header + "10 100\ndose 0.5\n");
    NoteDoseGiven(data, 0.25);
    // Only the potential is passed. The volume comes from the store: 10 + 0.5 + 0.25 = 10.75.
    ASSERT_EQ(AppendMeasuredPoint(data, 150.0), AppendResult::kAppended);
    EXPECT_EQ(ReadBytes(path), header + "10 100\ndose 0.5\ndose 0.25\n10.75 150\n");
    // No point follows this dose, so it must come back as unmeasured rather than as part of a
    // volume.
    NoteDoseGiven(data, 0.125);

    JournalContents contents;
    std::string error;
    ASSERT_TRUE(ParseJournalText(ReadBytes(path), &contents, &error)) << error;
    EXPECT_EQ(contents.points.volume, (std::vector<double>{10.0, 10.75}));
    EXPECT_EQ(contents.unmeasuredMl, 0.125);
    EXPECT_TRUE(sink.messages.empty());

    // Restored, the store gives the unmeasured dose to the next point, as the run would have.
    const auto restored = std::make_unique<TitrationData>();
    ASSERT_TRUE(RestorePoints(*restored, contents.points, contents.unmeasuredMl));
    ASSERT_EQ(AppendMeasuredPoint(*restored, 160.0), AppendResult::kAppended);
    // The two restored points fill indexes 0 and 1, and the new one gets 10.75 + 0.125 = 10.875.
    // The dose is then used up, so a further point would not count it again.
    EXPECT_EQ(restored->volume[2], 10.875);
    EXPECT_EQ(restored->unmeasuredMl, 0.0);
}

// With no point in the store there is no volume the dose could be added to, so it neither starts a
// file nor raises a message.
TEST_F(JournalFixture, ADoseBeforeAnyPointHasNoFile) {
    Attach();
    NoteDoseGiven(data, 0.5);
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(sink.messages.empty());
}

// A dose while the store holds points that no file has: the dose's file starts with them.
enum class Fileless {
    kAfterTheSave,
    kLoadedWithoutAJournal,
    kAdoptedFromADamagedJournal,  // which is left for recover; the titration goes on anew
};

struct FilelessCase {
    const char* name;
    Fileless how;
};

// JournalFixture already brings in testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class JournalFilelessDoseTest : public JournalFixture,
                                public testing::WithParamInterface<FilelessCase> {
protected:
    // Leaves the points (1, 2) and (3, 4) in the store and no journal file.
    void Arrange(Fileless how) {
        // The first list holds the volumes and the second the potentials, so this reads as the
        // points (1, 2) and (3, 4).
        const DataPoints points{{1.0, 3.0}, {2.0, 4.0}};
        switch (how) {
            case Fileless::kAfterTheSave:
                Attach();
                StoreFirstPoint(data, 1.0, 2.0);
                // Adds 2 ml to the first point's 1 ml, which puts the second point at 3 like in
                // the other arrangements.
                AppendPoint(data, 2.0, 4.0);
                NotePointsSaved(data, 2);
                break;
            case Fileless::kLoadedWithoutAJournal:
                // The journal is attached before the points are restored, and restoring must not
                // start a file by itself.
                Attach();
                RestorePoints(data, points);
                break;
            case Fileless::kAdoptedFromADamagedJournal: {
                std::filesystem::create_directories(directory);
                const std::string damaged = directory + "/damaged.journal";
                // The line x is the damage, so the two points before it count and the 5 6 after it
                // does not. What counts is therefore the same as points.
                WriteBytes(damaged, kHeader + "1 2\n3 4\nx\n5 6\n");
                JournalContents contents;
                std::string error;
                ASSERT_TRUE(ParseJournalText(ReadBytes(damaged), &contents, &error)) << error;
                Attach();
                RestorePoints(data, points);
                ASSERT_TRUE(journal->Adopt(damaged, contents, &error)) << error;
                // Adopt does not need the damaged file any longer. It is removed so that Files()
                // shows only what the dose creates.
                std::filesystem::remove(damaged);
                break;
            }
        }
        // The precondition of the test: with a file already there, the dose would not have to
        // start one.
        ASSERT_TRUE(Files().empty());
    }
};

TEST_P(JournalFilelessDoseTest, StartsAFileWithEveryPointThenTheDose) {
    // A fatal failure inside Arrange returns from Arrange only. This wrapper stops the test as
    // well, before it works on a half-arranged store.
    ASSERT_NO_FATAL_FAILURE(Arrange(GetParam().how));
    ASSERT_EQ(data.count, 2);
    NoteDoseGiven(data, 0.5);
    ASSERT_EQ(Files().size(), 1U);
    const std::string text = ReadBytes(journal->Path());
    // The header is skipped up to its LF. The points must come before the dose, because a dose
    // read ahead of them would count as already measured.
    EXPECT_EQ(text.substr(text.find('\n') + 1), "1 2\n3 4\ndose 0.5\n");
    EXPECT_TRUE(sink.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, JournalFilelessDoseTest,
    testing::Values(FilelessCase{"AfterTheSave", Fileless::kAfterTheSave},
                    FilelessCase{"LoadedWithoutAJournal", Fileless::kLoadedWithoutAJournal},
                    FilelessCase{"AdoptedFromADamagedJournal",
                                 Fileless::kAdoptedFromADamagedJournal}),
    [](const testing::TestParamInfo<FilelessCase>& test) { return test.param.name; });

struct RestoreCase {
    const char* name;
    DataPoints points;
    double unmeasuredMl;
    bool restored;
    // Not looked at when the restore is refused, so those cases carry 0.
    double nextVolumeMl;  // of a point measured next, when restored
};

class RestorePointsTest : public testing::TestWithParam<RestoreCase> {};

// A refused restore must leave the store empty, not filled up to the bad number: NanPotential has
// a good first point and still has to end with a count of 0.
TEST_P(RestorePointsTest, TakesOnlyFiniteNumbersAndADoseAfterAPoint) {
    const RestoreCase& c = GetParam();
    const auto data = std::make_unique<TitrationData>();
    EXPECT_EQ(RestorePoints(*data, c.points, c.unmeasuredMl), c.restored);
    if (!c.restored) {
        EXPECT_EQ(data->count, 0);
        EXPECT_EQ(data->unmeasuredMl, 0.0);
        return;
    }
    ASSERT_EQ(AppendMeasuredPoint(*data, 0.0), AppendResult::kAppended);
    // The next point stands at the last restored volume plus the unmeasured dose, such as 3 + 0.75
    // = 3.75. The potential of 0 passed above plays no part in it.
    EXPECT_EQ(data->volume[data->count - 1], c.nextVolumeMl);
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each refused case has a single thing wrong, so it shows which check turned it down.
// DoseWithoutAPoint has a finite dose but no volume to add it to.
INSTANTIATE_TEST_SUITE_P(
    Stores, RestorePointsTest,
    testing::Values(RestoreCase{"NoDose", {{1.0, 3.0}, {2.0, 4.0}}, 0.0, true, 3.0},
                    RestoreCase{"Dose", {{1.0, 3.0}, {2.0, 4.0}}, 0.75, true, 3.75},
                    RestoreCase{"DoseWithoutAPoint", {}, 0.75, false, 0.0},
                    RestoreCase{"NanDose", {{1.0}, {2.0}}, kNan, false, 0.0},
                    RestoreCase{"InfiniteDose", {{1.0}, {2.0}}, kInf, false, 0.0},
                    RestoreCase{"NanPotential", {{1.0, 3.0}, {2.0, kNan}}, 0.0, false, 0.0},
                    RestoreCase{"InfiniteVolume", {{1.0, -kInf}, {2.0, 4.0}}, 0.0, false, 0.0}),
    [](const testing::TestParamInfo<RestoreCase>& test) { return test.param.name; });

}  // namespace
