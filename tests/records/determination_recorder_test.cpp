// The recorder on both servers: every point the store records is in the database, the
// journal still gets every event, a database that stops taking points is reported once and
// the run goes on, and a process killed mid-run loses none of the points it was told were
// stored.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "records/determination_recorder.h"
#include "tests/records/records_test_support.h"
#include "tests/support/recording_sink.h"
#include "titration/journal.h"
#include "titration/journal_reader.h"

namespace {

// The run both the child and the test replay: small doses, potentials with many digits.
void RecordPoint(TitrationData& data, int i) {
    if (i == 0) {
        StoreFirstPoint(data, 25.0, -350.0 / 3.0);
        return;
    }
    AppendPoint(data, 0.0125 * (1 + i % 3), 400.0 * std::tanh((i - 40) / 7.0) + 0.1 / i);
}

class RecorderTest : public DriverTest {
protected:
    std::int64_t CreateRunning() {
        std::int64_t id = 0;
        std::string error;
        EXPECT_TRUE(store->Create({.sampleId = "S", .methodName = "M", .startedAt = IsoUtcNow()},
                                  &id, &error))
            << error;
        return id;
    }
    std::vector<RecordedPoint> Points(std::int64_t id) {
        Determination loaded;
        std::string error;
        EXPECT_TRUE(store->Load(id, &loaded, &error)) << error;
        return loaded.points;
    }
    // Each point's values are the store's, bit for bit, and its time is a UTC time.
    static void ExpectPointsOf(const TitrationData& data, const std::vector<RecordedPoint>& points,
                               int count) {
        ASSERT_EQ(static_cast<int>(points.size()), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(points[i].volumeMl, data.volume[i]) << i;
            EXPECT_EQ(points[i].potentialMv, data.potential[i]) << i;
            EXPECT_EQ(points[i].readAt.size(), 24U) << points[i].readAt;
            EXPECT_EQ(points[i].readAt.back(), 'Z') << points[i].readAt;
        }
    }

    std::unique_ptr<TitrationData> data = std::make_unique<TitrationData>();
    RecordingMessageSink sink;
};

TEST_P(RecorderTest, EveryPointReachesTheDatabaseAndTheJournalStillGetsEveryEvent) {
    Open();
    const std::int64_t id = CreateRunning();
    const std::string journals = folder + "/journals";
    {
        // The journal's file counts as unfinished once the journal has let go of it.
        Journal journal(journals, [] { return JournalRun{"COM1", "/dev/ttyS0", "dose 0.5 ml"}; });
        DeterminationRecorder recorder(*store, id, &journal);
        ScopedStoreListener attached(*data, recorder);
        for (int i = 0; i < 60; ++i) {
            RecordPoint(*data, i);
        }
        NoteDoseGiven(*data, 0.5);
        EXPECT_EQ(recorder.RecordedCount(), 60);
        EXPECT_FALSE(recorder.Failed());
    }
    EXPECT_TRUE(sink.messages.empty());
    ExpectPointsOf(*data, Points(id), 60);

    std::vector<std::string> warnings;
    const std::vector<UnfinishedJournal> found = FindUnfinishedJournals(journals, &warnings);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].contents.points.volume.size(), 60U);
    EXPECT_EQ(found[0].contents.unmeasuredMl, 0.5) << "the dose went past the journal";
}

TEST_P(RecorderTest, ADatabaseThatStopsTakingPointsIsReportedOnceAndTheRunGoesOn) {
    Open();
    const std::int64_t id = CreateRunning();
    DeterminationRecorder recorder(*store, id);
    ScopedStoreListener attached(*data, recorder);
    for (int i = 0; i < 5; ++i) {
        RecordPoint(*data, i);
    }
    // Ended under the run's feet (another program, a supervisor): no more points go in.
    std::string error;
    ASSERT_TRUE(store->Finish(id, DeterminationStatus::kStopped, "", IsoUtcNow(), &error));
    for (int i = 5; i < 10; ++i) {
        RecordPoint(*data, i);
    }
    EXPECT_EQ(data->count, 10);
    EXPECT_TRUE(recorder.Failed());
    EXPECT_EQ(recorder.RecordedCount(), 5);
    ASSERT_EQ(sink.messages.size(), 1U);
    EXPECT_NE(sink.messages[0].text.find("point 5"), std::string::npos) << sink.messages[0].text;
    ExpectPointsOf(*data, Points(id), 5);
}

TEST_P(RecorderTest, PointsAfterTheStoreIsClearedAreNotThisDeterminations) {
    Open();
    const std::int64_t id = CreateRunning();
    DeterminationRecorder recorder(*store, id);
    ScopedStoreListener attached(*data, recorder);
    for (int i = 0; i < 3; ++i) {
        RecordPoint(*data, i);
    }
    const auto before = std::make_unique<TitrationData>(*data);
    ClearPoints(*data);
    for (int i = 0; i < 4; ++i) {
        RecordPoint(*data, i);
    }
    EXPECT_TRUE(sink.messages.empty());
    ExpectPointsOf(*before, Points(id), 3);
}

TEST_P(RecorderTest, AfterTheRecorderGoesTheJournalAloneListensAndSeesTheSave) {
    Open();
    const std::int64_t id = CreateRunning();
    const std::string journals = folder + "/journals";
    AttachedJournal journal(
        *data,
        [] {
            return JournalRun{"COM1", "/dev/ttyS0", ""};
        },
        journals);
    {
        AttachedRecorder recorder(*data, *store, id, journal.Get());
        for (int i = 0; i < 4; ++i) {
            RecordPoint(*data, i);
        }
    }
    RecordPoint(*data, 4);
    ExpectPointsOf(*data, Points(id), 4);
    ASSERT_FALSE(journal.Get().Path().empty());
    // A save after the run still removes the journal's file.
    NotePointsSaved(*data, data->count);
    EXPECT_TRUE(journal.Get().Path().empty()) << "the save did not reach the journal";
    std::vector<std::string> warnings;
    EXPECT_TRUE(FindUnfinishedJournals(journals, &warnings).empty());
}

// Forks a child that records through the recorder and acks each point once the store's
// append has returned; the child is killed after acks acks, however far it got.
TEST_P(RecorderTest, AProcessKilledMidRunLosesNoPointItWasToldWasStored) {
    constexpr int kRunPoints = 5000;
    constexpr int kPointsBeforeKill = 40;
    Open();
    const std::int64_t id = CreateRunning();
    // The child opens its own connection; none of ours may be shared across the fork.
    store.reset();
    db.reset();
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(acks[0]);
        std::string error;
        auto own = OpenDatabase(url, &error);
        if (own == nullptr) {
            _exit(3);
        }
        DeterminationStore ownStore(*own);
        DeterminationRecorder recorder(ownStore, id);
        ScopedStoreListener attached(*data, recorder);
        for (int i = 0; i < kRunPoints; ++i) {
            RecordPoint(*data, i);
            if (recorder.Failed() || write(acks[1], "p", 1) != 1) {
                _exit(2);
            }
        }
        for (;;) {
            pause();
        }
    }
    close(acks[1]);
    int acknowledged = 0;
    char byte = 0;
    while (acknowledged < kPointsBeforeKill && read(acks[0], &byte, 1) == 1) {
        ++acknowledged;
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Whatever the child acked after our count was read is in the pipe still.
    while (read(acks[0], &byte, 1) == 1) {
        ++acknowledged;
    }
    close(acks[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended by itself, status " << status;
    ASSERT_EQ(acknowledged >= kPointsBeforeKill, true);

    Open();
    const std::vector<RecordedPoint> points = Points(id);
    EXPECT_GE(static_cast<int>(points.size()), acknowledged);
    // At most the point being recorded when the kill came is there beyond the acks.
    EXPECT_LE(static_cast<int>(points.size()), acknowledged + 1);
    const auto expected = std::make_unique<TitrationData>();
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        RecordPoint(*expected, i);
    }
    ExpectPointsOf(*expected, points, static_cast<int>(points.size()));
}

INSTANTIATE_FOR_BOTH_DRIVERS(RecorderTest);

}  // namespace
