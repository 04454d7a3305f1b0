// The titration report written as a PDF and read back with poppler: its text, and its first
// page as pixels.
#include "report/titration_report.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/fixed_decimal.h"
#include "platform/version.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/write_faults.h"

namespace {

// Fonts need a QGuiApplication, one for the whole program.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "report_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication> app_;
};

::testing::Environment* const kGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

constexpr int kDpi = 50;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Colour families as the renderer smooths them.
bool Bluish(QRgb c) {
    return qBlue(c) > 120 && qRed(c) < 110 && qGreen(c) < 110;
}
bool Reddish(QRgb c) {
    return qRed(c) > 120 && qGreen(c) < 110 && qBlue(c) < 110;
}
bool Dark(QRgb c) {
    return qGray(c) < 160 && !Bluish(c) && !Reddish(c);
}

class TitrationReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PdfToolsPresent());
        // 0 to 20 ml by 0.05 ml, the jump at 10 ml.
        for (int i = 0; i <= 400; ++i) {
            volume_.push_back(0.05 * i);
            potential_.push_back(300.0 + 250.0 * std::tanh((0.05 * i - 10.0) * 1.5));
        }
    }

    // Every part filled in.
    TitrationReport Full() const {
        TitrationReport report;
        report.created = QDateTime(QDate(2024, 5, 6), QTime(7, 8));
        report.dataFileName = "run 7.dat";
        report.port = "COM3";
        report.dosingSetup = {"Dose 0.050 ml, 400 doses", "Settling 0.2 to 2 min, 1 mV/min"};
        PhCalibrationUsed calibration;
        calibration.buffers = {{4.01, 177.0}, {7.0, 0.0}};
        calibration.calibration = CalibratePh(calibration.buffers, calibration.options);
        report.calibration = calibration;
        report.calibrated = QDateTime(QDate(2024, 5, 6), QTime(6, 30), QTimeZone::utc());
        report.volumeMl = volume_;
        report.potentialMv = potential_;
        report.analysis.endpoints = FindEndpoints(volume_, potential_);
        report.analysis.result =
            ComputeResult(report.analysis.endpoints, 1, ResultSetup{}, {25.0, {}, 36.46});
        return report;
    }

    // Written to the scratch folder; empty on failure.
    QString Write(const TitrationReport& report, const char* name) const {
        const QString path = dir_.filePath(name);
        std::string error;
        EXPECT_TRUE(WriteTitrationReport(path.toStdString(), report, &error)) << error;
        return path;
    }

    std::vector<double> volume_;
    std::vector<double> potential_;
    QTemporaryDir dir_;
};

TEST_F(TitrationReportTest, SaysWhatWasRunAndWhatWasFound) {
    const TitrationReport report = Full();
    ASSERT_EQ(report.analysis.endpoints.size(), 1u);
    const std::string text = PdfText(Write(report, "report.pdf"));
    ASSERT_FALSE(text.empty());
    const std::string volume = FormatFixed(report.analysis.endpoints[0].volumeMl, 3);
    for (const std::string& part : {
             std::string("Titration report"),
             std::string("Date: 2024-05-06 07:08"),
             std::string("Program: Quorvane ") + kQuorvaneVersion,
             std::string("Data file: run 7.dat"),
             std::string("Port: COM3"),
             std::string("Dose 0.050 ml, 400 doses"),
             std::string("Settling 0.2 to 2 min, 1 mV/min"),
             std::string("Calibration: slope 100.1 % of Nernst at 25 C, zero point 0.0 mV"),
             std::string("Buffers: pH 4.01 at 177.0 mV, pH 7.00 at 0.0 mV"),
             std::string("Calibrated: 2024-05-06 06:30 UTC"),
             std::string("dE/dV [mV/ml]"),
             std::string("Volume [ml]"),
             "EP1 " + volume + " ml",  // the chart's label
             std::string("Uncertainty [ml]"),
         }) {
        EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
    }
    // The table's row: number, volume, potential, pH, slope, claim.
    const Endpoint& ep = report.analysis.endpoints[0];
    const std::optional<double> ph = PhAt(&*report.calibration, ep.potentialMv);
    ASSERT_TRUE(ph);
    const std::vector<std::string> row = {"EP1",
                                          volume,
                                          FormatFixed(ep.potentialMv, 1),
                                          FormatFixed(*ph, 2),
                                          FormatFixed(ep.slopeMvPerMl, 0),
                                          "+/- " + ClaimMlText(ep.uncertaintyMl)};
    std::size_t at = text.find("\nEP1 ");
    ASSERT_NE(at, std::string::npos) << text;
    for (const std::string& cell : row) {
        at = text.find(cell, at);
        EXPECT_NE(at, std::string::npos) << cell << " not in the row, in order";
    }
    // The result lines are the ones analyze prints.
    const ReadableAnalysis analysis =
        DescribeAnalysis(report.analysis.endpoints, &*report.analysis.result, &*report.calibration);
    ASSERT_EQ(analysis.result.size(), 3u);
    for (const std::string& line : analysis.result) {
        EXPECT_TRUE(Has(text, line)) << line;
    }
}

// Beside the result, one line names everything it was computed from.
TEST_F(TitrationReportTest, NamesTheInputsOfTheResult) {
    const TitrationReport report = Full();
    const std::string text = PdfText(Write(report, "report.pdf"));
    const std::string volume = FormatFixed(report.analysis.endpoints[0].volumeMl, 3);
    for (const std::string& part :
         {"Inputs: EP1 less the blank: " + volume + " - 0.000 = " + volume + " ml;",
          std::string("titrant 0.1 mol/l, titer 1;"), std::string("sample 25 ml;"),
          std::string("molar mass 36.46 g/mol")}) {
        EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
    }
}

TEST_F(TitrationReportTest, ShowsTheCurveItsDerivativeAndTheEndpoint) {
    const std::vector<QImage> pages = PdfPages(Write(Full(), "report.pdf"), kDpi);
    ASSERT_EQ(pages.size(), 1u);
    const QImage& page = pages[0];
    // A4 at 50 dpi.
    EXPECT_NEAR(page.width(), 413, 2);
    EXPECT_NEAR(page.height(), 585, 2);
    // The derivative's blue marks out the plot area; the curve and the frame are dark pixels
    // within it, the EP a red dot and line.
    QRect blue;
    int red = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = page.pixel(x, y);
            if (Bluish(c)) {
                blue |= QRect(x, y, 1, 1);
            }
            red += Reddish(c) ? 1 : 0;
        }
    }
    ASSERT_FALSE(blue.isEmpty()) << "no derivative";
    EXPECT_GT(blue.width(), page.width() / 2);
    EXPECT_GT(blue.height(), page.height() / 6);
    EXPECT_GT(red, 10) << "no EP marker";
    int dark = 0;
    for (int y = blue.top(); y <= blue.bottom(); ++y) {
        for (int x = blue.left(); x <= blue.right(); ++x) {
            dark += Dark(page.pixel(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 300) << "no curve in the chart area";
}

// What is not known is left out, not shown empty.
TEST_F(TitrationReportTest, LeavesOutWhatIsNotKnown) {
    TitrationReport report;
    report.dataFileName = "flat.dat";
    const std::vector<double> flatVolume = {0.0, 1.0, 2.0, 3.0};
    const std::vector<double> flatPotential = {100.0, 101.0, 102.0, 103.0};
    report.volumeMl = flatVolume;
    report.potentialMv = flatPotential;
    const std::string text = PdfText(Write(report, "flat.pdf"));
    ASSERT_TRUE(Has(text, "Data file: flat.dat")) << text;
    EXPECT_TRUE(Has(text, "No endpoint found.")) << text;
    for (const char* absent : {"Port:", "Dosing set-up", "Calibration", "Calibrated", "Buffers",
                               "Result", "Uncertainty [ml]", "EP1"}) {
        EXPECT_FALSE(Has(text, absent)) << absent;
    }
    // A calibration whose date is not known is shown without one.
    report = Full();
    report.calibrated = QDateTime();
    const std::string undated = PdfText(Write(report, "undated.pdf"));
    EXPECT_TRUE(Has(undated, "Buffers: pH 4.01")) << undated;
    EXPECT_FALSE(Has(undated, "Calibrated")) << undated;
    // Without a calibration the table has no pH column.
    report = Full();
    report.calibration.reset();
    const std::string uncalibrated = PdfText(Write(report, "uncalibrated.pdf"));
    EXPECT_TRUE(Has(uncalibrated, "Potential [mV]")) << uncalibrated;
    EXPECT_FALSE(Has(uncalibrated, "pH")) << uncalibrated;
}

// What the recognition noticed is on the report, below the EPs (or the line that none was
// found) and before the result: an EP expected and not found, a reading left out.
TEST_F(TitrationReportTest, NotesWhatTheRecognitionNoticed) {
    TitrationReport report = Full();
    report.analysis.notes.missing = {{2, VolumeWindow{18.0, 19.5}}};
    report.analysis.notes.outliers = {{4.25, 312.54}};
    std::string text = PdfText(Write(report, "notes.pdf"));
    const std::size_t table = text.find("\nEP1 ");
    const std::size_t missing = text.find("EP2 not found in 18.000 to 19.500 ml.\n");
    const std::size_t outlier =
        text.find("Outlier left out: the reading at 4.250 ml (312.5 mV).\n");
    ASSERT_NE(table, std::string::npos) << text;
    EXPECT_NE(missing, std::string::npos) << text;
    EXPECT_NE(outlier, std::string::npos) << text;
    EXPECT_LT(table, missing) << text;
    EXPECT_LT(missing, outlier) << text;
    EXPECT_LT(outlier, text.find("Titrant used: ")) << text;

    report.analysis.endpoints.clear();
    report.analysis.result.reset();
    report.analysis.notes.missing = {{1, std::nullopt}};
    report.analysis.notes.outliers.clear();
    text = PdfText(Write(report, "none.pdf"));
    EXPECT_TRUE(Has(text, "No endpoint found.\nEP1 not found: 0 of 1 expected EPs were found.\n"))
        << text;

    report.analysis.notes = {};
    text = PdfText(Write(report, "quiet.pdf"));
    EXPECT_FALSE(Has(text, "not found")) << text;
}

// A refused calibration is in the report with its reason, and the EP table's pH column is
// left empty; buffers named from a set show the name beside the pH used.
TEST_F(TitrationReportTest, ShowsARefusedCalibrationAndReadsNoPh) {
    TitrationReport report = Full();
    PhCalibrationUsed calibration;
    calibration.bufferSet = "tech";
    calibration.nominalPh = {4.01, 7.00};
    calibration.buffers = {{4.00, 1.065}, {7.02, 0.0}};  // the 20 C values; a dead electrode
    calibration.options.temperatureC = 20.0;
    calibration.calibration = CalibratePh(calibration.buffers, calibration.options);
    ASSERT_FALSE(calibration.calibration.accepted);
    report.calibration = calibration;
    const std::string text = PdfText(Write(report, "refused.pdf"));
    EXPECT_TRUE(Has(text, "Calibration refused, no pH is read with it")) << text;
    EXPECT_TRUE(Has(text, "The slope is 0.6 % of Nernst")) << text;
    EXPECT_TRUE(Has(text, "Buffers: pH 4.00 (tech 4.01) at 1.1 mV, pH 7.02 (tech 7.00) at 0.0 mV"))
        << text;
    const Endpoint& ep = report.analysis.endpoints[0];
    // The row goes from the potential straight to the slope, across the empty pH cell.
    std::size_t at = text.find("\nEP1 ");
    ASSERT_NE(at, std::string::npos) << text;
    at = text.find(FormatFixed(ep.potentialMv, 1), at);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t slope = text.find(FormatFixed(ep.slopeMvPerMl, 0), at + 1);
    ASSERT_NE(slope, std::string::npos) << text;
    EXPECT_EQ(text.find_first_not_of(' ', at + FormatFixed(ep.potentialMv, 1).size()), slope)
        << text;
}

// A long set-up pushes the rest onto the next page; nothing is cut off.
TEST_F(TitrationReportTest, FlowsOntoMorePages) {
    TitrationReport report = Full();
    report.dosingSetup.clear();
    for (int i = 1; i <= 80; ++i) {
        report.dosingSetup.push_back("Set-up line " + std::to_string(i));
    }
    const QString path = Write(report, "long.pdf");
    const std::string text = PdfText(path);
    for (int i = 1; i <= 80; ++i) {
        EXPECT_TRUE(Has(text, "Set-up line " + std::to_string(i) + "\n")) << i;
    }
    EXPECT_TRUE(Has(text, "Titrant used: ")) << "the result is on the last page";
    const std::vector<QImage> pages = PdfPages(path, kDpi);
    ASSERT_GE(pages.size(), 2u);
    // The chart is whole on one page: its axis titles are together.
    const std::size_t chartPage = text.find("dE/dV [mV/ml]");
    ASSERT_NE(chartPage, std::string::npos);
    const std::string afterChart = text.substr(chartPage);
    EXPECT_LT(afterChart.find("Volume [ml]"), afterChart.find('\f'));
}

// Written only over a regular file, as every output is; what was there stays.
class RefusedReportTarget : public ::testing::TestWithParam<WriteFaultCase> {};

TEST_P(RefusedReportTarget, SaysWhyAndChangesNothing) {
    const WriteFaultCase& c = GetParam();
    WriteTargetFolder folder;
    const std::string path = folder.Arrange(c.target, "report.pdf");
    if (path.empty()) {
        GTEST_SKIP() << "this system cannot make the target";
    }
    TitrationReport report;
    const std::vector<double> volume = {0.0, 1.0};
    report.volumeMl = volume;
    report.potentialMv = volume;
    std::string error;
    EXPECT_FALSE(WriteTitrationReport(path, report, &error));
    EXPECT_TRUE(Has(error, c.reason)) << error;
    EXPECT_TRUE(folder.Unchanged());
}

// The targets that refuse a write by what they are, without a fault in the process.
std::vector<WriteFaultCase> TargetCases() {
    std::vector<WriteFaultCase> cases;
    for (const WriteFaultCase& c : kWriteFaultCases) {
        if (c.faults.fileSizeLimitBytes == RLIM_INFINITY && !c.faults.dropRoot) {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedReportTarget, ::testing::ValuesIn(TargetCases()),
                         WriteFaultCaseName);

}  // namespace
