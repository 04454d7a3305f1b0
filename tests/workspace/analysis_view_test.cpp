// The view's analysis offscreen, against the simulated instrument: the derivative and EP
// overlay, the Results dialog, the electrode's calibration, the curve in pH and the report.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/ph_calibration.h"
#include "chart/titration_chart.h"
#include "platform/app_settings.h"
#include "platform/drawing/painter_surface.h"
#include "platform/fixed_decimal.h"
#include "records/audit_trail.h"
#include "records/database.h"
#include "records/database_url.h"
#include "report/analysis_text.h"
#include "sim/titration_chemistry.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/scoped_clock.h"
#include "tests/workspace/view_fixture.h"
#include "titration/data_file_reader.h"
#include "workspace/calibration_dlg.h"
#include "workspace/chart_export.h"
#include "workspace/chart_overlay.h"
#include "workspace/results_dlg.h"

namespace {

// The settings live in a folder of the test's own, so that what one test remembers is
// neither the user's nor another test's.
class AnalysisViewTest : public ViewFixture {
public:
    void SetUp() override {
        ASSERT_TRUE(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           settingsDir.filePath("config"));
        ViewFixture::SetUp();
    }

    // 0 to 20 ml in 0.2 ml steps, one jump at 10 ml.
    static void StoreJumpCurve() {
        const auto mv = [](double ml) { return 200.0 + 150.0 * std::tanh((ml - 10.0) * 3.0); };
        StoreFirstPoint(g_titrationData, 0.0, mv(0.0));
        for (int i = 1; i <= 100; ++i) {
            AppendPoint(g_titrationData, 0.2, mv(0.2 * i));
        }
    }

    static std::span<const double> Volumes() {
        return {g_titrationData.volume, static_cast<std::size_t>(g_titrationData.count)};
    }
    static std::span<const double> Potentials() {
        return {g_titrationData.potential, static_cast<std::size_t>(g_titrationData.count)};
    }

    // What the shared chart draws for the store's points with these options, at the view's
    // size.
    QImage Expected(const TitrationChartOptions& options, const double* shown = nullptr) const {
        const QImage grabbed = view->grab().toImage();
        QImage expected(grabbed.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        QPainter painter(&expected);
        PainterSurface surface(&painter);
        DrawTitrationChart(&surface, {0, 0, expected.width(), expected.height()},
                           g_titrationData.count, g_titrationData.volume,
                           shown ? shown : g_titrationData.potential, options);
        return expected;
    }
    QImage Shown() const { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QTemporaryDir settingsDir;
};

// The kept analysis is made again only for a new count or new options, never for a repaint.
TEST(ChartOverlay, AnalysesAgainOnlyWhenThePointsOrOptionsChange) {
    const std::vector<double> volume{0.0, 1.0, 2.0, 3.0, 4.0, 5.0};
    const std::vector<double> potential{0.0, 1.0, 2.0, 200.0, 201.0, 202.0};
    ChartOverlay overlay;
    EXPECT_TRUE(overlay.Refresh(5, volume.data(), potential.data(), {}));
    EXPECT_EQ(overlay.Derivative().slopeMvPerMl.size(), 4U);
    EXPECT_FALSE(overlay.Refresh(5, volume.data(), potential.data(), {})) << "a repaint";
    EXPECT_TRUE(overlay.Refresh(6, volume.data(), potential.data(), {})) << "a new point";
    EXPECT_EQ(overlay.Derivative().slopeMvPerMl.size(), 5U);
    EndpointOptions steeper;
    steeper.minSlopeMvPerMl = 500.0;
    EXPECT_TRUE(overlay.Refresh(6, volume.data(), potential.data(), steeper)) << "new options";
    EXPECT_TRUE(overlay.Endpoints().empty());
    EndpointOptions falling;
    falling.direction = JumpDirection::kFalling;
    EXPECT_TRUE(overlay.Refresh(6, volume.data(), potential.data(), falling)) << "a direction";
    EXPECT_TRUE(overlay.Endpoints().empty()) << "the jump rises";
    EXPECT_TRUE(overlay.Refresh(6, volume.data(), potential.data(), {})) << "back to both";
    EXPECT_FALSE(overlay.Endpoints().empty());
    EXPECT_TRUE(overlay.Refresh(6, volume.data(), potential.data(), steeper));
    overlay.Invalidate();
    EXPECT_TRUE(overlay.Refresh(6, volume.data(), potential.data(), steeper)) << "cleared";
}

std::string Joined(const ReadableAnalysis& text) {
    std::string out;
    for (const auto* lines : {&text.endpoints, &text.result, &text.calibration}) {
        for (const std::string& line : *lines) {
            out += line + "\n";
        }
    }
    return out;
}

struct OverlayCase {
    const char* name;
    bool derivative;
    bool endpoints;
};

class OverlayToggles : public AnalysisViewTest,
                       public ::testing::WithParamInterface<OverlayCase> {};

// The view draws what its switches ask for, from the same points, and a new view (the next
// session) starts with the switches as they were left.
TEST_P(OverlayToggles, DrawTheOverlayAndAreRemembered) {
    const OverlayCase& c = GetParam();
    StoreJumpCurve();
    if (c.derivative) {
        view->OnCommand(ID_VIEW_DERIVATIVE);
    }
    if (c.endpoints) {
        view->OnCommand(ID_VIEW_ENDPOINTS);
    }
    const FirstDerivative derivative = ComputeFirstDerivative(Volumes(), Potentials());
    const std::vector<ChartEndpoint> markers =
        EndpointMarkers(FindEndpoints(Volumes(), Potentials()));
    ASSERT_EQ(markers.size(), 1U);
    TitrationChartOptions options;
    options.derivative = c.derivative;
    options.firstDerivative = &derivative;
    if (c.endpoints) {
        options.endpoints = markers;
    }
    EXPECT_TRUE(Shown() == Expected(options)) << "the view draws another picture";
    EXPECT_EQ(c.derivative || c.endpoints, !(Shown() == Expected({})))
        << "the overlay changes nothing";

    view.reset();
    view = std::make_unique<CQuorvaneView>(worker);
    view->resize(640, 480);
    EXPECT_EQ(view->IsCommandChecked(ID_VIEW_DERIVATIVE), c.derivative);
    EXPECT_EQ(view->IsCommandChecked(ID_VIEW_ENDPOINTS), c.endpoints);
    EXPECT_TRUE(Shown() == Expected(options)) << "after a new session";
}

INSTANTIATE_TEST_SUITE_P(
    Switches, OverlayToggles,
    ::testing::Values(OverlayCase{"Neither", false, false}, OverlayCase{"Derivative", true, false},
                      OverlayCase{"Endpoints", false, true}, OverlayCase{"Both", true, true}),
    [](const ::testing::TestParamInfo<OverlayCase>& test) { return std::string(test.param.name); });

// Opening a second file of as many points as the first: what the view draws over the curve,
// and the curve in pH, come from the new points alone.
struct ReplacedCase {
    const char* name;
    bool derivative;
    bool endpoints;
    bool ph;
};

class ReplacedCurveTest : public AnalysisViewTest,
                          public ::testing::WithParamInterface<ReplacedCase> {
protected:
    // 0 to 20 ml in 0.2 ml steps, one jump at jumpMl: 101 points whatever the jump.
    static DataPoints JumpCurve(double jumpMl) {
        DataPoints points;
        for (int i = 0; i <= 100; ++i) {
            const double ml = 0.2 * i;
            points.volume.push_back(ml);
            points.potential.push_back(200.0 + 150.0 * std::tanh((ml - jumpMl) * 3.0));
        }
        return points;
    }
};

TEST_P(ReplacedCurveTest, ShowsNothingOfTheOldCurve) {
    const ReplacedCase& c = GetParam();
    KeptCalibration kept;
    kept.used.buffers = {{4.0, 171.0}, {7.0, 0.0}, {10.0, -171.0}};
    kept.used.calibration = CalibratePh(kept.used.buffers, kept.used.options);
    kept.madeIso = "2026-01-01T00:00:00Z";
    SaveCalibration(kept);
    view = std::make_unique<CQuorvaneView>(worker);
    view->resize(640, 480);
    for (const auto& [on, id] :
         {std::pair{c.derivative, ID_VIEW_DERIVATIVE}, std::pair{c.endpoints, ID_VIEW_ENDPOINTS},
          std::pair{c.ph, ID_VIEW_PH}}) {
        if (on) {
            view->OnCommand(id);
        }
    }
    ASSERT_TRUE(view->LoadPoints(JumpCurve(10.0)));
    view->grab();  // drawn: the analysis and the pH values of these points are kept
    ASSERT_TRUE(view->LoadPoints(JumpCurve(5.0)));

    const PhCalibration& calibration = kept.used.calibration;
    const FirstDerivative derivative = ComputeFirstDerivative(Volumes(), Potentials());
    std::vector<ChartEndpoint> markers = EndpointMarkers(FindEndpoints(Volumes(), Potentials()));
    ASSERT_EQ(markers.size(), 1U);
    std::vector<double> ph;
    for (const double mv : Potentials()) {
        ph.push_back(*PhFromMv(calibration, mv));
    }
    TitrationChartOptions options;
    options.derivative = c.derivative;
    options.firstDerivative = &derivative;
    if (c.endpoints) {
        if (c.ph) {
            for (ChartEndpoint& marker : markers) {
                marker.potentialMv = *PhFromMv(calibration, marker.potentialMv);
            }
        }
        options.endpoints = markers;
    }
    if (c.ph) {
        options.potentialTitle = kPhTitle;
    }
    EXPECT_TRUE(Shown() == Expected(options, c.ph ? ph.data() : nullptr))
        << "something of the first curve is still drawn";
}

INSTANTIATE_TEST_SUITE_P(Overlays, ReplacedCurveTest,
                         ::testing::Values(ReplacedCase{"Derivative", true, false, false},
                                           ReplacedCase{"Endpoints", false, true, false},
                                           ReplacedCase{"Ph", false, false, true},
                                           ReplacedCase{"PhAndEndpoints", false, true, true},
                                           ReplacedCase{"Everything", true, true, true}),
                         [](const ::testing::TestParamInfo<ReplacedCase>& test) {
                             return std::string(test.param.name);
                         });

// A new point analyses again: the EP appears once its jump is over.
TEST_F(AnalysisViewTest, OverlayFollowsNewPoints) {
    view->OnCommand(ID_VIEW_ENDPOINTS);
    StoreFirstPoint(g_titrationData, 0.0, 50.0);
    for (int i = 1; i <= 50; ++i) {
        AppendPoint(g_titrationData, 0.2, 50.0 + i);  // no jump yet
    }
    EXPECT_TRUE(Shown() == Expected({}));
    for (int i = 51; i <= 100; ++i) {
        AppendPoint(g_titrationData, 0.2, 200.0 + 150.0 * std::tanh((0.2 * i - 15.0) * 3.0));
    }
    const std::vector<ChartEndpoint> markers =
        EndpointMarkers(FindEndpoints(Volumes(), Potentials()));
    ASSERT_FALSE(markers.empty());
    TitrationChartOptions options;
    options.endpoints = markers;
    EXPECT_TRUE(Shown() == Expected(options));
}

// The dialog says what `quorvane-cli analyze` says for the same options, follows every
// change of an option, and Copy puts that text on the clipboard.
TEST_F(AnalysisViewTest, ResultsDialogShowsTheAnalysisAndCopiesIt) {
    StoreJumpCurve();
    QString shown;
    QString afterChange;
    QString refused;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CResultsDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("titrant")->setText("0.5");
        dialog->findChild<QLineEdit*>("sampleMl")->setText("25");
        shown = dialog->Text();
        dialog->findChild<QLineEdit*>("minSlope")->setText("1e6");
        afterChange = dialog->Text();
        dialog->findChild<QLineEdit*>("minSlope")->setText("1,5");
        refused = dialog->Text();
        dialog->findChild<QLineEdit*>("minSlope")->setText("50");
        QGuiApplication::clipboard()->clear();
        PressButton(dialog, "Copy");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), dialog->Text());
        PressButton(dialog, "OK");
    });
    view->OnCommand(ID_CONTROL_RESULTS);

    const std::vector<Endpoint> endpoints = FindEndpoints(Volumes(), Potentials());
    ASSERT_EQ(endpoints.size(), 1U);
    ResultSetup setup;
    setup.titrantMolPerL = 0.5;
    const ResultReport result =
        ComputeResult(endpoints, 1, setup, {25.0, std::nullopt, std::nullopt});
    EXPECT_EQ(shown.toStdString(), Joined(DescribeAnalysis(endpoints, &result, nullptr)));
    EXPECT_EQ(afterChange.toStdString(), Joined(DescribeAnalysis({}, nullptr, nullptr)))
        << "a steeper minimum finds no EP";
    EXPECT_NE(refused.indexOf("Min slope"), -1) << refused.toStdString();

    // The options are remembered for the next time.
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->findChild<QLineEdit*>("titrant")->text(), "0.5");
        EXPECT_EQ(modal->findChild<QLineEdit*>("sampleMl")->text(), "25");
        static_cast<QDialog*>(modal)->reject();
    });
    view->OnCommand(ID_CONTROL_RESULTS);
}

// The jump curve's potential (StoreJumpCurve), for values worked out beside the code.
double JumpMv(double ml) {
    return 200.0 + 150.0 * std::tanh((ml - 10.0) * 3.0);
}

// A back titration from the dialog's formula, unit and decimals, with the fixed endpoints
// asked for; the fields are kept for the next time, and a formula or target that does not
// read is named.
TEST_F(AnalysisViewTest, ResultsDialogTakesAFormulaUnitDecimalsAndFixedEndpoints) {
    StoreJumpCurve();
    QString shown;
    QString inputs;
    QString badFormula;
    QString badTarget;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CResultsDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(dialog->Inputs().indexOf("Inputs: EP1 less the blank: "), -1)
            << "a result from one EP names its inputs below the lines";
        dialog->findChild<QLineEdit*>("blank")->setText("25");
        dialog->findChild<QLineEdit*>("ratio")->setText("0.5");
        dialog->findChild<QLineEdit*>("sampleG")->setText("2");
        dialog->findChild<QLineEdit*>("molarMass")->setText("100.09");
        dialog->findChild<QLineEdit*>("fixed")->setText("250mV,500mV");
        dialog->findChild<QLineEdit*>("formula")->setText("blank-EP1");
        dialog->findChild<QComboBox*>("unit")->setCurrentText("%");
        dialog->findChild<QSpinBox*>("decimals")->setValue(2);
        shown = dialog->Text();
        inputs = dialog->Inputs();
        dialog->findChild<QLineEdit*>("formula")->setText("EP2-");
        badFormula = dialog->Text();
        dialog->findChild<QLineEdit*>("formula")->setText("blank-EP1");
        dialog->findChild<QLineEdit*>("fixed")->setText("8,2pH");
        badTarget = dialog->Text();
        dialog->findChild<QLineEdit*>("fixed")->setText("250mV,500mV");
        PressButton(dialog, "OK");
    });
    view->OnCommand(ID_CONTROL_RESULTS);

    // The symmetric jump puts the EP at 10 ml: 25 - 10 = 15 ml of 0.1 mol/l, 1.5 mmol, half
    // as much CaCO3, 0.75 mmol x 100.09 = 75.0675 mg in 2 g: 3.753375 %, 3.75 to two places.
    // 250 mV lies between the points at 10.0 ml (200 mV) and 10.2 ml.
    const std::vector<Endpoint> endpoints = FindEndpoints(Volumes(), Potentials());
    ASSERT_EQ(endpoints.size(), 1U);
    const double fpMl = 10.0 + 0.2 * (250.0 - JumpMv(10.0)) / (JumpMv(10.2) - JumpMv(10.0));
    std::string expected = DescribeAnalysis(endpoints, nullptr, nullptr).endpoints[0] + "\n";
    expected += "FP1 (250.0 mV): " + FormatFixed(fpMl, 3) + " ml, 250.0 mV\n";
    expected += "FP2 (500.0 mV) not reached: the curve stays between 50.0 and 350.0 mV.\n";
    expected += "Titrant used: 1.5000 mmol (blank - EP1)\n";
    expected += "Content: 3.75 % by mass\n";
    expected +=
        "Inputs: back titration, the blank less EP1: 25.000 - 10.000 = 15.000 ml; titrant "
        "0.1 mol/l, titer 1; 0.5 mol sample per mol titrant; sample 2 g; molar mass "
        "100.09 g/mol\n";
    EXPECT_EQ(shown.toStdString(), expected);
    EXPECT_TRUE(inputs.isEmpty()) << "a formula's inputs are among its lines";
    EXPECT_EQ(badFormula.toStdString(),
              "Formula: 'EP2-' is not a formula: write EP1, FP1, EP2-EP1, FP2-FP1 or blank-EP1");
    EXPECT_EQ(badTarget.toStdString(),
              "Fixed endpoints: '8' is not a target: write it like 8.2pH or 250mV");

    AppSettings settings;
    EXPECT_EQ(settings.value("Results/Formula").toString(), "blank - EP1");
    EXPECT_EQ(settings.value("Results/Unit").toString(), "%");
    EXPECT_EQ(settings.value("Results/Decimals").toInt(), 2);
    EXPECT_EQ(settings.value("Results/FixedEndpoints").toString(), "250mV,500mV");
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->findChild<QLineEdit*>("formula")->text(), "blank - EP1");
        EXPECT_EQ(modal->findChild<QComboBox*>("unit")->currentText(), "%");
        EXPECT_EQ(modal->findChild<QSpinBox*>("decimals")->value(), 2);
        EXPECT_EQ(modal->findChild<QLineEdit*>("fixed")->text(), "250mV,500mV");
        EXPECT_EQ(qobject_cast<CResultsDlg*>(modal)->Text().toStdString(), expected);
        // Back to a result from the EP above, as the dialog started.
        modal->findChild<QLineEdit*>("formula")->clear();
        modal->findChild<QComboBox*>("unit")->setCurrentIndex(0);
        modal->findChild<QSpinBox*>("decimals")->setValue(-1);
        PressButton(modal, "OK");
    });
    view->OnCommand(ID_CONTROL_RESULTS);
    EXPECT_FALSE(settings.contains("Results/Formula"));
    EXPECT_FALSE(settings.contains("Results/Decimals"));
}

// Only OK keeps the options, and a change it keeps is one entry in the audit trail with each
// key's old and new text; Close keeps nothing, and OK with nothing changed adds no entry.
TEST_F(AnalysisViewTest, ResultsDialogKeepsChangesOnOkAndAuditsThem) {
    StoreJumpCurve();
    std::string error;
    const std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(""), &error);
    ASSERT_NE(db, nullptr) << error;
    const auto trail = [&] {
        std::vector<AuditEntry> entries;
        EXPECT_TRUE(ReadAuditTrail(*db, "", &entries, &error)) << error;
        return entries;
    };
    const auto edit = [&](const char* titer, bool ok) {
        WhenModal([&](QWidget* modal) {
            modal->findChild<QLineEdit*>("titer")->setText(titer);
            PressButton(modal, ok ? "OK" : "Close");
        });
        view->OnCommand(ID_CONTROL_RESULTS);
    };
    AppSettings settings;
    edit("1", true);  // the defaults kept once, so that the next change is one key
    const std::size_t before = trail().size();

    edit("0.98", false);
    EXPECT_EQ(settings.value("Results/Titer").toDouble(), 1.0);
    EXPECT_EQ(trail().size(), before);

    edit("0.98", true);
    EXPECT_EQ(settings.value("Results/Titer").toDouble(), 0.98);
    const std::vector<AuditEntry> entries = trail();
    ASSERT_EQ(entries.size(), before + 1);
    EXPECT_EQ(entries.back().action, "result settings changed");
    const QJsonObject differences =
        QJsonDocument::fromJson(QByteArray::fromStdString(entries.back().details))
            .object()["differences"]
            .toObject();
    ASSERT_EQ(differences.size(), 1) << entries.back().details;
    const QJsonObject titer = differences["Results/Titer"].toObject();
    EXPECT_EQ(titer["from"].toString(), "1") << entries.back().details;
    EXPECT_EQ(titer["to"].toString(), "0.98") << entries.back().details;

    edit("0.98", true);
    EXPECT_EQ(trail().size(), before + 1);
}

// The recognition fields of one case; each is left as the dialog starts when not given.
struct RecognitionCase {
    const char* name;
    bool falling = false;      // the jump curve mirrored: 350 mV down to 50 mV at 10 ml
    bool spike = false;        // the reading at 4 ml 40 mV too high
    const char* ratio = "";    // "Min slope ratio"
    const char* windows = "";  // "EP windows"
    int direction = 0;         // Both, Rising, Falling
    int expected = 0;          // "Any"
    bool rejectOutliers = true;
    // A refused field: the whole text. Otherwise lines the text must have, one that must
    // begin a line, and one it must not have.
    std::string refused = {};
    std::vector<std::string> lines = {};
    std::string linePrefix = {};
    std::string absent = {};
};

class ResultsRecognitionTest : public AnalysisViewTest,
                               public ::testing::WithParamInterface<RecognitionCase> {
protected:
    // StoreJumpCurve's points, mirrored or with a spike.
    static void StoreCurve(bool falling, bool spike) {
        const auto mv = [&](int i) {
            const double jump = 150.0 * std::tanh((0.2 * i - 10.0) * 3.0);
            return 200.0 + (falling ? -jump : jump) + (spike && i == 20 ? 40.0 : 0.0);
        };
        StoreFirstPoint(g_titrationData, 0.0, mv(0));
        for (int i = 1; i <= 100; ++i) {
            AppendPoint(g_titrationData, 0.2, mv(i));
        }
    }
};

// The dialog's EP windows, direction, expected count, outliers and slope ratio reach the
// recognition, and what the recognition noticed is in the text; a field that does not read
// is named.
TEST_P(ResultsRecognitionTest, FieldsReachTheRecognition) {
    const RecognitionCase& c = GetParam();
    StoreCurve(c.falling, c.spike);
    QString text;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CResultsDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (*c.ratio != '\0') {
            dialog->findChild<QLineEdit*>("minSlopeRatio")->setText(c.ratio);
        }
        dialog->findChild<QLineEdit*>("endpointWindows")->setText(c.windows);
        dialog->findChild<QComboBox*>("direction")->setCurrentIndex(c.direction);
        dialog->findChild<QSpinBox*>("expectedEndpoints")->setValue(c.expected);
        dialog->findChild<QCheckBox*>("rejectOutliers")->setChecked(c.rejectOutliers);
        text = dialog->Text();
        dialog->reject();
    });
    view->OnCommand(ID_CONTROL_RESULTS);
    if (!c.refused.empty()) {
        EXPECT_EQ(text.toStdString(), c.refused);
        return;
    }
    const QStringList lines = text.split('\n');
    for (const std::string& line : c.lines) {
        EXPECT_TRUE(lines.contains(QString::fromStdString(line)))
            << "no line \"" << line << "\" in:\n"
            << text.toStdString();
    }
    if (!c.linePrefix.empty()) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(QString::fromStdString(c.linePrefix));
        })) << text.toStdString();
    }
    if (!c.absent.empty()) {
        EXPECT_EQ(text.indexOf(QString::fromStdString(c.absent)), -1) << text.toStdString();
    }
}

// The symmetric jump has its EP at 10 ml, 200 mV; the spike's reading is 50 + 40 mV (tanh(-18)
// is -1 to 15 digits).
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultsRecognitionTest,
    ::testing::Values(
        RecognitionCase{.name = "WindowsMissTheFirstEp",
                        .windows = "2:4, 8:12",
                        .lines = {"EP1 not found in 2.000 to 4.000 ml."},
                        .linePrefix = "EP2: 10.000 ml, 200.0 mV, ",
                        .absent = "EP1:"},
        RecognitionCase{.name = "RisingOnAFallingCurve",
                        .falling = true,
                        .direction = 1,
                        .lines = {"No endpoint found."},
                        .absent = "EP1:"},
        RecognitionCase{.name = "FallingOnAFallingCurve",
                        .falling = true,
                        .direction = 2,
                        .linePrefix = "EP1: 10.000 ml, 200.0 mV, "},
        RecognitionCase{.name = "MoreExpectedThanFound",
                        .expected = 2,
                        .lines = {"EP2 not found: 1 of 2 expected EPs was found."},
                        .linePrefix = "EP1: 10.000 ml, 200.0 mV, "},
        RecognitionCase{.name = "OutlierLeftOut",
                        .spike = true,
                        .lines = {"Outlier left out: the reading at 4.000 ml (90.0 mV)."},
                        .linePrefix = "EP1: 10.000 ml, 200.0 mV, "},
        RecognitionCase{.name = "OutlierKept",
                        .spike = true,
                        .rejectOutliers = false,
                        .absent = "Outlier left out"},
        RecognitionCase{.name = "WindowWithoutColon",
                        .windows = "8-12",
                        .refused = "EP windows: '8-12' is not a window: write START:END in ml "
                                   "for each EP, like 8:12, 18:22"},
        RecognitionCase{.name = "WindowWithDecimalComma",
                        .windows = "8,5:12",
                        .refused = "EP windows: '8' is not a window: write START:END in ml for "
                                   "each EP, like 8:12, 18:22"},
        RecognitionCase{.name = "WindowEndsBeforeItStarts",
                        .windows = "2:4, 12:8",
                        .refused = "EP windows: the window of EP2 ends before it starts"},
        RecognitionCase{
            .name = "ExpectedDiffersFromWindows",
            .windows = "2:4, 8:12",
            .expected = 3,
            .refused =
                "Recognition: The expected number of EPs differs from the number of EP windows."},
        RecognitionCase{.name = "RatioBelowOne",
                        .ratio = "0.5",
                        .refused = "Min slope ratio: must be from 1 to 1000"},
        RecognitionCase{.name = "RatioAboveTheLimit",
                        .ratio = "1000.5",
                        .refused = "Min slope ratio: must be from 1 to 1000"},
        RecognitionCase{.name = "RatioWithDecimalComma",
                        .ratio = "2,5",
                        .refused = "Min slope ratio: '2,5' is not a number (write it like 1.5)"}),
    [](const ::testing::TestParamInfo<RecognitionCase>& test) {
        return std::string(test.param.name);
    });

// The recognition fields are kept for the next time and the view's EP overlay follows them;
// kept values that no longer read give the defaults.
TEST_F(AnalysisViewTest, ResultsDialogKeepsTheRecognitionFields) {
    StoreJumpCurve();
    view->OnCommand(ID_VIEW_ENDPOINTS);
    WhenModal([&](QWidget* modal) {
        modal->findChild<QLineEdit*>("minSlopeRatio")->setText("3");
        modal->findChild<QLineEdit*>("endpointWindows")->setText(" 2:4 ,8.5:12.25");
        modal->findChild<QComboBox*>("direction")->setCurrentText("Falling");
        modal->findChild<QSpinBox*>("expectedEndpoints")->setValue(2);
        modal->findChild<QCheckBox*>("rejectOutliers")->setChecked(false);
        PressButton(modal, "OK");
    });
    view->OnCommand(ID_CONTROL_RESULTS);

    AppSettings settings;
    EXPECT_EQ(settings.value("Results/MinSlopeRatio").toDouble(), 3.0);
    EXPECT_EQ(settings.value("Results/EndpointWindows").toString(), "2:4, 8.5:12.25");
    EXPECT_EQ(settings.value("Results/Direction").toString(), "falling");
    EXPECT_EQ(settings.value("Results/ExpectedEndpoints").toInt(), 2);
    EXPECT_EQ(settings.value("Results/RejectOutliers").toString(), "false");
    EndpointOptions kept;
    kept.minSlopeRatio = 3.0;
    kept.endpointWindows = {{2.0, 4.0}, {8.5, 12.25}};
    kept.direction = JumpDirection::kFalling;
    kept.expectedCount = 2;
    kept.rejectOutliers = false;
    EXPECT_EQ(LoadResultsOptions().recognition, kept);
    // Falling only: the rising jump is no EP, and the overlay draws none.
    EXPECT_TRUE(Shown() == Expected({})) << "the overlay did not take the direction";

    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->findChild<QLineEdit*>("minSlopeRatio")->text(), "3");
        EXPECT_EQ(modal->findChild<QLineEdit*>("endpointWindows")->text(), "2:4, 8.5:12.25");
        EXPECT_EQ(modal->findChild<QComboBox*>("direction")->currentText(), "Falling");
        EXPECT_EQ(modal->findChild<QSpinBox*>("expectedEndpoints")->value(), 2);
        EXPECT_FALSE(modal->findChild<QCheckBox*>("rejectOutliers")->isChecked());
        static_cast<QDialog*>(modal)->reject();
    });
    view->OnCommand(ID_CONTROL_RESULTS);

    settings.setValue("Results/MinSlopeRatio", "2,5");
    settings.setValue("Results/EndpointWindows", "2-4");
    settings.setValue("Results/Direction", "up");
    settings.setValue("Results/ExpectedEndpoints", "many");
    settings.setValue("Results/RejectOutliers", "no");
    settings.sync();
    EXPECT_EQ(LoadResultsOptions().recognition, EndpointOptions{});
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->findChild<QLineEdit*>("minSlopeRatio")->text(), "2");
        EXPECT_EQ(modal->findChild<QLineEdit*>("endpointWindows")->text(), "");
        EXPECT_EQ(modal->findChild<QComboBox*>("direction")->currentText(), "Both");
        EXPECT_EQ(modal->findChild<QSpinBox*>("expectedEndpoints")->text(), "Any");
        EXPECT_TRUE(modal->findChild<QCheckBox*>("rejectOutliers")->isChecked());
        static_cast<QDialog*>(modal)->reject();
    });
    view->OnCommand(ID_CONTROL_RESULTS);
    const std::vector<ChartEndpoint> markers =
        EndpointMarkers(FindEndpoints(Volumes(), Potentials()));
    ASSERT_EQ(markers.size(), 1U);
    TitrationChartOptions options;
    options.endpoints = markers;
    EXPECT_TRUE(Shown() == Expected(options)) << "the defaults find the rising jump";
}

// Tab goes through the dialog's fields in the order they are shown, top to bottom.
TEST_F(AnalysisViewTest, ResultsDialogTabsTopToBottom) {
    StoreJumpCurve();
    // The names are read while the dialog lives: its widgets go with it.
    std::vector<std::string> shownNames;
    std::vector<std::string> tabbedNames;
    WhenModal([&](QWidget* modal) {
        const auto* form = modal->findChild<QFormLayout*>();
        ASSERT_NE(form, nullptr);
        std::vector<QWidget*> shown;
        for (int row = 0; row < form->rowCount(); ++row) {
            const QLayoutItem* item = form->itemAt(row, QFormLayout::FieldRole);
            item = item != nullptr ? item : form->itemAt(row, QFormLayout::SpanningRole);
            ASSERT_NE(item, nullptr) << row;
            shown.push_back(item->widget());
            shownNames.push_back(item->widget()->objectName().toStdString());
        }
        QWidget* widget = shown.front();
        std::size_t found = 0;
        for (int step = 0; step < 1000 && found < shown.size(); ++step) {
            if (std::find(shown.begin(), shown.end(), widget) != shown.end()) {
                tabbedNames.push_back(widget->objectName().toStdString());
                ++found;
            }
            widget = widget->nextInFocusChain();
        }
        static_cast<QDialog*>(modal)->reject();
    });
    view->OnCommand(ID_CONTROL_RESULTS);
    ASSERT_GT(shownNames.size(), 20U);
    EXPECT_EQ(tabbedNames, shownNames);
}

// The exported report has the dialog's fixed endpoints and result by formula.
TEST_F(AnalysisViewTest, ExportReportHasTheFixedEndpointsAndTheFormula) {
    ASSERT_TRUE(PdfToolsPresent());
    StoreJumpCurve();
    {
        AppSettings settings;
        settings.setValue("Results/FixedEndpoints", "250mV");
        settings.setValue("Results/Formula", "FP1");
        settings.setValue("Results/SampleMl", 10.0);
        settings.setValue("Results/Unit", "mmol/l");
        settings.setValue("Results/Decimals", 1);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("run.pdf");
    view->SetReportFileChooser([path](QWidget*) { return path; });
    view->OnCommand(ID_FILE_EXPORTREPORT);
    EXPECT_TRUE(sink.messages.empty());
    // FP1 at about 10.124 ml: 1.0124 mmol in 10 ml, 101.2 mmol/l.
    const std::string text = PdfText(path);
    for (const char* part : {"Fixed endpoints", "Titrant used: 1.0124 mmol (FP1)",
                             "Content: 101.2 mmol/l", "Inputs: FP1 less the blank: "}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

// The electrode in three buffers on the simulator: the slope and zero point it was given.
TEST_F(AnalysisViewTest, CalibrationAgainstTheSimulator) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    options.slopePercent = 97.0;
    options.e0Mv = 410.0;
    options.temperatureC = 25.0;
    options.settleTauSeconds = 0.0;
    view.reset();
    sim.reset();
    StartSim(options);
    view = std::make_unique<CQuorvaneView>(worker);
    EXPECT_FALSE(view->IsCommandEnabled(ID_VIEW_PH)) << "no calibration yet";
    Connect();

    const double buffers[] = {4.01, 7.00, 10.01};
    QString result;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CCalibrationDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("temperature")->setText("25");
        for (int i = 0; i < 3; ++i) {
            sim->SetBufferPh(buffers[i]);
            const QString n = QString::number(i + 1);
            dialog->findChild<QLineEdit*>("ph" + n)->setText(QString::number(buffers[i]));
            dialog->findChild<QPushButton*>("read" + n)->click();
            ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->Reading(); }, kWaitMs));
            EXPECT_NE(dialog->findChild<QLabel*>("potential" + n)->text(), "-");
        }
        result = dialog->findChild<QLabel*>("result")->text();
        // A narrower acceptance range that leaves the electrode out says so at once, and
        // says that OK would keep it only to be looked at.
        auto* maxSlope = dialog->findChild<QLineEdit*>("maxSlope");
        maxSlope->setText("96");
        const QString refused = dialog->findChild<QLabel*>("result")->text();
        EXPECT_NE(refused.indexOf("Refused:\nThe slope is 97."), -1) << refused.toStdString();
        EXPECT_NE(refused.indexOf("accepted are 95 to 96 %."), -1) << refused.toStdString();
        EXPECT_NE(refused.indexOf("no pH is read with it"), -1) << refused.toStdString();
        // The zero point of 8.3 mV is outside a limit of 5 mV.
        maxSlope->setText("102");
        auto* maxZero = dialog->findChild<QLineEdit*>("maxZeroOffset");
        maxZero->setText("5");
        EXPECT_NE(dialog->findChild<QLabel*>("result")->text().indexOf(
                      "The zero point (the potential at pH 7) is 8."),
                  -1);
        maxZero->setText("30");
        maxSlope->setText("x");
        EXPECT_NE(dialog->findChild<QLabel*>("result")->text().indexOf("Accepted slope to"), -1);
        maxSlope->setText("102");
        PressButton(dialog, "OK");
    });
    view->OnCommand(ID_CONTROL_CALIBRATE);

    ASSERT_TRUE(view->Calibration().has_value()) << result.toStdString();
    const PhCalibration& c = view->Calibration()->used.calibration;
    const double nernst = TheoreticalSlopeMvPerPh(25.0);
    EXPECT_NEAR(c.slopePercent, 97.0, 0.5);
    EXPECT_NEAR(c.zeroPointMv, 410.0 - 0.97 * nernst * 7.0, 1.0);
    EXPECT_TRUE(c.accepted);
    EXPECT_NE(result.indexOf("97."), -1) << result.toStdString();
    EXPECT_TRUE(view->IsCommandEnabled(ID_VIEW_PH));
    AppSettings settings;
    EXPECT_FALSE(settings.value("Calibration/Date").toString().isEmpty());
    EXPECT_EQ(settings.beginReadArray("Calibration/Buffers"), 3);
}

// On the simulated instrument the dialog puts the electrode into each buffer its row names
// (the technical buffers at 20 C: 4.00, 7.02 and 10.06, standing at 20 C while the vessel is
// at 25 C) and, once closed, back into the sample: the whole calibration is tried without a
// hand on the simulator, and the slope comes out as the electrode's at the buffers'
// temperature.
TEST_F(AnalysisViewTest, TheSimulatedElectrodeGoesIntoEachBufferAndBack) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    options.slopePercent = 98.0;
    options.e0Mv = 400.0;
    options.temperatureC = 25.0;
    options.settleTauSeconds = 0.0;
    view.reset();
    sim.reset();
    StartSim(options);
    view = std::make_unique<CQuorvaneView>(worker);
    SimulatedInstrument* box = sim.get();
    std::vector<std::optional<SimulatedBuffer>> placed;
    view->SetSimulatedHands({[box, &placed](std::optional<SimulatedBuffer> buffer) {
                                 placed.push_back(buffer);
                                 if (buffer) {
                                     box->SetBufferPh(buffer->ph, buffer->temperatureC);
                                 } else {
                                     box->SetBufferPh(std::nullopt);
                                 }
                             },
                             [] {}});
    Connect();

    QString note;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CCalibrationDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        note = dialog->findChild<QLabel*>("simulatedNote")->text();
        auto* set = dialog->findChild<QComboBox*>("bufferSet");
        set->setCurrentIndex(set->findData(QStringLiteral("tech")));
        dialog->findChild<QLineEdit*>("temperature")->setText("20");
        const char* const names[] = {"4.01", "7.00", "10.01"};
        for (int i = 0; i < 3; ++i) {
            const QString n = QString::number(i + 1);
            dialog->findChild<QLineEdit*>("ph" + n)->setText(names[i]);
            dialog->findChild<QPushButton*>("read" + n)->click();
            ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->Reading(); }, kWaitMs));
        }
        PressButton(dialog, "OK");
    });
    view->OnCommand(ID_CONTROL_CALIBRATE);

    EXPECT_NE(note.indexOf("Simulated instrument"), -1) << note.toStdString();
    EXPECT_EQ(placed, (std::vector<std::optional<SimulatedBuffer>>{
                          SimulatedBuffer{4.00, 20.0}, SimulatedBuffer{7.02, 20.0},
                          SimulatedBuffer{10.06, 20.0}, std::nullopt}));
    ASSERT_TRUE(view->Calibration().has_value());
    const PhCalibration& c = view->Calibration()->used.calibration;
    const double nernst = TheoreticalSlopeMvPerPh(20.0);
    EXPECT_NEAR(c.slopePercent, 98.0, 0.5);
    EXPECT_NEAR(c.zeroPointMv, 400.0 - 0.98 * nernst * 7.0, 1.0);
    EXPECT_TRUE(c.accepted);
    // Back in the sample: 50 ml of 0.1 M strong acid, pH 1, at 25 C.
    const TitrationChemistry sample{.e0Mv = 400.0, .slopePercent = 98.0, .temperatureC = 25.0};
    EXPECT_TRUE(QTest::qWaitFor(
        [this, &sample] {
            const double mv = OnWorker<double>(
                worker, [] { return ReadPotential(kElectrodeInput) * kMvPerVolt; });
            return std::abs(mv - EquilibriumPotentialMv(sample, 0.0)) < 1.0;
        },
        kWaitMs))
        << "the electrode is back in the sample";
}

// New and Clear data put a fresh sample into a simulated vessel; a real one is left alone.
TEST_F(AnalysisViewTest, NewAndClearDataPutAFreshSampleIntoTheSimulatedVessel) {
    int fresh = 0;
    view->SetSimulatedHands({[](std::optional<SimulatedBuffer>) {}, [&fresh] { ++fresh; }});
    const DataPoints points{{0.0, 1.0, 2.0}, {100.0, 120.0, 140.0}};
    ASSERT_TRUE(view->LoadPoints(points));
    EXPECT_EQ(fresh, 0) << "opening a file changes nothing in the vessel";
    view->OnCommand(ID_CONTROL_CLEARDATA);
    EXPECT_EQ(fresh, 1);
    ASSERT_TRUE(view->LoadPoints(points));
    EXPECT_TRUE(view->NewPoints());
    EXPECT_EQ(fresh, 2);
}

// Buffers named from a set: the electrode stands in the technical buffers at 20 C, whose pH
// there is 4.00, 7.02 and 10.06 (not the 4.01, 7.00 and 10.01 they are named by); the line is
// made of the pH there. The set, the temperatures and the names are kept in the settings and
// offered the next time.
TEST_F(AnalysisViewTest, BuffersNamedFromASet) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    options.slopePercent = 98.0;
    options.e0Mv = 400.0;
    options.temperatureC = 20.0;
    options.settleTauSeconds = 0.0;
    view.reset();
    sim.reset();
    StartSim(options);
    view = std::make_unique<CQuorvaneView>(worker);
    Connect();

    const char* const names[] = {"4.01", "7.00", "10.01"};
    const double at20C[] = {4.00, 7.02, 10.06};
    QString wrongName;
    QString okWithWrongName;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CCalibrationDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* set = dialog->findChild<QComboBox*>("bufferSet");
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->currentIndex(), 0) << "custom: the pH as typed";
        set->setCurrentIndex(set->findData(QStringLiteral("tech")));
        dialog->findChild<QLineEdit*>("temperature")->setText("20");
        dialog->findChild<QLineEdit*>("sampleTemperature")->setText("30");
        for (int i = 0; i < 3; ++i) {
            sim->SetBufferPh(at20C[i]);
            const QString n = QString::number(i + 1);
            dialog->findChild<QLineEdit*>("ph" + n)->setText(names[i]);
            EXPECT_EQ(dialog->findChild<QLabel*>("used" + n)->text(),
                      QString::number(at20C[i], 'f', 3));
            dialog->findChild<QPushButton*>("read" + n)->click();
            ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->Reading(); }, kWaitMs));
        }
        // A name the set does not have is refused, and nothing can be kept.
        dialog->findChild<QLineEdit*>("ph1")->setText("4.00");
        wrongName = dialog->findChild<QLabel*>("result")->text();
        okWithWrongName =
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled()
                ? "enabled"
                : "disabled";
        dialog->findChild<QLineEdit*>("ph1")->setText("4.01");
        PressButton(dialog, "OK");
    });
    view->OnCommand(ID_CONTROL_CALIBRATE);
    EXPECT_EQ(wrongName.toStdString(),
              "Buffer 1 pH: pH 4 is not a buffer of the tech set (4.01, 7.00, 10.01).");
    EXPECT_EQ(okWithWrongName, "disabled");

    ASSERT_TRUE(view->Calibration().has_value());
    const PhCalibrationUsed& used = view->Calibration()->used;
    EXPECT_EQ(used.bufferSet, "tech");
    ASSERT_EQ(used.buffers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(used.buffers[i].ph, at20C[i], 1e-12);
        EXPECT_NEAR(used.nominalPh[i], std::stod(names[i]), 1e-12);
    }
    // The simulated electrode is 98 % of Nernst at 20 C, wherever the buffers lie.
    EXPECT_NEAR(used.calibration.slopePercent, 98.0, 0.5);
    EXPECT_TRUE(used.calibration.accepted);
    EXPECT_EQ(used.options.sampleTemperatureC, std::optional<double>(30.0));
    EXPECT_NEAR(used.calibration.sampleSlopeMvPerPh,
                used.calibration.slopeMvPerPh * 303.15 / 293.15, 1e-9);

    AppSettings settings;
    EXPECT_EQ(settings.value("Calibration/BufferSet").toString(), "tech");
    EXPECT_EQ(settings.value("Calibration/TemperatureC").toDouble(), 20.0);
    EXPECT_EQ(settings.value("Calibration/SampleTemperatureC").toDouble(), 30.0);
    EXPECT_EQ(settings.value("Calibration/MaxZeroOffsetMv").toDouble(), 30.0);
    EXPECT_EQ(settings.value("Calibration/MaxBufferResidualMv").toDouble(), 3.0);
    EXPECT_EQ(settings.value("Calibration/Buffers/3/NominalPh").toDouble(), 10.01);
    EXPECT_EQ(settings.value("Calibration/Buffers/3/Ph").toDouble(), 10.06);
    const std::optional<KeptCalibration> loaded = LoadCalibration();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->used.bufferSet, "tech");
    EXPECT_EQ(loaded->used.nominalPh, used.nominalPh);
    EXPECT_EQ(loaded->used.calibration.sampleSlopeMvPerPh, used.calibration.sampleSlopeMvPerPh);

    // The next time the dialog starts from the set and temperatures kept.
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->findChild<QComboBox*>("bufferSet")->currentData().toString(), "tech");
        EXPECT_EQ(modal->findChild<QLineEdit*>("temperature")->text(), "20.0");
        EXPECT_EQ(modal->findChild<QLineEdit*>("sampleTemperature")->text(), "30.0");
        PressButton(static_cast<QDialog*>(modal), "Cancel");
    });
    view->OnCommand(ID_CONTROL_CALIBRATE);
}

// An electrode whose zero point is 68 mV off (410 + 60 mV at pH 0, 97 %): the dialog says why
// it is refused and that OK keeps it to be looked at; kept, it reads no pH: the pH view says
// why instead of switching on, and the Results dialog shows the refusal and no pH.
TEST_F(AnalysisViewTest, ARefusedCalibrationIsKeptButReadsNoPh) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    options.slopePercent = 97.0;
    options.e0Mv = 470.0;
    options.temperatureC = 25.0;
    options.settleTauSeconds = 0.0;
    view.reset();
    sim.reset();
    StartSim(options);
    StoreJumpCurve();
    view = std::make_unique<CQuorvaneView>(worker);
    view->resize(640, 480);
    Connect();
    QString result;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CCalibrationDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        const double buffers[] = {4.01, 7.00};
        for (int i = 0; i < 2; ++i) {
            sim->SetBufferPh(buffers[i]);
            const QString n = QString::number(i + 1);
            dialog->findChild<QLineEdit*>("ph" + n)->setText(QString::number(buffers[i]));
            dialog->findChild<QPushButton*>("read" + n)->click();
            ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->Reading(); }, kWaitMs));
        }
        result = dialog->findChild<QLabel*>("result")->text();
        PressButton(dialog, "OK");
    });
    view->OnCommand(ID_CONTROL_CALIBRATE);
    EXPECT_NE(result.indexOf("Refused:\nThe zero point (the potential at pH 7) is 68."), -1)
        << result.toStdString();
    EXPECT_NE(result.indexOf("OK keeps this calibration to be looked at only"), -1);

    ASSERT_TRUE(view->Calibration().has_value());
    const PhCalibrationUsed& used = view->Calibration()->used;
    EXPECT_FALSE(used.calibration.accepted);
    EXPECT_TRUE(used.calibration.Failed(PhLimit::kZeroPoint));
    EXPECT_TRUE(LoadCalibration().has_value()) << "kept in the settings";

    ASSERT_TRUE(view->IsCommandEnabled(ID_VIEW_PH)) << "asking says why not";
    const QImage inMv = Shown();
    sink.messages.clear();
    view->OnCommand(ID_VIEW_PH);
    EXPECT_FALSE(view->IsCommandChecked(ID_VIEW_PH));
    EXPECT_FALSE(view->ShowsPh());
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text,
              "The curve is not shown in pH. " + RefusalText(used.calibration));
    EXPECT_TRUE(Shown() == inMv) << "the curve stays in mV";

    QString text;
    WhenModal([&](QWidget* modal) {
        text = qobject_cast<CResultsDlg*>(modal)->Text();
        static_cast<QDialog*>(modal)->reject();
    });
    view->OnCommand(ID_CONTROL_RESULTS);
    EXPECT_NE(text.indexOf("EP1: "), -1) << "the mV analysis goes on\n" << text.toStdString();
    EXPECT_EQ(text.indexOf(", pH "), -1) << text.toStdString();
    EXPECT_NE(text.indexOf("Calibration refused, no pH is read with it: The zero point"), -1)
        << text.toStdString();
}

// A calibration kept before the limits, or under wider ones, is judged again when it is
// loaded: a pH view left on stays off for it.
TEST_F(AnalysisViewTest, AKeptCalibrationOutsideTheLimitsShowsNoPh) {
    StoreJumpCurve();
    KeptCalibration kept;
    kept.used.buffers = {{4.0, 160.0}, {7.0, 0.0}};  // 90.2 %
    kept.used.options.minSlopePercent = 85.0;
    kept.used.calibration = CalibratePh(kept.used.buffers, kept.used.options);
    ASSERT_TRUE(kept.used.calibration.accepted);
    kept.madeIso = "2026-01-01T00:00:00Z";
    SaveCalibration(kept);
    SaveOverlaySettings({false, false, true});
    {
        AppSettings settings;
        settings.remove("Calibration/MinSlopePercent");  // as an older version kept it
    }
    view = std::make_unique<CQuorvaneView>(worker);
    view->resize(640, 480);
    ASSERT_TRUE(view->Calibration().has_value());
    EXPECT_FALSE(view->Calibration()->used.calibration.accepted);
    EXPECT_FALSE(view->ShowsPh());
    EXPECT_FALSE(view->IsCommandChecked(ID_VIEW_PH));
    EXPECT_TRUE(Shown() == Expected({})) << "drawn in mV";
}

// Cancel while a buffer is read stops the reading through the stop request; the dialog stays.
TEST_F(AnalysisViewTest, CancelStopsAReading) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    options.settleTauSeconds = 0.0;
    options.noiseMv = 20.0;  // never settles
    view.reset();
    sim.reset();
    StartSim(options);
    view = std::make_unique<CQuorvaneView>(worker);
    Connect();
    // The real clock from here: on the test clock the readings' 5-s pauses pass at once, and a
    // loaded machine could finish the whole hour of readings before Cancel is pressed.
    ScopedClockSource realClock(nullptr);
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CCalibrationDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("maxTime")->setText("3600");
        dialog->findChild<QLineEdit*>("ph1")->setText("7");
        dialog->findChild<QPushButton*>("read1")->click();
        EXPECT_TRUE(dialog->Reading());
        PressButton(dialog, "Cancel");
        ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->Reading(); }, kWaitMs));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->findChild<QLabel*>("potential1")->text(), "-");
        PressButton(dialog, "Cancel");
    });
    view->OnCommand(ID_CONTROL_CALIBRATE);
    EXPECT_FALSE(view->Calibration().has_value());
}

// An electrode that never settles is read at the longest time, and the dialog says it had not
// settled.
TEST_F(AnalysisViewTest, ReadingGivesUpAtTheLongestTime) {
    SimOptions options;
    options.doseRateMlPerSecond = 0.0;
    options.settleTauSeconds = 0.0;
    options.noiseMv = 100.0;  // the seed makes it the same drift every time
    view.reset();
    sim.reset();
    StartSim(options);
    view = std::make_unique<CQuorvaneView>(worker);
    Connect();
    QString progress;
    QString potential;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CCalibrationDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("maxTime")->setText("30");
        dialog->findChild<QLineEdit*>("ph1")->setText("7");
        dialog->findChild<QPushButton*>("read1")->click();
        ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->Reading(); }, kWaitMs));
        progress = dialog->findChild<QLabel*>("progress")->text();
        potential = dialog->findChild<QLabel*>("potential1")->text();
        PressButton(dialog, "Cancel");
    });
    view->OnCommand(ID_CONTROL_CALIBRATE);
    EXPECT_NE(progress.indexOf("had not settled"), -1) << progress.toStdString();
    EXPECT_NE(potential, "-");
}

// With a calibration the curve can be shown in pH, under the axis title "pH".
TEST_F(AnalysisViewTest, PhViewNeedsACalibrationAndShowsPh) {
    StoreJumpCurve();
    EXPECT_FALSE(view->IsCommandEnabled(ID_VIEW_PH));
    KeptCalibration kept;
    kept.used.buffers = {{4.0, 171.0}, {7.0, 0.0}, {10.0, -171.0}};
    kept.used.calibration = CalibratePh(kept.used.buffers, kept.used.options);
    kept.madeIso = "2026-01-01T00:00:00Z";
    SaveCalibration(kept);
    view = std::make_unique<CQuorvaneView>(worker);
    view->resize(640, 480);
    ASSERT_TRUE(view->IsCommandEnabled(ID_VIEW_PH));
    view->OnCommand(ID_VIEW_PH);
    EXPECT_TRUE(view->IsCommandChecked(ID_VIEW_PH));
    std::vector<double> ph;
    for (const double mv : Potentials()) {
        ph.push_back(*PhFromMv(kept.used.calibration, mv));
    }
    TitrationChartOptions options;
    options.potentialTitle = kPhTitle;
    EXPECT_TRUE(Shown() == Expected(options, ph.data()));

    // The Results dialog reads the EPs in pH too.
    QString text;
    WhenModal([&](QWidget* modal) {
        text = qobject_cast<CResultsDlg*>(modal)->Text();
        static_cast<QDialog*>(modal)->reject();
    });
    view->OnCommand(ID_CONTROL_RESULTS);
    const std::vector<Endpoint> endpoints = FindEndpoints(Volumes(), Potentials());
    const ResultReport result = ComputeResult(endpoints, 1, {}, {});
    EXPECT_EQ(text.toStdString(), Joined(DescribeAnalysis(endpoints, &result, &kept.used)));
    EXPECT_NE(text.indexOf(", pH "), -1) << text.toStdString();
}

// The report of the points: a PDF with the EP in it.
TEST_F(AnalysisViewTest, ExportReportWritesAPdfWithTheEndpoints) {
    ASSERT_TRUE(PdfToolsPresent());
    EXPECT_FALSE(view->IsCommandEnabled(ID_FILE_EXPORTREPORT)) << "no points";
    StoreJumpCurve();
    QTemporaryDir dir;
    const QString path = dir.filePath("run.pdf");
    view->SetReportFileChooser([path](QWidget*) { return path; });
    ASSERT_TRUE(view->IsCommandEnabled(ID_FILE_EXPORTREPORT));
    view->OnCommand(ID_FILE_EXPORTREPORT);
    EXPECT_TRUE(sink.messages.empty());
    const std::string text = PdfText(path);
    EXPECT_NE(text.find("EP1"), std::string::npos) << text;
}

// Export chart writes the chart as the view shows it: the derivative, the EP markers and the
// curve in pH when they are on, worked out here from the points and the calibration.
struct ExportCase {
    const char* name;
    bool derivative;
    bool endpoints;
    bool ph;
};

class ExportShownChartTest : public AnalysisViewTest,
                             public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportShownChartTest, WritesWhatTheViewShows) {
    const ExportCase& c = GetParam();
    KeptCalibration kept;
    kept.used.buffers = {{4.0, 171.0}, {7.0, 0.0}, {10.0, -171.0}};
    kept.used.calibration = CalibratePh(kept.used.buffers, kept.used.options);
    kept.madeIso = "2026-01-01T00:00:00Z";
    SaveCalibration(kept);
    view = std::make_unique<CQuorvaneView>(worker);
    view->resize(640, 480);
    StoreJumpCurve();
    for (const auto& [on, id] :
         {std::pair{c.derivative, ID_VIEW_DERIVATIVE}, std::pair{c.endpoints, ID_VIEW_ENDPOINTS},
          std::pair{c.ph, ID_VIEW_PH}}) {
        if (on) {
            view->OnCommand(id);
        }
    }
    const PhCalibration& calibration = kept.used.calibration;
    const FirstDerivative derivative = ComputeFirstDerivative(Volumes(), Potentials());
    std::vector<ChartEndpoint> markers = EndpointMarkers(FindEndpoints(Volumes(), Potentials()));
    ASSERT_EQ(markers.size(), 1U);
    std::vector<double> ph;
    for (const double mv : Potentials()) {
        ph.push_back(*PhFromMv(calibration, mv));
    }
    TitrationChartOptions options;  // scale 1: the picture is narrower than 1000 pixels
    options.derivative = c.derivative;
    options.firstDerivative = &derivative;
    if (c.endpoints) {
        if (c.ph) {
            for (ChartEndpoint& marker : markers) {
                marker.potentialMv = *PhFromMv(calibration, marker.potentialMv);
            }
        }
        options.endpoints = markers;
    }
    if (c.ph) {
        options.potentialTitle = kPhTitle;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("shown.png");
    QString message;
    ASSERT_TRUE(view->ExportChart(path, &message)) << message.toStdString();
    const QImage written = QImage(path).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(written == Expected(options, c.ph ? ph.data() : nullptr))
        << "the picture is not the chart shown";

    // SVG keeps the texts as text: the left axis says what the curve is in.
    const QString svgPath = dir.filePath("shown.svg");
    ASSERT_TRUE(view->ExportChart(svgPath, &message)) << message.toStdString();
    QFile svg(svgPath);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray drawing = svg.readAll();
    EXPECT_EQ(drawing.contains(">pH<"), c.ph);
    EXPECT_EQ(drawing.contains(">mV<"), !c.ph);
    EXPECT_EQ(drawing.contains(kDerivativeTitle), c.derivative);
    EXPECT_EQ(drawing.contains("EP1"), c.endpoints);
}

INSTANTIATE_TEST_SUITE_P(Overlays, ExportShownChartTest,
                         ::testing::Values(ExportCase{"CurveOnly", false, false, false},
                                           ExportCase{"Derivative", true, false, false},
                                           ExportCase{"Endpoints", false, true, false},
                                           ExportCase{"Ph", false, false, true},
                                           ExportCase{"Everything", true, true, true}),
                         [](const ::testing::TestParamInfo<ExportCase>& test) {
                             return std::string(test.param.name);
                         });

// No point: no picture, and a message instead of a blank file reported as written.
TEST_F(AnalysisViewTest, ExportChartRefusesAnEmptyChart) {
    view->OnCommand(ID_VIEW_DERIVATIVE);
    QTemporaryDir dir;
    for (const char* name : {"empty.png", "empty.svg"}) {
        const QString path = dir.filePath(name);
        QString message;
        EXPECT_FALSE(view->ExportChart(path, &message)) << name;
        EXPECT_EQ(message, QStringLiteral("The chart has no points; there is nothing to export."));
        EXPECT_FALSE(QFile::exists(path)) << name;
    }
}

// Export report's dialog says what it does and offers the data file's name as a PDF; a name
// typed without ".pdf" gets it.
TEST_F(AnalysisViewTest, ExportReportSuggestsTheDataFilesNameAndAddsPdf) {
    StoreJumpCurve();
    QTemporaryDir dir;
    view->SetDataFileName(dir.filePath("run1.dat"));
    QString title;
    QString suggested;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        suggested = dialog->selectedFiles().value(0);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("summary");
        static_cast<QDialog*>(dialog)->accept();
    });
    view->OnCommand(ID_FILE_EXPORTREPORT);
    EXPECT_EQ(title, QStringLiteral("Export report"));
    EXPECT_EQ(suggested, dir.filePath("run1.pdf"));
    EXPECT_TRUE(sink.messages.empty());
    QFile pdf(dir.filePath("summary.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << "the name typed without its suffix";
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_FALSE(QFile::exists(dir.filePath("summary")));
}

// File > New starts a titration that no file holds yet: the next report suggests no name of
// the file before; without New the data file's name stays the suggestion.
TEST_F(AnalysisViewTest, AfterNewTheReportSuggestsNoOldFilesName) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool newFirst;
        QString suggested;  // the file name the dialog offers
    };
    const Case cases[] = {
        {"kept", false, QStringLiteral("run1.pdf")},
        {"after New", true, QStringLiteral("report.pdf")},
    };
    for (const Case& c : cases) {
        StoreJumpCurve();
        const int count = PublishedCount(g_titrationData);
        ASSERT_TRUE(view->LoadPoints(
            DataPoints{{g_titrationData.volume, g_titrationData.volume + count},
                       {g_titrationData.potential, g_titrationData.potential + count}}));
        view->SetDataFileName(dir.filePath("run1.dat"));
        if (c.newFirst) {
            ASSERT_TRUE(view->NewPoints()) << c.name;  // a file's points: nothing to ask
            StoreJumpCurve();
        }
        QString suggested;
        WhenModal([&suggested](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            suggested = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            static_cast<QDialog*>(dialog)->reject();
        });
        view->OnCommand(ID_FILE_EXPORTREPORT);
        EXPECT_EQ(suggested, c.suggested) << c.name;
        ClearPoints(g_titrationData);
    }
    EXPECT_TRUE(questions.asked.empty());
}

// With the electrode calibrated, the exported report names the calibration's slope and the
// time it was made (kept in UTC), and each result's inputs beside it.
TEST_F(AnalysisViewTest, ExportReportNamesTheCalibrationsDateAndTheResultsInputs) {
    ASSERT_TRUE(PdfToolsPresent());
    KeptCalibration kept;
    // 58 mV less per pH: 98 % of Nernst's 59.16 at 25 C, accepted.
    kept.used.buffers = {{4.0, 174.0}, {7.0, 0.0}, {10.0, -174.0}};
    kept.used.calibration = CalibratePh(kept.used.buffers, kept.used.options);
    kept.madeIso = "2026-03-04T05:06:00Z";
    SaveCalibration(kept);
    view = std::make_unique<CQuorvaneView>(worker);
    StoreJumpCurve();
    QTemporaryDir dir;
    const QString path = dir.filePath("run.pdf");
    view->SetReportFileChooser([path](QWidget*) { return path; });
    view->OnCommand(ID_FILE_EXPORTREPORT);
    EXPECT_TRUE(sink.messages.empty());
    const std::string text = PdfText(path);
    for (const char* part : {"Slope -58.00 mV/pH", "Calibrated: 2026-03-04 05:06 UTC",
                             "Inputs: EP1 less the blank: ", "titrant 0.1 mol/l, titer 1"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

}  // namespace
