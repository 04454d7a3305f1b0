#include "instrument/box_protocol.h"

#include <gtest/gtest.h>

#include "tests/instrument/instrument_fixture.h"

namespace {

using BoxProtocolTest = InstrumentTest;

TEST_F(BoxProtocolTest, ConnectGreetsThenSetsTheModes) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_EQ(InstrumentConnect(), kConnectOk);
    // The greeting alone has no reply byte: its answer is the identification, read whole.
    EXPECT_EQ(Traffic(), ">e<Q<V<B<1>#<#>E<E>#<#>F<F");
    EXPECT_EQ(g_serialPort.m_bOpen, 1);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kNone);
}

TEST_F(BoxProtocolTest, ConnectWaitsForTheLineAndTheGreeting) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_EQ(InstrumentConnect(), kConnectOk);
    // Open settles twice; then 0.2 s before the greeting and 1 s for its answer.
    EXPECT_EQ(m_clock.m_sleepsMs, (std::vector<std::int64_t>{300, 300, 200, 1000}));
    // And a tenth of a second to see that nothing follows the identification.
    EXPECT_EQ(ClockMs(), 1900);
}

// Connecting again must close first: the port is opened exclusively, so opening it over
// the old handle would fail.
TEST_F(BoxProtocolTest, SecondConnectClosesAndReopensThePort) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_EQ(InstrumentConnect(), kConnectOk);
    ClearTraffic();
    ASSERT_EQ(InstrumentConnect(), kConnectOk);
    EXPECT_EQ(Traffic(), ">e<Q<V<B<1>#<#>E<E>#<#>F<F");
    EXPECT_EQ(m_clock.m_sleepsMs.size(), 8u) << "the second Open settled the line again";
}

struct ConnectFailure {
    const char* name;
    const char* greeting;  // nullptr: no device at all
    bool silent;
    int vanishAfterBytes;
    int expected;
    LinkFault fault;
};

class ConnectFailureTest : public InstrumentTest,
                           public ::testing::WithParamInterface<ConnectFailure> {};

TEST_P(ConnectFailureTest, ReportsItsCodeAndClosesThePort) {
    const ConnectFailure& c = GetParam();
    if (c.greeting) {
        SimOptions options;
        options.greeting = c.greeting;
        options.silentBox = c.silent;
        options.vanishAfterBytes = c.vanishAfterBytes;
        ASSERT_NO_FATAL_FAILURE(StartSim(options));
    } else {
        SetComPortDevice(0, "/dev/quorvane-no-such-device");
    }
    EXPECT_EQ(InstrumentConnect(), c.expected);
    EXPECT_EQ(g_serialPort.m_bOpen, 0) << "not left open and locked to other programs";
    EXPECT_EQ(TakeLinkFault(), c.fault);
    if (m_sim) {
        EXPECT_EQ(m_sim->BytesToBox(), "e") << "no mode commands after a bad greeting";
        // And the device can be had again at once.
        CSerialPort other;
        EXPECT_EQ(other.Open(0, 57600, 8), c.vanishAfterBytes ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ConnectFailureTest,
    ::testing::Values(
        ConnectFailure{"MissingDevice", nullptr, false, 0, kConnectNoPort, LinkFault::kDeviceLost},
        ConnectFailure{"WrongLastByte", "QVB2", false, 0, kConnectWrongGreeting,
                       LinkFault::kBadReply},
        ConnectFailure{"WrongFirstByte", "XVB1", false, 0, kConnectWrongGreeting,
                       LinkFault::kBadReply},
        ConnectFailure{"ShortGreeting", "QVB", false, 0, kConnectWrongGreeting,
                       LinkFault::kShortReply},
        // What follows the identification would be read as the answers to later commands.
        ConnectFailure{"LongGreeting", "QVB1+", false, 0, kConnectWrongGreeting,
                       LinkFault::kBadReply},
        ConnectFailure{"SilentBox", "QVB1", true, 0, kConnectWrongGreeting, LinkFault::kNoAnswer},
        ConnectFailure{"VanishesOnTheGreeting", "QVB1", false, 1, kConnectWrongGreeting,
                       LinkFault::kDeviceLost}),
    ParamName());

TEST_F(BoxProtocolTest, StopDuringConnectEndsItClosed) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    m_clock.m_stopAtMs = 700;  // during the wait before the greeting
    EXPECT_EQ(InstrumentConnect(), kConnectWrongGreeting);
    EXPECT_EQ(ClockMs(), 700);
    EXPECT_EQ(g_serialPort.m_bOpen, 0);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kStopped);
}

TEST_F(BoxProtocolTest, RelaysOneCharacterInThreeExchanges) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_NO_FATAL_FAILURE(Connect());
    BoxRelayCommand("F", 1);
    EXPECT_EQ(Traffic(), ">#<#>k<k>F<F");
}

TEST_F(BoxProtocolTest, RelayPrefixFollowsTheChannel) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_NO_FATAL_FAILURE(Connect());
    BoxRelayByte('x', 2);
    BoxRelayByte('y', 3);  // no such channel: the byte goes to the box bare
    EXPECT_EQ(m_sim->BytesToBox(), "#lxy");
    BoxRelayCommand("REM ON\r\n", 1);
    EXPECT_EQ(m_sim->BytesToBox().size(), 4u + 24u);
    EXPECT_EQ(m_sim->BytesFromBox().size(), 4u + 24u);
}

TEST_F(BoxProtocolTest, AnalogReadTakesEightDataBytesAfterTheReplies) {
    SimOptions options;
    options.scriptedPotentialsMv = {0.0};
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    ASSERT_NO_FATAL_FAILURE(Connect());
    double values[4] = {};
    ReadAnalogInputs(values);
    // Then input 0 high and low (0 V is raw 0x8010), inputs 1 to 3: the simulator holds
    // them at 0.25, 1.0 and 0 V.
    const std::string traffic = Traffic();
    EXPECT_EQ(traffic.substr(0, 8), ">#<#>D<D");
    EXPECT_EQ(traffic.substr(8, 10), "<\\x80<\\x10");
    EXPECT_EQ(m_sim->BytesToBox(), "#D");
    EXPECT_EQ(m_sim->BytesFromBox().size(), 2u + 8u);
    EXPECT_DOUBLE_EQ(values[0], 0.0);
    EXPECT_NEAR(values[1], 0.25, 2.9008 / 37050);
    EXPECT_NEAR(values[2], 1.0, 2.9008 / 37050);
    EXPECT_DOUBLE_EQ(values[3], 0.0);
}

struct Conversion {
    double scriptedMv;
    double expectedVolts;
};

class ConversionTest : public InstrumentTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(ConversionTest, RawValueToVolts) {
    SimOptions options;
    options.scriptedPotentialsMv = {GetParam().scriptedMv};
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_DOUBLE_EQ(ReadPotential(0), GetParam().expectedVolts);
}

// The simulator clamps out-of-range potentials to raw 0 and 65535.
INSTANTIATE_TEST_SUITE_P(Values, ConversionTest,
                         ::testing::Values(Conversion{0.0, 0.0},
                                           Conversion{5000.0, 2.566796955465587},
                                           Conversion{-5000.0, -2.5642132469635626},
                                           Conversion{0.078294, 2.9008 / 37050},
                                           Conversion{-0.078294, -2.9008 / 37050}));

TEST_F(BoxProtocolTest, PotentialIndexIsClampedAndAllInputsTravel) {
    SimOptions options;
    options.scriptedPotentialsMv = {5000.0};  // input 0 at raw 0; input 3 is 0 V
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_DOUBLE_EQ(ReadPotential(-5), 2.566796955465587);
    EXPECT_DOUBLE_EQ(ReadPotential(9), 0.0);
    EXPECT_EQ(m_sim->AnalogReads(), 2);
    EXPECT_EQ(m_sim->BytesFromBox().size(), 2u * 10u);
}

TEST_F(BoxProtocolTest, BuretteByteAndStatus) {
    SimOptions options;
    options.statusBits = 2;
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    ASSERT_NO_FATAL_FAILURE(Connect());
    BoxRelayCommand("I", 1);
    ClearTraffic();
    char status = 0;
    EXPECT_EQ(BoxReadBuretteByteAndStatus(1, &status), '`');  // 0x40 | ready bit 0x20
    EXPECT_EQ(status, 2);
    EXPECT_EQ(Traffic(), ">#<#>i<i<`>#<#>T<T<\\x02");
}

TEST_F(BoxProtocolTest, ClosedPortReadsAllOnes) {
    double values[4] = {};
    ReadAnalogInputs(values);
    for (double v : values) {
        EXPECT_DOUBLE_EQ(v, -2.5642132469635626);
    }
    char status = 0;
    EXPECT_EQ(static_cast<signed char>(BoxReadBuretteByteAndStatus(1, &status)), -1);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(ClockMs(), 0) << "at once";
    EXPECT_EQ(TakeLinkFault(), LinkFault::kDeviceLost);
}

}  // namespace
