#include "analysis/jump_fit.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Model {
    double a, b, k, v0, d;

    // At v = v0 both u terms vanish, so a is the potential at the centre. The asinh term is odd in
    // u and the root term even, so d alone makes the two sides differ.
    double At(double v) const {
        const double u = k * (v - v0);
        return a + b * std::asinh(u) + d * (std::sqrt(1.0 + u * u) - 1.0);
    }
};

struct Sampled {
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
};

Sampled Sample(const Model& model, double firstMl, double stepMl, int count) {
    Sampled sampled;
    for (int i = 0; i < count; ++i) {
        sampled.volumeMl.push_back(firstMl + i * stepMl);
        sampled.potentialMv.push_back(model.At(sampled.volumeMl.back()));
    }
    return sampled;
}

class JumpFitTest : public ::testing::TestWithParam<Model> {};

// The model's own curve, sharp or broad, rising or falling, lopsided or not: every parameter
// comes back, which only a correct Jacobian and search give.
TEST_P(JumpFitTest, RecoversTheModelsParameters) {
    const Model& model = GetParam();
    // Thirteen points run from v0 - 0.63 to v0 + 0.57. The nearest ones lie at v0 - 0.03 and v0 +
    // 0.07, so the centre must be found between samples.
    const Sampled sampled = Sample(model, model.v0 - 0.63, 0.1, 13);
    const std::optional<JumpFit> fit =
        FitJump(sampled.volumeMl, sampled.potentialMv, model.v0 - 0.2, model.v0 + 0.2);
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(fit->centreMl, model.v0, 1e-6);
    EXPECT_NEAR(fit->centreMv, model.a, 1e-4);
    EXPECT_NEAR(fit->amplitudeMv, model.b, 1e-4);
    // Compared as a ratio because k runs from 8 to 400 across the cases, where one absolute
    // tolerance would not suit all.
    EXPECT_NEAR(fit->steepnessPerMl / model.k, 1.0, 1e-4);
    EXPECT_NEAR(fit->asymmetryMv, model.d, 1e-4);
    EXPECT_LT(fit->residualRmsMv, 1e-6);
    EXPECT_LT(fit->centreStdErrorMl, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Shapes, JumpFitTest,
                         ::testing::Values(Model{-10.0, -25.7, 40.0, 12.345, 0.0},
                                           Model{200.0, 25.7, 40.0, 12.345, 0.0},
                                           Model{-10.0, -25.7, 400.0, 12.37, 0.0},
                                           Model{-10.0, -25.7, 8.0, 12.345, 3.0},
                                           Model{50.0, 24.0, 15.0, 3.21, -2.0}));

// A jump with unequal slopes on its two sides (one electron against five), worked from its
// definition: V = V0 + (exp(h / b2) - exp(-h / b1)) / (2 k), E = A + h, solved for h at each
// volume by bisection. The lopsided shape must be taken and give V0, not the steepest point,
// and both slopes; the even shape placed beside it must stay even.
struct LopsidedModel {
    double a, b1, b2, k, v0;

    double At(double v) const {
        const double u = k * (v - v0);
        double low = -2000.0;
        double high = 2000.0;
        for (int i = 0; i < 200; ++i) {
            const double h = 0.5 * (low + high);
            const double excess = 0.5 * (std::exp(h / b2) - std::exp(-h / b1));
            (excess < u ? low : high) = h;
        }
        return a + 0.5 * (low + high);
    }
};

class LopsidedJumpFitTest : public ::testing::TestWithParam<LopsidedModel> {};

TEST_P(LopsidedJumpFitTest, TakesTheLopsidedShapeOnlyWhereTheSlopesDiffer) {
    const LopsidedModel& model = GetParam();
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    for (int i = 0; i < 15; ++i) {
        volumeMl.push_back(model.v0 - 0.73 + 0.1 * i);
        potentialMv.push_back(model.At(volumeMl.back()));
    }
    const std::optional<JumpFit> fit =
        FitJump(volumeMl, potentialMv, model.v0 - 0.2, model.v0 + 0.2);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->lopsided, model.b1 != model.b2);
    EXPECT_NEAR(fit->centreMl, model.v0, 1e-5);
    EXPECT_NEAR(fit->beforeSlopeMv / model.b1, 1.0, 1e-3);
    EXPECT_NEAR(fit->afterSlopeMv / model.b2, 1.0, 1e-3);
    EXPECT_DOUBLE_EQ(fit->shapeSpreadMl, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Slopes, LopsidedJumpFitTest,
                         ::testing::Values(LopsidedModel{900.0, 25.7, 5.14, 30.0, 10.0},
                                           LopsidedModel{900.0, 5.14, 25.7, 30.0, 10.0},
                                           LopsidedModel{900.0, 25.7, 25.7, 30.0, 10.0}));

TEST(JumpFitRefusalTest, TooFewPointsOrNoJump) {
    const Model model{0.0, -25.7, 40.0, 5.0, 0.0};
    // Points from 4.7 to 5.3 ml surround the centre at 5.0, which leaves their number as the
    // reason to refuse.
    const Sampled seven = Sample(model, 4.7, 0.1, 7);
    EXPECT_FALSE(FitJump(seven.volumeMl, seven.potentialMv, 4.9, 5.1).has_value());
    // With b and d zero the model gives 7.0 mV at every volume.
    const Sampled flat = Sample(Model{7.0, 0.0, 1.0, 5.0, 0.0}, 4.0, 0.1, 20);
    EXPECT_FALSE(FitJump(flat.volumeMl, flat.potentialMv, 4.9, 5.1).has_value());
    const Sampled jump = Sample(model, 4.0, 0.1, 20);
    EXPECT_FALSE(FitJump(jump.volumeMl, jump.potentialMv, 5.1, 4.9).has_value());
}

// The centre is searched only where the caller says the jump is.
TEST(JumpFitRefusalTest, CentreOutsideTheSearchRange) {
    const Sampled jump = Sample(Model{0.0, -25.7, 40.0, 5.0, 0.0}, 4.0, 0.1, 20);
    EXPECT_FALSE(FitJump(jump.volumeMl, jump.potentialMv, 5.5, 5.8).has_value());
}

// A few tenths of a millivolt of error move the centre within its reported standard error.
TEST(JumpFitNoiseTest, StandardErrorMatchesTheScatter) {
    const Model model{0.0, -25.7, 30.0, 5.0, 0.0};
    Sampled sampled = Sample(model, 4.35, 0.1, 14);
    const double wobbleMv[] = {0.2, -0.3, 0.1,  0.25,  -0.15, 0.0, -0.2,
                               0.3, -0.1, 0.05, -0.25, 0.15,  0.2, -0.05};
    for (std::size_t i = 0; i < sampled.potentialMv.size(); ++i) {
        sampled.potentialMv[i] += wobbleMv[i];
    }
    const std::optional<JumpFit> fit = FitJump(sampled.volumeMl, sampled.potentialMv, 4.8, 5.2);
    ASSERT_TRUE(fit.has_value());
    EXPECT_GT(fit->centreStdErrorMl, 0.0);
    EXPECT_LT(std::fabs(fit->centreMl - model.v0), 4.0 * fit->centreStdErrorMl);
    // The offsets have an RMS of sqrt(0.495 / 14), about 0.19 mV. The fit can absorb part of them,
    // hence the wide band of 0.05 to 0.25.
    EXPECT_NEAR(fit->residualRmsMv, 0.15, 0.1);
}

}  // namespace
