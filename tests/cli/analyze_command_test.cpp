/*
 * Starts the built program's analyze command as a separate process and checks its exit status,
 * standard output and standard error. Most data files are computed from the chemistry model that
 * also gives the true equivalence volumes, so expected answers come from theory. The
 * AnalyzeCommand fixture writes a file to a scratch folder, runs the program and returns an
 * Output; fixtures derived from it add tables of cases. Many tests run the same arguments for the
 * readable text and again through RunJson, holding both to the same numbers. Expected statuses are
 * 0 for an answer, 1 for a refused file, 2 for bad options and 4 for something not computed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fixed_decimal.h"
#include "sim/titration_chemistry.h"
#include "tests/cli/text_lines.h"

namespace {

// Points every 0.1 ml from 0.037 ml, so that no EP falls on a point, to 10 ml past the last EP.
constexpr int kFirstPointUl = 37;
// Volumes are counted in whole microlitres. With the start at 37 and steps of 100, the points
// either side of an EP at 50 ml are 49.937 and 50.037 ml. An EP on a whole multiple of 0.1 ml
// therefore lies inside an interval, and the fit has to work out its place rather than pick a
// point.
constexpr int kStepUl = 100;
// The curve has to run on past the last EP, or its jump would have no far side to fit. For a last
// EP at 50 ml the limit is 60 ml, so the last point is 59.937 ml and the file holds 600 points.
constexpr double kPastLastEpMl = 10.0;
// The exit status when a number that was asked for could not be computed.
constexpr int kNotComputed = 4;
// What the jump fit achieves on these curves, with a margin of ten or more.
constexpr double kEpToleranceMl = 0.02;

// Rests wholly on the struct's default values, and the two functions below change only what
// differs from them. A changed default would move the EPs and the potentials, and with them the
// numbers worked by hand in the case tables further down.
TitrationChemistry Strong() {
    return TitrationChemistry{};  // 50 ml of 0.1 M HCl, 0.1 M NaOH: EP at 50 ml
}
TitrationChemistry Weak() {
    TitrationChemistry chemistry;
    chemistry.kind = SampleKind::Weak;  // acetic acid
    return chemistry;
}
// Half the strong acid's concentration, so that the two protons together need as much base as the
// strong acid does: 50 ml x 0.05 mol/l is 2.5 mmol of acid, each proton takes 25 ml of 0.1 M base,
// and the second EP falls at 50 ml again. The pKa values decide how steep each of the two jumps
// is, not where the EPs lie.
TitrationChemistry Diprotic(double pKa1, double pKa2) {
    TitrationChemistry chemistry;
    chemistry.kind = SampleKind::Diprotic;
    chemistry.acidMolPerL = 0.05;  // EPs at 25 and 50 ml
    chemistry.pKa1 = pKa1;
    chemistry.pKa2 = pKa2;
    return chemistry;
}

// The exact potentials, written as the program writes a data file.
std::string CurveText(const TitrationChemistry& chemistry) {
    // Takes the last volume in the list as the largest, so the list must not be empty and must be
    // in rising order.
    const double lastMl = EquivalenceVolumesMl(chemistry).back() + kPastLastEpMl;
    std::string text;
    char line[64];
    // The loop counts in integers and divides afresh for each point, so no rounding error builds
    // up over hundreds of steps, and the volume printed with three decimals is the exact count of
    // microlitres. Adding 0.1 to a double each time would drift.
    for (int ul = kFirstPointUl; ul <= lastMl * 1000.0; ul += kStepUl) {
        const double volumeMl = ul / 1000.0;
        // Three decimals round the potential to a microvolt, so the program reads very slightly
        // rounded values, not the model's full precision. The line ends with CR LF, which the
        // program must accept as well as the plain LF that some of the hand-written files below
        // use.
        std::snprintf(line, sizeof line, "%.3f %.3f\r\n", volumeMl,
                      EquilibriumPotentialMv(chemistry, volumeMl));
        text += line;
    }
    return text;
}

// What one run left behind. An exitCode of -1 means that the process did not end normally; it
// differs from the statuses the tests expect (0, 1, 2 and 4), so a crash cannot pass for one of
// them.
struct Output {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The built program, run on files in a scratch folder.
class AnalyzeCommand : public ::testing::Test {
protected:
    // Opens the file without QIODevice::Text, so the bytes land on disk exactly as given and a
    // test chooses its own line ends. The QFile is closed, and its buffer written out, when it
    // goes out of scope on return; the program started afterwards therefore finds the whole file.
    // The check is an EXPECT because GoogleTest's fatal assertions can only be used in functions
    // that return void.
    QString Write(const char* name, const std::string& text) const {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    QString WriteCurve(const char* name, const TitrationChemistry& chemistry) const {
        return Write(name, CurveText(chemistry));
    }

    // C.UTF-8 rather than C: in a locale that is not UTF-8 Qt warns on standard error.
    static Output Run(const QStringList& args, const char* locale = "C.UTF-8") {
        // The child gets a copy of this process's environment with LC_ALL set, which takes
        // precedence over LANG and the other LC_ variables. The locale a test names is then the
        // one in force, whatever the machine running the tests is set to.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", locale);
        QProcess process;
        process.setProcessEnvironment(env);
        // The arguments go to the program as a list, with no shell between, so values such as "%"
        // or "4:177,7:0" arrive character for character and need no quoting.
        process.start(QUORVANE_CLI_PATH, QStringList{"analyze"} + args);
        // Waits up to 60 seconds. The exit status and both output channels are read only after
        // this, because before the process has finished they would be incomplete.
        EXPECT_TRUE(process.waitForFinished(60000));
        // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned
        // into -1 here. The two channels are kept apart, which lets the tests demand that a
        // refused run leaves standard output empty.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // Runs with --json and parses what comes out.
    static QJsonObject RunJson(const QStringList& args, int expectedExit = 0) {
        // Puts --json ahead of the caller's arguments, so the data file and options can be passed
        // just as for the readable run. The expected exit status is a parameter because the
        // program still prints a full JSON object when it ends with status 4, and those objects
        // are examined too.
        const Output output = Run(QStringList{"--json"} + args);
        EXPECT_EQ(output.exitCode, expectedExit) << output.err;
        QJsonParseError error;
        // Standard output must hold one JSON object and nothing else: a stray message there would
        // make the parse fail. After a failed parse the function still returns, with an empty
        // object. Reading a missing key from it yields zero, an empty string or an empty array, so
        // later checks fail rather than crash, and the first failure in the log is the one to look
        // at.
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(output.out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << output.out;
        EXPECT_TRUE(document.isObject()) << output.out;
        return document.object();
    }

    // GoogleTest builds a new fixture object for each test, so each test has its own folder,
    // removed with its contents when the object goes. That is why nearly all of them can use the
    // name "curve.dat" without meeting one another, even when tests run in parallel.
    QTemporaryDir dir_;
};

// The number after "prefix" on the output line that starts with it; NaN without one.
double NumberAfter(const std::string& text, const std::string& prefix) {
    // rfind with position 0 can match only at the start of the line, which makes it a "starts
    // with" test. The first such line wins. std::stod stops at the first character that cannot
    // belong to a number, so a unit after the value does no harm: "Titrant used: 5.0000 mmol
    // (EP1)" gives 5.0.
    for (const std::string& line : Lines(text)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stod(line.substr(prefix.size()));
        }
    }
    // NaN rather than zero, because every comparison with NaN is false: an EXPECT_NEAR on a
    // missing line is then certain to fail, while a zero might lie within a tolerance.
    return std::nan("");
}

// "EPn: V ml, E mV[, pH X], slope S mV/ml (+/- U ml)", one line per EP.
const QRegularExpression kEpLine(
    R"(^EP(\d+): (\d+\.\d{3}) ml, (-?\d+\.\d) mV(, pH -?\d+\.\d\d)?, slope -?\d+ mV/ml )"
    R"(\(\+/- (\d\.\d{3}) ml\)$)");

// One EP line as read back from the text: the volume, and the uncertainty the program claims for
// it after "+/-".
struct ShownEp {
    double volumeMl;
    double claimMl;
};

// Reads the EP lines strictly. They must be numbered 1, 2, 3 in the order shown, and a line that
// starts with "EP" but does not fit the pattern counts as a failure instead of being skipped, so a
// change of format cannot quietly lower the count. For the same reason this function does not suit
// output with notes such as "EP1 not found in ...", which also start with "EP".
std::vector<ShownEp> ReadableEps(const std::string& out) {
    std::vector<ShownEp> eps;
    for (const std::string& line : Lines(out)) {
        const QRegularExpressionMatch match = kEpLine.match(QString::fromStdString(line));
        if (match.hasMatch()) {
            EXPECT_EQ(match.captured(1).toInt(), static_cast<int>(eps.size()) + 1) << line;
            // Group 2 is the volume and group 5 the uncertainty. Group 4 is the optional pH part,
            // which still counts when it is absent, so the numbers hold with and without a
            // calibration. A group added to the pattern shifts them.
            eps.push_back({match.captured(2).toDouble(), match.captured(5).toDouble()});
        } else {
            EXPECT_NE(line.rfind("EP", 0), 0u) << "malformed EP line: " << line;
        }
    }
    return eps;
}

// Every kind of curve: the EPs where the chemistry puts them, in both outputs.
struct CurveCase {
    const char* what;
    TitrationChemistry chemistry;
};

// GoogleTest finds this function by the type of its argument and uses it to print the parameter of
// a failed test. Without it the parameter would be shown as raw bytes. It has to stay in the same
// namespace as the type. The other case types with a PrintTo have it for the same reason.
void PrintTo(const CurveCase& c, std::ostream* os) {
    *os << c.what;
}

// AnalyzeCommand is a plain fixture, so the parameter is mixed in through WithParamInterface. That
// lets the TEST_F tests and the parameterised ones share the same helpers; the other parameterised
// fixtures below are built in the same way.
class AnalyzeCurve : public AnalyzeCommand, public ::testing::WithParamInterface<CurveCase> {};

// Checks the volumes against the model's own equivalence volumes, first in the text and then in
// the JSON, and finally checks the two outputs against each other. The counts are compared with
// ASSERT before any indexing, since a missing EP would otherwise lead to reading past the end of a
// vector.
TEST_P(AnalyzeCurve, FindsTheEquivalenceVolumes) {
    const TitrationChemistry& chemistry = GetParam().chemistry;
    const std::vector<double> trueMl = EquivalenceVolumesMl(chemistry);
    const QString path = WriteCurve("curve.dat", chemistry);

    const Output readable = Run({path});
    ASSERT_EQ(readable.exitCode, 0) << readable.err;
    const std::vector<ShownEp> shown = ReadableEps(readable.out);
    ASSERT_EQ(shown.size(), trueMl.size()) << readable.out;
    for (std::size_t i = 0; i < trueMl.size(); ++i) {
        EXPECT_NEAR(shown[i].volumeMl, trueMl[i], kEpToleranceMl) << "EP" << i + 1;
    }

    const QJsonArray endpoints = RunJson({path})["endpoints"].toArray();
    ASSERT_EQ(endpoints.size(), static_cast<qsizetype>(trueMl.size()));
    for (qsizetype i = 0; i < endpoints.size(); ++i) {
        const QJsonObject ep = endpoints[i].toObject();
        const double volumeMl = ep["volume_ml"].toDouble();
        EXPECT_NEAR(volumeMl, trueMl[static_cast<std::size_t>(i)], kEpToleranceMl);
        // The claim covers the truth; the readable line shows the same EP, and its claim
        // rounded up, never down.
        const double claimMl = ep["uncertainty_ml"].toDouble();
        // The claimed uncertainty is held to its meaning: it must be at least as large as the real
        // error. A fit that becomes less exact without claiming more fails here, even while it
        // stays within the 0.02 ml tolerance.
        EXPECT_GE(claimMl, std::fabs(volumeMl - trueMl[static_cast<std::size_t>(i)]));
        const ShownEp& line = shown[static_cast<std::size_t>(i)];
        // The text has three decimals, so rounding may move the volume by up to half a thousandth.
        // The uncertainty is rounded up instead and may gain almost a whole thousandth: a claim of
        // 0.0021 ml is shown as 0.003. Hence the one-sided limits on the two lines that follow.
        EXPECT_NEAR(line.volumeMl, volumeMl, 0.0005);
        EXPECT_GE(line.claimMl, claimMl - 1e-9);  // 2 % of 0.1 ml is not exact in binary
        EXPECT_LT(line.claimMl, claimMl + 0.001);
        EXPECT_EQ(ep["method"].toString(), "fit");
        // The potential falls as base is added: the slope keeps its sign.
        EXPECT_LT(ep["slope_mv_per_ml"].toDouble(), -50.0);
        // With no calibration given, the key is absent altogether, not present with a null or zero
        // that a reader could take for a pH.
        EXPECT_FALSE(ep.contains("ph"));
    }
}

INSTANTIATE_TEST_SUITE_P(Chemistry, AnalyzeCurve,
                         ::testing::Values(CurveCase{"strong", Strong()}, CurveCase{"weak", Weak()},
                                           CurveCase{"diprotic_3_8", Diprotic(3.0, 8.0)},
                                           CurveCase{"diprotic_2_15_7_2", Diprotic(2.15, 7.2)}),
                         [](const ::testing::TestParamInfo<CurveCase>& param) {
                             // GoogleTest makes the test's name from this string, so it must be
                             // unique within the table and consist of letters, digits and
                             // underscores. That is why pKa values of 2.15 and 7.2 appear as
                             // "2_15_7_2".
                             return param.param.what;
                         });

// The content from a chosen EP: worked by hand from the true equivalence volume.
struct ContentLine {
    // One content result in both forms: its key in the JSON "result" object, and the unit that
    // ends its line in the text. The text lines are matched to these entries by position, so the
    // entries must stand in the order in which the program prints them.
    const char* jsonKey;
    const char* unit;
    double value;
};

// A run and the numbers expected from it. The endpoint counts from 1, as in the output. An empty
// contents list means that the text must show no "Content:" line at all. The setup list must name
// the whole of what the program echoes, defaults included, because the number of keys is compared
// too.
struct ResultCase {
    const char* what;
    TitrationChemistry chemistry;
    QStringList args;
    int endpoint;
    double titrantUsedMmol;
    std::vector<ContentLine> contents;
    std::vector<std::pair<const char*, double>> setup;  // the echo, all of it
};

void PrintTo(const ResultCase& c, std::ostream* os) {
    *os << c.what;
}

class AnalyzeResult : public AnalyzeCommand, public ::testing::WithParamInterface<ResultCase> {};

// The fit finds these EPs within 0.002 ml of 25 or 50 ml.
constexpr double kResultRelTolerance = 1e-4;

// The tolerance follows from the fit: 0.002 ml off is 8e-5 of 25 ml and 4e-5 of 50 ml, both below
// the 1e-4 allowed. The JSON values are held to that. The text allows twice as much, since
// rounding to five significant digits can add up to another 5e-5.
TEST_P(AnalyzeResult, ComputesTheContentFromTheChosenEp) {
    const ResultCase& c = GetParam();
    const QString path = WriteCurve("curve.dat", c.chemistry);

    const Output readable = Run(QStringList{path} + c.args);
    ASSERT_EQ(readable.exitCode, 0) << readable.err;
    const std::string tag = " mmol (EP" + std::to_string(c.endpoint) + ")";
    const std::vector<std::string> lines = Lines(readable.out);
    std::vector<std::string> contentLines;
    bool titrantShown = false;
    for (const std::string& line : lines) {
        if (line.rfind("Titrant used: ", 0) == 0) {
            titrantShown = true;
            // The line already begins with the 14 characters of "Titrant used: ", and the tag for
            // a one-digit endpoint has 11, so the subtraction cannot wrap below zero.
            EXPECT_EQ(line.substr(line.size() - tag.size()), tag) << line;
            EXPECT_NEAR(NumberAfter(readable.out, "Titrant used: "), c.titrantUsedMmol,
                        2 * kResultRelTolerance * c.titrantUsedMmol);
        } else if (line.rfind("Content: ", 0) == 0) {
            contentLines.push_back(line);
        }
    }
    EXPECT_TRUE(titrantShown) << readable.out;
    ASSERT_EQ(contentLines.size(), c.contents.size()) << readable.out;
    for (std::size_t i = 0; i < contentLines.size(); ++i) {
        const std::string unit = std::string(" ") + c.contents[i].unit;
        const std::string& line = contentLines[i];
        // Sizes are unsigned, so on a line shorter than the unit the subtraction below would wrap
        // round and substr would throw. Stopping here gives a readable failure instead.
        ASSERT_GT(line.size(), unit.size());
        EXPECT_EQ(line.substr(line.size() - unit.size()), unit) << line;
        // Nine is the length of "Content: ". The number is read from there, and std::stod stops
        // before the unit.
        EXPECT_NEAR(std::stod(line.substr(9)), c.contents[i].value,
                    2 * kResultRelTolerance * c.contents[i].value)
            << line;
    }

    const QJsonObject json = RunJson(QStringList{path} + c.args);
    const QJsonObject result = json["result"].toObject();
    EXPECT_FALSE(result.contains("error"));
    EXPECT_EQ(result["endpoint"].toInt(), c.endpoint);
    // Compared without a tolerance: the result must use the very volume reported for that EP, not
    // one rounded or fitted again. The endpoint counts from 1 and the array from 0, hence the
    // minus one.
    EXPECT_EQ(result["volume_ml"].toDouble(),
              json["endpoints"][c.endpoint - 1]["volume_ml"].toDouble());
    EXPECT_NEAR(result["titrant_used_mmol"].toDouble(), c.titrantUsedMmol,
                kResultRelTolerance * c.titrantUsedMmol);
    for (const ContentLine& content : c.contents) {
        EXPECT_NEAR(result[content.jsonKey].toDouble(), content.value,
                    kResultRelTolerance * content.value)
            << content.jsonKey;
    }
    const QJsonObject setup = result["setup"].toObject();
    // The loop alone would not be enough. It says nothing of extra keys, and a missing "blank_ml"
    // would read as 0.0, which is just what most cases expect. The values themselves are compared
    // exactly, since they are inputs handed back and not results of a calculation.
    EXPECT_EQ(setup.size(), static_cast<qsizetype>(c.setup.size()));
    for (const auto& [key, value] : c.setup) {
        EXPECT_EQ(setup[key].toDouble(), value) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Worked, AnalyzeResult,
    ::testing::Values(
        // 50 ml x 0.1 mol/l = 5 mmol; without a sample size that is all there is.
        ResultCase{"titrant_only",
                   Strong(),
                   {},
                   1,
                   5.0,
                   {},
                   {{"titrant_mol_per_l", 0.1},
                    {"titer", 1.0},
                    {"blank_ml", 0.0},
                    {"sample_mol_per_titrant_mol", 1.0}}},
        // 5 mmol in 50 ml: 0.1 mol/l, of HCl (36.46 g/mol) 3.646 g/l.
        ResultCase{"per_litre",
                   Strong(),
                   {"--sample-ml", "50", "--molar-mass", "36.46"},
                   1,
                   5.0,
                   {{"content_mol_per_l", "mol/l", 0.1}, {"content_g_per_l", "g/l", 3.646}},
                   {{"titrant_mol_per_l", 0.1},
                    {"titer", 1.0},
                    {"blank_ml", 0.0},
                    {"sample_mol_per_titrant_mol", 1.0},
                    {"sample_ml", 50.0},
                    {"molar_mass_g_per_mol", 36.46}}},
        // (50 - 0.2) ml x 0.1 mol/l x 0.98 = 4.8804 mmol of base; half as much sulfuric acid,
        // 2.4402 mmol in 2.5 g: 0.97608 mmol/g, x 98.08 g/mol / 10 = 9.57339 %.
        ResultCase{"by_mass",
                   Strong(),
                   {"--titrant", "0.1", "--titer", "0.98", "--blank", "0.2", "--ratio", "0.5",
                    "--sample-g", "2.5", "--molar-mass", "98.08"},
                   1,
                   4.8804,
                   {{"content_mmol_per_g", "mmol/g", 0.97608},
                    {"content_percent", "% by mass", 9.57339264}},
                   {{"titrant_mol_per_l", 0.1},
                    {"titer", 0.98},
                    {"blank_ml", 0.2},
                    {"sample_mol_per_titrant_mol", 0.5},
                    {"sample_g", 2.5},
                    {"molar_mass_g_per_mol", 98.08}}},
        // The diprotic acid's second EP (50 ml) counts both protons: 2.5 mmol in 50 ml.
        ResultCase{"second_ep",
                   Diprotic(3.0, 8.0),
                   {"--ep", "2", "--ratio", "0.5", "--sample-ml", "50"},
                   2,
                   5.0,
                   {{"content_mol_per_l", "mol/l", 0.05}},
                   {{"titrant_mol_per_l", 0.1},
                    {"titer", 1.0},
                    {"blank_ml", 0.0},
                    {"sample_mol_per_titrant_mol", 0.5},
                    {"sample_ml", 50.0}}},
        // Its first EP (25 ml): one proton, 2.5 mmol in 0.5 g.
        ResultCase{"first_ep_per_gram",
                   Diprotic(3.0, 8.0),
                   {"--sample-g", "0.5"},
                   1,
                   2.5,
                   {{"content_mmol_per_g", "mmol/g", 5.0}},
                   {{"titrant_mol_per_l", 0.1},
                    {"titer", 1.0},
                    {"blank_ml", 0.0},
                    {"sample_mol_per_titrant_mol", 1.0},
                    {"sample_g", 0.5}}}),
    [](const ::testing::TestParamInfo<ResultCase>& param) { return param.param.what; });

// Pins the exact text, trailing zeros included: 5.0000, 0.10000 and 3.6460 each have five
// significant digits, though a different number of decimals. It is also a sharp test of the fit,
// because "5.0000" appears only if the EP lies within about 0.0005 ml of 50 ml.
TEST_F(AnalyzeCommand, ShowsTheResultToFiveSignificantDigits) {
    const Output output =
        Run({WriteCurve("curve.dat", Strong()), "--sample-ml", "50", "--molar-mass", "36.46"});
    ASSERT_EQ(output.exitCode, 0) << output.err;
    const std::vector<std::string> lines = Lines(output.out);
    ASSERT_EQ(lines.size(), 4u) << output.out;
    EXPECT_EQ(lines[1], "Titrant used: 5.0000 mmol (EP1)");
    EXPECT_EQ(lines[2], "Content: 0.10000 mol/l");
    EXPECT_EQ(lines[3], "Content: 3.6460 g/l");
}

// A result that cannot be had: the EPs are still shown, the reason is given, the exit is 1.
struct RefusedResultCase {
    // The case's name, the run, and the EP number and reason expected in the answer. The same
    // reason text has to appear on standard error and in the JSON.
    const char* what;
    TitrationChemistry chemistry;
    QStringList args;
    int endpoint;
    const char* error;
};

void PrintTo(const RefusedResultCase& c, std::ostream* os) {
    *os << c.what;
}

class AnalyzeRefusedResult : public AnalyzeCommand,
                             public ::testing::WithParamInterface<RefusedResultCase> {};

// The EPs are still listed in full and the status is 4, because the analysis itself succeeded. In
// the JSON the "result" object then carries "error" in place of the amount, while the endpoint
// asked for and the setup are still there, so a reader can see what the refusal refers to.
TEST_P(AnalyzeRefusedResult, GivesTheReasonAndFails) {
    const RefusedResultCase& c = GetParam();
    const QString path = WriteCurve("curve.dat", c.chemistry);
    // Analysed, but the number asked for is not there: the status of an answer not computed,
    // not of a file that could not be read.
    const Output readable = Run(QStringList{path} + c.args);
    EXPECT_EQ(readable.exitCode, kNotComputed);
    EXPECT_EQ(ReadableEps(readable.out).size(), EquivalenceVolumesMl(c.chemistry).size());
    EXPECT_EQ(readable.out.find("Titrant used"), std::string::npos) << readable.out;
    EXPECT_NE(readable.err.find(std::string("quorvane-cli analyze: no result: ") + c.error + "\n"),
              std::string::npos)
        << readable.err;

    const QJsonObject result =
        RunJson(QStringList{path} + c.args, kNotComputed)["result"].toObject();
    EXPECT_EQ(result["error"].toString().toStdString(), c.error);
    EXPECT_EQ(result["endpoint"].toInt(), c.endpoint);
    EXPECT_FALSE(result.contains("titrant_used_mmol"));
    EXPECT_TRUE(result["setup"].isObject());
}

// In the first case the titrant used would be 50 - 60 = -10 ml, which is refused and not reported
// as a negative amount. The two others ask for an EP past the last one; between them they also pin
// the wording "1 EP" against "2 EPs".
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzeRefusedResult,
    ::testing::Values(
        RefusedResultCase{"ep_before_blank",
                          Strong(),
                          {"--blank", "60", "--sample-ml", "50"},
                          1,
                          "The EP (50 ml) lies before the blank (60 ml)."},
        RefusedResultCase{"no_such_ep",
                          Diprotic(3.0, 8.0),
                          {"--ep", "3"},
                          3,
                          "There is no EP3: the curve has 2 EPs."},
        RefusedResultCase{
            "no_second_ep", Strong(), {"--ep", "2"}, 2, "There is no EP2: the curve has 1 EP."}),
    [](const ::testing::TestParamInfo<RefusedResultCase>& param) { return param.param.what; });

// The calibration, and the pH at each EP, against values worked by hand.
struct CalibrationCase {
    // The slopes are signed: a working electrode falls as the pH rises, so the mV per pH is
    // negative while the percentage of Nernst is positive. The last field follows from the others.
    // For the three buffers it is 7 + (-14.12 - 0.22833) / -59.24987 = 7.24217, and for the weak
    // electrode 7 + 14.12 / 53.3333 = 7.26475.
    const char* what;
    QStringList args;
    const char* line;
    double slopeMvPerPh;
    double slopePercent;
    double zeroPointMv;
    double phAtEp;  // the strong acid's EP: pH 7 in the vessel, 400 - 7 x 59.16 = -14.12 mV
};

void PrintTo(const CalibrationCase& c, std::ostream* os) {
    *os << c.what;
}

class AnalyzeCalibration : public AnalyzeCommand,
                           public ::testing::WithParamInterface<CalibrationCase> {};

// Covers both directions: the line fitted through the buffers, and the pH read back from the EP's
// potential. A higher buffer temperature changes the percentage of Nernst but not the slope in mV
// per pH, so the first two cases share one pH: 59.24987 is 100.2 % of 59.15773 and 96.9 % of
// 61.14189.
TEST_P(AnalyzeCalibration, ReadsThePhAtEachEp) {
    const CalibrationCase& c = GetParam();
    const QString path = WriteCurve("curve.dat", Strong());

    const Output readable = Run(QStringList{path} + c.args);
    ASSERT_EQ(readable.exitCode, 0) << readable.err;
    EXPECT_EQ(readable.err, "");
    const std::vector<std::string> lines = Lines(readable.out);
    // Three lines are expected: the EP, the titrant used and the calibration. The assertion guards
    // the indexing below.
    ASSERT_EQ(lines.size(), 3u) << readable.out;
    ASSERT_TRUE(kEpLine.match(QString::fromStdString(lines[0])).hasMatch()) << lines[0];
    const std::size_t ph = lines[0].find(", pH ");
    ASSERT_NE(ph, std::string::npos) << lines[0];
    // Five is the length of ", pH ". The text shows the pH to two decimals, so up to 0.005 of
    // rounding is added to the 0.01 allowed for the JSON value further down.
    EXPECT_NEAR(std::stod(lines[0].substr(ph + 5)), c.phAtEp, 0.015) << lines[0];
    EXPECT_EQ(lines[2], c.line);

    const QJsonObject json = RunJson(QStringList{path} + c.args);
    const QJsonObject calibration = json["calibration"].toObject();
    EXPECT_TRUE(calibration["accepted"].toBool());
    EXPECT_TRUE(calibration["reasons"].toArray().isEmpty());
    EXPECT_TRUE(calibration["failed_limits"].toArray().isEmpty());
    EXPECT_NEAR(calibration["slope_mv_per_ph"].toDouble(), c.slopeMvPerPh, 1e-6);
    EXPECT_NEAR(calibration["slope_percent"].toDouble(), c.slopePercent, 1e-5);
    EXPECT_NEAR(calibration["zero_point_mv"].toDouble(), c.zeroPointMv, 1e-6);
    const QJsonObject ep = json["endpoints"][0].toObject();
    const double potentialMv = ep["potential_mv"].toDouble();
    // Half a millivolt at the flattest slope in the table, 53.33 mV per pH, is 0.0094 pH. The
    // potential's tolerance thus fits within the 0.01 pH allowed for the final value.
    EXPECT_NEAR(potentialMv, -14.12, 0.5);
    // The line through the buffers, read backwards at the EP's potential.
    EXPECT_NEAR(ep["ph"].toDouble(), 7.0 + (potentialMv - c.zeroPointMv) / c.slopeMvPerPh, 1e-9);
    EXPECT_NEAR(ep["ph"].toDouble(), c.phAtEp, 0.01);
}

// Three buffers: the least-squares line falls 59.24987 mV per pH and passes 0.22833 mV at
// pH 7; 25 C makes 0.198416 x 298.15 = 59.15773 mV per pH the Nernst slope, 35 C 61.14189.
INSTANTIATE_TEST_SUITE_P(
    Worked, AnalyzeCalibration,
    ::testing::Values(
        CalibrationCase{"three_buffers",
                        {"--ph-calibration", "4.01:177.5,7.00:0.0,10.01:-178.0"},
                        "Calibration: slope 100.2 % of Nernst at 25 C, zero point 0.2 mV",
                        -59.249873148617965,
                        100.15575774796453,
                        0.22833248765743974,
                        7.24216646762546},
        CalibrationCase{
            "warmer_buffers",
            {"--ph-calibration", "4.01:177.5,7.00:0.0,10.01:-178.0", "--temperature", "35"},
            "Calibration: slope 96.9 % of Nernst at 35 C, zero point 0.2 mV",
            -59.249873148617965,
            96.9055303344333,
            0.22833248765743974,
            7.24216646762546},
        // A narrower electrode accepted by a wider limit: 160 mV over 3 pH is 53.333 mV/pH,
        // 90.2 %.
        CalibrationCase{"weak_electrode_with_a_wider_limit",
                        {"--ph-calibration", "4:160,7:0", "--min-slope-percent", "90"},
                        "Calibration: slope 90.2 % of Nernst at 25 C, zero point 0.0 mV",
                        -53.333333333333336,
                        90.15446153762518,
                        0.0,
                        7.26475}),
    [](const ::testing::TestParamInfo<CalibrationCase>& param) { return param.param.what; });

// A calibration outside a limit: the mV analysis as without one, no pH anywhere, the reason
// in the lines, in the JSON and on standard error, and exit status 4.
struct RefusedCalibrationCase {
    // The limit is the key expected in "failed_limits"; the reason is the sentence expected word
    // for word in the text, in the JSON and on standard error.
    const char* what;
    QStringList args;
    const char* limit;
    const char* reason;
};

void PrintTo(const RefusedCalibrationCase& c, std::ostream* os) {
    *os << c.what;
}

class AnalyzeRefusedCalibration : public AnalyzeCommand,
                                  public ::testing::WithParamInterface<RefusedCalibrationCase> {};

// Runs the same curve without a calibration first, as the standard to compare with. A refused
// calibration must leave the EP line identical to the letter and the volume equal to the last bit;
// what changes is that no pH appears, one more line gives the reason, and the status becomes 4.
// The reason is introduced by different words in the text and on standard error.
TEST_P(AnalyzeRefusedCalibration, ReadsNoPhAndSaysWhy) {
    const RefusedCalibrationCase& c = GetParam();
    const QString path = WriteCurve("curve.dat", Strong());
    const std::string refusal =
        std::string("Calibration refused, no pH is read with it: ") + c.reason;

    const Output plain = Run({path});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const Output readable = Run(QStringList{path} + c.args);
    EXPECT_EQ(readable.exitCode, 4);
    EXPECT_EQ(readable.err,
              std::string("quorvane-cli analyze: no pH: the calibration is outside its limits: ") +
                  c.reason + "\n");
    const std::vector<std::string> lines = Lines(readable.out);
    ASSERT_EQ(lines.size(), 4u) << readable.out;
    EXPECT_EQ(lines[0], Lines(plain.out)[0]) << "the EP line is the one without a calibration";
    EXPECT_EQ(lines[3], refusal);

    const QJsonObject json = RunJson(QStringList{path} + c.args, 4);
    const QJsonObject calibration = json["calibration"].toObject();
    EXPECT_FALSE(calibration["accepted"].toBool());
    // Exactly one limit is listed. Each case in the table is built to break a single limit and
    // keep the others, so a limit that fails without cause shows up here too.
    EXPECT_EQ(calibration["failed_limits"].toArray(), QJsonArray{c.limit});
    EXPECT_EQ(calibration["reasons"].toArray(), QJsonArray{c.reason});
    const QJsonObject ep = json["endpoints"][0].toObject();
    EXPECT_FALSE(ep.contains("ph"));
    EXPECT_EQ(ep["volume_ml"], RunJson({path})["endpoints"][0].toObject()["volume_ml"]);
}

// The 60 mV case has a good slope, 177 / 3 = 59 mV/pH, so it fails on the zero point alone. With
// the middle buffer 10 mV off, the outer two lie 3.33 mV from the fitted line, also over 3 mV, yet
// one reason is given and it names the worst buffer. In the last case the offset is 0.22833 mV
// against a limit of 0.2: the unrounded value is judged, though both appear as 0.2 in the message.
INSTANTIATE_TEST_SUITE_P(
    Limits, AnalyzeRefusedCalibration,
    ::testing::Values(
        // 0.355 mV/pH: read with it, the EP's -14 mV would be pH 47.
        RefusedCalibrationCase{"slope_of_a_dead_electrode",
                               {"--ph-calibration", "4:1.065,7:0"},
                               "slope",
                               "The slope is 0.6 % of Nernst; accepted are 95 to 102 %."},
        RefusedCalibrationCase{
            "reversed",
            {"--ph-calibration", "4:-177,7:0"},
            "slope",
            "The slope is -99.7 % of Nernst (the potential rises with the pH: is the electrode "
            "connected the wrong way round?); accepted are 95 to 102 %."},
        RefusedCalibrationCase{"ninety_percent",
                               {"--ph-calibration", "4:159.73,7:0"},
                               "slope",
                               "The slope is 90.0 % of Nernst; accepted are 95 to 102 %."},
        RefusedCalibrationCase{
            "zero_point_60_mv_off",
            {"--ph-calibration", "4:237,7:60"},
            "zero_point",
            "The zero point (the potential at pH 7) is 60.0 mV; accepted are -30 to 30 mV."},
        // The middle buffer 10 mV above the line of the other two: 6.67 mV off the fitted
        // line, 0.11 pH at 59 mV/pH.
        RefusedCalibrationCase{"one_buffer_10_mv_off",
                               {"--ph-calibration", "4:177,7:10,10:-177"},
                               "buffer_residual",
                               "Buffer 2 (pH 7.00) lies 6.7 mV (0.11 pH) off the line; accepted "
                               "are at most 3 mV."},
        // A narrower limit than the electrode keeps.
        RefusedCalibrationCase{
            "narrower_zero_limit",
            {"--ph-calibration", "4.01:177.5,7.00:0.0,10.01:-178.0", "--max-zero-offset-mv", "0.2"},
            "zero_point",
            "The zero point (the potential at pH 7) is 0.2 mV; accepted are "
            "-0.2 to 0.2 mV."}),
    [](const ::testing::TestParamInfo<RefusedCalibrationCase>& param) { return param.param.what; });

// The limits given are the ones judged by and shown.
TEST_F(AnalyzeCommand, TheLimitsAreOptions) {
    const QString path = WriteCurve("curve.dat", Strong());
    const QJsonObject calibration =
        RunJson({path, "--ph-calibration", "4:237,7:70,10:-177", "--min-slope-percent", "90",
                 "--max-slope-percent", "110", "--max-zero-offset-mv", "80",
                 "--max-buffer-residual-mv", "7"},
                4)["calibration"]
            .toObject();
    // 414 mV over 6 pH: 69 mV/pH, 116.6 %; 43.33 mV at pH 7; the middle buffer 26.7 mV off.
    EXPECT_FALSE(calibration["accepted"].toBool());
    // Both failures are listed, slope first. The zero point, 43.33 mV off, would break the default
    // limit of 30 mV, so its absence here shows that the 80 mV given on the command line was used.
    EXPECT_EQ(calibration["failed_limits"].toArray(), (QJsonArray{"slope", "buffer_residual"}));
    EXPECT_EQ(calibration["limits"].toObject(), (QJsonObject{{"min_slope_percent", 90},
                                                             {"max_slope_percent", 110},
                                                             {"max_zero_offset_mv", 80},
                                                             {"max_buffer_residual_mv", 7}}));
    EXPECT_EQ(calibration["accepted_slope_percent"].toArray(), (QJsonArray{90, 110}));
    // The middle buffer is at 70 mV and the line passes 43.33 mV at pH 7, so the residual is 26.67
    // mV, or 80/3. Divided by the slope of 69 mV per pH it becomes the same distance in pH, about
    // 0.39.
    EXPECT_NEAR(calibration["max_residual_mv"].toDouble(), 80.0 / 3.0, 1e-9);
    EXPECT_NEAR(calibration["max_residual_ph"].toDouble(), 80.0 / 3.0 / 69.0, 1e-9);
    // The defaults, when none is given.
    EXPECT_EQ(RunJson({path, "--ph-calibration", "4:177,7:0"})["calibration"].toObject()["limits"],
              (QJsonObject{{"min_slope_percent", 95},
                           {"max_slope_percent", 102},
                           {"max_zero_offset_mv", 30},
                           {"max_buffer_residual_mv", 3}}));
}

// Buffers named from a set are taken at the buffers' temperature: the technical set at 20 C
// is 4.00, 7.02 and 10.06. The least-squares line through (4.00, 177.5), (7.02, 0.0) and
// (10.06, -178.0): mean pH 7.026667, mean potential -0.166667 mV, Sxx 18.361867, Sxy
// -1077.1667, so -58.66324 mV/pH, 100.9 % of 58.16565 (0.198416 x 293.15), and 1.39769 mV at
// pH 7.
TEST_F(AnalyzeCommand, BuffersNamedFromASetAreReadAtTheirTemperature) {
    const QString path = WriteCurve("curve.dat", Strong());
    const QStringList args = {path,
                              "--ph-calibration",
                              "4.01:177.5,7.00:0.0,10.01:-178.0",
                              "--buffer-set",
                              "tech",
                              "--temperature",
                              "20"};
    // The same readings typed without a set give -59.24987 mV per pH, as in the three-buffer case
    // above. The slope expected here is -58.66325, so the test can tell whether the fit used the
    // table's values for 20 C or the nominal ones.
    const QJsonObject calibration = RunJson(args)["calibration"].toObject();
    EXPECT_EQ(calibration["buffer_set"].toString(), "tech");
    const QJsonArray buffers = calibration["buffers"].toArray();
    ASSERT_EQ(buffers.size(), 3);
    const double nominal[] = {4.01, 7.00, 10.01};
    const double used[] = {4.00, 7.02, 10.06};
    for (qsizetype i = 0; i < 3; ++i) {
        // Both values are reported for each buffer: the nominal pH that was typed to name it, and
        // the pH it has at the given temperature, which is the one fitted.
        EXPECT_EQ(buffers[i]["nominal_ph"].toDouble(), nominal[i]);
        EXPECT_NEAR(buffers[i]["ph"].toDouble(), used[i], 1e-12);
    }
    EXPECT_NEAR(calibration["slope_mv_per_ph"].toDouble(), -58.66325, 1e-4);
    EXPECT_NEAR(calibration["slope_percent"].toDouble(), 100.8554, 1e-3);
    EXPECT_NEAR(calibration["zero_point_mv"].toDouble(), 1.39769, 1e-4);
    EXPECT_TRUE(calibration["accepted"].toBool());
    // Typed as they are, the values are the pH.
    EXPECT_EQ(RunJson({path, "--ph-calibration", "4.01:177.5,7.00:0.0"})["calibration"]
                  .toObject()["buffer_set"]
                  .toString(),
              "custom");
}

// A sample warmer than the buffers is read with the slope at its temperature, about the zero
// point: 59 mV/pH at 25 C is 59 x 310.15 / 298.15 = 61.37464 mV/pH at 37 C.
TEST_F(AnalyzeCommand, TheSampleTemperatureScalesTheSlope) {
    const QString path = WriteCurve("curve.dat", Strong());
    const Output output =
        Run({path, "--ph-calibration", "4:177,7:0", "--sample-temperature", "37"});
    ASSERT_EQ(output.exitCode, 0) << output.err;
    // The line about the sample comes fourth, after the EP, the titrant used and the calibration.
    EXPECT_EQ(Lines(output.out)[3], "Sample at 37 C: slope -61.37 mV/pH");
    const QJsonObject json =
        RunJson({path, "--ph-calibration", "4:177,7:0", "--sample-temperature", "37"});
    const QJsonObject calibration = json["calibration"].toObject();
    EXPECT_EQ(calibration["sample_temperature_c"].toDouble(), 37.0);
    EXPECT_NEAR(calibration["sample_slope_mv_per_ph"].toDouble(), -61.374644, 1e-6);
    const QJsonObject ep = json["endpoints"][0].toObject();
    // The buffers put the zero point at 0 mV, so the formula needs no offset. The correction is
    // small but visible: at -14.12 mV the sample at 37 C reads 7 + 14.12 / 61.375 = 7.230, where
    // the slope at 25 C would give 7.239.
    EXPECT_NEAR(ep["ph"].toDouble(), 7.0 + ep["potential_mv"].toDouble() / -61.374644, 1e-6);
    // Without it the sample has the buffers' temperature.
    EXPECT_EQ(RunJson({path, "--ph-calibration", "4:177,7:0", "--temperature", "30"})["calibration"]
                  .toObject()["sample_temperature_c"]
                  .toDouble(),
              30.0);
}

// The recognition options reach the search: the diprotic acid's EPs at 25 and 50 ml, the
// second with 81 mV/ml at its steepest.
struct RecognitionCase {
    // The volumes are the EPs that should remain under the options, in order; an empty list means
    // none. The tolerance depends on the method, since the parabola is far coarser than the fit.
    const char* what;
    QStringList args;
    std::vector<double> volumesMl;
    const char* method;
    double toleranceMl;
};

void PrintTo(const RecognitionCase& c, std::ostream* os) {
    *os << c.what;
}

class AnalyzeRecognition : public AnalyzeCommand,
                           public ::testing::WithParamInterface<RecognitionCase> {};

// An empty list of volumes still tests something: RunJson demands exit status 0, so options that
// leave no EP at all are not treated as an error.
TEST_P(AnalyzeRecognition, ReportsTheEpsTheOptionsAskFor) {
    const RecognitionCase& c = GetParam();
    const QString path = WriteCurve("curve.dat", Diprotic(3.0, 8.0));
    const QJsonArray endpoints = RunJson(QStringList{path} + c.args)["endpoints"].toArray();
    ASSERT_EQ(endpoints.size(), static_cast<qsizetype>(c.volumesMl.size()));
    for (qsizetype i = 0; i < endpoints.size(); ++i) {
        EXPECT_NEAR(endpoints[i]["volume_ml"].toDouble(), c.volumesMl[static_cast<std::size_t>(i)],
                    c.toleranceMl);
        EXPECT_EQ(endpoints[i]["method"].toString(), c.method);
    }
}

// The windows and the slope limit each remove one of two EPs: the second jump, at most 81 mV/ml,
// falls below a limit of 100, while the first stays above it. One window is written as
// "--window=0:30", so both ways of joining an option and its value are used. The parabola's
// tolerance of 0.05 ml is half the 0.1 ml between points.
INSTANTIATE_TEST_SUITE_P(
    Options, AnalyzeRecognition,
    ::testing::Values(
        RecognitionCase{"defaults", {}, {25.0, 50.0}, "fit", kEpToleranceMl},
        RecognitionCase{
            "window_on_the_second", {"--window", "40:60"}, {50.0}, "fit", kEpToleranceMl},
        RecognitionCase{"window_on_the_first", {"--window=0:30"}, {25.0}, "fit", kEpToleranceMl},
        RecognitionCase{
            "steeper_than_the_second", {"--min-slope", "100"}, {25.0}, "fit", kEpToleranceMl},
        RecognitionCase{"higher_jump_than_any", {"--min-jump", "1000"}, {}, "fit", 0.0},
        // The parabola can only say which interval holds a sharp jump.
        RecognitionCase{"parabola", {"--method", "parabola"}, {25.0, 50.0}, "parabola", 0.05}),
    [](const ::testing::TestParamInfo<RecognitionCase>& param) { return param.param.what; });

TEST_F(AnalyzeCommand, SaysSoWhenThereIsNoEp) {
    std::string line;
    std::string text;
    // A straight line: 1 mV per ml from 100 mV at 0 ml to 199 mV at 99 ml. The slope is the same
    // throughout, so there is no steepest place that could count as an EP.
    for (int i = 0; i < 100; ++i) {
        text += std::to_string(i) + ".000 " + std::to_string(100 + i) + ".000\r\n";
    }
    const QString path = Write("flat.dat", text);

    // Nothing asked for beyond the EPs: finding none is an answer.
    Output output = Run({path});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(output.out, "No endpoint found.\n");
    // A result asked for, and no EP to compute it from: said, and not a success.
    output = Run({path, "--sample-ml", "50"});
    EXPECT_EQ(output.exitCode, kNotComputed);
    EXPECT_EQ(output.out, "No endpoint found.\n");
    EXPECT_EQ(output.err,
              "quorvane-cli analyze: no result: There is no EP1: the curve has 0 EPs.\n");

    // A calibration was asked for and could be given, so the status stays 0 although there is no
    // EP to read a pH at.
    output = Run({path, "--ph-calibration", "4:177,7:0"});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(output.out,
              "No endpoint found.\nCalibration: slope 99.7 % of Nernst at 25 C, zero point 0.0 "
              "mV\n");

    QJsonObject json = RunJson({path});
    EXPECT_TRUE(json["endpoints"].isArray());
    EXPECT_TRUE(json["endpoints"].toArray().isEmpty());
    // Without an EP and without a request for a result, "result" is null. Once a result is asked
    // for, as in the run below, it becomes an object that holds the error. A reader of the JSON
    // can thus tell "not asked" from "asked and not possible".
    EXPECT_TRUE(json["result"].isNull());
    EXPECT_FALSE(json.contains("calibration"));
    json = RunJson({path, "--sample-ml", "50"}, kNotComputed);
    EXPECT_EQ(json["result"].toObject()["error"].toString(),
              "There is no EP1: the curve has 0 EPs.");
}

// A data file that is not one is refused as plot refuses it: its line, exit 1, nothing on
// standard output.
struct FileCase {
    const char* what;
    const char* text;  // nullptr: no such file; "/": a folder
    // What must follow the path directly. The text may stop in the middle of a line, as in ":
    // cannot open: ", where the system's own reason comes after it and is not pinned.
    const char* message;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.what;
}

class AnalyzeFile : public AnalyzeCommand, public ::testing::WithParamInterface<FileCase> {};

// Sets up one of three situations from the case's text: no file, a folder in the file's place, or
// a file with that content. Each is tried with and without --json, because a refusal must look the
// same in both modes: plain text on standard error and nothing on standard output.
TEST_P(AnalyzeFile, IsRefusedWithItsLine) {
    const FileCase& c = GetParam();
    QString path = dir_.filePath("data.dat");
    if (c.text == nullptr) {
        path = dir_.filePath("missing.dat");
    } else if (std::string(c.text) == "/") {
        ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.dat"));
        path = dir_.filePath("folder.dat");
    } else {
        Write("data.dat", c.text);
    }
    for (const QStringList& extra : {QStringList{}, QStringList{"--json"}}) {
        const Output output = Run(QStringList{path} + extra);
        EXPECT_EQ(output.exitCode, 1);
        EXPECT_EQ(output.out, "");
        const std::string line = path.toStdString() + c.message;
        const std::size_t at = output.err.find(line);
        // The message has to begin a line, so it must stand at the very start or right after a
        // line feed. The test for npos comes before the index at - 1, which would otherwise point
        // far outside the string.
        EXPECT_TRUE(at == 0 || (at != std::string::npos && output.err[at - 1] == '\n'))
            << output.err;
    }
}

// The number after the first colon is the line in the file, counted from 1: "3x0" stands on the
// third line. In the decimal-comma case the whole field "0,5" is quoted back, which shows that a
// comma is not taken as a separator between the two numbers.
INSTANTIATE_TEST_SUITE_P(
    Faults, AnalyzeFile,
    ::testing::Values(
        FileCase{"bad_number", "0 210\r\n0.5 260\r\n1.0 3x0\r\n", ":3: '3x0' is not a number\n"},
        FileCase{"decimal_comma", "0 210\n0,5 260\n", ":2: '0,5' is not a number\n"},
        FileCase{"one_number", "0 210\n0.5\n", ":2: expected two numbers, found one\n"},
        FileCase{"empty", "", ": no points: the file is empty\n"},
        FileCase{"missing", nullptr, ": cannot open: "},
        FileCase{"folder", "/", ": is a directory, not a regular file"}),
    [](const ::testing::TestParamInfo<FileCase>& param) { return param.param.what; });

// Options that are not what they should be: one line that names the option, the usage, exit
// 2, nothing on standard output. "FILE" stands for a good data file.
struct OptionCase {
    // There is no name field here: the arguments themselves serve as the description when a case
    // fails.
    QStringList args;
    const char* message;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.args.join(' ').toStdString();
}

class AnalyzeOption : public AnalyzeCommand, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(AnalyzeOption, IsRefusedWithUsage) {
    const QString path = WriteCurve("curve.dat", Strong());
    QStringList args = GetParam().args;
    // The pattern is anchored at both ends, so only an argument that is exactly "FILE" is
    // replaced, not one that merely contains the word. The file is a good one; whatever the
    // program objects to must then be in the options.
    args.replaceInStrings(QRegularExpression("^FILE$"), path);
    const Output output = Run(args);
    EXPECT_EQ(output.exitCode, 2);
    EXPECT_EQ(output.out, "");
    const std::string line = std::string("quorvane-cli analyze: ") + GetParam().message + "\n";
    // The message is looked for together with its line feed, so nothing may follow it on the line.
    // The usage text is looked for separately, since its full wording is not pinned.
    EXPECT_NE(output.err.find(line), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("Usage: quorvane-cli analyze DATAFILE"), std::string::npos);
}

// No name generator is given, so GoogleTest numbers these cases by position, and one inserted in
// the middle renames those after it. Lists are split at commas before their items are judged:
// "8,2pH" is refused because of its first item, "8". Ten results are allowed, so the eleventh,
// "EP2", is the one named. The lower slope limit is checked against the upper limit in force: 102
// by default, so 103 fails, or 95.5 when given, so 96 fails.
INSTANTIATE_TEST_SUITE_P(
    Bad, AnalyzeOption,
    ::testing::Values(
        OptionCase{{"FILE", "--titrant", "1,5"},
                   "--titrant '1,5': not a decimal number (write it like 1.5)"},
        OptionCase{{"FILE", "--titrant", "1e-1"},
                   "--titrant '1e-1': not a decimal number (write it like 1.5)"},
        OptionCase{{"FILE", "--titrant", "0"}, "--titrant '0': must be above zero"},
        OptionCase{{"FILE", "--titer", "0.98x"},
                   "--titer '0.98x': not a decimal number (write it like 1.5)"},
        OptionCase{{"FILE", "--blank", "-0.1"}, "--blank '-0.1': must be zero or more"},
        OptionCase{{"FILE", "--ratio", "0"}, "--ratio '0': must be above zero"},
        OptionCase{{"FILE", "--titer", "1", "--titer", "0.9"}, "--titer is given more than once"},
        OptionCase{{"FILE", "--window", "5"}, "--window '5': expected START:END in ml, like 10:30"},
        OptionCase{{"FILE", "--window", "10:"},
                   "--window '10:': expected START:END in ml, like 10:30"},
        OptionCase{{"FILE", "--window", "30:10"}, "--window '30:10': ends before it starts"},
        OptionCase{{"FILE", "--min-slope", "abc"},
                   "--min-slope 'abc': not a decimal number (write it like 1.5)"},
        OptionCase{{"FILE", "--min-jump", "-5"}, "--min-jump '-5': must be between 0 and 100000"},
        OptionCase{{"FILE", "--method", "spline"}, "--method 'spline': expected fit or parabola"},
        OptionCase{{"FILE", "--ep", "0"}, "--ep '0': must be between 1 and 1000"},
        OptionCase{{"FILE", "--ep", "1.5"}, "--ep '1.5': not a whole number"},
        OptionCase{{"FILE", "--sample-ml", "50", "--sample-g", "2"},
                   "--sample-g '2': give either --sample-ml or --sample-g, not both"},
        OptionCase{{"FILE", "--sample-ml", "-50"}, "--sample-ml '-50': must be above zero"},
        OptionCase{{"FILE", "--molar-mass", "36.46"},
                   "--molar-mass '36.46': needs a sample size (--sample-ml or --sample-g)"},
        OptionCase{{"FILE", "--ph-calibration", "7:0"},
                   "--ph-calibration '7:0': A calibration takes 2 to 5 buffers, not 1."},
        OptionCase{{"FILE", "--ph-calibration", "7:0,7:1"},
                   "--ph-calibration '7:0,7:1': Buffers 1 and 2 have the same pH (7)."},
        OptionCase{{"FILE", "--ph-calibration", "1:350,4:177,7:0,9:-118,10:-177,12:-295"},
                   "--ph-calibration '1:350,4:177,7:0,9:-118,10:-177,12:-295': A calibration "
                   "takes 2 to 5 buffers, not 6."},
        OptionCase{{"FILE", "--ph-calibration", "4,01:177,7:0"},
                   "--ph-calibration '4,01:177,7:0': expected PH:MV pairs separated by commas, "
                   "like 4.01:177,7:0"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,"},
                   "--ph-calibration '4:177,': expected PH:MV pairs separated by commas, like "
                   "4.01:177,7:0"},
        OptionCase{{"FILE", "--temperature", "20"},
                   "--temperature '20': needs --ph-calibration (it is the buffers' temperature)"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0", "--temperature", "120.5"},
                   "--temperature '120.5': must be between 0 and 100"},
        OptionCase{{"FILE", "--result", "XP1"},
                   "--result 'XP1': 'XP1' is not a formula: write EP1, FP1, EP2-EP1, FP2-FP1 or "
                   "blank-EP1"},
        OptionCase{{"FILE", "--result", "EP1:mg/L2"},
                   "--result 'EP1:mg/L2': unknown unit 'mg/L2' (mol/l, mmol/l, g/l, mg/l, mmol/g, "
                   "%, ppm)"},
        OptionCase{{"FILE", "--result", "EP1::11", "--sample-ml", "5"},
                   "--result 'EP1::11': decimals '11': must be between 0 and 10"},
        OptionCase{{"FILE", "--result", "FP1"},
                   "--result 'FP1': there is no FP1: --fixed gives 0 targets"},
        OptionCase{{"FILE", "--fixed", "8mV", "--result", "EP1", "--result", "FP2-FP1"},
                   "--result 'FP2-FP1': there is no FP2: --fixed gives 1 target"},
        OptionCase{{"FILE", "--result", "EP1", "--ep", "2"},
                   "--ep '2': give either --ep or --result, not both"},
        OptionCase{{"FILE", "--result", "EP1", "--result", "EP1", "--result", "EP1", "--result",
                    "EP1",  "--result", "EP1", "--result", "EP1", "--result", "EP1", "--result",
                    "EP1",  "--result", "EP1", "--result", "EP1", "--result", "EP2"},
                   "--result 'EP2': at most 10 results"},
        OptionCase{{"FILE", "--unit", "kg"},
                   "--unit 'kg': unknown unit 'kg' (mol/l, mmol/l, g/l, mg/l, mmol/g, %, ppm)"},
        OptionCase{{"FILE", "--unit", "mg/l"}, "--unit 'mg/l': mg/l needs --sample-ml"},
        OptionCase{{"FILE", "--unit", "mg/l", "--sample-ml", "5"},
                   "--unit 'mg/l': mg/l needs --molar-mass"},
        OptionCase{{"FILE", "--unit", "%", "--sample-ml", "5", "--molar-mass", "1"},
                   "--unit '%': % needs --sample-g"},
        OptionCase{{"FILE", "--result", "EP1:ppm"},
                   "--result 'EP1:ppm': ppm needs --sample-ml or --sample-g"},
        OptionCase{{"FILE", "--decimals", "2"},
                   "--decimals '2': decimals are a content's, which needs --sample-ml or "
                   "--sample-g"},
        OptionCase{{"FILE", "--decimals", "11", "--sample-ml", "5"},
                   "--decimals '11': must be between 0 and 10"},
        OptionCase{{"FILE", "--decimals", "1.5"}, "--decimals '1.5': not a whole number"},
        OptionCase{{"FILE", "--fixed", "8,2pH"},
                   "--fixed '8,2pH': '8' is not a target: write it like 8.2pH or 250mV"},
        OptionCase{{"FILE", "--fixed", "8.2pH"},
                   "--fixed '8.2pH': a pH target needs --ph-calibration"},
        OptionCase{{"FILE", "--fixed", "250mV", "--fixed", "100mV"},
                   "--fixed is given more than once"},
        OptionCase{{"FILE", "--density", "1.02"},
                   "--density '1.02': is the density of a sample measured in ml (--sample-ml)"},
        OptionCase{{"FILE", "--density", "0", "--sample-ml", "5"},
                   "--density '0': must be above zero"},
        OptionCase{{"FILE", "--buffer-set", "tech"},
                   "--buffer-set 'tech': needs --ph-calibration (it names the buffers of the "
                   "calibration)"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0", "--buffer-set", "merck"},
                   "--buffer-set 'merck': expected one of tech, din, nist"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0", "--buffer-set", "tech"},
                   "--ph-calibration '4:177,7:0': pH 4 is not a buffer of the tech set (4.01, "
                   "7.00, 10.01)."},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0,10.01:-177", "--buffer-set", "din"},
                   "--ph-calibration '4:177,7:0,10.01:-177': pH 10.01 is not a buffer of the din "
                   "set (4.00, 7.00, 9.00)."},
        OptionCase{
            {"FILE", "--ph-calibration", "4:177,7:0", "--buffer-set", "din", "--temperature", "2"},
            "--temperature '2': the din buffers' table covers 5 to 50 C"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0", "--buffer-set", "din", "--buffer-set",
                    "nist"},
                   "--buffer-set is given more than once"},
        OptionCase{{"FILE", "--sample-temperature", "37"},
                   "--sample-temperature '37': needs --ph-calibration (it is the sample's "
                   "temperature for the calibration's slope)"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0", "--sample-temperature", "101"},
                   "--sample-temperature '101': must be between 0 and 100"},
        OptionCase{{"FILE", "--max-zero-offset-mv", "40"},
                   "--max-zero-offset-mv '40': needs --ph-calibration (it is a limit of the "
                   "calibration)"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0", "--max-zero-offset-mv", "-1"},
                   "--max-zero-offset-mv '-1': must be between 0 and 1000"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0", "--max-buffer-residual-mv", "3,5"},
                   "--max-buffer-residual-mv '3,5': not a decimal number (write it like 1.5)"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0", "--max-slope-percent", "abc"},
                   "--max-slope-percent 'abc': not a decimal number (write it like 1.5)"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0", "--min-slope-percent", "103"},
                   "--min-slope-percent '103': is above the largest slope accepted (102 %)"},
        OptionCase{{"FILE", "--ph-calibration", "4:177,7:0", "--min-slope-percent", "96",
                    "--max-slope-percent", "95.5"},
                   "--min-slope-percent '96': is above the largest slope accepted (95.5 %)"},
        OptionCase{{"FILE", "--titrant"}, "Missing value after '--titrant'."},
        OptionCase{{"FILE", "--colour", "red"}, "Unknown option 'colour'."},
        OptionCase{{"--json"}, "expected one DATAFILE"},
        OptionCase{{"FILE", "FILE"}, "expected one DATAFILE"}));

// Results by formula, in a unit and to decimals of their own, worked by hand from the true
// equivalence volumes (the fit finds them within 0.002 ml).
struct FormulaCase {
    // Each run asks for one result. The text is compared line by line, and the JSON value under
    // jsonKey is compared unrounded, so a slip in the rounding can be told from a slip in the
    // calculation.
    const char* what;
    TitrationChemistry chemistry;
    QStringList args;
    // The result's lines as analyze prints them, inputs aside; the titrant used, to five
    // significant digits, shows the EP's last 0.002 ml, and stands as "~".
    std::vector<std::string> lines;
    const char* jsonKey;
    double value;
};

void PrintTo(const FormulaCase& c, std::ostream* os) {
    *os << c.what;
}

class AnalyzeFormula : public AnalyzeCommand, public ::testing::WithParamInterface<FormulaCase> {};

// Sorts the output before comparing it: EP lines are dropped, the "Inputs:" line is only noted as
// present, and the amount of titrant is replaced by "~". What remains must match the case's lines
// completely and in order, so an unexpected extra line also fails.
TEST_P(AnalyzeFormula, PrintsTheResultAndItsInputs) {
    const FormulaCase& c = GetParam();
    const QString path = WriteCurve("curve.dat", c.chemistry);
    const Output readable = Run(QStringList{path} + c.args);
    ASSERT_EQ(readable.exitCode, 0) << readable.err;
    std::vector<std::string> lines;
    bool inputs = false;
    for (const std::string& line : Lines(readable.out)) {
        if (line.rfind("Inputs: ", 0) == 0) {
            inputs = true;
        } else if (line.rfind("Titrant used: ", 0) == 0) {
            // Keeps the part from " mmol (" on, which names the formula. If that text were
            // missing, find would return npos and substr would throw, which GoogleTest reports as
            // a failure of this test.
            lines.push_back("Titrant used: ~" + line.substr(line.find(" mmol (")));
        } else if (line.rfind("EP", 0) != 0) {
            lines.push_back(line);
        }
    }
    EXPECT_EQ(lines, c.lines) << readable.out;
    EXPECT_TRUE(inputs) << readable.out;

    const QJsonObject json = RunJson(QStringList{path} + c.args);
    ASSERT_EQ(json["results"].toArray().size(), 1) << QJsonDocument(json).toJson().toStdString();
    EXPECT_TRUE(json["result"].isNull()) << "the formula takes the place of --ep's result";
    const QJsonObject result = json["results"][0].toObject();
    EXPECT_FALSE(result.contains("error"));
    EXPECT_NEAR(result[c.jsonKey].toDouble(), c.value, kResultRelTolerance * c.value);
}

// A --result has up to three parts, formula, unit and decimals, as in "EP2-EP1:mmol/l:1"; unit and
// decimals can also come from --unit and --decimals. In a back titration the EP is taken from the
// blank, the reverse of the usual order. With --unit alone no formula is written, but the answer
// still arrives in "results", and "result" is null as for the others.
INSTANTIATE_TEST_SUITE_P(
    Worked, AnalyzeFormula,
    ::testing::Values(
        // The diprotic acid's second step, 50 - 25 = 25 ml: 2.5 mmol in 50 ml, 0.05 mol/l,
        // 50 mmol/l.
        FormulaCase{"second_step",
                    Diprotic(3.0, 8.0),
                    {"--result", "EP2-EP1", "--sample-ml", "50", "--decimals", "4"},
                    {"Titrant used: ~ mmol (EP2 - EP1)", "Content: 0.0500 mol/l"},
                    "content_mol_per_l",
                    0.05},
        FormulaCase{"second_step_mmol_per_l",
                    Diprotic(3.0, 8.0),
                    {"--result", "EP2-EP1:mmol/l:1", "--sample-ml", "50"},
                    {"Titrant used: ~ mmol (EP2 - EP1)", "Content: 50.0 mmol/l"},
                    "content_mmol_per_l",
                    50.0},
        // A back titration: 60 ml blank, EP 50 ml: 10 ml x 0.1 mol/l = 1 mmol, half as much
        // CaCO3, 0.5 mmol x 100.09 = 50.045 mg in 2 g: 2.50225 %.
        FormulaCase{"back_titration",
                    Strong(),
                    {"--result", "blank-EP1", "--blank", "60", "--ratio", "0.5", "--sample-g", "2",
                     "--molar-mass", "100.09", "--unit", "%", "--decimals", "2"},
                    {"Titrant used: ~ mmol (blank - EP1)", "Content: 2.50 % by mass"},
                    "content_percent",
                    2.50225},
        // --unit alone: the result from --ep in that unit. 5 mmol HCl x 36.46 = 182.3 mg in
        // 50 ml: 3646 mg/l.
        FormulaCase{
            "unit_for_the_ep",
            Strong(),
            {"--unit", "mg/l", "--decimals", "0", "--sample-ml", "50", "--molar-mass", "36.46"},
            {"Titrant used: ~ mmol (EP1)", "Content: 3646 mg/l"},
            "content_mg_per_l",
            3646.0},
        // At 1.02 g/ml the 50 ml weigh 51 g: 182.3 mg / 0.051 kg = 3574.51 mg/kg.
        FormulaCase{"ppm_with_a_density",
                    Strong(),
                    {"--result", "EP1:ppm:1", "--sample-ml", "50", "--molar-mass", "36.46",
                     "--density", "1.02"},
                    {"Titrant used: ~ mmol (EP1)", "Content: 3574.5 ppm"},
                    "content_ppm",
                    3574.5098}),
    [](const ::testing::TestParamInfo<FormulaCase>& param) { return param.param.what; });

// Fixed endpoints on a hand-made curve: the electrode reads 59.16 mV per pH through 0 mV at
// pH 7, and the points at 0, 2 and 4 ml stand at pH 9, 8 and 4. pH 8.2 lies 0.8 of the way
// from 0 to 2 ml (1.6 ml); pH 4.5 0.875 of the way from 2 to 4 ml (3.75 ml); 0 mV a quarter of
// the way from 2 to 4 ml (2.5 ml). The m alkalinity from FP2 in 100 ml with 0.02 mol/l HCl:
// 0.075 mmol, 0.0375 mmol CaCO3, 3.753375 mg: 37.5 mg/l.
TEST_F(AnalyzeCommand, FixedEndpointsOnAHandMadeCurve) {
    // Three points are too few to yield an EP by recognition, which is why the text still starts
    // with "No endpoint found."; fixed endpoints are located all the same. The calibration puts
    // 177.48 mV at pH 4 and 0 mV at pH 7, exactly 59.16 mV per pH, so the targets convert to round
    // positions on the curve.
    const QString path = Write("alkalinity.dat", "0 -118.32\r\n2 -59.16\r\n4 177.48\r\n");
    const QStringList calibration = {"--ph-calibration", "4:177.48,7:0"};
    // The names FP1, FP2 and FP3 follow the order in which the targets are typed, not their
    // volumes: FP3, at 2.500 ml, lies before FP2, at 3.750 ml. pH 8.2 converts to -1.2 x 59.16 =
    // -70.992 mV, shown as -71.0.
    Output output = Run(QStringList{path, "--fixed", "8.2pH,4.5pH,0mV"} + calibration);
    ASSERT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(Lines(output.out),
              (std::vector<std::string>{
                  "No endpoint found.", "FP1 (pH 8.20): 1.600 ml, -71.0 mV",
                  "FP2 (pH 4.50): 3.750 ml, 147.9 mV", "FP3 (0.0 mV): 2.500 ml, 0.0 mV",
                  "Calibration: slope 100.0 % of Nernst at 25 C, zero point 0.0 mV"}));

    output =
        Run(QStringList{path, "--fixed", "8.2pH,4.5pH", "--result", "FP2:mg/l:1", "--titrant",
                        "0.02", "--ratio", "0.5", "--sample-ml", "100", "--molar-mass", "100.09"} +
            calibration);
    ASSERT_EQ(output.exitCode, 0) << output.err;
    const std::vector<std::string> lines = Lines(output.out);
    // No EP, two fixed endpoints, titrant, content, inputs and calibration make seven lines. The
    // titrant is 3.75 ml x 0.02 mol/l = 0.075 mmol, shown as 0.075000 because leading zeros are
    // not significant digits.
    ASSERT_EQ(lines.size(), 7u) << output.out;
    EXPECT_EQ(lines[3], "Titrant used: 0.075000 mmol (FP2)");
    EXPECT_EQ(lines[4], "Content: 37.5 mg/l");
    EXPECT_EQ(lines[5],
              "Inputs: FP2 less the blank: 3.750 - 0.000 = 3.750 ml; titrant 0.02 mol/l, titer "
              "1; 0.5 mol sample per mol titrant; sample 100 ml; molar mass 100.09 g/mol");

    // 300 mV lies above the curve's highest reading, 177.48 mV, so the second target is never
    // crossed. That makes the status 4, while the first target is still answered in full. For the
    // one not reached the volume is null and an error gives the range the curve covers.
    const QJsonObject json =
        RunJson(QStringList{path, "--fixed", "8.2pH,300mV"} + calibration, kNotComputed);
    const QJsonArray fixed = json["fixed_endpoints"].toArray();
    ASSERT_EQ(fixed.size(), 2);
    EXPECT_EQ(fixed[0]["name"].toString(), "FP1");
    EXPECT_EQ(fixed[0]["target"].toDouble(), 8.2);
    EXPECT_EQ(fixed[0]["unit"].toString(), "pH");
    EXPECT_TRUE(fixed[0]["reached"].toBool());
    EXPECT_NEAR(fixed[0]["volume_ml"].toDouble(), 1.6, 1e-9);
    EXPECT_NEAR(fixed[0]["potential_mv"].toDouble(), -70.992, 1e-9);
    EXPECT_EQ(fixed[1]["unit"].toString(), "mV");
    EXPECT_FALSE(fixed[1]["reached"].toBool());
    EXPECT_TRUE(fixed[1]["volume_ml"].isNull());
    EXPECT_EQ(fixed[1]["error"].toString(),
              "FP2 (300.0 mV) not reached: the curve stays between -118.3 and 177.5 mV.");
}

// A refused calibration gives no pH, so a pH target cannot be evaluated; a potential target
// needs no calibration and is still located (0 mV a quarter of the way from 2 to 4 ml). The
// status is 4 for both reasons, and a result from --ep that cannot be given keeps its 1.
TEST_F(AnalyzeCommand, APhTargetWithARefusedCalibrationCannotBeEvaluated) {
    const QString path = Write("alkalinity.dat", "0 -118.32\r\n2 -59.16\r\n4 177.48\r\n");
    // These buffers give a sound slope, (237 - 60) / 3 = 59 mV per pH, but put the zero point 60
    // mV off where 30 is accepted. The calibration is therefore refused, not malformed: a
    // malformed one would end with status 2 before any analysis.
    const QStringList refused = {"--ph-calibration", "4:237,7:60"};
    const Output output = Run(QStringList{path, "--fixed", "8.2pH,0mV"} + refused);
    EXPECT_EQ(output.exitCode, kNotComputed) << output.err;
    // The whole of standard error is compared, so the order counts: first why the calibration was
    // refused, then which target cannot be evaluated because of it. The 0 mV target causes no
    // message.
    EXPECT_EQ(output.err,
              "quorvane-cli analyze: no pH: the calibration is outside its limits: The zero "
              "point (the potential at pH 7) is 60.0 mV; accepted are -30 to 30 mV.\n"
              "quorvane-cli analyze: FP1 (pH 8.20) cannot be evaluated: the pH calibration in "
              "use gives no pH.\n");
    const std::vector<std::string> lines = Lines(output.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FP2 (0.0 mV): 2.500 ml, 0.0 mV"), lines.end())
        << output.out;

    const QJsonObject json =
        RunJson(QStringList{path, "--fixed", "8.2pH,0mV"} + refused, kNotComputed);
    const QJsonArray fixed = json["fixed_endpoints"].toArray();
    ASSERT_EQ(fixed.size(), 2);
    EXPECT_FALSE(fixed[0]["reached"].toBool());
    EXPECT_EQ(fixed[0]["error"].toString(),
              "FP1 (pH 8.20) cannot be evaluated: the pH calibration in use gives no pH.");
    EXPECT_NEAR(fixed[1]["volume_ml"].toDouble(), 2.5, 1e-9);
    EXPECT_FALSE(json["calibration"].toObject()["accepted"].toBool());

    const QString strong = WriteCurve("curve.dat", Strong());
    // The strong acid has one EP, so the second one asked for does not exist, and the calibration
    // is refused as well. Two reasons for an incomplete answer together still give the one status
    // 4.
    EXPECT_EQ(Run(QStringList{strong, "--ep", "2"} + refused).exitCode, kNotComputed);
}

// What was asked for and cannot be computed: the rest is still printed, standard error says
// why, the exit status is 4. A result from --ep alone keeps its status 1 (above).
struct NotComputedCase {
    const char* what;
    QStringList args;
    const char* stderrLine;  // its start
};

void PrintTo(const NotComputedCase& c, std::ostream* os) {
    *os << c.what;
}

class AnalyzeNotComputed : public AnalyzeCommand,
                           public ::testing::WithParamInterface<NotComputedCase> {};

// The curve's single EP must be shown in each of these cases, in both outputs. The check on
// standard error looks for the start of a message only, because some of the messages go on with a
// fitted volume whose last digits are not fixed here.
TEST_P(AnalyzeNotComputed, SaysWhyAndExitsWithFour) {
    const NotComputedCase& c = GetParam();
    const QString path = WriteCurve("curve.dat", Strong());
    const Output output = Run(QStringList{path} + c.args);
    EXPECT_EQ(output.exitCode, kNotComputed) << output.err;
    EXPECT_EQ(ReadableEps(output.out).size(), 1u) << output.out;
    EXPECT_NE(output.err.find(std::string("quorvane-cli analyze: ") + c.stderrLine),
              std::string::npos)
        << output.err;
    const QJsonObject json = RunJson(QStringList{path} + c.args, kNotComputed);
    EXPECT_EQ(json["endpoints"].toArray().size(), 1);
}

// Three of the cases fail because a difference of volumes would be negative: a potential of 300 mV
// is passed before the EP, a blank of 40 ml less an EP at 50 ml gives -10, and an EP at 50 ml less
// a blank of 60 ml gives -10 too. The 2000 mV target lies above the whole curve; it gives status 4
// by itself, and also when a result depends on it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzeNotComputed,
    ::testing::Values(NotComputedCase{"no_such_ep",
                                      {"--result", "EP2"},
                                      "no result: There is no EP2: the curve has 1 EP.\n"},
                      NotComputedCase{"steps_backwards",
                                      {"--result", "FP1-EP1", "--fixed", "300mV"},
                                      "no result: FP1 ("},
                      NotComputedCase{"back_titration_ep_after_the_blank",
                                      {"--result", "blank-EP1", "--blank", "40"},
                                      "no result: EP1 (50"},
                      NotComputedCase{"direct_titration_blank_after_the_ep",
                                      {"--unit", "mol/l", "--blank", "60", "--sample-ml", "50"},
                                      "no result: The EP (50"},
                      NotComputedCase{"fixed_endpoint_not_reached",
                                      {"--fixed", "2000mV"},
                                      "FP1 (2000.0 mV) not reached: the curve stays between "},
                      NotComputedCase{"result_from_a_fixed_endpoint_not_reached",
                                      {"--fixed", "2000mV", "--result", "FP1"},
                                      "no result: FP1 (2000.0 mV) not reached: "}),
    [](const ::testing::TestParamInfo<NotComputedCase>& param) { return param.param.what; });

// A decimal comma in the environment changes nothing: not the numbers read from the options,
// not the numbers written, not the messages.
struct LocaleCase {
    const char* what;
    QStringList args;
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.what;
}

class AnalyzeLocale : public AnalyzeCommand, public ::testing::WithParamInterface<LocaleCase> {};

// Runs the same command under two locales and requires equal status, output and errors, character
// for character. No value is checked here, because the other tests do that under the first locale.
TEST_P(AnalyzeLocale, GivesTheSameOutputUnderADecimalComma) {
    const QString path = WriteCurve("curve.dat", Diprotic(3.0, 8.0));
    const QStringList args = QStringList{path} + GetParam().args;
    const Output plain = Run(args);
    const Output comma = Run(args, "de_DE.UTF-8");
    EXPECT_EQ(comma.exitCode, plain.exitCode);
    EXPECT_EQ(comma.out, plain.out);
    EXPECT_EQ(comma.err, plain.err);
    // A guard for the comparison itself: two outputs without a single decimal point would agree in
    // any locale and prove nothing.
    EXPECT_NE((plain.out + plain.err).find('.'), std::string::npos) << plain.out;
}

// Between them the cases cover the text, the JSON, results that cannot be given and an option that
// is refused, since each of these writes numbers. Nearly all of the numeric arguments with a
// fraction would change their meaning if read with a decimal comma: "60.5" could be cut to 60, for
// example.
INSTANTIATE_TEST_SUITE_P(
    Outputs, AnalyzeLocale,
    ::testing::Values(
        LocaleCase{
            "readable",
            {"--ratio", "0.5", "--ep", "2", "--sample-ml", "49.5", "--molar-mass", "98.08",
             "--ph-calibration", "4.01:177.5,7.00:0.0,10.01:-178.0", "--temperature", "22.5"}},
        LocaleCase{"json",
                   {"--json", "--titer", "0.987", "--blank", "0.05", "--sample-g", "1.25",
                    "--molar-mass", "90.08", "--ph-calibration", "4.01:165.5,7.00:0.0"}},
        LocaleCase{"recognition",
                   {"--window", "20.5:30.5", "--min-slope", "75.5", "--min-jump", "40.5",
                    "--method", "parabola"}},
        LocaleCase{"refused_result", {"--blank", "60.5", "--json"}},
        LocaleCase{"formulas",
                   {"--result", "EP2-EP1:mg/l:2", "--result", "FP1:ppm:3", "--sample-ml", "49.5",
                    "--molar-mass", "98.08", "--density", "1.05", "--fixed", "100.5mV,2000.5mV"}},
        LocaleCase{"formulas_json",
                   {"--json", "--result", "blank-EP1", "--blank", "60.5", "--fixed", "-50.5mV"}},
        LocaleCase{"refused_option", {"--ph-calibration", "4:177,7:0", "--temperature", "120.5"}}),
    [](const ::testing::TestParamInfo<LocaleCase>& param) { return param.param.what; });

// ---- Recognition options: what is asked for, and what is said when it is not there ----

TitrationChemistry Carbonate() {
    TitrationChemistry chemistry;
    chemistry.kind = SampleKind::Carbonate;  // 50 ml of 0.1 M by 0.1 M HCl: EPs at 50, 100 ml
    return chemistry;
}

// The chemistry is held as a pointer to one of the functions above and called when the test runs.
// Only the names of the EPs are expected here; their volumes are checked elsewhere.
struct EndpointRequestCase {
    const char* what;
    TitrationChemistry (*chemistry)();
    QStringList args;
    std::vector<std::string> epLines;  // the EP names shown, in order ("EP2")
    int exitCode;
    const char* note;        // a line the text must hold; empty: none
    const char* stderrLine;  // after "quorvane-cli analyze: "; empty: nothing on standard error
};

void PrintTo(const EndpointRequestCase& c, std::ostream* os) {
    *os << c.what;
}

class AnalyzeEndpointRequest : public AnalyzeCommand,
                               public ::testing::WithParamInterface<EndpointRequestCase> {};

TEST_P(AnalyzeEndpointRequest, NamesTheEndpointsAndWhatIsMissing) {
    const EndpointRequestCase& c = GetParam();
    const QString path = WriteCurve("curve.dat", c.chemistry());
    const Output output = Run(QStringList{path} + c.args);
    EXPECT_EQ(output.exitCode, c.exitCode) << output.err;
    std::vector<std::string> names;
    // Starts as true when the case has no note, so the search in the loop can only matter for
    // cases that have one.
    bool noted = std::string(c.note).empty();
    for (const std::string& line : Lines(output.out)) {
        // Notes such as "EP1 not found in 30.000 to 40.000 ml." also begin with "EP". Only a real
        // EP line has " ml, " with a comma after the volume, and that keeps the notes out of the
        // list of names.
        if (line.rfind("EP", 0) == 0 && line.find(" ml, ") != std::string::npos) {
            names.push_back(line.substr(0, line.find(':')));
        }
        noted = noted || line == c.note;
    }
    EXPECT_EQ(names, c.epLines) << output.out;
    EXPECT_TRUE(noted) << output.out;
    const std::string expectedErr =
        std::string(c.stderrLine).empty()
            ? ""
            : "quorvane-cli analyze: " + std::string(c.stderrLine) + "\n";
    // Standard error is compared as a whole, so a case without a message also proves that nothing
    // else was written there.
    EXPECT_EQ(output.err, expectedErr);
}

// With --ep-windows an EP takes its number from its window: when the first window is empty, the
// one found in the second is still called EP2. A window or an expected EP left without a find
// gives status 4. A direction merely restricts the search, so finding nothing then is an ordinary
// answer with status 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzeEndpointRequest,
    ::testing::Values(
        EndpointRequestCase{
            "both_windows", Carbonate, {"--ep-windows", "45:55,95:105"}, {"EP1", "EP2"}, 0, "", ""},
        EndpointRequestCase{"first_window_empty",
                            Carbonate,
                            {"--ep-windows", "30:40,95:105"},
                            {"EP2"},
                            4,
                            "EP1 not found in 30.000 to 40.000 ml.",
                            "EP1 not found in 30.000 to 40.000 ml."},
        EndpointRequestCase{"expected_two",
                            Strong,
                            {"--expect", "2"},
                            {"EP1"},
                            4,
                            "EP2 not found: 1 of 2 expected EPs was found.",
                            "EP2 not found: 1 of 2 expected EPs was found."},
        // Hydrochloric acid by base falls: no rising jump, and none was asked for.
        EndpointRequestCase{
            "rising_only", Strong, {"--direction", "rising"}, {}, 0, "No endpoint found.", ""},
        EndpointRequestCase{
            "falling_only", Strong, {"--direction", "falling"}, {"EP1"}, 0, "", ""}),
    [](const ::testing::TestParamInfo<EndpointRequestCase>& param) { return param.param.what; });

TEST_F(AnalyzeCommand, OutliersBackwardVolumesAndAnUnfinishedJumpAreSaid) {
    // A strong acid to 49.9 ml (the jump under way), a +800 mV spike at 20 ml, and a reading
    // at 30 ml taken again after 30.1 ml.
    std::string text;
    char line[64];
    // Here the points start at 0 and fall on whole tenths, so 20, 30 and 30.1 ml are exact points.
    // The first is 0 ml, which makes 30.1 ml point 302 and the repeated 30 ml point 303. The last
    // point is 49.9 ml, just short of the EP at 50 ml.
    for (int ul = 0; ul <= 49900; ul += 100) {
        const double ml = ul / 1000.0;
        const double mv = EquilibriumPotentialMv(Strong(), ml) + (ul == 20000 ? 800.0 : 0.0);
        std::snprintf(line, sizeof line, "%.3f %.3f\r\n", ml, mv);
        text += line;
        if (ul == 30100) {
            std::snprintf(line, sizeof line, "%.3f %.3f\r\n", 30.0,
                          EquilibriumPotentialMv(Strong(), 30.0));
            text += line;
        }
    }
    const QString path = Write("untidy.dat", text);
    const Output output = Run({path});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    const std::vector<std::string> lines = Lines(output.out);
    // Compares whole lines, so a message with anything before or after it does not count as found.
    const auto has = [&](const std::string& wanted) {
        return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    };
    EXPECT_TRUE(has("No endpoint found.")) << output.out;
    // The expected text is built from the same model as the file, with the 800 mV added, because
    // the reading quoted must be the one in the file and not a corrected one.
    EXPECT_TRUE(has("Outlier left out: the reading at 20.000 ml (" +
                    FormatFixed(EquilibriumPotentialMv(Strong(), 20.0) + 800.0, 1) + " mV)."))
        << output.out;
    // The repeated reading is the file's 303rd line.
    EXPECT_TRUE(
        has("Warning: the volume goes back at point 303 (30.000 ml after 30.100 ml); the "
            "points are analysed in rising volume."))
        << output.out;
    bool unfinished = false;
    for (const std::string& l : lines) {
        // Only the start is compared, since the rest of the message is not pinned here. The volume
        // named is that of the last point in the file.
        unfinished = unfinished || l.rfind("Jump not finished after 49.900 ml", 0) == 0;
    }
    EXPECT_TRUE(unfinished) << output.out;

    // Run with the default expected status of 0: outliers, a volume that goes back and an
    // unfinished jump are remarks, not failures, as long as no particular EP or result was asked
    // for. The list of missing endpoints is empty for the same reason. The point number is again
    // 303, counted from 1 as in the text.
    const QJsonObject json = RunJson({path});
    EXPECT_EQ(json["outliers"].toArray().size(), 1);
    EXPECT_NEAR(json["outliers"].toArray()[0].toObject()["volume_ml"].toDouble(), 20.0, 1e-9);
    ASSERT_EQ(json["backward_volumes"].toArray().size(), 1);
    EXPECT_EQ(json["backward_volumes"].toArray()[0].toObject()["point"].toInt(), 303);
    ASSERT_TRUE(json["unfinished_jump"].isObject());
    EXPECT_DOUBLE_EQ(json["unfinished_jump"].toObject()["last_volume_ml"].toDouble(), 49.9);
    EXPECT_TRUE(json["missing_endpoints"].toArray().isEmpty());
}

// Help is an answer: it needs no data file, goes to standard output and ends with status 0. Only a
// few landmarks are looked for, so the rest of the text can be reworded freely, but the line for
// status 4 is pinned together with its spacing.
TEST_F(AnalyzeCommand, HelpTellsTheExitStatuses) {
    const Output output = Run({"--help"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_NE(output.out.find("Exit status:"), std::string::npos);
    EXPECT_NE(output.out.find("--ep-windows"), std::string::npos);
    EXPECT_NE(output.out.find("  4  the data was analysed"), std::string::npos);
}

struct BadEndpointRequestCase {
    const char* what;
    QStringList args;
    const char* message;
};

class AnalyzeBadRecognition : public AnalyzeCommand,
                              public ::testing::WithParamInterface<BadEndpointRequestCase> {};

// Compares the first line of standard error in full, so the message about the option must come
// before anything else that is printed there.
TEST_P(AnalyzeBadRecognition, IsRefusedWithTheOptionNamed) {
    const BadEndpointRequestCase& c = GetParam();
    const QString path = WriteCurve("curve.dat", Strong());
    const Output output = Run(QStringList{path} + c.args);
    EXPECT_EQ(output.exitCode, 2);
    EXPECT_EQ(Lines(output.err).front(), std::string("quorvane-cli analyze: ") + c.message);
}

// In the backwards-window case the first window is in order, and the message names the second by
// its EP. In the case with both options, --expect 3 contradicts two windows; that is refused at
// once and not settled in favour of either.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzeBadRecognition,
    ::testing::Values(
        BadEndpointRequestCase{"direction",
                               {"--direction", "up"},
                               "--direction 'up': expected rising, falling or both"},
        BadEndpointRequestCase{"windows",
                               {"--ep-windows", "5"},
                               "--ep-windows '5': expected START:END in ml for each EP, like "
                               "8:12,18:22"},
        BadEndpointRequestCase{"window_backwards",
                               {"--ep-windows", "1:2,9:8"},
                               "--ep-windows '1:2,9:8': the window of EP2 ends before it starts"},
        BadEndpointRequestCase{
            "expect_zero", {"--expect", "0"}, "--expect '0': must be between 1 and 100"},
        BadEndpointRequestCase{"expect_vs_windows",
                               {"--expect", "3", "--ep-windows", "1:2,3:4"},
                               "--expect '3': differs from the number of --ep-windows (2)"},
        BadEndpointRequestCase{"ratio",
                               {"--min-slope-ratio", "0.5"},
                               "--min-slope-ratio '0.5': must be between 1 and 1000"}),
    [](const ::testing::TestParamInfo<BadEndpointRequestCase>& param) { return param.param.what; });

}  // namespace
