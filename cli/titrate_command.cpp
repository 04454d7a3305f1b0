// titrate: one dosing run without a window. It connects, records the first point, runs the
// dosing cycle on a timer of its own and saves the points; SIGINT or SIGTERM end the run as
// the dialog's Exit does, and the points recorded so far are saved.

#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "analysis/endpoint_dose.h"
#include "cli/analysis_options.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/communication_error.h"
#include "cli/determination_run.h"
#include "cli/link_session.h"
#include "cli/method_options.h"
#include "cli/output_folder.h"
#include "cli/strict_number.h"
#include "cli/titrant_check.h"
#include "cli/titrate_journal.h"
#include "dosing/dosing_cycle.h"
#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/link_fault.h"
#include "instrument/serial_port.h"
#include "platform/clock.h"
#include "platform/field_exchange.h"
#include "platform/file_kind.h"
#include "platform/message_box.h"
#include "platform/output_file.h"
#include "platform/stop_request.h"
#include "report/analysis_text.h"
#include "titration/data_file.h"
#include "titration/journal.h"
#include "titration/titration_data.h"

namespace {

constexpr int kMaxTickMs = 3600 * 1000;

// What the dosing cycle's setup does not hold.
struct TitrateSettings {
    std::string outPath;  // the system's bytes, as given
    double initialMl = 0.0;
    int tickMs = kDosingTickMs;
    MethodRun method;  // with --method the run is a determination in the results database
    PhOptions ph;      // with --end-ph: the calibration the target and the end report are read by
};

// Reads the number options strictly, within the set-up limits. False after printing why.
class SetupOptionReader {
public:
    explicit SetupOptionReader(const QCommandLineParser& parser) : parser_(parser) {}

    bool Decimal(const char* name, SetupLimit limit, double* value) {
        std::string reason;
        return !parser_.isSet(name) ||
               ReadDecimalOption(Text(name), limit.low, limit.high, value, &reason) ||
               Refuse(name, reason);
    }
    bool Count(const char* name, SetupCountLimit limit, int* value) {
        std::string reason;
        return !parser_.isSet(name) ||
               ReadCountOption(Text(name), limit.low, limit.high, value, &reason) ||
               Refuse(name, reason);
    }

private:
    std::string Text(const char* name) const { return parser_.value(name).toStdString(); }
    bool Refuse(const char* name, const std::string& reason) const {
        std::fprintf(stderr, "quorvane-cli: titrate --%s '%s': %s\n", name, Text(name).c_str(),
                     reason.c_str());
        return false;
    }

    const QCommandLineParser& parser_;
};

// --mode, and --dynamic, which is --mode dynamic. False after printing why.
bool ReadMode(const QCommandLineParser& parser, DosingSetup* setup) {
    setup->dynamic = parser.isSet("dynamic");
    if (!parser.isSet("mode")) {
        return true;
    }
    const std::string mode = parser.value("mode").toStdString();
    if (mode != "fixed" && mode != "dynamic" && mode != "endpoint") {
        std::fprintf(stderr,
                     "quorvane-cli: titrate --mode '%s': expected fixed, dynamic or endpoint\n",
                     mode.c_str());
        return false;
    }
    if (setup->dynamic && mode != "dynamic") {
        std::fprintf(stderr, "quorvane-cli: titrate --dynamic: is --mode dynamic, not --mode %s\n",
                     mode.c_str());
        return false;
    }
    setup->dynamic = mode == "dynamic";
    setup->toEndpoint = mode == "endpoint";
    return true;
}

// The target of --mode endpoint: --end-mv as given, or --end-ph through the calibration,
// which must be given and accepted before anything is dosed. False after printing why.
bool ReadEndpointTarget(const QCommandLineParser& parser, TitrateSettings* settings,
                        DosingSetup* setup) {
    // A method in endpoint mode brings its target; --end-mv or --end-ph change it.
    const bool methodTarget = settings->method.given && setup->toEndpoint &&
                              !parser.isSet("end-mv") && !parser.isSet("end-ph");
    const bool byMv = parser.isSet("end-mv") || (methodTarget && !setup->endIsPh);
    const bool byPh = parser.isSet("end-ph") || (methodTarget && setup->endIsPh);
    if (byMv && !byPh) {
        setup->endIsPh = false;
    }
    if (!setup->toEndpoint) {
        if (byMv || byPh || parser.isSet("hold")) {
            std::fputs(
                "quorvane-cli: titrate: --end-mv, --end-ph and --hold need --mode endpoint\n",
                stderr);
            return false;
        }
    } else if (byMv == byPh) {
        std::fputs(byMv
                       ? "quorvane-cli: titrate: give either --end-mv or --end-ph, not both\n"
                       : "quorvane-cli: titrate --mode endpoint needs --end-mv MV or --end-ph PH\n",
                   stderr);
        return false;
    } else if (setup->stopAfterEndpointDoses > 0) {
        std::fputs(
            "quorvane-cli: titrate: --stop-after-ep does not go with --mode endpoint, which "
            "ends at its target\n",
            stderr);
        return false;
    }
    std::string error;
    if (!ReadPhOptions(parser, &settings->ph, &error)) {
        std::fprintf(stderr, "quorvane-cli: titrate %s\n", error.c_str());
        return false;
    }
    const PhCalibration& calibration = settings->ph.calibration;
    if (!byPh) {
        // A determination keeps the calibration it was made with, whatever its target.
        if (!settings->ph.buffers.empty() && !settings->method.given) {
            std::fputs(
                "quorvane-cli: titrate --ph-calibration: needs --end-ph (the calibration "
                "reads the pH target)\n",
                stderr);
            return false;
        }
        return true;
    }
    if (settings->ph.buffers.empty()) {
        std::fprintf(stderr,
                     "quorvane-cli: titrate --end-ph '%s': needs --ph-calibration (the pH target "
                     "is read through the electrode's calibration)\n",
                     qPrintable(parser.value("end-ph")));
        return false;
    }
    const std::optional<double> targetMv = PotentialMvForPh(calibration, setup->endPh);
    if (!targetMv) {
        std::fprintf(stderr,
                     "quorvane-cli: titrate --ph-calibration '%s': the calibration is outside its "
                     "limits: %s\n",
                     qPrintable(parser.value("ph-calibration")),
                     RefusalReasons(calibration).c_str());
        return false;
    }
    setup->endIsPh = true;
    setup->endPotentialMv = *targetMv;
    return true;
}

// Whether the arguments name a method to run.
bool NamesAMethod(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg == "--method" || arg.rfind("--method=", 0) == 0;
    });
}

// Parses the arguments with the options declared on parser (with or without --method),
// refuses a positional argument and reads --out. False after printing why.
bool ParseWith(QCommandLineParser* parser, const std::vector<std::string>& args,
               TitrateSettings* settings) {
    QStringList arguments{"titrate"};
    for (const std::string& arg : args) {
        // Latin-1 maps every byte to one character and back, so a file name keeps its bytes.
        arguments << QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
    }
    if (!parser->parse(arguments)) {
        std::fprintf(stderr, "quorvane-cli: titrate: %s\n", qPrintable(parser->errorText()));
        return false;
    }
    if (!parser->positionalArguments().isEmpty()) {
        std::fprintf(stderr, "quorvane-cli: titrate: unexpected argument '%s'\n",
                     qPrintable(parser->positionalArguments().first()));
        return false;
    }
    settings->outPath = parser->value("out").toLatin1().toStdString();
    return true;
}

// titrate --method: the run's set-up is the method's, changed for this run by the method
// options given (cli/method_options.h: titrate's own names, --ep-method for the EP's
// location), and the sample and the database are the determination's. False after printing
// why.
bool ParseMethodArguments(const std::vector<std::string>& args, TitrateSettings* settings,
                          DosingSetup* setup) {
    QCommandLineParser parser;
    parser.addOptions({
        {"out", "data file", "FILE"},
        {"initial", "initial volume", "ML"},
        {"tick-ms", "tick period", "MS"},
    });
    AddMethodRunOptions(&parser);
    AddMethodOptions(&parser);
    if (!ParseWith(&parser, args, settings)) {
        return false;
    }
    MethodRun& run = settings->method;
    if (!ReadMethodRunOptions(parser, "titrate", &run)) {
        return false;
    }
    // A calibration given for this run is one the run's method requires: a pH target
    // (--end-ph, --fixed 8.2pH) given for this run only is then a valid change.
    if (parser.isSet("ph-calibration")) {
        run.method.calibrationRequired = true;
    }
    std::string error;
    std::optional<double> size;
    if (!ReadMethodOptions(parser, &run.method, &error) ||
        !ReadSampleSize(parser, run.method, &size, &error)) {
        std::fprintf(stderr, "quorvane-cli: titrate: %s\n", error.c_str());
        return false;
    }
    if (size) {
        if (run.sample.size) {
            std::fputs("quorvane-cli: titrate: give the sample's size once, with --sample-size\n",
                       stderr);
            return false;
        }
        run.sample.size = size;
    }
    *setup = run.method.dosing;
    setup->maxVolumeMl = run.method.maxVolumeMl.value_or(0.0);
    SetupOptionReader read(parser);
    if (!read.Decimal("initial", kInitialVolumeLimitMl, &settings->initialMl) ||
        !read.Count("tick-ms", SetupCountLimit{1, kMaxTickMs}, &settings->tickMs) ||
        !ReadEndpointTarget(parser, settings, setup)) {
        return false;
    }
    if (!settings->ph.buffers.empty()) {
        const PhOptions& ph = settings->ph;
        run.calibration = PhCalibrationUsed{ph.buffers, ph.calibrationOptions, ph.calibration,
                                            ph.bufferSet, ph.nominalPh};
    } else if (run.method.calibrationRequired) {
        std::fprintf(stderr,
                     "quorvane-cli: titrate: the method '%s' needs a pH calibration "
                     "(--ph-calibration)\n",
                     run.method.name.c_str());
        return false;
    }
    return true;
}

// Fills settings and the run's setup; the dialogs' defaults stay where an option is not given.
bool ParseArguments(const std::vector<std::string>& args, TitrateSettings* settings,
                    DosingSetup* setup) {
    if (NamesAMethod(args)) {
        return ParseMethodArguments(args, settings, setup);
    }
    QCommandLineParser parser;
    parser.addOptions({
        {"out", "data file", "FILE"},
        {"initial", "initial volume", "ML"},
        {"dose", "dosing volume", "ML"},
        {"min", "minimum settling time", "MIN"},
        {"max", "maximum settling time", "MIN"},
        {"tolerance", "settling tolerance", "MV_PER_MIN"},
        {"repeat", "repeat count", "N"},
        {"tick-ms", "tick period", "MS"},
        {"dynamic", "doses that follow the curve, --dose the largest"},
        {"min-dose", "smallest dynamic dose", "ML"},
        {"target-mv", "potential step each dynamic dose aims at", "MV"},
        {"stop-after-ep", "doses after the first EP that end the run", "N"},
        {"mode", "how the doses are chosen", "fixed|dynamic|endpoint"},
        {"end-mv", "potential an endpoint run titrates to", "MV"},
        {"end-ph", "pH an endpoint run titrates to", "PH"},
        {"hold", "how long the reading must stay at the endpoint", "S"},
        {"max-volume", "most titrant the run gives", "ML"},
    });
    AddMethodRunOptions(&parser);
    AddPhOptions(&parser);
    if (!ParseWith(&parser, args, settings)) {
        return false;
    }
    // The sample's options without --method are refused here.
    if (!ReadMethodRunOptions(parser, "titrate", &settings->method)) {
        return false;
    }
    if (settings->outPath.empty()) {
        std::fputs("quorvane-cli: titrate needs --out FILE\n", stderr);
        return false;
    }
    if (!ReadMode(parser, setup)) {
        return false;
    }
    SetupOptionReader read(parser);
    const bool readOk =
        read.Decimal("initial", kInitialVolumeLimitMl, &settings->initialMl) &&
        read.Decimal("max", kMaxSettleLimitMin, &setup->maxSettleMin) &&
        read.Decimal("tolerance", kToleranceLimitMvPerMin, &setup->toleranceMvPerMin) &&
        read.Decimal("dose", kDoseVolumeLimitMl, &setup->doseVolumeMl) &&
        read.Decimal("min", kMinSettleLimitMin, &setup->minSettleMin) &&
        read.Count("repeat", kRepeatLimit, &setup->repeat) &&
        read.Count("tick-ms", SetupCountLimit{1, kMaxTickMs}, &settings->tickMs) &&
        read.Decimal("min-dose", kMinDoseLimitMl, &setup->minDoseMl) &&
        read.Decimal("target-mv", kTargetStepLimitMv, &setup->targetStepMv) &&
        read.Count("stop-after-ep", kStopAfterEndpointLimit, &setup->stopAfterEndpointDoses) &&
        read.Decimal("max-volume", kMaxVolumeLimitMl, &setup->maxVolumeMl) &&
        read.Decimal("end-mv", kEndPotentialLimitMv, &setup->endPotentialMv) &&
        read.Decimal("end-ph", kEndPhLimit, &setup->endPh) &&
        read.Decimal("hold", kEndHoldLimitS, &setup->endHoldS);
    if (!readOk) {
        return false;
    }
    // Dynamic settings without --dynamic would be silently ignored: say so instead.
    if (!setup->dynamic && !setup->toEndpoint &&
        (parser.isSet("min-dose") || parser.isSet("target-mv"))) {
        std::fputs("quorvane-cli: titrate: --min-dose and --target-mv need --dynamic\n", stderr);
        return false;
    }
    if (setup->toEndpoint && parser.isSet("target-mv")) {
        std::fputs("quorvane-cli: titrate: --target-mv needs --dynamic\n", stderr);
        return false;
    }
    if (!ReadEndpointTarget(parser, settings, setup)) {
        return false;
    }
    if (const std::string error = SetupCrossFieldError(*setup); !error.empty()) {
        std::fprintf(stderr, "quorvane-cli: titrate --min-dose '%s' --dose '%s': %s\n",
                     qPrintable(parser.value("min-dose")), qPrintable(parser.value("dose")),
                     error.c_str());
        return false;
    }
    return true;
}

// A run lasts minutes: find out before the instrument moves that the file can be made.
// Returns kExitOk, or the failure status after saying why.
int CheckWritable(const std::string& path) {
    std::string reason;
    if (CheckOutputFolder(path, &reason) && CheckOutputPath(path, &reason)) {
        return kExitOk;
    }
    return CannotWrite("titrate", path, reason);
}

// "point 2: 41.000 ml, 123.456 mV", with the numbers as the data file has them.
std::string DescribePoint(int index) {
    std::string line;
    AppendDataFileLine(line, g_titrationData.volume[index], g_titrationData.potential[index]);
    line.resize(line.size() - 2);  // without CR LF
    const std::size_t space = line.find(' ');
    return "point " + std::to_string(index + 1) + ": " + line.substr(0, space) + " ml, " +
           line.substr(space + 1) + " mV";
}

// The dialog's window, as lines on standard error: one a tick, one a recorded point, and a
// progress bar below them when standard error is a terminal.
class HeadlessWindow : public DosingCycleOwner {
public:
    explicit HeadlessWindow(bool drawBar) : drawBar_(drawBar) {}
    void Watch(const DosingCycle* cycle) { cycle_ = cycle; }

    void SetVoltageText(const std::string& text) override { voltage_ = text; }
    void SetProgressRange(int maximum) override { range_ = maximum; }
    void SetProgressPos(int position) override { position_ = position; }
    void SetSetupLocked(bool) override {}
    bool StartTickTimer(int) override { return true; }
    void StopTickTimer() override {}

    // Called once a tick, before any dose: the elapsed seconds are those the tick began with.
    void RefreshFields() override {
        ++ticks_;
        std::string line = "tick " + std::to_string(ticks_) + ": elapsed " +
                           std::to_string(cycle_->ElapsedSeconds()) + " s, " + voltage_ + " mV";
        if (cycle_->ElapsedSeconds() == 0 && cycle_->Setup().toEndpoint) {
            line +=
                cycle_->Holding()
                    ? ", at the endpoint for " + std::to_string(cycle_->HeldSeconds()) + " of " +
                          FormatDoubleField(cycle_->Setup().endHoldS) + " s"
                    : ", dosing up to " + FormatDoubleField(cycle_->Setup().doseVolumeMl) + " ml";
        } else if (cycle_->ElapsedSeconds() == 0) {
            // A dynamic dose is chosen after this line; the point line shows the volume.
            line +=
                cycle_->Setup().dynamic
                    ? ", dosing up to " + FormatDoubleField(cycle_->Setup().doseVolumeMl) + " ml"
                    : ", dosing " + FormatDoubleField(cycle_->Setup().doseVolumeMl) + " ml";
        }
        Print(line);
    }

    void ReportPoint(int index) { Print(DescribePoint(index)); }

    void Print(const std::string& line) {
        ClearBar();
        std::fprintf(stderr, "%s\n", line.c_str());
        DrawBar();
    }
    void ClearBar() {
        if (drawBar_ && barShown_) {
            std::fputs("\r\033[K", stderr);
            barShown_ = false;
        }
    }

private:
    void DrawBar() {
        if (!drawBar_ || range_ <= 0) {
            return;
        }
        constexpr int kBarCells = 40;
        const int filled = static_cast<int>(static_cast<std::int64_t>(kBarCells) *
                                            std::clamp(position_, 0, range_) / range_);
        std::fprintf(stderr, "[%s%s] %d/%d s", std::string(filled, '#').c_str(),
                     std::string(kBarCells - filled, '.').c_str(), position_, range_);
        barShown_ = true;
    }

    const bool drawBar_;
    const DosingCycle* cycle_ = nullptr;
    std::string voltage_;
    int range_ = 0;
    int position_ = 0;
    int ticks_ = 0;
    bool barShown_ = false;
};

// Waits for the next tick; false when a stop was requested meanwhile.
bool WaitForTick(std::int64_t dueMs) {
    SleepUntilMs(dueMs);
    return !StopRequested();
}

// Ticks until the run ends or a stop is requested. Ticks keep their period however long a
// tick takes; boundaries missed during a long tick give one tick at once, as a window timer
// delivers at most one pending tick. False when a link fault ended the run.
bool RunTicks(DosingCycle& cycle, HeadlessWindow& window, int tickMs) {
    std::int64_t dueMs = ClockMs() + tickMs;
    while (cycle.Running() && WaitForTick(dueMs)) {
        const int countBefore = g_titrationData.count;
        cycle.Tick();
        for (int i = countBefore; i < g_titrationData.count; ++i) {
            window.ReportPoint(i);
        }
        // The cycle ends a run on a fault and says why; stray input it recovered from (a
        // clean second reading) lets the run go on.
        if (!cycle.Running() && cycle.EndFault() != LinkFault::kNone &&
            cycle.EndFault() != LinkFault::kStopped) {
            window.ClearBar();
            return false;
        }
        dueMs += tickMs;
        const std::int64_t now = ClockMs();
        if (dueMs <= now) {
            dueMs += (now - dueMs) / tickMs * tickMs;
        }
    }
    return true;
}

// Whether standard output is the null device: points written there are kept nowhere. It is
// when the caller redirected it there, or left it closed (main puts /dev/null in its place).
bool StandardOutputDiscarded() {
    struct stat out {};
    struct stat null {};
    return fstat(STDOUT_FILENO, &out) == 0 && stat("/dev/null", &null) == 0 &&
           S_ISCHR(out.st_mode) && S_ISCHR(null.st_mode) && out.st_rdev == null.st_rdev;
}

// Writes bytes to standard output and flushes them; false with *reason when they did not
// all get there (a closed pipe, a full disk).
bool WriteToStandardOutput(const std::string& bytes, std::string* reason) {
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    if (std::fflush(stdout) == 0 && written && std::ferror(stdout) == 0) {
        return true;
    }
    *reason = errno != 0 ? SystemErrorText(errno) : std::string("the write failed");
    return false;
}

enum class SaveOutcome {
    kSaved,             // in the file
    kOnStandardOutput,  // the file failed; standard output holds them
    kNotKept,           // neither: at most the journal holds them
};

// Saves the points; when that fails they go to standard output, so none is lost, and when
// that fails too the user is told where they still are.
SaveOutcome SavePoints(const std::string& path, AttachedJournal& journal) {
    std::string error;
    if (WriteDataFile(g_titrationData, g_titrationData.count, path, &error)) {
        NotePointsSaved(g_titrationData, g_titrationData.count);
        std::printf("%s\n", path.c_str());
        return SaveOutcome::kSaved;
    }
    const int count = g_titrationData.count;
    std::fprintf(stderr, "quorvane-cli: %s\n", error.c_str());
    std::string reason = "it goes to /dev/null";
    if (!StandardOutputDiscarded()) {
        std::fprintf(stderr, "The %d points follow on standard output.\n", count);
        if (WriteToStandardOutput(FormatDataFile(g_titrationData, count), &reason)) {
            return SaveOutcome::kOnStandardOutput;
        }
    }
    std::fprintf(stderr,
                 "quorvane-cli: the %d points could not be written to standard output either: "
                 "%s\n",
                 count, reason.c_str());
    if (journal.Get().Path().empty()) {
        std::fputs("quorvane-cli: the points could not be kept anywhere\n", stderr);
    } else {
        std::fprintf(stderr,
                     "quorvane-cli: no file holds the points; they are still in the journal in "
                     "%s (quorvane-cli recover --out FILE saves them)\n",
                     journal.Directory().c_str());
    }
    return SaveOutcome::kNotKept;
}

// "Endpoint reached at 8.20 pH (12.345 ml).", or why not, from the last point.
void ReportEndpointEnd(const DosingCycle& cycle, const TitrateSettings& settings) {
    const int last = g_titrationData.count - 1;
    const double potentialMv = g_titrationData.potential[last];
    const std::optional<double> ph =
        cycle.Setup().endIsPh ? PhFromMv(settings.ph.calibration, potentialMv) : std::nullopt;
    std::fprintf(
        stderr, "quorvane-cli: %s\n",
        EndpointEndText(cycle, FormatEndpointReading(potentialMv, ph), g_titrationData.volume[last])
            .c_str());
}

// The exit status of a run that ended early: the signal's, or failure.
int Ended() {
    const int signal = StopOnSignals::Signal();
    return signal != 0 ? kExitSignalBase + signal : kExitFailed;
}

}  // namespace

int RunTitrateCommand(const std::vector<std::string>& args) {
    std::int64_t determinationId = 0;
    return RunMethodTitration(args, &determinationId);
}

int RunMethodTitration(const std::vector<std::string>& args, std::int64_t* determinationId) {
    *determinationId = 0;
    HeadlessWindow window(isatty(STDERR_FILENO) != 0);
    DosingCycle cycle(window);
    window.Watch(&cycle);
    TitrateSettings settings;
    DosingSetup setup;
    if (!ParseArguments(args, &settings, &setup)) {
        return kExitUsage;
    }
    if (!settings.outPath.empty()) {
        if (const int status = CheckWritable(settings.outPath); status != kExitOk) {
            return status;
        }
    }
    // A database that cannot be opened is found out before the instrument moves.
    std::unique_ptr<RecordedDetermination> record;
    if (settings.method.given) {
        std::string error;
        record = RecordedDetermination::Open(settings.method.databaseUrl, &error);
        if (!record) {
            std::fprintf(stderr, "quorvane-cli: titrate: %s\n", error.c_str());
            return kExitFailed;
        }
        // A titrant record gives the titrant's concentration and titer, or refuses the start.
        const std::unique_ptr<Database> titrants =
            OpenDatabase(ChooseDatabaseUrl(settings.method.databaseUrl), &error);
        if (!titrants || !TakeMethodTitrant(*titrants, &settings.method.method, &error)) {
            std::fprintf(stderr, "quorvane-cli: titrate: %s\n", error.c_str());
            return kExitFailed;
        }
    }

    StopOnSignals stopOnSignals;
    CountingSink sink;
    const std::uint32_t faultsAtStart = LinkFaultsNoted();
    TakeLinkFault();
    const int connectResult = InstrumentConnect();
    if (connectResult != kConnectOk || LinkFaultsNoted() != faultsAtStart) {
        if (StopOnSignals::Signal() == 0) {
            ReportCommunicationError(connectResult);
        }
        g_serialPort.Close();
        return Ended();
    }
    // Nothing is recorded after a failed initialisation, nor a first point a fault made up.
    const bool initialised = BuretteInit(kBuretteChannel) == kBuretteInitOk;
    const double firstMv = initialised ? ReadPotential(kElectrodeInput) * kMvPerVolt : 0.0;
    if (!initialised || LinkFaultsNoted() != faultsAtStart) {
        ReportLinkFault(TakeLinkFault());
        if (StopOnSignals::Signal() != 0) {
            std::fputs("quorvane-cli: run interrupted before the first point\n", stderr);
        }
        DisconnectInstrument();
        return Ended();
    }

    if (record) {
        std::string error;
        if (!record->Create(TitrationHeader(settings.method, setup), &error)) {
            std::fprintf(stderr, "quorvane-cli: titrate: %s\n", error.c_str());
            DisconnectInstrument();
            return kExitFailed;
        }
        *determinationId = record->Id();
    }
    AttachedJournal journal(g_titrationData, [&setup] { return TitrateJournalRun(setup); });
    if (record) {
        record->Attach(g_titrationData, journal.Get());
    }
    StoreFirstPoint(g_titrationData, settings.initialMl, firstMv);
    window.ReportPoint(0);
    cycle.Start(setup);
    const bool started = cycle.Running();
    const bool linkHeld = RunTicks(cycle, window, settings.tickMs);
    const bool stopped = StopOnSignals::Signal() != 0;
    const bool endedItself = started && linkHeld && !cycle.Running() && !stopped;
    // A run to an endpoint is complete at its target; the repeat count or the maximum volume
    // without it is a titration that did not finish.
    const bool completed = endedItself && (setup.toEndpoint ? cycle.EndpointReached()
                                                            : cycle.DosesDone() >= setup.repeat ||
                                                                  cycle.StoppedAfterEndpoint() ||
                                                                  cycle.MaxVolumeReached());
    const bool endpointEnded =
        setup.toEndpoint && endedItself &&
        (cycle.EndpointReached() || cycle.MaxVolumeReached() || cycle.DosesDone() >= setup.repeat);
    const LinkFault endFault = cycle.EndFault();
    cycle.Stop();
    window.ClearBar();
    if (completed && cycle.StoppedAfterEndpoint()) {
        std::fprintf(stderr,
                     "quorvane-cli: run ended %d doses after the first EP, after %d doses\n",
                     setup.stopAfterEndpointDoses, cycle.DosesDone());
    }
    if (completed && !setup.toEndpoint && cycle.MaxVolumeReached()) {
        std::fprintf(stderr,
                     "quorvane-cli: run ended at the maximum volume of %s ml, after %d doses\n",
                     FormatDoubleField(setup.maxVolumeMl).c_str(), cycle.DosesDone());
    }
    if (endpointEnded) {
        ReportEndpointEnd(cycle, settings);
    } else if (!completed) {
        std::fprintf(stderr, "quorvane-cli: run %s after %d of %d doses\n",
                     stopped ? "interrupted" : "stopped", cycle.DosesDone(), setup.repeat);
    }

    const SaveOutcome saved =
        settings.outPath.empty() ? SaveOutcome::kSaved : SavePoints(settings.outPath, journal);
    DisconnectInstrument();
    bool recorded = true;
    if (record) {
        record->Detach();
        const int count = g_titrationData.count;
        const std::string faultText =
            endFault != LinkFault::kNone && endFault != LinkFault::kStopped
                ? DescribeLinkFault(endFault)
                : "the run stopped after " + std::to_string(cycle.DosesDone()) + " of " +
                      std::to_string(setup.repeat) + " doses";
        const DeterminationStatus status = completed ? DeterminationStatus::kFinished
                                           : stopped ? DeterminationStatus::kStopped
                                                     : DeterminationStatus::kFault;
        recorded =
            CompleteDetermination(*record, settings.method, status,
                                  status == DeterminationStatus::kFault ? faultText : std::string(),
                                  {g_titrationData.volume, static_cast<std::size_t>(count)},
                                  {g_titrationData.potential, static_cast<std::size_t>(count)},
                                  "end of run", "titrate") &&
            !record->RecorderFailed();
    }

    if (saved == SaveOutcome::kNotKept) {
        return kExitPointsNotKept;  // above a signal's status: this is what must be acted on
    }
    if (stopped) {
        return Ended();
    }
    return completed && saved == SaveOutcome::kSaved && recorded && sink.Count() == 0 ? kExitOk
                                                                                      : kExitFailed;
}
