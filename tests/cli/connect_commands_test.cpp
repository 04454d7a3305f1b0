// quorvane-cli connect, read and dose, run as a program against the simulated instrument.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "platform/version.h"
#include "sim/simulated_instrument.h"

namespace {

using Commands = std::vector<std::string>;

constexpr int kRunTimeoutMs = 120000;

const Commands kInitCommands = {"REM ON\r\n", "I", "AFI ON\r\n", "I", "DIC\r\n", "I", "F", "I"};
const Commands kShutdownCommands = {"DOS\r\n", "I", "REM OFF\r\n"};

Commands Concat(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ConnectCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
        }
    }

    void StartSim(SimOptions options = {}) {
        m_sim = std::make_unique<SimulatedInstrument>(std::move(options));
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
    }

    // Runs quorvane-cli under a decimal-comma locale: numbers must still use a full stop.
    CliRun RunCli(const QStringList& args,
                  QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
        env.insert("LC_ALL", "de_DE.UTF-8");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QUORVANE_CLI_PATH, args);
        CliRun run;
        if (!process.waitForFinished(kRunTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "quorvane-cli did not finish";
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    QStringList OnSim(const QStringList& command) const {
        return QStringList{"--device", QString::fromStdString(m_sim->DevicePath())} + command;
    }

    std::unique_ptr<SimulatedInstrument> m_sim;

private:
    char m_name[16] = "cli_tests";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QCoreApplication> m_app;
};

TEST_F(ConnectCommandsTest, VersionIsTheProjectVersion) {
    const CliRun run = RunCli({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("quorvane-cli ") + kQuorvaneVersion + "\n");
}

TEST_F(ConnectCommandsTest, ConnectInitialisesAndShutsDown) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    const CliRun run = RunCli(OnSim({"connect"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Ok.\n");
    EXPECT_EQ(m_sim->BytesToBox().substr(0, 5), "e#E#F");
    EXPECT_EQ(m_sim->BuretteCommands(), Concat({kInitCommands, kShutdownCommands}));
}

TEST_F(ConnectCommandsTest, PortOptionUsesTheMappedDevice) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
    ASSERT_TRUE(QRegularExpression("^-?\\d+\\.\\d{3}\\n$").match(out).hasMatch()) << run.out;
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
    EXPECT_EQ(m_sim->BuretteCommands(),
              Concat({kInitCommands, {"VDS 0.500\r\n", "I", "G", "I"}, kShutdownCommands}));
    EXPECT_DOUBLE_EQ(m_sim->DispensedMl(), 0.5);
}

TEST_F(ConnectCommandsTest, BuretteErrorIsNotASuccess) {
    SimOptions options;
    options.statusBits = 1;
    ASSERT_NO_FATAL_FAILURE(StartSim(options));
    const CliRun run = RunCli(OnSim({"connect"}));
    EXPECT_EQ(run.out, "Ok.\n") << "the box did connect";
    EXPECT_NE(run.err.find("Quorvane: csend: 96 48 48 48 1\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.exitCode, 1);
}

struct FailedConnect {
    const char* name;
    const char* command;
    const char* greeting;  // nullptr: no device at all
};

class FailedConnectTest : public ConnectCommandsTest,
                          public ::testing::WithParamInterface<FailedConnect> {};

TEST_P(FailedConnectTest, SaysCommunicationError) {
    const FailedConnect& c = GetParam();
    QStringList args;
    if (c.greeting) {
        SimOptions options;
        options.greeting = c.greeting;
        ASSERT_NO_FATAL_FAILURE(StartSim(options));
        args = OnSim({c.command});
    } else {
        args = QStringList{"--device", "/dev/quorvane-no-such-device", c.command};
    }
    if (QString(c.command) == "dose") {
        args << "1";
    }
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Communication error.\n");
    if (m_sim) {
        EXPECT_EQ(m_sim->BytesToBox(), "e") << "nothing after a wrong greeting";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FailedConnectTest,
    ::testing::Values(FailedConnect{"ConnectNoDevice", "connect", nullptr},
                      FailedConnect{"ReadNoDevice", "read", nullptr},
                      FailedConnect{"DoseNoDevice", "dose", nullptr},
                      FailedConnect{"ConnectWrongGreeting", "connect", "QVB0"}),
    [](const ::testing::TestParamInfo<FailedConnect>& p) { return std::string(p.param.name); });

struct BadArguments {
    const char* name;
    std::vector<const char*> args;
};

class BadArgumentsTest : public ConnectCommandsTest,
                         public ::testing::WithParamInterface<BadArguments> {};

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

TEST_F(ConnectCommandsTest, BadPortIsRefusedBeforeAnythingOpens) {
    const CliRun run = RunCli({"--port", "COM9", "connect"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quorvane-cli: --port takes COM1 to COM8, not 'COM9'\n");
}

}  // namespace
