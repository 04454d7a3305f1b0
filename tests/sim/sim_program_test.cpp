// quorvane-sim as a user runs it: first line the device, serving until a stop signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/unique_fd.h"

extern char** environ;

namespace {

// Applies to one poll, not to a whole line: ReadLine starts the wait anew for each byte.
constexpr int kPatienceMs = 10000;

// Reads what arrives on fd until a newline (or end of file, or the patience runs out).
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    // The newline stays in the returned line, so a caller can tell a complete line from one cut
    // short.
    while (line.empty() || line.back() != '\n') {
        pollfd pfd{fd, POLLIN, 0};
        // Reading one byte at a time leaves whatever follows the newline in the pipe for the next
        // call. A timeout makes poll return 0 and end of file makes read return 0; both end the
        // loop with what has arrived so far, possibly nothing.
        if (::poll(&pfd, 1, kPatienceMs) != 1 || ::read(fd, &c, 1) != 1) {
            break;
        }
        line.push_back(c);
    }
    return line;
}

// The program with its stdout and stderr on pipes.
class SimProcess {
public:
    // A failure to create the pipes or to spawn leaves pid_ at -1, so a test must check Running()
    // before it relies on the process.
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        // O_CLOEXEC closes the original pipe ends in the child at exec. The copies that dup2 makes
        // on stdout and stderr do not inherit the flag and stay open.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        out_.reset(out[0]);
        err_.reset(err[0]);
        // The write ends are locals rather than members because a reader sees end of file only
        // once no write end is open; a copy kept in this process would make ReadLine wait out its
        // patience after the child has exited.
        UniqueFd outWrite(out[1]);
        UniqueFd errWrite(err[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
        std::vector<std::string> all = {QUORVANE_SIM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        // argv points into the strings of all, so all must stay alive and unchanged until
        // posix_spawn has returned.
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // A failed posix_spawn returns an error number and may leave pid_ unspecified, hence the
        // explicit reset.
        if (::posix_spawn(&pid_, QUORVANE_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    ~SimProcess() {
        // Reached with a live child when a failed ASSERT leaves the test before Finish. The wait
        // after the kill reaps the child, so no zombie remains.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool Running() const { return pid_ > 0; }
    std::string OutLine() { return ReadLine(out_.get()); }
    std::string ErrLine() { return ReadLine(err_.get()); }

    // Sends the signal (0: none) and returns the exit status, or -1 when it did not exit.
    int Finish(int signal) {
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        int status = 0;
        // Waits without a time limit, so a program that ignores the signal hangs the test here.
        const pid_t done = ::waitpid(pid_, &status, 0);
        // Once reaped, the process number may be reused by the system; clearing it keeps the
        // destructor from killing an unrelated process.
        pid_ = -1;
        // A child killed by the signal's default action gives -1, not 0, so expecting 0 proves
        // that the program handled the signal and exited by itself.
        return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    UniqueFd out_;
    UniqueFd err_;
};

class SimProgramSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(SimProgramSignalTest, ServesItsDeviceUntilStoppedThenCleansUp) {
    // The process number keeps test programs running at the same time out of each other's
    // directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quorvane-sim-program-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string link = (dir / "box").string();
    const std::string log = (dir / "traffic.log").string();

    SimProcess sim({"--link", link, "--log", log, "--greeting", "QVX", "--seed", "5"});
    ASSERT_TRUE(sim.Running());
    // Waiting for this line also orders the steps: the link is opened only after the program has
    // announced it.
    ASSERT_EQ(sim.OutLine(), link + "\n");

    {
        // O_NOCTTY keeps the opened terminal from becoming this process's controlling terminal.
        // The enclosing block ends the descriptor's lifetime before the stop signal is sent.
        UniqueFd device(::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(device.valid());
        ASSERT_EQ(::write(device.get(), "e", 1), 1);
        std::string greeting;
        // The three answer bytes may arrive in several reads, so they are gathered until complete.
        while (greeting.size() < 3) {
            pollfd pfd{device.get(), POLLIN, 0};
            char buffer[8];
            ASSERT_EQ(::poll(&pfd, 1, kPatienceMs), 1);
            const ssize_t n = ::read(device.get(), buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            greeting.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(greeting, "QVX");
    }

    EXPECT_EQ(sim.Finish(GetParam()), 0);
    // symlink_status examines the link itself. Following it would report a leftover link as absent
    // as soon as its target was gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    // Four lines of five characters, newline included, make 20 bytes: one for the "e" sent, 0x65,
    // and one for each byte of "QVX".
    EXPECT_EQ(std::filesystem::file_size(log), 4u * 5u);  // "> 65\n" and three answers
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Signals, SimProgramSignalTest, ::testing::Values(SIGINT, SIGTERM));

class SimProgramArgumentTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(SimProgramArgumentTest, BadArgumentsExitWithTwoAndOneLine) {
    SimProcess sim(GetParam());
    ASSERT_TRUE(sim.Running());
    const std::string message = sim.ErrLine();
    // With 0 no signal is sent, so the program must end on its own. The message read before and
    // any output still in the pipes survive its exit.
    EXPECT_EQ(sim.Finish(0), 2);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(message.rfind("quorvane-sim: ", 0), 0u) << message;
    EXPECT_EQ(sim.ErrLine(), "");  // nothing more
    EXPECT_EQ(sim.OutLine(), "");  // no device announced
}

INSTANTIATE_TEST_SUITE_P(Cases, SimProgramArgumentTest,
                         ::testing::Values(std::vector<std::string>{"--noise", "loud"},
                                           std::vector<std::string>{"--status", "9"},
                                           std::vector<std::string>{"--speed"},
                                           std::vector<std::string>{"--sample", "weak", "--pka",
                                                                    "4,9"},
                                           std::vector<std::string>{"--unknown"}));

TEST(SimProgramTest, HelpExitsWithZero) {
    SimProcess sim({"--help"});
    ASSERT_TRUE(sim.Running());
    // Only the first line is read; the rest of the usage text stays in the pipe, which works as
    // long as it fits the pipe's capacity.
    EXPECT_EQ(sim.OutLine().rfind("Usage: quorvane-sim", 0), 0u);
    EXPECT_EQ(sim.Finish(0), 0);
}

}  // namespace
