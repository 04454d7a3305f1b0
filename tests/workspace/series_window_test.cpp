// The Series window over a temporary results database, its determinations run through the
// view against the simulated instrument behind COM1: a whole series, a series file with a bad
// row, and a series stopped and resumed.

#include "workspace/series_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "dosing/add_volume_dlg.h"
#include "records/database_url.h"
#include "records/determination_store.h"
#include "records/method_store.h"
#include "tests/workspace/signing_as.h"
#include "tests/workspace/view_fixture.h"

namespace {

constexpr const char* kMethodName = "Series acid";

// Where a series stands, from its runs: which replicate comes next (a stopped one again),
// the beaker question and the progress shown, for sample A (2 replicates, 1.250 g).
TEST(SeriesProgressTest, NextReplicateQuestionAndProgressFollowTheRuns) {
    struct Case {
        const char* name;
        std::vector<DeterminationStatus> runs;  // of sample A, replicates numbered in turn
        const char* question;                   // empty: nothing comes next
        const char* progress;
    };
    using S = DeterminationStatus;
    const Case cases[] = {
        {"none yet", {}, "Next beaker: sample A, 1.250 g, replicate 1 of 2.", "0 of 2 done"},
        {"one finished",
         {S::kFinished},
         "Next beaker: sample A, 1.250 g, replicate 2 of 2.",
         "1 of 2 done"},
        {"second stopped",
         {S::kFinished, S::kStopped},
         "Next beaker: sample A, 1.250 g, replicate 2 of 2.",
         "1 of 2 done, 1 stopped"},
        {"a fault repeated", {S::kFault, S::kFinished, S::kFinished}, "", "2 of 2 done, 1 stopped"},
    };
    for (const Case& c : cases) {
        Series series;
        series.samples = {SeriesSample{"A", 1.25, SampleUnit::kG, "", 2}};
        int replicate = 1;
        for (const S status : c.runs) {
            series.runs.push_back(SeriesRun{0, replicate, 1, status, {}});
            replicate += status == S::kFinished;
        }
        SeriesProgress progress;
        progress.Reset(series);
        const auto next = progress.Next();
        EXPECT_EQ(next.has_value(), std::string(c.question) != "") << c.name;
        if (next) {
            EXPECT_EQ(next->first, 0) << c.name;
            EXPECT_EQ(progress.BeakerQuestion(next->first, next->second).toStdString(), c.question)
                << c.name;
        }
        EXPECT_EQ(progress.ProgressText(0).toStdString(), c.progress) << c.name;
    }
}

class SeriesWindowTest : public ViewFixture {
public:
    void SetUp() override {
        ViewFixture::SetUp();
        // The SQL drivers are plugins; other tests clear the plugin paths for good.
        QCoreApplication::addLibraryPath(QLibraryInfo::path(QLibraryInfo::PluginsPath));
        std::string error;
        db = OpenDatabase(ChooseDatabaseUrl(""), &error);
        ASSERT_NE(db, nullptr) << error;
        Method method;
        method.name = kMethodName;
        method.result.titrantMolPerL = 0.1;
        method.dosing.doseVolumeMl = 1.0;
        method.dosing.maxSettleMin = 0.1;
        method.dosing.repeat = 2;
        ASSERT_TRUE(MethodStore().Save(method, nullptr, &error)) << error;
        window = std::make_unique<CSeriesWindow>("", nullptr);
        ASSERT_TRUE(window->SelectMethod(QString::fromLatin1(kMethodName)))
            << window->StatusText().toStdString();
        window->SetRunner([this](const Method& m, const SampleFields& s, CSeriesWindow::Done d) {
            view->RunMethodFor(m, s, std::move(d));
        });
        // Each beaker question queues the answers to the run's own dialogs: 10 ml already in
        // the vessel, then the method's doses to their end (or a stop, when asked for).
        window->SetBeakerAsker([this](QWidget*, const QString& question) {
            asked.push_back(question.toStdString());
            const bool stop = asked.size() == stopAtQuestion;
            WhenModal([this, stop](QWidget* initial) {
                SetField(initial, 1014, "10");
                WhenModal([this, stop](QWidget* dosing) {
                    auto* dlg = static_cast<CAddVolumeDlg*>(dosing);
                    if (stop) {
                        window->Stop();
                    } else {
                        EXPECT_TRUE(
                            QTest::qWaitFor([dlg] { return !dlg->RunInProgress(); }, kWaitMs));
                    }
                    dlg->StopRunAndClose();
                });
                PressButton(initial, "OK");
            });
            return true;
        });
        // Each determination starts on an empty store. No save question is answered: the
        // points of the run before are in the database, so none of them is unsaved.
        Connect();
    }
    void TearDown() override {
        window.reset();
        db.reset();
        ViewFixture::TearDown();
    }

    bool WaitForSeriesEnd() {
        return QTest::qWaitFor(
            [this] { return !window->Running() && QApplication::activeModalWidget() == nullptr; },
            kWaitMs * 4);
    }

    Determination Load(std::int64_t id) {
        Determination d;
        std::string error;
        EXPECT_TRUE(DeterminationStore(*db).Load(id, &d, &error)) << error;
        return d;
    }

    void AddTwoSamples() {
        window->AddSample(SeriesSample{"A-17", 12.5, SampleUnit::kMl, "first", 2});
        window->AddSample(SeriesSample{"B-3", std::nullopt, SampleUnit::kMl, "", 2});
    }

    std::unique_ptr<Database> db;
    std::unique_ptr<CSeriesWindow> window;
    std::vector<std::string> asked;
    std::size_t stopAtQuestion = 0;  // 1-based; 0: never
};

TEST_F(SeriesWindowTest, TwoSamplesTwiceEachAreRecordedAndTheirStatisticsShown) {
    AddTwoSamples();
    ASSERT_TRUE(window->Run("morning")) << window->StatusText().toStdString();
    ASSERT_TRUE(WaitForSeriesEnd());

    EXPECT_EQ(asked, (std::vector<std::string>{
                         "Next beaker: sample A-17, 12.500 ml, replicate 1 of 2.",
                         "Next beaker: sample A-17, 12.500 ml, replicate 2 of 2.",
                         "Next beaker: sample B-3, replicate 1 of 2.",
                         "Next beaker: sample B-3, replicate 2 of 2.",
                     }));
    const Series& series = window->CurrentSeries();
    EXPECT_EQ(series.status, SeriesStatus::kFinished);
    EXPECT_EQ(series.methodName, kMethodName);
    ASSERT_EQ(series.runs.size(), 4u);
    const int positions[] = {0, 0, 1, 1};
    const char* samples[] = {"A-17", "A-17", "B-3", "B-3"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(series.runs[i].position, positions[i]) << i;
        EXPECT_EQ(series.runs[i].replicate, static_cast<int>(i % 2) + 1) << i;
        const Determination d = Load(series.runs[i].determinationId);
        EXPECT_EQ(d.header.sampleId, samples[i]) << i;
        EXPECT_EQ(d.header.methodName, kMethodName) << i;
        EXPECT_EQ(d.status, DeterminationStatus::kFinished) << i;
    }
    EXPECT_EQ(window->Table()->item(0, 5)->text(), QStringLiteral("2 of 2 done"));
    EXPECT_EQ(window->Table()->item(1, 5)->text(), QStringLiteral("2 of 2 done"));
    // Three beakers after the first, and not one question whether to save the points before.
    EXPECT_EQ(questions.asked, std::vector<std::string>{});

    // Each sample's statistics worked again from its determinations' first results: mean and
    // the n - 1 standard deviation by the textbook formula.
    const SeriesStatistics& statistics = window->Statistics();
    ASSERT_EQ(statistics.samples.size(), 2u);
    for (int position = 0; position < 2; ++position) {
        std::vector<double> values;
        for (const SeriesRun& run : series.runs) {
            const Determination d = Load(run.determinationId);
            if (run.position == position && !d.evaluations.empty() &&
                !d.evaluations.back().results.empty() && d.evaluations.back().results[0].value) {
                values.push_back(*d.evaluations.back().results[0].value);
            }
        }
        const SampleStatistics& sample = statistics.samples[static_cast<std::size_t>(position)];
        if (values.empty()) {
            EXPECT_TRUE(sample.results.empty() || sample.results[0].values.empty()) << position;
            continue;
        }
        ASSERT_FALSE(sample.results.empty()) << position;
        const double mean = (values[0] + values[1]) / 2.0;
        const double sd = std::abs(values[0] - values[1]) / std::sqrt(2.0);
        ASSERT_TRUE(sample.results[0].mean && sample.results[0].sd) << position;
        EXPECT_NEAR(*sample.results[0].mean, mean, 1e-12) << position;
        EXPECT_NEAR(*sample.results[0].sd, sd, 1e-12) << position;
    }
}

TEST_F(SeriesWindowTest, ASeriesFileWithABadRowIsRefusedWithItsLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("samples.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "sample_id,size,unit,comment,replicates\n"
        "A-1,10.0,ml,,2\n"
        "A-2,10.0,ml,,x\n");
    file.close();
    AddTwoSamples();
    EXPECT_FALSE(window->LoadCsv(path));
    EXPECT_NE(window->StatusText().indexOf(QStringLiteral("line 3")), -1)
        << window->StatusText().toStdString();
    // Nothing was loaded: the samples typed stay.
    ASSERT_EQ(window->Table()->rowCount(), 2);
    EXPECT_EQ(window->Table()->item(0, 0)->text(), QStringLiteral("A-17"));
}

TEST_F(SeriesWindowTest, AStoppedSeriesResumesWithTheStoppedReplicate) {
    AddTwoSamples();
    stopAtQuestion = 3;  // B-3's first replicate
    ASSERT_TRUE(window->Run("stopped")) << window->StatusText().toStdString();
    ASSERT_TRUE(WaitForSeriesEnd());
    const std::int64_t id = window->CurrentSeries().id;
    EXPECT_EQ(window->CurrentSeries().status, SeriesStatus::kStopped);
    ASSERT_EQ(window->CurrentSeries().runs.size(), 3u);
    EXPECT_EQ(window->CurrentSeries().runs[2].status, DeterminationStatus::kStopped);
    EXPECT_EQ(Load(window->CurrentSeries().runs[2].determinationId).status,
              DeterminationStatus::kStopped);

    asked.clear();
    ASSERT_TRUE(window->Resume(id)) << window->StatusText().toStdString();
    ASSERT_TRUE(WaitForSeriesEnd());
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "Next beaker: sample B-3, replicate 1 of 2.",
                         "Next beaker: sample B-3, replicate 2 of 2.",
                     }));
    const Series& series = window->CurrentSeries();
    EXPECT_EQ(series.status, SeriesStatus::kFinished);
    ASSERT_EQ(series.runs.size(), 5u);
    EXPECT_EQ(FinishedReplicates(series, 0), 2);
    EXPECT_EQ(FinishedReplicates(series, 1), 2);
    EXPECT_EQ(window->Table()->item(1, 5)->text(), QStringLiteral("2 of 2 done, 1 stopped"));
}

// The series window's own Stop, pressed during a run of the view's series window: the run
// stops as the run dialog's Stop stops it (no question; its dialog closes once it has ended),
// is kept as stopped, and the series stops, resumable with that replicate again.
TEST_F(SeriesWindowTest, StopDuringARunStopsTheRunAndTheSeries) {
    std::string error;
    Method method;
    ASSERT_TRUE(MethodStore().Load(kMethodName, &method, &error)) << error;
    method.dosing.repeat = 1000;  // a run that goes on until it is stopped
    ASSERT_TRUE(MethodStore().Save(method, nullptr, &error)) << error;
    view->OnSeries();
    CSeriesWindow* series = view->SeriesWindow();
    ASSERT_NE(series, nullptr);
    ASSERT_TRUE(series->SelectMethod(QString::fromLatin1(kMethodName)))
        << series->StatusText().toStdString();
    bool pressed = false;
    series->SetBeakerAsker([&](QWidget*, const QString& question) {
        asked.push_back(question.toStdString());
        if (asked.size() > 1) {
            return false;  // the resumed series: stopped at its first question
        }
        WhenModal([&](QWidget* initial) {
            SetField(initial, 1014, "10");
            WhenModal([&](QWidget* dosing) {
                auto* dlg = static_cast<CAddVolumeDlg*>(dosing);
                ASSERT_TRUE(
                    QTest::qWaitFor([] { return PublishedCount(g_titrationData) >= 3; }, kWaitMs));
                ASSERT_TRUE(dlg->RunInProgress());
                // A click as the window system gives it, which a window the run dialog blocks
                // would not get.
                for (QPushButton* button : series->findChildren<QPushButton*>()) {
                    if (button->text() == QStringLiteral("Stop")) {
                        ASSERT_NE(series->windowHandle(), nullptr);
                        QTest::mouseClick(series->windowHandle(), Qt::LeftButton, {},
                                          button->mapTo(series, button->rect().center()));
                        pressed = true;
                    }
                }
                const bool closed = QTest::qWaitFor([dlg] { return !dlg->isVisible(); }, kWaitMs);
                EXPECT_TRUE(closed) << "the series window's Stop did not stop the run and close "
                                       "its dialog";
                if (!closed) {
                    dlg->StopRunAndClose();
                }
            });
            PressButton(initial, "OK");
        });
        return true;
    });
    series->AddSample(SeriesSample{"A-17", 12.5, SampleUnit::kMl, "", 2});
    ASSERT_TRUE(series->Run("stopped in a run")) << series->StatusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !series->Running() && QApplication::activeModalWidget() == nullptr; },
        kWaitMs * 4));
    EXPECT_TRUE(pressed);

    const Series stopped = series->CurrentSeries();
    EXPECT_EQ(stopped.status, SeriesStatus::kStopped);
    ASSERT_EQ(stopped.runs.size(), 1u);
    EXPECT_EQ(stopped.runs[0].status, DeterminationStatus::kStopped);
    const Determination d = Load(stopped.runs[0].determinationId);
    EXPECT_EQ(d.status, DeterminationStatus::kStopped);
    // Far fewer than its thousand doses: stopped in the run, every point measured kept.
    EXPECT_GE(d.points.size(), 3u);
    EXPECT_LT(d.points.size(), 1001u);
    EXPECT_EQ(static_cast<int>(d.points.size()), PublishedCount(g_titrationData));
    EXPECT_EQ(questions.asked, std::vector<std::string>{});
    EXPECT_EQ(series->Table()->item(0, 5)->text(), QStringLiteral("0 of 2 done, 1 stopped"));

    ASSERT_TRUE(series->Resume(stopped.id)) << series->StatusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !series->Running(); }, kWaitMs));
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "Next beaker: sample A-17, 12.500 ml, replicate 1 of 2.",
                         "Next beaker: sample A-17, 12.500 ml, replicate 1 of 2.",
                     }));
}

// Sample A's three replicates were titrated before (their results seeded: 0.500, 0.504 and
// 0.496 mmol); resuming runs sample B through the view and shows A's statistics, worked by
// hand: mean 0.500, SD sqrt((0 + 0.004^2 + 0.004^2) / 2) = 0.004, RSD 0.80 %, Grubbs
// G = 0.004 / 0.004 = 1.000 below the critical 1.15 for three values.
TEST_F(SeriesWindowTest, ResumingShowsTheStatisticsOfTheReplicatesBefore) {
    std::string error;
    SeriesStore series(*db);
    std::int64_t seriesId = 0;
    ASSERT_TRUE(series.Create("seeded", kMethodName,
                              {SeriesSample{"A", 10.0, SampleUnit::kMl, "", 3},
                               SeriesSample{"B", 10.0, SampleUnit::kMl, "", 1}},
                              &seriesId, &error))
        << error;
    DeterminationStore store(*db);
    Method method;
    method.name = kMethodName;
    const double values[] = {0.500, 0.504, 0.496};
    for (int i = 0; i < 3; ++i) {
        std::int64_t id = 0;
        ASSERT_TRUE(store.Create(MethodHeader(method, SampleFields{"A", 10.0, ""}), &id, &error))
            << error;
        ASSERT_TRUE(store.Finish(id, DeterminationStatus::kFinished, "", "2026-05-01T10:00:00.000Z",
                                 &error))
            << error;
        Evaluation evaluation;
        evaluation.reason = "end of run";
        evaluation.results = {RecordedResult{"EP1 content", values[i], "mmol", 3}};
        int number = 0;
        ASSERT_TRUE(store.AddEvaluation(id, evaluation, &number, &error)) << error;
        ASSERT_TRUE(series.AddRun(seriesId, 0, i + 1, id, &error)) << error;
    }
    ASSERT_TRUE(series.SetStatus(seriesId, SeriesStatus::kStopped, &error)) << error;

    ASSERT_TRUE(window->Resume(seriesId)) << window->StatusText().toStdString();
    ASSERT_TRUE(WaitForSeriesEnd());
    EXPECT_EQ(asked,
              std::vector<std::string>{"Next beaker: sample B, 10.000 ml, replicate 1 of 1."});
    ASSERT_FALSE(window->Statistics().samples.empty());
    const SampleStatistics& a = window->Statistics().samples[0];
    ASSERT_EQ(a.position, 0);
    ASSERT_FALSE(a.results.empty());
    ASSERT_TRUE(a.results[0].mean && a.results[0].sd && a.results[0].rsdPercent);
    EXPECT_NEAR(*a.results[0].mean, 0.500, 1e-12);
    EXPECT_NEAR(*a.results[0].sd, 0.004, 1e-12);
    EXPECT_NEAR(*a.results[0].rsdPercent, 0.8, 1e-9);
    EXPECT_FALSE(a.results[0].outlier.has_value());
    const QString text = window->StatisticsText();
    EXPECT_NE(text.indexOf(QStringLiteral("Sample A: EP1 content [mmol]: n 3, mean 0.5000, SD "
                                          "0.0040, RSD 0.80 %, Grubbs' test G 1.000 <= 1.15")),
              -1)
        << text.toStdString();
    EXPECT_EQ(window->Table()->item(0, 5)->text(), QStringLiteral("3 of 3 done"));
    EXPECT_EQ(
        window->Table()->item(0, 6)->text(),
        QStringLiteral("EP1 content 0.500 mmol; EP1 content 0.504 mmol; EP1 content 0.496 mmol"));
}

}  // namespace

// A method edited while its series is stopped: the rest of the series still runs the version
// it started with, as the command line's `series resume` does.
TEST_F(SeriesWindowTest, AResumedSeriesRunsTheMethodVersionItStartedWith) {
    window->AddSample(SeriesSample{"A-17", 12.5, SampleUnit::kMl, "", 2});
    stopAtQuestion = 1;
    ASSERT_TRUE(window->Run("edited")) << window->StatusText().toStdString();
    ASSERT_TRUE(WaitForSeriesEnd());
    const std::int64_t id = window->CurrentSeries().id;
    ASSERT_EQ(window->CurrentSeries().status, SeriesStatus::kStopped);

    std::string error;
    Method edited;
    ASSERT_TRUE(MethodStore().Load(kMethodName, &edited, &error)) << error;
    edited.dosing.doseVolumeMl = 0.5;
    Method saved;
    ASSERT_TRUE(MethodStore().Save(edited, &saved, &error)) << error;
    ASSERT_EQ(saved.version, 2);
    ASSERT_TRUE(window->SelectMethod(QString::fromLatin1(kMethodName)));

    stopAtQuestion = 0;
    ASSERT_TRUE(window->Resume(id)) << window->StatusText().toStdString();
    ASSERT_TRUE(WaitForSeriesEnd());
    const Series& series = window->CurrentSeries();
    ASSERT_EQ(series.status, SeriesStatus::kFinished);
    ASSERT_EQ(series.runs.size(), 3u);
    for (const SeriesRun& run : series.runs) {
        EXPECT_EQ(Load(run.determinationId).header.methodVersion, 1);
    }
}

// Review... and Approve... of a finished series by two people: a running or unsigned series
// and approval by the reviewer are refused in the status line; the statistics name who signed.
TEST_F(SeriesWindowTest, AFinishedSeriesIsReviewedThenApprovedByASecondUser) {
    window->SetCommentAsker([](QWidget*, const QString& title, QString* comment) {
        *comment = title == QStringLiteral("Review") ? QStringLiteral(" curves fine ") : "";
        return true;
    });
    EXPECT_FALSE(window->Review(""));
    EXPECT_EQ(window->StatusText(), QStringLiteral("Run or resume a series first."));

    window->AddSample(SeriesSample{"A-17", 12.5, SampleUnit::kMl, "", 2});
    ASSERT_TRUE(window->Run("signed")) << window->StatusText().toStdString();
    ASSERT_TRUE(WaitForSeriesEnd());
    ASSERT_EQ(window->CurrentSeries().status, SeriesStatus::kFinished);
    const QString unsignedText = window->StatisticsText();
    EXPECT_EQ(unsignedText.indexOf(QStringLiteral("Reviewed:")), -1);

    {
        const SigningAs as("ana");
        EXPECT_FALSE(window->Approve(""));
        EXPECT_NE(window->StatusText().indexOf(QStringLiteral("not been reviewed")), -1)
            << window->StatusText().toStdString();
        // Through the button: the comment asked for, trimmed.
        QPushButton* review = nullptr;
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            review = button->text() == QStringLiteral("Re&view...") ? button : review;
        }
        ASSERT_NE(review, nullptr);
        review->click();
        EXPECT_EQ(window->StatusText(),
                  QStringLiteral("Series %1 reviewed").arg(window->CurrentSeries().id));
        EXPECT_FALSE(window->Approve(""));
        EXPECT_NE(window->StatusText().indexOf(QStringLiteral("a second person must approve")), -1)
            << window->StatusText().toStdString();
    }
    {
        const SigningAs as("ben");
        ASSERT_TRUE(window->Approve("")) << window->StatusText().toStdString();
    }
    const Series& series = window->CurrentSeries();
    ASSERT_TRUE(series.reviewed && series.approved);
    EXPECT_EQ(series.reviewed->osUser, "ana");
    EXPECT_EQ(series.approved->osUser, "ben");
    const QString text = window->StatisticsText();
    EXPECT_TRUE(text.startsWith(unsignedText)) << text.toStdString();
    EXPECT_NE(text.indexOf(QStringLiteral(" by ana: curves fine\nApproved: ")), -1)
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" by ben"))) << text.toStdString();
}
