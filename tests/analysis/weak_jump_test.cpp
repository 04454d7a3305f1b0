// Weak acids and bases, their curves worked here from the whole charge balance (bisection on
// log [H+]), apart from the simulator and the analysis: the broad jump's EP where the acid
// was used up, and the sharp jumps' EPs where they were.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/endpoints.h"
#include "analysis/jump_fit.h"

namespace {

constexpr double kKw = 1e-14;
constexpr double kNernstMv = 59.16;  // per pH at 25 C
constexpr double kSampleMl = 50.0;
constexpr double kTitrantMolPerL = 0.1;

struct WeakCase {
    const char* name;
    double pKa;  // of the acid, or of the base's conjugate acid
    double sampleMolPerL;
    bool base;  // a weak base titrated by a strong acid, else a weak acid by a strong base
};

// Where a balance that rises with its argument crosses zero between low and high, by
// bisection to the last bit.
template <class Balance>
double RisingRoot(const Balance& balance, double low, double high) {
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (low + high);
        (balance(mid) < 0.0 ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

double EquivalenceMl(const WeakCase& c) {
    return c.sampleMolPerL * kSampleMl / kTitrantMolPerL;
}

// log10 [H+] after v ml. The balance (Na+ + H+ = A- + OH-, or BH+ + H+ = Cl- + OH-) rises
// with [H+], so bisection between pH 0 and 14.5 finds its one root.
double LogH(const WeakCase& c, double v) {
    const double total = kSampleMl + v;
    const double weak = c.sampleMolPerL * kSampleMl / total;
    const double titrant = kTitrantMolPerL * v / total;
    const double ka = std::pow(10.0, -c.pKa);
    const auto balance = [&](double logH) {
        const double h = std::pow(10.0, logH);
        const double oh = kKw / h;
        return c.base ? weak * h / (h + ka) + h - titrant - oh
                      : titrant + h - weak * ka / (h + ka) - oh;
    };
    return RisingRoot(balance, -14.5, 0.0);
}

double PotentialMv(const WeakCase& c, double v) {
    return 400.0 + kNernstMv * LogH(c, v);  // 400 mV - slope x pH
}

struct Curve {
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
};

// 0.1 ml steps from the titration's start (with the grid's phase) to 10 ml past the EP.
Curve Sample(const WeakCase& c, double phaseMl) {
    Curve curve;
    const double endMl = EquivalenceMl(c) + 10.0;
    curve.volumeMl.push_back(0.0);
    for (double v = phaseMl; v <= endMl; v += 0.1) {
        if (v > 0.0) {
            curve.volumeMl.push_back(v);
        }
    }
    for (const double v : curve.volumeMl) {
        curve.potentialMv.push_back(PotentialMv(c, v));
    }
    return curve;
}

class WeakJumpTest : public ::testing::TestWithParam<WeakCase> {};

// The even shape's V0 lay 0.02 to 0.1 ml early on these broad jumps (its buffer side grows
// exponentially, the acid left saturates); at every phase of the grid the EP is now within
// 0.02 ml, and it is the only EP.
TEST_P(WeakJumpTest, EpWithinTwoHundredthsAtEveryPhase) {
    const WeakCase& c = GetParam();
    for (const double phaseMl : {0.0, 0.025, 0.05, 0.075}) {
        const Curve curve = Sample(c, phaseMl);
        const std::vector<Endpoint> found = FindEndpoints(curve.volumeMl, curve.potentialMv);
        ASSERT_EQ(found.size(), 1u) << c.name << " phase " << phaseMl;
        EXPECT_NEAR(found[0].volumeMl, EquivalenceMl(c), 0.02) << c.name << " phase " << phaseMl;
        EXPECT_LE(std::fabs(found[0].volumeMl - EquivalenceMl(c)), found[0].uncertaintyMl)
            << c.name << " phase " << phaseMl << ": the claim must hold the EP";
    }
}

// Fitted alone, the saturated shape's two terms come out as the chemistry has them: beta is
// [H+] at the EP over Ka (for a base, Ka over [H+]), epsilon the titrant's own species at the
// EP ([OH-], or [H+]) over its concentration. Both from the balance above at the EP, not from
// the fit.
TEST_P(WeakJumpTest, SaturatedShapeGivesTheBuffersTerms) {
    const WeakCase& c = GetParam();
    const double ep = EquivalenceMl(c);
    Curve curve;
    for (int i = -20; i <= 20; ++i) {
        const double v = ep + 0.1 * i + 0.03;
        curve.volumeMl.push_back(v);
        curve.potentialMv.push_back(PotentialMv(c, v));
    }
    const std::optional<JumpFit> fit =
        FitJump(curve.volumeMl, curve.potentialMv, ep - 0.5, ep + 0.5, ReadingErrors{0.01, 0.0});
    ASSERT_TRUE(fit.has_value()) << c.name;
    EXPECT_TRUE(fit->saturated) << c.name;
    EXPECT_NEAR(fit->centreMl, ep, 0.002) << c.name;
    const double h = std::pow(10.0, LogH(c, ep));
    const double ka = std::pow(10.0, -c.pKa);
    // The weak species' own share at the EP, [HA] / [A-] (or [B] / [BH+]), and the titrant's.
    const double beta = c.base ? ka / h : h / ka;
    const double titrantSpecies = c.base ? h : kKw / h;
    EXPECT_NEAR(fit->saturation / beta, 1.0, 0.05) << c.name;
    EXPECT_NEAR(fit->dilution / (titrantSpecies / kTitrantMolPerL), 1.0, 0.1) << c.name;
}

// Gaussian readings noise of the given deviation, the same on every platform: a 64-bit LCG
// (Knuth's MMIX constants) into Box-Muller.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    double Next(double deviationMv) {
        const double u1 = Uniform();
        const double u2 = Uniform();
        return deviationMv * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    double Uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
    }
    std::uint64_t state_;
};

// With 0.5 mV of noise the jump's own region pinned a broad weak EP only to about 0.04 ml
// (one standard error), 0.05 to 0.1 ml off on half the seeds: there the buffer's spread
// cannot be told from the EP's place. Anchored at the titration's start, the whole run pins
// it to about 0.015 ml (near the Cramer-Rao bound of the balance's constants over these
// points, worked apart): on every seed the EP is within 0.05 ml, and its claim holds it.
class NoisyWeakJumpTest : public WeakJumpTest {};

TEST_P(NoisyWeakJumpTest, WholeRunPinsTheEpThroughHalfAMillivoltOfNoise) {
    const WeakCase& c = GetParam();
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        Curve curve = Sample(c, 0.0);
        Noise noise(seed);
        for (double& e : curve.potentialMv) {
            e += noise.Next(0.5);
        }
        const std::vector<Endpoint> found = FindEndpoints(curve.volumeMl, curve.potentialMv);
        ASSERT_EQ(found.size(), 1u) << c.name << " seed " << seed;
        EXPECT_NEAR(found[0].volumeMl, EquivalenceMl(c), 0.05) << c.name << " seed " << seed;
        EXPECT_LE(std::fabs(found[0].volumeMl - EquivalenceMl(c)), found[0].uncertaintyMl)
            << c.name << " seed " << seed << ": the claim must hold the EP";
    }
}

// A run stopped three points past a broad EP: the few points after it cannot place it, and the
// region's fit was refused ("the points do not place its EP") on most of these. The buffer
// before it can: wherever a jump is seen, an EP or the unfinished jump's estimate is given, and
// its claim holds the EP. (On some seeds the noise leaves no jump to see at all.)
TEST_P(NoisyWeakJumpTest, RunStoppedThreePointsPastTheEpStillPlacesIt) {
    const WeakCase& c = GetParam();
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        Curve curve = Sample(c, 0.0);
        std::size_t end = 0;
        while (curve.volumeMl[end] <= EquivalenceMl(c)) {
            ++end;
        }
        curve.volumeMl.resize(end + 3);
        curve.potentialMv.resize(end + 3);
        Noise noise(seed);
        for (double& e : curve.potentialMv) {
            e += noise.Next(0.5);
        }
        const EndpointAnalysis analysis = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv);
        const std::optional<UnfinishedJump>& unfinished = analysis.notes.unfinished;
        if (analysis.endpoints.empty() && !unfinished) {
            continue;
        }
        ASSERT_LE(analysis.endpoints.size(), 1u) << c.name << " seed " << seed;
        const bool isEp = !analysis.endpoints.empty();
        ASSERT_TRUE(isEp || unfinished->estimateMl) << c.name << " seed " << seed;
        const double placedMl = isEp ? analysis.endpoints[0].volumeMl : *unfinished->estimateMl;
        const double claimMl =
            isEp ? analysis.endpoints[0].uncertaintyMl : unfinished->estimateUncertaintyMl;
        EXPECT_LE(std::fabs(placedMl - EquivalenceMl(c)), claimMl)
            << c.name << " seed " << seed << ": placed at " << placedMl;
    }
}

// An electrode drifting 0.3 mV per reading: on pKa 9.0 at 0.02 mol/l the shape alone no longer
// describes the run, so the whole run's fit was refused and the region's fit placed the EP by
// the drift over the slope, 0.023 to 0.026 ml early. With a straight line beside the shape,
// tried only where the shape alone leaves residuals beyond the noise, the EP is within 0.02 ml,
// noise-free and through half a millivolt of noise.
TEST(DriftingElectrodeTest, AStraightLineBesideTheShapeTakesUpTheDrift) {
    const WeakCase cases[] = {
        {"pKa 9.0, 0.02 mol/l", 9.0, 0.02, false},
    };
    for (const WeakCase& c : cases) {
        for (std::uint64_t seed = 0; seed <= 4; ++seed) {
            Curve curve = Sample(c, 0.0);
            Noise noise(seed);
            for (std::size_t i = 0; i < curve.potentialMv.size(); ++i) {
                curve.potentialMv[i] +=
                    0.3 * static_cast<double>(i) + (seed == 0 ? 0.0 : noise.Next(0.5));
            }
            const std::vector<Endpoint> found = FindEndpoints(curve.volumeMl, curve.potentialMv);
            ASSERT_EQ(found.size(), 1u) << c.name << " seed " << seed;
            EXPECT_NEAR(found[0].volumeMl, EquivalenceMl(c), 0.02) << c.name << " seed " << seed;
        }
    }
}

const WeakCase kWeakCases[] = {
    {"pKa 8.5, 0.05 mol/l", 8.5, 0.05, false},
    {"pKa 9.0, 0.02 mol/l", 9.0, 0.02, false},
    {"pKa 9.25, 0.05 mol/l", 9.25, 0.05, false},
    {"pKa 9.25, 0.025 mol/l", 9.25, 0.025, false},
    {"pKa 9.5, 0.05 mol/l", 9.5, 0.05, false},
    {"pKa 9.5, 0.1 mol/l", 9.5, 0.1, false},
    {"ammonia (pKa 9.25) by HCl, 0.05 mol/l", 9.25, 0.05, true},
};

std::string CaseName(const ::testing::TestParamInfo<WeakCase>& param) {
    return "case" + std::to_string(param.index);
}

// In noise, pKa 9.5 at 0.1 mol/l is left out: its slope of 10 mV/ml is the default minimum
// slope, which half a millivolt of noise takes it under.
std::vector<WeakCase> NoisyCases() {
    std::vector<WeakCase> cases;
    for (const WeakCase& c : kWeakCases) {
        if (!(c.pKa == 9.5 && c.sampleMolPerL == 0.1)) {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Acids, WeakJumpTest, ::testing::ValuesIn(kWeakCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Acids, NoisyWeakJumpTest, ::testing::ValuesIn(NoisyCases()), CaseName);

// Sharp jumps, worked in closed form or by bisection: their EPs stay where they were. With no
// buffer beside them (a strong acid, a precipitation) the saturated shape must not take them;
// the iron's Fe3+ / Fe2+ is a buffer of its own (the iron left follows 1 / (1 + 10^((E - E0) /
// S)) as a weak acid's HA does), so there it may, but its beta is then too small to move V0.
struct SharpCase {
    const char* name;
    double (*potentialMv)(double v);
    double equivalenceMl;
    bool buffered;
};

// 50 ml of 0.1 mol/l HCl by 0.1 mol/l NaOH: [H+] - [OH-] = (5 - 0.1 v) / (50 + v).
double StrongAcidMv(double v) {
    const double x = (5.0 - 0.1 * v) / (50.0 + v);
    const double h = 0.5 * (x + std::sqrt(x * x + 4.0 * kKw));
    return 400.0 + kNernstMv * std::log10(h);
}

// 50 ml of 0.02 mol/l chloride by 0.1 mol/l silver: [Ag+] [Cl-] = Ksp with the precipitate.
double SilverMv(double v) {
    const double d = (0.1 * v - 1.0) / (50.0 + v);
    const double ag = 0.5 * (d + std::sqrt(d * d + 4.0 * 1.77e-10));
    return 580.0 + kNernstMv * std::log10(ag);
}

// 50 ml of 0.05 mol/l Fe2+ by 0.1 mol/l Ce4+ (680 and 1440 mV): the electrons balance, the
// iron oxidised equals the cerium reduced.
double CeriumMv(double v) {
    const auto balance = [v](double e) {
        const double iron = 2.5 / (1.0 + std::pow(10.0, (680.0 - e) / kNernstMv));
        const double cerium = 0.1 * v / (1.0 + std::pow(10.0, (e - 1440.0) / kNernstMv));
        return iron - cerium;
    };
    return RisingRoot(balance, 80.0, 2040.0);
}

class SharpJumpTest : public ::testing::TestWithParam<SharpCase> {};

TEST_P(SharpJumpTest, KeepsItsEp) {
    const SharpCase& c = GetParam();
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    for (int i = 0; i <= 10 * static_cast<int>(c.equivalenceMl + 10.0); ++i) {
        volumeMl.push_back(0.1 * i + 0.037);
        potentialMv.push_back(c.potentialMv(volumeMl.back()));
    }
    const std::vector<Endpoint> found = FindEndpoints(volumeMl, potentialMv);
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_NEAR(found[0].volumeMl, c.equivalenceMl, 0.005) << c.name;

    std::vector<double> nearV;
    std::vector<double> nearE;
    for (std::size_t i = 0; i < volumeMl.size(); ++i) {
        if (std::fabs(volumeMl[i] - c.equivalenceMl) < 1.0) {
            nearV.push_back(volumeMl[i]);
            nearE.push_back(potentialMv[i]);
        }
    }
    const std::optional<JumpFit> fit = FitJump(nearV, nearE, c.equivalenceMl - 0.1,
                                               c.equivalenceMl + 0.1, ReadingErrors{0.01, 0.0});
    ASSERT_TRUE(fit.has_value()) << c.name;
    EXPECT_NEAR(fit->centreMl, c.equivalenceMl, 0.002) << c.name;
    if (!c.buffered) {
        EXPECT_FALSE(fit->saturated) << c.name;
    }
    EXPECT_LT(fit->saturation, 1e-3) << c.name;
}

INSTANTIATE_TEST_SUITE_P(NoBuffer, SharpJumpTest,
                         ::testing::Values(SharpCase{"strong acid", StrongAcidMv, 50.0, false},
                                           SharpCase{"chloride by silver", SilverMv, 10.0, false},
                                           SharpCase{"Fe2+ by Ce4+", CeriumMv, 25.0, true}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// 50 ml of 0.1 mol/l Fe2+ by 0.02 mol/l permanganate (680 and 1510 mV, 5 electrons): the iron
// oxidised equals five times the permanganate reduced. EP at 50 ml.
double PermanganateMv(double v) {
    const auto balance = [v](double e) {
        const double iron = 5.0 / (1.0 + std::pow(10.0, (680.0 - e) / kNernstMv));
        const double manganese =
            5.0 * 0.02 * v / (1.0 + std::pow(10.0, 5.0 * (e - 1510.0) / kNernstMv));
        return iron - manganese;
    };
    return RisingRoot(balance, 80.0, 2110.0);
}

// The 1:5 jump at 0.5 ml steps has one or two points on its steep part, and its iron side
// bends away from a pure exponential by a few % over the fitted points: the lopsided shape
// with the iron running out at the start places it where the balance has it, at every phase
// (the pure shape was up to 0.023 ml off), and says it is lopsided.
TEST(LopsidedSaturationTest, PermanganateAtHalfMillilitreSteps) {
    for (const double phaseMl : {0.0, 0.1, 0.2, 0.3, 0.4}) {
        std::vector<double> volumeMl;
        std::vector<double> potentialMv;
        for (int i = 0; 0.5 * i + phaseMl <= 60.0; ++i) {
            volumeMl.push_back(0.5 * i + phaseMl);
            potentialMv.push_back(PermanganateMv(volumeMl.back()));
        }
        const std::vector<Endpoint> found = FindEndpoints(volumeMl, potentialMv);
        ASSERT_EQ(found.size(), 1u) << "phase " << phaseMl;
        EXPECT_NEAR(found[0].volumeMl, 50.0, 0.002) << "phase " << phaseMl;
        EXPECT_TRUE(found[0].lopsided) << "phase " << phaseMl;
    }
}

// At 0.1 ml steps and 0.5 mV the jump's region could not tell the 1:5 jump from an even one,
// and its inflection, 0.04 to 0.05 ml early, was given with a claim spanning both ("maybe
// lopsided"). The iron's buffer runs out at the titration's start as a weak acid's does, and
// over the whole run the lopsided shape fits clearly better: the EP within 0.02 ml on every
// seed, said lopsided, its claim holding it.
TEST(LopsidedSaturationTest, WholeRunTellsTheOneToFiveJumpThroughHalfAMillivoltOfNoise) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        std::vector<double> volumeMl;
        std::vector<double> potentialMv;
        Noise noise(seed);
        for (int i = 0; 0.1 * i + 0.037 <= 60.0; ++i) {
            volumeMl.push_back(0.1 * i + 0.037);
            potentialMv.push_back(PermanganateMv(volumeMl.back()) + noise.Next(0.5));
        }
        const std::vector<Endpoint> found = FindEndpoints(volumeMl, potentialMv);
        ASSERT_EQ(found.size(), 1u) << "seed " << seed;
        EXPECT_NEAR(found[0].volumeMl, 50.0, 0.02) << "seed " << seed;
        EXPECT_TRUE(found[0].lopsided) << "seed " << seed;
        EXPECT_LE(std::fabs(found[0].volumeMl - 50.0), found[0].uncertaintyMl) << "seed " << seed;
    }
}

// Amphoteric EPs: a diprotic acid's first, where HA- turns into H2A before it and into A2-
// after it. 50 ml of 0.04 mol/l carbonic acid (pKa 6.35 and 10.33) by 0.1 mol/l NaOH, and of
// sodium carbonate by 0.1 mol/l HCl; the EP at 20 ml either way. The balance, water's ions and
// the dilution included: Na+ + H+ = Cl- + HA- + 2 A2- + OH-.
struct AmphotericCase {
    const char* name;
    bool carbonate;  // Na2CO3 by HCl, else H2CO3 by NaOH
    double endMl;    // the carbonate's run goes on to its second EP at 40 ml
};

constexpr double kCarbonMolPerL = 0.04;
constexpr double kAmphotericEpMl = kCarbonMolPerL * kSampleMl / kTitrantMolPerL;

double AmphotericMv(const AmphotericCase& c, double v) {
    const double total = kSampleMl + v;
    const double carbon = kCarbonMolPerL * kSampleMl / total;
    const double titrant = kTitrantMolPerL * v / total;
    const double k1 = std::pow(10.0, -6.35);
    const double k2 = std::pow(10.0, -10.33);
    const auto balance = [&](double logH) {
        const double h = std::pow(10.0, logH);
        const double d = h * h + k1 * h + k1 * k2;
        const double charge = carbon * (k1 * h + 2.0 * k1 * k2) / d;  // HA- + 2 A2-
        const double sodium = c.carbonate ? 2.0 * carbon : titrant;
        const double chloride = c.carbonate ? titrant : 0.0;
        return sodium + h - chloride - charge - kKw / h;
    };
    return 400.0 + kNernstMv * RisingRoot(balance, -14.5, 0.0);
}

class AmphotericJumpTest : public ::testing::TestWithParam<AmphotericCase> {};

// Either buffer bends the jump's region away from every shape tied to one side, and at 2 mV
// the region's fit placed the EP 0.05 to 0.15 ml off on about a third of the runs. The
// amphoteric shape, refined over both buffers, pins it near the Cramer-Rao bound of the
// balance's constants (0.013 ml at these steps, worked apart): within 0.05 ml on every seed,
// its claim holding it.
TEST_P(AmphotericJumpTest, BothBuffersPinTheEpThroughTwoMillivoltsOfNoise) {
    const AmphotericCase& c = GetParam();
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        Noise noise(seed);
        std::vector<double> volumeMl;
        std::vector<double> potentialMv;
        for (int i = 0; 0.1 * i + 0.03 <= c.endMl; ++i) {
            volumeMl.push_back(0.1 * i + 0.03);
            potentialMv.push_back(AmphotericMv(c, volumeMl.back()) + noise.Next(2.0));
        }
        const std::vector<Endpoint> found = FindEndpoints(volumeMl, potentialMv);
        ASSERT_GE(found.size(), 1u) << c.name << " seed " << seed;
        EXPECT_NEAR(found[0].volumeMl, kAmphotericEpMl, 0.05) << c.name << " seed " << seed;
        EXPECT_LE(std::fabs(found[0].volumeMl - kAmphotericEpMl), found[0].uncertaintyMl)
            << c.name << " seed " << seed << ": the claim must hold the EP";
    }
}

// Noise-free, the shape leaves out only water's own ions, which on the carbonate's start
// (hydrolysed by a few %) and the acid's far side bend it by up to about 1 mV: read as 1 mV
// readings, over both buffers and short of the next EP, V0 comes out within 0.1 % (the
// shape's least claim), said amphoteric. Read as they are, the fit's misfit shows, and the
// region's fit, within 0.002 ml, keeps the EP.
TEST_P(AmphotericJumpTest, ShapeHoldsTheBalanceToWaterIons) {
    const AmphotericCase& c = GetParam();
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    for (int i = 0; 0.1 * i + 0.03 <= c.endMl; ++i) {
        volumeMl.push_back(0.1 * i + 0.03);
        potentialMv.push_back(AmphotericMv(c, volumeMl.back()));
    }
    const std::vector<Endpoint> found = FindEndpoints(volumeMl, potentialMv);
    ASSERT_GE(found.size(), 1u) << c.name;
    EXPECT_NEAR(found[0].volumeMl, kAmphotericEpMl, 0.002) << c.name;

    // The whole run as the recognition takes it (from a tenth of the EP to 0.7 of it past),
    // started from the region's even fit.
    std::vector<double> runV;
    std::vector<double> runE;
    std::vector<double> nearV;
    std::vector<double> nearE;
    for (std::size_t i = 0; i < volumeMl.size(); ++i) {
        const double v = volumeMl[i];
        if (v >= 0.1 * kAmphotericEpMl && v <= 1.7 * kAmphotericEpMl) {
            runV.push_back(v);
            runE.push_back(potentialMv[i]);
        }
        if (std::fabs(v - kAmphotericEpMl) < 2.0) {
            nearV.push_back(v);
            nearE.push_back(potentialMv[i]);
        }
    }
    const std::optional<JumpFit> from = FitJump(nearV, nearE, kAmphotericEpMl - 1.0,
                                                kAmphotericEpMl + 1.0, ReadingErrors{0.1, 0.0});
    ASSERT_TRUE(from.has_value()) << c.name;
    const std::optional<JumpFit> fit = FitAmphotericJump(
        runV, runE, kAmphotericEpMl - 1.0, kAmphotericEpMl + 1.0, *from, ReadingErrors{1.0, 0.0});
    ASSERT_TRUE(fit.has_value()) << c.name;
    EXPECT_TRUE(fit->amphoteric) << c.name;
    EXPECT_NEAR(fit->centreMl, kAmphotericEpMl, 1e-3 * kAmphotericEpMl) << c.name;
    EXPECT_LE(std::fabs(fit->centreMl - kAmphotericEpMl), fit->modelErrorMl) << c.name;
}

// Chloride by silver, 50 ml of 0.01 mol/l by 0.1 mol/l (EP at 5 ml), at 0.5 ml steps with 2 mV
// of noise and 0.3 mV of drift per reading: a run of the accuracy curves. In that noise the
// amphoteric shape fitted it and placed the EP 0.09 ml early with a claim of 0.064 ml; its rho
// (sqrt of K1 / K2) came out near 12,000, where a carbonate's is about 100. Such a fit is
// refused, and the EP's claim holds it.
TEST(AmphotericShapeTest, LeavesAPrecipitationItWouldFitInNoise) {
    const double points[][2] = {
        {0.375, 121.503},  {0.875, 125.157},  {1.375, 129.126},  {1.875, 135.153},
        {2.375, 141.431},  {2.875, 142.556},  {3.375, 150.946},  {3.875, 163.509},
        {4.375, 179.056},  {4.875, 222.301},  {5.375, 396.903},  {5.875, 415.415},
        {6.375, 433.801},  {6.875, 433.257},  {7.375, 445.060},  {7.875, 446.214},
        {8.375, 450.122},  {8.875, 457.964},  {9.375, 460.761},  {9.875, 462.430},
        {10.375, 463.636}, {10.875, 468.485}, {11.375, 469.886}, {11.875, 467.409},
        {12.375, 473.639}, {12.875, 472.832}, {13.375, 476.219}, {13.875, 478.686},
        {14.375, 476.210}, {14.875, 483.130}};
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    for (const auto& point : points) {
        volumeMl.push_back(point[0]);
        potentialMv.push_back(point[1]);
    }
    const std::vector<Endpoint> found = FindEndpoints(volumeMl, potentialMv);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LE(std::fabs(found[0].volumeMl - 5.0), found[0].uncertaintyMl)
        << "placed at " << found[0].volumeMl;
}

INSTANTIATE_TEST_SUITE_P(Carbonates, AmphotericJumpTest,
                         ::testing::Values(AmphotericCase{"carbonic acid by NaOH", false, 30.0},
                                           AmphotericCase{"carbonate by HCl", true, 50.0}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

}  // namespace
