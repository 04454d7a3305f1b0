// quorvane-cli connect, read and dose, run as a program against the simulated instrument.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/version.h"
#include "sim/simulated_instrument.h"
#include "tests/support/simulated_com1.h"

namespace {

using Commands = std::vector<std::string>;

// Upper limit for a run that should end by itself, two minutes. Reaching it makes the test fail
// instead of hanging the suite.
constexpr int kRunTimeoutMs = 120000;
// A stopped command ends within a second; this is far below any wait it was in.
constexpr int kStopBoundMs = 15000;

// The exact start sequence: four commands, each followed by an "I" poll, eight entries in all.
// BuretteErrorTest compares the first eight commands with this list, so its count must change
// along with the length here.
const Commands kInitCommands = {"REM ON\r\n", "I", "AFI ON\r\n", "I", "DIC\r\n", "I", "F", "I"};
// The final REM OFF has no "I" after it, so it is the last command of a session. The tests that
// cannot predict the whole list check for that instead.
const Commands kShutdownCommands = {"DOS\r\n", "I", "REM OFF\r\n"};

// Joins the lists in the order given and keeps repeats, since the repeated "I" polls are part of
// what is compared. The start and shutdown lists together give 8 + 3 = 11 entries.
Commands Concat(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct CliRun {
    // Stays -1 when the program timed out or crashed. A process that exits normally reports 0 to
    // 255, so -1 cannot be mistaken for a real exit code.
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ConnectCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt allows one QCoreApplication per process, while googletest builds a new fixture for
        // each test. The fixture therefore creates one only if none exists, and its own goes away
        // with it.
        if (QCoreApplication::instance() == nullptr) {
            m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
        }
    }

    // A failed ASSERT leaves only this function, not the test that called it. Callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE so that they stop too, rather than go on with a simulator
    // that did not start.
    void StartSim(SimOptions options = {}) {
        m_sim = std::make_unique<SimulatedInstrument>(std::move(options));
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
    }

    // Runs quorvane-cli under a decimal-comma locale: numbers must still use a full stop.
    CliRun RunCli(const QStringList& args,
                  QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
        // Set after the caller's environment has been taken over, so it wins over any value there.
        // LC_ALL also overrides LANG and LC_NUMERIC.
        env.insert("LC_ALL", "de_DE.UTF-8");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QUORVANE_CLI_PATH, args);
        CliRun run;
        // Also false when the program could not be started at all. The second wait after kill()
        // collects the child before the QProcess is destroyed; the result keeps exitCode -1 and
        // empty output.
        if (!process.waitForFinished(kRunTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "quorvane-cli did not finish";
            return run;
        }
        // exitCode() means nothing after a crash, so a crash is turned into -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    // Puts the device option in front of the command, for example --device, the path, dose, 0.5.
    // It reads the path from m_sim, so StartSim must have run first.
    QStringList OnSim(const QStringList& command) const {
        return QStringList{"--device", QString::fromStdString(m_sim->DevicePath())} + command;
    }

    // Null until StartSim is called. FailedConnectTest relies on that to tell the cases without a
    // device from the others.
    std::unique_ptr<SimulatedInstrument> m_sim;

private:
    // QCoreApplication keeps references to argc and argv, so they have to outlive it. Members are
    // destroyed in reverse order, which is why m_app is declared after these three. The array is
    // writable because argv takes char*, not const char*.
    char m_name[16] = "cli_tests";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QCoreApplication> m_app;
};

TEST_F(ConnectCommandsTest, VersionIsTheProjectVersion) {
    // No simulator is started, so the version has to be printed without an instrument.
    const CliRun run = RunCli({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("quorvane-cli ") + kQuorvaneVersion + "\n");
}

TEST_F(ConnectCommandsTest, ConnectInitialisesAndShutsDown) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    const CliRun run = RunCli(OnSim({"connect"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Ok.\n");
    // Only the first five bytes are pinned here; the burette traffic is checked as whole commands
    // on the next line.
    EXPECT_EQ(m_sim->BytesToBox().substr(0, 5), "e#E#F");
    // Compares the whole list, so an extra command, a missing poll or a changed order fails as
    // well.
    EXPECT_EQ(m_sim->BuretteCommands(), Concat({kInitCommands, kShutdownCommands}));
}

TEST_F(ConnectCommandsTest, PortOptionUsesTheMappedDevice) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable ties the name COM3 to the simulator's path. No --device is passed, so the
    // program can reach the simulator only through this mapping.
    env.insert("QUORVANE_COM3", QString::fromStdString(m_sim->DevicePath()));
    const CliRun run = RunCli({"--port", "COM3", "connect"}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Ok.\n");
}

TEST_F(ConnectCommandsTest, ReadPrintsMillivoltsWithAFullStop) {
    SimOptions options;
    options.scriptedPotentialsMv = {-123.456};
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    const CliRun run = RunCli(OnSim({"read"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const QString out = QString::fromStdString(run.out);
    // Asserted before the number is parsed: optional sign, digits, full stop, exactly three
    // decimals and one newline. "-123,456" would be rejected here.
    ASSERT_TRUE(QRegularExpression("^-?\\d+\\.\\d{3}\\n$").match(out).hasMatch()) << run.out;
    // The tolerance works out at about 0.078 mV, so anything from roughly -123.534 to -123.378
    // passes.
    EXPECT_NEAR(out.trimmed().toDouble(), -123.456, 2.9008 / 37050 * 1000);
    EXPECT_EQ(m_sim->AnalogReads(), 1);
}

TEST_F(ConnectCommandsTest, DoseSendsTheVolume) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    const CliRun run = RunCli(OnSim({"dose", "0.5"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The argument "0.5" must arrive with three decimals, as "VDS 0.500". The volume is set and
    // polled before "G", and "G" is polled before the shutdown starts: 8 + 4 + 3 = 15 entries.
    EXPECT_EQ(m_sim->BuretteCommands(),
              Concat({kInitCommands, {"VDS 0.500\r\n", "I", "G", "I"}, kShutdownCommands}));
    EXPECT_DOUBLE_EQ(m_sim->DispensedMl(), 0.5);
}

// The box connects, but the burette reports an error at every poll of its initialisation:
// no "Ok.", no reading, no dose; the burette is still shut down.
class BuretteErrorTest : public ConnectCommandsTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(BuretteErrorTest, IsNotASuccess) {
    SimOptions options;
    options.statusBits = 1;
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    QStringList command{GetParam()};
    // Only dose takes a value; connect and read refuse an extra argument, which would end the run
    // before it reached the burette.
    if (command.front() == "dose") {
        command << "0.5";
    }
    const CliRun run = RunCli(OnSim(command));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Quorvane: csend: 96 48 48 48 1\n"), std::string::npos) << run.err;
    // Searched for rather than compared as a whole, because standard error also carries the csend
    // line above. The message says COM1 although only --device was given.
    EXPECT_NE(run.err.find("quorvane-cli: The instrument on COM1 (" + m_sim->DevicePath() +
                           ") reported an error.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(m_sim->AnalogReads(), 0);
    const Commands commands = m_sim->BuretteCommands();
    // Only the first eight commands are fixed. What comes between them and the final REM OFF is
    // left open.
    EXPECT_EQ(Commands(commands.begin(), commands.begin() + 8), kInitCommands);
    EXPECT_EQ(LastBuretteCommand(*m_sim, "REM OFF\r\n"), "REM OFF\r\n");
}

// The first argument is a test name prefix, not the Commands type. The lambda names each case
// after its command, giving Commands/BuretteErrorTest.IsNotASuccess/connect; such names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Commands, BuretteErrorTest, ::testing::Values("connect", "read", "dose"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param);
                         });

// The reply to "D" of the reading is lost: the eight data bytes come one short and shifted,
// so the number they would give is not printed.
TEST_F(ConnectCommandsTest, ReadingCutShortIsNotPrinted) {
    SimOptions options;
    // Connect and initialisation take the box's first 146 bytes; the reading's "#" and "D"
    // are answered by the 147th and 148th.
    options.dropEveryNthReply = 148;
    // The drop position depends on the exact length of the start-up exchange. With one byte more
    // before the reading, reply 148 would belong to "#" instead of "D", so a change to that
    // exchange needs a new count.
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    const CliRun run = RunCli(OnSim({"read"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("quorvane-cli: The instrument on COM1 (" + m_sim->DevicePath() +
                           ") sent a reply that was cut short.\n"),
              std::string::npos)
        << run.err;
    // One read shows that the loss hit a reading under way, and that the reading was not tried
    // again.
    EXPECT_EQ(m_sim->AnalogReads(), 1);
}

// --trace and QUORVANE_TRACE=1 show every byte on standard error; nothing shows without.
struct TraceCase {
    const char* name;
    bool option;
    // nullptr leaves the variable unset, which is a different case from setting it to "0".
    const char* environment;
    bool traced;
};

class TraceTest : public ConnectCommandsTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceTest, ShowsEveryByteOnRequest) {
    const TraceCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSim());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value inherited from the developer's shell would otherwise turn tracing on in the cases
    // that expect none.
    env.remove("QUORVANE_TRACE");
    if (c.environment) {
        env.insert("QUORVANE_TRACE", c.environment);
    }
    QStringList args = OnSim({"connect"});
    if (c.option) {
        args.prepend("--trace");
    }
    const CliRun run = RunCli(args, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Ok.\n");
    const QString err = QString::fromStdString(run.err);
    // Each trace line holds a time with three decimals, a direction, the byte in hexadecimal and
    // its character: 65 is 'e' going out, 51 is 'Q' coming back. The multiline option lets ^ and $
    // match at every line, not just at the ends of the text.
    const QRegularExpression greeting("^ *\\d+\\.\\d{3} > 65 'e'\n *\\d+\\.\\d{3} < 51 'Q'$",
                                      QRegularExpression::MultilineOption);
    EXPECT_EQ(greeting.match(err).hasMatch(), c.traced) << run.err;
    // Every byte of the session, both ways, one line each.
    const qsizetype byteLines = err.count(
        QRegularExpression("^ *\\d+\\.\\d{3} [<>] ", QRegularExpression::MultilineOption));
    // The simulator's own record gives the expected count, so a byte that is traced twice or left
    // out is noticed. Without tracing not a single such line may appear.
    EXPECT_EQ(byteLines, c.traced ? static_cast<qsizetype>(m_sim->Traffic().size()) : 0);
}

INSTANTIATE_TEST_SUITE_P(Switches, TraceTest,
                         ::testing::Values(TraceCase{"Off", false, nullptr, false},
                                           TraceCase{"Option", true, nullptr, true},
                                           TraceCase{"Environment", false, "1", true},
                                           TraceCase{"EnvironmentZero", false, "0", false}),
                         [](const ::testing::TestParamInfo<TraceCase>& p) {
                             return std::string(p.param.name);
                         });

// A connection that fails says "Communication error." on standard error and why on the next
// line: the port that cannot be opened, a box that is silent or greets wrongly. Nothing
// goes to standard output, nothing follows the greeting and titrate writes no file.
struct FailedConnect {
    const char* name;
    std::vector<const char*> command;  // OUT: a file in a scratch folder
    // A silent box still needs a value here, since nullptr means that no simulator is started at
    // all.
    const char* greeting;              // nullptr: no device at all
    bool silentBox;
    // Has to contain the word DEVICE: the test replaces it without checking, and
    // std::string::replace throws when the position found is npos.
    const char* reason;  // DEVICE: the device's path
};

class FailedConnectTest : public ConnectCommandsTest,
                          public ::testing::WithParamInterface<FailedConnect> {};

TEST_P(FailedConnectTest, SaysCommunicationErrorAndWhyOnStandardError) {
    const FailedConnect& c = GetParam();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Only the path is made up here, the file is not created. If it exists after the run, the
    // program wrote it.
    const QString out = scratch.filePath("run.dat");
    QStringList command;
    for (const char* arg : c.command) {
        command << (QString(arg) == "OUT" ? out : QString(arg));
    }
    QStringList args;
    std::string device = "/dev/quorvane-no-such-device";
    if (c.greeting) {
        SimOptions options;
        options.greeting = c.greeting;
        options.silentBox = c.silentBox;
        ASSERT_NO_FATAL_FAILURE(StartSim(options));
        args = OnSim(command);
        device = m_sim->DevicePath();
    } else {
        args = QStringList{"--device", QString::fromStdString(device)} + command;
    }
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    std::string reason = c.reason;
    // With a device at /dev/pts/7, "COM1 (DEVICE)" becomes "COM1 (/dev/pts/7)". The path is known
    // only at run time, so the table cannot hold it.
    reason.replace(reason.find("DEVICE"), 6, device);
    EXPECT_NE(run.err.find("quorvane-cli: Communication error.\nquorvane-cli: " + reason + "\n"),
              std::string::npos)
        << run.err;
    // The single "e" asks for the greeting. Anything after it would mean the program carried on
    // with a box it had not recognised.
    if (m_sim) {
        EXPECT_EQ(m_sim->BytesToBox(), "e") << "nothing after a wrong greeting";
    }
    EXPECT_FALSE(QFile::exists(out));
}

constexpr const char* kNoDevice =
    "The port COM1 (DEVICE) cannot be opened: the device does not exist.";
constexpr const char* kSilent = "The instrument on COM1 (DEVICE) stopped answering.";

// The greetings separate two messages. "QVB", one byte short, counts as cut short, while "QVB0"
// and the doubled "QVB1QVB1" are replies that cannot be right.
INSTANTIATE_TEST_SUITE_P(
    Commands, FailedConnectTest,
    ::testing::Values(
        FailedConnect{"ConnectNoDevice", {"connect"}, nullptr, false, kNoDevice},
        FailedConnect{"ReadNoDevice", {"read"}, nullptr, false, kNoDevice},
        FailedConnect{"DoseNoDevice", {"dose", "1"}, nullptr, false, kNoDevice},
        FailedConnect{"TitrateNoDevice", {"titrate", "--out", "OUT"}, nullptr, false, kNoDevice},
        FailedConnect{"ConnectSilentBox", {"connect"}, "QVB1", true, kSilent},
        FailedConnect{"TitrateSilentBox", {"titrate", "--out", "OUT"}, "QVB1", true, kSilent},
        FailedConnect{"ConnectWrongGreeting",
                      {"connect"},
                      "QVB0",
                      false,
                      "The instrument on COM1 (DEVICE) sent a reply that cannot be right."},
        FailedConnect{"ReadShortGreeting",
                      {"read"},
                      "QVB",
                      false,
                      "The instrument on COM1 (DEVICE) sent a reply that was cut short."},
        FailedConnect{"DoseLongGreeting",
                      {"dose", "1"},
                      "QVB1QVB1",
                      false,
                      "The instrument on COM1 (DEVICE) sent a reply that cannot be right."},
        FailedConnect{"TitrateWrongGreeting",
                      {"titrate", "--out", "OUT"},
                      "QVB0",
                      false,
                      "The instrument on COM1 (DEVICE) sent a reply that cannot be right."}),
    [](const ::testing::TestParamInfo<FailedConnect>& p) { return std::string(p.param.name); });

// A device this user may not open says why and what to do. Root opens anything, so as root
// quorvane-cli runs as nobody.
TEST_F(ConnectCommandsTest, APortThisUserMayNotOpenSaysWhatToDo) {
    // A pseudo-terminal provides a real device node whose permissions the test can change without
    // any hardware.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a pointer to a static buffer that a later call may overwrite, hence the copy
    // into a string.
    const std::string device = ptsname(master);
    // Comes after grantpt, which sets the permissions of the node itself and would undo an earlier
    // change.
    ASSERT_EQ(chmod(device.c_str(), 0), 0);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // QTemporaryDir creates the folder for its owner only. When root runs the test, the child is
    // another user and needs the permissions for others to use it as its home.
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_STATE_HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path());
    QProcess process;
    process.setProcessEnvironment(env);
    const bool asRoot = geteuid() == 0;
    // Runs in the child between fork and exec, so the test process keeps its own user. Groups go
    // first and the user last, because after setuid the child no longer has the right to change
    // its groups.
    process.setChildProcessModifier([asRoot] {
        constexpr uid_t kNobody = 65534;
        if (asRoot &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            // A code of its own separates a failed change of user from an answer of quorvane-cli.
            // _exit skips the exit handlers that the child copied from the test process.
            _exit(100);
        }
    });
    process.start(QUORVANE_CLI_PATH, {"--device", QString::fromStdString(device), "connect"});
    ASSERT_TRUE(process.waitForFinished(kRunTimeoutMs));
    // The master stays open until the program has ended. Closing it earlier would remove the
    // device node, and the program would meet a missing device instead of a forbidden one.
    close(master);
    ASSERT_NE(process.exitCode(), 100) << "could not become nobody";
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError().toStdString(),
              "quorvane-cli: Communication error.\nquorvane-cli: Permission denied on " + device +
                  ": add your user to the 'dialout' group and log in again.\n");
}

struct BadArguments {
    const char* name;
    std::vector<const char*> args;
};

class BadArgumentsTest : public ConnectCommandsTest,
                         public ::testing::WithParamInterface<BadArguments> {};

// The simulator runs although nothing should reach it: a wrongly accepted argument would then show
// up as bytes sent, beginning with the greeting request.
TEST_P(BadArgumentsTest, OneLineErrorAndNothingSent) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    QStringList command;
    for (const char* arg : GetParam().args) {
        command << arg;
    }
    const CliRun run = RunCli(OnSim(command));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, 1) << "1 means the instrument failed, not the arguments";
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(m_sim->BytesToBox(), "");
}

// "5e-1" equals the 0.5 that is accepted elsewhere, so it is the notation that is refused. "0,5"
// must fail even though RunCli sets a decimal-comma locale. "nan" needs a case of its own because
// every ordering comparison with it is false, so it can slip through a range check.
INSTANTIATE_TEST_SUITE_P(Arguments, BadArgumentsTest,
                         ::testing::Values(BadArguments{"DoseNotANumber", {"dose", "abc"}},
                                           BadArguments{"DoseDecimalComma", {"dose", "0,5"}},
                                           BadArguments{"DoseBelowRange", {"dose", "0.009"}},
                                           BadArguments{"DoseAboveRange", {"dose", "10.001"}},
                                           BadArguments{"DoseNan", {"dose", "nan"}},
                                           BadArguments{"DoseExponent", {"dose", "5e-1"}},
                                           BadArguments{"DoseWithUnit", {"dose", "1ml"}},
                                           BadArguments{"DoseMissingVolume", {"dose"}},
                                           BadArguments{"DoseTwoVolumes", {"dose", "1", "2"}},
                                           BadArguments{"ConnectWithArgument", {"connect", "now"}},
                                           BadArguments{"ReadWithArgument", {"read", "0"}},
                                           BadArguments{"UnknownCommand", {"frobnicate"}}),
                         [](const ::testing::TestParamInfo<BadArguments>& p) {
                             return std::string(p.param.name);
                         });

// A signal stops connect, read and dose wherever they wait, and the burette is shut down all
// the same (its ready poll gives up after a few seconds on a burette that is never ready).
struct StoppedCommand {
    const char* name;
    const char* command;
    int signal;
    // Also decides where the program is stopped: "I" is first sent during initialisation, "G" only
    // once a dose starts.
    const char* stopAfter;  // the burette command the signal waits for
};

class StoppedCommandTest : public ConnectCommandsTest,
                           public ::testing::WithParamInterface<StoppedCommand> {};

TEST_P(StoppedCommandTest, ExitsWithTheSignalAndShutsTheBuretteDown) {
    const StoppedCommand& c = GetParam();
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    // Ready after initialisation, never again after the dose starts.
    options.readyAfterSeconds = 1e9;
    // To be caught at "I", the command must stay stuck in initialisation, so the burette is never
    // ready. To be caught at "G", initialisation has to succeed first.
    options.neverReady = std::string(c.stopAfter) == "I";
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    QStringList command{c.command};
    if (command.front() == "dose") {
        command << "0.5";
    }
    QProcess process;
    // Started directly because RunCli returns only after the program has ended, and the signal
    // must arrive while it runs.
    process.start(QUORVANE_CLI_PATH, OnSim(command));
    ASSERT_TRUE(process.waitForStarted());
    const auto sent = [this, &c] {
        const Commands commands = m_sim->BuretteCommands();
        return std::find(commands.begin(), commands.end(), c.stopAfter) != commands.end();
    };
    while (!sent() && process.state() == QProcess::Running) {
        // Serves as the pause between two looks at the simulator and also lets QProcess notice
        // that the child has ended, as no event loop runs here.
        process.waitForFinished(10);
    }
    // Must hold before the signal is sent. For an ended process processId() is 0, and kill with 0
    // signals the test's own process group.
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), c.signal);
    ASSERT_TRUE(process.waitForFinished(kStopBoundMs)) << "the stop did not end the wait";
    // A signal that simply killed the program would be reported as a crash. A normal exit shows
    // that it was handled, which the shutdown commands depend on.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // The shell convention for a stop by signal: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143.
    EXPECT_EQ(process.exitCode(), 128 + c.signal);
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "") << "neither Ok. nor a reading";
    EXPECT_EQ(LastBuretteCommand(*m_sim, "REM OFF\r\n"), "REM OFF\r\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedCommandTest,
                         ::testing::Values(StoppedCommand{"ConnectHangUp", "connect", SIGHUP, "I"},
                                           StoppedCommand{"ReadQuit", "read", SIGQUIT, "I"},
                                           StoppedCommand{"DoseInterrupt", "dose", SIGINT, "G"},
                                           StoppedCommand{"DoseTerminate", "dose", SIGTERM, "G"}),
                         [](const ::testing::TestParamInfo<StoppedCommand>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(ConnectCommandsTest, BadPortIsRefusedBeforeAnythingOpens) {
    // COM9 is the first number past the range. No simulator is needed, and exit code 2 marks a
    // wrong argument where 1 stands for a failed instrument.
    const CliRun run = RunCli({"--port", "COM9", "connect"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quorvane-cli: --port takes COM1 to COM8, not 'COM9'\n");
}

}  // namespace
