#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "records/method_evaluation.h"

class QCommandLineParser;

// A run made with a method, kept as a determination in the results database: the header
// before the first point, every point as the store records it, how the run ended, and
// evaluation 1 from the method. titrate, import and db recalc share it; what the desktop
// program shares with them is in records/method_evaluation.h.

// What --method, --sample-id, --sample-size, --sample-comment and --database give a command
// that makes a determination.
struct MethodRun {
    bool given = false;  // --method was given; then the method is loaded
    Method method;
    SampleFields sample;
    std::string databaseUrl;  // as given; empty: ChooseDatabaseUrl's choice
    // The electrode's calibration the determination is made with (titrate --ph-calibration).
    std::optional<PhCalibrationUsed> calibration = std::nullopt;
};

void AddMethodRunOptions(QCommandLineParser* parser);
// Reads and checks those options and loads the method named; false after saying why on
// standard error ("quorvane-cli COMMAND --sample-size 'x': ..."). --sample-id is required
// with --method.
bool ReadMethodRunOptions(const QCommandLineParser& parser, const char* command, MethodRun* run);

// The header of a determination titrated now with run on the instrument connected: the
// method as it ran (its dosing set-up replaced by setup), the port and the box.
DeterminationHeader TitrationHeader(const MethodRun& run, const DosingSetup& setup);

// Ends the determination as status says (fault with its text), adds evaluation 1 (made for
// reason: "end of run", "imported") from the method over the points, and prints "determination ID"
// on standard output. False after saying on standard error what could not be recorded.
bool CompleteDetermination(RecordedDetermination& record, const MethodRun& run,
                           DeterminationStatus status, const std::string& faultText,
                           std::span<const double> volumeMl, std::span<const double> potentialMv,
                           const char* reason, const char* command);
