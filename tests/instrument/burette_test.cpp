#include "instrument/burette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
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

constexpr std::uint8_t kNotReady = 0x40;
constexpr std::uint8_t kReady = 0x60;

using Answers = std::vector<std::string>;

// The box's answers to one poll, one for each byte written: its reply byte, and after the
// second byte of "#i" and "#T" byte 1, the status, and bytes 2 to 4.
Answers PollAnswers(std::uint8_t byte1, std::uint8_t status = 0, char rest = '0') {
    return {"#",
            "k",
            "I",
            "#",
            std::string("i") + static_cast<char>(byte1),
            "#",
            std::string("T") + static_cast<char>(status),
            "#",
            std::string("i") + rest,
            "#",
            std::string("i") + rest,
            "#",
            std::string("i") + rest};
}

Answers Then(Answers first, const Answers& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class BuretteTest : public InstrumentTest {
protected:
    void StartConnected(SimOptions options = {}) {
        ASSERT_NO_FATAL_FAILURE(StartSim(std::move(options)));
        ASSERT_NO_FATAL_FAILURE(Connect());
    }

    // The port opened on a bare line that answers nothing unless told.
    void OpenOnSilentLine() {
        ASSERT_TRUE(m_line.IsOpen());
        SetComPortDevice(0, m_line.DevicePath());
        ASSERT_EQ(g_serialPort.Open(0, 57600, 8), 0);
        m_clock.m_sleeps = 0;
        m_clock.m_sleepsMs.clear();
    }

    // The line answers each byte written with the next of answers; the test clock waits for
    // them as for the simulator's.
    void AnswerEachByte(Answers answers) {
        const std::uint64_t written = g_serialPort.BytesWritten();
        const std::uint64_t read = g_serialPort.BytesRead();
        m_clock.m_farEndDone = [this, written, read] {
            return m_line.AnsweredAll(g_serialPort.BytesWritten() - written,
                                      g_serialPort.BytesRead() - read);
        };
        m_line.AnswerEachByte(std::move(answers));
    }

    TestLine m_line;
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
    EXPECT_TRUE(m_sink->messages.empty());
    EXPECT_EQ(TakeLinkFault(), LinkFault::kNone);
}

TEST_F(BuretteTest, PollsOnceASecondUntilReady) {
    ASSERT_NO_FATAL_FAILURE(OpenOnSilentLine());
    AnswerEachByte(Then(Then(PollAnswers(kNotReady), PollAnswers(kNotReady)),
                        Then(PollAnswers(kNotReady), PollAnswers(kReady))));
    const std::int64_t start = ClockMs();
    EXPECT_EQ(BuretteWaitReady(1), kBuretteReady);
    EXPECT_EQ(m_clock.m_sleepsMs, (std::vector<std::int64_t>{1000, 1000, 1000}));
    EXPECT_EQ(ClockMs() - start, 3000);
    EXPECT_EQ(m_line.Received(), kPoll + kPoll + kPoll + kPoll);
}

TEST_F(BuretteTest, InitSendsFourCommandsEachFollowedByAPoll) {
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    EXPECT_EQ(BuretteInit(1), kBuretteInitOk);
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
    EXPECT_EQ(BuretteWaitReady(1), kBuretteNotReady);
    EXPECT_EQ(MessageTexts(), Commands{"csend: 96 48 48 48 1"});
    EXPECT_EQ(m_sim->BytesToBox(), kPoll) << "an error ends the wait: no second poll";
    EXPECT_EQ(TakeLinkFault(), LinkFault::kBuretteError);
}

TEST_F(BuretteTest, StatusMessageShowsReplyBytesSigned) {
    ASSERT_NO_FATAL_FAILURE(OpenOnSilentLine());
    // Byte 1 0xA0, status 2, bytes 2 to 4 zero.
    AnswerEachByte(PollAnswers(0xA0, 2, '\0'));
    EXPECT_EQ(BuretteWaitReady(1), kBuretteNotReady);
    EXPECT_EQ(MessageTexts(), Commands{"csend: -96 0 0 0 2"});
    EXPECT_EQ(m_line.Received(), kPoll);
}

// The all-ones bytes of a closed port are no status: the lost device is the fault, and
// whoever ends the run or the command says so once, in words.
TEST_F(BuretteTest, ClosedPortFailsAtOnceWithoutAStatusMessage) {
    EXPECT_EQ(BuretteWaitReady(1), kBuretteNotReady);
    EXPECT_EQ(MessageTexts(), Commands{});
    EXPECT_EQ(ClockMs(), 0);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kDeviceLost);
}

// "csend" tells a status the burette sent, all ones included; a status byte that never came
// (the box fell silent within the poll) is the missing reply's fault, with no "csend".
struct StatusReplyCase {
    const char* name;
    Answers answers;
    Commands messages;
    LinkFault fault;
};

class StatusReplyTest : public BuretteTest,
                        public ::testing::WithParamInterface<StatusReplyCase> {};

TEST_P(StatusReplyTest, OnlyAStatusThatCameIsTold) {
    ASSERT_NO_FATAL_FAILURE(OpenOnSilentLine());
    AnswerEachByte(GetParam().answers);
    EXPECT_EQ(BuretteWaitReady(1), kBuretteNotReady);
    EXPECT_EQ(MessageTexts(), GetParam().messages);
    EXPECT_EQ(TakeLinkFault(), GetParam().fault);
}

Answers UpToTheStatus() {
    Answers answers = PollAnswers(0xFF, 3, '\xFF');
    answers.resize(6);  // "#" of "#T" answered; its "T" and the status byte never come
    answers.push_back("T");
    return answers;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, StatusReplyTest,
    ::testing::Values(StatusReplyCase{"AllOnesReceived", PollAnswers(0xFF, 3, '\xFF'),
                                      Commands{"csend: -1 -1 -1 -1 3"}, LinkFault::kBuretteError},
                      StatusReplyCase{"StatusNeverCame", UpToTheStatus(), Commands{},
                                      LinkFault::kNoAnswer}),
    [](const ::testing::TestParamInfo<StatusReplyCase>& test) { return test.param.name; });

// The burette is not ready at the first poll and ready at the second; the pause between
// them moves the clock on: the second poll comes within the 1000-minute deadline, at it
// exactly (still in time: only a clock past it ends the wait), or past it.
struct LatePoll {
    const char* name;
    std::int64_t extraMsPerPause;
    int expected;
    std::vector<std::string> messages;
};

class LatePollTest : public BuretteTest, public ::testing::WithParamInterface<LatePoll> {};

TEST_P(LatePollTest, DeadlineIsCheckedBeforeTheReadyBit) {
    ASSERT_NO_FATAL_FAILURE(OpenOnSilentLine());
    AnswerEachByte(Then(PollAnswers(kNotReady), PollAnswers(kReady)));
    m_clock.m_extraMsPerSleep = GetParam().extraMsPerPause;
    EXPECT_EQ(BuretteWaitReady(1), GetParam().expected);
    EXPECT_EQ(MessageTexts(), GetParam().messages);
    EXPECT_EQ(m_clock.m_sleeps, 1);
    EXPECT_EQ(m_line.Received(), kPoll + kPoll);
}

INSTANTIATE_TEST_SUITE_P(
    Polls, LatePollTest,
    ::testing::Values(
        LatePoll{"ReadyInTime", 0, kBuretteReady, {}},
        LatePoll{"ReadyAtTheDeadline", 60'000'000 - 1000, kBuretteReady, {}},
        LatePoll{
            "ReadyOneMsPastTheDeadline", 60'000'000 - 999, kBuretteNotReady, {"Burette timeout"}},
        LatePoll{"ReadyAfterDeadline", 60'000'000, kBuretteNotReady, {"Burette timeout"}}),
    ParamName());

TEST_F(BuretteTest, NeverReadyTimesOutAfterAThousandMinutes) {
    SimOptions options;
    options.neverReady = true;
    ASSERT_NO_FATAL_FAILURE(StartConnected(options));
    m_clock.m_extraMsPerSleep = 20'000'000;
    EXPECT_EQ(BuretteWaitReady(1), kBuretteNotReady);
    EXPECT_EQ(MessageTexts(), Commands{"Burette timeout"});
    // Polls at 0, 20 and 40 million ms are within the deadline; 60 million and a little is
    // past it.
    EXPECT_EQ(m_clock.m_sleeps, 3);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kBuretteTimeout);
}

// A stop ends a ready wait before its next poll, without a message; a poll in progress is
// finished, unless its box leaves a reply missing, which ends it there.
struct StoppedWait {
    const char* name;
    bool silentLine;         // else a burette that never becomes ready
    std::int64_t stopAtMs;   // after the wait began
    std::int64_t endedAtMs;  // after the wait began
    int polls;               // whole inquiries sent; on the silent line, bytes
    LinkFault fault;
};

class StoppedWaitTest : public BuretteTest, public ::testing::WithParamInterface<StoppedWait> {};

TEST_P(StoppedWaitTest, EndsAtTheStop) {
    const StoppedWait& c = GetParam();
    if (c.silentLine) {
        ASSERT_NO_FATAL_FAILURE(OpenOnSilentLine());
    } else {
        SimOptions options;
        options.neverReady = true;
        ASSERT_NO_FATAL_FAILURE(StartConnected(options));
    }
    const std::int64_t start = ClockMs();
    m_clock.m_stopAtMs = start + c.stopAtMs;
    EXPECT_EQ(BuretteWaitReady(1), kBuretteNotReady);
    EXPECT_EQ(ClockMs() - start, c.endedAtMs);
    EXPECT_TRUE(m_sink->messages.empty()) << m_sink->messages.front().text;
    EXPECT_EQ(TakeLinkFault(), c.fault);
    if (c.silentLine) {
        EXPECT_EQ(m_line.Received(), kPoll.substr(0, static_cast<std::size_t>(c.polls)));
        return;
    }
    std::string polls;
    for (int i = 0; i < c.polls; ++i) {
        polls += kPoll;
    }
    EXPECT_EQ(m_sim->BytesToBox(), polls);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedWaitTest,
    ::testing::Values(
        // In the pause after the third poll.
        StoppedWait{"DuringThePause", false, 2500, 2500, 3, LinkFault::kStopped},
        // In the read time-out of the first reply byte: the time-out
        // runs out, and nothing more is written to the silent box.
        StoppedWait{"DuringAReadTimeOut", true, 1234, 3000, 1, LinkFault::kNoAnswer}),
    ParamName());

// Letting go of a silent box costs one read time-out at most, and nothing when the box was
// silent at its last reply already; the port is closed either way.
struct SilentShutdown {
    const char* name;
    bool foundSilent;
    std::int64_t elapsedMs;
    const char* sent;
};

class SilentShutdownTest : public BuretteTest,
                           public ::testing::WithParamInterface<SilentShutdown> {};

TEST_P(SilentShutdownTest, EndsWithinOneTimeOut) {
    const SilentShutdown& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenOnSilentLine());
    if (c.foundSilent) {
        BoxSendByte('x');
        m_line.Received();
        TakeLinkFault();
    }
    RequestStop();  // as closing the window asks
    const std::int64_t start = ClockMs();
    ShutdownInstrument();
    EXPECT_EQ(ClockMs() - start, c.elapsedMs);
    EXPECT_EQ(m_line.Received(), c.sent);
    EXPECT_FALSE(g_serialPort.m_bOpen);
    EXPECT_FALSE(StopRequested());
    EXPECT_TRUE(m_sink->messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Boxes, SilentShutdownTest,
                         ::testing::Values(SilentShutdown{"FellSilentWhileIdle", false, 3000, "#"},
                                           SilentShutdown{"FoundSilent", true, 0, ""}),
                         ParamName());

TEST_F(BuretteTest, ShutdownOfAnAnsweringBoxPollsBetweenItsCommands) {
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    RequestStop();  // what a stopped run leaves
    ShutdownInstrument();
    EXPECT_EQ(m_sim->BytesToBox(), Relayed("DOS\r\n") + kPoll + Relayed("REM OFF\r\n"));
    EXPECT_FALSE(g_serialPort.m_bOpen);
}

// A failed ready wait shows its message, and the next command goes out anyway.
struct FailingSequence {
    const char* name;
    int (*run)();
    int expected;
    std::vector<std::string> commands;
};

int RunInit() {
    return BuretteInit(1);
}
int RunDose() {
    double volume = 0.5;
    return BuretteDose(&volume, 1);
}
int RunShutdown() {
    return BuretteShutdown(1);
}

class FailingSequenceTest : public BuretteTest,
                            public ::testing::WithParamInterface<FailingSequence> {};

TEST_P(FailingSequenceTest, EveryCommandGoesOutAndEveryWaitTells) {
    const FailingSequence& c = GetParam();
    SimOptions options;
    options.statusBits = 2;
    options.doseRateMlPerSecond = 0.0;
    ASSERT_NO_FATAL_FAILURE(StartConnected(options));
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_EQ(m_sim->BuretteCommands(), c.commands);
    const auto polls = std::count(c.commands.begin(), c.commands.end(), "I");
    EXPECT_EQ(MessageTexts(), Commands(static_cast<std::size_t>(polls), "csend: 96 48 48 48 2"));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FailingSequenceTest,
    ::testing::Values(
        FailingSequence{"Init", RunInit, kBuretteInitFailed,
                        Commands{"REM ON\r\n", "I", "AFI ON\r\n", "I", "DIC\r\n", "I", "F", "I"}},
        FailingSequence{"Dose", RunDose, 0, Commands{"VDS 0.500\r\n", "I", "G", "I"}},
        FailingSequence{"Shutdown", RunShutdown, 1, Commands{"DOS\r\n", "I", "REM OFF\r\n"}}),
    ParamName());

// Every wait ended ready, but reply bytes to the relayed commands went missing: the box
// may not have taken the commands, so initialisation did not succeed.
TEST_F(BuretteTest, InitFailsOnALinkFaultEvenWhenEveryWaitEndsReady) {
    SimOptions options;
    // The box's 30th, 60th, ... byte is lost: two in the relayed commands, two in polls,
    // none of them a byte of a reply to "I" or a status.
    options.dropEveryNthReply = 30;
    ASSERT_NO_FATAL_FAILURE(StartConnected(options));
    EXPECT_EQ(BuretteInit(1), kBuretteInitFailed);
    EXPECT_TRUE(m_sink->messages.empty());
    EXPECT_EQ(TakeLinkFault(), LinkFault::kNoAnswer);
}

}  // namespace
