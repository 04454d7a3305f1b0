#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/endpoints.h"
#include "analysis/ph_calibration.h"
#include "analysis/result.h"
#include "cli/option_reader.h"
#include "report/titration_analysis.h"

class QCommandLineParser;

// The options that say how a recorded curve is analysed, shared by the commands that analyse
// one: how EPs are recognised, how the content is computed from an EP, and the electrode's
// pH calibration. Each number is read strictly (cli/strict_number.h).

struct PhOptions {
    std::vector<PhBuffer> buffers;  // empty: no calibration given; the pH the line uses
    PhCalibrationOptions calibrationOptions;
    // From the buffers whenever there are buffers; it may be outside its limits (then it
    // reads no pH and the command says why).
    PhCalibration calibration;
    std::string bufferSet;          // --buffer-set's key; empty for pH values as typed
    std::vector<double> nominalPh;  // with a set: the buffers as named
};

struct AnalysisOptions {
    // At most one of the two sample sizes; without either only the titrant used is known.
    // A molar mass needs a sample size.
    AnalysisRequest analysis;
    PhOptions ph;
};

// The options' lines for a command's usage text, each indented by two blanks.
extern const char* const kAnalysisOptionsUsage;

// The option that says how an EP is located: --method where a command analyses a curve,
// --ep-method where --method names a method (records/method.h).
inline constexpr const char* kEpMethodOption = "method";
inline constexpr const char* kEpMethodOptionBesideMethods = "ep-method";

// Declares the options on a command's parser.
void AddAnalysisOptions(QCommandLineParser* parser, const char* epMethodOption = kEpMethodOption);

// Reads the options the parser holds, after a successful parse. False with a one-line reason
// that names the option ("--titrant '1,5': not a decimal number (write it like 1.5)") when
// one is malformed, out of range, given twice, or makes no sense with the others. Results by
// formula (--result, or --unit / --decimals for the result from --ep) and fixed endpoints
// (--fixed) are checked against the sample and the calibration the other options give.
bool ReadAnalysisOptions(const QCommandLineParser& parser, AnalysisOptions* options,
                         std::string* error, const char* epMethodOption = kEpMethodOption);

// A result's unit by its name (given is the option's whole value, for the reason) and its
// decimals (0 to kMaxResultDecimals; text is the part of given that holds them): false, with
// the reason kept by read, when they are not one. The analysis and the method options share
// them.
bool ReadUnit(OptionReader& read, const char* option, const std::string& given,
              std::string_view name, std::optional<ContentUnit>* unit);
bool ReadDecimals(OptionReader& read, const char* option, const std::string& given,
                  std::string_view text, std::optional<int>* decimals);

// --unit and --decimals, each when given: the unit and decimals of the result from --ep.
void ReadUnitOptions(OptionReader& read, std::optional<ContentUnit>* unit,
                     std::optional<int>* decimals);

// The pH calibration's options alone (--ph-calibration, --temperature, --buffer-set,
// --sample-temperature and the acceptance limits), for a command that reads a pH but no
// curve; AddAnalysisOptions declares them too. ReadPhOptions reads them as
// ReadAnalysisOptions does; the calibration may be outside its limits (the caller says so).
void AddPhOptions(QCommandLineParser* parser);
bool ReadPhOptions(const QCommandLineParser& parser, PhOptions* ph, std::string* error);

// What analyze and report end with: on standard error, why a number asked for has none
// ("quorvane-cli COMMAND: no pH: the calibration is outside its limits: ...", then "no
// result: ..." for the result from --ep, or else a line for each expected EP, fixed endpoint
// and result by formula that has none); kExitNotComputed when anything was said, else
// kExitOk.
int SayNotComputed(const char* command, const TitrationAnalysis& analysis, const PhOptions& ph);
