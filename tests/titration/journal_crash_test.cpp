// The journal against the ways a run really ends badly, in a child process: killed
// outright mid-run, and a disk that refuses to take more (the file-size limit).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "tests/titration/journal_test_support.h"
#include "titration/data_file.h"
#include "titration/journal_reader.h"

namespace {

constexpr int kRunPoints = 2000;

// The run both the child and the test replay: small doses, a potential with many digits.
void RecordPoint(TitrationData& data, int i) {
    if (i == 0) {
        StoreFirstPoint(data, 25.0, -350.0 / 3.0);
        return;
    }
    AppendPoint(data, 0.0125 * (1 + i % 3), 400.0 * std::tanh((i - 40) / 7.0) + 0.1 / i);
}

std::unique_ptr<TitrationData> ExpectedRun(int points) {
    auto data = std::make_unique<TitrationData>();
    for (int i = 0; i < points; ++i) {
        RecordPoint(*data, i);
    }
    return data;
}

// The recovered points are exactly the run's first ones, and save to the same bytes.
void ExpectPrefixOfTheRun(const DataPoints& points) {
    const int n = static_cast<int>(points.volume.size());
    const auto expected = ExpectedRun(n);
    const auto recovered = std::make_unique<TitrationData>();
    ASSERT_TRUE(RestorePoints(*recovered, points));
    EXPECT_EQ(std::memcmp(recovered->volume, expected->volume, n * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(recovered->potential, expected->potential, n * sizeof(double)), 0);
    EXPECT_EQ(FormatDataFile(*recovered, n), FormatDataFile(*expected, n));
}

TEST_F(JournalFixture, PointsOfAProcessKilledMidRunComeBackExactly) {
    constexpr int kPointsBeforeKill = 60;
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(acks[0]);
        Attach();
        for (int i = 0; i < kRunPoints; ++i) {
            RecordPoint(data, i);
            // The point is on disk once the store's append has returned.
            if (write(acks[1], "p", 1) != 1) {
                _exit(2);
            }
        }
        for (;;) {
            pause();  // however fast the disk, the run is still going when the kill comes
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
    close(acks[0]);
    ASSERT_EQ(acknowledged, kPointsBeforeKill) << "the child ended early";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::vector<std::string> warnings;
    const std::vector<UnfinishedJournal> found = FindUnfinishedJournals(directory, &warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(found.size(), 1U) << "the killed process's lock went with it";
    const DataPoints& points = found[0].contents.points;
    EXPECT_GE(points.volume.size(), static_cast<std::size_t>(kPointsBeforeKill));
    EXPECT_EQ(found[0].contents.damage, "");
    ExpectPrefixOfTheRun(points);
}

TEST_F(JournalFixture, WritesRefusedByTheFileSizeLimitAreReportedOnceAndTheRunGoesOn) {
    constexpr rlim_t kLimitBytes = 300;
    constexpr int kPoints = 40;
    enum Fault { kLostPoints = 1, kNotOneMessage = 2, kMessageWithoutReason = 4 };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Past the limit write(2) then fails with EFBIG instead of the signal ending us.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLimitBytes, kLimitBytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(64);
        }
        Attach();
        for (int i = 0; i < kPoints; ++i) {
            RecordPoint(data, i);
        }
        int faults = 0;
        faults |= data.count == kPoints ? 0 : kLostPoints;
        faults |= sink.messages.size() == 1 ? 0 : kNotOneMessage;
        faults |= !sink.messages.empty() &&
                          sink.messages[0].text.find(std::strerror(EFBIG)) != std::string::npos
                      ? 0
                      : kMessageWithoutReason;
        _exit(faults);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "faults: lost points 1, not one message 2, "
                                         "message without the reason 4";

    // What reached the disk before the limit is still there to recover.
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1U);
    EXPECT_LE(std::filesystem::file_size(files[0]), kLimitBytes);
    JournalContents contents;
    std::string error;
    ASSERT_TRUE(ParseJournalText(ReadBytes(files[0]), &contents, &error)) << error;
    EXPECT_GT(contents.points.volume.size(), 0U);
    EXPECT_LT(contents.points.volume.size(), static_cast<std::size_t>(kPoints));
    ExpectPrefixOfTheRun(contents.points);
}

}  // namespace
