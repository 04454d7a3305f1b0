// The desktop program's command-line answers need no display: run the real program with
// none and check that it answers instead of aborting.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "platform/version.h"

namespace {

// One run of the program. The two texts are parts to be found in the output, not the whole of it,
// so other wording around them may change freely.
struct NoDisplayCase {
    const char* name;
    QStringList args;
    int exitCode;
    const char* out;  // expected in standard output
    const char* err;  // expected in standard error
};

class NoDisplayTest : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, AnswersWithoutAWindow) {
    const NoDisplayCase& c = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt picks its platform from these variables. Without them the child finds no display, even
    // when the tests themselves run on a desktop or with a platform set for them.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUORVANE_APP_PATH), c.args);
    // Also false when the program couldn't be started at all. The limit is 30 seconds.
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Checked apart from the code, because an exit code means nothing after a crash; an abort
    // shows up here.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process.exitCode(), c.exitCode) << err.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8(c.out))) << out.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << err.toStdString();
}

// Answers exit with 0, refused command lines with 1 and a reason in standard error.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, NoDisplayTest,
    testing::Values(NoDisplayCase{"Version", {"--version"}, 0, kQuorvaneVersion, ""},
                    NoDisplayCase{"Help", {"--help"}, 0, "--simulate", ""},
                    NoDisplayCase{"UnknownOption", {"--bogus"}, 1, "", "bogus"},
                    NoDisplayCase{"TickWithoutSimulate",
                                  {"--tick-ms", "100"},
                                  1,
                                  "",
                                  "--tick-ms is accepted only with --simulate."}),
    [](const testing::TestParamInfo<NoDisplayCase>& param) { return param.param.name; });

}  // namespace
