// The simulator through its real pseudo-terminal, with plain POSIX I/O as a client would.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

}  // namespace
