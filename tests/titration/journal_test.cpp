// The journal: what it writes as points arrive, when its file goes, and what reading it
// back gives, down to the bytes of the data file.

#include "titration/journal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>

#include "tests/titration/journal_test_support.h"
#include "titration/data_file.h"
#include "titration/journal_reader.h"

namespace {

// Compares the stored bytes, not the values: == takes 0.0 and -0.0 as equal and would miss a sign
// lost on the way through the text. The AwkwardDecimals case starts at -0.0 mV for this reason.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A torn or damaged journal still parses as long as its header is good, so callers check tornTail
// and damage themselves. A refused text is recorded as a failure here, but the test goes on with
// whatever contents hold.
JournalContents ReadJournal(const std::string& path) {
    JournalContents contents;
    std::string error;
    EXPECT_TRUE(ParseJournalText(ReadBytes(path), &contents, &error)) << error;
    return contents;
}

// The data file that points would give, written from a store of their own.
std::string DataFileOf(const DataPoints& points) {
    // RestorePoints refuses a store that already has points, so each call fills a new one.
    const auto restored = std::make_unique<TitrationData>();
    EXPECT_TRUE(RestorePoints(*restored, points));
    return FormatDataFile(*restored, restored->count);
}

// One run as the store is fed: initialMl with firstMv makes the first point, then each pair adds a
// dose to the volume before it. TypicalRun thus stores 10, 10.5, 11 and 11.5 ml.
struct RoundTripCase {
    const char* name;
    double initialMl;
    std::vector<std::pair<double, double>> dosesAndMv;  // each later point
    double firstMv;
};

class JournalRoundTripTest : public JournalFixture,
                             public testing::WithParamInterface<RoundTripCase> {};

// Feeds the store with the journal attached, reads the file back while the run is still going on,
// and compares twice: the doubles bit by bit, then the data file that each set of points gives.
TEST_P(JournalRoundTripTest, PointsComeBackBitForBitAndSaveToTheSameBytes) {
    const RoundTripCase& c = GetParam();
    Attach();
    ASSERT_TRUE(StoreFirstPoint(data, c.initialMl, c.firstMv));
    for (const auto& [dose, mv] : c.dosesAndMv) {
        ASSERT_EQ(AppendPoint(data, dose, mv), AppendResult::kAppended);
    }
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1U);
    const JournalContents contents = ReadJournal(files[0]);
    EXPECT_FALSE(contents.tornTail);
    EXPECT_EQ(contents.damage, "");
    // Has to stop the test on a mismatch: the loop below indexes the read vectors up to data.count
    // and would run past the end of shorter ones.
    ASSERT_EQ(contents.points.volume.size(), static_cast<std::size_t>(data.count));
    for (int i = 0; i < data.count; ++i) {
        EXPECT_TRUE(SameBits(contents.points.volume[i], data.volume[i])) << i;
        EXPECT_TRUE(SameBits(contents.points.potential[i], data.potential[i])) << i;
    }
    // The store rebuilt from the journal must save to the same text as the live one, so a
    // recovered titration gives the file the user would have had.
    EXPECT_EQ(DataFileOf(contents.points), FormatDataFile(data, data.count));
    EXPECT_TRUE(sink.messages.empty());
}

// In Extremes the dose DBL_MIN / 4 is too small to change 12345.678901234567, so two points in a
// row have the same volume and must still come back as two. The same case takes potentials through
// subnormal numbers and up to -DBL_MAX.
INSTANTIATE_TEST_SUITE_P(
    Values, JournalRoundTripTest,
    testing::Values(RoundTripCase{"OnePoint", 40.0, {}, 153.2},
                    RoundTripCase{
                        "TypicalRun", 10.0, {{0.5, 240.0}, {0.5, 180.25}, {0.5, -41.03576}}, 250.0},
                    // Sums that no short decimal gives, values that round to -0.000 and a halfway
                    // case of the three-decimal rounding.
                    RoundTripCase{"AwkwardDecimals",
                                  0.1,
                                  {{0.2, -0.0004}, {1.0 / 3.0, 2.0005}, {0.0125, -1.0 / 7.0}},
                                  -0.0},
                    RoundTripCase{"Extremes",
                                  12345.678901234567,
                                  {{DBL_MIN / 4, 1e300}, {1e-9, -DBL_MAX}, {0.01, DBL_TRUE_MIN}},
                                  -1e-310}),
    [](const testing::TestParamInfo<RoundTripCase>& test) { return test.param.name; });

TEST_F(JournalFixture, FirstPointCreatesAPrivateFileDescribingTheRun) {
    Attach({"COM2", "/dev/pts/7", "dose 1 ml, repeat 3"});
    EXPECT_TRUE(Files().empty()) << "nothing before the first point";
    ASSERT_TRUE(StoreFirstPoint(data, 5.0, 100.0));
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(journal->Path(), files[0]);
    // ModeOf keeps the set-id and sticky bits as well as the permissions, so these checks want
    // exactly owner-only access. The parent folder is checked too, because the journal had to
    // create it along with its own.
    EXPECT_EQ(ModeOf(files[0]), 0600U);
    EXPECT_EQ(ModeOf(directory), 0700U);
    EXPECT_EQ(ModeOf(root + "/state"), 0700U);

    const JournalContents contents = ReadJournal(files[0]);
    // The run reaches the journal through the callable that Attach hands it; this shows that what
    // the callable returned ended up in the header.
    EXPECT_EQ(contents.header.run, (JournalRun{"COM2", "/dev/pts/7", "dose 1 ml, repeat 3"}));
    // Local time with milliseconds and its offset, so that any reader knows the instant.
    EXPECT_TRUE(
        std::regex_match(contents.header.start,
                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z))")))
        << contents.header.start;
}

// The values hold what could break a header of one line with tab-separated fields: a tab, a
// carriage return, a line feed, a backslash at the very end, and a backslash followed by the
// letter n, which must not come back as a line end.
TEST(JournalFormat, HeaderValuesWithSeparatorsAndLineEndsComeBackWhole) {
    const JournalHeader header{"2024-05-01T14:02:11.123+02:00",
                               {"COM1", "/dev/odd\tname\\n", "line one\r\nline two\\"}};
    const std::string line = FormatJournalHeader(header);
    // The first line feed is also the last character, so there is no other one inside the line.
    // ParseJournalHeader is then given the line without it.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line";
    JournalHeader parsed;
    std::string error;
    ASSERT_TRUE(ParseJournalHeader(line.substr(0, line.size() - 1), &parsed, &error)) << error;
    EXPECT_EQ(parsed, header);
}

TEST(JournalFormat, PointsAndDosesAreWrittenInTheCLocaleWhateverTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, since a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    // German writes a decimal comma, so formatting that followed the locale would give "2,5" for
    // 2.5. A setlocale call that fails leaves the locale as it was, so the skip has nothing to put
    // back.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        GTEST_SKIP() << "no de_DE locale installed";
    }
    std::string lines;
    AppendJournalPoint(lines, 2.5, -153.25);
    AppendJournalDose(lines, 0.125);
    // The locale belongs to the whole process; it is put back before the check so that later tests
    // don't run in the German one.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(lines, "2.5 -153.25\ndose 0.125\n");
}

// No usable header means no journal: an empty text, a header without its line end, another format
// number, a line of a data file, an unknown escape. Each is refused as a whole and with a reason,
// whereas a bad line after a good header costs just the points from there on.
TEST(JournalFormat, RefusesWhatIsNotAJournal) {
    const std::vector<std::string> texts = {"", "quorvane-journal 1",
                                            "quorvane-journal 2\tstart=x\n1 2\n",
                                            "12.000 -41.036\r\n", "quorvane-journal 1\tport=\\q\n"};
    for (const std::string& text : texts) {
        JournalContents contents;
        std::string error;
        EXPECT_FALSE(ParseJournalText(text, &contents, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// What happens to the file when the titration ends one way or another.
struct EndingCase {
    const char* name;
    // Takes the journal's owning pointer by reference, so that a case can destroy the journal as
    // the end of the program would.
    std::function<void(TitrationData&, std::unique_ptr<Journal>&)> end;
    int pointsLeftInJournal;  // 0: the file is gone
};

class JournalEndingTest : public JournalFixture, public testing::WithParamInterface<EndingCase> {};

TEST_P(JournalEndingTest, FileGoesOnlyWhenEveryPointIsSavedOrCleared) {
    Attach();
    ASSERT_TRUE(StoreFirstPoint(data, 1.0, 2.0));
    ASSERT_EQ(AppendPoint(data, 1.0, 3.0), AppendResult::kAppended);
    ASSERT_EQ(AppendPoint(data, 1.0, 4.0), AppendResult::kAppended);
    // Path and start are read before the ending runs, because an ending may destroy the journal or
    // remove its file.
    const std::string path = journal->Path();
    const std::string start = ReadJournal(path).header.start;

    GetParam().end(data, journal);

    const std::vector<std::string> files = Files();
    if (GetParam().pointsLeftInJournal == 0) {
        EXPECT_TRUE(files.empty());
        return;
    }
    ASSERT_EQ(files.size(), 1U);
    const JournalContents contents = ReadJournal(files[0]);
    EXPECT_EQ(contents.points.volume.size(),
              static_cast<std::size_t>(GetParam().pointsLeftInJournal));
    // In PointAfterTheSave the save removed the first file and the next point made another, which
    // must still carry the start of the titration. In StoreRestartedWithoutAClear the file left is
    // the first one.
    EXPECT_EQ(contents.header.start, start) << "the titration's own start, not the file's";
    EXPECT_TRUE(sink.messages.empty());
}

// Three points are in the store when an ending runs. NotePointsSaved is told how many of them the
// save covered: 3 of 3 removes the file, while 2 of 3 leaves it with all three points, not just
// the unsaved one.
INSTANTIATE_TEST_SUITE_P(
    Endings, JournalEndingTest,
    testing::Values(
        EndingCase{"Cleared", [](TitrationData& d, auto&) { ClearPoints(d); }, 0},
        EndingCase{"AllSaved", [](TitrationData& d, auto&) { NotePointsSaved(d, 3); }, 0},
        // A point recorded while the save was writing is in the journal only.
        EndingCase{"PointArrivedDuringTheSave",
                   [](TitrationData& d, auto&) { NotePointsSaved(d, 2); }, 3},
        EndingCase{"ProgramEndedWithoutSaving", [](TitrationData&, auto& j) { j.reset(); }, 3},
        // After a save the titration may go on; its next point brings every point back.
        EndingCase{"PointAfterTheSave",
                   [](TitrationData& d, auto&) {
                       NotePointsSaved(d, 3);
                       // The file is gone by now, so this point alone would lose its predecessors;
                       // the new file holds 3 + 1 = 4 points.
                       AppendPoint(d, 1.0, 5.0);
                   },
                   4},
        // A store filled again without a clear leaves the old journal for recovery.
        EndingCase{"StoreRestartedWithoutAClear",
                   [](TitrationData& d, auto&) {
                       // Setting the count directly goes around ClearPoints, so the journal is not
                       // told that the points went. The first point after it starts a second file
                       // and leaves the first with its three points.
                       d.count = 0;
                       StoreFirstPoint(d, 9.0, 9.0);
                       ClearPoints(d);  // the new titration's file goes; the old one stays
                   },
                   3}),
    [](const testing::TestParamInfo<EndingCase>& test) { return test.param.name; });

// The count is what the store holds less what the last save covered: 2 - 2 = 0 after the save, 3 -
// 2 = 1 after one more point. Clearing brings it back to 0.
TEST_F(JournalFixture, UnsavedPointsCountFromTheLastSaveOrClear) {
    Attach();
    EXPECT_EQ(UnsavedPointCount(data), 0);
    StoreFirstPoint(data, 1.0, 2.0);
    AppendPoint(data, 1.0, 2.0);
    EXPECT_EQ(UnsavedPointCount(data), 2);
    NotePointsSaved(data, 2);
    EXPECT_EQ(UnsavedPointCount(data), 0);
    AppendPoint(data, 1.0, 2.0);
    EXPECT_EQ(UnsavedPointCount(data), 1);
    ClearPoints(data);
    EXPECT_EQ(UnsavedPointCount(data), 0);
}

// A crash cuts the last line anywhere; only whole lines count.
struct TornCase {
    const char* name;
    std::string tail;  // what follows two whole point lines
    bool torn;
};

class JournalTornTailTest : public JournalFixture, public testing::WithParamInterface<TornCase> {};

// A line counts once its line end is there. "41 -300" reads as a full point but is left out, since
// digits may be missing from its end. Zeros are a torn tail too, even when a line end follows
// them, and not damage.
TEST_P(JournalTornTailTest, TornLastLineIsLeftOutAndAppendingGoesOnCleanly) {
    const std::string whole =
        FormatJournalHeader({"2024-05-01T14:02:11.123+02:00", {"COM1", "", ""}}) +
        "40 -350.25\n40.5 -348.0078125\n";
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/titration-torn.journal";
    WriteBytes(path, whole + GetParam().tail);

    const JournalContents contents = ReadJournal(path);
    EXPECT_EQ(contents.tornTail, GetParam().torn);
    EXPECT_EQ(contents.damage, "");
    EXPECT_EQ(contents.points.volume, (std::vector<double>{40.0, 40.5}));
    // The length up to the end of the last whole line, with the header included and the tail left
    // out.
    EXPECT_EQ(contents.validBytes, whole.size());

    // Restored and taken over, the journal goes on after the last whole line.
    Attach();
    // The points go into the store before the journal is taken over, so that the next dose counts
    // on from the last whole line: 40.5 + 0.5 = 41.
    ASSERT_TRUE(RestorePoints(data, contents.points));
    std::string error;
    ASSERT_TRUE(journal->Adopt(path, contents, &error)) << error;
    EXPECT_EQ(journal->Path(), path);
    ASSERT_EQ(AppendPoint(data, 0.5, -300.0), AppendResult::kAppended);
    // Comparing all bytes shows that the tail was cut off before the new line went in, and that no
    // second header or repeated point was written.
    EXPECT_EQ(ReadBytes(path), whole + "41 -300\n");
}

INSTANTIATE_TEST_SUITE_P(
    Tails, JournalTornTailTest,
    testing::Values(TornCase{"Whole", "", false}, TornCase{"CutInTheFirstNumber", "4", true},
                    TornCase{"CutAfterTheSpace", "41 ", true},
                    TornCase{"CutBeforeTheLineEnd", "41 -300", true},
                    TornCase{"ZerosOfAnUnwrittenBlock", std::string(9, '\0'), true},
                    TornCase{"ZerosWithALineEnd", std::string(4, '\0') + "\n", true}),
    [](const testing::TestParamInfo<TornCase>& test) { return test.param.name; });

TEST_F(JournalFixture, DamageBeforeTheEndKeepsThePointsBeforeItAndTheFile) {
    const std::string text =
        FormatJournalHeader({"2024-05-01T14:02:11.123+02:00", {"COM1", "", ""}}) +
        "1 2\n3 x\n5 6\n";
    JournalContents contents;
    std::string error;
    ASSERT_TRUE(ParseJournalText(text, &contents, &error)) << error;
    EXPECT_EQ(contents.points.volume, std::vector<double>{1.0});
    // rfind with position 0 matches at the start only, so the message must begin with the line
    // number; the wording after it is left open.
    EXPECT_EQ(contents.damage.rfind("line 3: ", 0), 0U) << contents.damage;

    // Taken over, a damaged file stays as it is; the next point starts a whole new one.
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/titration-damaged.journal";
    WriteBytes(path, text);
    Attach();
    ASSERT_TRUE(RestorePoints(data, contents.points));
    ASSERT_TRUE(journal->Adopt(path, contents, &error)) << error;
    ASSERT_EQ(AppendPoint(data, 1.0, 7.0), AppendResult::kAppended);
    EXPECT_EQ(ReadBytes(path), text);
    ASSERT_NE(journal->Path(), path);
    const JournalContents fresh = ReadJournal(journal->Path());
    // The new file starts with the restored point at 1 ml and then has the new one at 1 + 1 = 2
    // ml, so it is complete without the damaged file. It also keeps the old start.
    EXPECT_EQ(fresh.points.volume, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(fresh.header.start, contents.header.start);
}

// No journal is attached here: the unsaved count and the refusal of a second restore are the
// store's own work. A refused restore must leave the points already there as they were.
TEST_F(JournalFixture, RestoreOnlyIntoAnEmptyStoreAndAsNotSaved) {
    const DataPoints points{{1.0, 2.0}, {-3.0, 4.0}};
    ASSERT_TRUE(RestorePoints(data, points));
    EXPECT_EQ(data.count, 2);
    EXPECT_EQ(UnsavedPointCount(data), 2);
    EXPECT_FALSE(RestorePoints(data, points));
    EXPECT_EQ(data.count, 2);
}

TEST_F(JournalFixture, FindsUnfinishedJournalsNewestFirstAndPassesOverLiveAndEmptyOnes) {
    std::filesystem::create_directories(directory);
    const auto write = [this](const std::string& name, const std::string& start,
                              const std::string& points) {
        WriteBytes(directory + "/" + name, FormatJournalHeader({start, {"COM1", "", ""}}) + points);
        return directory + "/" + name;
    };
    // The order goes by the instant, not by the text. This start is 12:02:11.123 in UTC and the
    // next one 12:02:11.124, a millisecond later although its local clock reads an hour less.
    const std::string older = write("b.journal", "2024-05-01T14:02:11.123+02:00", "1 2\n");
    const std::string newer = write("a.journal", "2024-05-01T13:02:11.124+01:00", "1 2\n3 4\n");
    // Has the latest start of the files written here, so it would come first if a journal with no
    // points were offered.
    write("empty.journal", "2024-05-02T10:00:00.000+00:00", "");
    write("other.txt", "2024-05-02T10:00:00.000+00:00", "1 2\n");
    WriteBytes(directory + "/bad.journal", "not a journal\n");

    Attach();
    StoreFirstPoint(data, 1.0, 2.0);  // a live run: its journal is locked

    std::vector<std::string> warnings;
    const std::vector<UnfinishedJournal> found = FindUnfinishedJournals(directory, &warnings);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].path, newer);
    EXPECT_EQ(found[1].path, older);
    EXPECT_EQ(found[0].contents.points.volume.size(), 2U);
    // Just the unreadable file earns a warning; the live journal, the one without points and the
    // file with another extension are passed over silently.
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].find("bad.journal"), std::string::npos) << warnings[0];

    EXPECT_TRUE(FindUnfinishedJournals(root + "/missing", &warnings).empty());
}

// Where the journals live, from the environment.
struct DirectoryCase {
    const char* name;
    const char* stateHome;  // nullptr: unset
    const char* expected;
};

// Changes the environment of the whole process, so SetUp keeps both variables and TearDown puts
// them back for the tests that follow.
class JournalDirectoryTest : public testing::TestWithParam<DirectoryCase> {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_STATE_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // The value is copied, as setenv may invalidate what getenv returned. An empty
            // optional stands for a variable that was not set, which differs from one set to an
            // empty text.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_P(JournalDirectoryTest, FollowsTheStateHome) {
    // A fixed home makes the expected fallback paths the same on whatever machine the test runs.
    setenv("HOME", "/home/lab", 1);
    if (GetParam().stateHome) {
        setenv("XDG_STATE_HOME", GetParam().stateHome, 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(JournalDirectory(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, JournalDirectoryTest,
    testing::Values(DirectoryCase{"Set", "/var/lab/state", "/var/lab/state/quorvane"},
                    DirectoryCase{"Unset", nullptr, "/home/lab/.local/state/quorvane"},
                    DirectoryCase{"Empty", "", "/home/lab/.local/state/quorvane"},
                    // The base directory rules ignore a relative path.
                    DirectoryCase{"Relative", "state", "/home/lab/.local/state/quorvane"}),
    [](const testing::TestParamInfo<DirectoryCase>& test) { return test.param.name; });

// Journal trouble must not cost points: all 1 + 5 = 6 are stored, and the failure is reported once
// instead of at each point.
TEST_F(JournalFixture, AFolderThatCannotBeMadeIsReportedOnceAndTheRunGoesOn) {
    std::filesystem::create_directories(root + "/state");
    // A plain file holds the folder's name, so creating the folder fails even for a user whom
    // permission bits would not stop.
    WriteBytes(directory, "a file where the folder should be");
    Attach();
    ASSERT_TRUE(StoreFirstPoint(data, 1.0, 2.0));
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(AppendPoint(data, 1.0, 2.0), AppendResult::kAppended);
    }
    EXPECT_EQ(data.count, 6);
    ASSERT_EQ(sink.messages.size(), 1U);
    EXPECT_NE(sink.messages[0].text.find(directory), std::string::npos) << sink.messages[0].text;

    // Cleared, the next titration tries again (and is refused again, once).
    ClearPoints(data);
    StoreFirstPoint(data, 1.0, 2.0);
    EXPECT_EQ(sink.messages.size(), 2U);
}

}  // namespace
