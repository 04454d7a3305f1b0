/*
 * Carries a run made with a method from the command line to its finished record.
 * AddMethodRunOptions declares the options and has to be called before the command parses its
 * arguments; ReadMethodRunOptions then checks the parsed values and fills a MethodRun, loading the
 * method last. TitrationHeader and CompleteDetermination both read that MethodRun, the first for
 * what is recorded about the start, the second once the points are in. Problems go to standard
 * error under the command's name, and the caller sees them as false.
 */
#include "cli/determination_run.h"

#include <QCommandLineParser>
#include <cstdio>
#include <limits>

#include "cli/strict_number.h"
#include "instrument/box_protocol.h"
#include "platform/com_port_names.h"
#include "platform/version.h"
#include "records/audit_trail.h"
#include "records/database_url.h"
#include "records/method_store.h"

void AddMethodRunOptions(QCommandLineParser* parser) {
    parser->addOptions({
        {"method", "the method to run", "NAME"},
        {"method-version", "the method's version to run (its newest when not given)", "N"},
        {"sample-id", "the sample's identification", "ID"},
        {"sample-size", "the sample's volume or mass, in the method's unit", "X"},
        {"sample-comment", "a comment on the sample", "TEXT"},
        {"database", "the results database", "URL"},
    });
}

bool ReadMethodRunOptions(const QCommandLineParser& parser, const char* command, MethodRun* run) {
    const auto refuse = [command](const std::string& message) {
        std::fprintf(stderr, "quorvane-cli %s: %s\n", command, message.c_str());
        return false;
    };
    // QCommandLineParser::value returns the last of several values, so a repeated option would
    // silently drop the earlier ones. Checking here lets the code below call value without losing
    // anything.
    for (const char* name :
         {"method", "method-version", "sample-id", "sample-size", "sample-comment", "database"}) {
        if (parser.values(name).size() > 1) {
            return refuse("--" + std::string(name) + " is given more than once");
        }
    }
    run->given = parser.isSet("method");
    if (!run->given) {
        // Without a method these options would have no effect, so they are refused rather than
        // ignored. With none of them set the result is true and given stays false: a run without a
        // method is no error.
        for (const char* name :
             {"method-version", "sample-id", "sample-size", "sample-comment", "database"}) {
            if (parser.isSet(name)) {
                return refuse("--" + std::string(name) + " needs --method");
            }
        }
        return true;
    }
    run->sample.id = parser.value("sample-id").toStdString();
    // value gives an empty string for an option that is not set, so this catches a missing
    // --sample-id and an empty one alike.
    if (run->sample.id.empty()) {
        return refuse("--method needs --sample-id ID");
    }
    run->sample.comment = parser.value("sample-comment").toStdString();
    run->databaseUrl = parser.value("database").toStdString();
    if (parser.isSet("sample-size")) {
        const std::string text = parser.value("sample-size").toStdString();
        double size = 0.0;
        if (!ParseDecimalOption(text, &size)) {
            return refuse("--sample-size '" + text + "': not a decimal number (write it like 1.5)");
        }
        // 0 and -2 are decimal numbers too, so the range needs its own test. Without --sample-size
        // the sample's size keeps the value the caller's MethodRun had.
        if (size <= 0.0) {
            return refuse("--sample-size '" + text + "': must be above zero");
        }
        run->sample.size = size;
    }
    const std::string name = parser.value("method").toStdString();
    if (const std::string why = MethodNameError(name); !why.empty()) {
        return refuse("--method '" + name + "': " + why);
    }
    // 0 means that no version was given. It cannot clash with a real one, because 1 is passed
    // below as the lowest count: --method-version 3 loads version 3, no option loads by name
    // alone.
    int version = 0;
    if (parser.isSet("method-version")) {
        const std::string text = parser.value("method-version").toStdString();
        std::string reason;
        if (!ReadCountOption(text, 1, std::numeric_limits<int>::max(), &version, &reason)) {
            return refuse("--method-version '" + text + "': " + reason);
        }
    }
    std::string error;
    if (version > 0 ? !MethodStore().Load(name, version, &run->method, &error)
                    : !MethodStore().Load(name, &run->method, &error)) {
        return refuse("--method '" + name + "': " + error);
    }
    return true;
}

DeterminationHeader TitrationHeader(const MethodRun& run, const DosingSetup& setup) {
    // The set-up goes into a copy, so run.method keeps its own dosing for the evaluation that
    // CompleteDetermination makes from it.
    Method asRun = run.method;
    asRun.dosing = setup;
    DeterminationHeader header = MethodHeader(asRun, run.sample);
    header.instrumentPort = ComPortName(g_nComPort);
    header.instrumentDevice = ComPortDevice(g_nComPort);
    // The connection checked that the box greeted with exactly this.
    header.boxIdentity = kBoxIdentification;
    header.calibrationJson = CalibrationJson(run.calibration);
    if (run.calibration) {
        // Taken into use here, as the desktop's Calibrate... does: the trail says so first.
        header.calibrationAccepted =
            CalibrationAcceptedDetails(run.calibration->calibration, "quorvane-cli");
    }
    header.programVersion = kQuorvaneVersion;
    header.startedAt = IsoUtcNow();
    return header;
}

bool CompleteDetermination(RecordedDetermination& record, const MethodRun& run,
                           DeterminationStatus status, const std::string& faultText,
                           std::span<const double> volumeMl, std::span<const double> potentialMv,
                           const char* reason, const char* command) {
    std::string error;
    // A failed Finish is reported but does not return: the evaluation is still tried, and ok
    // remembers the failure.
    bool ok = record.Finish(status, faultText, &error);
    if (!ok) {
        std::fprintf(stderr, "quorvane-cli %s: determination %lld: %s\n", command,
                     static_cast<long long>(record.Id()), error.c_str());
    }
    const Evaluation evaluation =
        MakeEvaluation(EvaluationOptions{run.method, run.sample.size, run.calibration}, volumeMl,
                       potentialMv, reason);
    if (!record.AddEvaluation(evaluation, nullptr, &error)) {
        std::fprintf(stderr, "quorvane-cli %s: determination %lld: no evaluation: %s\n", command,
                     static_cast<long long>(record.Id()), error.c_str());
        ok = false;
    }
    // Printed after a failure as well, so that the caller can find the record; the return value
    // tells the two cases apart. The flush brings the line out at once when standard output is a
    // pipe or a file.
    std::printf("determination %lld\n", static_cast<long long>(record.Id()));
    std::fflush(stdout);
    return ok;
}
