// quorvane-cli titrate end to end against the simulated instrument: the data file byte for
// byte, the analog reads each point takes, refused arguments, runs ended by a signal or by
// a fault on the link, and a run whose output nobody reads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/endpoints.h"
#include "instrument/link_fault.h"
#include "sim/simulated_instrument.h"
#include "sim/titration_chemistry.h"
#include "tests/support/simulated_com1.h"
#include "tests/support/write_faults.h"
#include "titration/journal_reader.h"

namespace {

constexpr int kProcessTimeoutMs = 60000;
// A stopped run ends within a second; this is far below any wait it was stopped in.
constexpr int kStopBoundMs = 15000;

// The box's analog scale: count 32784 is 0 V, each count below it adds 2.9008 / 37050 V.
// Potentials on whole counts come back from the box exactly as scripted.
double MillivoltsOfCount(int count) {
    return (32784 - count) * 2.9008 / 37050 * 1000.0;
}

void EnsureQtApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "cli_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        // QCoreApplication took the locale from the environment; the expected lines are
        // written with a full stop.
        std::setlocale(LC_NUMERIC, "C");
    }
}

std::string DataLine(double volume, double potential) {
    char line[128];
    std::snprintf(line, sizeof line, "%.3f %.3f\r\n", volume, potential);
    return line;
}

std::string ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

int CountOf(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

SimOptions Quiet(std::vector<double> scriptedMv) {
    SimOptions options;
    options.noiseMv = 0.0;
    options.doseRateMlPerSecond = 0.0;
    options.scriptedPotentialsMv = std::move(scriptedMv);
    return options;
}

class TitrateFixture : public testing::Test {
protected:
    void StartInstrument(std::vector<double> scriptedMv) {
        StartInstrumentWith(Quiet(std::move(scriptedMv)));
    }
    void StartInstrumentWith(const SimOptions& options) {
        EnsureQtApplication();
        ASSERT_TRUE(dir_.isValid());
        sim_ = std::make_unique<SimulatedInstrument>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    void Launch(const QStringList& titrateArgs, const QString& locale = "C") {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", locale);
        process_.setProcessEnvironment(env);
        QStringList args{"--device", QString::fromStdString(sim_->DevicePath()), "titrate"};
        process_.start(QUORVANE_CLI_PATH, args + titrateArgs);
        ASSERT_TRUE(process_.waitForStarted(kProcessTimeoutMs));
    }

    // Waits until the burette has received command, or the program ended.
    void WaitForBuretteCommand(const std::string& command) {
        const auto received = [this, &command] {
            const std::vector<std::string> commands = sim_->BuretteCommands();
            return std::find(commands.begin(), commands.end(), command) != commands.end();
        };
        while (!received() && process_.state() == QProcess::Running) {
            process_.waitForFinished(10);
        }
    }

    int WaitForExit(int timeoutMs = kProcessTimeoutMs) {
        EXPECT_TRUE(process_.waitForFinished(timeoutMs));
        stderr_ += process_.readAllStandardError().toStdString();
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        return process_.exitCode();
    }

    QString OutPath() const { return dir_.filePath("run.dat"); }

    QTemporaryDir dir_;
    std::unique_ptr<SimulatedInstrument> sim_;
    QProcess process_;
    std::string stderr_;
};

// Read k (0-based) of input 0 gives count kBaseCount - k * step: a potential rising by
// step counts a read. One count a read (5 s) is 0.94 mV/min: settled by any tolerance;
// 20 counts a read is 18.8 mV/min: never settled.
constexpr int kBaseCount = 30000;

std::vector<double> Ramp(int countsPerRead, int reads) {
    std::vector<double> mv;
    for (int k = 0; k < reads; ++k) {
        mv.push_back(MillivoltsOfCount(kBaseCount - k * countsPerRead));
    }
    return mv;
}

struct RunCase {
    const char* name;
    std::vector<const char*> args;
    int countsPerRead;
    double initialMl, doseMl;
    const char* doseSent;
    std::vector<int> recordingReads;  // the read (0 is the first point's) each point took
    const char* locale;
};

class TitrateRunTest : public TitrateFixture, public testing::WithParamInterface<RunCase> {};

TEST_P(TitrateRunTest, DataFileAndAnalogReadsFollowTheTimeline) {
    const RunCase& c = GetParam();
    const int totalReads = c.recordingReads.back() + 1;
    ASSERT_NO_FATAL_FAILURE(StartInstrument(Ramp(c.countsPerRead, totalReads + 5)));
    QStringList args{"--out", OutPath(), "--tick-ms", "20"};
    for (const char* arg : c.args) {
        args << arg;
    }
    ASSERT_NO_FATAL_FAILURE(Launch(args, c.locale));
    ASSERT_EQ(WaitForExit(), 0) << stderr_;

    std::string expected = DataLine(c.initialMl, MillivoltsOfCount(kBaseCount));
    double volume = c.initialMl;
    for (int read : c.recordingReads) {
        volume = c.doseMl + volume;
        expected += DataLine(volume, MillivoltsOfCount(kBaseCount - read * c.countsPerRead));
    }
    EXPECT_EQ(ReadFile(OutPath()), expected);
    EXPECT_EQ(sim_->AnalogReads(), totalReads);
    const int doses = static_cast<int>(c.recordingReads.size());
    EXPECT_EQ(CountOf(sim_->BuretteCommands(), std::string("VDS ") + c.doseSent + "\r\n"), doses);
    EXPECT_EQ(process_.readAllStandardOutput().toStdString(), OutPath().toStdString() + "\n");
}

struct RunName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

INSTANTIATE_TEST_SUITE_P(
    Timeline, TitrateRunTest,
    testing::Values(
        // Steady: each point at the fifth tick after Start or after the last point.
        RunCase{"SteadyRepeatThree",
                {"--repeat", "3", "--initial", "12.5"},
                1,
                12.5,
                1.0,
                "1.000",
                {5, 10, 15},
                "C"},
        // Never settling: the point at the twelfth tick, when the maximum is reached.
        RunCase{"NeverSettlingDefaults", {}, 20, 0.0, 1.0, "1.000", {12}, "C"},
        // Maximum 6 s: a point on every tick after a dose; a decimal-comma locale changes
        // nothing in the file or on the wire.
        RunCase{"SmallDosesUnderDecimalComma",
                {"--max", "0.1", "--dose", "0.0125", "--repeat", "4", "--initial", "40"},
                20,
                40.0,
                0.0125,
                "0.013",
                {2, 4, 6, 8},
                "de_DE.UTF-8"}),
    RunName());

struct RefusedCase {
    std::vector<const char*> args;
    const char* message;
};

class TitrateRefusedTest : public TitrateFixture,
                           public testing::WithParamInterface<RefusedCase> {};

TEST_P(TitrateRefusedTest, SendsNothingAndWritesNoFile) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument({}));
    QStringList args;
    for (const char* arg : GetParam().args) {
        args << (std::string(arg) == "OUT" ? OutPath() : QString(arg));
    }
    ASSERT_NO_FATAL_FAILURE(Launch(args, "de_DE.UTF-8"));
    EXPECT_EQ(WaitForExit(), 2);
    EXPECT_NE(stderr_.find(GetParam().message), std::string::npos) << stderr_;
    EXPECT_EQ(sim_->BytesToBox(), "");
    EXPECT_FALSE(QFile::exists(OutPath()));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, TitrateRefusedTest,
    testing::Values(
        RefusedCase{{"--out", "OUT", "--dose", "0.009"},
                    "--dose '0.009': must be between 0.01 and 10"},
        RefusedCase{{"--out", "OUT", "--repeat", "0"}, "--repeat '0': must be between 1 and 1000"},
        RefusedCase{{"--out", "OUT", "--repeat", "1001"}, "must be between 1 and 1000"},
        RefusedCase{{"--out", "OUT", "--repeat", ""}, "not a whole number"},
        RefusedCase{{"--out", "OUT", "--initial", "10000.5"}, "must be between 0 and 10000"},
        RefusedCase{{"--out", "OUT", "--initial", "-0.1"}, "must be between 0 and 10000"},
        RefusedCase{{"--out", "OUT", "--min", "ml"}, "--min 'ml': not a decimal number"},
        RefusedCase{{"--out", "OUT", "--max", "0.05"}, "must be between 0.1 and 10"},
        RefusedCase{{"--out", "OUT", "--tolerance", "nan"}, "not a decimal number"},
        RefusedCase{{"--out", "OUT", "--tick-ms", "0"}, "--tick-ms '0': must be between 1"},
        // The whole text must be the number: nothing is cut short or read another way.
        RefusedCase{{"--out", "OUT", "--dose", "1,5"}, "--dose '1,5': not a decimal number"},
        RefusedCase{{"--out", "OUT", "--dose", "1e-1"}, "not a decimal number"},
        RefusedCase{{"--out", "OUT", "--dose", "0x1p-2"}, "not a decimal number"},
        RefusedCase{{"--out", "OUT", "--dose", "+-1"}, "not a decimal number"},
        RefusedCase{{"--out", "OUT", "--repeat", "1e3"}, "--repeat '1e3': not a whole number"},
        RefusedCase{{"--out", "OUT", "--repeat", "5abc"}, "not a whole number"},
        RefusedCase{{"--out", "OUT", "--repeat", "2.5"}, "not a whole number"},
        RefusedCase{{"--out", "OUT", "--dynamic", "--min-dose", "0.009"},
                    "--min-dose '0.009': must be between 0.01 and 10"},
        RefusedCase{{"--out", "OUT", "--dynamic", "--min-dose", "1,5"}, "not a decimal number"},
        RefusedCase{{"--out", "OUT", "--dynamic", "--target-mv", "0.5"},
                    "--target-mv '0.5': must be between 1 and 200"},
        RefusedCase{{"--out", "OUT", "--dynamic", "--target-mv", "201"}, "between 1 and 200"},
        RefusedCase{{"--out", "OUT", "--stop-after-ep", "-1"},
                    "--stop-after-ep '-1': must be between 0 and 100"},
        RefusedCase{{"--out", "OUT", "--stop-after-ep", "101"}, "between 0 and 100"},
        RefusedCase{{"--out", "OUT", "--stop-after-ep", "2.5"}, "not a whole number"},
        // Dynamic settings are not ignored without --dynamic, nor a minimum above the largest.
        RefusedCase{{"--out", "OUT", "--min-dose", "0.1"}, "need --dynamic"},
        RefusedCase{{"--out", "OUT", "--target-mv", "5"}, "need --dynamic"},
        RefusedCase{{"--out", "OUT", "--dynamic", "--dose", "0.5", "--min-dose", "0.6"},
                    "must not exceed the maximum dose"},
        // A run to an endpoint needs one target, and a pH target an accepted calibration.
        RefusedCase{{"--out", "OUT", "--mode", "endpoint"}, "needs --end-mv MV or --end-ph PH"},
        RefusedCase{{"--out", "OUT", "--mode", "endpoint", "--end-ph", "8.2"},
                    "--end-ph '8.2': needs --ph-calibration"},
        RefusedCase{{"--out", "OUT", "--mode", "endpoint", "--end-ph", "8.2", "--ph-calibration",
                     "4:150,7:0"},
                    "--ph-calibration '4:150,7:0': the calibration is outside its limits: The "
                    "slope is 84.5 % of Nernst"},
        RefusedCase{
            {"--out", "OUT", "--mode", "endpoint", "--end-ph", "8.2", "--ph-calibration", "4:177"},
            "--ph-calibration '4:177': "},
        RefusedCase{
            {"--out", "OUT", "--mode", "endpoint", "--end-ph", "8.2", "--ph-calibration", "4,177"},
            "--ph-calibration '4,177': expected PH:MV pairs"},
        RefusedCase{{"--out", "OUT", "--mode", "endpoint", "--end-mv", "100", "--end-ph", "8"},
                    "give either --end-mv or --end-ph, not both"},
        RefusedCase{{"--out", "OUT", "--mode", "endpoint", "--end-mv", "2000.5"},
                    "--end-mv '2000.5': must be between -2000 and 2000"},
        RefusedCase{{"--out", "OUT", "--mode", "endpoint", "--end-mv", "1,5"},
                    "--end-mv '1,5': not a decimal number"},
        RefusedCase{{"--out", "OUT", "--mode", "endpoint", "--end-ph", "14.1"},
                    "--end-ph '14.1': must be between 0 and 14"},
        RefusedCase{{"--out", "OUT", "--mode", "endpoint", "--end-mv", "100", "--hold", "0.5"},
                    "--hold '0.5': must be between 1 and 600"},
        RefusedCase{{"--out", "OUT", "--max-volume", "-1"},
                    "--max-volume '-1': must be between 0 and 10000"},
        RefusedCase{{"--out", "OUT", "--mode", "endpoint", "--end-mv", "100", "--dose", "0.5",
                     "--min-dose", "0.6"},
                    "must not exceed the maximum dose"},
        RefusedCase{{"--out", "OUT", "--mode", "endpoint", "--end-mv", "100", "--target-mv", "5"},
                    "--target-mv needs --dynamic"},
        RefusedCase{
            {"--out", "OUT", "--mode", "endpoint", "--end-mv", "100", "--stop-after-ep", "2"},
            "--stop-after-ep does not go with --mode endpoint"},
        // Endpoint settings and a calibration are not ignored without a use for them.
        RefusedCase{{"--out", "OUT", "--end-mv", "100"}, "need --mode endpoint"},
        RefusedCase{{"--out", "OUT", "--dynamic", "--hold", "5"}, "need --mode endpoint"},
        RefusedCase{{"--out", "OUT", "--mode", "endpoint", "--end-mv", "100", "--ph-calibration",
                     "4:177,7:0"},
                    "--ph-calibration: needs --end-ph"},
        RefusedCase{{"--out", "OUT", "--temperature", "20"}, "needs --ph-calibration"},
        // --dynamic is --mode dynamic.
        RefusedCase{{"--out", "OUT", "--mode", "slow"},
                    "--mode 'slow': expected fixed, dynamic or endpoint"},
        RefusedCase{{"--out", "OUT", "--dynamic", "--mode", "endpoint", "--end-mv", "100"},
                    "--dynamic: is --mode dynamic, not --mode endpoint"},
        RefusedCase{{"--out", "OUT", "--mode", "fixed", "--min-dose", "0.1"}, "need --dynamic"},
        RefusedCase{{"--dose", "1"}, "--out"},
        RefusedCase{{"--out", "OUT", "--speed", "2"}, "speed"},
        RefusedCase{{"--out", "OUT", "extra"}, "extra"}));

class TitrateSignalTest : public TitrateFixture, public testing::WithParamInterface<int> {};

TEST_P(TitrateSignalTest, EndsTheRunAndSavesThePointsSoFar) {
    const int signal = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartInstrument(Ramp(20, 1)));  // one potential, repeated
    ASSERT_NO_FATAL_FAILURE(
        Launch({"--out", OutPath(), "--max", "0.1", "--repeat", "1000", "--tick-ms", "20"}, "C"));

    // Wait until the third point (the second dose) is on record.
    process_.setReadChannel(QProcess::StandardError);
    while (stderr_.find("point 3:") == std::string::npos && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(kProcessTimeoutMs);
        stderr_ += process_.readAllStandardError().toStdString();
    }
    ASSERT_EQ(process_.state(), QProcess::Running) << stderr_;
    ::kill(static_cast<pid_t>(process_.processId()), signal);
    EXPECT_EQ(WaitForExit(), 128 + signal);

    const std::string saved = ReadFile(OutPath());
    const int lines = static_cast<int>(std::count(saved.begin(), saved.end(), '\n'));
    ASSERT_GE(lines, 3) << saved;
    EXPECT_LT(lines, 1001);
    std::string expected;
    for (int i = 0; i < lines; ++i) {
        expected += DataLine(i, MillivoltsOfCount(kBaseCount));
    }
    EXPECT_EQ(saved, expected);

    // A dose given after the last recorded point is not recorded; none comes after that.
    const std::vector<std::string> commands = sim_->BuretteCommands();
    const int doses = CountOf(commands, "VDS 1.000\r\n");
    EXPECT_TRUE(doses == lines - 1 || doses == lines) << doses << " doses, " << lines;
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(LastBuretteCommand(*sim_, "REM OFF\r\n"), "REM OFF\r\n")
        << "the burette is shut down";
}

INSTANTIATE_TEST_SUITE_P(Signals, TitrateSignalTest,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT));

// A run stuck where only a stop gets it out: in the ready wait after the first dose, the
// burette never ready again (1000 minutes) or the box silent (a minute of read time-outs,
// then minutes of shutdown). Each signal ends it; the first point is saved, and the dose
// already given, never measured, is named instead of being written with a reading taken
// before it. A burette that answers is shut down; a silent box is not written to.
struct StuckRun {
    const char* name;
    int signal;
    bool silentBox;  // else a burette that is never ready after a dose
};

class StuckRunTest : public TitrateFixture, public testing::WithParamInterface<StuckRun> {};

TEST_P(StuckRunTest, SignalEndsItAndSavesThePoints) {
    const StuckRun& c = GetParam();
    SimOptions options = Quiet({MillivoltsOfCount(kBaseCount)});
    if (c.silentBox) {
        options.silentAfterDoses = 1;
    } else {
        options.readyAfterSeconds = 1e9;
    }
    ASSERT_NO_FATAL_FAILURE(StartInstrumentWith(options));
    ASSERT_NO_FATAL_FAILURE(Launch({"--out", OutPath(), "--tick-ms", "20"}));
    WaitForBuretteCommand("G");
    ASSERT_EQ(process_.state(), QProcess::Running) << process_.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process_.processId()), c.signal);
    EXPECT_EQ(WaitForExit(kStopBoundMs), 128 + c.signal) << stderr_;
    EXPECT_EQ(ReadFile(OutPath()), DataLine(0.0, MillivoltsOfCount(kBaseCount)));
    EXPECT_NE(stderr_.find("1.000 ml was given after the last point and not measured"),
              std::string::npos)
        << stderr_;
    EXPECT_NE(stderr_.find("run interrupted after 0 of 1 doses"), std::string::npos) << stderr_;
    if (!c.silentBox) {
        EXPECT_EQ(LastBuretteCommand(*sim_, "REM OFF\r\n"), "REM OFF\r\n")
            << "the burette is shut down";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StuckRunTest,
                         testing::Values(StuckRun{"NeverReadyInterrupt", SIGINT, false},
                                         StuckRun{"NeverReadyTerminate", SIGTERM, false},
                                         StuckRun{"NeverReadyHangUp", SIGHUP, false},
                                         StuckRun{"NeverReadyQuit", SIGQUIT, false},
                                         StuckRun{"SilentBoxInterrupt", SIGINT, true},
                                         StuckRun{"SilentBoxTerminate", SIGTERM, true},
                                         StuckRun{"SilentBoxHangUp", SIGHUP, true},
                                         StuckRun{"SilentBoxQuit", SIGQUIT, true}),
                         RunName());

// The device disappears during the first dose: the run ends, the first point is saved and
// nothing made up after it; the exit status says it failed.
TEST_F(TitrateFixture, LostDeviceEndsTheRun) {
    SimOptions options = Quiet({MillivoltsOfCount(kBaseCount)});
    // Connect and initialisation write the box's first 123 bytes, the first point and the
    // first tick's reading 4 more; the 130th is in the dose command.
    options.vanishAfterBytes = 130;
    ASSERT_NO_FATAL_FAILURE(StartInstrumentWith(options));
    ASSERT_NO_FATAL_FAILURE(Launch({"--out", OutPath(), "--repeat", "3", "--tick-ms", "20"}));
    EXPECT_EQ(WaitForExit(), 1) << stderr_;
    EXPECT_TRUE(sim_->HasVanished());
    EXPECT_EQ(ReadFile(OutPath()), DataLine(0.0, MillivoltsOfCount(kBaseCount)));
    EXPECT_NE(stderr_.find("run stopped after 0 of 3 doses"), std::string::npos) << stderr_;
}

// Stray bytes from the box at a few places of a run: the run ends on them or goes on after a
// fresh reading, no point holds anything but the electrode's potential, and the exit status
// says which: 0 only for a run with all its points and no fault told.
class TitrateStrayTest : public TitrateFixture, public testing::WithParamInterface<int> {};

TEST_P(TitrateStrayTest, EndsOrGoesOnAndTheExitStatusSaysWhich) {
    SimOptions options = Quiet({MillivoltsOfCount(kBaseCount)});
    options.strayAfterSentBytes = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartInstrumentWith(options));
    ASSERT_NO_FATAL_FAILURE(
        Launch({"--out", OutPath(), "--repeat", "2", "--max", "0.1", "--tick-ms", "20"}));
    const int status = WaitForExit();
    const std::string saved = ReadFile(OutPath());
    const std::string told = DescribeLinkFault(LinkFault::kStrayInput);
    std::string allPoints;
    for (int i = 0; i < 3; ++i) {
        allPoints += DataLine(i, MillivoltsOfCount(kBaseCount));
    }
    if (status == 0) {
        EXPECT_EQ(saved, allPoints);
        EXPECT_EQ(stderr_.find(told), std::string::npos) << stderr_;
    } else {
        EXPECT_EQ(status, 1) << stderr_;
        EXPECT_NE(stderr_.find(told), std::string::npos) << stderr_;
        if (saved != "<missing>") {
            EXPECT_EQ(allPoints.compare(0, saved.size(), saved), 0) << saved;
            EXPECT_LT(saved.size(), allPoints.size());
        }
    }
}

// Bytes the box sends: 8 to connect, 138 to initialise, 10 for the first point; then each
// tick's reading 10 and each dose 72. So: in the start-up, in the first tick's reading, in
// the first dose's poll, in the second point's reading.
INSTANTIATE_TEST_SUITE_P(Positions, TitrateStrayTest, testing::Values(20, 160, 200, 250));

// The output is refused before the instrument moves when it is no regular file, and a name
// that is not valid UTF-8 is written under exactly the bytes given.
TEST_F(TitrateFixture, OutputPathsAreCheckedAndKeepTheirBytes) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument({MillivoltsOfCount(kBaseCount)}));
    const QString fifo = dir_.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& target : {fifo, dir_.path()}) {
        ASSERT_NO_FATAL_FAILURE(Launch({"--out", target, "--tick-ms", "20"}));
        EXPECT_EQ(WaitForExit(), 1) << stderr_;
        EXPECT_NE(stderr_.find("not a regular file"), std::string::npos) << stderr_;
        EXPECT_EQ(sim_->BytesToBox(), "") << "nothing was sent";
        stderr_.clear();
    }

    // A QString cannot carry the bytes, so the shell makes them.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(env);
    process.start("/bin/sh",
                  {"-c",
                   "exec \"$0\" --device \"$1\" titrate --tick-ms 20 "
                   "--out \"$2/$(printf 'run\\377.dat')\"",
                   QUORVANE_CLI_PATH, QString::fromStdString(sim_->DevicePath()), dir_.path()});
    ASSERT_TRUE(process.waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const std::string name = QFile::encodeName(dir_.path()).toStdString() + "/run\xff.dat";
    struct stat info {};
    EXPECT_EQ(::stat(name.c_str(), &info), 0) << "written under another name";
}

// Standard output and error are a pipe nobody reads: every write to them fails, the run
// goes on to its end and the points reach the file.
TEST_F(TitrateFixture, ClosedOutputDoesNotEndTheRun) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument(Ramp(1, 20)));
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const int writeEnd = pipeEnds[1];
    process_.setChildProcessModifier([writeEnd] {
        ::dup2(writeEnd, STDOUT_FILENO);
        ::dup2(writeEnd, STDERR_FILENO);
    });
    ASSERT_NO_FATAL_FAILURE(
        Launch({"--out", OutPath(), "--repeat", "2", "--max", "0.1", "--tick-ms", "20"}));
    ::close(writeEnd);
    EXPECT_EQ(WaitForExit(), 0);
    const std::string saved = ReadFile(OutPath());
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 3) << saved;
}

// Descriptors 0-2 closed at start would be the next files opened (the event queue, the
// port's lock file, the serial device), and text meant for a terminal would reach the box.
// The run sends the box exactly what it sends with them open, and saves the points measured.
TEST_F(TitrateFixture, ClosedStandardDescriptorsReachNoDevice) {
    // Steady: a point at the fifth and the tenth tick after Start (see the timeline).
    const std::string expected = DataLine(0.0, MillivoltsOfCount(kBaseCount)) +
                                 DataLine(1.0, MillivoltsOfCount(kBaseCount - 5)) +
                                 DataLine(2.0, MillivoltsOfCount(kBaseCount - 10));
    std::string bytesToBox[2];
    for (const bool closed : {false, true}) {
        QFile::remove(OutPath());
        ASSERT_NO_FATAL_FAILURE(StartInstrument(Ramp(1, 20)));
        process_.setChildProcessModifier([closed] {
            if (closed) {
                ::close(STDIN_FILENO);
                ::close(STDOUT_FILENO);
                ::close(STDERR_FILENO);
            }
        });
        ASSERT_NO_FATAL_FAILURE(Launch({"--out", OutPath(), "--repeat", "2", "--tick-ms", "20"}));
        EXPECT_EQ(WaitForExit(), 0) << (closed ? "closed" : "open");
        EXPECT_EQ(ReadFile(OutPath()), expected) << (closed ? "closed" : "open");
        ASSERT_EQ(LastBuretteCommand(*sim_, "REM OFF\r\n"), "REM OFF\r\n");
        bytesToBox[closed ? 1 : 0] = sim_->BytesToBox();
    }
    EXPECT_EQ(bytesToBox[1], bytesToBox[0]);
}

// An output the run could not save to is refused before the instrument is opened: nothing
// goes to the box and nothing is written. The tests run as root, for whom access() says a
// read-only folder may be written (and /proc too, though nothing can be made there): the
// read-only folder's case drops root, and the device is opened to everyone so that only the
// check can keep the run from starting.
struct RefusedOutput {
    const char* name;
    const char* folder;  // made in the scratch folder first ("" for none)
    mode_t folderMode;
    const char* file;  // made in the scratch folder first ("" for none)
    const char* out;   // under the scratch folder
    bool dropRoot;
    const char* reason;
};

class TitrateRefusedOutputTest : public TitrateFixture,
                                 public testing::WithParamInterface<RefusedOutput> {};

TEST_P(TitrateRefusedOutputTest, IsRefusedBeforeTheInstrumentMoves) {
    const RefusedOutput& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartInstrument({MillivoltsOfCount(kBaseCount)}));
    ASSERT_EQ(::chmod(sim_->DevicePath().c_str(), 0666), 0);
    WriteTargetFolder scratch;  // anyone may enter it
    const std::string root = scratch.root();
    if (*c.folder != '\0') {
        ASSERT_EQ(::mkdir((root + "/" + c.folder).c_str(), c.folderMode), 0);
    }
    if (*c.file != '\0') {
        std::FILE* file = std::fopen((root + "/" + c.file).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    const std::vector<std::string> before = NamesIn(root);
    const std::string out = root + "/" + c.out;
    const WriteFaults faults{RLIM_INFINITY, c.dropRoot};
    process_.setChildProcessModifier([faults] { ApplyWriteFaults(faults); });
    ASSERT_NO_FATAL_FAILURE(Launch({"--out", QString::fromStdString(out), "--tick-ms", "20"}));
    EXPECT_EQ(WaitForExit(), 1) << stderr_;
    EXPECT_NE(stderr_.find("quorvane-cli titrate: cannot write " + out + ": " + c.reason + "\n"),
              std::string::npos)
        << stderr_;
    EXPECT_EQ(sim_->BytesToBox(), "") << "nothing was sent";
    EXPECT_EQ(NamesIn(root), before);
    if (*c.folder != '\0') {
        EXPECT_EQ(NamesIn(root + "/" + c.folder), std::vector<std::string>());
        ::chmod((root + "/" + c.folder).c_str(), 0755);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, TitrateRefusedOutputTest,
    testing::Values(RefusedOutput{"MissingFolder", "", 0, "", "missing/run.dat", false,
                                  "its folder does not exist"},
                    RefusedOutput{"FolderIsAFile", "", 0, "file", "file/run.dat", false,
                                  "its folder is not a directory"},
                    RefusedOutput{"UnderAFile", "", 0, "file", "file/sub/run.dat", false,
                                  "cannot examine its folder: Not a directory"},
                    RefusedOutput{"ReadOnlyFolder", "folder", 0555, "", "folder/run.dat", true,
                                  "cannot create a file in its folder: Permission denied"},
                    RefusedOutput{"NamesAFolder", "folder", 0755, "", "folder", false,
                                  "is a directory, not a regular file"},
                    RefusedOutput{"NamesAFolderWithSlash", "folder", 0755, "", "folder/", false,
                                  "is a directory, not a regular file"}),
    RunName());

// The save fails after the run (its folder went away meanwhile): the points go to standard
// output. When that fails too (a full device, or standard output closed at start and so
// bound to /dev/null), the message and the exit status say the points were kept nowhere
// but the journal, which still holds them all.
struct UnsavedCase {
    const char* name;
    const char* standardOutput;  // "pipe", "closed" or a device to write to
    int exitCode;                // 0: the signal's
    const char* message;
};

class TitrateUnsavedTest : public TitrateFixture,
                           public testing::WithParamInterface<UnsavedCase> {};

TEST_P(TitrateUnsavedTest, PointsReachStandardOutputOrTheFailureIsSaid) {
    const UnsavedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartInstrument(Ramp(20, 1)));  // one potential, repeated
    const QString folder = dir_.filePath("out");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString out = folder + "/run.dat";
    const std::string target = c.standardOutput;
    process_.setChildProcessModifier([target] {
        if (target == "closed") {
            ::close(STDOUT_FILENO);
        } else if (target != "pipe") {
            const int fd = ::open(target.c_str(), O_WRONLY);
            ::dup2(fd, STDOUT_FILENO);
        }
    });
    ASSERT_NO_FATAL_FAILURE(
        Launch({"--out", out, "--max", "0.1", "--repeat", "1000", "--tick-ms", "20"}, "C"));
    process_.setReadChannel(QProcess::StandardError);
    while (stderr_.find("point 3:") == std::string::npos && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(kProcessTimeoutMs);
        stderr_ += process_.readAllStandardError().toStdString();
    }
    ASSERT_EQ(process_.state(), QProcess::Running) << stderr_;
    ASSERT_TRUE(QDir().rmdir(folder));
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    EXPECT_EQ(WaitForExit(), c.exitCode != 0 ? c.exitCode : 128 + SIGINT) << stderr_;
    EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;

    // What the run measured, as the journal on disk holds it: every point at the one
    // potential, a millilitre apart.
    std::vector<std::string> warnings;
    const std::string journals = std::string(std::getenv("XDG_STATE_HOME")) + "/quorvane";
    const std::vector<UnfinishedJournal> unfinished = FindUnfinishedJournals(journals, &warnings);
    ASSERT_EQ(unfinished.size(), 1U);
    const DataPoints& points = unfinished[0].contents.points;
    ASSERT_GE(points.volume.size(), 3U);
    std::string measured;
    for (std::size_t i = 0; i < points.volume.size(); ++i) {
        EXPECT_EQ(points.volume[i], static_cast<double>(i));
        measured += DataLine(static_cast<double>(i), MillivoltsOfCount(kBaseCount));
    }
    if (target == "pipe") {
        EXPECT_EQ(process_.readAllStandardOutput().toStdString(), measured);
    } else {
        EXPECT_NE(stderr_.find("still in the journal in " + journals), std::string::npos)
            << stderr_;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StandardOutputs, TitrateUnsavedTest,
    testing::Values(UnsavedCase{"Pipe", "pipe", 0, "points follow on standard output"},
                    UnsavedCase{"Full", "/dev/full", 3,
                                "could not be written to standard output either: No space left "
                                "on device"},
                    UnsavedCase{"ClosedAtStart", "closed", 3,
                                "could not be written to standard output either: it goes to "
                                "/dev/null"}),
    RunName());

}  // namespace

namespace {

// The whole titration of the simulator's default sample (50 ml of 0.1 mol/l strong acid with
// 0.1 mol/l base, EP at 50 ml) with doses that follow the curve: the EP from the saved file
// is within 0.1 % of the truth from a small number of points. The electrode's lag is short
// against the tick and the burette doses at once, so the run takes seconds.
TEST_F(TitrateFixture, DynamicRunFindsTheStrongAcidEndpointWithFewPoints) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    options.settleTauSeconds = 0.002;
    options.recordTraffic = false;
    ASSERT_NO_FATAL_FAILURE(StartInstrumentWith(options));
    ASSERT_NO_FATAL_FAILURE(Launch({"--out", OutPath(), "--tick-ms", "25", "--max", "0.1",
                                    "--repeat", "1000", "--dynamic", "--dose", "5", "--min-dose",
                                    "0.01", "--target-mv", "10", "--stop-after-ep", "5"}));
    // Exit 0 well short of 1000 doses: the run ended five doses after the EP.
    ASSERT_EQ(WaitForExit(), 0) << stderr_;
    EXPECT_EQ(stderr_.find("run stopped"), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find("run ended 5 doses after the first EP"), std::string::npos) << stderr_;

    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    const std::string text = ReadFile(OutPath());
    for (std::size_t at = 0; at < text.size();) {
        double volume = 0.0;
        double potential = 0.0;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "%lf %lf", &volume, &potential), 2);
        volumeMl.push_back(volume);
        potentialMv.push_back(potential);
        at = text.find('\n', at) + 1;
    }
    const std::vector<Endpoint> endpoints = FindEndpoints(volumeMl, potentialMv);
    ASSERT_EQ(endpoints.size(), 1U);
    constexpr double kTrueEndpointMl = 50.0;
    EXPECT_NEAR(endpoints[0].volumeMl, kTrueEndpointMl, 0.05);
    EXPECT_LT(volumeMl.size(), 120U);
    EXPECT_GT(volumeMl.back(), endpoints[0].volumeMl) << "the doses after the EP are there";
    std::printf("dynamic run: %zu points, EP %.5f ml, error %+.5f ml, last volume %.3f ml\n",
                volumeMl.size(), endpoints[0].volumeMl, endpoints[0].volumeMl - kTrueEndpointMl,
                volumeMl.back());
}

}  // namespace

namespace {

// Endpoint runs against the simulator's chemistry: the volume that reaches the target is found
// by bisection on the simulator's own equilibrium, apart from the code that doses.

// The simulated electrode's potential at each buffer, as a calibration in its pH:mV form.
QString CalibrationOf(const TitrationChemistry& chemistry) {
    QString text;
    for (const double ph : {4.0, 7.0, 10.0}) {
        text += QString::asprintf("%s%.2f:%.2f", text.isEmpty() ? "" : ",", ph,
                                  PotentialMvAtPh(chemistry, ph));
    }
    return text;
}

// Where the equilibrium potential reaches targetMv, between volumes that lie on either side.
double VolumeAtMv(const TitrationChemistry& chemistry, double targetMv, double lowMl,
                  double highMl) {
    const bool rising =
        EquilibriumPotentialMv(chemistry, highMl) > EquilibriumPotentialMv(chemistry, lowMl);
    for (int i = 0; i < 200; ++i) {
        const double middleMl = (lowMl + highMl) / 2.0;
        if ((EquilibriumPotentialMv(chemistry, middleMl) < targetMv) == rising) {
            lowMl = middleMl;
        } else {
            highMl = middleMl;
        }
    }
    return (lowMl + highMl) / 2.0;
}

struct SavedPoint {
    double volumeMl = 0.0;
    double potentialMv = 0.0;
};

SavedPoint LastSavedPoint(const std::string& text) {
    SavedPoint point;
    const std::size_t start = text.rfind('\n', text.size() - 2);
    std::sscanf(text.c_str() + (start == std::string::npos ? 0 : start + 1), "%lf %lf",
                &point.volumeMl, &point.potentialMv);
    return point;
}

SimOptions FastChemistry(SampleKind kind) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    options.settleTauSeconds = 0.002;
    options.recordTraffic = false;
    options.sampleKind = kind;
    return options;
}

TitrationChemistry ChemistryOfOptions(const SimOptions& options) {
    TitrationChemistry chemistry;
    chemistry.sampleVolumeMl = options.sampleVolumeMl;
    chemistry.acidMolPerL = options.acidMolPerL;
    chemistry.baseMolPerL = options.baseMolPerL;
    chemistry.e0Mv = options.e0Mv;
    chemistry.kind = options.sampleKind;
    chemistry.sampleMolPerL = options.sampleMolPerL;
    chemistry.titrantMolPerL = options.titrantMolPerL;
    return chemistry;
}

constexpr double kEndToleranceMv = 1.0;  // the run's, as stated for endpoint runs

struct EndpointRunCase {
    const char* name;
    SampleKind kind;
    bool byPh;        // --end-ph with a calibration, else --end-mv
    double targetPh;  // the target, as a pH of the simulated electrode
    const char* minDose;
    double highMl;  // a volume past the target
};

class TitrateEndpointTest : public TitrateFixture,
                            public testing::WithParamInterface<EndpointRunCase> {};

// The run ends at the target: the last point at or past it by the tolerance, no more than one
// minimum dose past the volume that reaches it, and the end report names it.
TEST_P(TitrateEndpointTest, EndsAtTheTargetWithinOneMinimumDose) {
    const EndpointRunCase& c = GetParam();
    const SimOptions options = FastChemistry(c.kind);
    const TitrationChemistry chemistry = ChemistryOfOptions(options);
    ASSERT_NO_FATAL_FAILURE(StartInstrumentWith(options));
    const double targetMv = PotentialMvAtPh(chemistry, c.targetPh);
    QStringList args{"--out", OutPath(), "--tick-ms", "25",     "--max", "0.1",        "--repeat",
                     "300",   "--mode",  "endpoint",  "--dose", "5",     "--min-dose", c.minDose};
    if (c.byPh) {
        args << "--end-ph" << QString::number(c.targetPh) << "--ph-calibration"
             << CalibrationOf(chemistry);
    } else {
        args << "--end-mv" << QString::asprintf("%.3f", targetMv);
    }
    ASSERT_NO_FATAL_FAILURE(Launch(args));
    ASSERT_EQ(WaitForExit(), 0) << stderr_;

    const SavedPoint last = LastSavedPoint(ReadFile(OutPath()));
    const double minDoseMl = std::atof(c.minDose);
    const bool rising = EquilibriumPotentialMv(chemistry, 0.0) < targetMv;
    const double sign = rising ? 1.0 : -1.0;
    // The calibration's buffers are written to 0.01 mV: the target it reads may differ by that.
    EXPECT_GE(sign * (last.potentialMv - targetMv), -kEndToleranceMv - 0.02) << stderr_;
    const double targetMl = VolumeAtMv(chemistry, targetMv, 0.0, c.highMl);
    EXPECT_LE(last.volumeMl, targetMl + minDoseMl + 1e-9) << "the target at " << targetMl;
    // The noise (0.05 mV) may show the tolerance's edge a little early.
    EXPECT_GE(last.volumeMl,
              VolumeAtMv(chemistry, targetMv - sign * (kEndToleranceMv + 0.3), 0.0, c.highMl));
    EXPECT_NEAR(sim_->DispensedMl(), last.volumeMl, 1e-9);

    const std::string volumeText = QString::asprintf("(%.3f ml).", last.volumeMl).toStdString();
    EXPECT_NE(stderr_.find("quorvane-cli: Endpoint reached at "), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find(std::string(c.byPh ? " pH " : " mV ") + volumeText), std::string::npos)
        << stderr_;
    EXPECT_NE(stderr_.find("at the endpoint for 10 of 10 s"), std::string::npos) << stderr_;
    std::printf("%s: %s, target %.5f ml\n", c.name, volumeText.c_str(), targetMl);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, TitrateEndpointTest,
    testing::Values(
        // Total acidity: 50 ml of 0.1 mol/l strong acid to pH 8.2, just past its EP at 50 ml.
        EndpointRunCase{"StrongAcidToPh", SampleKind::Strong, true, 8.2, "0.01", 60.0},
        // Acetic acid to pH 8.2, shortly before its EP.
        EndpointRunCase{"WeakAcidToMv", SampleKind::Weak, false, 8.2, "0.01", 60.0},
        // Alkalinity: sodium carbonate with hydrochloric acid down to pH 4.5, before its
        // second EP at 100 ml; the potential rises.
        EndpointRunCase{"CarbonateToPh", SampleKind::Carbonate, true, 4.5, "0.02", 120.0}),
    RunName());

// The maximum volume ends a run that has not reached its target, and the end says so.
TEST_F(TitrateFixture, MaximumVolumeWithoutTheEndpointFails) {
    ASSERT_NO_FATAL_FAILURE(StartInstrumentWith(FastChemistry(SampleKind::Strong)));
    ASSERT_NO_FATAL_FAILURE(
        Launch({"--out", OutPath(), "--tick-ms", "25", "--max", "0.1", "--repeat", "300", "--mode",
                "endpoint", "--dose", "5", "--end-mv", "-85", "--max-volume", "20"}));
    EXPECT_EQ(WaitForExit(), 1) << stderr_;
    EXPECT_NE(stderr_.find("quorvane-cli: Endpoint not reached within the maximum volume of 20 "
                           "ml; the last point is at "),
              std::string::npos)
        << stderr_;
    EXPECT_NE(stderr_.find(" mV (20.000 ml)."), std::string::npos) << stderr_;
    EXPECT_EQ(stderr_.find("run stopped"), std::string::npos) << stderr_;
    EXPECT_NEAR(sim_->DispensedMl(), 20.0, 1e-9);
    EXPECT_NEAR(LastSavedPoint(ReadFile(OutPath())).volumeMl, 20.0, 1e-9);
}

// In fixed mode the maximum volume ends the run before a dose would pass it, as the repeat
// count does: two 1 ml doses of ten fit below 2.5 ml.
TEST_F(TitrateFixture, MaximumVolumeEndsAFixedRun) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument(Ramp(1, 40)));
    ASSERT_NO_FATAL_FAILURE(Launch({"--out", OutPath(), "--tick-ms", "20", "--max", "0.1",
                                    "--repeat", "10", "--max-volume", "2.5"}));
    EXPECT_EQ(WaitForExit(), 0) << stderr_;
    EXPECT_NE(stderr_.find("quorvane-cli: run ended at the maximum volume of 2.5 ml, after 2 "
                           "doses\n"),
              std::string::npos)
        << stderr_;
    EXPECT_EQ(CountOf(sim_->BuretteCommands(), "VDS 1.000\r\n"), 2);
    EXPECT_NEAR(LastSavedPoint(ReadFile(OutPath())).volumeMl, 2.0, 1e-9);
}

}  // namespace
