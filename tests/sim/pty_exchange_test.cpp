// The simulator through its real pseudo-terminal, with plain POSIX I/O as a client would.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sim/analog_encoding.h"
#include "sim/simulated_instrument.h"
#include "sim/unique_fd.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(5);

// A client on the slave side: writes bytes, reads with a deadline.
class PtyClient {
public:
    explicit PtyClient(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    bool IsOpen() const { return fd_.valid(); }

    bool Write(const std::string& bytes) {
        return ::write(fd_.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Up to count bytes, stopping early at the deadline, end of file or an error.
    std::string Read(std::size_t count) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd pfd{fd_.get(), POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[64];
            const ssize_t n =
                ::read(fd_.get(), buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // One command byte and its reply byte, as the program's stop-and-wait exchange does it.
    std::string Exchange(const std::string& bytes) {
        std::string replies;
        for (const char c : bytes) {
            if (!Write(std::string(1, c))) {
                break;
            }
            replies += Read(1);
        }
        return replies;
    }

    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

class PtyExchangeTest : public ::testing::Test {
protected:
    void StartWith(SimOptions options) {
        sim_ = std::make_unique<SimulatedInstrument>(std::move(options));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    std::unique_ptr<SimulatedInstrument> sim_;
};

TEST_F(PtyExchangeTest, GreetingCommandsAndAnalogReadMatchTheLog) {
    SimOptions options;
    options.scriptedPotentialsMv = {123.4};
    StartWith(options);
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());

    ASSERT_TRUE(client.Write("e"));
    EXPECT_EQ(client.Read(4), "QVB1");
    EXPECT_EQ(client.Exchange("#E#F"), "#E#F");
    EXPECT_EQ(client.Exchange("#D"), "#D");
    const std::string data = client.Read(8);
    ASSERT_EQ(data.size(), 8u);
    const auto count = static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[0]) << 8 |
                                                  static_cast<std::uint8_t>(data[1]));
    EXPECT_NEAR(VoltsFromAnalogCount(count) * 1000.0, 123.4, 0.08);

    EXPECT_EQ(sim_->BytesToBox(), "e#E#F#D");
    EXPECT_EQ(sim_->BytesFromBox(), "QVB1#E#F#D" + data);
    EXPECT_EQ(sim_->AnalogReads(), 1);
}

TEST_F(PtyExchangeTest, ClientMayCloseAndReopenTheDevice) {
    StartWith({});
    {
        PtyClient first(sim_->DevicePath());
        ASSERT_TRUE(first.IsOpen());
        EXPECT_EQ(first.Exchange("#E"), "#E");
    }
    PtyClient second(sim_->DevicePath());
    ASSERT_TRUE(second.IsOpen());
    EXPECT_EQ(second.Exchange("#F"), "#F");
}

TEST_F(PtyExchangeTest, DisappearMakesTheClientFailAtOnce) {
    StartWith({});
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    EXPECT_EQ(client.Exchange("#E"), "#E");

    sim_->Disappear();
    EXPECT_TRUE(sim_->HasVanished());
    pollfd pfd{client.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
    EXPECT_NE(pfd.revents & (POLLHUP | POLLERR), 0);
    EXPECT_LT(::write(client.fd(), "#", 1), 0);
    EXPECT_FALSE(PtyClient(sim_->DevicePath()).IsOpen());
}

TEST_F(PtyExchangeTest, VanishFaultCutsTheLineOnTheGivenByte) {
    SimOptions options;
    options.vanishAfterBytes = 3;
    StartWith(options);
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    EXPECT_EQ(client.Exchange("#E"), "#E");
    ASSERT_TRUE(client.Write("#"));
    EXPECT_EQ(client.Read(1), "");  // no answer, and no wait for the time-out either
    EXPECT_TRUE(sim_->HasVanished());
    EXPECT_EQ(sim_->BytesToBox(), "#E#");
}

TEST_F(PtyExchangeTest, BuretteDosesInSimulatedTime) {
    SimOptions options;
    options.timeScale = 100.0;  // a 2 s dose takes 20 ms
    options.doseRateMlPerSecond = 0.5;
    StartWith(options);
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    std::string relayed;
    for (const char c : std::string("VDS 1.000\r\nG")) {
        relayed += std::string("#k") + c;
    }
    EXPECT_EQ(client.Exchange(relayed), relayed);

    // Poll as the program does until the ready bit shows.
    bool ready = false;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(client.Exchange("#kI#i"), "#kI#i");
        const std::string first = client.Read(1);
        ASSERT_EQ(first.size(), 1u);
        ready = (static_cast<std::uint8_t>(first[0]) & 0x20) != 0;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(client.Exchange("#i"), "#i");
            ASSERT_EQ(client.Read(1), "0");
        }
    }
    EXPECT_TRUE(ready);
    EXPECT_DOUBLE_EQ(sim_->DispensedMl(), 1.0);
    const std::vector<std::string> commands = sim_->BuretteCommands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "VDS 1.000\r\n");
    EXPECT_EQ(commands[1], "G");
    EXPECT_EQ(commands[2], "I");
}

TEST_F(PtyExchangeTest, AFloodThatIsNeverReadDoesNotBlockTheSimulator) {
    StartWith({});
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    ASSERT_EQ(::fcntl(client.fd(), F_SETFL, O_NONBLOCK), 0);
    const std::string flood(4096, 'A');
    std::size_t sent = 0;
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = ::write(client.fd(), flood.data(), flood.size());
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    EXPECT_GT(sent, 0u);
    sim_->Stop();  // must come back although the line is full both ways
    SUCCEED();
}

TEST(PtyFilesTest, LinkAndLogAreMadeAndTheLinkIsRemoved) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quorvane-sim-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SimOptions options;
    options.linkPath = (dir / "box").string();
    options.trafficLogPath = (dir / "traffic.log").string();
    {
        SimulatedInstrument sim(options);
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        EXPECT_EQ(std::filesystem::read_symlink(options.linkPath), sim.DevicePath());
        PtyClient client(options.linkPath);
        ASSERT_TRUE(client.IsOpen());
        ASSERT_TRUE(client.Write("e"));
        EXPECT_EQ(client.Read(4), "QVB1");
        EXPECT_EQ(client.Exchange("#"), "#");
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(options.linkPath)));
    std::ifstream log(options.trafficLogPath);
    std::ostringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "> 65\n< 51\n< 56\n< 42\n< 31\n> 23\n< 23\n");
    std::filesystem::remove_all(dir);
}

TEST(PtyFilesTest, APathThatIsNotALinkIsLeftAlone) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("quorvane-sim-taken-" + std::to_string(::getpid()));
    std::ofstream(file) << "keep";
    SimOptions options;
    options.linkPath = file.string();
    SimulatedInstrument sim(options);
    std::string error;
    EXPECT_FALSE(sim.Start(&error));
    EXPECT_NE(error.find(file.string()), std::string::npos);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    std::filesystem::remove(file);
}

}  // namespace
