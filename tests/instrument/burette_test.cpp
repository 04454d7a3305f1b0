#include "instrument/burette.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/instrument/instrument_fixture.h"
#include "tests/instrument/test_line.h"

namespace {

using Commands = std::vector<std::string>;

// What the box receives when text is relayed to burette channel 1.
std::string Relayed(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        bytes += "#k";
        bytes += c;
    }
    return bytes;
}

// One ready poll: the inquiry, byte 1 with the status, bytes 2 to 4.
const std::string kPoll = Relayed("I") + "#i#T#i#i#i";

class BuretteTest : public InstrumentTest {
protected:
    void StartConnected(SimOptions options = {}) {
        ASSERT_NO_FATAL_FAILURE(StartSim(std::move(options)));
        ASSERT_NO_FATAL_FAILURE(Connect());
    }

    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& [caption, text] : m_sink.m_messages) {
            EXPECT_EQ(caption, "Quorvane");
            texts.push_back(text);
        }
        return texts;
    }
};

TEST_F(BuretteTest, OneReadyPollWritesThirteenAndReadsEighteen) {
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    EXPECT_EQ(BuretteWaitReady(1), 1);
    EXPECT_EQ(Traffic(),
              ">#<#>k<k>I<I"    // the inquiry relayed
              ">#<#>i<i<`"      // byte 1: 0x40 with the ready bit 0x20
              ">#<#>T<T<\\x00"  // the channel's status
              ">#<#>i<i<0>#<#>i<i<0>#<#>i<i<0");
    EXPECT_EQ(m_sim->BytesToBox().size(), 13u);
    EXPECT_EQ(m_sim->BytesFromBox().size(), 18u);
    EXPECT_EQ(m_clock.m_sleeps, 0) << "no pause after a ready reply";
    EXPECT_TRUE(m_sink.m_messages.empty());
}

TEST_F(BuretteTest, InitSendsFourCommandsEachFollowedByAPoll) {
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    EXPECT_EQ(BuretteInit(1), 1);
    EXPECT_EQ(m_sim->BuretteCommands(),
              (Commands{"REM ON\r\n", "I", "AFI ON\r\n", "I", "DIC\r\n", "I", "F", "I"}));
    EXPECT_EQ(m_sim->BytesToBox(), Relayed("REM ON\r\n") + kPoll + Relayed("AFI ON\r\n") + kPoll +
                                       Relayed("DIC\r\n") + kPoll + Relayed("F") + kPoll);
}

TEST_F(BuretteTest, ShutdownOnlyOnChannelsOneToFour) {
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    EXPECT_EQ(BuretteShutdown(0), 0);
    EXPECT_EQ(BuretteShutdown(5), 0);
    EXPECT_EQ(m_sim->BytesToBox(), "");
    EXPECT_EQ(BuretteShutdown(1), 1);
    EXPECT_EQ(m_sim->BuretteCommands(), (Commands{"DOS\r\n", "I", "REM OFF\r\n"}));
    EXPECT_EQ(m_sim->BytesToBox(), Relayed("DOS\r\n") + kPoll + Relayed("REM OFF\r\n"));
}

TEST_F(BuretteTest, DoseOfHalfAMillilitre) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;  // done at once: one poll after each command
    ASSERT_NO_FATAL_FAILURE(StartConnected(options));
    double volume = 0.5;
    EXPECT_EQ(BuretteDose(&volume, 1), 0);
    EXPECT_EQ(volume, 0.5);
    EXPECT_EQ(m_sim->BytesToBox(), Relayed("VDS 0.500\r\n") + kPoll + Relayed("G") + kPoll);
    EXPECT_EQ(Relayed("VDS 0.500\r\n").size(), 33u);
    EXPECT_DOUBLE_EQ(m_sim->DispensedMl(), 0.5);
}

struct DoseRounding {
    double requested;
    const char* command;
    double sent;
};

class DoseRoundingTest : public BuretteTest, public ::testing::WithParamInterface<DoseRounding> {
protected:
    // The desktop program takes the user's locale; a decimal comma must not reach the wire.
    void SetUp() override {
        BuretteTest::SetUp();
        m_previousLocale = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locales-all is needed";
        char probe[8];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        ASSERT_STREQ(probe, "0,5");
    }
    void TearDown() override {
        std::setlocale(LC_ALL, m_previousLocale.c_str());
        BuretteTest::TearDown();
    }

    std::string m_previousLocale;
};

TEST_P(DoseRoundingTest, SendsThreeDecimalsAndReportsThem) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    ASSERT_NO_FATAL_FAILURE(StartConnected(options));
    double volume = GetParam().requested;
    BuretteDose(&volume, 1);
    EXPECT_EQ(volume, GetParam().sent);
    EXPECT_EQ(m_sim->BuretteCommands(), (Commands{GetParam().command, "I", "G", "I"}));
}

INSTANTIATE_TEST_SUITE_P(Volumes, DoseRoundingTest,
                         ::testing::Values(DoseRounding{0.1, "VDS 0.100\r\n", 0.1},
                                           DoseRounding{1.23456, "VDS 1.235\r\n", 1.235},
                                           DoseRounding{10.0, "VDS 10.000\r\n", 10.0}));

TEST_F(BuretteTest, StatusBitsWinOverTheReadyBit) {
    SimOptions options;
    options.statusBits = 1;
    ASSERT_NO_FATAL_FAILURE(StartConnected(options));
    EXPECT_EQ(BuretteWaitReady(1), 0);
    EXPECT_EQ(MessageTexts(), Commands{"csend: 96 48 48 48 1"});
    EXPECT_EQ(m_sim->BytesToBox(), kPoll) << "an error ends the wait: no second poll";
}

TEST_F(BuretteTest, StatusMessageShowsReplyBytesSigned) {
    TestLine line;
    ASSERT_TRUE(line.IsOpen());
    SetComPortDevice(0, line.DevicePath());
    ASSERT_EQ(g_serialPort.Open(0, 57600, 8), 0);
    // The box's replies to one poll, in the order the program reads them: a reply byte per
    // byte written, plus byte 1 (0xA0), the status (2) and bytes 2 to 4.
    line.Send(std::string("#kI#i\xA0#T\x02#i\x00#i\x00#i\x00", 18));
    EXPECT_EQ(BuretteWaitReady(1), 0);
    EXPECT_EQ(MessageTexts(), Commands{"csend: -96 0 0 0 2"});
    EXPECT_EQ(line.Received(), kPoll);
}

TEST_F(BuretteTest, ClosedPortFailsAtOnceWithAllOnes) {
    EXPECT_EQ(BuretteWaitReady(1), 0);
    EXPECT_EQ(MessageTexts(), Commands{"csend: -1 -1 -1 -1 3"});
}

// The burette is still dosing at the first poll; the pause before the second lets the dose
// finish and, in the timeout case, moves the clock past the 1000-minute deadline.
struct LatePoll {
    const char* name;
    std::int64_t extraMsPerPause;
    int expected;
    std::vector<std::string> messages;
};

class LatePollTest : public BuretteTest, public ::testing::WithParamInterface<LatePoll> {};

TEST_P(LatePollTest, DeadlineIsCheckedBeforeTheReadyBit) {
    SimOptions options;
    options.doseRateMlPerSecond = 1.0;
    ASSERT_NO_FATAL_FAILURE(StartConnected(options));
    BoxRelayCommand("VDS 0.500\r\n", 1);
    BoxRelayCommand("G", 1);
    m_clock.m_extraMsPerSleep = GetParam().extraMsPerPause;
    m_clock.m_onSleep = [this] {
        while (m_sim->DispensedMl() < 0.5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    EXPECT_EQ(BuretteWaitReady(1), GetParam().expected);
    EXPECT_EQ(MessageTexts(), GetParam().messages);
    EXPECT_EQ(m_clock.m_sleeps, 1);
    EXPECT_EQ(m_sim->BuretteCommands(), (Commands{"VDS 0.500\r\n", "G", "I", "I"}));
}

INSTANTIATE_TEST_SUITE_P(
    Polls, LatePollTest,
    ::testing::Values(LatePoll{"ReadyInTime", 0, 1, {}},
                      LatePoll{"ReadyAfterDeadline", 60'000'000, 0, {"Burette timeout"}}),
    ParamName());

TEST_F(BuretteTest, NeverReadyTimesOutAfterAThousandMinutes) {
    SimOptions options;
    options.neverReady = true;
    ASSERT_NO_FATAL_FAILURE(StartConnected(options));
    m_clock.m_extraMsPerSleep = 20'000'000;
    EXPECT_EQ(BuretteWaitReady(1), 0);
    EXPECT_EQ(MessageTexts(), Commands{"Burette timeout"});
    // Polls at 0, 20 and 40 million ms are within the deadline; 60 million and a little is
    // past it.
    EXPECT_EQ(m_clock.m_sleeps, 3);
}

}  // namespace
