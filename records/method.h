#pragma once
#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include "analysis/endpoints.h"
#include "analysis/fixed_endpoint.h"
#include "analysis/result.h"
#include "dosing/dosing_setup.h"
#include "records/sample_unit.h"
#include "report/analysis_text.h"
#include "report/titration_analysis.h"

// A method: everything that makes a determination repeatable, under a name and a version.
// It is kept as a readable JSON file (docs/methods.md has every key); a determination names
// the method and version it ran with.

inline constexpr int kMethodSchema = 1;
inline constexpr std::size_t kMaxMethodNameLength = 64;
inline constexpr std::size_t kMaxTitrantNameLength = 64;
// The largest volume a run may dose in all, when the method gives one (the set-up's own
// limit takes 0 for none; a method says none by leaving it out).
inline constexpr SetupLimit kMethodMaxVolumeLimitMl{0.01, 10000.0};
// How old a required pH calibration may be: up to a year.
inline constexpr SetupLimit kCalibrationAgeLimitH{0.1, 8760.0};
// A limit bound catches a slip of the finger only; the result's unit gives its scale.
inline constexpr double kMaxLimitMagnitude = 1e12;
inline constexpr int kMaxMethodResults = 10;
inline constexpr int kMaxMethodEndpointNumber = 1000;
inline constexpr int kMaxMethodExpectedEndpoints = 100;

enum class DosingMode { kFixed, kDynamic, kEndpoint };

// What a method determines: a sample's content, the titer of its titrant from a primary
// standard, or the blank (the volume the reagents alone take).
enum class MethodKind { kSample, kTiter, kBlank };
// "sample", "titer", "blank"; ParseMethodKind is false for any other text.
const char* MethodKindName(MethodKind kind);
bool ParseMethodKind(const std::string& text, MethodKind* kind);

// The primary standard of a titer method. Its amount is the sample's size: a mass in g
// (with its molar mass) or a volume in ml (with its concentration).
struct PrimaryStandard {
    double purityPercent = 100.0;
    std::optional<double> molarMassGPerMol;  // a standard weighed in g
    std::optional<double> molPerL;           // a standard measured in ml
    double titrantMolPerStandardMol = 1.0;   // the reaction's ratio: 2 for Na2CO3 with HCl
    bool operator==(const PrimaryStandard&) const = default;
};

// The acceptance range of one result, in that result's unit.
struct ResultLimit {
    int result = 1;  // 1-based, among the method's results by formula
    double low = 0.0;
    double high = 0.0;

    bool operator==(const ResultLimit&) const = default;
};

struct Method {
    std::string name;
    int version = 1;
    // The mode lives in dosing.dynamic and dosing.toEndpoint (see MethodMode).
    DosingSetup dosing;
    std::optional<double> maxVolumeMl;  // none: only the repeat count bounds the run
    EndpointOptions recognition;
    std::string titrantName;
    ResultSetup result;      // titrant concentration, titer, blank, ratio
    int endpointNumber = 1;  // the EP the result is from when there are no formulas
    std::optional<double> molarMassGPerMol;
    std::optional<double> densityGPerMl;  // of a sample in ml, for ppm
    std::vector<FixedTarget> fixedEndpoints;
    std::vector<ResultRequest> results;  // by formula, each in its unit and decimals
    SampleUnit sampleUnit = SampleUnit::kMl;
    std::vector<ResultLimit> limits;
    bool calibrationRequired = false;
    double calibrationMaxAgeH = 24.0;  // meant only when calibrationRequired
    MethodKind kind = MethodKind::kSample;
    PrimaryStandard standard;  // meant only with kTiter
};

// The titer a titer method's EP gives:
//   titer = (n(standard) * ratio) / ((V(EP) - blank) * c(nominal)),
// n(standard) = m * purity / M in mmol for a mass m in mg (g * 1000), or V * c for a
// volume; none with the reason when the method or the numbers do not give one.
std::optional<double> TiterFromEndpoint(const Method& method, double sampleSize, double endpointMl,
                                        std::string* why);

DosingMode MethodMode(const Method& method);
void SetMethodMode(Method* method, DosingMode mode);
// "fixed", "dynamic", "endpoint"; false for any other text.
const char* DosingModeName(DosingMode mode);
bool ParseDosingMode(const std::string& text, DosingMode* mode);

// Empty when the name can be a method's (and a file's): letters, digits, blank, '-', '_'
// and '.', not starting with a dot, 1 to kMaxMethodNameLength characters; else why not.
std::string MethodNameError(const std::string& name);

// Every fault of the method, one line each, led by the key's path in the file:
// "dosing.dose_ml: 20 is outside 0.01 to 10". Empty when it is valid.
std::vector<std::string> MethodErrors(const Method& method);

// The file's text, keys in a fixed order, ending in a newline.
QByteArray MethodToJson(const Method& method);
// Reads a method file strictly: false with every fault (as MethodErrors words them, and the
// schema, unknown keys and wrong types) when it is not a valid method.
bool MethodFromJson(const QByteArray& json, Method* method, std::vector<std::string>* errors);

// Whether two methods hold the same settings (name and version aside): saving an unchanged
// method keeps its version.
bool SameSettings(const Method& a, const Method& b);

// What the method asks of the analysis, for a sample of sampleSize (ml or g as the method
// says; none: only the titrant used is computed).
AnalysisRequest MethodAnalysisRequest(const Method& method, std::optional<double> sampleSize);
