/*
 * Checks the JSON form of a method, the rules a method must meet, the analysis request made from
 * it and its short text forms. Three complete documents, one for each dosing mode, are read with
 * MethodFromJson and then written back, compared field by field, or turned into a request or
 * readable lines. A table of faulty documents pins the exact messages and their order. The
 * documents are shared between tests, so a value changed in one of them has to be changed in the
 * expectations that use it.
 */
#include "records/method.h"
#include "records/method_text.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <vector>

namespace {

// Three methods as a lab would write them, every key spelt out.
constexpr const char* kFixedMethod = R"({
  "schema": 1, "name": "Acid value", "version": 3,
  "titrant": {"name": "NaOH 0.1 mol/l", "mol_per_l": 0.1, "titer": 1.002},
  "dosing": {"mode": "fixed", "dose_ml": 0.5, "max_volume_ml": 25},
  "settling": {"min_min": 0.2, "max_min": 2, "tolerance_mv_per_min": 3},
  "stop": {"repeat": 40, "after_ep_doses": 0},
  "recognition": {"min_slope_mv_per_ml": 10, "min_jump_mv": 30, "min_slope_ratio": 2,
                  "direction": "rising", "reject_outliers": true, "method": "fit",
                  "expected_count": 1, "window": {"start_ml": 2, "end_ml": 20}},
  "result": {"endpoint": 1, "blank_ml": 0.05, "ratio": 1, "molar_mass_g_per_mol": 56.11,
             "formulas": [{"formula": "EP1", "unit": "mmol/g", "decimals": 3}]},
  "sample": {"unit": "g"},
  "fixed_endpoints": [],
  "limits": [{"result": 1, "low": 0.5, "high": 0.7}],
  "calibration": {"required": false}
})";

// Covers what the fixed method lacks: a dose range with a step target, one window per endpoint, a
// sample density, and formulas that leave out decimals or the unit. It has pH targets among its
// fixed endpoints, so calibration must be required, or the reader would refuse it.
constexpr const char* kDynamicMethod = R"({
  "schema": 1, "name": "Carbonate_2.ep", "version": 1,
  "titrant": {"name": "HCl", "mol_per_l": 0.5, "titer": 0.998},
  "dosing": {"mode": "dynamic", "dose_ml": 1, "min_dose_ml": 0.02, "target_step_mv": 15},
  "settling": {"min_min": 0.1, "max_min": 1, "tolerance_mv_per_min": 5},
  "stop": {"repeat": 200, "after_ep_doses": 4},
  "recognition": {"min_slope_mv_per_ml": 20, "min_jump_mv": 40, "min_slope_ratio": 3,
                  "direction": "falling", "reject_outliers": false, "method": "parabola",
                  "expected_count": 2,
                  "endpoint_windows": [{"start_ml": 4, "end_ml": 8},
                                       {"start_ml": 9, "end_ml": 15}]},
  "result": {"endpoint": 2, "blank_ml": 0, "ratio": 0.5,
             "formulas": [{"formula": "EP2 - EP1", "unit": "mol/l"}, {"formula": "FP2 - FP1"}]},
  "sample": {"unit": "ml", "density_g_per_ml": 1.02},
  "fixed_endpoints": ["8.2pH", "4.5pH"],
  "limits": [],
  "calibration": {"required": true, "max_age_h": 12}
})";

// Doses to a target instead of an endpoint, here pH 8.2 held for 20 s. The empty titrant name, the
// negative low limit and the back titration formula "blank - EP1" are all valid and must survive
// the round trip.
constexpr const char* kEndpointMethod = R"({
  "schema": 1, "name": "p alkalinity", "version": 7,
  "titrant": {"name": "", "mol_per_l": 0.02, "titer": 1},
  "dosing": {"mode": "endpoint", "dose_ml": 0.2, "min_dose_ml": 0.01,
             "end": {"ph": 8.2}, "end_hold_s": 20, "max_volume_ml": 10},
  "settling": {"min_min": 0.1, "max_min": 1, "tolerance_mv_per_min": 5},
  "stop": {"repeat": 500, "after_ep_doses": 0},
  "recognition": {"min_slope_mv_per_ml": 10, "min_jump_mv": 30, "min_slope_ratio": 2,
                  "direction": "both", "reject_outliers": true, "method": "fit",
                  "expected_count": 0},
  "result": {"endpoint": 1, "blank_ml": 0, "ratio": 1, "molar_mass_g_per_mol": 61.02,
             "formulas": [{"formula": "blank - EP1", "unit": "mg/l", "decimals": 1}]},
  "sample": {"unit": "ml"},
  "fixed_endpoints": ["250mV"],
  "limits": [{"result": 1, "low": -5, "high": 120.5}],
  "calibration": {"required": true, "max_age_h": 0.5}
})";

// Comparing parsed objects ignores key order and white space, so the documents above can be laid
// out for reading. Text that is not a JSON object gives an empty object.
QJsonObject Object(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

// Puts each error on its own line for a failure message; no errors give an empty text.
std::string Joined(const std::vector<std::string>& errors) {
    std::string text;
    for (const std::string& error : errors) {
        text += error + "\n";
    }
    return text;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one. After a failure the test goes on with whatever the method holds.
Method Read(const char* json) {
    Method method;
    std::vector<std::string> errors;
    EXPECT_TRUE(MethodFromJson(json, &method, &errors)) << Joined(errors);
    return method;
}

class MethodRoundTrip : public ::testing::TestWithParam<const char*> {};

// Runs once for each dosing mode, since the modes have different keys.
TEST_P(MethodRoundTrip, FileToMethodToFileIsTheSameDocument) {
    const Method method = Read(GetParam());
    // Compares whole documents, so a key that is lost, added or written with another value fails.
    // This is why the documents must spell out each key the writer puts in, but none that it
    // leaves out.
    EXPECT_EQ(Object(MethodToJson(method)), Object(GetParam()));
    // And the text written reads back as the same method.
    std::vector<std::string> errors;
    Method again;
    ASSERT_TRUE(MethodFromJson(MethodToJson(method), &again, &errors)) << Joined(errors);
    // The version is compared separately, so the check does not depend on whether SameSettings
    // looks at it.
    EXPECT_TRUE(SameSettings(method, again));
    EXPECT_EQ(again.version, method.version);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, MethodRoundTrip,
                         ::testing::Values(kFixedMethod, kDynamicMethod, kEndpointMethod));

// The round trip alone would miss two keys that are swapped both in reading and in writing. Here
// the keys are tied to the fields the rest of the program uses.
TEST(MethodFile, KeysLandInTheFieldsTheyName) {
    const Method fixed = Read(kFixedMethod);
    EXPECT_EQ(MethodMode(fixed), DosingMode::kFixed);
    EXPECT_EQ(fixed.version, 3);
    EXPECT_DOUBLE_EQ(fixed.dosing.doseVolumeMl, 0.5);
    EXPECT_DOUBLE_EQ(fixed.dosing.minSettleMin, 0.2);
    EXPECT_EQ(fixed.dosing.repeat, 40);
    EXPECT_EQ(fixed.maxVolumeMl, 25.0);
    EXPECT_DOUBLE_EQ(fixed.result.titer, 1.002);
    EXPECT_DOUBLE_EQ(fixed.result.blankMl, 0.05);
    EXPECT_EQ(fixed.sampleUnit, SampleUnit::kG);
    EXPECT_EQ(fixed.recognition.direction, JumpDirection::kRising);
    // An absent window has to stop the test here, because the next line dereferences it.
    ASSERT_TRUE(fixed.recognition.window);
    EXPECT_EQ(*fixed.recognition.window, (VolumeWindow{2.0, 20.0}));
    // The size is asserted first, as the following lines index into the vector.
    ASSERT_EQ(fixed.results.size(), 1u);
    EXPECT_EQ(fixed.results[0].unit, ContentUnit::kMmolPerG);
    EXPECT_EQ(fixed.results[0].decimals, 3);
    EXPECT_EQ(fixed.limits, (std::vector<ResultLimit>{{1, 0.5, 0.7}}));

    const Method dynamic = Read(kDynamicMethod);
    // The mode is kept as two flags, not one value: "dynamic" sets this one and must leave
    // toEndpoint off.
    EXPECT_TRUE(dynamic.dosing.dynamic);
    EXPECT_FALSE(dynamic.dosing.toEndpoint);
    EXPECT_DOUBLE_EQ(dynamic.dosing.minDoseMl, 0.02);
    EXPECT_DOUBLE_EQ(dynamic.dosing.targetStepMv, 15.0);
    EXPECT_EQ(dynamic.dosing.stopAfterEndpointDoses, 4);
    EXPECT_EQ(dynamic.recognition.method, EndpointMethod::kDerivativeParabola);
    EXPECT_FALSE(dynamic.recognition.rejectOutliers);
    EXPECT_EQ(dynamic.recognition.endpointWindows.size(), 2u);
    // The formula text is parsed into a kind and its volumes: "EP2 - EP1" becomes a difference,
    // and "FP2 - FP1" takes its volumes from the fixed endpoints instead of the recognised ones.
    EXPECT_EQ(dynamic.results[0].formula.kind, FormulaKind::kDifference);
    EXPECT_EQ(dynamic.results[1].formula.point.source, VolumeSource::kFixedEndpoint);
    ASSERT_EQ(dynamic.fixedEndpoints.size(), 2u);
    // The text "4.5pH" is split into the number 4.5 and its quantity.
    EXPECT_DOUBLE_EQ(dynamic.fixedEndpoints[1].value, 4.5);
    EXPECT_TRUE(dynamic.calibrationRequired);
    EXPECT_DOUBLE_EQ(dynamic.calibrationMaxAgeH, 12.0);

    const Method endpoint = Read(kEndpointMethod);
    EXPECT_TRUE(endpoint.dosing.toEndpoint);
    // The target was given as "ph", so this flag must be set for endPh to be the value that
    // counts.
    EXPECT_TRUE(endpoint.dosing.endIsPh);
    EXPECT_DOUBLE_EQ(endpoint.dosing.endPh, 8.2);
    EXPECT_DOUBLE_EQ(endpoint.dosing.endHoldS, 20.0);
    EXPECT_EQ(endpoint.results[0].formula.kind, FormulaKind::kBackTitration);
    // The unit in the text picks the quantity: "250mV" is a potential, where "8.2pH" in the
    // dynamic method is a pH.
    EXPECT_EQ(endpoint.fixedEndpoints[0].quantity, FixedQuantity::kPotentialMv);
}

// Schema and name are the only keys a file must have; the table of bad files shows both being
// demanded.
TEST(MethodFile, MissingKeysTakeTheDialogsDefaults) {
    const Method method = Read(R"({"schema": 1, "name": "Short"})");
    // Expected values come from default-constructed structs, not from numbers written here, so the
    // test still holds when a default is changed there.
    const DosingSetup defaults;
    EXPECT_EQ(MethodMode(method), DosingMode::kFixed);
    EXPECT_EQ(method.version, 1);
    EXPECT_DOUBLE_EQ(method.dosing.doseVolumeMl, defaults.doseVolumeMl);
    EXPECT_EQ(method.dosing.repeat, defaults.repeat);
    EXPECT_EQ(method.recognition, EndpointOptions{});
    // Without the key there is no volume limit at all, which is different from a limit of 0.
    EXPECT_FALSE(method.maxVolumeMl);
    EXPECT_TRUE(method.results.empty());
    EXPECT_FALSE(method.calibrationRequired);
}

// A document that must be refused, together with the complete list of messages it must produce.
struct BadFile {
    // Also becomes the name of the test, so it must stay distinct after each character other than
    // a letter or digit has been turned into an underscore.
    const char* what;
    const char* json;
    std::vector<std::string> errors;  // each must be said, in this order
};

class MethodBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(MethodBadFile, EveryFaultIsSaidWithItsKey) {
    Method method;
    // A marker to show that a failed read leaves the caller's method as it was, so a partly read
    // method never reaches the caller.
    method.name = "untouched";
    std::vector<std::string> errors;
    EXPECT_FALSE(MethodFromJson(GetParam().json, &method, &errors));
    EXPECT_EQ(method.name, "untouched");
    // The whole list is compared: a missing message, an extra one or a different order fails as
    // well as a wrong wording.
    EXPECT_EQ(errors, GetParam().errors) << Joined(errors);
}

// The order of messages follows the order of the checks, not of the file. In "bad limits" the
// missing high of limits[3] is said first, because it is found while reading; limits[0] to
// limits[3] are then checked against the formulas. A wrong schema ends the reading at once, so the
// unknown key "future" in "later schema" is not mentioned. Otherwise the faults are collected, so
// a person can correct them all in one go. A new check usually means a look at the order here.
const BadFile kBadFiles[] = {
    {"not json", "{\"schema\": 1,", {"not JSON: unterminated object at byte 13"}},
    {"a list", "[1]", {"a method file holds one JSON object"}},
    {"no schema", R"({"name": "A"})", {"schema: missing (this program reads schema 1)"}},
    {"later schema",
     R"({"schema": 2, "name": "A", "future": true})",
     {"schema: this program reads schema 1, not 2"}},
    {"schema as text",
     R"({"schema": "1", "name": "A"})",
     {"schema: this program reads schema 1, not a value of another type"}},
    {"no name", R"({"schema": 1})", {"name: missing"}},
    {"unknown keys",
     R"({"schema": 1, "name": "A", "colour": "red", "dosing": {"dose": 1}})",
     {"dosing.dose: unknown key", "colour: unknown key"}},
    {"wrong types",
     R"({"schema": 1, "name": "A", "dosing": {"dose_ml": "1"}, "stop": {"repeat": 2.5},
         "recognition": {"reject_outliers": 1}, "settling": []})",
     {"dosing.dose_ml: expected a number", "settling: expected an object",
      "stop.repeat: expected a whole number",
      "recognition.reject_outliers: expected true or false"}},
    {"set-up values out of range",
     R"({"schema": 1, "name": "A", "dosing": {"dose_ml": 20},
         "settling": {"min_min": 0.05, "max_min": 11, "tolerance_mv_per_min": 0.5},
         "stop": {"repeat": 0, "after_ep_doses": 101}})",
     {"dosing.dose_ml: 20 is outside 0.01 to 10", "settling.min_min: 0.05 is outside 0.1 to 1",
      "settling.max_min: 11 is outside 0.1 to 10",
      "settling.tolerance_mv_per_min: 0.5 is outside 1 to 10",
      "stop.repeat: 0 is outside 1 to 1000", "stop.after_ep_doses: 101 is outside 0 to 100"}},
    {"dynamic values out of range",
     R"({"schema": 1, "name": "A",
         "dosing": {"mode": "dynamic", "dose_ml": 0.5, "min_dose_ml": 1, "target_step_mv": 500}})",
     {"dosing.target_step_mv: 500 is outside 1 to 200",
      "dosing.min_dose_ml: The minimum dose must not exceed the maximum dose."}},
    {"endpoint mode with no target",
     R"({"schema": 1, "name": "A", "dosing": {"mode": "endpoint"}})",
     {"dosing.end: an endpoint method needs a target: {\"mv\": MV} or {\"ph\": PH}"}},
    {"endpoint target twice and out of range",
     R"({"schema": 1, "name": "A", "dosing": {"mode": "endpoint", "end": {"mv": 1, "ph": 15}}})",
     {"dosing.end: needs exactly one of mv and ph"}},
    {"endpoint values out of range",
     R"({"schema": 1, "name": "A", "calibration": {"required": true, "max_age_h": 9000},
         "dosing": {"mode": "endpoint", "end": {"ph": 15}, "end_hold_s": 0.5}})",
     {"dosing.end.ph: 15 is outside 0 to 14", "dosing.end_hold_s: 0.5 is outside 1 to 600",
      "calibration.max_age_h: 9000 is outside 0.1 to 8760"}},
    {"a key of another mode",
     R"({"schema": 1, "name": "A", "dosing": {"mode": "fixed", "target_step_mv": 10,
         "end": {"mv": 100}}})",
     {"dosing.target_step_mv: only a method dosing dynamic has it",
      "dosing.end: only a method dosing to an endpoint has it"}},
    {"unknown mode and enums",
     R"({"schema": 1, "name": "A", "dosing": {"mode": "fast"},
         "recognition": {"direction": "up", "method": "guess"}, "sample": {"unit": "l"}})",
     {"dosing.mode: 'fast' is not fixed, dynamic or endpoint",
      "recognition.direction: 'up' is not rising, falling or both",
      "recognition.method: 'guess' is not fit or parabola", "sample.unit: 'l' is not ml or g"}},
    {"recognition the analysis refuses",
     R"({"schema": 1, "name": "A", "recognition": {"min_slope_ratio": 0.5}})",
     {"recognition: The slope ratio must be a number, 1 or more."}},
    {"window backwards",
     R"({"schema": 1, "name": "A", "recognition": {"window": {"start_ml": 5, "end_ml": 2}}})",
     {"recognition: The volume window ends before it starts."}},
    {"a window with one end",
     R"({"schema": 1, "name": "A", "recognition": {"endpoint_windows": [{"start_ml": 5}]}})",
     {"recognition.endpoint_windows[0]: needs start_ml and end_ml"}},
    {"a bad formula",
     R"({"schema": 1, "name": "A", "result": {"formulas": [{"formula": "EP1 + EP2"}, {}]}})",
     {"result.formulas[0].formula: 'EP1 + EP2' is not a formula: write EP1, FP1, EP2-EP1, FP2-FP1 "
      "or blank-EP1",
      "result.formulas[1].formula: missing (like \"EP1\" or \"EP2 - EP1\")"}},
    {"formulas that need what the method lacks",
     R"({"schema": 1, "name": "A", "sample": {"unit": "g", "density_g_per_ml": 1.1},
         "result": {"formulas": [{"formula": "FP1", "unit": "mg/l"}, {"formula": "EP1", "unit": "%"},
                                 {"formula": "EP1", "unit": "furlong", "decimals": 11}]}})",
     {"result.formulas[2].unit: unknown unit 'furlong' (mol/l, mmol/l, g/l, mg/l, mmol/g, %, ppm)",
      "sample.density_g_per_ml: is the density of a sample measured in ml",
      "result.formulas[0].formula: there is no FP1: fixed_endpoints has 0",
      "result.formulas[0].unit: mg/l needs a sample measured in ml (sample.unit is g)",
      "result.formulas[1].unit: % needs result.molar_mass_g_per_mol",
      "result.formulas[2].decimals: 11 is outside 0 to 10"}},
    {"bad fixed endpoints",
     R"({"schema": 1, "name": "A", "fixed_endpoints": ["8.2", 7, "1pH,2pH"]})",
     {"fixed_endpoints[0]: '8.2' is not a target: write it like 8.2pH or 250mV",
      "fixed_endpoints[1]: expected a text like \"8.2pH\" or \"250mV\"",
      "fixed_endpoints[2]: one target per entry"}},
    {"a pH target with no calibration",
     R"({"schema": 1, "name": "A", "fixed_endpoints": ["8.2pH"]})",
     {"calibration.required: a pH target reads the pH through a calibration: it must be required"}},
    {"bad limits",
     R"({"schema": 1, "name": "A",
         "result": {"formulas": [{"formula": "EP1", "unit": "mol/l"}, {"formula": "EP1"}]},
         "limits": [{"result": 3, "low": 1, "high": 2}, {"result": 2, "low": 1, "high": 2},
                    {"result": 1, "low": 2, "high": 1}, {"result": 1, "low": 0}]})",
     {"limits[3].high: missing", "limits[0].result: there is no result 3 (result.formulas has 2)",
      "limits[1].result: result 2 has no unit to hold its limits in",
      "limits[2].high: 1 is below the low limit 2", "limits[3].result: result 1 is limited twice"}},
    {"an age without a required calibration",
     R"({"schema": 1, "name": "A", "calibration": {"max_age_h": 3}})",
     {"calibration.max_age_h: only a required calibration has an age"}},
    {"unsafe names",
     R"({"schema": 1, "name": "../../etc/passwd"})",
     {"name: a method name holds only letters, digits, blanks, '-', '_' and '.'"}},
    {"a hidden name",
     R"({"schema": 1, "name": ".hidden"})",
     {"name: a method name may not start with a dot"}},
    {"a version below one",
     R"({"schema": 1, "name": "A", "version": 0})",
     {"version: 0 is outside 1 to 1000000"}},
};

// Names each case after its description instead of its index, so a failure can be recognised and
// run by name.
INSTANTIATE_TEST_SUITE_P(Table, MethodBadFile, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& param) {
                             std::string name = param.param.what;
                             for (char& c : name) {
                                 // gtest accepts only letters, digits and underscores in these
                                 // names, so "later schema" becomes "later_schema". The cast is
                                 // needed because isalnum is undefined for negative values, which
                                 // a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// The name of a method becomes the name of its file, so anything that could leave the folder, hide
// the file or be read differently by another system is refused. The length limit lies between the
// two long cases: 64 characters pass and 65 do not.
TEST(MethodName, OnlyNamesThatAreSafeFileNames) {
    struct Case {
        std::string name;
        bool ok;
    };
    // The last name is built with an explicit length of 5, because a plain literal would end at
    // the zero byte and leave the valid name "nul".
    const Case cases[] = {
        {"Chloride in water", true},
        {"NaOH-0.1_v2", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"tab\there", false},
        {"new\nline", false},
        {"\xc3\xa4pfel", false},  // a letter outside ASCII: a file name that differs by system
        {"star*", false},
        {std::string("nul\0x", 5), false},
    };
    for (const Case& c : cases) {
        // An empty message means that the name is accepted.
        EXPECT_EQ(MethodNameError(c.name).empty(), c.ok) << c.name;
    }
}

// The sample's size is a bare number, and the method's unit decides whether it is a mass or a
// volume. Just one of the two fields may be filled, since the analysis would otherwise have two
// sizes for one sample.
TEST(MethodAnalysis, TheRequestCarriesTheSampleInTheMethodsUnit) {
    Method method = Read(kFixedMethod);
    // The fixed method measures its sample in g, so 2.5 goes to sampleG and sampleMl stays empty.
    const AnalysisRequest weighed = MethodAnalysisRequest(method, 2.5);
    EXPECT_EQ(weighed.sample.sampleG, 2.5);
    EXPECT_FALSE(weighed.sample.sampleMl);
    EXPECT_EQ(weighed.sample.molarMassGPerMol, 56.11);
    // The titer and the recognition settings have to come from the method and not from the
    // request's own defaults.
    EXPECT_DOUBLE_EQ(weighed.setup.titer, 1.002);
    EXPECT_EQ(weighed.recognition, method.recognition);
    EXPECT_EQ(weighed.results.size(), 1u);

    // Only the unit is changed, so the switch from sampleG to sampleMl below can have no other
    // cause.
    method.sampleUnit = SampleUnit::kMl;
    const AnalysisRequest measured = MethodAnalysisRequest(method, 10.0);
    EXPECT_EQ(measured.sample.sampleMl, 10.0);
    EXPECT_FALSE(measured.sample.sampleG);
    // With no size given, the field stays empty instead of becoming 0.
    EXPECT_FALSE(MethodAnalysisRequest(method, std::nullopt).sample.sampleMl);
}

}  // namespace

namespace {

// The short forms are FORMULA[:UNIT[:DECIMALS]] for a result and RESULT:LOW:HIGH for a limit.
// Reading is lenient about case and blanks, while writing always gives one fixed form.
TEST(MethodText, ResultsAndLimitsReadBackFromTheirText) {
    // Serves both tables: in the first, written is the text expected back, and in the second it is
    // the error message.
    struct Case {
        const char* text;
        const char* written;  // as ResultText writes it back
    };
    // "ep2-ep1:mol/L" comes back as "EP2 - EP1:mol/l", with case and spacing set right. "FP2::3"
    // has no unit but does have decimals, so the empty middle part must be kept or the 3 would be
    // taken for a unit.
    const Case results[] = {
        {"EP1", "EP1"},
        {"ep2-ep1:mol/L", "EP2 - EP1:mol/l"},
        {"blank - EP1:mg/l:1", "blank - EP1:mg/l:1"},
        {"FP2::3", "FP2::3"},
    };
    for (const Case& c : results) {
        ResultRequest request;
        std::string error;
        ASSERT_TRUE(ParseResultText(c.text, &request, &error)) << c.text << ": " << error;
        EXPECT_EQ(ResultText(request), c.written);
    }
    // Decimals must be a whole number from 0 to 10, which rules out both 11 and 2.5. "EP1:a:b:c"
    // has a part too many and is refused for its form, before its unit is looked at.
    const Case refused[] = {
        {"EP1:mg/l:11", "decimals '11': expected 0 to 10"},
        {"EP1:mg/l:2.5", "decimals '2.5': expected 0 to 10"},
        {"EP1:a:b:c", "expected FORMULA[:UNIT[:DECIMALS]]"},
        {"EP1:g", "unknown unit 'g' (mol/l, mmol/l, g/l, mg/l, mmol/g, %, ppm)"},
    };
    for (const Case& c : refused) {
        ResultRequest request;
        std::string error;
        EXPECT_FALSE(ParseResultText(c.text, &request, &error)) << c.text;
        EXPECT_EQ(error, c.written);
    }
    ResultLimit limit;
    std::string error;
    // The high limit has seven decimals, more than a default stream or %g would print, so a
    // shortened number shows when the limit is written back.
    ASSERT_TRUE(ParseLimitText("2:-0.5:1.0023456", &limit, &error));
    EXPECT_EQ(limit, (ResultLimit{2, -0.5, 1.0023456}));
    EXPECT_EQ(LimitText(limit), "2:-0.5:1.0023456");
    // Refused in turn: a missing high limit, a result that is not a number, result 0 although
    // results count from 1, a decimal comma, and a part too many.
    for (const char* text : {"2:1", "x:1:2", "0:1:2", "1:1,5:2", "1:1:2:3"}) {
        EXPECT_FALSE(ParseLimitText(text, &limit, &error)) << text;
    }
}

// Pins the full wording for the endpoint method. Its titrant has no name, so that line starts with
// the concentration, and settings that ask for nothing, such as after_ep_doses at 0, are not
// mentioned.
TEST(MethodText, TheLinesSayWhatTheMethodDoes) {
    const Method method = Read(kEndpointMethod);
    // Neighbouring string literals join into one, so the recognition and results entries are one
    // line each although they are written as two. A comma added between their halves would make an
    // extra line.
    const std::vector<std::string> expected = {
        "Method: p alkalinity, version 7",
        "Titrant: 0.02 mol/l, titer 1",
        "Dosing: to pH 8.2, 0.01 to 0.2 ml a dose, held 20 s, at most 10 ml in all",
        "Settling: 0.1 to 1 min, within 5 mV/min",
        "Stop: after 500 doses",
        "Recognition: slope at least 10 mV/ml, jump at least 30 mV, 2 times steeper than beside "
        "it, located by the fit, outliers left out",
        "Fixed endpoints: FP1 at 250.0 mV",
        "Results: 1. blank - EP1 in mg/l to 1 decimal; blank 0 ml, ratio 1, molar mass 61.02 "
        "g/mol",
        "Sample: measured in ml",
        "Limits of result 1: -5 to 120.5 mg/l",
        "Calibration: required, at most 0.5 h old",
    };
    EXPECT_EQ(MethodLines(method), expected);
}

}  // namespace
