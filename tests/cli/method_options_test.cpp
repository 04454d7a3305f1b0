/*
 * Checks in-process how command-line options become fields of a Method, without starting the
 * program. Apply registers the options on a fresh parser, parses a list and has ReadMethodOptions
 * change a copy of a method; the tests then look at the copy and the error text. They cover
 * options that set a field, options left out, values that clear a field, and refusals that must
 * leave the method as it was. The sample size is read by a separate function and so has its own
 * test with its own parser.
 */
#include "cli/method_options.h"

#include <gtest/gtest.h>

#include <QCommandLineParser>
#include <QStringList>
#include <functional>
#include <string>

namespace {

// The method new methods start from, as `method new` makes it.
Method Fresh() {
    // Everything but the name keeps its default. The name is needed in messages: the sample size
    // test expects 'M' in one.
    Method method;
    method.name = "M";
    return method;
}

// When parsing itself fails, method stays default-constructed and is not the one passed in. When
// ReadMethodOptions refuses, it is the passed method as that call left it.
struct Applied {
    bool ok = false;
    Method method;
    std::string error;
};

// Takes the method by value, so the caller's object stays untouched and can serve as the reference
// in a comparison.
Applied Apply(const QStringList& options, Method method = Fresh()) {
    QCommandLineParser parser;
    AddMethodOptions(&parser);
    Applied applied;
    // parse() skips the first element as the program's name, so `method` only fills that place.
    // Unlike process(), it returns false on an unknown option instead of ending the test program.
    if (!parser.parse(QStringList{"method"} + options)) {
        applied.error = parser.errorText().toStdString();
        return applied;
    }
    applied.ok = ReadMethodOptions(parser, &method, &applied.error);
    // Copied back whether or not the options were accepted, so that a test can check that a
    // refusal changed nothing.
    applied.method = method;
    return applied;
}

// One row: the options, a predicate over the resulting method, and a label that tells which row
// failed.
struct Setting {
    QStringList options;
    std::function<bool(const Method&)> holds;
    const char* what;
};

// Each row starts from a new Fresh() method, so no setting carries over to the next. Doubles are
// compared with ==, which holds because a decimal text read correctly gives the same double as the
// literal.
TEST(MethodOptions, EachOptionSetsItsField) {
    const Setting settings[] = {
        {{"--dose", "0.25"}, [](const Method& m) { return m.dosing.doseVolumeMl == 0.25; }, "dose"},
        {{"--min", "0.5", "--max", "3", "--tolerance", "2"},
         [](const Method& m) {
             return m.dosing.minSettleMin == 0.5 && m.dosing.maxSettleMin == 3.0 &&
                    m.dosing.toleranceMvPerMin == 2.0;
         },
         "settling"},
        {{"--repeat", "60", "--stop-after-ep", "3"},
         [](const Method& m) {
             return m.dosing.repeat == 60 && m.dosing.stopAfterEndpointDoses == 3;
         },
         "stop"},
        {{"--dynamic", "--min-dose", "0.05", "--target-mv", "12"},
         [](const Method& m) {
             // `--dynamic` must give the dynamic mode by itself, and the separate endpoint flag
             // must stay off.
             return m.dosing.dynamic && !m.dosing.toEndpoint && m.dosing.minDoseMl == 0.05 &&
                    m.dosing.targetStepMv == 12.0;
         },
         "dynamic as titrate spells it"},
        {{"--mode", "dynamic"},
         [](const Method& m) { return MethodMode(m) == DosingMode::kDynamic; },
         "dynamic as a mode"},
        {{"--mode", "endpoint", "--end-mv", "-120", "--hold", "30"},
         [](const Method& m) {
             // The value after --end-mv may begin with a minus sign: -120 is read as a number, not
             // as another option.
             return m.dosing.toEndpoint && !m.dosing.endIsPh && m.dosing.endPotentialMv == -120.0 &&
                    m.dosing.endHoldS == 30.0;
         },
         "endpoint in mV"},
        {{"--mode", "endpoint", "--end-ph", "8.2", "--require-calibration", "24"},
         [](const Method& m) {
             // A single option sets two fields here: 24 turns the requirement on and is also the
             // greatest age allowed.
             return m.dosing.endIsPh && m.dosing.endPh == 8.2 && m.calibrationRequired &&
                    m.calibrationMaxAgeH == 24.0;
         },
         "endpoint in pH"},
        {{"--max-volume", "25"},
         [](const Method& m) { return m.maxVolumeMl == 25.0; },
         "max volume"},
        {{"--min-slope", "20", "--min-jump", "50", "--min-slope-ratio", "3", "--direction",
          "falling", "--ep-method", "parabola", "--keep-outliers", "--expect", "2", "--ep-windows",
          "1:3,5:9"},
         [](const Method& m) {
             // --keep-outliers works in reverse, switching rejectOutliers off. The list `1:3,5:9`
             // becomes two windows, in the order given.
             const EndpointOptions& r = m.recognition;
             return r.minSlopeMvPerMl == 20.0 && r.minJumpMv == 50.0 && r.minSlopeRatio == 3.0 &&
                    r.direction == JumpDirection::kFalling &&
                    r.method == EndpointMethod::kDerivativeParabola && !r.rejectOutliers &&
                    r.expectedCount == 2 &&
                    r.endpointWindows == std::vector<VolumeWindow>{{1.0, 3.0}, {5.0, 9.0}};
         },
         "recognition, the EP location as --ep-method"},
        {{"--window", "2:20"},
         [](const Method& m) {
             return m.recognition.window == VolumeWindow{2.0, 20.0};
         },
         "window"},
        {{"--titrant", "0.5", "--titer", "0.998", "--blank", "0.1", "--ratio", "0.5", "--ep", "2",
          "--titrant-name", "HCl 0.5 mol/l"},
         [](const Method& m) {
             return m.result.titrantMolPerL == 0.5 && m.result.titer == 0.998 &&
                    m.result.blankMl == 0.1 && m.result.sampleMolPerTitrantMol == 0.5 &&
                    m.endpointNumber == 2 && m.titrantName == "HCl 0.5 mol/l";
         },
         "titrant and result"},
        {{"--sample-unit", "g", "--molar-mass", "36.46", "--result", "EP1:%:2", "--result",
          "EP2-EP1:mmol/g", "--limits", "1:0.5:1.5", "--limits", "2:0:3"},
         [](const Method& m) {
             // --result and --limits may be repeated, and each use adds an entry. `EP1:%:2` splits
             // into formula, unit and decimals; `1:0.5:1.5` into result number, low and high.
             // Result numbers start at 1, so limit 1 belongs to results[0]. The size is tested
             // before the elements are read.
             return m.sampleUnit == SampleUnit::kG && m.molarMassGPerMol == 36.46 &&
                    m.results.size() == 2 && m.results[0].unit == ContentUnit::kPercentByMass &&
                    m.results[0].decimals == 2 &&
                    m.results[1].formula.kind == FormulaKind::kDifference &&
                    m.results[1].unit == ContentUnit::kMmolPerG &&
                    m.limits == std::vector<ResultLimit>{{1, 0.5, 1.5}, {2, 0.0, 3.0}};
         },
         "results and limits"},
        {{"--unit", "mmol/l", "--decimals", "3", "--ep", "2"},
         [](const Method& m) {
             // Without --result, one result is put together from three options: endpoint 2 from
             // --ep, mmol/l from --unit and 3 decimals from --decimals.
             return m.results.size() == 1 && m.results[0].formula.point.number == 2 &&
                    m.results[0].unit == ContentUnit::kMmolPerL && m.results[0].decimals == 3;
         },
         "--unit alone: the result from --ep, as analyze makes it"},
        {{"--fixed", "8.2pH,250mV", "--require-calibration", "1", "--result", "FP2-FP1"},
         [](const Method& m) {
             // The comma separates two fixed endpoints, each with its unit attached, so 250 mV is
             // the second, at index 1.
             return m.fixedEndpoints.size() == 2 && m.fixedEndpoints[1].value == 250.0 &&
                    m.results[0].formula.point.source == VolumeSource::kFixedEndpoint;
         },
         "fixed endpoints"},
    };
    for (const Setting& setting : settings) {
        const Applied applied = Apply(setting.options);
        // The predicate means nothing for refused options, so a refusal ends the test here, while
        // a wrong field only marks its row and lets the others run.
        ASSERT_TRUE(applied.ok) << setting.what << ": " << applied.error;
        EXPECT_TRUE(setting.holds(applied.method)) << setting.what;
    }
}

TEST(MethodOptions, OptionsNotGivenKeepTheMethodsValues) {
    Method method = Fresh();
    // Filled in by hand across dosing, recognition, results and limits, so that a value put back
    // to its default would show in the comparison.
    SetMethodMode(&method, DosingMode::kEndpoint);
    method.dosing.endIsPh = true;
    method.dosing.endPh = 4.5;
    method.calibrationRequired = true;
    method.recognition.rejectOutliers = false;
    method.recognition.window = VolumeWindow{1.0, 2.0};
    // The limit added below refers to result 1, so there has to be a result; a limit without one
    // makes the method invalid.
    method.results.push_back({});
    method.results[0].unit = ContentUnit::kMolPerL;
    method.limits.push_back({1, 0.1, 0.2});
    method.maxVolumeMl = 12.0;
    method.titrantName = "NaOH";

    const Applied applied = Apply({"--titer", "1.002"}, method);
    ASSERT_TRUE(applied.ok) << applied.error;
    // The expected method differs from the start in the titer alone. Comparing the JSON text
    // covers every field written there at once, without naming them.
    Method expected = method;
    expected.result.titer = 1.002;
    EXPECT_EQ(MethodToJson(applied.method), MethodToJson(expected));

    // "none" and "off" take away what the method had.
    const Applied cleared =
        Apply({"--window", "none", "--limits", "none", "--max-volume", "none", "--reject-outliers",
               "--mode", "fixed", "--require-calibration", "off"},
              method);
    // Applied to the full method again, not to the result of the first call, so there is something
    // to clear in each place.
    ASSERT_TRUE(cleared.ok) << cleared.error;
    EXPECT_FALSE(cleared.method.recognition.window);
    EXPECT_TRUE(cleared.method.limits.empty());
    EXPECT_FALSE(cleared.method.maxVolumeMl);
    EXPECT_TRUE(cleared.method.recognition.rejectOutliers);
    EXPECT_FALSE(cleared.method.calibrationRequired);
    // The start was an endpoint method with a pH target; choosing fixed must be accepted although
    // that target was set before.
    EXPECT_EQ(MethodMode(cleared.method), DosingMode::kFixed);
}

// Refusals come from three stages: a value that is wrong by itself, options that contradict or
// need one another, and a finished method that breaks a rule. In each case the method must come
// back unchanged.
TEST(MethodOptions, BadOptionsAreRefusedAndTheMethodIsUnchanged) {
    struct Case {
        QStringList options;
        const char* error;
    };
    // The rows with `--limits` show two of the stages: `1:2` lacks a part and is refused as text,
    // while `1:0:1` reads well but names result 1 of a method that has none. Messages about the
    // whole method list all expected faults together, as with the titer and the slope ratio, and
    // count entries from 0, so limits[0] is the first.
    const Case cases[] = {
        {{"--dose", "20"}, "--dose '20': must be between 0.01 and 10"},
        {{"--dose", "1,5"}, "--dose '1,5': not a decimal number"},
        {{"--repeat", "0"}, "--repeat '0': must be between 1 and 1000"},
        {{"--dose", "1", "--dose", "2"}, "--dose is given more than once"},
        {{"--mode", "slow"}, "--mode 'slow': expected fixed, dynamic or endpoint"},
        {{"--mode", "fixed", "--dynamic"}, "--mode 'fixed': --dynamic says dynamic"},
        {{"--target-mv", "5"}, "--target-mv '5': needs --mode dynamic"},
        {{"--min-dose", "0.1"}, "--min-dose '0.1': needs --mode dynamic or endpoint"},
        {{"--end-ph", "7"}, "--end-ph '7': needs --mode endpoint"},
        {{"--mode", "endpoint"},
         "--mode 'endpoint': an endpoint method needs a target: --end-mv MV or --end-ph PH"},
        {{"--mode", "endpoint", "--end-mv", "1", "--end-ph", "7"},
         "--end-ph '7': give either --end-mv or --end-ph, not both"},
        {{"--mode", "endpoint", "--end-ph", "15"}, "--end-ph '15': must be between 0 and 14"},
        {{"--max-volume", "0"}, "--max-volume '0': must be between 0.01 and 10000"},
        {{"--ep-method", "best"}, "--ep-method 'best': expected fit or parabola"},
        {{"--window", "9"}, "--window '9': expected START:END in ml, like 10:30, or none"},
        {{"--result", "EP1*2"},
         "--result 'EP1*2': 'EP1*2' is not a formula: write EP1, FP1, EP2-EP1, FP2-FP1 or "
         "blank-EP1"},
        {{"--result", "EP1:furlong"},
         "--result 'EP1:furlong': unknown unit 'furlong' (mol/l, mmol/l, g/l, mg/l, mmol/g, %, "
         "ppm)"},
        {{"--limits", "1:2"},
         "--limits '1:2': expected RESULT:LOW:HIGH, like 1:0.095:0.105 (result 1)"},
        {{"--sample-unit", "l"}, "--sample-unit 'l': expected ml or g"},
        {{"--require-calibration", "0"},
         "--require-calibration '0': must be between 0.1 and 8760, or off"},
        {{"--limits", "1:0:1"},
         "the method would not be valid:\n  limits[0].result: there is no result 1 "
         "(result.formulas has 0)"},
        {{"--titer", "0", "--min-slope-ratio", "0.5"},
         "the method would not be valid:\n  recognition: The slope ratio must be a number, 1 or "
         "more.\n  titrant.titer: 0 must be above zero"},
        {{"--sample-unit", "g", "--result", "EP1:mg/l"},
         "the method would not be valid:\n  result.formulas[0].unit: mg/l needs a sample measured "
         "in ml (sample.unit is g)"},
    };
    for (const Case& c : cases) {
        Method method = Fresh();
        const Applied applied = Apply(c.options, method);
        EXPECT_FALSE(applied.ok) << c.error;
        // Only as many characters as the expected text has are compared, so a message may go on
        // after it; one that is shorter or differs earlier fails.
        EXPECT_EQ(applied.error.substr(0, std::string(c.error).size()), c.error);
        // The options in the table must be known to the parser: on a parse failure Apply returns a
        // default method without the name 'M', and this comparison would not be about
        // ReadMethodOptions.
        EXPECT_EQ(MethodToJson(applied.method), MethodToJson(method)) << c.error;
    }
}

TEST(MethodOptions, TheSampleSizeIsReadInTheMethodsUnit) {
    struct Case {
        SampleUnit unit;
        QStringList options;
        bool ok;
        // Compared only for rows with ok set; what a refused call leaves in the size is not
        // checked.
        std::optional<double> size;
        const char* error;
    };
    // --sample-ml 25 is a good number, but is refused for a method that weighs its sample, and the
    // message points to --sample-g. Leaving the size out is no error.
    const Case cases[] = {
        {SampleUnit::kMl, {}, true, std::nullopt, ""},
        {SampleUnit::kMl, {"--sample-ml", "25"}, true, 25.0, ""},
        {SampleUnit::kG, {"--sample-g", "0.5"}, true, 0.5, ""},
        {SampleUnit::kG,
         {"--sample-ml", "25"},
         false,
         std::nullopt,
         "--sample-ml: the method 'M' weighs its sample (--sample-g)"},
        {SampleUnit::kMl,
         {"--sample-ml", "-1"},
         false,
         std::nullopt,
         "--sample-ml '-1': must be a number above zero"},
    };
    for (const Case& c : cases) {
        QCommandLineParser parser;
        AddMethodOptions(&parser);
        ASSERT_TRUE(parser.parse(QStringList{"titrate"} + c.options));
        Method method = Fresh();
        method.sampleUnit = c.unit;
        // Starts with a value no row expects, so the row without options passes only if the call
        // itself resets the size to nullopt.
        std::optional<double> size = 99.0;
        std::string error;
        EXPECT_EQ(ReadSampleSize(parser, method, &size, &error), c.ok) << c.error;
        EXPECT_EQ(error, c.error);
        if (c.ok) {
            EXPECT_EQ(size, c.size);
        }
        // Asks only whether such an option was given, not whether its value is good: the two
        // refused rows must give a non-null pointer too, and the row without options null.
        EXPECT_EQ(DeterminationOptionGiven(parser) != nullptr, !c.options.isEmpty());
    }
}

}  // namespace
