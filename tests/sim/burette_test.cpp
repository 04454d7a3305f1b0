/*
 * Drives a simulated burette byte by byte and checks what it recorded, dispensed and replied. Each
 * test builds its own burette and passes the time in seconds along with the bytes or the question,
 * so no clock runs and a dose can be examined at exact instants. Replies queue until they are
 * taken, which is why the ready check drains them after its inquiry.
 */
#include "sim/burette.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// All bytes of one call arrive at the same instant, so a trailing G starts its dose exactly at
// nowS.
void Feed(SimBurette& burette, const std::string& bytes, double nowS = 0.0) {
    for (const char c : bytes) {
        burette.Receive(static_cast<std::uint8_t>(c), nowS);
    }
}

std::string TakeReply(SimBurette& burette) {
    std::string reply;
    while (burette.HasReplyByte()) {
        reply.push_back(static_cast<char>(burette.TakeReplyByte()));
    }
    return reply;
}

struct CommandCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> commands;
    bool error;
};

class BuretteCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(BuretteCommandTest, SplitsTheByteStreamIntoCommands) {
    SimBurette burette(0.5, false);
    Feed(burette, GetParam().bytes);
    EXPECT_EQ(burette.Commands(), GetParam().commands);
    EXPECT_EQ(burette.TakeCommandError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuretteCommandTest,
    ::testing::Values(
        CommandCase{"Initialisation",
                    "REM ON\r\nAFI ON\r\nDIC\r\nF",
                    {"REM ON\r\n", "AFI ON\r\n", "DIC\r\n", "F"},
                    false},
        CommandCase{"Shutdown", "DOS\r\nREM OFF\r\n", {"DOS\r\n", "REM OFF\r\n"}, false},
        CommandCase{"SingleLettersBackToBack", "FGI", {"F", "G", "I"}, false},
        CommandCase{"LettersInsideALineAreText", "AFI ON\r\n", {"AFI ON\r\n"}, false},
        CommandCase{"UnfinishedLineWaits", "REM ON\r", {}, false},
        CommandCase{"BareLineFeedDoesNotEndALine", "REM ON\nDIC\r\n", {"REM ON\nDIC\r\n"}, true},
        CommandCase{"UnknownCommand", "XYZ\r\n", {"XYZ\r\n"}, true},
        CommandCase{"LowerCaseIsUnknown", "rem on\r\n", {"rem on\r\n"}, true},
        CommandCase{"RunawayLineIsDropped",
                    std::string(SimBurette::kMaxLineBytes + 1, 'x'),
                    {std::string(SimBurette::kMaxLineBytes + 1, 'x')},
                    true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct VolumeCase {
    std::string command;
    bool accepted;
    double volumeMl;
};

class BuretteVolumeTest : public ::testing::TestWithParam<VolumeCase> {};

// The first command plants 7.0, which no accepted case uses, so a rejected command can be seen to
// leave the old volume alone.
TEST_P(BuretteVolumeTest, ParsesTheDoseVolume) {
    SimBurette burette(0.5, false);
    Feed(burette, "VDS 7.000\r\n");
    Feed(burette, GetParam().command);
    EXPECT_EQ(burette.TakeCommandError(), !GetParam().accepted) << GetParam().command;
    EXPECT_DOUBLE_EQ(burette.DoseVolumeMl(), GetParam().volumeMl) << GetParam().command;
}

INSTANTIATE_TEST_SUITE_P(Cases, BuretteVolumeTest,
                         ::testing::Values(VolumeCase{"VDS 0.500\r\n", true, 0.5},
                                           VolumeCase{"VDS 1.235\r\n", true, 1.235},
                                           VolumeCase{"VDS 10.000\r\n", true, 10.0},
                                           VolumeCase{"VDS 0.000\r\n", true, 0.0},
                                           // rejected: the volume stays as it was
                                           VolumeCase{"VDS 0,500\r\n", false, 7.0},
                                           VolumeCase{"VDS -1.000\r\n", false, 7.0},
                                           VolumeCase{"VDS 1e3\r\n", false, 7.0},
                                           VolumeCase{"VDS \r\n", false, 7.0},
                                           VolumeCase{"VDS 1.0x\r\n", false, 7.0},
                                           VolumeCase{"VDS  1.0\r\n", false, 7.0}));

TEST(BuretteErrorTest, ReadingTheErrorClearsIt) {
    SimBurette burette(0.5, false);
    Feed(burette, "XYZ\r\n");
    EXPECT_TRUE(burette.TakeCommandError());
    EXPECT_FALSE(burette.TakeCommandError());
}

class BuretteDosingTest : public ::testing::Test {
protected:
    // One inquiry at nowS: true when the reply's first byte carries the ready bit.
    bool ReadyBitAt(SimBurette& burette, double nowS) {
        Feed(burette, "I", nowS);
        // Draining here keeps replies apart: one left from an earlier inquiry would make the size
        // 8.
        const std::string reply = TakeReply(burette);
        EXPECT_EQ(reply.size(), 4u);
        EXPECT_EQ(reply.substr(1), "000");
        return (static_cast<std::uint8_t>(reply[0]) & SimBurette::kReadyBit) != 0;
    }
};

// 1.000 ml at 0.5 ml/s takes 2 s, so a dose begun at 10.0 is half done at 11.0 and ends at 12.0,
// an instant that already counts as ready.
TEST_F(BuretteDosingTest, NotReadyWhileDosingAtItsRate) {
    SimBurette burette(0.5, false);  // ml/s
    Feed(burette, "VDS 1.000\r\n", 10.0);
    EXPECT_TRUE(ReadyBitAt(burette, 10.0));
    Feed(burette, "G", 10.0);
    EXPECT_FALSE(ReadyBitAt(burette, 10.0));
    EXPECT_DOUBLE_EQ(burette.DispensedMl(11.0), 0.5);
    EXPECT_FALSE(ReadyBitAt(burette, 11.9));
    EXPECT_TRUE(ReadyBitAt(burette, 12.0));
    EXPECT_DOUBLE_EQ(burette.DispensedMl(50.0), 1.0);
}

// The G at 1.0 falls inside the 2 s dose; were it queued, the total at 5.0 would be 4.0. The next
// dose adds 0.1 ml by 5.1 and stops at 2.25.
TEST_F(BuretteDosingTest, DosesAddUpAndGoDuringADoseIsIgnored) {
    SimBurette burette(1.0, false);
    Feed(burette, "VDS 2.000\r\nG", 0.0);
    Feed(burette, "G", 1.0);  // still dosing
    EXPECT_DOUBLE_EQ(burette.DispensedMl(5.0), 2.0);
    Feed(burette, "VDS 0.250\r\nG", 5.0);
    EXPECT_DOUBLE_EQ(burette.DispensedMl(5.1), 2.1);
    EXPECT_DOUBLE_EQ(burette.DispensedMl(9.0), 2.25);
    EXPECT_EQ(burette.DosesStarted(), 2);
}

// A rate of zero means an instant dose, not one that never ends.
TEST_F(BuretteDosingTest, ZeroRateDosesAtOnce) {
    SimBurette burette(0.0, false);
    Feed(burette, "VDS 3.000\r\nG", 1.0);
    EXPECT_TRUE(ReadyBitAt(burette, 1.0));
    EXPECT_DOUBLE_EQ(burette.DispensedMl(1.0), 3.0);
}

// The second constructor argument holds back the ready bit alone, even before the first dose.
TEST_F(BuretteDosingTest, NeverReadyStillDoses) {
    SimBurette burette(0.0, true);
    EXPECT_FALSE(ReadyBitAt(burette, 0.0));
    Feed(burette, "VDS 1.000\r\nG", 0.0);
    EXPECT_FALSE(ReadyBitAt(burette, 100.0));
    EXPECT_DOUBLE_EQ(burette.DispensedMl(100.0), 1.0);
}

// The 30 s run from the G, not from the end of the dose: 10 + 30 = 40 and 50 + 30 = 80, though
// each dose lasts 2 s.
TEST_F(BuretteDosingTest, SlowToReadyWaitsAfterEveryGo) {
    SimBurette burette(0.5, false, 30.0);
    EXPECT_TRUE(ReadyBitAt(burette, 0.0));  // nothing dosed yet
    Feed(burette, "VDS 1.000\r\nG", 10.0);
    EXPECT_FALSE(ReadyBitAt(burette, 12.0));
    EXPECT_DOUBLE_EQ(burette.DispensedMl(12.0), 1.0);  // the dose itself is done
    EXPECT_FALSE(ReadyBitAt(burette, 39.9));
    EXPECT_TRUE(ReadyBitAt(burette, 40.0));
    Feed(burette, "G", 50.0);
    EXPECT_FALSE(ReadyBitAt(burette, 79.9));
    EXPECT_TRUE(ReadyBitAt(burette, 80.0));
    EXPECT_EQ(burette.DosesStarted(), 2);
}

// Ready needs both waits to be over, so the later of 1.0 s and 1.000 / 0.5 = 2 s decides.
TEST_F(BuretteDosingTest, ADelayShorterThanTheDoseWaitsForTheDose) {
    SimBurette burette(0.5, false, 1.0);
    Feed(burette, "VDS 1.000\r\nG", 0.0);
    EXPECT_FALSE(ReadyBitAt(burette, 1.5));
    EXPECT_TRUE(ReadyBitAt(burette, 2.0));
}

// A thousand inquiries ask for 4000 bytes that nobody fetches. The remainder check catches a reply
// cut off at the limit.
TEST_F(BuretteDosingTest, UnreadRepliesAreBounded) {
    SimBurette burette(0.5, false);
    Feed(burette, std::string(1000, 'I'));
    const std::string replies = TakeReply(burette);
    EXPECT_LE(replies.size(), SimBurette::kMaxQueuedReplyBytes);
    EXPECT_EQ(replies.size() % 4, 0u);      // whole replies only
    EXPECT_EQ(burette.TakeReplyByte(), 0);  // nothing queued
}

}  // namespace
