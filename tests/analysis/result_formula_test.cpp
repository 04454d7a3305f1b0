// Result formulas: what they read, and the titrant volume each gives on EPs and FPs set by
// hand.
#include "analysis/result_formula.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One accepted spelling, the kind it must be read as and its normalized text. Input and output
// differ on purpose in some rows: "ep12" must come back as "EP12".
struct ParseCase {
    const char* text;
    FormulaKind kind;
    const char* shown;  // FormulaText of what was read
};

class FormulaParsing : public ::testing::TestWithParam<ParseCase> {};

// Checks the reading and then feeds the shown text back in. "blank-EP1" is shown as "blank - EP1",
// so the parser must also accept the spaces that FormulaText puts around the minus.
TEST_P(FormulaParsing, ReadsTheFormula) {
    const ParseCase& c = GetParam();
    ResultFormula formula;
    std::string error;
    ASSERT_TRUE(ParseResultFormula(c.text, &formula, &error)) << error;
    EXPECT_EQ(formula.kind, c.kind);
    EXPECT_EQ(FormulaText(formula), c.shown);
    // What is shown reads back as the same formula.
    ResultFormula again;
    ASSERT_TRUE(ParseResultFormula(FormulaText(formula), &again, &error)) << error;
    EXPECT_EQ(FormulaText(again), c.shown);
}

// The kind follows from where the blank stands. "EP1-blank" is a plain point and loses its suffix,
// because evaluating a point subtracts the blank anyway; "blank-EP1" turns the subtraction round
// and is a back titration. Case and outer spaces do not matter.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormulaParsing,
    ::testing::Values(ParseCase{"EP1", FormulaKind::kPoint, "EP1"},
                      ParseCase{"ep12", FormulaKind::kPoint, "EP12"},
                      ParseCase{"FP2", FormulaKind::kPoint, "FP2"},
                      ParseCase{"EP1-blank", FormulaKind::kPoint, "EP1"},
                      ParseCase{"EP2-EP1", FormulaKind::kDifference, "EP2 - EP1"},
                      ParseCase{" FP2 - FP1 ", FormulaKind::kDifference, "FP2 - FP1"},
                      ParseCase{"EP2-FP1", FormulaKind::kDifference, "EP2 - FP1"},
                      ParseCase{"blank-EP1", FormulaKind::kBackTitration, "blank - EP1"},
                      ParseCase{"Blank - FP1", FormulaKind::kBackTitration, "blank - FP1"}));

TEST(FormulaParsing, RefusesWhatIsNotAFormula) {
    // The tail of the message; the loop puts the opening quote and the input before it, so EP0
    // gives "'EP0' is not a formula: write EP1, ...". The input must be quoted unchanged, even
    // when it is empty.
    const char* const kNotAFormula =
        "' is not a formula: write EP1, FP1, EP2-EP1, FP2-FP1 or "
        "blank-EP1";
    // EP0 and EP1001 lie outside the accepted point numbers. "E P1" shows that a space may stand
    // around the minus or at the ends but not inside a name.
    for (const char* text : {"", "EP", "EP0", "EP1001", "EP1.5", "EP-1", "XP1", "EP1+EP2",
                             "EP3-EP2-EP1", "blank", "blank-blank", "EP1-", "-EP1", "E P1"}) {
        ResultFormula formula;
        // A number that a new formula does not have, so a parser that resets or half fills its
        // output before failing is caught.
        formula.point.number = 7;
        std::string error;
        EXPECT_FALSE(ParseResultFormula(text, &formula, &error)) << text;
        EXPECT_EQ(error, std::string("'") + text + kNotAFormula) << text;
        EXPECT_EQ(formula.point.number, 7) << "kept as it was: " << text;
    }
    ResultFormula formula;
    std::string error;
    // Both halves are good names here, so the refusal has its own message. The comparison must
    // ignore case: EP2 and ep2 are one point, and their difference would be zero whatever the
    // curve.
    EXPECT_FALSE(ParseResultFormula("EP2-ep2", &formula, &error));
    EXPECT_EQ(error, "'EP2-ep2' is no volume: name two different points");
}

// EP1 at 12.4 ml and EP2 at 22.5 ml; FP1 reached at 5.25 ml, FP2 not reached. The numbers are
// not the places: EP3 stands first in the list.
class FormulaVolumes : public ::testing::Test {
protected:
    FormulaVolumes() {
        endpoints_.resize(3);
        endpoints_[0].number = 3;
        endpoints_[0].volumeMl = 2.0;
        endpoints_[1].number = 1;
        endpoints_[1].volumeMl = 12.4;
        endpoints_[2].number = 2;
        endpoints_[2].volumeMl = 22.5;
        fixed_.resize(2);
        fixed_[0].number = 1;
        fixed_[0].volumeMl = 5.25;
        fixed_[1].number = 2;
        // A point that was not reached carries a reason and is given no volume. Evaluation must
        // hand on this text word for word, both for FP2 alone and for FP2-FP1.
        fixed_[1].error = "FP2 (pH 4.50) not reached: the curve stays between pH 5.00 and 9.00.";
    }

    // Parses and evaluates in one step against the fixture's lists. ASSERT_TRUE needs a function
    // returning void, so a failed parse is only recorded here and evaluation still runs on the
    // formula as it stands.
    FormulaVolume Evaluate(const char* text, double blankMl) const {
        ResultFormula formula;
        std::string error;
        EXPECT_TRUE(ParseResultFormula(text, &formula, &error)) << error;
        return EvaluateFormula(formula, {endpoints_, fixed_}, blankMl);
    }

    std::vector<Endpoint> endpoints_;
    std::vector<FixedEndpoint> fixed_;
};

TEST_F(FormulaVolumes, GiveTheTitrantVolume) {
    // Each row gives the formula, the blank, the expected volume and the sentence that explains
    // it. The sentence shows three decimals and names the subtracted point first for a step.
    const struct {
        const char* text;
        double blankMl;
        double volumeMl;
        const char* words;
    } cases[] = {
        {"EP1", 0.0, 12.4, "EP1 less the blank: 12.400 - 0.000 = 12.400 ml"},
        {"EP1", 0.4, 12.0, "EP1 less the blank: 12.400 - 0.400 = 12.000 ml"},
        {"FP1", 0.25, 5.0, "FP1 less the blank: 5.250 - 0.250 = 5.000 ml"},
        // The second step: 22.5 - 12.4 = 10.1 ml.
        {"EP2-EP1", 0.0, 10.1, "the step from EP1 to EP2: 22.500 - 12.400 = 10.100 ml"},
        {"EP2-FP1", 0.0, 17.25, "the step from FP1 to EP2: 22.500 - 5.250 = 17.250 ml"},
        // 25.00 ml blank, EP 12.40 ml: the sample consumed 12.60 ml worth.
        {"blank-EP1", 25.0, 12.6,
         "back titration, the blank less EP1: 25.000 - 12.400 = 12.600 ml"},
        {"blank-FP1", 5.25, 0.0, "back titration, the blank less FP1: 5.250 - 5.250 = 0.000 ml"},
        // The point right at the blank: nothing in the sample, which is an answer.
        {"EP1", 12.4, 0.0, "EP1 less the blank: 12.400 - 12.400 = 0.000 ml"},
    };
    for (const auto& c : cases) {
        const FormulaVolume volume = Evaluate(c.text, c.blankMl);
        ASSERT_TRUE(volume.Ok()) << c.text << ": " << volume.error;
        // Differences such as 22.5 - 12.4 need not equal the decimal literal in binary, hence the
        // small tolerance.
        EXPECT_NEAR(volume.volumeMl, c.volumeMl, 1e-12) << c.text;
        EXPECT_EQ(volume.words, c.words) << c.text;
    }
}

TEST_F(FormulaVolumes, RefuseWithAReason) {
    // Some rows also fix which reason wins. With blank-EP1 and a blank of 0, EP1 at 12.4 ml lies
    // after the blank as well, yet the message must be about the missing blank volume.
    const struct {
        const char* text;
        double blankMl;
        const char* error;
    } cases[] = {
        {"EP4", 0.0, "There is no EP4: the curve has 3 EPs."},
        {"EP2-EP4", 0.0, "There is no EP4: the curve has 3 EPs."},
        {"FP3", 0.0, "There is no FP3: 2 fixed endpoints were asked for."},
        {"FP2", 0.0, "FP2 (pH 4.50) not reached: the curve stays between pH 5.00 and 9.00."},
        {"FP2-FP1", 0.0, "FP2 (pH 4.50) not reached: the curve stays between pH 5.00 and 9.00."},
        {"EP1-EP2", 0.0, "EP1 (12.4 ml) lies before EP2 (22.5 ml)."},
        {"EP2-EP1", 0.2,
         "EP2 - EP1 takes no blank: it is in both volumes and cancels; set the "
         "blank to 0."},
        // A direct titration keeps the words a result from --ep has always had.
        {"EP1", 13.0, "The EP (12.4 ml) lies before the blank (13 ml)."},
        {"FP1", 6.0, "FP1 (5.25 ml) lies before the blank (6 ml)."},
        // In a back titration the EP after the blank is the fault.
        {"blank-EP1", 10.0,
         "EP1 (12.4 ml) lies after the blank (10 ml): in a back titration the sample leaves "
         "less for the titrant than the blank does."},
        {"blank-EP1", 0.0, "A back titration needs the blank's volume: the blank is 0 ml."},
        {"EP1", -0.5, "The blank volume (ml) must be zero or more, not -0.5."},
    };
    for (const auto& c : cases) {
        const FormulaVolume volume = Evaluate(c.text, c.blankMl);
        EXPECT_FALSE(volume.Ok()) << c.text;
        EXPECT_EQ(volume.error, c.error) << c.text;
    }
    // An empty list of fixed endpoints has its own wording, unlike FP3 above, where the message
    // counts the two that exist.
    ResultFormula fp1;
    fp1.point = {VolumeSource::kFixedEndpoint, 1};
    EXPECT_EQ(EvaluateFormula(fp1, {endpoints_, {}}, 0.0).error,
              "There is no FP1: no fixed endpoint was asked for.");
    // A default formula stands for EP1, as the message shows, and empty lists are refused with a
    // reason.
    ResultFormula ep1;
    EXPECT_EQ(EvaluateFormula(ep1, {}, 0.0).error, "There is no EP1: the curve has 0 EPs.");
    // The view holds just the second entry, numbered 1, so the point must be found by its number
    // within whatever list is passed. Subtracting 0.0 changes nothing, so exact equality holds.
    EXPECT_EQ(EvaluateFormula(ep1, {std::span(endpoints_).subspan(1, 1), {}}, 0.0).volumeMl, 12.4);
}

}  // namespace
