#include "analysis/result.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Unit { MolPerL, GPerL, MmolPerG, PercentByMass };

// The molar mass reaches only the g/l and percent functions. The cases for the other two units
// pass 0 for it, which must not count as an error there.
ResultValue Content(Unit unit, double endpointMl, const ResultSetup& setup, double sample,
                    double molarMassGPerMol) {
    switch (unit) {
        case Unit::MolPerL:
            return ContentMolPerL(endpointMl, setup, sample);
        case Unit::GPerL:
            return ContentGPerL(endpointMl, setup, sample, molarMassGPerMol);
        case Unit::MmolPerG:
            return ContentMmolPerG(endpointMl, setup, sample);
        case Unit::PercentByMass:
            return ContentPercentByMass(endpointMl, setup, sample, molarMassGPerMol);
    }
    return {};
}

// Worked by hand: (EP - blank) * c * titer * ratio / sample [* molar mass].
struct WorkedCase {
    const char* name;
    double endpointMl;
    // Filled by position in the tables: titrant concentration, titer, blank volume, ratio. All
    // four are plain numbers, so the compiler would not notice two of them swapped.
    ResultSetup setup;
    Unit unit;
    double sample;  // ml or g, as the unit asks
    double molarMassGPerMol;
    double expected;
};

class WorkedResultTest : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedResultTest, GivesTheContent) {
    const WorkedCase& c = GetParam();
    const ResultValue result = Content(c.unit, c.endpointMl, c.setup, c.sample, c.molarMassGPerMol);
    ASSERT_TRUE(result.Ok()) << result.error;
    // The relative part follows the size of the result. The absolute part is there for
    // EndpointAtBlank, where the expected value is 0 and the relative part vanishes.
    EXPECT_NEAR(result.value, c.expected, 1e-9 * std::fabs(c.expected) + 1e-12);
}

// Millilitres times mol/l give mmol, and mmol per ml equals mol/l, so the first formula needs no
// conversion factor. Only the percentage needs one: mg/g divided by 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkedResultTest,
    ::testing::Values(
        // 10 ml of 0.1 M HCl take 10 ml of 0.1 M NaOH.
        WorkedCase{"HydrochloricAcid", 10.0, {0.1, 1.0, 0.0, 1.0}, Unit::MolPerL, 10.0, 0, 0.1},
        // Titer and blank: (12.5 - 0.1) * 0.1 * 0.98 = 1.2152 mmol in 25 ml.
        WorkedCase{"TiterAndBlank", 12.5, {0.1, 0.98, 0.1, 1.0}, Unit::MolPerL, 25.0, 0, 0.048608},
        // Sulfuric acid takes two NaOH per molecule: half of the above.
        WorkedCase{"SulfuricAcid", 12.5, {0.1, 0.98, 0.1, 0.5}, Unit::MolPerL, 25.0, 0, 0.024304},
        // Vinegar: 8.35 ml of 0.1 M NaOH for 10 ml: 0.0835 mol/l of acetic acid (60.052 g/mol).
        WorkedCase{"VinegarGPerL", 8.35, {0.1, 1.0, 0.0, 1.0}, Unit::GPerL, 10.0, 60.052, 5.014342},
        // A weighed solid: (8.2 - 0.2) * 0.1 = 0.8 mmol in 0.5 g.
        WorkedCase{"SolidMmolPerG", 8.2, {0.1, 1.0, 0.2, 1.0}, Unit::MmolPerG, 0.5, 0, 1.6},
        // The same as a mass fraction of potassium hydrogen phthalate (204.22 g/mol):
        // 1.6 mmol/g * 204.22 mg/mmol = 326.752 mg/g = 32.6752 %.
        WorkedCase{
            "SolidPercent", 8.2, {0.1, 1.0, 0.2, 1.0}, Unit::PercentByMass, 0.5, 204.22, 32.6752},
        // The EP right at the blank: nothing in the sample, which is an answer.
        WorkedCase{"EndpointAtBlank", 0.3, {0.1, 1.0, 0.3, 1.0}, Unit::MolPerL, 10.0, 0, 0.0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct BadSetupCase {
    const char* name;
    double endpointMl;
    ResultSetup setup;
    Unit unit;
    double sample;
    double molarMassGPerMol;
    const char* reasonHas;
};

class BadSetupTest : public ::testing::TestWithParam<BadSetupCase> {};

// The reason is searched for as a part of the message, so a case may give a single word such as
// "titer" or the full sentence.
TEST_P(BadSetupTest, GivesAReasonAndNoNumber) {
    const BadSetupCase& c = GetParam();
    const ResultValue result = Content(c.unit, c.endpointMl, c.setup, c.sample, c.molarMassGPerMol);
    ASSERT_FALSE(result.Ok());
    EXPECT_NE(result.error.find(c.reasonHas), std::string::npos) << result.error;
    // Zero is also the proper answer when the endpoint equals the blank, so callers must ask Ok()
    // and cannot tell a failure from the value.
    EXPECT_EQ(result.value, 0.0);
}

// Valid in every field, for the cases where the fault lies in the endpoint, the sample or the
// molar mass.
constexpr ResultSetup kGood{0.1, 1.0, 0.0, 1.0};

// Each case spoils one input. EndpointBeforeBlank would otherwise give 0.25 - 0.3 = -0.05 ml of
// titrant and so a negative content, while an endpoint equal to the blank is accepted in the table
// above.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSetupTest,
    ::testing::Values(
        BadSetupCase{"ZeroSampleVolume", 10.0, kGood, Unit::MolPerL, 0.0, 0,
                     "sample volume (ml) must be above zero"},
        BadSetupCase{"ZeroSampleMass", 10.0, kGood, Unit::MmolPerG, 0.0, 0,
                     "sample mass (g) must be above zero"},
        BadSetupCase{"NegativeConcentration",
                     10.0,
                     {-0.1, 1.0, 0.0, 1.0},
                     Unit::MolPerL,
                     10.0,
                     0,
                     "titrant concentration (mol/l) must be above zero, not -0.1"},
        BadSetupCase{"ZeroTiter", 10.0, {0.1, 0.0, 0.0, 1.0}, Unit::MolPerL, 10.0, 0, "titer"},
        BadSetupCase{"NegativeBlank",
                     10.0,
                     {0.1, 1.0, -0.2, 1.0},
                     Unit::MolPerL,
                     10.0,
                     0,
                     "blank volume (ml) must be zero or more"},
        BadSetupCase{"EndpointBeforeBlank",
                     0.25,
                     {0.1, 1.0, 0.3, 1.0},
                     Unit::MolPerL,
                     10.0,
                     0,
                     "The EP (0.25 ml) lies before the blank (0.3 ml)."},
        BadSetupCase{"ZeroRatio", 10.0, {0.1, 1.0, 0.0, 0.0}, Unit::MolPerL, 10.0, 0, "ratio"},
        BadSetupCase{"NoEndpoint", kNaN, kGood, Unit::MolPerL, 10.0, 0, "EP volume"},
        BadSetupCase{"NoMolarMass", 10.0, kGood, Unit::GPerL, 10.0, 0.0, "molar mass"},
        BadSetupCase{"NaNMolarMass", 10.0, kGood, Unit::PercentByMass, 1.0, kNaN,
                     "molar mass (g/mol) is not a number"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace

namespace {

// The units beside the first four, worked by hand. 8.35 ml of 0.1 M NaOH for 10 ml of vinegar:
// 0.835 mmol of acetic acid (60.052 g/mol), 50.143 mg.
TEST(ResultUnits, PerLitreAndPerKilogram) {
    const ResultSetup setup{0.1, 1.0, 0.0, 1.0};
    const struct {
        const char* name;
        ResultValue value;
        double expected;
    } cases[] = {
        // 0.835 mmol in 10 ml: 83.5 mmol/l.
        {"mmol/l", ContentMmolPerL(8.35, setup, 10.0), 83.5},
        // 50.14342 mg in 10 ml: 5014.342 mg/l.
        {"mg/l", ContentMgPerL(8.35, setup, 10.0, 60.052), 5014.342},
        // The same 10 ml at 1.005 g/ml weigh 10.05 g: 50.14342 mg / 0.01005 kg = 4989.395 mg/kg.
        {"ppm of 10 ml", ContentPpmOfVolume(8.35, setup, 10.0, 60.052, 1.005), 4989.39502487562},
        // With a density of 1 ppm is mg/l.
        {"ppm of water", ContentPpmOfVolume(8.35, setup, 10.0, 60.052, 1.0), 5014.342},
        // 50.14342 mg in 2.5 g: 20.057368 mg/g, 20057.368 mg/kg.
        {"ppm of 2.5 g", ContentPpmOfMass(8.35, setup, 2.5, 60.052), 20057.368},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.value.Ok()) << c.name << ": " << c.value.error;
        EXPECT_NEAR(c.value.value, c.expected, 1e-9 * c.expected) << c.name;
    }
    EXPECT_EQ(ContentPpmOfVolume(8.35, setup, 10.0, 60.052, 0.0).error,
              "The sample's density (g/ml) must be above zero, not 0.");
    EXPECT_EQ(ContentMgPerL(8.35, setup, 10.0, 0.0).error,
              "The molar mass (g/mol) must be above zero, not 0.");
}

TEST(ResultUnits, AreFoundByNameInAnyCase) {
    ASSERT_NE(FindContentUnit("mg/L"), nullptr);
    EXPECT_EQ(FindContentUnit("mg/L")->unit, ContentUnit::kMgPerL);
    EXPECT_EQ(FindContentUnit("PPM")->unit, ContentUnit::kPpm);
    EXPECT_STREQ(FindContentUnit("%")->shown, "% by mass");
    EXPECT_STREQ(UnitInfo(ContentUnit::kMolPerL).jsonKey, "content_mol_per_l");
    EXPECT_EQ(FindContentUnit("mg"), nullptr);
    EXPECT_EQ(FindContentUnit("mg/l "), nullptr);
    EXPECT_EQ(ContentUnitNames(), "mol/l, mmol/l, g/l, mg/l, mmol/g, %, ppm");
}

}  // namespace
