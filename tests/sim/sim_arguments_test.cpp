/*
 * Checks the command-line parser of the simulator: a list of argument strings goes into
 * ParseSimArguments, which returns true and fills a SimArguments, or returns false and writes a
 * message to the error string. The tests of good input compare the resulting options field by
 * field, and the tests of bad input check the message and that the caller's options were left
 * alone. Two tables of cases drive the rules that tie the sample kind to the other options, since
 * those are judged over a whole command line. The help text from SimUsage is held to the same
 * option names and to a fixed column layout.
 */
#include "sim/sim_arguments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Compares with a freshly built SimOptions rather than with numbers, so this test still passes
// when a default is changed on purpose. The numbers themselves are pinned in
// TheDefaultsLeaveTheSimulatorAsItWas.
TEST(SimArgumentsTest, NoArgumentsGiveTheDefaults) {
    SimArguments parsed;
    std::string error;
    // ASSERT stops the test here, because after a failed parse the field checks below would only
    // add noise. The streamed error shows the parser's own reason.
    ASSERT_TRUE(ParseSimArguments({}, &parsed, &error)) << error;
    EXPECT_FALSE(parsed.help);
    EXPECT_EQ(parsed.options.greeting, SimOptions{}.greeting);
    EXPECT_EQ(parsed.options.seed, SimOptions{}.seed);
}

// One command line carries every option that a diprotic sample accepts, so options that disturb
// each other show up too. A new option needs a value here that differs from its default; otherwise
// a parser that dropped it would still pass.
TEST(SimArgumentsTest, EveryOptionReachesItsField) {
    SimArguments parsed;
    std::string error;
    // Both spellings are mixed on purpose: "--tau", "0" takes the value from the next argument,
    // "--noise=0.5" carries it behind the equals sign. The two must lead to the same result.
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
                                   "--silent-after-doses",
                                   "3",
                                   "--ready-after=120.5",
                                   "--reply-delay-ms",
                                   "2.5",
                                   "--stray-after=9",
                                   "--stray-count",
                                   "4096",
                                   "--sample",
                                   "diprotic",
                                   "--pka",
                                   "2.15,7.2",
                                   "--e0",
                                   "-12.5",
                                   "--slope-percent",
                                   "97.5",
                                   "--temperature",
                                   "37",
                                   "--buffer-ph",
                                   "6.86",
                                   "--link",
                                   "/tmp/box",
                                   "--log",
                                   "/tmp/box.log"},
                                  &parsed, &error))
        << error;
    const SimOptions& o = parsed.options;
    // 4294967295 is 2^32 - 1, the largest seed taken; the error table has 4294967296, one more, as
    // refused.
    EXPECT_EQ(o.seed, 4294967295u);
    // Exact comparison of doubles works here because the text and the literal round to the same
    // nearest double, even for values such as 0.05 that binary cannot hold exactly. A parser that
    // did arithmetic on the value could miss by the last bit.
    EXPECT_EQ(o.noiseMv, 0.5);
    EXPECT_EQ(o.timeScale, 60.0);
    // Zero is a valid value for --tau, whereas --speed refuses it, so the two cannot share one
    // lower bound.
    EXPECT_EQ(o.settleTauSeconds, 0.0);
    EXPECT_EQ(o.doseRateMlPerSecond, 2.5);
    EXPECT_EQ(o.sampleVolumeMl, 25.0);
    EXPECT_EQ(o.acidMolPerL, 0.2);
    EXPECT_EQ(o.baseMolPerL, 0.05);
    // A flag takes no value. If --silent swallowed the argument after it, that would be
    // "--greeting", and QVB would be left over as a stray word, which the parser refuses.
    EXPECT_TRUE(o.silentBox);
    EXPECT_EQ(o.greeting, "QVB");
    // 3 is the highest status accepted; the error table has 4 as refused.
    EXPECT_EQ(o.statusBits, 3);
    EXPECT_TRUE(o.neverReady);
    EXPECT_EQ(o.dropEveryNthReply, 7);
    EXPECT_EQ(o.vanishAfterBytes, 100);
    EXPECT_EQ(o.silentAfterDoses, 3);
    EXPECT_EQ(o.readyAfterSeconds, 120.5);
    EXPECT_EQ(o.replyDelayMs, 2.5);
    EXPECT_EQ(o.strayAfterSentBytes, 9);
    // 4096 is the upper limit itself; 4097 and 0 are both in the error table.
    EXPECT_EQ(o.strayByteCount, 4096);
    EXPECT_EQ(o.sampleKind, SampleKind::Diprotic);
    // "2.15,7.2" is split at the comma, the first number going to pKa1 and the second to pKa2.
    // Swapping the fields would fail here, as the two values differ.
    EXPECT_EQ(o.pKa1, 2.15);
    EXPECT_EQ(o.pKa2, 7.2);
    // The value "-12.5" is an argument of its own that starts with a dash. It has to be taken as
    // the value of --e0 and not as the next option.
    EXPECT_EQ(o.e0Mv, -12.5);
    EXPECT_EQ(o.slopePercent, 97.5);
    EXPECT_EQ(o.temperatureC, 37.0);
    // bufferPh may be empty, and an empty optional is unequal to any number, so this also proves
    // that a value was set.
    EXPECT_EQ(o.bufferPh, 6.86);
    EXPECT_EQ(o.linkPath, "/tmp/box");
    EXPECT_EQ(o.trafficLogPath, "/tmp/box.log");
}

// The options only some sample kinds read, each with a kind that reads it.
TEST(SimArgumentsTest, EverySampleKindsOptionReachesItsField) {
    // The same object serves all four calls below, so each block checks just the fields its own
    // arguments set. Where an option comes twice its values differ, so that one left from an
    // earlier call cannot pass.
    SimArguments parsed;
    std::string error;
    // The options need several command lines because an option is refused with a kind that does
    // not read it: --ksp goes with chloride, for example, but not with iron-cerium.
    ASSERT_TRUE(ParseSimArguments({"--sample", "carbonate", "--sample-conc", "0.05",
                                   "--titrant=0.2", "--carbonic-pka", "6.4,10.3"},
                                  &parsed, &error))
        << error;
    EXPECT_EQ(parsed.options.sampleKind, SampleKind::Carbonate);
    EXPECT_EQ(parsed.options.sampleMolPerL, 0.05);
    EXPECT_EQ(parsed.options.titrantMolPerL, 0.2);
    EXPECT_EQ(parsed.options.carbonicPka1, 6.4);
    EXPECT_EQ(parsed.options.carbonicPka2, 10.3);

    // "1e-12" also shows that exponent notation is read. --slope-percent is accepted with
    // chloride, while the error table refuses it with iron-permanganate.
    ASSERT_TRUE(ParseSimArguments({"--sample", "chloride", "--ksp", "1e-12", "--silver-e0", "780",
                                   "--reference", "241.5", "--slope-percent", "98"},
                                  &parsed, &error))
        << error;
    EXPECT_EQ(parsed.options.sampleKind, SampleKind::Chloride);
    EXPECT_EQ(parsed.options.silverChlorideKsp, 1e-12);
    EXPECT_EQ(parsed.options.silverE0Mv, 780.0);
    EXPECT_EQ(parsed.options.referenceMv, 241.5);
    EXPECT_EQ(parsed.options.slopePercent, 98.0);

    ASSERT_TRUE(ParseSimArguments({"--sample", "iron-permanganate", "--iron-e0", "700",
                                   "--permanganate-e0", "1500", "--titrant", "0.02"},
                                  &parsed, &error))
        << error;
    EXPECT_EQ(parsed.options.sampleKind, SampleKind::IronPermanganate);
    EXPECT_EQ(parsed.options.ironFormalMv, 700.0);
    EXPECT_EQ(parsed.options.permanganateFormalMv, 1500.0);
    // The first block set 0.2, so a value left over from it would fail here.
    EXPECT_EQ(parsed.options.titrantMolPerL, 0.02);

    // With the equals form a negative value stands in the same argument as its option:
    // "--reference=-10" has to give -10.
    ASSERT_TRUE(ParseSimArguments({"--sample=iron-cerium", "--cerium-e0=1700", "--reference=-10"},
                                  &parsed, &error))
        << error;
    EXPECT_EQ(parsed.options.sampleKind, SampleKind::IronCerium);
    EXPECT_EQ(parsed.options.ceriumFormalMv, 1700.0);
    EXPECT_EQ(parsed.options.referenceMv, -10.0);
}

TEST(SimArgumentsTest, HelpIsRecognisedAndListsEveryOption) {
    SimArguments parsed;
    std::string error;
    // Asking for help counts as success, not as an error. The return value alone therefore does
    // not tell a caller whether to go on; the help flag does.
    ASSERT_TRUE(ParseSimArguments({"--help"}, &parsed, &error));
    EXPECT_TRUE(parsed.help);
    // The names are searched as substrings, hence the space behind "--sample " and "--silent ".
    // Without it, "--sample-ml" and "--silent-after-doses" would satisfy the search even if the
    // shorter option had no line of its own. The list is kept by hand, so a new option has to be
    // added here.
    for (const char* name : {"--seed",
                             "--noise",
                             "--speed",
                             "--tau",
                             "--dose-rate",
                             "--sample-ml",
                             "--acid",
                             "--base",
                             "--sample ",
                             "--pka",
                             "--sample-conc",
                             "--titrant",
                             "--carbonic-pka",
                             "--ksp",
                             "--silver-e0",
                             "--iron-e0",
                             "--permanganate-e0",
                             "--cerium-e0",
                             "--reference",
                             "--e0",
                             "--slope-percent",
                             "--temperature",
                             "--buffer-ph",
                             "--silent ",
                             "--greeting",
                             "--status",
                             "--never-ready",
                             "--drop-every",
                             "--vanish-after",
                             "--silent-after-doses",
                             "--ready-after",
                             "--reply-delay-ms",
                             "--stray-after",
                             "--stray-count",
                             "--link",
                             "--log"}) {
        // EXPECT lets the loop go on, so a single run reports each name that is absent from the
        // help.
        EXPECT_NE(SimUsage().find(name), std::string::npos) << name;
    }
    // These are the spellings the parser takes, and case counts: the error table refuses "Weak"
    // and "Chloride".
    for (const char* kind : {"strong", "weak", "diprotic", "carbonate", "chloride",
                             "iron-permanganate", "iron-cerium"}) {
        EXPECT_NE(SimUsage().find(kind), std::string::npos) << kind;
    }
}

// A help text of more than one line goes on in the help column.
TEST(SimArgumentsTest, HelpLinesStartInTheOptionOrTheHelpColumn) {
    const std::string usage = SimUsage();
    // The heading with its newline is 9 characters long, so the text starts with the first option
    // line. Everything from there on must fit the layout, so even an empty line or a closing
    // remark after the list would fail.
    const std::string options = usage.substr(usage.find("Options:\n") + 9);
    std::size_t start = 0;
    // Steps from newline to newline. In the increment, start moves behind the old newline first,
    // and the search for the next one then begins there; the other order would find the same
    // newline again. With a newline at 40, the first line is 0 to 39 and the next starts at 41.
    for (std::size_t end = options.find('\n'); end != std::string::npos;
         start = end + 1, end = options.find('\n', start)) {
        const std::string line = options.substr(start, end - start);
        // rfind with position 0 can match only at the very beginning, so this asks whether the
        // line starts with two spaces and a dash.
        const bool option = line.rfind("  -", 0) == 0;
        // The help column is 26: "  --sample KIND" has 15 characters and is padded with 11 spaces.
        // A continuation line has nothing but spaces before that column and text exactly in it.
        const bool goesOn = line.size() > 26 && line.find_first_not_of(' ') == 26;
        EXPECT_TRUE(option || goesOn) << line;
    }
    // Pins one wrapped entry literally, including the line break and the 26 spaces after it.
    // Rewording or rewrapping the help of --sample means changing this string too.
    EXPECT_NE(usage.find("  --sample KIND           the acid: strong, weak or diprotic (default "
                         "strong)\n                          or carbonate"),
              std::string::npos);
}

// Unlike NoArgumentsGiveTheDefaults, this writes the numbers out, so a changed default in
// SimOptions fails here and has to be confirmed by editing the test.
TEST(SimArgumentsTest, TheDefaultsLeaveTheSimulatorAsItWas) {
    SimArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseSimArguments({}, &parsed, &error)) << error;
    const SimOptions& o = parsed.options;
    EXPECT_EQ(o.sampleKind, SampleKind::Strong);
    EXPECT_EQ(o.slopePercent, 100.0);
    EXPECT_EQ(o.temperatureC, 25.0);
    // No buffer is a state of its own, not some special pH value, so the default must be empty and
    // not a number.
    EXPECT_FALSE(o.bufferPh.has_value());
    EXPECT_EQ(o.silentAfterDoses, 0);
    EXPECT_EQ(o.readyAfterSeconds, 0.0);
    EXPECT_EQ(o.replyDelayMs, 0.0);
    EXPECT_EQ(o.strayAfterSentBytes, 0);
    // 1 is also the smallest count that --stray-count accepts.
    EXPECT_EQ(o.strayByteCount, 1);
    EXPECT_EQ(o.strayByteValue, 0x5A);
    // The other kinds' chemistry, as the simulated chemistry has it.
    const TitrationChemistry chemistry;
    // From here on the expected values come from a default-built TitrationChemistry. A default
    // changed on one side only makes the simulator's options and its chemistry disagree, and fails
    // here.
    EXPECT_EQ(o.sampleMolPerL, chemistry.sampleMolPerL);
    EXPECT_EQ(o.titrantMolPerL, chemistry.titrantMolPerL);
    EXPECT_EQ(o.carbonicPka1, chemistry.carbonicPka1);
    EXPECT_EQ(o.carbonicPka2, chemistry.carbonicPka2);
    EXPECT_EQ(o.silverChlorideKsp, chemistry.silverChlorideKsp);
    EXPECT_EQ(o.silverE0Mv, chemistry.silverE0Mv);
    EXPECT_EQ(o.ironFormalMv, chemistry.ironFormalMv);
    EXPECT_EQ(o.ceriumFormalMv, chemistry.ceriumFormalMv);
    EXPECT_EQ(o.permanganateFormalMv, chemistry.permanganateFormalMv);
    EXPECT_EQ(o.referenceMv, chemistry.referenceMv);
}

// One accepted command line with the kind and pKa values it must give. The name becomes part of
// the test's name, so it has to be unique and made of letters and digits, as GoogleTest demands.
struct SampleCase {
    const char* name;
    std::vector<std::string> args;
    SampleKind kind;
    // Both pKa values are expected in every row, also where the arguments or the kind do not
    // concern them. Such a row expects the defaults, 4.76 and 9.0; "--pka 4.2" replaces the first
    // and leaves 9.0 in the second.
    double pKa1;
    double pKa2;
};

class SimArgumentsSampleTest : public ::testing::TestWithParam<SampleCase> {};

// Runs once per row, with fresh objects, so no row can lean on what an earlier one parsed.
TEST_P(SimArgumentsSampleTest, TakesTheKindWithItsPka) {
    SimArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseSimArguments(GetParam().args, &parsed, &error)) << error;
    EXPECT_EQ(parsed.options.sampleKind, GetParam().kind);
    EXPECT_EQ(parsed.options.pKa1, GetParam().pKa1);
    EXPECT_EQ(parsed.options.pKa2, GetParam().pKa2);
}

// Kind and pKa are matched after the whole line is read, not option by option. PkaFirst gives the
// values before the kind that needs them. In LastKindCounts one pKa would not do for diprotic, but
// the later weak replaces it and the line is valid. EqualSteps marks the edge of the ordering
// rule: 5,5 passes, while 8,3 is in the error table.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimArgumentsSampleTest,
    ::testing::Values(
        SampleCase{"Strong", {"--sample", "strong"}, SampleKind::Strong, 4.76, 9.0},
        SampleCase{"Weak", {"--sample", "weak", "--pka", "4.2"}, SampleKind::Weak, 4.2, 9.0},
        SampleCase{"PkaFirst", {"--pka=3,8", "--sample=diprotic"}, SampleKind::Diprotic, 3.0, 8.0},
        SampleCase{
            "EqualSteps", {"--sample", "diprotic", "--pka", "5,5"}, SampleKind::Diprotic, 5.0, 5.0},
        SampleCase{"LastKindCounts",
                   {"--sample", "diprotic", "--pka", "1", "--sample", "weak"},
                   SampleKind::Weak,
                   1.0,
                   9.0},
        SampleCase{"Carbonate", {"--sample", "carbonate"}, SampleKind::Carbonate, 4.76, 9.0},
        SampleCase{"Chloride", {"--sample", "chloride"}, SampleKind::Chloride, 4.76, 9.0},
        SampleCase{"IronPermanganate",
                   {"--sample=iron-permanganate"},
                   SampleKind::IronPermanganate,
                   4.76,
                   9.0},
        SampleCase{"IronCerium", {"--sample", "iron-cerium"}, SampleKind::IronCerium, 4.76, 9.0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// One command line that must be refused. The rows have no names, so GoogleTest numbers them, and a
// row inserted in the middle shifts the numbers of those after it.
struct BadCase {
    std::vector<std::string> args;
    // Matched as a substring, so a row can ask for the option alone or pin more of the wording, as
    // "--pka gave 2" does. Rewording a message may therefore break rows here.
    std::string mentions;  // the message names the culprit
};

class SimArgumentsErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimArgumentsErrorTest, GivesOneLineNamingTheProblem) {
    SimArguments parsed;
    // A marker to show whether a failed parse touched the caller's object. The row with a good
    // "--greeting QVB" before a bad --noise is the telling one: a parser that wrote each option
    // straight into parsed would leave QVB here. A parser that reset the object first would lose
    // the marker in the other rows.
    parsed.options.greeting = "kept";
    std::string error;
    EXPECT_FALSE(ParseSimArguments(GetParam().args, &parsed, &error));
    EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
    // Not even a closing newline is allowed, so whoever prints the message has to end the line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(parsed.options.greeting, "kept");  // nothing half-applied
}

// Many rows sit one step outside a limit: 4294967296 is 2^32, 2147483648 is 2^31, and 60001 and
// 4097 are just above the largest values taken. "nan" and "inf" need rows of their own because the
// usual text conversions read them as numbers, and nan compares false with both ends of a range,
// so a plain check for too low or too high would let it through. A row should have just one thing
// wrong, or another error could supply the expected words.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimArgumentsErrorTest,
    ::testing::Values(
        BadCase{{"--bogus"}, "--bogus"}, BadCase{{"extra"}, "extra"}, BadCase{{"--seed"}, "--seed"},
        BadCase{{"--seed", "-1"}, "--seed"}, BadCase{{"--seed", "4294967296"}, "--seed"},
        BadCase{{"--seed", "1.5"}, "--seed"}, BadCase{{"--noise", "abc"}, "--noise"},
        BadCase{{"--noise", "-0.1"}, "--noise"}, BadCase{{"--noise", "nan"}, "--noise"},
        BadCase{{"--speed", "0"}, "--speed"}, BadCase{{"--speed", "inf"}, "--speed"},
        BadCase{{"--tau", ""}, "--tau"}, BadCase{{"--dose-rate=-1"}, "--dose-rate"},
        BadCase{{"--status", "4"}, "--status"},
        BadCase{{"--drop-every", "2147483648"}, "--drop-every"},
        BadCase{{"--vanish-after", "-5"}, "--vanish-after"},
        BadCase{{"--greeting", "this greeting is too long"}, "--greeting"},
        BadCase{{"--link", ""}, "--link"}, BadCase{{"--silent=1"}, "--silent"},
        BadCase{{"--greeting", "QVB", "--noise", "x"}, "--noise"},
        BadCase{{"--silent-after-doses", "-1"}, "--silent-after-doses"},
        BadCase{{"--silent-after-doses", "1.5"}, "--silent-after-doses"},
        BadCase{{"--ready-after", "-2"}, "--ready-after"},
        BadCase{{"--ready-after", "1e7"}, "--ready-after"},
        BadCase{{"--reply-delay-ms", "-1"}, "--reply-delay-ms"},
        BadCase{{"--reply-delay-ms", "60001"}, "--reply-delay-ms"},
        BadCase{{"--stray-after", "-1"}, "--stray-after"},
        BadCase{{"--stray-count", "0"}, "--stray-count"},
        BadCase{{"--stray-count", "4097"}, "--stray-count"},
        BadCase{{"--sample", "Weak"}, "--sample"}, BadCase{{"--sample", ""}, "--sample"},
        BadCase{{"--pka", "4,"}, "--pka"}, BadCase{{"--pka", ",4"}, "--pka"},
        BadCase{{"--pka", "3,4,5"}, "--pka"}, BadCase{{"--pka", "8,3"}, "--pka"},
        BadCase{{"--pka", "15"}, "--pka"}, BadCase{{"--pka", "4 9"}, "--pka"},
        BadCase{{"--slope-percent", "0"}, "--slope-percent"},
        BadCase{{"--slope-percent", "250"}, "--slope-percent"},
        BadCase{{"--temperature", "-5"}, "--temperature"},
        BadCase{{"--temperature", "hot"}, "--temperature"},
        BadCase{{"--buffer-ph", "14.5"}, "--buffer-ph"},
        BadCase{{"--buffer-ph", ""}, "--buffer-ph"}, BadCase{{"--e0", "3000"}, "--e0"},
        // The kind and the number of pKa values must agree.
        BadCase{{"--pka", "4.76"}, "--sample weak"},
        BadCase{{"--sample", "strong", "--pka", "4.76"}, "--pka"},
        BadCase{{"--sample", "weak"}, "--sample weak needs --pka"},
        BadCase{{"--sample", "diprotic"}, "--sample diprotic needs --pka A,B"},
        BadCase{{"--sample", "weak", "--pka", "4,9"}, "--pka gave 2"},
        BadCase{{"--pka", "4", "--sample", "diprotic"}, "--pka gave 1"},
        // The other kinds' values and bounds.
        BadCase{{"--sample", "iron"}, "--sample"}, BadCase{{"--sample", "Chloride"}, "--sample"},
        BadCase{{"--sample", "carbonate", "--sample-conc", "0"}, "--sample-conc"},
        BadCase{{"--sample", "carbonate", "--sample-conc", "101"}, "--sample-conc"},
        BadCase{{"--sample", "chloride", "--titrant", "-0.1"}, "--titrant"},
        BadCase{{"--sample", "chloride", "--titrant", "nan"}, "--titrant"},
        BadCase{{"--sample", "carbonate", "--carbonic-pka", "6.35"}, "--carbonic-pka"},
        BadCase{{"--sample", "carbonate", "--carbonic-pka", "10.33,6.35"}, "--carbonic-pka"},
        BadCase{{"--sample", "carbonate", "--carbonic-pka", "6,15"}, "--carbonic-pka"},
        BadCase{{"--sample", "chloride", "--ksp", "0"}, "--ksp"},
        BadCase{{"--sample", "chloride", "--ksp", "0.1"}, "--ksp"},
        BadCase{{"--sample", "chloride", "--silver-e0", "2501"}, "--silver-e0"},
        BadCase{{"--sample", "iron-cerium", "--iron-e0", "x"}, "--iron-e0"},
        BadCase{{"--sample", "iron-permanganate", "--permanganate-e0", "-2600"},
                "--permanganate-e0"},
        BadCase{{"--sample", "iron-cerium", "--cerium-e0", ""}, "--cerium-e0"},
        BadCase{{"--sample", "chloride", "--reference", "3000"}, "--reference"},
        // An option the sample kind does not read, in whichever order they came.
        BadCase{{"--sample", "chloride", "--acid", "0.2"},
                "--acid needs --sample strong, weak or diprotic"},
        BadCase{{"--base", "0.2", "--sample", "iron-cerium"}, "--base needs --sample"},
        BadCase{{"--sample", "chloride", "--e0", "300"}, "--e0 needs --sample"},
        BadCase{{"--sample", "iron-cerium", "--buffer-ph", "7"},
                "--buffer-ph needs --sample strong, weak, diprotic or carbonate"},
        BadCase{{"--sample", "iron-permanganate", "--slope-percent", "95"},
                "--slope-percent needs --sample"},
        BadCase{{"--sample-conc", "0.05"}, "--sample-conc needs --sample carbonate"},
        BadCase{{"--sample", "weak", "--pka", "4.76", "--titrant", "0.05"}, "--titrant needs"},
        BadCase{{"--sample", "diprotic", "--pka", "6.35,10.33", "--carbonic-pka", "6.35,10.33"},
                "--carbonic-pka needs --sample carbonate"},
        BadCase{{"--sample", "iron-cerium", "--ksp", "1e-10"}, "--ksp needs --sample chloride"},
        BadCase{{"--sample", "carbonate", "--silver-e0", "800"}, "--silver-e0 needs"},
        BadCase{{"--sample", "chloride", "--iron-e0", "680"},
                "--iron-e0 needs --sample iron-permanganate or iron-cerium"},
        BadCase{{"--sample", "iron-cerium", "--permanganate-e0", "1510"},
                "--permanganate-e0 needs --sample iron-permanganate"},
        BadCase{{"--sample", "iron-permanganate", "--cerium-e0", "1440"},
                "--cerium-e0 needs --sample iron-cerium"},
        BadCase{{"--sample", "carbonate", "--reference", "197"}, "--reference needs"},
        // The new kinds take no --pka.
        BadCase{{"--sample", "carbonate", "--pka", "6.35,10.33"}, "--pka needs"},
        BadCase{{"--sample", "chloride", "--pka", "4"}, "--pka needs"}));

}  // namespace
