#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/endpoints.h"
#include "analysis/ph_calibration.h"
#include "analysis/result.h"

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
};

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
};

// The result from EP endpointNumber (1-based) of endpoints; error says why there is none
// (no such EP, or a set-up that gives no number).
ResultReport ComputeResult(std::span<const Endpoint> endpoints, int endpointNumber,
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

struct ReadableAnalysis {
    // "EP1: 12.345 ml, 250.3 mV[, pH 8.21], slope 1234 mV/ml (+/- 0.004 ml)", or
    // "No endpoint found."
    std::vector<std::string> endpoints;
    // "Titrant used: ... mmol (EP1)" and "Content: ..." when there is a result.
    std::vector<std::string> result;
    // "Calibration: slope ... % of Nernst at 25 C, zero point ... mV", the slope at the
    // sample's temperature when it differs, and the refusal when it is outside a limit.
    std::vector<std::string> calibration;
};

// result and calibration may be null: no result was computed, no calibration is in use.
ReadableAnalysis DescribeAnalysis(std::span<const Endpoint> endpoints, const ResultReport* result,
                                  const PhCalibrationUsed* calibration);
