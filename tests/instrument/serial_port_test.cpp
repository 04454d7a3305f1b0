#include "instrument/serial_port.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/instrument/instrument_fixture.h"
#include "tests/instrument/test_line.h"

namespace {

constexpr std::uint32_t kBaud = 57600;
constexpr std::uint8_t kDataBits = 8;

class SerialPortTest : public InstrumentTest {
protected:
    void OpenOnTestLine() {
        ASSERT_TRUE(m_line.IsOpen());
        SetComPortDevice(0, m_line.DevicePath());
        ASSERT_EQ(g_serialPort.Open(0, kBaud, kDataBits), 0);
    }

    TestLine m_line;
};

TEST_F(SerialPortTest, MissingDeviceFailsAndActsAsClosed) {
    SetComPortDevice(0, "/dev/quorvane-no-such-device");
    EXPECT_EQ(g_serialPort.Open(0, kBaud, kDataBits), 1);
    EXPECT_EQ(g_serialPort.m_bOpen, 0);

    g_serialPort.WriteByte('x');
    EXPECT_EQ(g_serialPort.ReadByte(), 255);
    char buffer[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(g_serialPort.ReadBytes(buffer, 4), 0);
    EXPECT_EQ(std::memcmp(buffer, "wxyz", 4), 0) << "a closed port leaves the buffer alone";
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
    EXPECT_EQ(m_sim->BytesToBox(), "#");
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

TEST_F(SerialPortTest, OpenDiscardsWhatTheDeviceSentBefore) {
    m_line.Send("before the purge");
    ASSERT_TRUE(m_line.WaitUntilQueued(16));
    // Open settles twice; bytes that come after the purge, during the second settle, are
    // drained: all of them, more than one 1024-byte read would take.
    constexpr int kLateBytes = 3000;
    m_clock.m_onSleep = [this] {
        if (m_clock.m_sleeps == 1) {
            m_line.Send(std::string(kLateBytes, 'j'));
            EXPECT_TRUE(m_line.WaitUntilQueued(kLateBytes));
        }
    };
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    m_clock.m_onSleep = nullptr;
    m_line.Send("A");
    EXPECT_EQ(g_serialPort.ReadByte(), 'A');
    EXPECT_EQ(m_line.Received(), "") << "opening writes nothing to the line";
}

TEST_F(SerialPortTest, ByteFFReadsAs255) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    m_line.Send(std::string("\xFF\x00", 2));
    EXPECT_EQ(g_serialPort.ReadByte(), 255);
    EXPECT_EQ(g_serialPort.ReadByte(), 0);
}

TEST_F(SerialPortTest, ShortBlockReadKeepsTheRestOfTheBuffer) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    m_line.Send("ab");
    char buffer[4] = {'w', 'x', 'y', 'z'};
    EXPECT_NE(g_serialPort.ReadBytes(buffer, 4), 0) << "a time-out is not a failure";
    EXPECT_EQ(std::memcmp(buffer, "abyz", 4), 0);
}

TEST_F(SerialPortTest, SilentDeviceReads255) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTestLine());
    EXPECT_EQ(g_serialPort.ReadByte(), 255);
    EXPECT_EQ(g_serialPort.m_bOpen, 1) << "silence is not a lost device";
}

TEST_F(SerialPortTest, VanishedDeviceClosesThePort) {
    SimOptions options;
    options.scriptedPotentialsMv = {100.0};
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_sim->Disappear();

    // Every byte reads as 255 without waiting for time-outs: the port is closed at the
    // first failure.
    EXPECT_DOUBLE_EQ(ReadPotential(0), -2.5642132469635626);
    EXPECT_EQ(g_serialPort.m_bOpen, 0);
    g_serialPort.Close();
}

}  // namespace
