// quorvane-cli report end to end: the PDF read back with poppler, beside what analyze prints
// for the same file and options; refused inputs, outputs and options.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/pdf_tools.h"
#include "tests/support/write_faults.h"

#include "tests/cli/text_lines.h"

namespace {

// As long as exitCode is -1 the program has not exited normally, which none of the expected
// statuses can match.
struct Output {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The modifier runs in the child between fork and exec, so the faults limit the program alone and
// the test keeps its own rights. The lambda holds a copy of them; by default none are asked for.
Output RunCli(const QString& command, const QStringList& args, const WriteFaults& faults = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([faults] { ApplyWriteFaults(faults); });
    process.start(QUORVANE_CLI_PATH, QStringList{command} + args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// An S-shaped titration, 0 to 20 ml by 0.05 ml, the jump at 10 ml.
std::string CurveText() {
    std::string text;
    char line[64];
    for (int i = 0; i <= 400; ++i) {
        const double volume = i * 0.05;
        std::snprintf(line, sizeof line, "%.3f %.3f\r\n", volume,
                      300.0 + 250.0 * std::tanh((volume - 10.0) * 1.5));
        text += line;
    }
    return text;
}

class ReportCommand : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT cannot leave a function that returns a value. The file is closed
    // on return, before a program reads it.
    QString Write(const char* name, const std::string& text) const {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    // A missing file reads as an empty one; the tests compare with "old", which neither of them
    // equals.
    std::string ReadAll(const char* name) const {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    QString Path(const char* name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

// The report holds what analyze prints for the same options, and what the options add.
TEST_F(ReportCommand, ReportsWhatAnalyzeFinds) {
    // A machine without the PDF tools fails the test instead of skipping it, so the check cannot
    // go missing unnoticed.
    ASSERT_TRUE(PdfToolsPresent());
    const QString data = Write("curve.dat", CurveText());
    // Both commands get the same list, so their results must agree. The options make analyze print
    // more than the EP: the contents and the calibration too.
    const QStringList options = {"--ph-calibration", "4.01:177,7:0", "--sample-ml", "25",
                                 "--molar-mass",     "36.46"};
    // --setup may be repeated and both texts must appear, whereas a second --port-name is refused,
    // as BadArgumentsExitWithTwo shows.
    const Output report =
        RunCli("report", QStringList{data, "--out", Path("run.pdf"), "--port-name", "COM2",
                                     "--setup", "Dose 0.050 ml", "--setup", "Repeat 400"} +
                             options);
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const Output analyze = RunCli("analyze", QStringList{data} + options);
    ASSERT_EQ(analyze.exitCode, 0) << analyze.err;
    const std::string text = PdfText(Path("run.pdf"));
    // These parts come from report alone. The data file is given by its full path but is named
    // here without the folder.
    for (const char* part : {"Titration report", "Data file: curve.dat", "Port: COM2",
                             "Dose 0.050 ml", "Repeat 400", "dE/dV [mV/ml]"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    const std::vector<std::string> printed = Lines(analyze.out);
    // Must be an ASSERT: the lines below index into printed.
    ASSERT_EQ(printed.size(), 5u) << analyze.out;  // EP, titrant, two contents, calibration
    // rfind from position 0 tests the prefix. The next step relies on its five characters: in
    // "EP1: 10.000 ml", " ml" is at 11, and 11 - 5 leaves the six characters "10.000".
    ASSERT_EQ(printed[0].rfind("EP1: ", 0), 0u);
    // The EP's volume, in the table and beside the marker.
    const std::string volume = printed[0].substr(5, printed[0].find(" ml") - 5);
    EXPECT_NE(text.find("EP1 " + volume + " ml"), std::string::npos) << volume;
    // The search starts at the table's heading, so the marker's label before it does not count.
    // Without the heading the inner find gives npos, and the outer one then fails too.
    EXPECT_NE(text.find("EP1 ", text.find("Equivalence points")), std::string::npos);
    // Starts at 1 because the EP line is not repeated word for word; its volume was looked for
    // above.
    for (std::size_t i = 1; i < printed.size(); ++i) {
        EXPECT_NE(text.find(printed[i]), std::string::npos) << printed[i] << "\n" << text;
    }
    const std::vector<QImage> pages = PdfPages(Path("run.pdf"), 30);
    EXPECT_EQ(pages.size(), 1u);
}

// As analyze: a result that cannot be given fails the command, and the report says why.
TEST_F(ReportCommand, NoSuchEndpointIsSaid) {
    ASSERT_TRUE(PdfToolsPresent());
    const QString data = Write("curve.dat", CurveText());
    const Output report = RunCli("report", {data, "--out", Path("run.pdf"), "--ep", "2"});
    EXPECT_EQ(report.exitCode, 4);  // analysed, but the result asked for is not there
    EXPECT_NE(report.err.find("quorvane-cli report: no result: There is no EP2"), std::string::npos)
        << report.err;
    EXPECT_NE(PdfText(Path("run.pdf")).find("No result: There is no EP2: the curve has 1 EP."),
              std::string::npos);
}

// Fixed endpoints have a table of their own, a result by formula its inputs beside it; an FP
// that is not reached is said in the report and on standard error, and the status is 4.
TEST_F(ReportCommand, FixedEndpointsAndFormulaResults) {
    ASSERT_TRUE(PdfToolsPresent());
    const QString data = Write("curve.dat", CurveText());
    const QStringList options = {"--fixed",     "400mV,1000mV", "--result",     "EP1:mg/l:1",
                                 "--sample-ml", "25",           "--molar-mass", "36.46"};
    const Output report = RunCli("report", QStringList{data, "--out", Path("run.pdf")} + options);
    EXPECT_EQ(report.exitCode, 4) << report.err;
    const char* const kNotReached =
        "FP2 (1000.0 mV) not reached: the curve stays between 50.0 and 550.0 mV.";
    EXPECT_NE(report.err.find(std::string("quorvane-cli report: ") + kNotReached + "\n"),
              std::string::npos)
        << report.err;
    const Output analyze = RunCli("analyze", QStringList{data} + options);
    EXPECT_EQ(analyze.exitCode, 4) << analyze.err;
    const std::vector<std::string> printed = Lines(analyze.out);
    ASSERT_EQ(printed.size(), 6u) << analyze.out;  // EP, two FPs, titrant, content, inputs
    ASSERT_EQ(printed[1].rfind("FP1 (400.0 mV): ", 0), 0u) << printed[1];
    const std::string text = PdfText(Path("run.pdf"));
    const std::string volume = printed[1].substr(16, printed[1].find(" ml") - 16);
    // The table's row: number, target, volume, potential, in order.
    std::size_t at = text.find("Fixed endpoints");
    ASSERT_NE(at, std::string::npos) << text;
    for (const std::string& cell : {std::string("\nFP1 "), std::string("400.0 mV"), volume,
                                    std::string("400.0"), std::string("\nFP2 ")}) {
        at = text.find(cell, at);
        EXPECT_NE(at, std::string::npos) << cell << " not in the table, in order\n" << text;
    }
    for (const std::string& part : {std::string(kNotReached), printed[3], printed[4],
                                    std::string("Inputs: EP1 less the blank:")}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

// As analyze: a calibration outside its limits is in the report with its reason, reads no
// pH, and the command says so by its exit status.
TEST_F(ReportCommand, ARefusedCalibrationIsShownAndReadsNoPh) {
    ASSERT_TRUE(PdfToolsPresent());
    const QString data = Write("curve.dat", CurveText());
    const Output report =
        RunCli("report", {data, "--out", Path("run.pdf"), "--ph-calibration", "4:237,7:60"});
    EXPECT_EQ(report.exitCode, 4);
    const char* const reason =
        "The zero point (the potential at pH 7) is 60.0 mV; accepted are -30 to 30 mV.";
    EXPECT_NE(report.err.find(std::string("quorvane-cli report: no pH: the calibration is outside "
                                          "its limits: ") +
                              reason + "\n"),
              std::string::npos)
        << report.err;
    const std::string text = PdfText(Path("run.pdf"));
    EXPECT_NE(text.find("Calibration refused, no pH is read with it"), std::string::npos) << text;
    EXPECT_NE(text.find("EP1 "), std::string::npos) << "the mV analysis goes on\n" << text;
}

TEST_F(ReportCommand, BadDataFilesAreRefusedAsPlotRefusesThem) {
    // An older report stands at the output path; finding "old" in it after each run shows that a
    // refused data file does not cost the user that report.
    Write("out.pdf", "old");
    Write("bad.txt", "0 210\r\n0.5 260\r\n1.0 3x0\r\n");
    Write("empty.txt", "");
    // Each message follows directly on the file's path. The 3 in the first is the line, counted
    // from 1, where "3x0" stands; the last stops before the reason, which comes from the system.
    const struct {
        const char* file;
        std::string message;
    } cases[] = {{"bad.txt", ":3: '3x0' is not a number\n"},
                 {"empty.txt", ": no points: the file is empty\n"},
                 {"missing.txt", ": cannot open: "}};
    for (const auto& c : cases) {
        const Output report = RunCli("report", {Path(c.file), "--out", Path("out.pdf")});
        const Output plot = RunCli("plot", {Path(c.file), "--out", Path("out.png")});
        EXPECT_EQ(report.exitCode, 1) << c.file;
        // Both commands must give this same text. It is searched for, not compared whole, because
        // other text may stand around it.
        const std::string line = Path(c.file).toStdString() + c.message;
        EXPECT_NE(report.err.find(line), std::string::npos) << report.err;
        EXPECT_NE(plot.err.find(line), std::string::npos) << plot.err;
        EXPECT_EQ(ReadAll("out.pdf"), "old") << c.file;
    }
    WriteTargetFolder folder;
    // Opening a FIFO for reading waits until someone writes to it, and nobody does here. The
    // program has to look at the kind of file first, or it would hang until RunCli's wait runs
    // out.
    const std::string fifo = folder.Arrange(WriteTarget::kFifo, "points.dat");
    ASSERT_FALSE(fifo.empty());
    const Output report =
        RunCli("report", {QString::fromStdString(fifo), "--out", Path("out.pdf")});
    EXPECT_EQ(report.exitCode, 1);
    EXPECT_NE(report.err.find(fifo + ": is a "), std::string::npos) << report.err;
    EXPECT_EQ(ReadAll("out.pdf"), "old");
}

// The data file's and the report's names are used byte for byte, as plot uses the data
// file's and the chart's, even where they are not valid UTF-8 in a UTF-8 locale.
TEST_F(ReportCommand, FileNamesKeepTheirBytes) {
    WriteTargetFolder folder;
    // The byte 0xff occurs nowhere in valid UTF-8. The escape ends at the full stop, which is not
    // a hexadecimal digit.
    const std::string data = "curve\xff.dat";
    // fopen takes the name as plain bytes, where a QFile would need it as a QString.
    FILE* file = std::fopen((folder.root() + "/" + data).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string curve = CurveText();
    std::fwrite(curve.data(), 1, curve.size(), file);
    std::fclose(file);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(env);
    // A QString cannot carry the bytes, so the shell makes them.
    process.start("/bin/sh", {"-c",
                              "exec \"$0\" report \"$1/$(printf 'curve\\377.dat')\" "
                              "--out \"$1/$(printf 'report\\377.pdf')\"",
                              QUORVANE_CLI_PATH, QString::fromStdString(folder.root())});
    // The arguments after the script become $0, the program, and $1, the folder. exec puts the
    // program in the shell's place, so the exit code read here is the program's own.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::vector<std::string> names = NamesIn(folder.root());
    std::sort(names.begin(), names.end());
    // The whole folder is compared, after sorting since a folder has no fixed order: a leftover
    // temporary file or a name with replaced bytes would show up.
    EXPECT_EQ(names, (std::vector<std::string>{data, "report\xff.pdf"}));
    EXPECT_EQ(WriteTargetFolder::ReadAll(folder.root() + "/report\xff.pdf").substr(0, 5), "%PDF-");
}

TEST_F(ReportCommand, BadArgumentsExitWithTwo) {
    const QString data = Write("curve.dat", CurveText());
    const QString out = Path("out.pdf");
    const QStringList cases[] = {
        {data},
        {"--out", out},
        {data, "--out", Path("out.png")},
        {data, data, "--out", out},
        {data, "--out", out, "--out", out},
        {data, "--out", out, "--port-name", "COM1", "--port-name", "COM2"},
        {data, "--out", out, "--ep", "0"},
        {data, "--out", out, "--min-slope", "steep"},
        {data, "--out", out, "--sample-ml", "10", "--sample-g", "1"},
        {data, "--out", out, "--ph-calibration", "7:0"},
        {data, "--out", out, "--size", "800x600"},
        {data, "--out", out, "--result", "EP2-"},
        {data, "--out", out, "--fixed", "7pH"},
    };
    for (const QStringList& args : cases) {
        const Output report = RunCli("report", args);
        EXPECT_EQ(report.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_NE(report.err.find("Usage: quorvane-cli report"), std::string::npos) << report.err;
    }
    EXPECT_FALSE(QFile::exists(out));
}

// Every way writing the PDF can fail: the status says so, the message names the path and
// the reason, and whatever was at the path stays as it was.
class ReportWriteFaults : public ::testing::TestWithParam<WriteFaultCase> {
protected:
    WriteTargetFolder data_;  // readable by a user who is not root
    // Kept apart from data_ so that Unchanged() looks at the target's folder alone and the curve
    // written by the test does not count as a change.
    WriteTargetFolder folder_;
};

TEST_P(ReportWriteFaults, AreReportedAndLoseNothing) {
    const WriteFaultCase& c = GetParam();
    const std::string data = data_.root() + "/curve.dat";
    FILE* file = std::fopen(data.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string curve = CurveText();
    std::fwrite(curve.data(), 1, curve.size(), file);
    std::fclose(file);
    // Puts the case's target in place and returns its path, or an empty one where the system
    // cannot make it; the case is then skipped, not failed.
    const std::string path = folder_.Arrange(c.target, "report.pdf");
    if (path.empty()) {
        GTEST_SKIP() << "this system cannot make the target";
    }
    // The faults act on the program only, so the test can still inspect the folder afterwards with
    // its full rights.
    const Output result = RunCli(
        "report", {QString::fromStdString(data), "--out", QString::fromStdString(path)}, c.faults);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("quorvane-cli report: cannot write " + path + ": "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    // Compares the folder with its state after Arrange, so a half-written or temporary file fails
    // the test as much as a damaged target.
    EXPECT_TRUE(folder_.Unchanged());
}

// The cases come from a shared table, so one added there is tested here without further change.
INSTANTIATE_TEST_SUITE_P(Faults, ReportWriteFaults, ::testing::ValuesIn(kWriteFaultCases),
                         WriteFaultCaseName);

}  // namespace
