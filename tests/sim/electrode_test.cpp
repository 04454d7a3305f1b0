/*
 * Checks a titration model in two layers: pure functions that turn a titrant volume into pH and
 * millivolts, and an electrode that follows those millivolts with a lag, optional noise and an
 * optional buffer. The electrode gets the titrant volume as a function of time and keeps its own
 * state between calls, so tests must advance it forwards. Expected values come from the pure
 * functions, which are themselves checked first against figures worked by hand.
 */
#include "sim/electrode.h"

#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The expected volume is acid volume times acid concentration over titrant concentration: 25.0 *
// 0.2 / 0.1 = 50.0 for the second case.
struct CurveCase {
    TitrationChemistry chemistry;
    double equivalenceMl;
};

class TitrationCurveTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(TitrationCurveTest, StartsAcidicAndJumpsAtTheEquivalenceVolume) {
    const TitrationChemistry& chemistry = GetParam().chemistry;
    const double equivalenceMl = GetParam().equivalenceMl;
    EXPECT_DOUBLE_EQ(EquivalenceVolumeMl(chemistry), equivalenceMl);
    // A fully dissociated acid is assumed. At 1e-4 mol/l the water's own ions shift the pH by
    // about 4e-7, still inside the tolerance.
    EXPECT_NEAR(EquilibriumPh(chemistry, 0.0), -std::log10(chemistry.acidMolPerL), 1e-6);
    EXPECT_NEAR(EquilibriumPh(chemistry, equivalenceMl), 7.0, 1e-6);

    // Falling all the way, steepest at the equivalence volume.
    const double stepMl = equivalenceMl / 1000.0;
    double previousMv = EquilibriumPotentialMv(chemistry, 0.0);
    double steepestDrop = 0.0;
    double steepestAtMl = 0.0;
    for (double ml = stepMl; ml <= 2.0 * equivalenceMl; ml += stepMl) {
        const double mv = EquilibriumPotentialMv(chemistry, ml);
        ASSERT_LT(mv, previousMv) << ml << " ml";
        if (previousMv - mv > steepestDrop) {
            steepestDrop = previousMv - mv;
            // The drop belongs to the whole step, so its middle is recorded. The equivalence
            // volume lies at the edge of a step, about half a step from that middle, hence the
            // tolerance of one step.
            steepestAtMl = ml - stepMl / 2.0;
        }
        previousMv = mv;
    }
    EXPECT_NEAR(steepestAtMl, equivalenceMl, stepMl);
}

INSTANTIATE_TEST_SUITE_P(Cases, TitrationCurveTest,
                         ::testing::Values(CurveCase{{50.0, 0.1, 0.1, 400.0}, 50.0},
                                           CurveCase{{25.0, 0.2, 0.1, 400.0}, 50.0},
                                           CurveCase{{50.0, 0.01, 0.02, 400.0}, 25.0},
                                           CurveCase{{10.0, 1e-4, 1e-4, 400.0},
                                                     10.0}));  // dilute: a shallow jump

// At 0 ml the pH is 1, giving 400 - 59.16 = 340.84. At 100 ml the excess base is 5 mmol in 150 ml,
// pH 12.52, giving -340.85. At 49.99 and 50.01 ml the pH is about 5 and 9, some 237 mV apart.
TEST(DefaultTitrationTest, SpansTheExpectedPotentials) {
    const TitrationChemistry chemistry;
    EXPECT_NEAR(EquilibriumPotentialMv(chemistry, 0.0), 340.84, 0.01);
    EXPECT_NEAR(EquilibriumPotentialMv(chemistry, 50.0), 400.0 - 7.0 * 59.16, 1e-6);
    EXPECT_NEAR(EquilibriumPotentialMv(chemistry, 100.0), -340.85, 0.01);
    // A hundredth of a millilitre either side of the equivalence point moves it by
    // well over a hundred millivolts.
    EXPECT_GT(EquilibriumPotentialMv(chemistry, 49.99) - EquilibriumPotentialMv(chemistry, 50.01),
              150.0);
}

constexpr double kTauS = 4.0;

// 49 ml of titrant appear at once at time 0: the electrode then has to catch up.
const SimElectrode::TitrantAt kStep = [](double timeS) { return timeS > 0.0 ? 49.0 : 0.0; };

TEST(ElectrodeLagTest, FollowsAStepWithTheFirstOrderLag) {
    const TitrationChemistry chemistry;
    const double startMv = EquilibriumPotentialMv(chemistry, 0.0);
    const double targetMv = EquilibriumPotentialMv(chemistry, 49.0);
    SimElectrode electrode(chemistry, kTauS, 0.0, 1);
    EXPECT_DOUBLE_EQ(electrode.SettledMv(), startMv);

    // Times are absolute and the electrode carries on from the previous round, while the expected
    // value is computed from time 0 in one go. Splitting the path must therefore not change the
    // result.
    for (const double tau : {0.5, 1.0, 2.0, 5.0}) {
        electrode.Advance(tau * kTauS, kStep);
        const double expected = targetMv + (startMv - targetMv) * std::exp(-tau);
        EXPECT_NEAR(electrode.SettledMv(), expected, 1e-6) << tau << " tau";
    }
    electrode.Advance(20 * kTauS, kStep);
    EXPECT_NEAR(electrode.SettledMv(), targetMv, 1e-3);
}

// A single 30 s step has to follow the ramp inside the interval; using the end volume alone would
// miss that the titrant arrived over 10 s.
TEST(ElectrodeLagTest, TheSamePathGivesTheSameResultHoweverItIsSampled) {
    const TitrationChemistry chemistry;
    const SimElectrode::TitrantAt ramp = [](double t) { return std::min(t, 10.0) * 0.5; };
    SimElectrode once(chemistry, kTauS, 0.0, 1);
    SimElectrode often(chemistry, kTauS, 0.0, 1);
    once.Advance(30.0, ramp);
    for (double t = 0.1; t < 30.0; t += 0.1) {
        often.Advance(t, ramp);
    }
    // The loop stops short of 30.0, so this last step brings both electrodes to the same time.
    often.Advance(30.0, ramp);
    EXPECT_NEAR(once.SettledMv(), often.SettledMv(), 0.05);
}

TEST(ElectrodeLagTest, WithoutLagItReadsTheEquilibrium) {
    const TitrationChemistry chemistry;
    SimElectrode electrode(chemistry, 0.0, 0.0, 1);
    EXPECT_DOUBLE_EQ(electrode.ReadMv(1.0, kStep), EquilibriumPotentialMv(chemistry, 49.0));
}

// The state stays at 4.0 s when an earlier time is asked for.
TEST(ElectrodeLagTest, TimeGoingBackwardsChangesNothing) {
    SimElectrode electrode(TitrationChemistry{}, kTauS, 0.0, 1);
    electrode.Advance(4.0, kStep);
    const double mv = electrode.SettledMv();
    electrode.Advance(2.0, kStep);
    EXPECT_DOUBLE_EQ(electrode.SettledMv(), mv);
}

// Time stands still and no titrant flows, so the readings differ by noise alone. A new electrode
// per call restarts the sequence from the seed.
std::vector<double> Readings(std::uint32_t seed, double noiseMv, int count) {
    SimElectrode electrode(TitrationChemistry{}, kTauS, noiseMv, seed);
    std::vector<double> readings;
    for (int i = 0; i < count; ++i) {
        readings.push_back(electrode.ReadMv(0.0, [](double) { return 0.0; }));
    }
    return readings;
}

TEST(ElectrodeNoiseTest, IsReproducibleFromTheSeed) {
    EXPECT_EQ(Readings(7, 0.5, 20), Readings(7, 0.5, 20));
    EXPECT_NE(Readings(7, 0.5, 20), Readings(8, 0.5, 20));
}

// With 20000 readings the mean has a standard error of 2 / sqrt(20000), about 0.014, so 0.1 is a
// wide margin. The fixed seed makes the outcome repeatable.
TEST(ElectrodeNoiseTest, HasTheRequestedSpread) {
    const std::vector<double> readings = Readings(3, 2.0, 20000);
    const double settledMv = EquilibriumPotentialMv(TitrationChemistry{}, 0.0);
    double sum = 0.0;
    double squares = 0.0;
    for (const double mv : readings) {
        sum += mv - settledMv;
        squares += (mv - settledMv) * (mv - settledMv);
    }
    const double mean = sum / static_cast<double>(readings.size());
    const double spread = std::sqrt(squares / static_cast<double>(readings.size()) - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.1);
    EXPECT_NEAR(spread, 2.0, 0.1);
}

// Calibration: the electrode stands in a buffer, whatever the burette does to the vessel.
class ElectrodeBufferTest : public ::testing::Test {
protected:
    // Must stay the first member: the two potentials below are initialised from it, in declaration
    // order.
    const TitrationChemistry chemistry_{.slopePercent = 97.0};
    const double vesselMv_ = EquilibriumPotentialMv(chemistry_, 0.0);
    const double bufferMv_ = PotentialMvAtPh(chemistry_, 7.0);
};

TEST_F(ElectrodeBufferTest, StartsInTheBufferAndIgnoresTheTitrant) {
    SimElectrode electrode(chemistry_, kTauS, 0.0, 1, 7.0);
    EXPECT_DOUBLE_EQ(electrode.SettledMv(), bufferMv_);
    electrode.Advance(10 * kTauS, kStep);
    EXPECT_DOUBLE_EQ(electrode.SettledMv(), bufferMv_);
}

TEST_F(ElectrodeBufferTest, MovesIntoTheBufferAndBackWithItsLag) {
    SimElectrode electrode(chemistry_, kTauS, 0.0, 1);
    const SimElectrode::TitrantAt none = [](double) { return 0.0; };
    electrode.Advance(10.0, none);
    // The electrode was advanced to 10.0 first, so the lag towards the buffer starts there. One
    // time constant later exp(-1), about 37 % of the gap, is left.
    electrode.SetBufferPh(7.0);
    electrode.Advance(10.0 + kTauS, none);
    EXPECT_NEAR(electrode.SettledMv(), bufferMv_ + (vesselMv_ - bufferMv_) * std::exp(-1.0), 1e-6);
    electrode.Advance(10.0 + 30 * kTauS, none);
    EXPECT_NEAR(electrode.SettledMv(), bufferMv_, 1e-6);

    electrode.SetBufferPh(std::nullopt);
    EXPECT_FALSE(electrode.BufferPh().has_value());
    electrode.Advance(10.0 + 60 * kTauS, none);
    EXPECT_NEAR(electrode.SettledMv(), vesselMv_, 1e-6);
}

// Equal seeds give both electrodes the same noise, which cancels in the difference. The last check
// makes sure there was noise to cancel.
TEST_F(ElectrodeBufferTest, ReadsWithTheSameNoise) {
    SimElectrode inBuffer(chemistry_, kTauS, 0.5, 9, 4.0);
    SimElectrode inVessel(chemistry_, kTauS, 0.5, 9);
    const double fromBufferMv = inBuffer.SettledMv() - inVessel.SettledMv();
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(inBuffer.ReadMv(0.0, kStep) - inVessel.ReadMv(0.0, kStep), fromBufferMv, 1e-9);
    }
    EXPECT_NE(inBuffer.ReadMv(0.0, kStep), inBuffer.SettledMv());
}

TEST(ElectrodeNoiseTest, ZeroNoiseReadsTheSettledValue) {
    for (const double mv : Readings(3, 0.0, 5)) {
        EXPECT_DOUBLE_EQ(mv, EquilibriumPotentialMv(TitrationChemistry{}, 0.0));
    }
}

}  // namespace
