/*
 * Drives the global g_serialPort against a pseudo-terminal or the box simulator, and checks
 * opening, time-outs, writes, stops, a lost device and the serial trace. Waits are measured on the
 * fixture's clock, so time-outs of seconds are compared to the exact millisecond, while the bytes
 * really travel through the terminal. Because the two are independent, bytes are first seen queued
 * on the line before the port is asked to read them. The trace tests reuse the same line and
 * compare whole lines of standard error.
 */
#include "instrument/serial_port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "instrument/serial_trace.h"
#include "tests/instrument/instrument_fixture.h"
#include "tests/instrument/test_line.h"

namespace {

constexpr std::uint32_t kBaud = 57600;
constexpr std::uint8_t kDataBits = 8;

class SerialPortTest : public InstrumentTest {
protected:
    // Port 0 is pointed at the line before Open looks it up. The ASSERTs here only leave this
    // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end the test as well.
    void OpenOnTestLine() {
        ASSERT_TRUE(m_line.IsOpen());
        SetComPortDevice(0, m_line.DevicePath());
        ASSERT_EQ(g_serialPort.Open(0, kBaud, kDataBits), 0);
        // SendQueued waits in real time until the slave side holds the bytes; the test clock can
        // move on at once, and a read might otherwise find nothing there.
        m_clock.m_send = [this](const std::string& bytes) {
            ASSERT_TRUE(m_line.SendQueued(bytes));
        };
        // Taken after Open, so its settling waits do not count in ElapsedMs.
        m_startMs = ClockMs();
    }

    std::int64_t ElapsedMs() const { return ClockMs() - m_startMs; }

    TestLine m_line;
    std::int64_t m_startMs = 0;
};

TEST_F(SerialPortTest, MissingDeviceFailsAndActsAsClosed) {
    SetComPortDevice(0, "/dev/quorvane-no-such-device");
    EXPECT_EQ(g_serialPort.Open(0, kBaud, kDataBits), 1);
    EXPECT_EQ(g_serialPort.m_bOpen, 0);

    g_serialPort.WriteByte('x');
    EXPECT_EQ(g_serialPort.ReadByte(), 255);
    char buffer[4] = {'w', 'x', 'y', 'z'};
    // Zero means the read failed outright. A read that merely times out returns nonzero, as
    // BlockReadTest checks, and LastReadCount then tells how much came.
    EXPECT_EQ(g_serialPort.ReadBytes(buffer, 4), 0);
    EXPECT_EQ(std::memcmp(buffer, "wxyz", 4), 0) << "a closed port leaves the buffer alone";
    EXPECT_EQ(ClockMs(), 0) << "nothing waits on a closed port";
    EXPECT_EQ(TakeLinkFault(), LinkFault::kDeviceLost);
    g_serialPort.Close();  // closing a closed port does nothing
}

TEST_F(SerialPortTest, SecondOpenOfABusyPortFailsCleanly) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_EQ(g_serialPort.Open(0, kBaud, kDataBits), 0);

    CSerialPort other;
    EXPECT_EQ(other.Open(0, kBaud, kDataBits), 1);
    EXPECT_EQ(other.m_bOpen, 0);

    // The first owner keeps its line.
    g_serialPort.WriteByte('#');
    EXPECT_EQ(g_serialPort.ReadByte(), '#');
    // Exactly one byte reached the box, so the refused second open put nothing on the line.
    EXPECT_EQ(m_sim->BytesToBox(), "#");
}

TEST_F(SerialPortTest, OpenWithoutCloseKeepsTheOldHandle) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_EQ(g_serialPort.Open(0, kBaud, kDataBits), 0);
    // Open on an object that is already open is refused and does not replace the connection; after
    // Close the same call succeeds.
    EXPECT_EQ(g_serialPort.Open(0, kBaud, kDataBits), 1) << "the caller closes first";
    g_serialPort.Close();
    EXPECT_EQ(g_serialPort.Open(0, kBaud, kDataBits), 0);
}

TEST_F(SerialPortTest, ClosedPortCanBeOpenedAgain) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_EQ(g_serialPort.Open(0, kBaud, kDataBits), 0);
    g_serialPort.Close();
    EXPECT_EQ(g_serialPort.m_bOpen, 0);
    ASSERT_EQ(g_serialPort.Open(0, kBaud, kDataBits), 0);
    g_serialPort.WriteByte('#');
    EXPECT_EQ(g_serialPort.ReadByte(), '#');
}

TEST_F(SerialPortTest, OpenSettlesTwiceAndWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    // Two waits of 300 ms, so a successful Open takes 600 ms of clock time.
    EXPECT_EQ(m_clock.m_sleepsMs, (std::vector<std::int64_t>{300, 300}));
    EXPECT_EQ(m_line.Received(), "");
}

TEST_F(SerialPortTest, OpenDiscardsWhatTheDeviceSentBefore) {
    m_line.Send("before the purge");
    ASSERT_TRUE(m_line.WaitUntilQueued(16));
    // Open settles twice; bytes that come after the purge, during the second settle, are
    // drained: all of them, more than one 1024-byte read would take.
    constexpr int kLateBytes = 3000;
    // With reads of 1024 bytes, 3000 late bytes need three of them (1024 + 1024 + 952), so a
    // single read in Open would leave some 'j' behind.
    m_clock.m_onSleep = [this] {
        if (m_clock.m_sleeps == 1) {
            m_line.Send(std::string(kLateBytes, 'j'));
            EXPECT_TRUE(m_line.WaitUntilQueued(kLateBytes));
        }
    };
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    m_clock.m_onSleep = nullptr;
    ASSERT_TRUE(m_line.SendQueued("A"));
    // Anything left over would be read first: a 'b' from before the purge or a 'j' from after it.
    EXPECT_EQ(g_serialPort.ReadByte(), 'A');
    EXPECT_EQ(m_line.Received(), "") << "opening writes nothing to the line";
}

TEST_F(SerialPortTest, ByteFFReadsAs255) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    // The length is given because the second byte is zero, where a plain C string would end.
    ASSERT_TRUE(m_line.SendQueued(std::string("\xFF\x00", 2)));
    EXPECT_EQ(g_serialPort.ReadByte(), 255);
    // ReadByte returns 255 both for a received FF and for silence; only LastReadCount tells them
    // apart, 1 here and 0 in the next test.
    EXPECT_EQ(g_serialPort.LastReadCount(), 1u) << "a byte that came, not a time-out";
    EXPECT_EQ(g_serialPort.ReadByte(), 0);
    EXPECT_EQ(ElapsedMs(), 0);
}

TEST_F(SerialPortTest, SilentDeviceReads255AfterThreeSeconds) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    EXPECT_EQ(g_serialPort.ReadByte(), 255);
    EXPECT_EQ(g_serialPort.LastReadCount(), 0u);
    // The total limit for one byte: 2000 * 1 + 1000 ms.
    EXPECT_EQ(ElapsedMs(), 3000);
    EXPECT_EQ(g_serialPort.m_bOpen, 1) << "silence is not a lost device";
    EXPECT_EQ(TakeLinkFault(), LinkFault::kNone) << "the protocol decides what silence means";
}

// A block read of n bytes ends after 2000 n + 1000 ms in all, or 2000 ms after the last
// byte received; the bytes not received leave the buffer as it was.
struct BlockRead {
    const char* name;
    // At most 4, the size of the test's buffer.
    std::uint32_t count;
    std::map<std::int64_t, std::string> arrivals;  // clock ms after the read began -> bytes
    std::int64_t expectedMs;
    // All four characters of the buffer afterwards, with the original "wxyz" wherever nothing
    // arrived: "abyz" after two bytes.
    const char* expectedBuffer;
    std::uint32_t expectedCount;
};

class BlockReadTest : public SerialPortTest, public ::testing::WithParamInterface<BlockRead> {};

TEST_P(BlockReadTest, EndsAtTheFirstTimeOut) {
    const BlockRead& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    for (const auto& [atMs, bytes] : c.arrivals) {
        // The clock wants absolute times: with the clock at 600 after Open, an arrival at 1500 is
        // due at 2100.
        m_clock.m_arrivals[m_startMs + atMs] = bytes;
    }
    char buffer[4] = {'w', 'x', 'y', 'z'};
    EXPECT_NE(g_serialPort.ReadBytes(buffer, c.count), 0) << "a time-out is not a failure";
    EXPECT_EQ(std::string(buffer, 4), c.expectedBuffer);
    EXPECT_EQ(g_serialPort.LastReadCount(), c.expectedCount);
    EXPECT_EQ(ElapsedMs(), c.expectedMs);
}

// For four bytes the total limit is 2000 * 4 + 1000 = 9000 ms. The interval limit starts only with
// the first byte, so a first byte at 7500 is still accepted; the next at 8500 would allow waiting
// until 10500, but the total ends the read at 9000. With arrivals at 0, 1500 and 3000 the interval
// ends it first, at 3000 + 2000 = 5000. A full block returns at once, at 2500 in the last case.
INSTANTIATE_TEST_SUITE_P(
    Timeouts, BlockReadTest,
    ::testing::Values(BlockRead{"OneByteSilent", 1, {}, 3000, "wxyz", 0},
                      BlockRead{"FourBytesSilent", 4, {}, 9000, "wxyz", 0},
                      BlockRead{"IntervalAfterTwoBytes", 4, {{0, "ab"}}, 2000, "abyz", 2},
                      BlockRead{"IntervalRestartsWithEachByte",
                                4,
                                {{0, "a"}, {1500, "b"}, {3000, "c"}},
                                5000,
                                "abcz",
                                3},
                      BlockRead{
                          "TotalEndsALateStart", 4, {{7500, "a"}, {8500, "b"}}, 9000, "abyz", 2},
                      BlockRead{"AllFourArrive", 4, {{1000, "ab"}, {2500, "cd"}}, 2500, "abcd", 4}),
    ParamName());

// A stuck write costs 4000 ms and notes kNoAnswer but leaves the port open. The byte must be
// thrown away, not left in the output queue, or it would go out ahead of the next command once the
// line moves again.
TEST_F(SerialPortTest, WriteTheDeviceDoesNotTakeIsAbandonedAfterFourSeconds) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    m_line.HoldOutput(true);
    g_serialPort.WriteByte('x');
    EXPECT_EQ(ElapsedMs(), 4000);
    EXPECT_EQ(g_serialPort.m_bOpen, 1);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kNoAnswer);
    m_line.HoldOutput(false);
    g_serialPort.WriteByte('y');
    // Queued only after the write, since a write drains whatever input is already waiting.
    ASSERT_TRUE(m_line.SendQueued("r"));
    EXPECT_EQ(g_serialPort.ReadByte(), 'r');  // the write went before this reply was read
    EXPECT_EQ(m_line.Received(), "y") << "the abandoned byte is never sent late";
}

// A stop does not cut a read short: it comes at 1234 ms, the reply at 2000 ms is still inside the
// 3000 ms limit, and so the exchange completes and the port has not given up.
TEST_F(SerialPortTest, AStopLetsTheReplyOnItsWayBeRead) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    m_clock.m_arrivals[m_startMs + 2000] = "r";
    m_clock.m_stopAtMs = m_startMs + 1234;
    EXPECT_EQ(g_serialPort.ReadByte(), 'r');
    EXPECT_EQ(ElapsedMs(), 2000);
    EXPECT_TRUE(StopRequested());
    EXPECT_FALSE(g_serialPort.GivenUp());
}

// The same stop at 1234 ms, but with no reply. The time-out under a stop makes the port give up:
// writes are then dropped and reads return 255 at once, so the elapsed time stays at 3000.
// Clearing the stop is enough to end this state; the port stayed open and needs no new Open.
TEST_F(SerialPortTest, AReplyMissingUnderAStopGivesUpUntilTheStopIsCleared) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    m_clock.m_stopAtMs = m_startMs + 1234;
    EXPECT_EQ(g_serialPort.ReadByte(), 255);
    EXPECT_EQ(ElapsedMs(), 3000) << "the read's own time-out, not the stop, ends it";
    EXPECT_TRUE(g_serialPort.GivenUp());
    g_serialPort.WriteByte('x');
    EXPECT_EQ(g_serialPort.ReadByte(), 255);
    EXPECT_EQ(ElapsedMs(), 3000) << "nothing waits for a silent box under a stop";
    EXPECT_EQ(m_line.Received(), "") << "nothing is written to it either";
    ClearStopRequest();
    g_serialPort.WriteByte('y');
    EXPECT_EQ(m_line.Received(), "y") << "the next exchange tries the box again";
    EXPECT_EQ(g_serialPort.m_bOpen, 1);
}

TEST_F(SerialPortTest, InputWaitingBeforeAWriteIsDrainedAsStray) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    ASSERT_TRUE(m_line.SendQueued("junk"));
    // BytesDrained is a running count, so the test compares the difference: the four bytes of
    // "junk".
    const std::uint64_t drainedBefore = g_serialPort.BytesDrained();
    g_serialPort.WriteByte('x');
    EXPECT_EQ(g_serialPort.BytesDrained() - drainedBefore, 4u);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kStrayInput);
    ASSERT_TRUE(m_line.SendQueued("r"));
    EXPECT_EQ(g_serialPort.ReadByte(), 'r') << "the reply, not the junk";
    EXPECT_EQ(m_line.Received(), "x");
}

TEST_F(SerialPortTest, VanishedDeviceClosesThePort) {
    SimOptions options;
    options.scriptedPotentialsMv = {100.0};
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_sim->Disappear();

    // Every byte reads as 255 without waiting for time-outs: the port is closed at the
    // first failure.
    const std::int64_t start = ClockMs();
    // ReadPotential still returns a number, the one that data bytes of 255 convert to. Only the
    // noted fault tells a caller that it is no reading.
    EXPECT_DOUBLE_EQ(ReadPotential(0), -2.5642132469635626);
    EXPECT_EQ(ClockMs(), start);
    EXPECT_EQ(g_serialPort.m_bOpen, 0);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kDeviceLost);
    g_serialPort.Close();
}

class SerialTraceTest : public SerialPortTest {
protected:
    // The switch outlives a test, so it is turned off here too, in case a test ends before doing
    // so itself.
    void TearDown() override {
        SetSerialTrace(false);
        SerialPortTest::TearDown();
    }

    // The lines traced while run runs, on a clock that starts at 12.345 s.
    template <class Run>
    std::vector<std::string> TracedLines(Run run) {
        // Moving the clock makes m_startMs stale when the line was opened earlier, so ElapsedMs
        // means nothing inside run.
        m_clock.m_nowMs = 12345;
        SetSerialTrace(true);
        ::testing::internal::CaptureStderr();
        // The run must not capture stderr itself, since GoogleTest allows one capture at a time.
        run();
        SetSerialTrace(false);
        std::istringstream text(::testing::internal::GetCapturedStderr());
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(SerialTraceTest, EveryByteBothWaysEscapedAndTimed) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    const std::vector<std::string> lines = TracedLines([this] {
        g_serialPort.WriteByte('e');
        // A printable byte, a control character, a byte above 7F and the quote that must itself be
        // escaped.
        ASSERT_TRUE(m_line.SendQueued("Q\r\x80'"));
        char reply[4];
        g_serialPort.ReadBytes(reply, 4);
        // Nothing is left to read, so this one waits its 3000 ms: from 12.345 to 15.345.
        g_serialPort.ReadByte();
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"  12.345 > 65 'e'", "  12.345 < 51 'Q'",
                                               "  12.345 < 0D '\\r'", "  12.345 < 80 '\\x80'",
                                               "  12.345 < 27 '\\''",
                                               "  15.345 ! read timed out after 0 of 1 bytes"}));
}

// The purge drops "z" without a trace line, while "j", which comes after it, is read and traced as
// discarded. Its time is the start plus both settles: 12.345 + 0.600 = 12.945.
TEST_F(SerialTraceTest, OpenAndCloseAndTheBytesOpenDiscards) {
    m_line.Send("z");
    ASSERT_TRUE(m_line.WaitUntilQueued(1));
    m_clock.m_onSleep = [this] {
        if (m_clock.m_sleeps == 1) {
            EXPECT_TRUE(m_line.SendQueued("j"));
        }
    };
    const std::vector<std::string> lines = TracedLines([this] {
        ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
        g_serialPort.Close();
    });
    EXPECT_EQ(lines,
              (std::vector<std::string>{"  12.345 ! open " + m_line.DevicePath(),
                                        "  12.945 < 6A 'j' (discarded)", "  12.945 ! close"}));
}

TEST_F(SerialTraceTest, SilentWhenOff) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    SetSerialTrace(false);
    ::testing::internal::CaptureStderr();
    g_serialPort.WriteByte('e');
    // This read times out, which would give a "!" line if the trace were on.
    g_serialPort.ReadByte();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
