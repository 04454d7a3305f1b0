// The simulator through its real pseudo-terminal, with plain POSIX I/O as a client would.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/analog_encoding.h"
#include "sim/simulated_instrument.h"
#include "sim/unique_fd.h"

namespace {

// Upper limit for one wait. A passing exchange returns as soon as its bytes are there, so a
// generous value costs time just on failure.
constexpr auto kPatience = std::chrono::seconds(5);

// A client on the slave side: writes bytes, reads with a deadline.
class PtyClient {
public:
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. A failed
    // open is not reported here, so callers check IsOpen.
    explicit PtyClient(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    bool IsOpen() const { return fd_.valid(); }

    // One write call without a retry: a short write counts as a failure.
    bool Write(const std::string& bytes) {
        return ::write(fd_.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Up to count bytes, stopping early at the deadline, end of file or an error.
    std::string Read(std::size_t count) {
        std::string got;
        // One deadline covers the whole read, so bytes trickling in can't extend it.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Also keeps a negative time-out away from poll, which would take it as a wait without
            // end.
            if (left.count() <= 0) {
                break;
            }
            pollfd pfd{fd_.get(), POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[64];
            // Capped at what is still wanted, so bytes belonging to the next answer stay on the
            // line for the next Read.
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
        // Takes a single byte per byte written. Whatever follows the echo, such as the data after
        // #D, is left for the caller to read. A missing reply leaves the result short, so the
        // caller's comparison fails.
        std::string replies;
        for (const char c : bytes) {
            if (!Write(std::string(1, c))) {
                break;
            }
            replies += Read(1);
        }
        return replies;
    }

    // The client keeps ownership; callers must not close the descriptor.
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

// "#k" before every character, as the program relays a burette command.
std::string Relayed(const std::string& text) {
    // Three bytes per character: G becomes #kG, and the 12 characters of a VDS line plus G become
    // 36 bytes.
    std::string bytes;
    for (const char c : text) {
        bytes += std::string("#k") + c;
    }
    return bytes;
}

// Owns the simulator and offers the exchanges several tests share. A test's client is a local
// variable, so it closes before the simulator is destroyed.
class PtyExchangeTest : public ::testing::Test {
protected:
    // Returns void because GoogleTest's ASSERT macros need that. Options are fixed at this point;
    // later changes go through the simulator's own setters.
    void StartWith(SimOptions options) {
        sim_ = std::make_unique<SimulatedInstrument>(std::move(options));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    // The program's ready poll: true when the burette's first reply byte has the ready bit.
    bool PollReady(PtyClient& client) {
        // The last i is answered by its echo and then by a burette byte. Exchange takes just the
        // echo, so the burette byte is still waiting for the Read below.
        EXPECT_EQ(client.Exchange("#kI#i"), "#kI#i");
        const std::string first = client.Read(1);
        EXPECT_EQ(first.size(), 1u);
        // The three remaining bytes of the reply must be fetched too, or the next poll would start
        // in the middle of this one.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(client.Exchange("#i"), "#i");
            EXPECT_EQ(client.Read(1), "0");
        }
        return !first.empty() && (static_cast<std::uint8_t>(first[0]) & 0x20) != 0;
    }

    // Input 0 of one "#D", in mV.
    double ReadElectrodeMv(PtyClient& client) {
        EXPECT_EQ(client.Exchange("#D"), "#D");
        const std::string data = client.Read(8);
        EXPECT_EQ(data.size(), 8u);
        // A failed read has been reported above; this guard keeps the indexing below within the
        // string.
        if (data.size() < 2) {
            return 0.0;
        }
        // High byte first: 0x12 followed by 0x34 gives 0x1234. Going through uint8_t stops a
        // signed char from spreading its sign bit into the upper byte.
        const auto count = static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[0]) << 8 |
                                                      static_cast<std::uint8_t>(data[1]));
        return VoltsFromAnalogCount(count) * 1000.0;
    }

    // Waits until the simulator has taken in everything written to it.
    bool WaitForBytesToBox(std::size_t count) {
        // Needed where no answer comes back that a test could wait for. The count is the total
        // since the start, not since this call.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (sim_->BytesToBox().size() < count) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::unique_ptr<SimulatedInstrument> sim_;
};

TEST_F(PtyExchangeTest, GreetingCommandsAndAnalogReadMatchTheLog) {
    SimOptions options;
    // With a scripted value the reading doesn't depend on the chemistry, the lag or the noise.
    options.scriptedPotentialsMv = {123.4};
    StartWith(options);
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());

    // The identification request is the one byte here that isn't echoed: its answer starts
    // directly with Q.
    ASSERT_TRUE(client.Write("e"));
    EXPECT_EQ(client.Read(4), "QVB1");
    EXPECT_EQ(client.Exchange("#E#F"), "#E#F");
    EXPECT_EQ(client.Exchange("#D"), "#D");
    const std::string data = client.Read(8);
    ASSERT_EQ(data.size(), 8u);
    const auto count = static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[0]) << 8 |
                                                  static_cast<std::uint8_t>(data[1]));
    // The potential was rounded to a whole count on its way, so it comes back close to 123.4
    // rather than equal.
    EXPECT_NEAR(VoltsFromAnalogCount(count) * 1000.0, 123.4, 0.08);

    EXPECT_EQ(sim_->BytesToBox(), "e#E#F#D");
    // The box's record must hold exactly what the client read, the raw analog bytes included.
    EXPECT_EQ(sim_->BytesFromBox(), "QVB1#E#F#D" + data);
    EXPECT_EQ(sim_->AnalogReads(), 1);
}

// The inner scope closes the first client before the second opens. With no slave open the master
// side sees a hang-up, and the simulator has to outlast it.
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
    // POLLHUP and POLLERR are reported without being requested, so asking for POLLIN is enough.
    pollfd pfd{client.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
    EXPECT_NE(pfd.revents & (POLLHUP | POLLERR), 0);
    EXPECT_LT(::write(client.fd(), "#", 1), 0);
    EXPECT_FALSE(PtyClient(sim_->DevicePath()).IsOpen());
}

TEST_F(PtyExchangeTest, VanishFaultCutsTheLineOnTheGivenByte) {
    SimOptions options;
    // The #E pair uses up two bytes. The next # is the third: it is still recorded as received,
    // but its echo is never sent.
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

TEST_F(PtyExchangeTest, GreetingMayCarryExtraBytes) {
    SimOptions options;
    options.greeting = "QVB1XY";
    StartWith(options);
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    ASSERT_TRUE(client.Write("e"));
    EXPECT_EQ(client.Read(6), "QVB1XY");
    // A greeting byte still unread would be taken for the first echo here, and the comparison
    // would fail.
    EXPECT_EQ(client.Exchange("#E"), "#E");  // nothing more was left on the line
}

TEST_F(PtyExchangeTest, SilentAfterDosesFaultStopsAllAnswers) {
    SimOptions options;
    // Dosing at once means the dose is over when the G has been handled, so the fault is in force
    // from the next byte on. The echo of the G itself still arrives.
    options.doseRateMlPerSecond = 0.0;
    options.silentAfterDoses = 1;
    StartWith(options);
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    const std::string dose = Relayed("VDS 1.000\r\nG");
    EXPECT_EQ(client.Exchange(dose), dose);

    // The box takes the bytes in and answers none of them; the traffic shows both at once.
    const std::string answered = sim_->BytesFromBox();
    ASSERT_TRUE(client.Write("e#E#D"));
    // The dose is 36 bytes and the new ones are 5, so this waits for 41. Comparing earlier could
    // pass merely because the box hadn't read them yet.
    ASSERT_TRUE(WaitForBytesToBox(dose.size() + 5));
    EXPECT_EQ(sim_->BytesFromBox(), answered);
    EXPECT_FALSE(sim_->HasVanished());  // silent, not gone
}

TEST_F(PtyExchangeTest, ReadyAfterFaultKeepsTheBurettePastItsDose) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    // Far longer than the test can last, so the burette can't become ready by waiting. The delay
    // counts from a go, which is why the first poll still succeeds.
    options.readyAfterSeconds = 1e6;
    StartWith(options);
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    EXPECT_TRUE(PollReady(client));  // nothing dosed yet
    const std::string dose = Relayed("VDS 1.000\r\nG");
    EXPECT_EQ(client.Exchange(dose), dose);
    EXPECT_DOUBLE_EQ(sim_->DispensedMl(), 1.0);
    EXPECT_FALSE(PollReady(client));
}

TEST_F(PtyExchangeTest, BufferPhCanBeSetWhileServing) {
    SimOptions options;
    // Without noise and lag each reading is the equilibrium value itself, so a change of buffer
    // shows in the very next one.
    options.noiseMv = 0.0;
    options.settleTauSeconds = 0.0;
    StartWith(options);
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    const TitrationChemistry chemistry;
    // Rounding to the nearest count is off by at most half a count, which makes this the tightest
    // tolerance that holds.
    constexpr double kHalfCountMv = kAnalogVoltsPerCount * 1000.0 / 2.0;
    EXPECT_NEAR(ReadElectrodeMv(client), EquilibriumPotentialMv(chemistry, 0.0), kHalfCountMv);
    sim_->SetBufferPh(7.0);
    EXPECT_NEAR(ReadElectrodeMv(client), PotentialMvAtPh(chemistry, 7.0), kHalfCountMv);
    sim_->SetBufferPh(std::nullopt);
    EXPECT_NEAR(ReadElectrodeMv(client), EquilibriumPotentialMv(chemistry, 0.0), kHalfCountMv);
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
        // ASSERT rather than EXPECT: once the exchange is out of step, more polling would just
        // repeat the failure until the deadline.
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
    // The number of polls depends on timing, so the list has a minimum length: the volume, the go
    // and at least one inquiry.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "VDS 1.000\r\n");
    EXPECT_EQ(commands[1], "G");
    EXPECT_EQ(commands[2], "I");
}

TEST_F(PtyExchangeTest, AFloodThatIsNeverReadDoesNotBlockTheSimulator) {
    StartWith({});
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    // Without this the client's own write would block once the line is full, and the test would
    // hang before it reached Stop.
    ASSERT_EQ(::fcntl(client.fd(), F_SETFL, O_NONBLOCK), 0);
    const std::string flood(4096, 'A');
    std::size_t sent = 0;
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = ::write(client.fd(), flood.data(), flood.size());
        // A full line makes write return -1, which must not be added to the unsigned total.
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    EXPECT_GT(sent, 0u);
    sim_->Stop();  // must come back although the line is full both ways
    SUCCEED();
}

// A slow box: long enough that a client writing back to back is always faster.
constexpr auto kReplyDelay = std::chrono::milliseconds(50);

// The option takes milliseconds as a plain double, so the typed constant is converted here and the
// tests can compare against the same value.
SimOptions SlowBox() {
    SimOptions options;
    options.replyDelayMs = static_cast<double>(kReplyDelay.count());
    return options;
}

struct DelayCase {
    const char* name;
    std::string before;  // exchanged first, one byte at a time
    char byte;
    std::size_t answerBytes;  // everything the box sends for the byte
};

// The base fixture already derives from Test, so just the parameter interface is added;
// TestWithParam would bring in Test a second time.
class PtyReplyDelayTest : public PtyExchangeTest,
                          public ::testing::WithParamInterface<DelayCase> {};

TEST_P(PtyReplyDelayTest, NoAnswerByteLeavesBeforeTheDelay) {
    StartWith(SlowBox());
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    EXPECT_EQ(client.Exchange(GetParam().before), GetParam().before);

    // Taken before the write, while the other time is taken after the read. Scheduling can
    // therefore only lengthen the measured span, and a busy machine can't make the check fail.
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Write(std::string(1, GetParam().byte)));
    const std::string first = client.Read(1);
    const auto firstReadable = std::chrono::steady_clock::now();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_GE(firstReadable - written, kReplyDelay);
    const std::string answer = first + client.Read(GetParam().answerBytes - 1);
    EXPECT_EQ(answer.size(), GetParam().answerBytes);
    const std::string fromBox = sim_->BytesFromBox();
    // The record also holds the echoes of the bytes exchanged first, so its tail is compared.
    EXPECT_EQ(fromBox.substr(fromBox.size() - answer.size()), answer);
    EXPECT_EQ(sim_->BytesReceivedWhileOwing(), 0);
}

// The echo is one byte and the identification four without an echo. The burette byte is an echo
// plus one byte, and the analog inputs an echo plus 8 bytes, 9 in all.
INSTANTIATE_TEST_SUITE_P(Cases, PtyReplyDelayTest,
                         ::testing::Values(DelayCase{"Echo", "", '#', 1},
                                           DelayCase{"Identification", "", 'e', 4},
                                           DelayCase{"BuretteByte", "#", 'i', 2},
                                           DelayCase{"AnalogInputs", "#", 'D', 9}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Bytes written together, then the answers read, burst after burst.
struct Burst {
    std::string written;
    std::size_t answerBytes;
};

// The first count is of bytes that arrived while an earlier answer was outstanding; the second is
// the highest number of answer bytes outstanding at once.
struct PacingCase {
    const char* name;
    bool silent;
    std::vector<Burst> bursts;
    int bytesReceivedWhileOwing;
    int maxBytesOwed;
};

class PtyPacingTest : public PtyExchangeTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(PtyPacingTest, TheBoxCountsBytesWrittenBeforeTheAnswer) {
    SimOptions options = SlowBox();
    options.silentBox = GetParam().silent;
    StartWith(options);
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    std::size_t written = 0;
    for (const Burst& burst : GetParam().bursts) {
        ASSERT_TRUE(client.Write(burst.written));
        // Reading the complete answer settles the debt before the next burst, so counts from
        // different bursts add up while the peak doesn't.
        EXPECT_EQ(client.Read(burst.answerBytes).size(), burst.answerBytes);
        written += burst.written.size();
    }
    // A silent box answers nothing, so reading zero bytes returns at once and the counters could
    // be looked at too early.
    ASSERT_TRUE(WaitForBytesToBox(written));
    EXPECT_EQ(sim_->BytesReceivedWhileOwing(), GetParam().bytesReceivedWhileOwing);
    EXPECT_EQ(sim_->MaxBytesOwed(), GetParam().maxBytesOwed);
}

// For #E the E arrives while one byte is owed, so the count is 1 and the peak 2. The burst #F#
// then adds two early bytes, for a count of 3, and owes three. For e# the # comes while four are
// owed, which makes five.
INSTANTIATE_TEST_SUITE_P(
    Cases, PtyPacingTest,
    ::testing::Values(
        PacingCase{"EachEchoAwaited", false, {{"#", 1}, {"E", 1}, {"#", 1}, {"F", 1}}, 0, 1},
        PacingCase{"IdentificationAwaited", false, {{"e", 4}, {"#", 1}}, 0, 4},
        PacingCase{"AnalogInputsAwaited", false, {{"#", 1}, {"D", 9}, {"#", 1}}, 0, 9},
        PacingCase{"TwoBytesAtOnce", false, {{"#E", 2}}, 1, 2},
        PacingCase{"EveryEarlyByteCounts", false, {{"#E", 2}, {"#F#", 3}}, 3, 3},
        PacingCase{"ByteBeforeTheIdentification", false, {{"e#", 5}}, 1, 5},
        PacingCase{"SilentBoxOwesNothing", true, {{"e#E", 0}}, 0, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The position counts bytes sent by the box, starting at 1; 0 switches the stray bytes off.
struct StrayCase {
    const char* name;
    int afterSentBytes;
    int count;
    std::uint8_t value;
    std::vector<std::string> answers;  // to "e", "#" and "E", worked by hand
};

class PtyStrayTest : public PtyExchangeTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(PtyStrayTest, StrayBytesFollowTheNthSentByte) {
    SimOptions options;
    options.strayAfterSentBytes = GetParam().afterSentBytes;
    options.strayByteCount = GetParam().count;
    options.strayByteValue = GetParam().value;
    StartWith(options);
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    const std::string sent = "e#E";
    std::string answers;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_TRUE(client.Write(sent.substr(i, 1)));
        // The expected answer already includes the stray bytes, so one left out or put in the
        // wrong place shows at the byte that caused it.
        EXPECT_EQ(client.Read(GetParam().answers[i].size()), GetParam().answers[i]);
        answers += GetParam().answers[i];
    }
    EXPECT_EQ(sim_->BytesFromBox(), answers);  // nothing more, nothing elsewhere
}

// The regular answers are QVB1, # and E, six bytes in all. Position 1 thus falls inside the
// identification, 4 at its end, 5 after the # and 6 after the E. The zero byte needs the string
// constructor with a length, since a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Cases, PtyStrayTest,
    ::testing::Values(StrayCase{"Never", 0, 1, 0x5A, {"QVB1", "#", "E"}},
                      StrayCase{"AfterTheFirst", 1, 1, 0x5A, {"QZVB1", "#", "E"}},
                      StrayCase{"AfterTheIdentification", 4, 2, 0x5A, {"QVB1ZZ", "#", "E"}},
                      StrayCase{"AfterAnEcho", 5, 1, 0x00, {"QVB1", std::string("#\0", 2), "E"}},
                      StrayCase{"AfterTheLast", 6, 3, '?', {"QVB1", "#", "E???"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PtyExchangeTest, InjectedStrayBytesGoAheadOfADelayedAnswerAndAreNotOwed) {
    StartWith(SlowBox());
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    ASSERT_TRUE(client.Write("#"));
    // The # has to be taken in first, so that its echo is pending when the stray bytes are
    // injected. They must go in within the 50 ms delay to come out ahead of it.
    ASSERT_TRUE(WaitForBytesToBox(1));
    sim_->InjectStrayBytes(2, 0x17);
    EXPECT_EQ(client.Read(3), "\x17\x17#");
    EXPECT_EQ(client.Exchange("E"), "E");
    EXPECT_EQ(sim_->BytesFromBox(), "\x17\x17#E");
    // The E was sent after the echo had been read, so nothing was owed any more; the stray bytes
    // don't enter the count.
    EXPECT_EQ(sim_->BytesReceivedWhileOwing(), 0);
}

TEST_F(PtyExchangeTest, SetSilentStopsTheAnswersButNotTheBurette) {
    StartWith({});
    PtyClient client(sim_->DevicePath());
    ASSERT_TRUE(client.IsOpen());
    EXPECT_EQ(client.Exchange("#E"), "#E");

    sim_->SetSilent(true);
    ASSERT_TRUE(client.Write("#kI"));
    // Two bytes from the first exchange plus these three.
    ASSERT_TRUE(WaitForBytesToBox(5));
    EXPECT_EQ(sim_->BytesFromBox(), "#E");
    EXPECT_EQ(sim_->BuretteCommands(), (std::vector<std::string>{"I"}));

    sim_->SetSilent(false);
    // Answers suppressed during the silence are dropped, not saved up: a late one would turn up
    // here as a wrong echo.
    EXPECT_EQ(client.Exchange("#F"), "#F");  // nothing was left on the line
    EXPECT_EQ(sim_->BytesFromBox(), "#E#F");
}

TEST(PtyFilesTest, LinkAndLogAreMadeAndTheLinkIsRemoved) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quorvane-sim-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SimOptions options;
    options.linkPath = (dir / "box").string();
    options.trafficLogPath = (dir / "traffic.log").string();
    {
        // Lives in an inner scope because the link is removed when the simulator is destroyed, and
        // the log is read after that.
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
    // symlink_status looks at the link itself. A plain exists would follow it and also report
    // false for a dangling link that had been left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(options.linkPath)));
    std::ifstream log(options.trafficLogPath);
    std::ostringstream text;
    text << log.rdbuf();
    // One byte per line in hexadecimal, > for bytes to the box and < for bytes from it: 65 is e,
    // 51 56 42 31 is QVB1 and 23 is #.
    EXPECT_EQ(text.str(), "> 65\n< 51\n< 56\n< 42\n< 31\n> 23\n< 23\n");
    std::filesystem::remove_all(dir);
}

TEST(PtyFilesTest, APathThatIsNotALinkIsLeftAlone) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("quorvane-sim-taken-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // simulator meets it.
    std::ofstream(file) << "keep";
    SimOptions options;
    options.linkPath = file.string();
    SimulatedInstrument sim(options);
    std::string error;
    EXPECT_FALSE(sim.Start(&error));
    // The message has to name the path, so that a user can tell which file is in the way.
    EXPECT_NE(error.find(file.string()), std::string::npos);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    std::filesystem::remove(file);
}

}  // namespace
