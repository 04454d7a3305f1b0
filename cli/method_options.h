#pragma once
#include <optional>
#include <string>

#include "records/method.h"

class QCommandLineParser;

// Every setting of a method as a command-line option: `method new` and `method edit` take
// them, and a command that runs a method takes them to override it. An option not given
// keeps the method's value, so `method edit NAME --titer 1.002` changes one thing. The
// dosing options have the names titrate gives them; the analysis options are analyze's
// (cli/analysis_options.h), except that the EP location is --ep-method, as --method names
// a method.

// `method check` and `method show FILE` on a file that is not a valid method.
inline constexpr int kExitMethodInvalid = 5;

// The options' lines for a command's usage text, each indented by two blanks.
extern const char* const kMethodOptionsUsage;

// Declares the options on a command's parser (the analysis options among them).
void AddMethodOptions(QCommandLineParser* parser);

// Applies the options the parser holds to *method, after a successful parse. False with the
// reason when an option is malformed, given twice, or meaningless in the method's mode
// ("--target-mv needs --mode dynamic"), or when the method it makes is not valid (then each
// fault on a line of its own, as MethodErrors words them). *method is unchanged on failure.
bool ReadMethodOptions(const QCommandLineParser& parser, Method* method, std::string* error);

// The options of AddAnalysisOptions that belong to one determination, not to a method: the
// sample's size and the electrode's calibration. The first one given, or null.
const char* DeterminationOptionGiven(const QCommandLineParser& parser);

// The sample's size from --sample-ml or --sample-g, in the unit the method names; none when
// neither is given. False with the reason for a size in the other unit or a malformed one.
bool ReadSampleSize(const QCommandLineParser& parser, const Method& method,
                    std::optional<double>* size, std::string* error);
