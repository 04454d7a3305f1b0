// The questions that keep points from being lost unnoticed: the offer of a titration that
// did not end, and Save / Discard / Cancel before unsaved points would go.

#include "titration/point_questions.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <functional>
#include <thread>

#include "tests/titration/journal_test_support.h"
#include "titration/journal_reader.h"

namespace {

// The store's writer as the desktop program has one: every change runs on a thread of its
// own (there, the instrument worker) and is over when the writer returns.
class OtherThreadWriter {
public:
    StoreWriter Writer() {
        return [this](const std::function<void()>& change) {
            ++changes;
            std::thread(change).join();
        };
    }
    int changes = 0;
};

// A writer that never gets to run what it is given: whatever changes then, changed without it.
void NeverWrites(const std::function<void()>& /*change*/) {}

class RestoreOfferTest : public JournalFixture {
protected:
    // A journal left by a run that was killed: three points, the last line torn.
    std::string LeaveJournal() {
        std::filesystem::create_directories(directory);
        const std::string path = directory + "/titration-left.journal";
        WriteBytes(path, FormatJournalHeader(
                             {"2024-05-01T14:02:11.123+02:00", {"COM1", "/dev/ttyS0", ""}}) +
                             "40 -350.25\n40.5 -348.0078125\n41 -1.5\n41.5 -");
        return path;
    }
};

TEST_F(RestoreOfferTest, YesRestoresThePointsAndTheJournalGoesOnInTheSameFile) {
    const std::string path = LeaveJournal();
    Attach();
    sink.answer = Answer::kYes;
    OtherThreadWriter writer;
    EXPECT_TRUE(OfferRestore(data, *journal, directory, writer.Writer()));
    EXPECT_EQ(writer.changes, 1);
    ASSERT_EQ(sink.questions.size(), 1U);
    EXPECT_EQ(sink.questions[0].text,
              RestoreQuestion(3, DescribeJournalStart("2024-05-01T14:02:11.123+02:00"), "COM1"));
    ASSERT_EQ(data.count, 3);
    EXPECT_EQ(data.volume[2], 41.0);
    EXPECT_EQ(data.potential[1], -348.0078125);
    EXPECT_EQ(UnsavedPointCount(data), 3) << "restored points are not saved anywhere yet";

    EXPECT_EQ(journal->Path(), path);
    AppendPoint(data, 0.5, -1.25);
    std::string error;
    JournalContents contents;
    ASSERT_TRUE(ParseJournalText(ReadBytes(path), &contents, &error)) << error;
    EXPECT_EQ(contents.points.volume, (std::vector<double>{40.0, 40.5, 41.0, 41.5}));
    EXPECT_FALSE(contents.tornTail);

    // Saved, the journal has done its work.
    NotePointsSaved(data, data.count);
    EXPECT_TRUE(Files().empty());
}

// A run killed between a dose and its point: the dose comes back with the points, is named in
// the question, and the next point's volume carries it.
TEST_F(RestoreOfferTest, ADoseAfterTheLastPointComesBackUnmeasured) {
    std::filesystem::create_directories(directory);
    WriteBytes(directory + "/titration-dosed.journal",
               FormatJournalHeader({"2024-05-01T14:02:11.123+02:00", {"COM1", "/dev/ttyS0", ""}}) +
                   "40 -350.25\n40.5 -348\ndose 0.5\n");
    Attach();
    sink.answer = Answer::kYes;
    OtherThreadWriter writer;
    EXPECT_TRUE(OfferRestore(data, *journal, directory, writer.Writer()));
    ASSERT_EQ(sink.questions.size(), 1U);
    EXPECT_NE(sink.questions[0].text.find(
                  "; 0.500 ml was given after the last point and not measured. Restore them?"),
              std::string::npos)
        << sink.questions[0].text;
    ASSERT_EQ(data.count, 2);
    EXPECT_EQ(data.unmeasuredMl, 0.5);
    AppendMeasuredPoint(data, -300.0);
    EXPECT_EQ(data.volume[2], 41.0);
}

TEST_F(RestoreOfferTest, NoLeavesTheJournalForLaterAndTheStoreEmpty) {
    const std::string path = LeaveJournal();
    const std::string before = ReadBytes(path);
    Attach();
    sink.answer = Answer::kNo;
    EXPECT_FALSE(OfferRestore(data, *journal, directory, NeverWrites));
    EXPECT_EQ(sink.questions.size(), 1U);
    EXPECT_EQ(data.count, 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(journal->Path(), "");
}

TEST_F(RestoreOfferTest, NothingIsAskedWithoutAJournalOrWithPointsInTheStore) {
    Attach();
    sink.answer = Answer::kYes;
    EXPECT_FALSE(OfferRestore(data, *journal, directory, NeverWrites));
    LeaveJournal();
    data.count = 1;
    EXPECT_FALSE(OfferRestore(data, *journal, directory, NeverWrites));
    EXPECT_TRUE(sink.questions.empty());
}

// Yes, but the store's writer did not put the points in: nothing was restored, and the journal
// stays for later.
TEST_F(RestoreOfferTest, OnlyTheWriterPutsThePointsIn) {
    const std::string path = LeaveJournal();
    const std::string before = ReadBytes(path);
    Attach();
    sink.answer = Answer::kYes;
    EXPECT_FALSE(OfferRestore(data, *journal, directory, NeverWrites));
    EXPECT_EQ(data.count, 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(journal->Path(), "");
}

TEST(RestoreQuestionText, NamesThePointsTheStartAndThePort) {
    EXPECT_EQ(RestoreQuestion(37, "14:02", "COM1"),
              "Quorvane found 37 points of a titration that did not end (started 14:02 on "
              "COM1). Restore them?");
    EXPECT_EQ(RestoreQuestion(1, "2024-05-01 14:02", ""),
              "Quorvane found 1 point of a titration that did not end (started 2024-05-01 "
              "14:02). Restore it?");
}

TEST(RestoreQuestionText, StartIsTheLocalClockTimeAndTheDateWhenNotToday) {
    const QDateTime now = QDateTime::currentDateTime();
    const std::string today =
        now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(DescribeJournalStart(today), now.toString("HH:mm").toStdString());
    const QDateTime utc = QDateTime(QDate(2024, 5, 1), QTime(12, 2), Qt::UTC);
    EXPECT_EQ(DescribeJournalStart("2024-05-01T14:02:11.123+02:00"),
              utc.toLocalTime().toString("yyyy-MM-dd HH:mm").toStdString());
    EXPECT_EQ(DescribeJournalStart("garbled"), "garbled");
}

// Save / Discard / Cancel before unsaved points would go.
struct DropCase {
    const char* name;
    Answer answer;
    bool saveWorks;  // a Save whose file dialog was not cancelled and whose write succeeded
    bool mayGo;
    int countAfter;
    bool journalAfter;
    int writes;  // changes handed to the store's writer
};

class MayDropPointsTest : public JournalFixture, public testing::WithParamInterface<DropCase> {};

TEST_P(MayDropPointsTest, AnswerDecidesWhetherThePointsMayGo) {
    const DropCase& c = GetParam();
    Attach();
    StoreFirstPoint(data, 1.0, 2.0);
    AppendPoint(data, 1.0, 3.0);
    sink.answer = c.answer;
    int saves = 0;
    OtherThreadWriter writer;
    const bool mayGo = MayDropPoints(
        data,
        [&] {
            ++saves;
            if (c.saveWorks) {
                NotePointsSaved(data, data.count);
            }
        },
        writer.Writer());
    EXPECT_EQ(mayGo, c.mayGo);
    EXPECT_EQ(writer.changes, c.writes);
    ASSERT_EQ(sink.questions.size(), 1U);
    EXPECT_EQ(sink.questions[0].text, UnsavedPointsQuestion(2, 2));
    EXPECT_EQ(saves, c.answer == Answer::kSave ? 1 : 0);
    EXPECT_EQ(data.count, c.countAfter);
    EXPECT_EQ(Files().size(), c.journalAfter ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MayDropPointsTest,
    testing::Values(DropCase{"Save", Answer::kSave, true, true, 2, false, 0},
                    DropCase{"SaveCancelledOrFailed", Answer::kSave, false, false, 2, true, 0},
                    DropCase{"Discard", Answer::kDiscard, false, true, 0, false, 1},
                    DropCase{"Cancel", Answer::kCancel, false, false, 2, true, 0}),
    [](const testing::TestParamInfo<DropCase>& test) { return test.param.name; });

// Discard leaves the clearing to the store's writer: the caller's thread changes nothing.
TEST_F(JournalFixture, DiscardClearsOnlyThroughTheWriter) {
    Attach();
    StoreFirstPoint(data, 1.0, 2.0);
    sink.answer = Answer::kDiscard;
    EXPECT_TRUE(MayDropPoints(
        data, [] { ADD_FAILURE() << "saved"; }, NeverWrites));
    EXPECT_EQ(data.count, 1);
    EXPECT_EQ(Files().size(), 1U);
}

TEST_F(JournalFixture, NothingIsAskedWhenEveryPointIsSaved) {
    Attach();
    StoreFirstPoint(data, 1.0, 2.0);
    NotePointsSaved(data, 1);
    EXPECT_TRUE(MayDropPoints(
        data, [] { ADD_FAILURE() << "saved again"; }, NeverWrites));
    ClearPoints(data);
    EXPECT_TRUE(MayDropPoints(
        data, [] { ADD_FAILURE() << "saved an empty store"; }, NeverWrites));
    EXPECT_TRUE(sink.questions.empty());
}

TEST(PointsText, OneIsSingular) {
    EXPECT_EQ(PointsText(0), "0 points");
    EXPECT_EQ(PointsText(1), "1 point");
    EXPECT_EQ(PointsText(2), "2 points");
    EXPECT_EQ(PointsText(65536), "65536 points");
}

TEST(UnsavedPointsQuestionText, CountsWhatIsNotSaved) {
    EXPECT_EQ(UnsavedPointsQuestion(1, 1), "The point of the titration is not saved. Save it?");
    EXPECT_EQ(UnsavedPointsQuestion(37, 37),
              "The 37 points of the titration are not saved. Save them?");
    EXPECT_EQ(UnsavedPointsQuestion(1, 37),
              "1 of the 37 points of the titration is not saved. Save them?");
    EXPECT_EQ(UnsavedPointsQuestion(5, 37),
              "5 of the 37 points of the titration are not saved. Save them?");
}

TEST(ContinueLoadedQuestionText, NamesThePointsAndTheirFile) {
    EXPECT_EQ(ContinueLoadedQuestion(1, "one.dat"),
              "The point was read from one.dat. Continue that titration, or start a new one?");
    EXPECT_EQ(ContinueLoadedQuestion(37, "run1.dat"),
              "The 37 points were read from run1.dat. Continue that titration, or start a new "
              "one?");
    EXPECT_EQ(ContinueLoadedQuestion(2, ""),
              "The 2 points were read from a data file. Continue that titration, or start a new "
              "one?");
}

}  // namespace
