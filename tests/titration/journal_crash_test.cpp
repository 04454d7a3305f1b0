// The journal against the ways a run really ends badly, in a child process: killed
// outright mid-run or between a dose and its point, a disk that refuses to take more (the
// file-size limit), and a write that takes nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/write_faults.h"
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

// Forks a child that runs body and then waits to be killed; the test goes on once the
// child has written its one byte to ack, so whatever body did has returned.
class KilledChild {
public:
    explicit KilledChild(const std::function<void(int ack)>& body) {
        int acks[2];
        if (pipe(acks) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid < 0) {
            close(acks[0]);
            close(acks[1]);
            return;
        }
        if (m_pid == 0) {
            close(acks[0]);
            body(acks[1]);
            for (;;) {
                pause();
            }
        }
        close(acks[1]);
        m_acks = acks[0];
    }
    ~KilledChild() {
        if (m_acks >= 0) {
            close(m_acks);
        }
    }
    KilledChild(const KilledChild&) = delete;
    KilledChild& operator=(const KilledChild&) = delete;

    // Waits for count acks, then kills the child; whether both happened.
    ::testing::AssertionResult KillAfterAcks(int count) {
        if (m_pid <= 0) {
            return ::testing::AssertionFailure() << "no child";
        }
        int acknowledged = 0;
        char byte = 0;
        while (acknowledged < count && read(m_acks, &byte, 1) == 1) {
            ++acknowledged;
        }
        kill(m_pid, SIGKILL);
        int status = 0;
        const bool killed = waitpid(m_pid, &status, 0) == m_pid && WIFSIGNALED(status) &&
                            WTERMSIG(status) == SIGKILL;
        if (acknowledged != count) {
            return ::testing::AssertionFailure() << "the child ended early";
        }
        if (!killed) {
            return ::testing::AssertionFailure() << "the child did not die by the kill";
        }
        return ::testing::AssertionSuccess();
    }

private:
    pid_t m_pid = -1;
    int m_acks = -1;
};

TEST_F(JournalFixture, PointsOfAProcessKilledMidRunComeBackExactly) {
    constexpr int kPointsBeforeKill = 60;
    // However fast the disk, the run is still going when the kill comes.
    KilledChild child([this](int ack) {
        Attach();
        for (int i = 0; i < kRunPoints; ++i) {
            RecordPoint(data, i);
            // The point is on disk once the store's append has returned.
            if (write(ack, "p", 1) != 1) {
                _exit(2);
            }
        }
    });
    ASSERT_TRUE(child.KillAfterAcks(kPointsBeforeKill));

    std::vector<std::string> warnings;
    const std::vector<UnfinishedJournal> found = FindUnfinishedJournals(directory, &warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(found.size(), 1U) << "the killed process's lock went with it";
    const DataPoints& points = found[0].contents.points;
    EXPECT_GE(points.volume.size(), static_cast<std::size_t>(kPointsBeforeKill));
    EXPECT_EQ(found[0].contents.damage, "");
    ExpectPrefixOfTheRun(points);
}

TEST_F(JournalFixture, DosesGivenJustBeforeTheKillCountInTheVolume) {
    constexpr int kPoints = 30;
    KilledChild child([this](int ack) {
        Attach();
        for (int i = 0; i < kPoints; ++i) {
            RecordPoint(data, i);
        }
        // The dose is on disk once the store's note has returned.
        NoteDoseGiven(data, 0.5);
        NoteDoseGiven(data, 0.25);
        if (write(ack, "d", 1) != 1) {
            _exit(2);
        }
    });
    ASSERT_TRUE(child.KillAfterAcks(1));

    std::vector<std::string> warnings;
    const std::vector<UnfinishedJournal> found = FindUnfinishedJournals(directory, &warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(found.size(), 1U);
    const JournalContents& contents = found[0].contents;
    EXPECT_EQ(contents.damage, "");
    ASSERT_EQ(contents.points.volume.size(), static_cast<std::size_t>(kPoints));
    ExpectPrefixOfTheRun(contents.points);
    EXPECT_EQ(contents.unmeasuredMl, 0.75);

    // Measured after the restart, the next point stands where the run would have put it.
    const auto run = ExpectedRun(kPoints);
    const auto restored = std::make_unique<TitrationData>();
    ASSERT_TRUE(RestorePoints(*restored, contents.points, contents.unmeasuredMl));
    ASSERT_EQ(AppendMeasuredPoint(*restored, 300.0), AppendResult::kAppended);
    EXPECT_EQ(restored->volume[kPoints], run->volume[kPoints - 1] + 0.75);
}

TEST_F(JournalFixture, AWriteThatTakesNothingIsAFailureReportedOnce) {
    // A loop that took 0 bytes for progress would spin: the alarm ends such a child.
    constexpr unsigned kDeadlineSeconds = 10;
    static constexpr const char* kNoFilter = "no seccomp filter";
    const WriteOutcome outcome = RunUnderWriteFaults({}, [this]() -> WriteOutcome {
        alarm(kDeadlineSeconds);
        Attach();
        StoreFirstPoint(data, 25.0, 100.0);
        struct stat file {};
        stat(journal->Path().c_str(), &file);
        int fd = -1;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            struct stat held {};
            if (stat(entry.path().c_str(), &held) == 0 && held.st_ino == file.st_ino &&
                held.st_dev == file.st_dev) {
                fd = std::stoi(entry.path().filename().string());
            }
        }
        if (fd < 0 || !MakeWritesTakeNothing(fd)) {
            return {false, kNoFilter};
        }
        AppendPoint(data, 0.5, 110.0);
        NoteDoseGiven(data, 0.5);
        AppendPoint(data, 0.5, 120.0);
        const bool ok = data.count == 3 && sink.messages.size() == 1;
        return {ok, std::to_string(data.count) + " points, " +
                        std::to_string(sink.messages.size()) +
                        " messages: " + (sink.messages.empty() ? "" : sink.messages[0].text)};
    });
    if (outcome.message == kNoFilter) {
        GTEST_SKIP() << "this system refuses seccomp filters";
    }
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_NE(outcome.message.find("cannot write the journal"), std::string::npos)
        << outcome.message;

    // What reached the disk before stays for recovery.
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1U);
    JournalContents contents;
    std::string error;
    ASSERT_TRUE(ParseJournalText(ReadBytes(files[0]), &contents, &error)) << error;
    EXPECT_EQ(contents.points.volume, std::vector<double>{25.0});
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
