// The Determinations window over a temporary results database (the default file under the
// test's own XDG_DATA_HOME): its table and filters, Open into the view, Compare, Export,
// Report and Recalculate; and a run from a method in the view, recorded point by point.

#include "workspace/determinations_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/result_formula.h"
#include "chart/comparison_chart.h"
#include "dosing/add_volume_dlg.h"
#include "platform/drawing/recording_surface.h"
#include "records/database_url.h"
#include "records/determination.h"
#include "records/determination_store.h"
#include "records/method_evaluation.h"
#include "tests/support/csv_reader.h"
#include "tests/support/pdf_tools.h"
#include "tests/workspace/signing_as.h"
#include "tests/workspace/view_fixture.h"
#include "titration/journal.h"
#include "titration/journal_reader.h"
#include "workspace/results_dlg.h"

namespace {

// A jump of 600 mV centred on 5 ml, point-symmetric about it, so its EP is at 5 ml whatever
// the method of locating it: 0.1 mol/L to it is 0.5 mmol.
constexpr double kEndpointMl = 5.0;

struct Curve {
    std::vector<double> volume;
    std::vector<double> potential;
};

Curve SymmetricJump() {
    Curve curve;
    for (int i = 0; i <= 40; ++i) {
        const double v = 0.25 * i;
        curve.volume.push_back(v);
        curve.potential.push_back(300.0 * std::tanh((v - kEndpointMl) / 0.5));
    }
    return curve;
}

Method NamedMethod(const std::string& name) {
    Method method;
    method.name = name;
    method.result.titrantMolPerL = 0.1;
    return method;
}

std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first number in a cell: "0.50000 mmol" -> 0.5.
double CellNumber(const QString& cell) {
    return cell.section(QLatin1Char(' '), 0, 0).toDouble();
}

class DeterminationsTest : public ViewFixture {
public:
    void SetUp() override {
        ViewFixture::SetUp();
        // The plot and report commands other tests of this program run clear the plugin
        // paths for good; the SQL drivers are plugins.
        QCoreApplication::addLibraryPath(QLibraryInfo::path(QLibraryInfo::PluginsPath));
        std::string error;
        db = OpenDatabase(ChooseDatabaseUrl(""), &error);
        ASSERT_NE(db, nullptr) << error;
        store = std::make_unique<DeterminationStore>(*db);
    }
    void TearDown() override {
        store.reset();
        db.reset();
        ViewFixture::TearDown();
    }

    // A determination of the jump, ended with status (evaluated unless it still runs).
    std::int64_t Seed(const std::string& sample, const std::string& method,
                      const std::string& startedAt, DeterminationStatus status,
                      const std::string& comment = "") {
        const Method m = NamedMethod(method);
        DeterminationHeader header = MethodHeader(m, SampleFields{sample, std::nullopt, comment});
        header.startedAt = startedAt;
        std::int64_t id = 0;
        std::string error;
        EXPECT_TRUE(store->Create(header, &id, &error)) << error;
        for (std::size_t i = 0; i < curve.volume.size(); ++i) {
            EXPECT_TRUE(store->AppendPoint(id, static_cast<int>(i), curve.volume[i],
                                           curve.potential[i], startedAt, &error))
                << error;
        }
        int number = 0;
        if (status != DeterminationStatus::kRunning) {
            EXPECT_TRUE(store->Finish(
                id, status, status == DeterminationStatus::kFault ? "the box is silent" : "",
                startedAt, &error))
                << error;
            EXPECT_TRUE(store->AddEvaluation(
                id, MakeEvaluation({m, std::nullopt}, curve.volume, curve.potential, "end of run"),
                &number, &error))
                << error;
        }
        return id;
    }

    // Add volume..., by hand on the curve there is, doses of its set-up, until the dialog is
    // gone.
    void DosesByHand(int doses) {
        WhenModal([doses](QWidget* dosing) {
            auto* dlg = static_cast<CAddVolumeDlg*>(dosing);
            SetField(dosing, CAddVolumeDlg::IDC_MAX_SETTLE, "0.1");
            SetField(dosing, CAddVolumeDlg::IDC_REPEAT, std::to_string(doses).c_str());
            PressButton(dosing, "Start");
            EXPECT_TRUE(QTest::qWaitFor([dlg] { return !dlg->RunInProgress(); }, kWaitMs));
            dlg->StopRunAndClose();
        });
        view->OnAddVolume();
        ASSERT_TRUE(
            QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWaitMs));
    }

    // Three determinations of two methods on three days, newest last.
    void SeedThree() {
        first = Seed("S-1", "Acid", "2026-05-01T10:00:00.000Z", DeterminationStatus::kFinished);
        second = Seed("S-2", "Acid", "2026-05-03T11:30:00.000Z", DeterminationStatus::kStopped,
                      "retest after cleaning");
        third = Seed("S-3", "Base", "2026-05-05T09:15:00.000Z", DeterminationStatus::kFault);
    }

    Determination Load(std::int64_t id) {
        Determination d;
        std::string error;
        EXPECT_TRUE(store->Load(id, &d, &error)) << error;
        return d;
    }

    std::vector<QString> Column(const CDeterminationsWindow& window, int column) {
        std::vector<QString> cells;
        for (int row = 0; row < window.Table()->rowCount(); ++row) {
            cells.push_back(window.Table()->item(row, column)->text());
        }
        return cells;
    }

    Curve curve = SymmetricJump();
    std::unique_ptr<Database> db;
    std::unique_ptr<DeterminationStore> store;
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::int64_t third = 0;
};

TEST_F(DeterminationsTest, TheTableShowsEachDeterminationNewestFirst) {
    SeedThree();
    CDeterminationsWindow window("");
    EXPECT_EQ(window.ShownIds(), (std::vector<std::int64_t>{third, second, first}));
    using Cells = std::vector<QString>;
    EXPECT_EQ(Column(window, 0),
              (Cells{"2026-05-05 09:15", "2026-05-03 11:30", "2026-05-01 10:00"}));
    EXPECT_EQ(Column(window, 1), (Cells{"S-3", "S-2", "S-1"}));
    EXPECT_EQ(Column(window, 2), (Cells{"Base v1", "Acid v1", "Acid v1"}));
    EXPECT_EQ(Column(window, 4), (Cells{"fault", "stopped", "finished"}));
    // 5 ml of 0.1 mol/L: 0.5 mmol, in every row.
    for (const QString& result : Column(window, 3)) {
        EXPECT_TRUE(result.endsWith(QStringLiteral(" mmol"))) << result.toStdString();
        EXPECT_NEAR(CellNumber(result), 0.5, 0.002) << result.toStdString();
    }
}

struct FilterCase {
    const char* name;
    const char* since;
    const char* method;
    const char* sample;
    const char* text;
    std::vector<std::string> samples;  // shown, in order
};

TEST_F(DeterminationsTest, EachFilterAndTheirCombinationLetThroughTheRightRows) {
    SeedThree();
    const FilterCase cases[] = {
        {"none", "", "", "", "", {"S-3", "S-2", "S-1"}},
        {"since a date", "2026-05-02", "", "", "", {"S-3", "S-2"}},
        {"since the very day", "2026-05-05", "", "", "", {"S-3"}},
        {"since a time with its offset", "2026-05-03T13:00+02:00", "", "", "", {"S-3", "S-2"}},
        {"method", "", "Acid", "", "", {"S-2", "S-1"}},
        {"sample id", "", "", "S-1", "", {"S-1"}},
        {"text in the comment, any case", "", "", "", "RETEST", {"S-2"}},
        {"text in the method", "", "", "", "bas", {"S-3"}},
        {"since and method", "2026-05-02", "Acid", "", "", {"S-2"}},
        {"nothing matches", "", "Acid", "S-3", "", {}},
    };
    CDeterminationsWindow window("");
    for (const FilterCase& c : cases) {
        window.SetFilters(c.since, c.method, c.sample, c.text);
        ASSERT_TRUE(window.Refresh()) << c.name << ": " << window.StatusText().toStdString();
        std::vector<std::string> samples;
        for (const QString& cell : Column(window, 1)) {
            samples.push_back(cell.toStdString());
        }
        EXPECT_EQ(samples, c.samples) << c.name;
    }
}

TEST_F(DeterminationsTest, ASinceThatIsNoDateIsRefusedAndTheRowsStay) {
    SeedThree();
    CDeterminationsWindow window("");
    window.SetFilters("last week", "", "", "");
    EXPECT_FALSE(window.Refresh());
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("'last week'")))
        << window.StatusText().toStdString();
    EXPECT_EQ(window.ShownIds().size(), 3u);
}

TEST_F(DeterminationsTest, ADatabaseThatCannotBeOpenedIsNamedAndNothingIsShown) {
    QTemporaryDir folder;
    const QString notADatabase = folder.filePath(QStringLiteral("notes.sqlite"));
    QFile file(notADatabase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are my notes, not a database\n");
    file.close();
    CDeterminationsWindow window(notADatabase.toStdString());
    EXPECT_TRUE(window.ShownIds().empty());
    EXPECT_FALSE(window.StatusText().isEmpty());
    EXPECT_EQ(ReadFile(notADatabase), "these are my notes, not a database\n");
}

TEST_F(DeterminationsTest, OpenPutsThePointsInTheViewAndNamesTheDetermination) {
    SeedThree();
    view->OnDeterminations();
    CDeterminationsWindow* window = view->DeterminationsWindow();
    ASSERT_NE(window, nullptr);
    QSignalSpy opened(view.get(), &CQuorvaneView::determinationOpened);
    window->SelectIds({second});
    ASSERT_TRUE(window->OpenSelected()) << window->StatusText().toStdString();
    ASSERT_EQ(PublishedCount(g_titrationData), static_cast<int>(curve.volume.size()));
    for (std::size_t i = 0; i < curve.volume.size(); ++i) {
        EXPECT_EQ(g_titrationData.volume[i], curve.volume[i]) << i;
        EXPECT_EQ(g_titrationData.potential[i], curve.potential[i]) << i;
    }
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.front().front().toString(), QStringLiteral("Determination %1").arg(second));
    // Loaded as a data file's points are: nothing to save.
    EXPECT_FALSE(HasUnsavedPoints(g_titrationData));
}

TEST_F(DeterminationsTest, OpenAndCompareNeedTheirNumberOfRowsSelected) {
    SeedThree();
    CDeterminationsWindow window("");
    window.SetOpener([](const Determination&) { return true; });
    window.SelectIds({});
    EXPECT_FALSE(window.OpenSelected());
    window.SelectIds({first, second});
    EXPECT_FALSE(window.OpenSelected());
    window.SelectIds({first});
    EXPECT_EQ(window.CompareSelected(), nullptr);
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("two or more")));
}

TEST_F(DeterminationsTest, CompareDrawsEachSelectedCurveInItsColourWithALegend) {
    SeedThree();
    // A second curve 100 mV higher, to tell the two apart by place too.
    for (double& mv : curve.potential) {
        mv += 100.0;
    }
    const std::int64_t shifted =
        Seed("S-4", "Acid", "2026-05-06T08:00:00.000Z", DeterminationStatus::kFinished);
    CDeterminationsWindow window("");
    window.SelectIds({first, shifted});
    CComparisonWindow* comparison = window.CompareSelected();
    ASSERT_NE(comparison, nullptr);
    RecordingSurface surface;
    ASSERT_EQ(comparison->Draw(&surface, Rect{0, 0, 640, 480}), 1);

    const std::vector<std::string> labels = comparison->Labels();
    ASSERT_EQ(labels.size(), 2u);
    // Shown newest first, so the shifted curve is the first selected row.
    EXPECT_EQ(labels[0].rfind(std::to_string(shifted) + " S-4 ", 0), 0u) << labels[0];
    EXPECT_EQ(labels[1].rfind(std::to_string(first) + " S-1 ", 0), 0u) << labels[1];
    for (int i = 0; i < 2; ++i) {
        const Color color = kComparisonColors[i];
        int segments = 0;
        for (const RecordingSurface::Call& call : surface.CallsOf(RecordingSurface::Op::kLineTo)) {
            segments += call.pen.color == color ? 1 : 0;
        }
        // 40 segments join the 41 points; one more is the legend's sample line.
        EXPECT_GE(segments, 41) << "curve " << i;
        bool named = false;
        for (const RecordingSurface::Call& call : surface.CallsOf(RecordingSurface::Op::kTextOut)) {
            named = named || (call.text == labels[i] && call.textColor == color);
        }
        EXPECT_TRUE(named) << labels[i];
    }
    // The shifted curve lies above the other at the same volume: the two are not one drawn twice.
    const auto lowestY = [&surface](Color color) {
        int y = 1 << 30;
        for (const RecordingSurface::Call& call : surface.CallsOf(RecordingSurface::Op::kLineTo)) {
            if (call.pen.color == color) {
                y = std::min(y, call.y1);
            }
        }
        return y;
    };
    EXPECT_LT(lowestY(kComparisonColors[0]), lowestY(kComparisonColors[1]));
}

TEST_F(DeterminationsTest, ExportWritesTheRowsShownAsCsvOrJson) {
    SeedThree();
    CDeterminationsWindow window("");
    window.SetFilters("", "Acid", "", "");
    ASSERT_TRUE(window.Refresh());
    QTemporaryDir folder;
    std::string error;

    const QString csvPath = folder.filePath(QStringLiteral("lims.csv"));
    ASSERT_TRUE(window.ExportShown(csvPath, &error)) << error;
    const std::vector<std::vector<std::string>> rows = ParseCsv(ReadFile(csvPath));
    ASSERT_EQ(rows.size(), 3u);
    const auto column = [&rows](const std::string& name) {
        const auto found = std::find(rows[0].begin(), rows[0].end(), name);
        return static_cast<std::size_t>(found - rows[0].begin());
    };
    ASSERT_LT(column("sample_id"), rows[0].size());
    ASSERT_LT(column("result_1_value"), rows[0].size());
    EXPECT_EQ(rows[1][column("id")], std::to_string(second));
    EXPECT_EQ(rows[1][column("sample_id")], "S-2");
    EXPECT_EQ(rows[2][column("sample_id")], "S-1");
    EXPECT_EQ(rows[1][column("status")], "stopped");
    EXPECT_NEAR(std::stod(rows[2][column("result_1_value")]), 0.5, 0.002);

    const QString jsonPath = folder.filePath(QStringLiteral("lims.json"));
    ASSERT_TRUE(window.ExportShown(jsonPath, &error)) << error;
    const QJsonArray array =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(jsonPath))).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[0].toObject().value("sample_id").toString(), QStringLiteral("S-2"));
    EXPECT_EQ(array[1].toObject().value("sample_id").toString(), QStringLiteral("S-1"));

    // A folder that is not there: refused, with its reason.
    error.clear();
    EXPECT_FALSE(window.ExportShown(folder.filePath(QStringLiteral("gone/lims.csv")), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(DeterminationsTest, ReportWritesThePdfOfTheDeterminationFromItsRecord) {
    ASSERT_TRUE(PdfToolsPresent());
    SeedThree();
    CDeterminationsWindow window("");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("S-2.pdf"));
    std::string error;
    ASSERT_TRUE(window.WriteReport(second, path, &error)) << error;
    const std::string text = PdfText(path);
    EXPECT_NE(text.find("Determination " + std::to_string(second)), std::string::npos) << text;
    EXPECT_NE(text.find("Sample: S-2"), std::string::npos) << text;
    EXPECT_NE(text.find("Comment: retest after cleaning"), std::string::npos) << text;
    EXPECT_NE(text.find("Method: Acid, version 1"), std::string::npos) << text;
    // S-2 has no replicate; S-1, run twice, gets the replicates' block as `db report` does.
    EXPECT_EQ(text.find("Replicates of"), std::string::npos) << text;
    Seed("S-1", "Acid", "2026-05-02T10:00:00.000Z", DeterminationStatus::kFinished);
    const QString replicated = folder.filePath(QStringLiteral("S-1.pdf"));
    ASSERT_TRUE(window.WriteReport(first, replicated, &error)) << error;
    const std::string both = PdfText(replicated);
    EXPECT_NE(both.find("]: n = 2"), std::string::npos) << both;
    EXPECT_NE(both.find("Grubbs' test: needs 3 to 30 values"), std::string::npos) << both;

    // A determination still running has no evaluation to report: nothing is written.
    const std::int64_t running =
        Seed("S-9", "Acid", "2026-05-07T08:00:00.000Z", DeterminationStatus::kRunning);
    const QString none = folder.filePath(QStringLiteral("S-9.pdf"));
    EXPECT_FALSE(window.WriteReport(running, none, &error));
    EXPECT_FALSE(QFile::exists(none));
}

TEST_F(DeterminationsTest, RecalculateAddsEvaluationTwoAndKeepsTheFirst) {
    SeedThree();
    const Evaluation firstEvaluation = Load(first).evaluations.at(0);
    CDeterminationsWindow window("");
    RecalcChange change;
    change.titrantMolPerL = 0.2;
    change.blankMl = 0.5;
    std::string error;
    ASSERT_TRUE(window.Recalculate(first, change, "titrant restandardised", &error)) << error;

    const Determination d = Load(first);
    ASSERT_EQ(d.evaluations.size(), 2u);
    EXPECT_EQ(d.evaluations[0], firstEvaluation);
    const Evaluation& second_ = d.evaluations[1];
    EXPECT_EQ(second_.number, 2);
    EXPECT_EQ(second_.reason, "titrant restandardised");
    ASSERT_FALSE(second_.results.empty());
    ASSERT_TRUE(second_.results[0].value.has_value());
    // (5 ml - 0.5 ml blank) x 0.2 mol/L = 0.9 mmol.
    EXPECT_NEAR(*second_.results[0].value, 0.9, 0.004);
    // The table and the evaluation shown follow.
    window.SelectIds({first});
    EXPECT_TRUE(window.EvaluationText().startsWith(QStringLiteral("Evaluation 2 of 2:")))
        << window.EvaluationText().toStdString();
    EXPECT_TRUE(window.EvaluationText().contains(QStringLiteral("titrant restandardised")));
    const std::vector<std::int64_t> shown = window.ShownIds();
    const auto row = static_cast<int>(std::find(shown.begin(), shown.end(), first) - shown.begin());
    EXPECT_NEAR(CellNumber(window.Table()->item(row, 3)->text()), 0.9, 0.004);
}

TEST_F(DeterminationsTest, RecalculateRefusesWhatMakesNoEvaluationAndAddsNone) {
    SeedThree();
    const std::int64_t running =
        Seed("S-9", "Acid", "2026-05-07T08:00:00.000Z", DeterminationStatus::kRunning);
    CDeterminationsWindow window("");
    struct Case {
        const char* name;
        std::int64_t id;
        RecalcChange change;
        const char* error;  // a part of the reason
    };
    RecalcChange negativeTiter;
    negativeTiter.titer = -1.0;
    RecalcChange zeroSample;
    zeroSample.sampleSize = 0.0;
    const Case cases[] = {
        {"still running", running, {}, "still running"},
        {"a titer below zero", first, negativeTiter, "no valid evaluation"},
        {"a sample of nothing", first, zeroSample, "sample size"},
    };
    for (const Case& c : cases) {
        const std::size_t before = Load(c.id).evaluations.size();
        std::string error;
        EXPECT_FALSE(window.Recalculate(c.id, c.change, "why not", &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(Load(c.id).evaluations.size(), before) << c.name;
    }
}

// Run method... against the simulated instrument: 10 ml first, then three doses of 1 ml with
// the method's set-up; the determination holds every point as the store does, how the run
// ended and evaluation 1, and the journal kept its copy beside it.
TEST_F(DeterminationsTest, ARunFromAMethodIsRecordedWithAllItsPoints) {
    AttachedJournal journal(g_titrationData, [] { return JournalRun{"COM1", "", "method"}; });
    view->SetJournal(&journal.Get());
    Method method = NamedMethod("Quick acid");
    method.dosing.doseVolumeMl = 1.0;
    method.dosing.maxSettleMin = 0.1;
    method.dosing.repeat = 3;
    view->SetMethodRunChooser([&method](QWidget*, Method* chosen, SampleFields* sample) {
        *chosen = method;
        *sample = SampleFields{"S-run", 2.5, "from the desktop"};
        return true;
    });
    Connect();
    bool done = false;
    std::string journalText;  // as the run left it, before its end was recorded
    WhenModal([&](QWidget* initial) {
        SetField(initial, 1014, "10");
        WhenModal([&](QWidget* dosing) {
            auto* dlg = static_cast<CAddVolumeDlg*>(dosing);
            // The method's run starts by itself and ends after its three doses.
            EXPECT_TRUE(
                QTest::qWaitFor([] { return PublishedCount(g_titrationData) == 4; }, kWaitMs));
            EXPECT_TRUE(QTest::qWaitFor([dlg] { return !dlg->RunInProgress(); }, kWaitMs));
            EXPECT_FALSE(journal.Get().Path().empty());
            journalText = ReadFile(QString::fromStdString(journal.Get().Path()));
            dlg->StopRunAndClose();
            done = true;
        });
        PressButton(initial, "OK");
    });
    view->OnCommand(ID_CONTROL_RUNMETHOD);
    ASSERT_TRUE(QTest::qWaitFor(
        [&done] { return done && QApplication::activeModalWidget() == nullptr; }, kWaitMs));

    std::vector<DeterminationSummary> rows;
    std::string error;
    ASSERT_TRUE(store->List({}, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    const Determination d = Load(rows[0].id);
    EXPECT_EQ(d.header.sampleId, "S-run");
    EXPECT_EQ(d.header.sampleSize, std::optional<double>(2.5));
    EXPECT_EQ(d.header.comment, "from the desktop");
    EXPECT_EQ(d.header.methodName, "Quick acid");
    EXPECT_EQ(d.header.instrumentPort, "COM1");
    EXPECT_EQ(d.status, DeterminationStatus::kFinished);
    EXPECT_FALSE(d.endedAt.empty());
    ASSERT_EQ(d.points.size(), 4u);
    const double volumes[] = {10.0, 11.0, 12.0, 13.0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(d.points[i].volumeMl, volumes[i]) << i;
        EXPECT_EQ(d.points[i].potentialMv, g_titrationData.potential[i]) << i;
    }
    ASSERT_EQ(d.evaluations.size(), 1u);
    EXPECT_EQ(d.evaluations[0].reason, "end of run");
    // The method as it ran: its dosing with the three doses.
    Method ran;
    std::vector<std::string> faults;
    ASSERT_TRUE(MethodFromJson(QByteArray::fromStdString(d.header.methodJson), &ran, &faults));
    EXPECT_EQ(ran.dosing.repeat, 3);
    EXPECT_EQ(ran.dosing.doseVolumeMl, 1.0);

    // The journal held the same points during the run, and hears the store again after it:
    // the points are in the database, so it keeps nothing to restore, and Clear data asks no
    // question about them.
    JournalContents contents;
    ASSERT_TRUE(ParseJournalText(journalText, &contents, &error)) << error;
    EXPECT_EQ(contents.points.volume, std::vector<double>(std::begin(volumes), std::end(volumes)));
    EXPECT_TRUE(journal.Get().Path().empty());
    view->OnClearData();
    EXPECT_EQ(PublishedCount(g_titrationData), 0);
    EXPECT_TRUE(questions.asked.empty());

    // Add volume still starts from its own last values: the method's are not remembered.
    const CAddVolumeDlg next(worker);
    EXPECT_EQ(next.Setup().repeat, DosingSetup{}.repeat);
    EXPECT_EQ(next.Setup().maxSettleMin, DosingSetup{}.maxSettleMin);
}

// Review... and Approve... by two people in turn: each refusal (approval before review, a step
// taken twice, approval by the reviewer) is shown in a message box and changes nothing; the
// Review column says who signed.
TEST_F(DeterminationsTest, ReviewAndApprovalNeedTwoPeopleAndTheTableSaysWhoSigned) {
    SeedThree();
    CDeterminationsWindow window("");
    ASSERT_EQ(window.Table()->columnCount(), 6);
    EXPECT_EQ(window.Table()->horizontalHeaderItem(5)->text(), QStringLiteral("Review"));
    std::vector<QString> comments;
    window.SetCommentAsker([&comments](QWidget*, const QString& title, QString* comment) {
        comments.push_back(title);
        *comment = title == QStringLiteral("Review") ? QStringLiteral("  curve fine ")
                                                     : QStringLiteral("ok");
        return true;
    });
    struct Step {
        const char* user;
        bool approve;
        bool signs;
        const char* refusal;  // part of the message shown; "" when it signs
        const char* review;   // the Review cell of the determination after the step
    };
    const Step steps[] = {
        {"ana", true, false, "not been reviewed", ""},
        {"ana", false, true, "", "reviewed by ana"},
        {"ana", false, false, "reviewed already by ana", "reviewed by ana"},
        {"ana", true, false, "a second person must approve it", "reviewed by ana"},
        {"ben", true, true, "", "approved by ben"},
        {"ben", true, false, "approved already by ben", "approved by ben"},
    };
    for (const Step& step : steps) {
        const std::string name = std::string(step.user) + (step.approve ? " approves" : " reviews");
        const SigningAs as(step.user);
        const std::size_t before = sink.messages.size();
        window.SelectIds({first});
        PressButton(&window, step.approve ? "A&pprove..." : "Re&view...");
        // A refusal is one message that says why.
        ASSERT_EQ(sink.messages.size(), before + (step.signs ? 0u : 1u)) << name;
        if (!step.signs) {
            const std::string& text = sink.messages.back().text;
            const std::string opening =
                std::string(step.approve ? "Cannot approve" : "Cannot review") + " determination " +
                std::to_string(first) + ": ";
            EXPECT_EQ(text.substr(0, opening.size()), opening) << name;
            EXPECT_NE(text.find(step.refusal), std::string::npos) << name << ": " << text;
        }
        EXPECT_EQ(Column(window, 5), (std::vector<QString>{"", "", step.review})) << name;
    }
    EXPECT_EQ(comments.size(), std::size(steps));
    const Determination d = Load(first);
    ASSERT_TRUE(d.reviewed && d.approved);
    EXPECT_EQ(d.reviewed->osUser, "ana");
    EXPECT_EQ(d.reviewed->comment, "curve fine");
    EXPECT_EQ(d.approved->osUser, "ben");
    EXPECT_EQ(d.approved->comment, "ok");
    EXPECT_FALSE(Load(second).reviewed);

    // Cancelled at the comment: nothing is signed.
    window.SetCommentAsker([](QWidget*, const QString&, QString*) { return false; });
    const SigningAs ana("ana");
    window.SelectIds({second});
    PressButton(&window, "Re&view...");
    EXPECT_FALSE(Load(second).reviewed);
    EXPECT_EQ(Column(window, 5), (std::vector<QString>{"", "", "approved by ben"}));
}

// A run from a method of up to 1000 doses, with duringRun acting once it has three points;
// the one determination recorded.
Determination RunLongMethod(DeterminationsTest& test,
                            std::function<void(CAddVolumeDlg&)> duringRun);

TEST_F(DeterminationsTest, ARunEndedBeforeItsLastDoseIsRecordedWithHowItEnded) {
    const Determination d = RunLongMethod(*this, [](CAddVolumeDlg& dlg) { dlg.StopRunAndClose(); });
    EXPECT_EQ(d.status, DeterminationStatus::kStopped);
    EXPECT_TRUE(d.faultText.empty()) << d.faultText;
    EXPECT_EQ(static_cast<int>(d.points.size()), PublishedCount(g_titrationData));
    EXPECT_EQ(d.evaluations.size(), 1u);
}

TEST_F(DeterminationsTest, ARunALostDeviceEndedIsRecordedAsAFault) {
    const Determination d = RunLongMethod(*this, [this](CAddVolumeDlg& dlg) {
        sim->Disappear();
        ASSERT_TRUE(QTest::qWaitFor([&dlg] { return !dlg.RunInProgress(); }, kWaitMs));
        PressButton(&dlg, "Exit");
    });
    EXPECT_EQ(d.status, DeterminationStatus::kFault);
    EXPECT_FALSE(d.faultText.empty());
    // The points measured before the device went are kept, every one.
    EXPECT_GE(d.points.size(), 3u);
    EXPECT_EQ(static_cast<int>(d.points.size()), PublishedCount(g_titrationData));
    EXPECT_EQ(d.evaluations.size(), 1u);
}

// A run from a method whose points are all in the database leaves nothing to save: New
// asks nothing. Doses added by hand on its curve are only in memory, and New asks for those.
TEST_F(DeterminationsTest, ARecordedRunLeavesNoPointUnsavedButDosesByHandAreAskedFor) {
    const Determination d = RunLongMethod(*this, [](CAddVolumeDlg& dlg) { dlg.StopRunAndClose(); });
    const int recorded = static_cast<int>(d.points.size());
    ASSERT_GE(recorded, 3);
    EXPECT_TRUE(questions.asked.empty());

    ASSERT_NO_FATAL_FAILURE(DosesByHand(2));
    ASSERT_EQ(PublishedCount(g_titrationData), recorded + 2);
    questions.saveAnswer = Answer::kCancel;
    EXPECT_FALSE(view->NewPoints());
    EXPECT_EQ(questions.asked,
              std::vector<std::string>{"2 of the " + std::to_string(recorded + 2) +
                                       " points of the titration are not saved. Save them?"});
    EXPECT_EQ(PublishedCount(g_titrationData), recorded + 2);
}

// Right after a run from a method, Control > Results... shows the replicates of its sample
// (two finished before it, 0.510 and 0.520 mmol/l): mean 0.515, SD 0.01 / sqrt(2) = 0.0071,
// RSD 1.37 % (the run itself, on a flat curve, finds no EP and adds no value); doses added by hand
// make the curve no determination, and none are shown.
TEST_F(DeterminationsTest, ResultsShowTheReplicatesRightAfterARunFromAMethod) {
    Method method = NamedMethod("Quick acid");
    method.dosing.doseVolumeMl = 1.0;
    method.dosing.maxSettleMin = 0.1;
    method.dosing.repeat = 3;
    method.results.push_back({{}, ContentUnit::kMmolPerL, 3});
    const std::string name = FormulaText(method.results[0].formula);
    for (const double value : {0.51, 0.52}) {
        DeterminationHeader header = MethodHeader(method, SampleFields{"S-run", std::nullopt, ""});
        header.startedAt = IsoUtcNow();
        std::int64_t id = 0;
        std::string error;
        ASSERT_TRUE(store->Create(header, &id, &error)) << error;
        ASSERT_TRUE(store->Finish(id, DeterminationStatus::kFinished, "", header.startedAt, &error))
            << error;
        Evaluation evaluation;
        evaluation.results = {{name, value, "mmol/l", 3}};
        int number = 0;
        ASSERT_TRUE(store->AddEvaluation(id, evaluation, &number, &error)) << error;
    }
    view->SetMethodRunChooser([&method](QWidget*, Method* chosen, SampleFields* sample) {
        *chosen = method;
        *sample = SampleFields{"S-run", std::nullopt, ""};
        return true;
    });
    Connect();
    bool done = false;
    WhenModal([&done](QWidget* initial) {
        SetField(initial, 1014, "10");
        WhenModal([&done](QWidget* dosing) {
            auto* dlg = static_cast<CAddVolumeDlg*>(dosing);
            EXPECT_TRUE(QTest::qWaitFor([dlg] { return !dlg->RunInProgress(); }, kWaitMs));
            dlg->StopRunAndClose();
            done = true;
        });
        PressButton(initial, "OK");
    });
    view->OnRunMethod();
    ASSERT_TRUE(QTest::qWaitFor(
        [&done] { return done && QApplication::activeModalWidget() == nullptr; }, kWaitMs));
    ASSERT_EQ(PublishedCount(g_titrationData), 4);

    QString shown;
    const auto results = [&] {
        shown.clear();
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CResultsDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            shown = dialog->Replicates();
            dialog->reject();
        });
        view->OnCommand(ID_CONTROL_RESULTS);
    };
    results();
    EXPECT_NE(shown.indexOf(QStringLiteral("values: 0.510, 0.520")), -1) << shown.toStdString();
    EXPECT_NE(shown.indexOf(QStringLiteral("mean 0.515, SD 0.0071, RSD 1.37 %")), -1)
        << shown.toStdString();

    ASSERT_NO_FATAL_FAILURE(DosesByHand(1));
    results();
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
}

Determination RunLongMethod(DeterminationsTest& test,
                            std::function<void(CAddVolumeDlg&)> duringRun) {
    Method method = NamedMethod("Long acid");
    method.dosing.maxSettleMin = 0.1;
    method.dosing.repeat = 1000;
    test.view->SetMethodRunChooser([&method](QWidget*, Method* chosen, SampleFields* sample) {
        *chosen = method;
        *sample = SampleFields{"S-long", std::nullopt, ""};
        return true;
    });
    test.Connect();
    bool done = false;
    WhenModal([&](QWidget* initial) {
        SetField(initial, 1014, "0");
        WhenModal([&](QWidget* dosing) {
            EXPECT_TRUE(
                QTest::qWaitFor([] { return PublishedCount(g_titrationData) >= 3; }, kWaitMs));
            duringRun(*static_cast<CAddVolumeDlg*>(dosing));
            done = true;
        });
        PressButton(initial, "OK");
    });
    test.view->OnRunMethod();
    EXPECT_TRUE(QTest::qWaitFor(
        [&done] { return done && QApplication::activeModalWidget() == nullptr; }, kWaitMs));
    std::vector<DeterminationSummary> rows;
    std::string error;
    EXPECT_TRUE(test.store->List({}, &rows, &error)) << error;
    if (rows.size() != 1) {
        ADD_FAILURE() << rows.size() << " determinations recorded";
        return {};
    }
    return test.Load(rows[0].id);
}

// A determination opened into the view: Control > Results... shows its replicates (same
// sample id and method) beside the analysis, a value outside the method's limits marked.
TEST_F(DeterminationsTest, ResultsShowTheReplicatesOfTheDeterminationShown) {
    Method method = NamedMethod("Acid");
    method.results.push_back({{}, ContentUnit::kMmolPerL, 3});
    method.limits.push_back({1, 0.50, 0.55});
    const std::string name = FormulaText(method.results[0].formula);
    std::vector<std::int64_t> ids;
    for (const double value : {0.51, 0.52, 0.56}) {
        DeterminationHeader header = MethodHeader(method, SampleFields{"R-1", std::nullopt, ""});
        header.startedAt = IsoUtcNow();
        std::int64_t id = 0;
        std::string error;
        ASSERT_TRUE(store->Create(header, &id, &error)) << error;
        for (std::size_t i = 0; i < curve.volume.size(); ++i) {
            ASSERT_TRUE(store->AppendPoint(id, static_cast<int>(i), curve.volume[i],
                                           curve.potential[i], header.startedAt, &error))
                << error;
        }
        ASSERT_TRUE(store->Finish(id, DeterminationStatus::kFinished, "", header.startedAt, &error))
            << error;
        Evaluation evaluation;
        evaluation.results = {{name, value, "mmol/l", 3}};
        int number = 0;
        ASSERT_TRUE(store->AddEvaluation(id, evaluation, &number, &error)) << error;
        ids.push_back(id);
    }

    QString shown;
    bool visible = false;
    const auto results = [&] {
        shown.clear();
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CResultsDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            shown = dialog->Replicates();
            visible = dialog->findChild<QLabel*>(QStringLiteral("replicates"))->isVisibleTo(dialog);
            dialog->reject();
        });
        view->OnCommand(ID_CONTROL_RESULTS);
    };
    ASSERT_TRUE(view->OpenDetermination(Load(ids[1])));
    results();
    // Mean 1.59 / 3; SD sqrt(0.0014 / 2); RSD 100 SD / mean; G 0.03 / SD against the
    // two-sided 5 % critical value for three, 2 / sqrt(3) * sqrt(t^2 / (1 + t^2)) with
    // t = cot(pi / 120).
    EXPECT_EQ(shown.toStdString(), "Replicates of " + name +
                                       " [mmol/l]: n = 3\n"
                                       "  values: 0.510, 0.520, 0.560 (outside the limits)\n"
                                       "  mean 0.530, SD 0.0265, RSD 4.99 %\n"
                                       "  Grubbs' test: G = 1.134, critical 1.154: no outlier");
    EXPECT_TRUE(visible);

    // Points from elsewhere are no determination: nothing shown.
    ASSERT_TRUE(view->LoadPoints(DataPoints{curve.volume, curve.potential}));
    results();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(visible);
}

}  // namespace
