// Sample series through quorvane-cli against the simulated instrument: three samples of two
// replicates each run one after the other and kept as determinations of the series, with
// the statistics series show gives checked against the recorded results worked a second
// way; a series stopped by SIGINT and resumed; titers assigned from a titer series and a
// start refused with a titer that cannot be used.
//
// The simulated vessel always holds 5 ml of 0.1 mol/l acid, titrated with 0.1 mol/l base:
// the EP is near 5 ml, and a sample declared as X ml gives c = 0.1 * V(EP) / X mol/l.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "records/audit_trail.h"
#include "records/database.h"
#include "records/determination_store.h"
#include "records/method.h"
#include "records/method_store.h"
#include "records/series.h"
#include "sim/simulated_instrument.h"
#include "tests/cli/text_lines.h"
#include "tests/support/csv_reader.h"

namespace {

// Upper bound for each wait on a CLI process, two minutes. The waits return as soon as the process
// starts or exits, so the size of the limit costs a passing test nothing.
constexpr int kProcessTimeoutMs = 120000;

// Run fills this by position, so the order of the fields matters. The exit code -1 stands for a
// process that did not end normally, which none of the expected codes (0, 1, 2) can match.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Settles at once, with a little noise so that replicates differ.
SimOptions Vessel() {
    SimOptions options;
    options.noiseMv = 0.3;
    options.doseRateMlPerSecond = 0.0;
    options.timeScale = 1000.0;
    options.settleTauSeconds = 0.001;
    // These three values fix the numbers that the tests expect. 5 ml of 0.1 mol/l is 0.5 mmol of
    // acid, which 0.1 mol/l base neutralises at 5 ml. Changing one of them moves the expected
    // contents, titers and blanks together.
    options.sampleVolumeMl = 5.0;
    options.acidMolPerL = 0.1;
    options.baseMolPerL = 0.1;
    options.newVesselEachGreeting = true;  // each run titrates a beaker of its own
    return options;
}

// The base that the titer, blank and strict methods are copied from, so they share its dosing.
// Twenty doses of 0.5 ml reach 10 ml, twice the 5 ml at which the vessel has its EP, so the curve
// runs well past the EP on both sides.
Method AcidMethod() {
    Method method;
    method.name = "Acid";
    method.titrantName = "NaOH";
    method.dosing.doseVolumeMl = 0.5;
    // The stop-and-resume test counts on this number: it waits for the 23rd dose to know that the
    // second sample's run has begun.
    method.dosing.repeat = 20;
    method.dosing.maxSettleMin = 0.1;
    // Has to agree with baseMolPerL in Vessel(), because the content is worked from this declared
    // value while the simulator titrates with its own.
    method.result.titrantMolPerL = 0.1;
    method.sampleUnit = SampleUnit::kMl;
    return method;
}

// Each test gets its own directory, database and simulated instrument. The CLI runs as a child
// process on the same database file that db_ has open here, so a test can compare what the CLI
// prints with what it stored, and can ask sim_ in this process which burette commands the child
// sent.
class SeriesCliTest : public testing::Test {
protected:
    void SetUp() override {
        // One application object serves all the tests of the process. It is static, and so are
        // argc and argv, because QCoreApplication keeps references to them for as long as it
        // lives.
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "cli_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
            // Comes after the application is constructed, because on Unix that constructor takes
            // the locale from the environment. With a decimal comma in force, std::stod would read
            // "0.125" from the export as 0.
            std::setlocale(LC_NUMERIC, "C");
        }
        ASSERT_TRUE(work_.isValid());
        url_ = work_.filePath("results.sqlite").toStdString();
        std::string error;
        db_ = OpenDatabase(url_, &error);
        ASSERT_NE(db_, nullptr) << error;
        store_ = std::make_unique<DeterminationStore>(*db_);
        // The runs name this method by --method Acid, so it has to be there before the first CLI
        // call. The version tests count on it being version 1.
        ASSERT_TRUE(MethodStore().Save(AcidMethod(), nullptr, &error)) << error;
        sim_ = std::make_unique<SimulatedInstrument>(Vessel());
        // Started before any call of Arguments, which asks the simulator for its device path.
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    QStringList Arguments(const QStringList& args) const {
        // Puts this fixture's instrument before the command and its database after it, so that a
        // test writes only the command and its own options and cannot reach another database by
        // leaving one out.
        return QStringList{"--device", QString::fromStdString(sim_->DevicePath())} + args +
               QStringList{"--database", QString::fromStdString(url_)};
    }

    // Runs the CLI to its end and returns what it printed, without writing anything to its
    // standard input. Tests that must act while the CLI is running, by a signal or by typed input,
    // drive a QProcess themselves.
    Outcome Run(const QStringList& args) const {
        QProcess process;
        process.start(QUORVANE_CLI_PATH, Arguments(args));
        // An EXPECT rather than an ASSERT, because gtest's fatal assertions can only be used in
        // functions that return void. The same holds for the other helpers that return a value.
        EXPECT_TRUE(process.waitForFinished(kProcessTimeoutMs));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // Returns the full path to hand to the CLI. The file is closed, and so flushed, when the local
    // QFile goes out of scope on return, before any child process reads it. A second call with the
    // same name replaces the contents.
    QString WriteSamples(const char* name, const std::string& text) const {
        QFile file(work_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return file.fileName();
    }

    static std::int64_t SeriesIdIn(const std::string& out) {
        const std::vector<std::string> lines = Lines(out);
        // The id is read from the first line only. For "series 12: ..." the prefix test matches at
        // position 0, substr(7) drops "series " and stoll stops at the colon, giving 12. Without
        // such a line the result is 0, which the callers take as no series, since they ask for an
        // id above 0.
        return !lines.empty() && lines[0].rfind("series ", 0) == 0 ? std::stoll(lines[0].substr(7))
                                                                   : 0;
    }

    QJsonObject Show(std::int64_t id) const {
        const Outcome shown = Run({"series", "show", QString::number(id), "--json"});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        // Output that is not a JSON object gives an empty object here. Lookups in it then read as
        // empty strings, empty arrays or 0, so the caller's own checks fail.
        return QJsonDocument::fromJson(QByteArray::fromStdString(shown.out)).object();
    }

    // The content in mol/l of determination id's current evaluation, read from the store.
    double MolPerL(std::int64_t id) const {
        Determination determination;
        std::string error;
        EXPECT_TRUE(store_->Load(id, &determination, &error, false)) << error;
        EXPECT_FALSE(determination.evaluations.empty());
        // The last evaluation is the current one. A result can be recorded without a value, so the
        // unit alone does not settle the match.
        for (const RecordedResult& result : determination.evaluations.back().results) {
            if (result.unit == "mol/l" && result.value) {
                return *result.value;
            }
        }
        ADD_FAILURE() << "determination " << id << " has no content in mol/l";
        return 0.0;
    }

    // Declared first so that it is destroyed last: members go in reverse order, so the instrument,
    // the store and the database that the store refers to are gone before the directory with the
    // database file is removed.
    QTemporaryDir work_;
    std::string url_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<DeterminationStore> store_;
    std::unique_ptr<SimulatedInstrument> sim_;
};

// The "Next beaker" lines of out.
std::vector<std::string> Beakers(const std::string& out) {
    std::vector<std::string> beakers;
    for (const std::string& line : Lines(out)) {
        // rfind with position 0 matches only at the start of the line, so text that merely
        // mentions a beaker further in is not counted. The lines keep the order in which they were
        // printed.
        if (line.rfind("Next beaker", 0) == 0) {
            beakers.push_back(line);
        }
    }
    return beakers;
}

// The mol/l statistics object among a "statistics" array.
QJsonObject MolPerLStatistics(const QJsonArray& statistics) {
    for (const QJsonValue value : statistics) {
        if (value.toObject()["unit"].toString() == "mol/l") {
            return value.toObject();
        }
    }
    // An empty object, in which n reads as 0, so a missing statistic fails the callers' checks on
    // the count.
    return {};
}

TEST_F(SeriesCliTest, ThreeSamplesOfTwoReplicatesAreRunInOrderAndTheirStatisticsAreTheResults) {
    // The same 0.5 mmol declared as 5, 4 and 2.5 ml gives 0.1, 0.125 and 0.2 mol/l, far enough
    // apart that a result filed under the wrong sample shows up. The last row has a comma in its
    // id and doubled quotes in its comment, so both must pass through the CSV reading unharmed.
    const QString samples = WriteSamples("samples.csv",
                                         "sample_id,size,unit,comment,replicates\n"
                                         "A-17,5,ml,first,2\n"
                                         "A-18,4,ml,,2\n"
                                         "\"B,1\",2.5,ml,\"said \"\"low\"\"\",2\n");
    const Outcome run = Run({"series", "run", "--method", "Acid", "--samples", samples,
                             "--no-prompt", "--series-name", "Morning", "--tick-ms", "5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::int64_t id = SeriesIdIn(run.out);
    ASSERT_GT(id, 0) << run.out;

    // Each beaker named before its run, in the file's order, replicate by replicate.
    EXPECT_EQ(Beakers(run.out), (std::vector<std::string>{
                                    "Next beaker: sample A-17, 5.000 ml, replicate 1 of 2.",
                                    "Next beaker: sample A-17, 5.000 ml, replicate 2 of 2.",
                                    "Next beaker: sample A-18, 4.000 ml, replicate 1 of 2.",
                                    "Next beaker: sample A-18, 4.000 ml, replicate 2 of 2.",
                                    "Next beaker: sample B,1, 2.500 ml, replicate 1 of 2.",
                                    "Next beaker: sample B,1, 2.500 ml, replicate 2 of 2.",
                                }));
    EXPECT_NE(run.out.find("series " + std::to_string(id) + ": 6 of 6 determinations done"),
              std::string::npos)
        << run.out;

    const QJsonObject series = Show(id);
    EXPECT_EQ(series["name"].toString(), "Morning");
    EXPECT_EQ(series["status"].toString(), "finished");
    const QJsonArray samplesJson = series["samples"].toArray();
    ASSERT_EQ(samplesJson.size(), 3);
    // Sizes and ids stand in the order of the file's rows, and s indexes both of them, the samples
    // of the JSON and later the means.
    const double sizes[] = {5.0, 4.0, 2.5};
    const char* ids[] = {"A-17", "A-18", "B,1"};
    std::vector<double> means;
    for (int s = 0; s < 3; ++s) {
        const QJsonObject sample = samplesJson[s].toObject();
        EXPECT_EQ(sample["sample_id"].toString().toStdString(), ids[s]);
        const QJsonArray runs = sample["runs"].toArray();
        ASSERT_EQ(runs.size(), 2);
        // Each replicate is a determination of its own, kept with the sample's fields.
        double x[2] = {};
        for (int r = 0; r < 2; ++r) {
            const std::int64_t determination = runs[r].toObject()["determination"].toInteger();
            Determination kept;
            std::string error;
            ASSERT_TRUE(store_->Load(determination, &kept, &error, false)) << error;
            EXPECT_EQ(kept.header.sampleId, ids[s]);
            EXPECT_EQ(kept.header.sampleSize, std::optional<double>(sizes[s]));
            EXPECT_EQ(kept.status, DeterminationStatus::kFinished);
            // The tolerance is 1 % of the expected content. For A-18 that is 0.125 mol/l, give or
            // take 0.00125.
            x[r] = MolPerL(determination);
            // 0.1 * 5 ml / size, to within the EP's location.
            EXPECT_NEAR(x[r], 0.5 / sizes[s], 0.01 * 0.5 / sizes[s]);
        }
        EXPECT_EQ(samplesJson[0].toObject()["comment"].toString(), "first");
        // Two values: the mean is their midpoint and SD = |x1 - x2| / sqrt(2).
        const QJsonObject stats = MolPerLStatistics(sample["statistics"].toArray());
        ASSERT_FALSE(stats.isEmpty()) << QJsonDocument(sample).toJson().toStdString();
        // For example 0.124 and 0.126 have the mean 0.125, SD = 0.002 / 1.41421 = 0.0014142 and
        // RSD = 1.131 %. The short form holds because the two squared deviations add up to (x1 -
        // x2)^2 / 2 and n - 1 is 1.
        const double mean = (x[0] + x[1]) / 2.0;
        const double sd = std::fabs(x[0] - x[1]) / std::sqrt(2.0);
        EXPECT_EQ(stats["n"].toInt(), 2);
        // So close a match is only possible if the CLI works from the stored values in full
        // precision and not from rounded ones.
        EXPECT_NEAR(stats["mean"].toDouble(), mean, 1e-12);
        EXPECT_NEAR(stats["sd"].toDouble(), sd, 1e-12);
        EXPECT_NEAR(stats["rsd_percent"].toDouble(), 100.0 * sd / mean, 1e-9);
        // Grubbs needs three values.
        EXPECT_TRUE(stats["grubbs_critical"].isNull());
        EXPECT_TRUE(stats["outlier"].isNull());
        // Kept for two later checks: the statistics over the whole series, and the sample_mean
        // column of the export.
        means.push_back(mean);
    }
    EXPECT_EQ(samplesJson[2].toObject()["comment"].toString(), "said \"low\"");
    // Over the three means, by the sum of squares: s^2 = (sum x^2 - (sum x)^2 / n) / (n - 1).
    double sum = 0.0;
    double squares = 0.0;
    for (const double m : means) {
        sum += m;
        squares += m * m;
    }
    // With means of 0.1, 0.125 and 0.2 the sum is 0.425 and the sum of squares 0.065625, so s^2 =
    // (0.065625 - 0.0602083) / 2 = 0.0027083 and s = 0.05204. n is 3 and not 6, since each sample
    // enters with its mean, however many replicates it had.
    const double overallSd = std::sqrt((squares - sum * sum / 3.0) / 2.0);
    const QJsonObject overall = MolPerLStatistics(series["statistics"].toArray());
    EXPECT_EQ(overall["n"].toInt(), 3);
    EXPECT_NEAR(overall["mean"].toDouble(), sum / 3.0, 1e-12);
    // Wider than the tolerance of the mean, because subtracting two nearly equal sums loses digits
    // that a calculation from the deviations keeps.
    EXPECT_NEAR(overall["sd"].toDouble(), overallSd, 1e-9);
    // Three means are enough for the test that two replicates did not allow. For n = 3 Grubbs' G
    // cannot exceed 2 / sqrt(3) = 1.1547, so this critical value lies just below the largest G
    // there can be.
    EXPECT_NEAR(overall["grubbs_critical"].toDouble(), 1.1543, 1e-4);

    // The export names each determination's series and replicate, with its sample's
    // statistics (the first result: the content in mol/l).
    const QString csv = work_.filePath("export.csv");
    const Outcome exported = Run({"db", "export", "--format", "csv", "--out", csv});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<std::vector<std::string>> rows = ParseCsv(file.readAll().toStdString());
    // A header row and one row for each of the six determinations. The check has to stop the test,
    // because the code below reads rows[0] without asking.
    ASSERT_EQ(rows.size(), 7U);
    const auto column = [&rows](const char* name) {
        // Columns are found by name, so their order in the export is free. A name that is not
        // there gives an index one past the header's last column, and at() then throws for a row
        // as long as the header.
        const auto found = std::find(rows[0].begin(), rows[0].end(), name);
        EXPECT_NE(found, rows[0].end()) << name;
        return static_cast<std::size_t>(found - rows[0].begin());
    };
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string>& row = rows[r];
        // The position of the row's sample id in ids, or 3 when it is not among them. The
        // assertion after it keeps that 3 from being used as an index into means.
        const int s = static_cast<int>(
            std::find(std::begin(ids), std::end(ids), row.at(column("sample_id"))) -
            std::begin(ids));
        ASSERT_LT(s, 3) << row.at(column("sample_id"));
        EXPECT_EQ(row.at(column("series_id")), std::to_string(id));
        EXPECT_TRUE(row.at(column("series_replicate")) == "1" ||
                    row.at(column("series_replicate")) == "2");
        EXPECT_EQ(row.at(column("sample_n")), "2");
        // Both rows of a sample carry the same mean, that of the sample and not of the single
        // replicate. It is parsed back from text, so the export must write enough digits to come
        // within 1e-12.
        EXPECT_NEAR(std::stod(row.at(column("sample_mean"))), means[s], 1e-12);
    }

    const Outcome list = Run({"series", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("Acid  finished  Morning"), std::string::npos) << list.out;
    const Outcome report =
        Run({"series", "report", QString::number(id), "--out", work_.filePath("series.pdf")});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    QFile pdf(work_.filePath("series.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Checks only that the file begins with the PDF signature. What the report says is not tested
    // here.
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));
}

TEST_F(SeriesCliTest, AStoppedSeriesResumesWithTheStoppedReplicateAndKeepsWhatWasDone) {
    const QString samples = WriteSamples("samples.csv",
                                         "sample_id,size,unit,comment,replicates\n"
                                         "C-1,5,ml,,1\n"
                                         "C-2,5,ml,,1\n");
    // Started by hand rather than through Run, which would only return when the series had ended.
    // The tick of 40 against the 5 used elsewhere slows the run, so that the signal lands while
    // the second sample still has doses to come.
    QProcess process;
    process.start(QUORVANE_CLI_PATH, Arguments({"series", "run", "--method", "Acid", "--samples",
                                                samples, "--no-prompt", "--tick-ms", "40"}));
    ASSERT_TRUE(process.waitForStarted(kProcessTimeoutMs));
    // The first sample's run gives its 20 doses; a few into the second's, the series stops.
    const auto doses = [this] {
        // The simulator's list grows over all runs since it was started, so the count goes on
        // across samples: the 21st VDS command is the first dose of the second sample.
        const std::vector<std::string> commands = sim_->BuretteCommands();
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.rfind("VDS", 0) == 0; });
    };
    // 23 doses are the 20 of C-1 and three of C-2, which leaves 17 to come when the signal is
    // sent.
    while (doses() < 23) {
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().data();
        // Serves as a pause of 10 ms that also lets QProcess notice an exit. Without it state()
        // could go on saying Running after the CLI had ended early, and the loop would not finish.
        process.waitForFinished(10);
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(kProcessTimeoutMs));
    // SIGINT is 2, so this is 130, the code a shell reports for a command ended by that signal.
    // Here the CLI returns it by itself after stopping in good order, as exitCode() means nothing
    // for a process that was killed.
    EXPECT_EQ(process.exitCode(), 128 + SIGINT) << process.readAllStandardError().data();
    const std::int64_t id = SeriesIdIn(process.readAllStandardOutput().toStdString());
    ASSERT_GT(id, 0);

    QJsonObject series = Show(id);
    EXPECT_EQ(series["status"].toString(), "stopped");
    QJsonArray sampleRuns = series["samples"].toArray();
    ASSERT_EQ(sampleRuns[0].toObject()["runs"].toArray().size(), 1);
    // Held until after the resume, to show that C-1 still has this same determination and was not
    // titrated again.
    const QJsonObject firstDone = sampleRuns[0].toObject()["runs"].toArray()[0].toObject();
    EXPECT_EQ(firstDone["status"].toString(), "finished");
    // The interrupted replicate leaves a determination of its own behind, with the status stopped,
    // rather than vanishing from the series.
    ASSERT_EQ(sampleRuns[1].toObject()["runs"].toArray().size(), 1);
    const QJsonObject stopped = sampleRuns[1].toObject()["runs"].toArray()[0].toObject();
    EXPECT_EQ(stopped["status"].toString(), "stopped");

    const Outcome resumed =
        Run({"series", "resume", QString::number(id), "--no-prompt", "--tick-ms", "5"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    // Only the stopped sample is titrated again.
    EXPECT_EQ(Beakers(resumed.out),
              (std::vector<std::string>{"Next beaker: sample C-2, 5.000 ml, replicate 1 of 1."}))
        << resumed.out;

    series = Show(id);
    EXPECT_EQ(series["status"].toString(), "finished");
    sampleRuns = series["samples"].toArray();
    const QJsonArray first = sampleRuns[0].toObject()["runs"].toArray();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].toObject()["determination"], firstDone["determination"]);
    const QJsonArray second = sampleRuns[1].toObject()["runs"].toArray();
    // The one replicate of C-2 now has two runs: the stopped one, compared as a whole object so
    // that a change in any of its fields would show, and the new one after it. Resuming adds a
    // record and does not overwrite one.
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second[0].toObject(), stopped);
    EXPECT_EQ(second[1].toObject()["status"].toString(), "finished");
    // Of the two runs only the finished one counts. The stopped run stays in the list but not in
    // the statistics.
    EXPECT_EQ(MolPerLStatistics(sampleRuns[1].toObject()["statistics"].toArray())["n"].toInt(), 1);

    // A finished series has nothing left to resume.
    const Outcome again = Run({"series", "resume", QString::number(id), "--no-prompt"});
    // The code is 1, for a request that was understood but cannot be met. A samples file or
    // calibration that does not read gives 2 in the tests below.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("is finished"), std::string::npos) << again.err;
}

TEST_F(SeriesCliTest, EachBeakerWaitsForEnterAndAnEndedInputStopsTheSeries) {
    const QString samples = WriteSamples("samples.csv",
                                         "sample_id,size,unit,comment,replicates\n"
                                         "D-1,5,ml,,1\n"
                                         "D-2,5,ml,,1\n");
    // Without --no-prompt the CLI asks before each beaker and reads the answer from standard
    // input, which is a pipe that this test holds open.
    QProcess process;
    process.start(QUORVANE_CLI_PATH, Arguments({"series", "run", "--method", "Acid", "--samples",
                                                samples, "--tick-ms", "5"}));
    ASSERT_TRUE(process.waitForStarted(kProcessTimeoutMs));
    std::string out;
    const auto waitFor = [&](const std::string& text) {
        // Output can arrive in pieces, so it is gathered in out and searched as a whole each time.
        // The loop also ends when the process does, and the search after it still finds text that
        // came with the last read. Since out is never cleared, text that was seen before matches
        // at once.
        while (out.find(text) == std::string::npos && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput().toStdString();
        }
        return out.find(text) != std::string::npos;
    };
    ASSERT_TRUE(
        waitFor("Next beaker: sample D-1, 5.000 ml, replicate 1 of 1. Press Enter when it "
                "is in place.\n"))
        << out;
    // Nothing moves before the beaker is confirmed.
    process.waitForFinished(300);
    EXPECT_TRUE(sim_->BuretteCommands().empty());
    process.write("\n");
    ASSERT_TRUE(waitFor("Next beaker: sample D-2")) << out;
    // D-2's prompt only comes once D-1's run is over, so closing the pipe here ends the input
    // exactly at the second confirmation. An end of input must not be taken for Enter.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(kProcessTimeoutMs));
    // Gathers what was printed after the last waitFor. The series id is on the first line, which
    // came in earlier, so it is looked for in out and not in this last piece.
    out += process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_NE(process.readAllStandardError().toStdString().find(
                  "standard input ended before the beaker was confirmed"),
              std::string::npos);
    const QJsonObject series = Show(SeriesIdIn(out));
    EXPECT_EQ(series["status"].toString(), "stopped");
    const QJsonArray samplesJson = series["samples"].toArray();
    EXPECT_EQ(samplesJson[0].toObject()["runs"].toArray().size(), 1);
    // No determination is created until the beaker is confirmed, so the unconfirmed sample has
    // none, not even a stopped one.
    EXPECT_TRUE(samplesJson[1].toObject()["runs"].toArray().isEmpty());
}

TEST_F(SeriesCliTest, AResumedSeriesRunsTheMethodVersionItStartedWithNotAnEditedOne) {
    const QString samples = WriteSamples("samples.csv",
                                         "sample_id,size,unit,comment,replicates\n"
                                         "E-1,5,ml,,2\n");
    // Stopped before its first beaker: the input ends unconfirmed.
    QProcess process;
    process.start(QUORVANE_CLI_PATH, Arguments({"series", "run", "--method", "Acid", "--samples",
                                                samples, "--tick-ms", "5"}));
    ASSERT_TRUE(process.waitForStarted(kProcessTimeoutMs));
    // The input ends before anything is confirmed, so the series is stored with its id and method
    // version while neither of its two replicates has run. Both are then left to the resume.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(process.exitCode(), 1) << process.readAllStandardError().data();
    const std::int64_t id = SeriesIdIn(process.readAllStandardOutput().toStdString());
    ASSERT_GT(id, 0);
    EXPECT_EQ(Show(id)["method_version"].toInt(), 1);

    // Edited between stop and resume: version 2 doses 1 ml.
    Method edited = AcidMethod();
    // A single changed setting is enough for a new version. The dose volume is chosen because it
    // can be seen twice later, in the stored method and in the commands that reached the burette.
    edited.dosing.doseVolumeMl = 1.0;
    Method saved;
    std::string error;
    ASSERT_TRUE(MethodStore().Save(edited, &saved, &error)) << error;
    ASSERT_EQ(saved.version, 2);

    const Outcome resumed =
        Run({"series", "resume", QString::number(id), "--no-prompt", "--tick-ms", "5"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    const QJsonArray runs = Show(id)["samples"].toArray()[0].toObject()["runs"].toArray();
    ASSERT_EQ(runs.size(), 2);
    for (const QJsonValue& run : runs) {
        Determination d;
        ASSERT_TRUE(store_->Load(run.toObject()["determination"].toInteger(), &d, &error, false))
            << error;
        EXPECT_EQ(d.header.methodVersion, 1);
        Method ran;
        std::vector<std::string> faults;
        // The determination's header holds the complete method as JSON and not just its version
        // number, so the settings that were really used can be read back and compared.
        ASSERT_TRUE(MethodFromJson(QByteArray::fromStdString(d.header.methodJson), &ran, &faults));
        EXPECT_EQ(ran.dosing.doseVolumeMl, 0.5);
    }
    // Each dose was version 1's 0.5 ml.
    for (const std::string& command : sim_->BuretteCommands()) {
        // The command carries the volume with three decimals, so a dose of 0.5 ml begins "VDS
        // 0.500". All the doses in the list come from the resume, as the series had been stopped
        // before its first beaker. Other burette commands are passed over.
        if (command.rfind("VDS", 0) == 0) {
            EXPECT_EQ(command.rfind("VDS 0.500", 0), 0U) << command;
        }
    }
}

TEST_F(SeriesCliTest, ACalibrationGivenToTheSeriesIsEachRunsWithItsOwnEntry) {
    const QString samples = WriteSamples("samples.csv",
                                         "sample_id,size,unit,comment,replicates\n"
                                         "F-1,5,ml,,1\n");
    // A calibration that does not read is refused before a series is made.
    const Outcome bad = Run({"series", "run", "--method", "Acid", "--samples", samples,
                             "--no-prompt", "--ph-calibration", "4.01"});
    EXPECT_EQ(bad.exitCode, 2) << bad.err;
    EXPECT_NE(bad.err.find("quorvane-cli: series run: --ph-calibration '4.01': "),
              std::string::npos)
        << bad.err;
    // Asked from the store directly, which shows that the refusal came before a series was written
    // and not merely before it was run.
    std::vector<Series> made;
    std::string error;
    ASSERT_TRUE(SeriesStore(*db_).List(&made, &error)) << error;
    EXPECT_TRUE(made.empty());

    const Outcome ran = Run({"series", "run", "--method", "Acid", "--samples", samples,
                             "--no-prompt", "--tick-ms", "5", "--ph-calibration", "4.01:177,7:0"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    const QJsonArray runs =
        Show(SeriesIdIn(ran.out))["samples"].toArray()[0].toObject()["runs"].toArray();
    ASSERT_EQ(runs.size(), 1);
    const std::int64_t id = runs[0].toObject()["determination"].toInteger();
    Determination d;
    ASSERT_TRUE(store_->Load(id, &d, &error, false)) << error;
    EXPECT_NE(d.header.calibrationJson, "");
    ASSERT_EQ(d.evaluations.size(), 1U);
    ASSERT_FALSE(d.evaluations[0].endpoints.empty());
    // The calibration was put to use and not just stored: the EP has a pH as well as a volume.
    EXPECT_TRUE(d.evaluations[0].endpoints[0].ph.has_value());
    std::vector<AuditEntry> entries;
    ASSERT_TRUE(ReadAuditTrail(*db_, "", &entries, &error)) << error;
    // Looked up by the new determination's id, because the trail also holds entries for other
    // events.
    const auto created = std::find_if(entries.begin(), entries.end(), [&](const AuditEntry& e) {
        return e.action == "determination created" &&
               e.subject == "determination " + std::to_string(id);
    });
    ASSERT_NE(created, entries.end());
    // The entry before this one is read next, so the created entry must not be the first of the
    // trail.
    ASSERT_NE(created, entries.begin());
    // The calibration is entered immediately before the determination that uses it, so each run in
    // a series can be traced to an acceptance of its own. An entry written once for the whole
    // series, or after the determination, would fail here.
    EXPECT_EQ((created - 1)->action, "calibration accepted");
    EXPECT_NE((created - 1)->details.find(R"("where":"quorvane-cli")"), std::string::npos)
        << (created - 1)->details;
}

TEST_F(SeriesCliTest, ASamplesFileWithBadRowsIsRefusedWithEachLineBeforeAnythingRuns) {
    const QString samples = WriteSamples("bad.csv",
                                         "sample_id,size,unit,comment,replicates\n"
                                         "A-1,5,ml,,2\n"
                                         "A-2,5,l,,2\n"
                                         "A-3,5,ml,,0\n");
    const Outcome run =
        Run({"series", "run", "--method", "Acid", "--samples", samples, "--no-prompt"});
    EXPECT_EQ(run.exitCode, 2);
    const std::string path = samples.toStdString();
    EXPECT_NE(run.err.find(path + ":3: unit 'l'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(path + ":4: replicates '0'"), std::string::npos) << run.err;
    EXPECT_TRUE(sim_->BuretteCommands().empty());
    // An empty list shows that no series was stored for the valid row either.
    const Outcome list = Run({"series", "list"});
    EXPECT_EQ(list.out, "");
}

}  // namespace

namespace {

// A titer method on the simulated vessel: 0.10211 g of potassium hydrogen phthalate
// (204.22 g/mol, 100 %) is 0.5 mmol, what the vessel's 5 ml of 0.1 mol/l acid stands for.
Method TiterMethod() {
    // Starts from the acid method, so the dosing and the expected EP near 5 ml stay the same and
    // only the evaluation differs.
    Method method = AcidMethod();
    method.name = "Titer NaOH";
    method.kind = MethodKind::kTiter;
    method.sampleUnit = SampleUnit::kG;
    // Purity and ratio stay at their defaults, which the test's own titer formula takes as 1.0
    // each.
    method.standard.molarMassGPerMol = 204.22;
    return method;
}

// Adds helpers for titrants to the series fixture. The titrants live in the fixture's database, so
// each test begins with none.
class TitrantCliTest : public SeriesCliTest {
protected:
    // The EP volume of determination id's current evaluation.
    double EndpointMl(std::int64_t id) const {
        Determination determination;
        std::string error;
        EXPECT_TRUE(store_->Load(id, &determination, &error, false)) << error;
        EXPECT_FALSE(determination.evaluations.empty());
        EXPECT_FALSE(determination.evaluations.back().endpoints.empty());
        return determination.evaluations.back().endpoints.at(0).volumeMl;
    }

    QJsonObject ShowTitrant(const char* name) const {
        const Outcome shown = Run({"titrant", "show", name, "--json"});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        return QJsonDocument::fromJson(QByteArray::fromStdString(shown.out)).object();
    }

    // Writes to the table directly, since a test cannot wait for a titer to expire. It changes
    // every assignment of the titrant. It returns void so that it can use ASSERT, but a fatal
    // failure leaves only this function, which is why the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE.
    void SetExpiry(const char* titrant, const char* expiresAt) const {
        QSqlQuery query(db_->Handle());
        query.prepare(
            "UPDATE titer_assignments SET expires_at = ? WHERE titrant_id ="
            " (SELECT id FROM titrants WHERE name = ?)");
        // Values are bound in the order of the question marks: the expiry first, then the name.
        query.addBindValue(QString(expiresAt));
        query.addBindValue(QString(titrant));
        ASSERT_TRUE(query.exec());
    }
};

TEST_F(TitrantCliTest, ATiterSeriesIsAssignedAndTheMethodsRunWithItOrAreRefused) {
    std::string error;
    ASSERT_TRUE(MethodStore().Save(TiterMethod(), nullptr, &error)) << error;
    // The same titration under a second titrant, so that one series can be judged by two RSD
    // limits.
    Method strict = AcidMethod();
    strict.name = "Acid strict";
    strict.titrantName = "NaOH-strict";
    ASSERT_TRUE(MethodStore().Save(strict, nullptr, &error)) << error;
    // Creating the titrant is what brings its titer into play. The series tests above run the same
    // method Acid with no titrant NaOH in the database and are not refused. The first titrant gets
    // a limit of 5 %, the second keeps the default.
    for (const QStringList& made :
         {QStringList{"titrant", "new", "NaOH", "--mol-per-l", "0.1", "--rsd-limit", "5"},
          QStringList{"titrant", "new", "NaOH-strict", "--mol-per-l", "0.1"}}) {
        const Outcome outcome = Run(made);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    // No titer assigned yet: a sample method does not start, and nothing moves.
    const Outcome unassigned = Run({"titrate", "--method", "Acid", "--sample-id", "S",
                                    "--sample-size", "5", "--tick-ms", "5"});
    EXPECT_EQ(unassigned.exitCode, 1);
    EXPECT_NE(unassigned.err.find("the method 'Acid' cannot start: the titrant 'NaOH' has no "
                                  "titer assigned"),
              std::string::npos)
        << unassigned.err;
    EXPECT_TRUE(sim_->BuretteCommands().empty());

    // Two weighings declared 1 % apart in the same vessel: titers about 1 % apart, an RSD of
    // about 0.7 %, inside 5 % and over the default 0.2 %.
    const QString samples = WriteSamples(
        "titer.csv",
        "sample_id,size,unit,comment,replicates\nKHP-1,0.10211,g,,1\nKHP-2,0.10313,g,,1\n");
    // This method also names NaOH, which has no titer yet, but it is not refused as Acid was: a
    // titer method produces the value that sample methods wait for.
    const Outcome titer = Run({"series", "run", "--method", "Titer NaOH", "--samples", samples,
                               "--no-prompt", "--tick-ms", "5"});
    ASSERT_EQ(titer.exitCode, 0) << titer.err;
    const std::int64_t seriesId = SeriesIdIn(titer.out);
    const QJsonArray samplesJson = Show(seriesId)["samples"].toArray();
    ASSERT_EQ(samplesJson.size(), 2);
    // titer = (m * 1000 * purity / M * ratio) / (V(EP) * c): mmol of standard over mmol of
    // titrant, worked here from each recorded EP.
    std::vector<std::int64_t> ids;
    std::vector<double> titers;
    const double grams[] = {0.10211, 0.10313};
    for (int s = 0; s < 2; ++s) {
        const QJsonArray runs = samplesJson[s].toObject()["runs"].toArray();
        ASSERT_EQ(runs.size(), 1);
        const std::int64_t id = runs[0].toObject()["determination"].toInteger();
        ids.push_back(id);
        // For KHP-1 with an EP of 5.00 ml: 102.11 mg / 204.22 = 0.5 mmol over 5.00 * 0.1 = 0.5
        // mmol gives 1.000. KHP-2 gives 0.505 mmol and so about 1.010. The recorded EP is used
        // rather than 5 ml, so that the noise of the run cancels out of the later comparison.
        titers.push_back((grams[s] * 1000.0 * 1.0 / 204.22 * 1.0) / (EndpointMl(id) * 0.1));
        // A coarse check against the titer for an EP at exactly 5 ml, where 0.10211 g stands for
        // 1.000. It catches an error in the EP itself, which the exact comparison below would
        // share.
        EXPECT_NEAR(titers.back(), grams[s] / 0.10211, 0.01);
    }
    const double mean = (titers[0] + titers[1]) / 2.0;
    const double rsd = 100.0 * std::fabs(titers[0] - titers[1]) / std::sqrt(2.0) / mean;

    // Both titrants take the same series, including the strict one whose limit it exceeds. Scatter
    // does not prevent the assignment; it is judged when a method is about to start.
    for (const char* name : {"NaOH", "NaOH-strict"}) {
        const Outcome assigned =
            Run({"titrant", "assign", name, "--series", QString::number(seriesId)});
        ASSERT_EQ(assigned.exitCode, 0) << assigned.err;
    }
    const QJsonObject naoh = ShowTitrant("NaOH");
    const QJsonArray history = naoh["history"].toArray();
    ASSERT_EQ(history.size(), 1);
    const QJsonObject current = history[0].toObject();
    EXPECT_NEAR(current["titer"].toDouble(), mean, 1e-12);
    EXPECT_NEAR(current["rsd_percent"].toDouble(), rsd, 1e-9);
    EXPECT_EQ(current["replicates"].toInt(), 2);
    EXPECT_EQ(current["determinations"].toArray(), (QJsonArray{qint64{ids[0]}, qint64{ids[1]}}));
    EXPECT_FALSE(current["assigned_by"].toString().isEmpty());
    // The timestamps compare correctly as text, since in this format year, month, day and time
    // stand from left to right with fixed widths.
    EXPECT_GT(current["expires_at"].toString(), current["assigned_at"].toString());
    EXPECT_TRUE(naoh["usable"].toBool());

    // The sample method runs with the assigned titer, kept in the determination's header.
    const Outcome run = Run({"titrate", "--method", "Acid", "--sample-id", "S-1", "--sample-size",
                             "5", "--tick-ms", "5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Determination made;
    // The last line printed gives the new id as "determination N", and substr(14) drops the word
    // and the space after it.
    const std::int64_t madeId = std::stoll(Lines(run.out).back().substr(14));
    ASSERT_TRUE(store_->Load(madeId, &made, &error, false)) << error;
    EXPECT_EQ(made.header.titrantName, "NaOH");
    ASSERT_TRUE(made.header.titer.has_value());
    EXPECT_NEAR(*made.header.titer, mean, 1e-12);
    // The nominal concentration is kept next to the titer and not multiplied by it, so both can be
    // read from the record.
    EXPECT_EQ(made.header.titrantMolPerL, std::optional<double>(0.1));

    // The strict titrant's replicates scatter more than its default 0.2 % allows.
    const std::size_t commands = sim_->BuretteCommands().size();
    // Titers of 1.000 and 1.010 have an SD of 0.00707, which is 0.70 % of their mean: more than
    // three times the 0.2 % allowed here, but well within the 5 % that NaOH was given.
    const Outcome scattered = Run({"titrate", "--method", "Acid strict", "--sample-id", "S-2",
                                   "--sample-size", "5", "--tick-ms", "5"});
    EXPECT_EQ(scattered.exitCode, 1);
    EXPECT_NE(scattered.err.find("the method 'Acid strict' cannot start: the titer of "
                                 "'NaOH-strict': the RSD of its replicates"),
              std::string::npos)
        << scattered.err;
    // An expired titer refuses both a run and a series, before anything moves.
    ASSERT_NO_FATAL_FAILURE(SetExpiry("NaOH", "2020-01-01T00:00:00.000Z"));
    const Outcome expired = Run({"titrate", "--method", "Acid", "--sample-id", "S-3",
                                 "--sample-size", "5", "--tick-ms", "5"});
    EXPECT_EQ(expired.exitCode, 1);
    EXPECT_NE(expired.err.find("cannot start: the titer of 'NaOH' assigned"), std::string::npos)
        << expired.err;
    EXPECT_NE(expired.err.find("expired 2020-01-01T00:00:00.000Z"), std::string::npos)
        << expired.err;
    const QString acidSamples =
        WriteSamples("acid.csv", "sample_id,size,unit,comment,replicates\nS-4,5,ml,,1\n");
    const Outcome series = Run({"series", "run", "--method", "Acid", "--samples", acidSamples,
                                "--no-prompt", "--tick-ms", "5"});
    EXPECT_EQ(series.exitCode, 1);
    EXPECT_NE(series.err.find("expired"), std::string::npos) << series.err;
    EXPECT_EQ(sim_->BuretteCommands().size(), commands);
    EXPECT_FALSE(ShowTitrant("NaOH")["usable"].toBool());
}

// Still titrates the simulator's full vessel, so the blank it finds is near 5 ml, not the small
// volume of real reagents. The tests only compare it with the recorded EPs.
Method BlankMethod() {
    Method method = AcidMethod();
    method.name = "Blank NaOH";
    method.kind = MethodKind::kBlank;
    return method;
}

// Blanks assigned to a method: the mean of a blank series' EPs, or of determinations named
// one by one, becomes a new version of the method, with an entry naming where it came from.
class BlankCliTest : public SeriesCliTest {
protected:
    // A determination of the blank method that ended as status with blank ml as its result
    // (none: it gives no blank), made in the store directly.
    std::int64_t Seed(std::optional<double> blank,
                      DeterminationStatus status = DeterminationStatus::kFinished) const {
        // Builds a finished record without the instrument, which lets a test choose exact blanks.
        // The steps follow the life of a real determination: created, ended with a status, then
        // evaluated.
        DeterminationHeader header;
        header.sampleId = "reagents";
        // A determination without a blank poses as an ordinary sample run, with a content in mol/l
        // instead of a result named blank.
        header.methodName = blank ? "Blank NaOH" : "Acid";
        header.methodVersion = 1;
        std::int64_t id = 0;
        std::string error;
        EXPECT_TRUE(store_->Create(header, &id, &error)) << error;
        EXPECT_TRUE(store_->Finish(id, status, "", "2027-01-01T08:00:00.000Z", &error)) << error;
        Evaluation evaluation;
        evaluation.reason = "end of run";
        evaluation.results.push_back(blank ? RecordedResult{"blank", blank, "ml", 3}
                                           : RecordedResult{"content", 0.1, "mol/l", 4});
        int number = 0;
        EXPECT_TRUE(store_->AddEvaluation(id, evaluation, &number, &error)) << error;
        return id;
    }

    Method Newest(const char* name) const {
        Method method;
        std::string error;
        EXPECT_TRUE(MethodStore().Load(name, &method, &error)) << error;
        return method;
    }

    // The whole trail, oldest entry first, so back() is the latest event. Each call reads it anew,
    // which lets a test compare its length before and after a command.
    std::vector<AuditEntry> Trail() const {
        std::vector<AuditEntry> entries;
        std::string error;
        EXPECT_TRUE(ReadAuditTrail(*db_, "", &entries, &error)) << error;
        return entries;
    }
};

TEST_F(BlankCliTest, TheMeanOfABlankSeriesBecomesTheMethodsBlank) {
    std::string error;
    ASSERT_TRUE(MethodStore().Save(BlankMethod(), nullptr, &error)) << error;
    // The size is left empty, since a blank has no sample. A blank method accepts that, and the
    // two replicates are run as usual.
    const QString samples =
        WriteSamples("blank.csv", "sample_id,size,unit,comment,replicates\nreagents,,ml,,2\n");
    const Outcome blank = Run({"series", "run", "--method", "Blank NaOH", "--samples", samples,
                               "--no-prompt", "--tick-ms", "5"});
    ASSERT_EQ(blank.exitCode, 0) << blank.err;
    const std::int64_t seriesId = SeriesIdIn(blank.out);
    std::vector<double> eps;
    for (const QJsonValue run :
         Show(seriesId)["samples"].toArray()[0].toObject()["runs"].toArray()) {
        Determination d;
        ASSERT_TRUE(store_->Load(run.toObject()["determination"].toInteger(), &d, &error, false));
        ASSERT_FALSE(d.evaluations.back().endpoints.empty());
        eps.push_back(d.evaluations.back().endpoints.at(0).volumeMl);
    }
    ASSERT_EQ(eps.size(), 2u);

    const Outcome assigned =
        Run({"method", "assign-blank", "Acid", "--series", QString::number(seriesId)});
    ASSERT_EQ(assigned.exitCode, 0) << assigned.err;
    EXPECT_EQ(assigned.out.rfind("method 'Acid', version 2: blank ", 0), 0u) << assigned.out;
    const Method acid = Newest("Acid");
    EXPECT_EQ(acid.version, 2);
    EXPECT_NEAR(acid.result.blankMl, (eps[0] + eps[1]) / 2.0, 1e-12);
    const std::vector<AuditEntry> trail = Trail();
    ASSERT_GE(trail.size(), 2u);
    // One assignment writes two entries: first where the blank came from, then the change to the
    // method that followed from it. The source is therefore the last but one, and the size check
    // before this guards the index.
    const AuditEntry& from = trail[trail.size() - 2];
    EXPECT_EQ(from.action, "blank assigned");
    EXPECT_EQ(from.subject, "method Acid");
    EXPECT_EQ(trail.back().action, "method changed");
    EXPECT_EQ(trail.back().subject, "method Acid v2");
    EXPECT_NE(trail.back().details.find("result.blank_ml"), std::string::npos)
        << trail.back().details;
    // The entries have just been added by another process, so this shows that the trail still
    // verifies as a whole after its writes.
    AuditVerification verification;
    ASSERT_TRUE(VerifyAuditTrail(*db_, &verification, &error)) << error;
    EXPECT_TRUE(verification.intact) << verification.problem;
}

TEST_F(BlankCliTest, BlanksNamedOneByOneAreAveragedAndBadSourcesAreRefused) {
    std::string error;
    ASSERT_TRUE(MethodStore().Save(BlankMethod(), nullptr, &error)) << error;
    // 0.105, 0.110 and 0.112 ml: mean 0.109; deviations -0.004, 0.001, 0.003, so
    // s = sqrt(26e-6 / 2) = 0.0036056 and RSD = 3.3078 %.
    const std::int64_t a = Seed(0.105);
    const std::int64_t b = Seed(0.110);
    const std::int64_t c = Seed(0.112);
    const std::int64_t stopped = Seed(0.2, DeterminationStatus::kStopped);
    const std::int64_t sample = Seed(std::nullopt);
    const std::int64_t invalid = Seed(0.3);
    ASSERT_TRUE(store_->Invalidate(invalid, "spilled", &error)) << error;
    // Joins ids with commas and no spaces, the form that --determinations takes, such as "1,2,3".
    const auto ids = [](std::initializer_list<std::int64_t> list) {
        QStringList parts;
        for (const std::int64_t id : list) {
            parts << QString::number(id);
        }
        return parts.join(',');
    };
    struct Case {
        QStringList args;
        int exitCode;
        std::string err;  // a part of standard error
    };
    // Wrong arguments, and a blank method as the target, exit with 2; unusable sources and an
    // unknown method exit with 1. The stopped, sample and invalid cases each include the good
    // determination a as well, so they show that one bad source refuses the whole assignment
    // instead of being left out of the mean.
    const Case refused[] = {
        {{"Acid"}, 2, "give either --series ID or --determinations ID,ID,..."},
        {{"Acid", "--series", "1", "--determinations", ids({a})}, 2, "give either"},
        {{"Acid", "--determinations", "x"}, 2, "'x' is not an id"},
        {{"Acid", "--determinations", ids({a, stopped})},
         1,
         "determination " + std::to_string(stopped) + " is stopped, not finished"},
        {{"Acid", "--determinations", ids({a, sample})},
         1,
         "determination " + std::to_string(sample) +
             " gives no blank (is its method of kind blank?)"},
        {{"Acid", "--determinations", ids({invalid, a})},
         1,
         "determination " + std::to_string(invalid) + " is marked invalid: spilled"},
        {{"Blank NaOH", "--determinations", ids({a})}, 2, "is a blank method"},
        {{"Nothing", "--determinations", ids({a})}, 1, "Nothing"},
    };
    // Used twice: to show that the refusals leave no entry, and later as the index of the first
    // entry that the accepted assignment writes.
    const std::size_t entries = Trail().size();
    for (const Case& test : refused) {
        const Outcome outcome = Run(QStringList{"method", "assign-blank"} + test.args);
        const std::string name = test.args.join(' ').toStdString();
        EXPECT_EQ(outcome.exitCode, test.exitCode) << name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(test.err), std::string::npos) << name << ": " << outcome.err;
        // Checked after every case, so that a refusal which had already saved the method would be
        // reported under its own arguments.
        EXPECT_EQ(Newest("Acid").version, 1) << name;
    }
    EXPECT_EQ(Trail().size(), entries);

    const Outcome assigned =
        Run({"method", "assign-blank", "Acid", "--determinations", ids({a, b, c})});
    ASSERT_EQ(assigned.exitCode, 0) << assigned.err;
    // The whole output is compared, so the rounding is fixed too: four decimals for the blank and
    // three for the RSD, turning 3.3078 into 3.308. The stored blank is checked separately and is
    // not rounded.
    EXPECT_EQ(assigned.out,
              "method 'Acid', version 2: blank 0.1090 ml assigned from 3 determinations, RSD "
              "3.308 %\n");
    EXPECT_NEAR(Newest("Acid").result.blankMl, 0.109, 1e-12);
    // Copied out, because the vector that Trail() returns is gone at the end of the statement.
    // Nothing was added by the refusals, so this position holds the first entry of the assignment.
    const AuditEntry from = Trail()[entries];
    EXPECT_EQ(from.action, "blank assigned");
    const QJsonObject details =
        QJsonDocument::fromJson(QByteArray::fromStdString(from.details)).object();
    EXPECT_NEAR(details["blank_ml"].toDouble(), 0.109, 1e-12);
    EXPECT_EQ(details["was_ml"].toDouble(), 0.0);
    EXPECT_EQ(details["replicates"].toInt(), 3);
    EXPECT_NEAR(details["rsd_percent"].toDouble(), 3.30783, 1e-4);
    EXPECT_EQ(details["determinations"].toArray(), (QJsonArray{qint64{a}, qint64{b}, qint64{c}}));

    // The same blank again changes no setting: no new version, but the assignment is kept.
    const Outcome again =
        Run({"method", "assign-blank", "Acid", "--determinations", ids({a, b, c})});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // The version stays at 2, so "blank assigned" is the last entry this time, with no "method
    // changed" after it.
    EXPECT_EQ(Newest("Acid").version, 2);
    EXPECT_EQ(Trail().back().action, "blank assigned");
}

}  // namespace

// Calls the formula directly, without fixture, CLI or instrument, so the inputs can be round
// numbers checked by hand.
TEST(TiterFromEndpointTest, IsTheStandardsMmolOverTheTitrantsWorkedByHand) {
    // 0.5105 g of KHP at 99.95 %, 204.22 g/mol: 510.5 * 0.9995 / 204.22 = 2.498505 mmol;
    // (25.00 - 0.05 blank) ml * 0.1 mol/l = 2.495 mmol; titer 1.001405.
    Method method;
    method.kind = MethodKind::kTiter;
    method.sampleUnit = SampleUnit::kG;
    method.standard.purityPercent = 99.95;
    method.standard.molarMassGPerMol = 204.22;
    method.result.blankMl = 0.05;
    method.result.titrantMolPerL = 0.1;
    std::string why;
    EXPECT_NEAR(*TiterFromEndpoint(method, 0.5105, 25.0, &why), 1.0014049, 1e-6);
    // Na2CO3 by volume: 10 ml of 0.05 mol/l takes 2 mol of HCl each: 1 mmol over 9.8 ml of
    // 0.1 mol/l = 0.98 mmol; titer 1.020408.
    method.sampleUnit = SampleUnit::kMl;
    // By position: purity in percent, no molar mass, concentration in mol/l, and mol of titrant
    // for each mol of standard. A standard measured by volume needs the concentration instead of
    // the molar mass: 10 ml * 0.05 * 2 = 1 mmol.
    method.standard = PrimaryStandard{100.0, std::nullopt, 0.05, 2.0};
    // The method object is used again, so the 0.05 ml of the first case has to be cleared. Left
    // in, it would leave 9.75 ml and a titer of 1.0256.
    method.result.blankMl = 0.0;
    EXPECT_NEAR(*TiterFromEndpoint(method, 10.0, 9.8, &why), 1.0204082, 1e-6);
    // An EP before the blank gives none.
    method.result.blankMl = 10.0;
    EXPECT_EQ(TiterFromEndpoint(method, 10.0, 9.8, &why), std::nullopt);
    EXPECT_FALSE(why.empty());
}
