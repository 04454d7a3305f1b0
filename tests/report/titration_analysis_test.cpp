// Results by formula, in chosen units and decimals, and fixed endpoints, through the one
// analysis every front end makes; the numbers worked by hand.
#include "report/titration_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Endpoint Ep(int number, double volumeMl) {
    Endpoint ep;
    ep.number = number;
    ep.volumeMl = volumeMl;
    return ep;
}

ResultRequest Request(const char* formula, std::optional<ContentUnit> unit = std::nullopt,
                      std::optional<int> decimals = std::nullopt) {
    ResultRequest request;
    std::string error;
    EXPECT_TRUE(ParseResultFormula(formula, &request.formula, &error)) << error;
    request.unit = unit;
    request.decimals = decimals;
    return request;
}

Lines ResultLines(const ResultReport& result) {
    Lines lines;
    AppendResultLines(result, &lines);
    return lines;
}

// A back titration of limestone: 2.000 g of it in an excess of hydrochloric acid, the excess
// titrated back with 0.1 mol/l NaOH (titer 1.002). The blank (the acid alone) takes 25.00 ml,
// the sample's EP 12.40 ml: the calcium carbonate took what 25.00 - 12.40 = 12.60 ml of NaOH
// would, 12.60 x 0.1 x 1.002 = 1.26252 mmol of HCl, half as much CaCO3 (CaCO3 + 2 HCl):
// 0.63126 mmol, x 100.09 mg/mmol = 63.1828134 mg in 2 g: 0.31563 mmol/g, 3.15914067 % by mass,
// 31591.4067 mg/kg.
TEST(FormulaResult, BackTitrationWorkedByHand) {
    const std::vector<Endpoint> eps = {Ep(1, 12.40)};
    const ResultSetup setup{0.1, 1.002, 25.00, 0.5};
    const ResultSample sample{{}, 2.000, 100.09};
    const struct {
        std::optional<ContentUnit> unit;
        std::optional<int> decimals;
        double value;
        Lines lines;
    } cases[] = {
        {std::nullopt,
         std::nullopt,
         0.31563,
         {"Titrant used: 1.2625 mmol (blank - EP1)", "Content: 0.31563 mmol/g",
          "Content: 3.1591 % by mass"}},
        {ContentUnit::kPercentByMass,
         2,
         3.15914067,
         {"Titrant used: 1.2625 mmol (blank - EP1)", "Content: 3.16 % by mass"}},
        {ContentUnit::kPpm,
         0,
         31591.4067,
         {"Titrant used: 1.2625 mmol (blank - EP1)", "Content: 31591 ppm"}},
    };
    for (const auto& c : cases) {
        const ResultReport result = ComputeFormulaResult(Request("blank-EP1", c.unit, c.decimals),
                                                         {eps, {}}, setup, sample);
        ASSERT_TRUE(result.error.empty()) << result.error;
        EXPECT_NEAR(result.volumeMl, 12.60, 1e-12);
        EXPECT_NEAR(result.titrantUsedMmol, 1.26252, 1e-12);
        EXPECT_NEAR(result.contents[0].value, c.value, 1e-9 * c.value);
        EXPECT_EQ(ResultLines(result), c.lines);
        EXPECT_EQ(result.inputs,
                  "Inputs: back titration, the blank less EP1: 25.000 - 12.400 = 12.600 ml; "
                  "titrant 0.1 mol/l, titer 1.002; 0.5 mol sample per mol titrant; sample 2 g; "
                  "molar mass 100.09 g/mol");
    }
    // The EP after the blank is the fault here; a direct titration of it is refused instead for
    // the blank after the EP.
    const std::vector<Endpoint> late = {Ep(1, 26.1)};
    const ResultReport refused =
        ComputeFormulaResult(Request("blank-EP1"), {late, {}}, setup, sample);
    EXPECT_EQ(refused.error,
              "EP1 (26.1 ml) lies after the blank (25 ml): in a back titration the sample leaves "
              "less for the titrant than the blank does.");
    EXPECT_EQ(ResultLines(refused), (Lines{"No result from blank - EP1: " + refused.error}));
    EXPECT_EQ(ComputeFormulaResult(Request("EP1"), {eps, {}}, setup, sample).error,
              "The EP (12.4 ml) lies before the blank (25 ml).");
}

// The second step of a carbonate: EP1 at 10.00 ml, EP2 at 22.50 ml, 12.50 ml of 0.1 mol/l HCl
// for 25 ml of sample: 1.25 mmol, 0.05 mol/l, 50 mmol/l; of hydrogen carbonate (61.017 g/mol)
// 76.27125 mg in 25 ml, 3050.85 mg/l.
TEST(FormulaResult, DifferenceOfTwoEndpoints) {
    const std::vector<Endpoint> eps = {Ep(2, 22.50), Ep(1, 10.00)};
    const ResultSample sample{25.0, {}, 61.017};
    const struct {
        ResultRequest request;
        Lines lines;
    } cases[] = {
        {Request("EP2-EP1"),
         {"Titrant used: 1.2500 mmol (EP2 - EP1)", "Content: 0.050000 mol/l",
          "Content: 3.0509 g/l"}},
        {Request("EP2-EP1", ContentUnit::kMmolPerL, 1),
         {"Titrant used: 1.2500 mmol (EP2 - EP1)", "Content: 50.0 mmol/l"}},
        {Request("EP2-EP1", ContentUnit::kMgPerL, 2),
         {"Titrant used: 1.2500 mmol (EP2 - EP1)", "Content: 3050.85 mg/l"}},
        // ppm of a sample in ml with no density given: water's, so ppm is mg/l.
        {Request("EP2-EP1", ContentUnit::kPpm, 1),
         {"Titrant used: 1.2500 mmol (EP2 - EP1)", "Content: 3050.9 ppm"}},
    };
    for (const auto& c : cases) {
        const ResultReport result = ComputeFormulaResult(c.request, {eps, {}}, {}, sample);
        ASSERT_TRUE(result.error.empty()) << result.error;
        EXPECT_EQ(ResultLines(result), c.lines);
    }
    EXPECT_EQ(
        ComputeFormulaResult(Request("EP2-EP1", ContentUnit::kPpm), {eps, {}}, {}, sample).inputs,
        "Inputs: the step from EP1 to EP2: 22.500 - 10.000 = 12.500 ml; titrant 0.1 mol/l, "
        "titer 1; 1 mol sample per mol titrant; sample 25 ml; molar mass 61.017 g/mol; "
        "density 1 g/ml (water's: none was given)");
    EXPECT_EQ(ComputeFormulaResult(Request("EP1-EP2"), {eps, {}}, {}, sample).error,
              "EP1 (10 ml) lies before EP2 (22.5 ml).");
    EXPECT_EQ(ComputeFormulaResult(Request("EP3-EP1"), {eps, {}}, {}, sample).error,
              "There is no EP3: the curve has 2 EPs.");
}

TEST(FormulaResult, AUnitTheSampleDoesNotAllowIsRefused) {
    const std::vector<Endpoint> eps = {Ep(1, 10.0)};
    const ResultSample weighed{{}, 2.0, {}};
    const ResultSample measured{25.0, {}, {}};
    const struct {
        ContentUnit unit;
        ResultSample sample;
        const char* error;
    } cases[] = {
        {ContentUnit::kMgPerL, weighed, "A content in mg/l needs a sample measured in ml."},
        {ContentUnit::kMmolPerL, weighed, "A content in mmol/l needs a sample measured in ml."},
        {ContentUnit::kMmolPerG, measured, "A content in mmol/g needs a weighed sample (g)."},
        {ContentUnit::kPercentByMass, weighed, "A content in % needs the molar mass (g/mol)."},
        {ContentUnit::kPpm, ResultSample{},
         "A content in ppm needs the sample's volume (ml) or "
         "mass (g)."},
        {ContentUnit::kGPerL, measured, "A content in g/l needs the molar mass (g/mol)."},
    };
    for (const auto& c : cases) {
        const ResultReport result =
            ComputeFormulaResult(Request("EP1", c.unit), {eps, {}}, {}, c.sample);
        EXPECT_EQ(result.error, c.error) << UnitInfo(c.unit).name;
        EXPECT_TRUE(result.contents.empty());
    }
}

TEST(FormulaResult, AResultFromOneEpNamesItsInputs) {
    const std::vector<Endpoint> eps = {Ep(1, 5.0), Ep(2, 10.0)};
    ResultSetup setup;
    setup.blankMl = 0.2;
    const ResultReport result = ComputeResult(eps, 2, setup, {20.0, {}, 36.46});
    ASSERT_TRUE(result.error.empty()) << result.error;
    const ReadableAnalysis text = DescribeAnalysis(eps, &result, nullptr);
    EXPECT_EQ(text.inputs, (Lines{"Inputs: EP2 less the blank: 10.000 - 0.200 = 9.800 ml; titrant "
                                  "0.1 mol/l, titer 1; 1 mol sample per mol titrant; sample 20 "
                                  "ml; molar mass 36.46 g/mol"}));
    // analyze's lines stay as they were: the inputs are not among them.
    EXPECT_EQ(text.result.size(), 3u);
}

// Alkalinity on a hand-made curve: 100 ml of water, 0.02 mol/l HCl; the electrode reads
// -59.16 mV per pH through 0 mV at pH 7, and the points 0, 2 and 4 ml stand at pH 9, 8 and 4
// (-118.32, -59.16, +177.48 mV). pH 8.2 lies 0.8 of the way from 0 to 2 ml: 1.6 ml; pH 4.5
// 0.875 of the way from 2 to 4 ml: 3.75 ml; 0 mV a quarter of the way from 2 to 4 ml: 2.5 ml.
class FixedEndpointAnalysis : public ::testing::Test {
protected:
    FixedEndpointAnalysis() {
        calibration_.buffers = {{4.0, 177.48}, {7.0, 0.0}};
        calibration_.calibration = CalibratePh(calibration_.buffers, calibration_.options);
        std::string error;
        EXPECT_TRUE(ParseFixedTargets("8.2pH,4.5pH,0mV,10pH", &request_.fixedEndpoints, &error));
        request_.setup.titrantMolPerL = 0.02;
        request_.setup.sampleMolPerTitrantMol = 0.5;  // CaCO3 per HCl
        request_.sample = {100.0, {}, 100.09};
    }

    TitrationAnalysis Analyze(const PhCalibrationUsed* calibration) const {
        return AnalyzeTitration(volume_, potential_, request_, calibration);
    }

    std::vector<double> volume_ = {0.0, 2.0, 4.0};
    std::vector<double> potential_ = {-118.32, -59.16, 177.48};
    PhCalibrationUsed calibration_;
    AnalysisRequest request_;
};

TEST_F(FixedEndpointAnalysis, ReadsTheTargetsOnTheCurve) {
    ASSERT_TRUE(calibration_.calibration.Ok());
    const TitrationAnalysis analysis = Analyze(&calibration_);
    ASSERT_EQ(analysis.fixedEndpoints.size(), 4u);
    const double expectedMl[] = {1.6, 3.75, 2.5};
    const double expectedMv[] = {-70.992, 147.9, 0.0};
    for (int i = 0; i < 3; ++i) {
        const FixedEndpoint& fp = analysis.fixedEndpoints[static_cast<std::size_t>(i)];
        ASSERT_TRUE(fp.Reached()) << fp.error;
        EXPECT_EQ(fp.number, i + 1);
        EXPECT_NEAR(fp.volumeMl, expectedMl[i], 1e-9) << fp.number;
        EXPECT_NEAR(fp.potentialMv, expectedMv[i], 1e-9) << fp.number;
    }
    EXPECT_EQ(analysis.fixedEndpoints[3].error,
              "FP4 (pH 10.00) not reached: the curve stays between pH 4.00 and 9.00.");
    EXPECT_EQ(NotComputed(analysis),
              (Lines{"FP4 (pH 10.00) not reached: the curve stays between pH 4.00 and 9.00."}));
    EXPECT_EQ(DescribeTitration(analysis, &calibration_).endpoints,
              (Lines{"No endpoint found.", "FP1 (pH 8.20): 1.600 ml, -71.0 mV",
                     "FP2 (pH 4.50): 3.750 ml, 147.9 mV", "FP3 (0.0 mV): 2.500 ml, 0.0 mV",
                     "FP4 (pH 10.00) not reached: the curve stays between pH 4.00 and 9.00."}));
}

// The m alkalinity from FP2: 3.75 ml x 0.02 mol/l = 0.075 mmol HCl, 0.0375 mmol CaCO3,
// 3.753375 mg in 100 ml: 37.53375 mg/l; the p alkalinity from FP1: 1.6 ml, 0.016 mmol CaCO3,
// 1.601440 mg, 16.0144 mg/l; the step between them 2.15 ml, 21.519350 mg/l.
TEST_F(FixedEndpointAnalysis, ResultsFromFixedEndpoints) {
    request_.results = {
        Request("FP2", ContentUnit::kMgPerL, 1), Request("FP1", ContentUnit::kMgPerL, 2),
        Request("FP2-FP1", ContentUnit::kMgPerL, 3), Request("FP4", ContentUnit::kMgPerL)};
    const TitrationAnalysis analysis = Analyze(&calibration_);
    ASSERT_EQ(analysis.results.size(), 4u);
    EXPECT_FALSE(analysis.result.has_value()) << "the formulas take the place of --ep's result";
    const double expected[] = {37.53375, 16.0144, 21.51935};
    for (int i = 0; i < 3; ++i) {
        const ResultReport& result = analysis.results[static_cast<std::size_t>(i)];
        ASSERT_TRUE(result.error.empty()) << result.error;
        EXPECT_NEAR(result.contents[0].value, expected[i], 1e-9 * expected[i]);
    }
    const ReadableAnalysis text = DescribeTitration(analysis, &calibration_);
    EXPECT_EQ(text.result,
              (Lines{"Titrant used: 0.075000 mmol (FP2)", "Content: 37.5 mg/l",
                     "Inputs: FP2 less the blank: 3.750 - 0.000 = 3.750 ml; titrant 0.02 mol/l, "
                     "titer 1; 0.5 mol sample per mol titrant; sample 100 ml; molar mass 100.09 "
                     "g/mol",
                     "Titrant used: 0.032000 mmol (FP1)", "Content: 16.01 mg/l",
                     "Inputs: FP1 less the blank: 1.600 - 0.000 = 1.600 ml; titrant 0.02 mol/l, "
                     "titer 1; 0.5 mol sample per mol titrant; sample 100 ml; molar mass 100.09 "
                     "g/mol",
                     "Titrant used: 0.043000 mmol (FP2 - FP1)", "Content: 21.519 mg/l",
                     "Inputs: the step from FP1 to FP2: 3.750 - 1.600 = 2.150 ml; titrant 0.02 "
                     "mol/l, titer 1; 0.5 mol sample per mol titrant; sample 100 ml; molar mass "
                     "100.09 g/mol",
                     "No result from FP4: FP4 (pH 10.00) not reached: the curve stays between pH "
                     "4.00 and 9.00."}));
    EXPECT_EQ(NotComputed(analysis).back(),
              "no result: FP4 (pH 10.00) not reached: the curve stays between pH 4.00 and 9.00.");
}

TEST_F(FixedEndpointAnalysis, APhTargetWithoutACalibrationCannotBeEvaluated) {
    request_.results = {Request("FP1")};
    const TitrationAnalysis analysis = Analyze(nullptr);
    ASSERT_EQ(analysis.fixedEndpoints.size(), 4u);
    EXPECT_EQ(analysis.fixedEndpoints[0].error,
              "FP1 (pH 8.20) cannot be evaluated: no pH calibration is in use.");
    EXPECT_TRUE(analysis.fixedEndpoints[2].Reached()) << "a potential needs no calibration";
    EXPECT_EQ(analysis.results[0].error,
              "FP1 (pH 8.20) cannot be evaluated: no pH calibration is in use.");
    // A calibration that gives no line gives no pH either.
    PhCalibrationUsed broken = calibration_;
    broken.calibration = PhCalibration{};
    broken.calibration.error = "no line";
    EXPECT_EQ(Analyze(&broken).fixedEndpoints[1].error,
              "FP2 (pH 4.50) cannot be evaluated: the pH calibration in use gives no pH.");
    // Nor does one outside its acceptance limits, though it has a line.
    PhCalibrationUsed refused = calibration_;
    refused.calibration.accepted = false;
    const TitrationAnalysis withRefused = Analyze(&refused);
    EXPECT_EQ(withRefused.fixedEndpoints[1].error,
              "FP2 (pH 4.50) cannot be evaluated: the pH calibration in use gives no pH.");
    EXPECT_TRUE(withRefused.fixedEndpoints[2].Reached()) << "a potential needs no calibration";
}

// Without formulas, units or FPs nothing changes: the result from EP endpointNumber, and only
// when there is an EP.
TEST(FormulaResult, AFormulaIsComputedEvenWithoutAnEp) {
    const std::vector<double> volume = {0.0, 1.0, 2.0};
    const std::vector<double> potential = {0.0, 1.0, 2.0};
    AnalysisRequest request;
    EXPECT_FALSE(AnalyzeTitration(volume, potential, request).result.has_value());
    request.results = {Request("EP1")};
    const TitrationAnalysis analysis = AnalyzeTitration(volume, potential, request);
    ASSERT_EQ(analysis.results.size(), 1u);
    EXPECT_EQ(NotComputed(analysis), (Lines{"no result: There is no EP1: the curve has 0 EPs."}));
}

}  // namespace
