#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/endpoints.h"
#include "analysis/fixed_endpoint.h"
#include "analysis/ph_calibration.h"
#include "analysis/result.h"
#include "analysis/result_formula.h"

// The readable account of an analysed run: the lines `quorvane-cli analyze` prints and the
// report shows, made in one place so that both say the same. Numbers are in the "C" locale.

// Volumes are shown to the precision a data file holds.
inline constexpr int kShownVolumeDecimals = 3;

// The sample, for a content: measured in ml or weighed in g (at most one), and its molar
// mass for g/l or % by mass. Without a size only the titrant used is known.
struct ResultSample {
    std::optional<double> sampleMl;
    std::optional<double> sampleG;
    std::optional<double> molarMassGPerMol;
    // For ppm of a sample in ml: its density in g/ml; none: 1, as water's.
    std::optional<double> densityGPerMl = std::nullopt;
};

// A result asked for by formula, in a unit and with decimals of its own.
struct ResultRequest {
    ResultFormula formula;
    std::optional<ContentUnit> unit;  // none: every content the sample gives, as from one EP
    std::optional<int> decimals;      // 0 to kMaxResultDecimals; none: 5 significant digits
};

inline constexpr int kMaxResultDecimals = 10;

// A content and how it is named in readable text and in JSON.
struct ResultContent {
    const char* unit;
    const char* jsonKey;
    double value = 0.0;
};

// The result from one EP, or why there is none.
struct ResultReport {
    int endpointNumber = 0;  // 1-based
    double endpointMl = 0.0;
    std::string error;
    double titrantUsedMmol = 0.0;
    std::vector<ResultContent> contents;
    // Set for a result asked for by formula; without one the result is from EP endpointNumber.
    std::optional<ResultFormula> formula = std::nullopt;
    std::optional<ContentUnit> unit = std::nullopt;  // the unit chosen, if one was
    std::optional<int> decimals = std::nullopt;
    double volumeMl = 0.0;  // the titrant volume the sample took (ml): EP - blank, or the formula's
    // Every input of the result in one line: "Inputs: EP1 less the blank: 12.400 - 0.000 =
    // 12.400 ml; titrant 0.1 mol/l, titer 1; ..."; empty when there is no result.
    std::string inputs = {};
};

// The result from EP endpointNumber (1-based) of endpoints; error says why there is none
// (no such EP, or a set-up that gives no number).
ResultReport ComputeResult(std::span<const Endpoint> endpoints, int endpointNumber,
                           const ResultSetup& setup, const ResultSample& sample);

// The result of a formula over the EPs and FPs found: the titrant volume it gives, then the
// content in the unit asked for (or every one the sample gives). error says why there is
// none: the formula's reason, a unit the sample does not allow ("A content in mg/l needs a
// sample measured in ml."), or a set-up that gives no number.
ResultReport ComputeFormulaResult(const ResultRequest& request, const FormulaPoints& points,
                                  const ResultSetup& setup, const ResultSample& sample);

// The electrode's calibration in use: the buffers, the options and the line made of them.
struct PhCalibrationUsed {
    std::vector<PhBuffer> buffers;  // the pH each buffer has at the buffers' temperature
    PhCalibrationOptions options;
    PhCalibration calibration;
    // The buffer set the buffers were named from (analysis/buffer_sets.h), with each one's
    // nominal pH; empty for pH values typed as they are.
    std::string bufferSet;
    std::vector<double> nominalPh;
};

// The pH a potential reads with the calibration; empty without one or for one outside its
// limits.
std::optional<double> PhAt(const PhCalibrationUsed* calibration, double potentialMv);

// digits significant digits, trailing zeros kept: they say how far the number is known.
std::string SignificantText(double value, int digits);
// An EP's uncertainty in ml, rounded up to the decimals shown: a claim must not shrink in
// print.
std::string ClaimMlText(double uncertaintyMl);
// Said when the calibration is outside a limit: "Calibration refused, no pH is read with it:
// " and the reasons; empty for an accepted one.
std::string RefusalText(const PhCalibration& calibration);
// The reasons alone, one sentence each, joined by blanks.
std::string RefusalReasons(const PhCalibration& calibration);

// One line per EP the options expect and no jump matched: "EP1 not found in 8.000 to
// 12.000 ml." or "EP2 not found: 1 of 2 expected EPs was found."
std::vector<std::string> MissingEndpointLines(const EndpointNotes& notes);
// The readable lines of what the recognition noticed beside the EPs: the EPs not found, the
// jumps not used, a jump still under way at the end, the readings left out as outliers and the
// volumes that went back.
std::vector<std::string> EndpointNoteLines(const EndpointNotes& notes);

struct ReadableAnalysis {
    // "EP1: 12.345 ml, 250.3 mV[, pH 8.21], slope 1234 mV/ml (+/- 0.004 ml)", or
    // "No endpoint found."
    std::vector<std::string> endpoints;
    // "Titrant used: ... mmol (EP1)" and "Content: ..." when there is a result.
    std::vector<std::string> result;
    // "Calibration: slope ... % of Nernst at 25 C, zero point ... mV", the slope at the
    // sample's temperature when it differs, and the refusal when it is outside a limit.
    std::vector<std::string> calibration;
    // The inputs line of a result from one EP, which analyze does not print (its lines stay
    // as they were) and the report and the Results dialog show beside the result. A result
    // asked for by formula has its inputs line among the result lines instead.
    std::vector<std::string> inputs = {};
};

// A result's lines: "Titrant used: 1.2625 mmol (blank - EP1)" and its "Content: ..." lines
// (to its decimals, or 5 significant digits), or "No result from EP2 - EP1: " and why.
void AppendResultLines(const ResultReport& result, std::vector<std::string>* lines);
// "FP1 (pH 8.20): 12.345 ml, -70.6 mV", or why the FP has no volume.
std::string FixedEndpointLine(const FixedEndpoint& fp);

// result and calibration may be null: no result was computed, no calibration is in use.
ReadableAnalysis DescribeAnalysis(std::span<const Endpoint> endpoints, const ResultReport* result,
                                  const PhCalibrationUsed* calibration);
