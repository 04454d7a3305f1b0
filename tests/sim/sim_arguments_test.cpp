#include "sim/sim_arguments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(SimArgumentsTest, NoArgumentsGiveTheDefaults) {
    SimArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseSimArguments({}, &parsed, &error)) << error;
    EXPECT_FALSE(parsed.help);
    EXPECT_EQ(parsed.options.greeting, SimOptions{}.greeting);
    EXPECT_EQ(parsed.options.seed, SimOptions{}.seed);
}

TEST(SimArgumentsTest, EveryOptionReachesItsField) {
    SimArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseSimArguments({"--seed",
                                   "4294967295",
                                   "--noise=0.5",
                                   "--speed",
                                   "60",
                                   "--tau",
                                   "0",
                                   "--dose-rate",
                                   "2.5",
                                   "--sample-ml",
                                   "25",
                                   "--acid",
                                   "0.2",
                                   "--base",
                                   "0.05",
                                   "--silent",
                                   "--greeting",
                                   "QVB",
                                   "--status",
                                   "3",
                                   "--never-ready",
                                   "--drop-every",
                                   "7",
                                   "--vanish-after",
                                   "100",
                                   "--link",
                                   "/tmp/box",
                                   "--log",
                                   "/tmp/box.log"},
                                  &parsed, &error))
        << error;
    const SimOptions& o = parsed.options;
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_EQ(o.noiseMv, 0.5);
    EXPECT_EQ(o.timeScale, 60.0);
    EXPECT_EQ(o.settleTauSeconds, 0.0);
    EXPECT_EQ(o.doseRateMlPerSecond, 2.5);
    EXPECT_EQ(o.sampleVolumeMl, 25.0);
    EXPECT_EQ(o.acidMolPerL, 0.2);
    EXPECT_EQ(o.baseMolPerL, 0.05);
    EXPECT_TRUE(o.silentBox);
    EXPECT_EQ(o.greeting, "QVB");
    EXPECT_EQ(o.statusBits, 3);
    EXPECT_TRUE(o.neverReady);
    EXPECT_EQ(o.dropEveryNthReply, 7);
    EXPECT_EQ(o.vanishAfterBytes, 100);
    EXPECT_EQ(o.linkPath, "/tmp/box");
    EXPECT_EQ(o.trafficLogPath, "/tmp/box.log");
}

TEST(SimArgumentsTest, HelpIsRecognisedAndListsEveryOption) {
    SimArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseSimArguments({"--help"}, &parsed, &error));
    EXPECT_TRUE(parsed.help);
    for (const char* name :
         {"--seed", "--noise", "--speed", "--tau", "--dose-rate", "--silent", "--greeting",
          "--status", "--never-ready", "--drop-every", "--vanish-after", "--link", "--log"}) {
        EXPECT_NE(SimUsage().find(name), std::string::npos) << name;
    }
}

struct BadCase {
    std::vector<std::string> args;
    std::string mentions;  // the message names the culprit
};

class SimArgumentsErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimArgumentsErrorTest, GivesOneLineNamingTheProblem) {
    SimArguments parsed;
    parsed.options.greeting = "kept";
    std::string error;
    EXPECT_FALSE(ParseSimArguments(GetParam().args, &parsed, &error));
    EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(parsed.options.greeting, "kept");  // nothing half-applied
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimArgumentsErrorTest,
    ::testing::Values(BadCase{{"--bogus"}, "--bogus"}, BadCase{{"extra"}, "extra"},
                      BadCase{{"--seed"}, "--seed"}, BadCase{{"--seed", "-1"}, "--seed"},
                      BadCase{{"--seed", "4294967296"}, "--seed"},
                      BadCase{{"--seed", "1.5"}, "--seed"}, BadCase{{"--noise", "abc"}, "--noise"},
                      BadCase{{"--noise", "-0.1"}, "--noise"},
                      BadCase{{"--noise", "nan"}, "--noise"}, BadCase{{"--speed", "0"}, "--speed"},
                      BadCase{{"--speed", "inf"}, "--speed"}, BadCase{{"--tau", ""}, "--tau"},
                      BadCase{{"--dose-rate=-1"}, "--dose-rate"},
                      BadCase{{"--status", "4"}, "--status"},
                      BadCase{{"--drop-every", "2147483648"}, "--drop-every"},
                      BadCase{{"--vanish-after", "-5"}, "--vanish-after"},
                      BadCase{{"--greeting", "this greeting is too long"}, "--greeting"},
                      BadCase{{"--link", ""}, "--link"}, BadCase{{"--silent=1"}, "--silent"},
                      BadCase{{"--greeting", "QVB", "--noise", "x"}, "--noise"}));

}  // namespace
