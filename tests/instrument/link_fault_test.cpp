// The faults the link notes, and the fault matrix: each of the simulator's faults against
// the link function it hits, with the result, the fault noted, the messages and the port.

#include "instrument/link_fault.h"

#include <gtest/gtest.h>

#include "instrument/burette.h"
#include "tests/instrument/instrument_fixture.h"

namespace {

using Texts = std::vector<std::string>;

TEST(LinkFaultTest, TheFirstFaultIsKeptUntilTaken) {
    TakeLinkFault();
    const std::uint32_t before = LinkFaultsNoted();
    NoteLinkFault(LinkFault::kNone);
    EXPECT_EQ(PeekLinkFault(), LinkFault::kNone);
    EXPECT_EQ(LinkFaultsNoted(), before) << "no fault is not a fault";
    NoteLinkFault(LinkFault::kNoAnswer);
    NoteLinkFault(LinkFault::kBuretteError);
    EXPECT_EQ(PeekLinkFault(), LinkFault::kNoAnswer);
    EXPECT_EQ(LinkFaultsNoted(), before + 2);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kNoAnswer);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kNone);
    NoteLinkFault(LinkFault::kStopped);
    EXPECT_EQ(TakeLinkFault(), LinkFault::kStopped);
}

struct Description {
    LinkFault fault;
    const char* text;
};

class DescribeTest : public ::testing::TestWithParam<Description> {};

TEST_P(DescribeTest, ReadsAsPartOfASentence) {
    EXPECT_EQ(DescribeLinkFault(GetParam().fault), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DescribeTest,
    ::testing::Values(Description{LinkFault::kDeviceLost, "was disconnected"},
                      Description{LinkFault::kNoAnswer, "stopped answering"},
                      Description{LinkFault::kShortReply, "sent a reply that was cut short"},
                      Description{LinkFault::kBadReply, "sent a reply that cannot be right"},
                      Description{LinkFault::kBuretteError, "reported an error"},
                      Description{LinkFault::kBuretteTimeout, "never reported ready"},
                      Description{LinkFault::kStopped, "was stopped"}));

// What a row does once the simulator runs; its result where the function has one.
enum class Operation { kConnect, kReadPotential, kWaitReady, kInit, kDoseThenWait };

struct FaultCase {
    const char* name;
    SimOptions options;
    Operation operation;
    int expectedResult;
    LinkFault expectedFault;
    Texts expectedMessages;
    int portOpenAfter;
    std::int64_t extraMsPerSleep = 0;
};

SimOptions With(void (*change)(SimOptions&)) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    options.scriptedPotentialsMv = {100.0};
    change(options);
    return options;
}

class FaultMatrixTest : public InstrumentTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    int Run(Operation operation) {
        if (operation == Operation::kConnect) {
            return InstrumentConnect();
        }
        Connect();
        if (::testing::Test::HasFatalFailure()) {
            return -1;
        }
        switch (operation) {
            case Operation::kReadPotential:
                ReadPotential(kElectrodeInput);
                return 0;
            case Operation::kWaitReady:
                return BuretteWaitReady(1);
            case Operation::kInit:
                return BuretteInit(1);
            case Operation::kDoseThenWait: {
                double volume = 0.5;
                BuretteDose(&volume, 1);
                return BuretteWaitReady(1);
            }
            case Operation::kConnect:
                break;
        }
        return -1;
    }
};

TEST_P(FaultMatrixTest, ResultFaultMessagesAndPort) {
    const FaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSim(c.options));
    m_clock.m_extraMsPerSleep = c.extraMsPerSleep;
    EXPECT_EQ(Run(c.operation), c.expectedResult);
    EXPECT_EQ(TakeLinkFault(), c.expectedFault);
    EXPECT_EQ(MessageTexts(), c.expectedMessages);
    EXPECT_EQ(g_serialPort.m_bOpen, c.portOpenAfter);
}

// The simulator's box sends its 1st to 4th byte for the identification and the 5th to 8th
// as the replies to "#E#F"; a potential read then gets the replies to "#D" (9th, 10th)
// and the 8 data bytes (11th to 18th).
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMatrixTest,
    ::testing::Values(
        FaultCase{"GoodBox",
                  With([](SimOptions&) {}),
                  Operation::kConnect,
                  kConnectOk,
                  LinkFault::kNone,
                  {},
                  1},
        FaultCase{"SilentBox",
                  With([](SimOptions& o) { o.silentBox = true; }),
                  Operation::kConnect,
                  kConnectWrongGreeting,
                  LinkFault::kNoAnswer,
                  {},
                  0},
        FaultCase{"WrongGreeting",
                  With([](SimOptions& o) { o.greeting = "QVB2"; }),
                  Operation::kConnect,
                  kConnectWrongGreeting,
                  LinkFault::kBadReply,
                  {},
                  0},
        FaultCase{"ShortGreeting",
                  With([](SimOptions& o) { o.greeting = "QV"; }),
                  Operation::kConnect,
                  kConnectWrongGreeting,
                  LinkFault::kShortReply,
                  {},
                  0},
        FaultCase{"LongGreeting",
                  With([](SimOptions& o) { o.greeting = "QVB1QVB1"; }),
                  Operation::kConnect,
                  kConnectWrongGreeting,
                  LinkFault::kBadReply,
                  {},
                  0},
        FaultCase{"StatusBits",
                  With([](SimOptions& o) { o.statusBits = 1; }),
                  Operation::kWaitReady,
                  kBuretteNotReady,
                  LinkFault::kBuretteError,
                  {"csend: 96 48 48 48 1"},
                  1},
        FaultCase{"StatusBitsDuringInit", With([](SimOptions& o) { o.statusBits = 2; }),
                  Operation::kInit, kBuretteInitFailed, LinkFault::kBuretteError,
                  Texts(4, "csend: 96 48 48 48 2"), 1},
        FaultCase{"NeverReady",
                  With([](SimOptions& o) { o.neverReady = true; }),
                  Operation::kWaitReady,
                  kBuretteNotReady,
                  LinkFault::kBuretteTimeout,
                  {"Burette timeout"},
                  1,
                  30'000'000},
        // Silent once the dose is done: the poll after it hears nothing, which is no status:
        // no "csend" (the fault is told once, by whoever ends the run).
        FaultCase{"SilentAfterADose",
                  With([](SimOptions& o) { o.silentAfterDoses = 1; }),
                  Operation::kDoseThenWait,
                  kBuretteNotReady,
                  LinkFault::kNoAnswer,
                  {},
                  1},
        // The reply to "#" is lost: one exchange times out; the reading itself is whole.
        FaultCase{"DroppedCommandReply",
                  With([](SimOptions& o) { o.dropEveryNthReply = 9; }),
                  Operation::kReadPotential,
                  0,
                  LinkFault::kNoAnswer,
                  {},
                  1},
        // The reply to "D" is lost: the block moves up by one and comes a byte short.
        FaultCase{"DroppedReplyShiftsTheBlock",
                  With([](SimOptions& o) { o.dropEveryNthReply = 10; }),
                  Operation::kReadPotential,
                  0,
                  LinkFault::kShortReply,
                  {},
                  1},
        FaultCase{"DroppedDataByte",
                  With([](SimOptions& o) { o.dropEveryNthReply = 14; }),
                  Operation::kReadPotential,
                  0,
                  LinkFault::kShortReply,
                  {},
                  1},
        // The greeting, "#E" and "#F" are bytes 1 to 5 to the box; the "#" of "#D" is the 6th.
        FaultCase{"DeviceVanishes",
                  With([](SimOptions& o) { o.vanishAfterBytes = 6; }),
                  Operation::kReadPotential,
                  0,
                  LinkFault::kDeviceLost,
                  {},
                  0},
        FaultCase{"DeviceVanishesDuringAWait",
                  With([](SimOptions& o) { o.vanishAfterBytes = 7; }),
                  Operation::kWaitReady,
                  kBuretteNotReady,
                  LinkFault::kDeviceLost,
                  {},
                  0}),
    ParamName());

}  // namespace
