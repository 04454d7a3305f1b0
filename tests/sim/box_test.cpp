/*
 * Drives a simulated box one byte at a time and compares the bytes it sends back, first for the
 * bare command echo and greeting, then for the burette relay, the analog inputs and the fault
 * options. A test sets up SimOptions, builds a SimBox from them and sends commands through Feed,
 * with Relayed wrapping text meant for a burette. Potentials come back through ReadInputsMv and
 * are held against the chemistry functions, to within the rounding of one analog count where
 * nothing else blurs them. Time is a number handed in with each call, so long doses cost no
 * waiting. One box keeps its doses, script position and electrode lag between calls, so the times
 * within a test must not run backwards.
 */
#include "sim/box.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/analog_encoding.h"

namespace {

using namespace std::string_literals;

// Feeds bytes one by one, as the program sends them, and collects what the box sends back.
std::string Feed(SimBox& box, const std::string& bytes, double nowS = 0.0) {
    // Receive appends to this string, so replies to successive bytes join up in order. A byte that
    // yields no reply simply adds nothing, which lets a silent box be checked against an empty
    // string.
    std::string out;
    for (const char c : bytes) {
        // The cast keeps bytes above 0x7F positive where char is signed. Each byte must be Served,
        // so a test in which the box vanishes has to call Receive itself.
        EXPECT_EQ(box.Receive(static_cast<std::uint8_t>(c), nowS, out), SimBox::Outcome::Served);
    }
    return out;
}

// "#k" before every character, as the program relays a burette command.
std::string Relayed(const std::string& text) {
    std::string bytes;
    for (const char c : text) {
        // The s suffix matters: with a plain literal, adding a char would move a pointer instead
        // of appending. "VDS" becomes "#kV#kD#kS", three bytes sent for each character, and CR and
        // LF are wrapped in the same way.
        bytes += "#k"s + c;
    }
    return bytes;
}

// Without noise a reading is repeatable, so it can be compared to within half a count. The other
// options keep their defaults until a test changes them.
SimOptions Quiet() {
    SimOptions options;
    options.noiseMv = 0.0;
    return options;
}

// Both sides are std::string, not C strings, because replies may hold zero bytes in the middle.
struct ExchangeCase {
    const char* name;
    std::string in;
    std::string out;
};

class BoxExchangeTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(BoxExchangeTest, AnswersByteByByte) {
    SimBox box(Quiet());
    EXPECT_EQ(Feed(box, GetParam().in), GetParam().out);
}

// Each command byte is echoed and an answer byte, if there is one, follows its command's echo. The
// greeting is the exception: "e" is answered by "QVB1" without an echo, but only when it stands
// outside a command. In "###E" the second hash completes the first command, so the third opens a
// new one. Expected texts with \0 need the s suffix, or they would end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxExchangeTest,
    ::testing::Values(ExchangeCase{"Greeting", "e", "QVB1"},
                      ExchangeCase{"ModeCommands", "#E#F", "#E#F"},
                      ExchangeCase{"StrayByteIsEchoed", "A", "A"},
                      ExchangeCase{"UnknownCommand", "#X", "#X"},
                      ExchangeCase{"HashAfterHashEndsTheCommand", "###E", "###E"},
                      ExchangeCase{"LowerEInsideACommandIsNoGreeting", "#e", "#e"},
                      ExchangeCase{"RelayedEIsNoGreeting", "#ke", "#ke"},
                      ExchangeCase{"GreetingAfterACommand", "#Ee", "#EQVB1"},
                      ExchangeCase{"EmptyBuretteGivesZero", "#i#j", "#i\0#j\0"s},
                      ExchangeCase{"StatusOfBothChannels", "#T#S", "#T\0#S\0"s}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// "k" leads to burette 1 and "l" to burette 2, and each burette logs only its own bytes. Burette 1
// is asked "I" here, and its waiting answer must not turn up when "#j" reads burette 2.
TEST(BoxRelayTest, PassesBytesToTheChosenBurette) {
    SimBox box(Quiet());
    EXPECT_EQ(Feed(box, "#kF#lG#kI"), "#kF#lG#kI");
    EXPECT_EQ(box.Burette(1).Commands(), (std::vector<std::string>{"F", "I"}));
    EXPECT_EQ(box.Burette(2).Commands(), (std::vector<std::string>{"G"}));
    EXPECT_EQ(Feed(box, "#j"), "#j\0"s);  // burette 2 was not asked anything
}

// "#kI" leaves an answer waiting, whose first byte is not zero, as the poll cases show. The zero
// read after the greeting therefore means that the answer was dropped.
TEST(BoxRelayTest, GreetingForgetsUnreadBuretteBytes) {
    SimBox box(Quiet());
    Feed(box, "#kI");
    Feed(box, "e");
    EXPECT_EQ(Feed(box, "#i"), "#i\0"s);
}

// statusBits is what the options ask for and status is what "#T" must return. They differ when
// bits above the lowest two are set: 0xFE comes back as 2. neverReady shows in firstByte, not in
// the status.
struct PollCase {
    const char* name;
    std::uint8_t statusBits;
    bool neverReady;
    std::uint8_t firstByte;
    std::uint8_t status;
};

class BoxPollTest : public ::testing::TestWithParam<PollCase> {};

// The program's ready poll: "I" relayed, byte 1, status, bytes 2 to 4.
TEST_P(BoxPollTest, AnswersTheReadyPoll) {
    SimOptions options = Quiet();
    options.statusBits = GetParam().statusBits;
    options.neverReady = GetParam().neverReady;
    SimBox box(options);
    // The status is asked for between the first and second burette bytes, so this also checks that
    // "#T" takes nothing from the burette's waiting answer.
    const std::string written = "#kI#i#T#i#i#i";
    const std::string read = Feed(box, written);
    ASSERT_EQ(written.size(), 13u);
    // The last three answers are the character '0', not the zero byte that an empty burette gives.
    // The 13 bytes written are all echoed, and four burette bytes and one status byte come on top,
    // which makes 18.
    const std::string expected = "#kI#i"s + static_cast<char>(GetParam().firstByte) + "#T" +
                                 static_cast<char>(GetParam().status) + "#i0#i0#i0";
    EXPECT_EQ(read, expected);
    EXPECT_EQ(read.size(), 18u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxPollTest,
                         ::testing::Values(PollCase{"Ready", 0, false, 0x60, 0},
                                           PollCase{"NeverReady", 0, true, 0x40, 0},
                                           PollCase{"StatusBit0", 1, false, 0x60, 1},
                                           PollCase{"StatusBit1", 2, false, 0x60, 2},
                                           PollCase{"BothStatusBits", 3, false, 0x60, 3},
                                           PollCase{"OnlyTheLowTwoBits", 0xFE, false, 0x60, 2}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The decimal comma is what the burette cannot take; the doses elsewhere use a point. Reading the
// status clears the mark, so the second "#T" gives zero.
TEST(BoxStatusTest, ACommandTheBuretteCannotCarryOutShowsOnce) {
    SimBox box(Quiet());
    Feed(box, Relayed("VDS 0,500\r\n"));
    EXPECT_EQ(Feed(box, "#T"), "#T\1"s);
    EXPECT_EQ(Feed(box, "#T"), "#T\0"s);
}

// The eight data bytes of one "#D", decoded as the program does.
std::vector<double> ReadInputsMv(SimBox& box, double nowS = 0.0) {
    // Each call is one analog read: it moves a scripted potential on by one and raises
    // AnalogReads, so calling it twice is not the same as using its result twice.
    const std::string out = Feed(box, "#D", nowS);
    EXPECT_EQ(out.size(), 10u);
    std::vector<double> mv;
    // Starts after the two echoed bytes and takes pairs, high byte first. The check on i + 1 keeps
    // a short reply from being read past its end, since the size expectation above does not stop
    // the function.
    for (std::size_t i = 2; i + 1 < out.size(); i += 2) {
        const auto count = static_cast<std::uint16_t>(static_cast<std::uint8_t>(out[i]) * 256 +
                                                      static_cast<std::uint8_t>(out[i + 1]));
        mv.push_back(VoltsFromAnalogCount(count) * 1000.0);
    }
    return mv;
}

// Rounding to a whole count can shift a reading by at most half a step, here in millivolts. It is
// the tolerance for a single reading; a difference of two readings needs twice as much.
constexpr double kHalfCountMv = kAnalogVoltsPerCount * 1000.0 / 2.0;

TEST(BoxAnalogTest, ScriptedPotentialsAreReadInTurnAndTheLastRepeats) {
    SimOptions options = Quiet();
    options.scriptedPotentialsMv = {100.0, -200.0};
    SimBox box(options);
    // Three reads of a script of two values: the third finds the script used up and gets -200
    // again.
    for (const double expectedMv : {100.0, -200.0, -200.0}) {
        const std::vector<double> mv = ReadInputsMv(box);
        // An assertion and not an expectation, because the lines below index all four inputs.
        ASSERT_EQ(mv.size(), 4u);
        EXPECT_NEAR(mv[0], expectedMv, kHalfCountMv);
        // The probe input carries 10 mV per degree, so 25 degrees read as 250 mV and the 37
        // degrees of a later test as 370 mV.
        EXPECT_NEAR(mv[1], 250.0, kHalfCountMv);  // 25 degrees C
        for (std::size_t i = 2; i < 4; ++i) {
            EXPECT_NEAR(mv[i], SimBox::kFixedInputVolts[i - 2] * 1000.0, kHalfCountMv);
        }
    }
    EXPECT_EQ(box.AnalogReads(), 3);
    // A new script starts at its own first value, however many reads came before.
    box.SetScriptedPotentials({5.0});
    EXPECT_NEAR(ReadInputsMv(box)[0], 5.0, kHalfCountMv);
}

TEST(BoxAnalogTest, PotentialsBeyondTheRangeAreClamped) {
    SimOptions options = Quiet();
    options.scriptedPotentialsMv = {3000.0, -3000.0};
    SimBox box(options);
    // The count runs against the voltage: the highest potential gives 0 and the lowest 0xFFFF.
    // Values past either end must stop there and not wrap round to the other. substr skips the
    // echo and takes the first input's two bytes.
    EXPECT_EQ(Feed(box, "#D").substr(2, 2), "\0\0"s);
    EXPECT_EQ(Feed(box, "#D").substr(2, 2), "\xff\xff"s);
}

TEST(BoxAnalogTest, ElectrodeFollowsTheDosedVolume) {
    SimOptions options = Quiet();
    options.doseRateMlPerSecond = 1.0;
    SimBox box(options);
    const TitrationChemistry chemistry;
    EXPECT_NEAR(ReadInputsMv(box, 0.0)[0], EquilibriumPotentialMv(chemistry, 0.0), kHalfCountMv);

    // At 1 ml/s the dose started at 10 s has delivered 20 ml by 30 s and ends at 59 s.
    Feed(box, Relayed("VDS 49.000\r\nG"), 10.0);
    EXPECT_NEAR(box.DispensedMl(30.0), 20.0, 1e-9);
    // Still dosing and lagging behind: well above where it will settle.
    const double settledMv = EquilibriumPotentialMv(chemistry, 49.0);
    // The potential falls as titrant is added, so an electrode that lags still reads above the
    // equilibrium value for the volume already in the vessel.
    EXPECT_GT(ReadInputsMv(box, 30.0)[0], EquilibriumPotentialMv(chemistry, 20.0));
    // Counted from the end of the dose. After 20 time constants only about e^-20 of the gap is
    // left, far below the extra 0.01 mV.
    EXPECT_NEAR(ReadInputsMv(box, 59.0 + 20 * options.settleTauSeconds)[0], settledMv,
                kHalfCountMv + 0.01);
}

TEST(BoxAnalogTest, ElectrodeAndProbeFollowTheSampleAndTheElectrodeSettings) {
    SimOptions options = Quiet();
    // A time constant of zero removes the lag and a dose rate of zero finishes a dose at once, so
    // each reading below is an equilibrium value.
    options.settleTauSeconds = 0.0;
    options.doseRateMlPerSecond = 0.0;
    options.sampleVolumeMl = 25.0;
    options.sampleKind = SampleKind::Diprotic;
    options.pKa1 = 3.0;
    options.pKa2 = 8.0;
    options.e0Mv = 410.0;
    options.slopePercent = 95.0;
    options.temperatureC = 37.0;
    SimBox box(options);
    // Written out by hand with the same values as the options, so a setting that the box fails to
    // pass on shows up as a wrong potential. Designated initialisers must keep the order in which
    // the members are declared.
    const TitrationChemistry chemistry{.sampleVolumeMl = 25.0,
                                       .e0Mv = 410.0,
                                       .kind = SampleKind::Diprotic,
                                       .pKa1 = 3.0,
                                       .pKa2 = 8.0,
                                       .slopePercent = 95.0,
                                       .temperatureC = 37.0};
    std::vector<double> mv = ReadInputsMv(box, 1.0);
    EXPECT_NEAR(mv[0], EquilibriumPotentialMv(chemistry, 0.0), kHalfCountMv);
    EXPECT_NEAR(mv[1], 370.0, kHalfCountMv);

    Feed(box, Relayed("VDS 25.000\r\nG"), 2.0);
    EXPECT_NEAR(ReadInputsMv(box, 3.0)[0], EquilibriumPotentialMv(chemistry, 25.0), kHalfCountMv);

    // The second argument is the time of the change, which is why it lies between the times of the
    // readings around it.
    box.SetBufferPh(4.0, 4.0);
    EXPECT_NEAR(ReadInputsMv(box, 5.0)[0], PotentialMvAtPh(chemistry, 4.0), kHalfCountMv);
    // No buffer means back in the sample, where the 25 ml dosed earlier still count.
    box.SetBufferPh(std::nullopt, 6.0);
    EXPECT_NEAR(ReadInputsMv(box, 7.0)[0], EquilibriumPotentialMv(chemistry, 25.0), kHalfCountMv);

    // A buffer at another temperature than the vessel: its slope is Nernst's there, 95 % of
    // 0.19841 mV/K * 293.15 K, so pH 4 (3 below 7) reads 3 * 55.258 mV above pH 7.
    box.SetBufferPh(7.0, 8.0, 20.0);
    const double ph7Mv = ReadInputsMv(box, 9.0)[0];
    box.SetBufferPh(4.0, 10.0, 20.0);
    // Taking the difference cancels the electrode's zero potential and leaves the slope alone:
    // 165.8 mV at the buffer's 20 degrees, where the vessel's 37 degrees would give 175.4 mV. Both
    // readings are rounded, hence the double tolerance.
    EXPECT_NEAR(ReadInputsMv(box, 11.0)[0] - ph7Mv, 3.0 * 0.95 * 0.198416 * 293.15,
                2.0 * kHalfCountMv);
    EXPECT_NEAR(ReadInputsMv(box, 11.0)[1], 370.0, kHalfCountMv) << "the vessel's probe";
}

// A fresh sample starts the curve again, with the electrode's lag from the old end point;
// what was dosed before stays dosed.
TEST(BoxAnalogTest, AFreshSampleStartsTheCurveAgain) {
    SimOptions options = Quiet();
    options.doseRateMlPerSecond = 0.0;
    options.settleTauSeconds = 4.0;
    SimBox box(options);
    const TitrationChemistry chemistry{};  // the defaults: 50 ml of 0.1 M strong acid
    const double startMv = EquilibriumPotentialMv(chemistry, 0.0);
    Feed(box, Relayed("VDS 60.000\r\nG"), 0.0);
    const double endMv = EquilibriumPotentialMv(chemistry, 60.0);
    // Despite its name this gives the potential at the time asked, lag included, as the check at
    // 104 s shows. By 100 s, 25 time constants have passed, so the lag is gone.
    EXPECT_NEAR(box.SettledPotentialMv(100.0), endMv, kHalfCountMv);

    box.FreshSample(100.0);
    // One time constant later the electrode has gone 1 - 1/e of the way back.
    const double oneTau = endMv + (startMv - endMv) * (1.0 - std::exp(-1.0));
    EXPECT_NEAR(box.SettledPotentialMv(104.0), oneTau, 0.5);
    EXPECT_NEAR(box.SettledPotentialMv(200.0), startMv, kHalfCountMv);
    // Two volumes are kept apart: the total dispensed stays at 60 ml, while the curve counts from
    // the fresh sample. The next 10 ml must therefore read as 10 ml on the curve, not as 70.
    EXPECT_DOUBLE_EQ(box.DispensedMl(200.0), 60.0);
    Feed(box, Relayed("VDS 10.000\r\nG"), 200.0);
    EXPECT_NEAR(box.SettledPotentialMv(300.0), EquilibriumPotentialMv(chemistry, 10.0),
                kHalfCountMv);
}

// Every chemistry option of the other sample kinds reaches the electrode: each case moves all
// the values its kind reads off their defaults.
struct SampleOptionsCase {
    // options goes to the box and chemistry to the expected value. The two are filled in
    // separately, so a new option has to be added to both.
    const char* name;
    SimOptions options;
    TitrationChemistry chemistry;
    double doseMl;
};

// Works on its own copy and overrides whatever the case set for these three, so one second after a
// dose the reading is already at equilibrium.
SimOptions Instant(SimOptions options) {
    options.noiseMv = 0.0;
    options.settleTauSeconds = 0.0;
    options.doseRateMlPerSecond = 0.0;
    return options;
}

class BoxSampleOptionsTest : public ::testing::TestWithParam<SampleOptionsCase> {};

TEST_P(BoxSampleOptionsTest, ElectrodeReadsTheKindsChemistry) {
    SimBox box(Instant(GetParam().options));
    const TitrationChemistry& chemistry = GetParam().chemistry;
    EXPECT_NEAR(ReadInputsMv(box, 1.0)[0], EquilibriumPotentialMv(chemistry, 0.0), kHalfCountMv);
    char dose[32];
    // Three decimals with a point, as in the other doses: 15 ml gives "VDS 15.000", CR, LF and
    // "G". The final "G" starts the dose; the line before it only sets the volume.
    std::snprintf(dose, sizeof dose, "VDS %.3f\r\nG", GetParam().doseMl);
    Feed(box, Relayed(dose), 2.0);
    const double dosedMv = EquilibriumPotentialMv(chemistry, GetParam().doseMl);
    EXPECT_NEAR(ReadInputsMv(box, 3.0)[0], dosedMv, kHalfCountMv);
    // A buffer moves only a glass electrode.
    box.SetBufferPh(4.0, 4.0);
    // For the other electrodes the expected value is the one from before the buffer, so the call
    // must leave the reading unmoved.
    const double bufferMv = IndicatorElectrodeOf(chemistry.kind) == IndicatorElectrode::Glass
                                ? PotentialMvAtPh(chemistry, 4.0)
                                : dosedMv;
    EXPECT_NEAR(ReadInputsMv(box, 5.0)[0], bufferMv, kHalfCountMv);
}

SimOptions CarbonateOptions() {
    SimOptions options;
    options.sampleKind = SampleKind::Carbonate;
    options.sampleVolumeMl = 40.0;
    options.sampleMolPerL = 0.05;
    options.titrantMolPerL = 0.2;
    options.carbonicPka1 = 6.0;
    options.carbonicPka2 = 10.0;
    options.e0Mv = 390.0;
    options.slopePercent = 97.0;
    return options;
}

SimOptions ChlorideOptions() {
    SimOptions options;
    options.sampleKind = SampleKind::Chloride;
    options.sampleMolPerL = 0.05;
    options.titrantMolPerL = 0.02;
    options.silverChlorideKsp = 1e-10;
    options.silverE0Mv = 790.0;
    options.referenceMv = 241.0;
    options.slopePercent = 98.0;
    options.temperatureC = 30.0;
    return options;
}

// Sets the formal potentials of both titrants, though each case's chemistry names only its own.
// The reading fits only if the other titrant's value has no influence on it.
SimOptions RedoxOptions(SampleKind kind) {
    SimOptions options;
    options.sampleKind = kind;
    options.sampleMolPerL = 0.05;
    options.titrantMolPerL = 0.01;
    options.ironFormalMv = 700.0;
    options.permanganateFormalMv = 1500.0;
    options.ceriumFormalMv = 1600.0;
    options.referenceMv = 210.0;
    options.temperatureC = 35.0;
    return options;
}

// The doses lie where the options under test shape the potential. Carbonate has 40 ml * 0.05 mol/l
// = 2 mmol, so 0.2 mol/l titrant reaches the first point at 10 ml. The others keep the default 50
// ml, 2.5 mmol. Chloride would need 125 ml, so at 100 ml some is left and the solubility product
// counts. Iron needs 50 ml of permanganate, at five iron to one, or 250 ml of cerium, so 75 and
// 400 ml lie beyond equivalence, where the titrant's formal potential rules.
INSTANTIATE_TEST_SUITE_P(Kinds, BoxSampleOptionsTest,
                         ::testing::Values(
                             // Between the two equivalence points (10 and 20 ml).
                             SampleOptionsCase{"Carbonate", CarbonateOptions(),
                                               TitrationChemistry{.sampleVolumeMl = 40.0,
                                                                  .e0Mv = 390.0,
                                                                  .kind = SampleKind::Carbonate,
                                                                  .slopePercent = 97.0,
                                                                  .sampleMolPerL = 0.05,
                                                                  .titrantMolPerL = 0.2,
                                                                  .carbonicPka1 = 6.0,
                                                                  .carbonicPka2 = 10.0},
                                               15.0},
                             SampleOptionsCase{"Chloride", ChlorideOptions(),
                                               TitrationChemistry{.kind = SampleKind::Chloride,
                                                                  .slopePercent = 98.0,
                                                                  .temperatureC = 30.0,
                                                                  .sampleMolPerL = 0.05,
                                                                  .titrantMolPerL = 0.02,
                                                                  .silverChlorideKsp = 1e-10,
                                                                  .silverE0Mv = 790.0,
                                                                  .referenceMv = 241.0},
                                               100.0},
                             SampleOptionsCase{
                                 "IronPermanganate", RedoxOptions(SampleKind::IronPermanganate),
                                 TitrationChemistry{.kind = SampleKind::IronPermanganate,
                                                    .temperatureC = 35.0,
                                                    .sampleMolPerL = 0.05,
                                                    .titrantMolPerL = 0.01,
                                                    .ironFormalMv = 700.0,
                                                    .permanganateFormalMv = 1500.0,
                                                    .referenceMv = 210.0},
                                 75.0},
                             SampleOptionsCase{"IronCerium", RedoxOptions(SampleKind::IronCerium),
                                               TitrationChemistry{.kind = SampleKind::IronCerium,
                                                                  .temperatureC = 35.0,
                                                                  .sampleMolPerL = 0.05,
                                                                  .titrantMolPerL = 0.01,
                                                                  .ironFormalMv = 700.0,
                                                                  .ceriumFormalMv = 1600.0,
                                                                  .referenceMv = 210.0},
                                               400.0}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Read at time zero with the default time constant: the electrode must start out settled in the
// buffer instead of drifting there from the sample's potential.
TEST(BoxAnalogTest, ABufferFromTheStartIsReadAtOnce) {
    SimOptions options = Quiet();
    options.bufferPh = 10.0;
    SimBox box(options);
    EXPECT_NEAR(ReadInputsMv(box)[0], PotentialMvAtPh(TitrationChemistry{}, 10.0), kHalfCountMv);
}

struct FaultCase {
    const char* name;
    std::string greeting;
    bool silent;
    int dropEvery;
    std::string in;
    std::string out;
};

class BoxFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BoxFaultTest, SendsWhatTheFaultLeaves) {
    SimOptions options = Quiet();
    options.greeting = GetParam().greeting;
    options.silentBox = GetParam().silent;
    options.dropEveryNthReply = GetParam().dropEvery;
    SimBox box(options);
    EXPECT_EQ(Feed(box, GetParam().in), GetParam().out);
}

// The greeting is sent as given, whatever its length. Dropping counts single bytes sent, not whole
// replies, and the count runs on from the greeting into the echoes: with every second one dropped,
// "QVB1#E" shrinks to "QB#". One drops everything and zero drops nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxFaultTest,
    ::testing::Values(FaultCase{"WrongGreeting", "QVX1", false, 0, "e#E", "QVX1#E"},
                      FaultCase{"ShortGreeting", "QVB", false, 0, "e#E", "QVB#E"},
                      FaultCase{"GreetingWithExtraBytes", "QVB1XY", false, 0, "e#E", "QVB1XY#E"},
                      FaultCase{"Silent", "QVB1", true, 0, "e#E#kI#i#T#D", ""},
                      FaultCase{"DropEveryThird", "QVB1", false, 3, "#E#F", "#EF"},
                      FaultCase{"DropEverySecond", "QVB1", false, 2, "e#E", "QB#"},
                      FaultCase{"DropAll", "QVB1", false, 1, "e#E", ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Calls Receive directly because Feed accepts only Served. The limit includes the fatal byte: with
// 3, two bytes are served and the third adds nothing to the output.
TEST(BoxFaultTest, VanishesOnTheGivenByteWithoutAnsweringIt) {
    SimOptions options = Quiet();
    options.vanishAfterBytes = 3;
    SimBox box(options);
    std::string out;
    EXPECT_EQ(box.Receive('#', 0.0, out), SimBox::Outcome::Served);
    EXPECT_EQ(box.Receive('E', 0.0, out), SimBox::Outcome::Served);
    EXPECT_EQ(box.Receive('#', 0.0, out), SimBox::Outcome::Vanish);
    EXPECT_EQ(out, "#E");
}

// One exchange at a simulated time.
struct TimedExchange {
    double nowS;
    std::string in;
    std::string out;
};

// A dose count of zero turns the fault off. The exchanges share one box and run in order, so their
// times must not decrease.
struct SilenceCase {
    const char* name;
    int silentAfterDoses;
    double doseRateMlPerSecond;
    std::vector<TimedExchange> exchanges;
};

class BoxSilenceTest : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(BoxSilenceTest, FallsSilentOnceTheNthDoseIsDone) {
    SimOptions options = Quiet();
    options.silentAfterDoses = GetParam().silentAfterDoses;
    options.doseRateMlPerSecond = GetParam().doseRateMlPerSecond;
    SimBox box(options);
    for (const TimedExchange& exchange : GetParam().exchanges) {
        EXPECT_EQ(Feed(box, exchange.in, exchange.nowS), exchange.out)
            << exchange.in << " at " << exchange.nowS << " s";
    }
}

// Serves as both input and expected output, because relaying a dose only echoes and the burette's
// own answers stay waiting until asked for.
const std::string kDoseOneMl = Relayed("VDS 1.000\r\nG");

// The end time itself counts as done: at 6.9 s the box still answers, at 7.0 s it does not, and
// from then on even the greeting goes unanswered. A "G" alone repeats the last volume, or counts
// as a dose without any volume set. One sent at 1 s, while the first dose runs until 2 s, starts
// nothing, so that box has done one dose and still answers at 50 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxSilenceTest,
    ::testing::Values(
        // 1 ml at 0.5 ml/s: each dose takes 2 s. The second one ends at 7 s.
        SilenceCase{"AfterTheSecondDose",
                    2,
                    0.5,
                    {{0.0, kDoseOneMl, kDoseOneMl},
                     {3.0, "#E", "#E"},
                     {5.0, Relayed("G"), Relayed("G")},
                     {6.9, "#E", "#E"},
                     {7.0, "#E", ""},
                     {8.0, "e" + Relayed("G"), ""},
                     {100.0, "#kI#i#D", ""}}},
        SilenceCase{"InstantDoseStillAnswersItsGo",
                    1,
                    0.0,
                    {{0.0, "e", "QVB1"}, {0.0, kDoseOneMl, kDoseOneMl}, {0.0, "#E", ""}}},
        SilenceCase{
            "AGoDuringADoseIsNoDose",
            2,
            0.5,
            {{0.0, kDoseOneMl, kDoseOneMl}, {1.0, Relayed("G"), Relayed("G")}, {50.0, "#E", "#E"}}},
        SilenceCase{"DosesOnEitherBuretteCount",
                    2,
                    0.0,
                    {{0.0, "#kG", "#kG"}, {0.0, "#lG", "#lG"}, {0.0, "#E", ""}}},
        SilenceCase{
            "ZeroNeverFallsSilent",
            0,
            0.0,
            {{0.0, kDoseOneMl + kDoseOneMl + kDoseOneMl, kDoseOneMl + kDoseOneMl + kDoseOneMl},
             {1.0, "#E", "#E"}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(BoxSilenceTest, ReportsWhenItFell) {
    SimOptions options = Quiet();
    options.silentAfterDoses = 1;
    options.doseRateMlPerSecond = 0.0;
    SimBox box(options);
    Feed(box, kDoseOneMl);
    // Silence is decided when a byte arrives, not when the dose ends. That is why an instant dose
    // still gets the echo of its own "G", and why this flag stays false until something more is
    // sent.
    EXPECT_FALSE(box.HasFallenSilent());  // the next byte finds the dose done
    Feed(box, "#");
    EXPECT_TRUE(box.HasFallenSilent());
}

}  // namespace
