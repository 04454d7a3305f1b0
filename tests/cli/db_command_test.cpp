// quorvane-cli db against a database the test fills through the store, on SQLite and on the
// test PostgreSQL server: db points gives a saved data file's bytes, db export's CSV reads
// back by its documented columns, list filters, and bad arguments or URLs are refused
// without a password ever printed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/result_formula.h"
#include "records/database.h"
#include "records/determination_store.h"
#include "records/method.h"
#include "records/method_evaluation.h"
#include "records/series.h"
#include "report/analysis_text.h"
#include "tests/cli/text_lines.h"
#include "tests/support/csv_reader.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/postgres_server.h"
#include "titration/data_file.h"
#include "titration/titration_data.h"

namespace {

// A child process that has not ended after 60 seconds makes waitForFinished return false, so a
// hanging command fails its test instead of stalling the whole run.
constexpr int kProcessTimeoutMs = 60000;

// The two streams stay apart so a test can compare standard output exactly and search standard
// error for a phrase. An exit code of -1 stands for a run that did not end normally.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// An unreadable file gives a marker text instead of an empty string, so a comparison with empty
// command output cannot pass by accident and the failure message says what happened.
std::string ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

// The method "Acid": one result, EP1 in mol/l, that must lie between low and high.
Method AcidLimitedTo(double low, double high) {
    Method method;
    method.name = "Acid";
    ResultRequest request;
    std::string error;
    // EXPECT is used here because a gtest ASSERT returns without a value and would not compile in
    // a function that returns a Method. After a parse failure the helper therefore still returns a
    // method, and the test is already marked as failed.
    EXPECT_TRUE(ParseResultFormula("EP1", &request.formula, &error)) << error;
    request.unit = ContentUnit::kMolPerL;
    method.results = {request};
    method.limits = {{1, low, high}};
    return method;
}

// The parameter picks the database driver. SetUp opens one database in this process, and Run hands
// the same URL to the command, so what a test writes through store_ or db_ is what the child
// process reads, and the command's own changes land in that database too.
class DbCommandTest : public testing::TestWithParam<DatabaseUrl::Kind> {
protected:
    void SetUp() override {
        // Qt allows one application object per process, so it is made once and reused by later
        // tests. It and its arguments are static because QCoreApplication keeps references to argc
        // and argv for as long as it lives.
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "cli_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        ASSERT_TRUE(work_.isValid());
        std::string error;
        if (GetParam() == DatabaseUrl::Kind::kSqlite) {
            // The SQLite file lies in the temporary folder of this one test, so tests share no
            // rows and counts such as "2 entries" hold in whatever order they run.
            url_ = work_.filePath("results.sqlite").toStdString();
        } else {
            ASSERT_TRUE(SharedPostgresServer().CreateDatabase(&url_, &error)) << error;
        }
        db_ = OpenDatabase(url_, &error);
        ASSERT_NE(db_, nullptr) << error;
        store_ = std::make_unique<DeterminationStore>(*db_);
    }

    // The database option is appended after the test's own arguments, so Run({"list"}) starts the
    // command with db list --database URL. Passing "series" as the second argument reaches the
    // series subcommands in the same way. Arguments go over as separate strings without a shell,
    // so spaces in them need no quoting.
    Outcome Run(QStringList args, const char* command = "db") const {
        args << "--database" << QString::fromStdString(url_);
        QProcess process;
        // setProcessEnvironment replaces the child's whole environment, so it starts as a copy of
        // the current one. From an empty one the child would lose settings such as the search
        // paths it may need to start.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The user's decimal comma must not reach a number.
        env.insert("LC_ALL", "de_DE.UTF-8");
        process.setProcessEnvironment(env);
        process.start(QUORVANE_CLI_PATH, QStringList{command} + args);
        EXPECT_TRUE(process.waitForFinished(kProcessTimeoutMs));
        // Qt gives no valid exit code for a crashed process. Mapping a crash to -1 keeps it apart
        // from the codes the tests expect: 0 for success, 1 for a refusal or failed check, 2 for
        // wrong arguments.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // Stores a determination from start to end: create it, append its points, finish it, then add
    // the evaluations. Without points or evaluations this leaves two audit trail entries, which
    // the verify and audit tests count on. Failures are reported with EXPECT because the function
    // has to return the id.
    std::int64_t Add(const DeterminationHeader& header,
                     const std::vector<std::pair<double, double>>& points,
                     const std::vector<Evaluation>& evaluations = {}) {
        std::int64_t id = 0;
        std::string error;
        EXPECT_TRUE(store_->Create(header, &id, &error)) << error;
        // Points are numbered from 0 in the order given. The points test depends on that order
        // when it compares the command's output with a file written from the same vector.
        for (int i = 0; i < static_cast<int>(points.size()); ++i) {
            EXPECT_TRUE(store_->AppendPoint(id, i, points[i].first, points[i].second,
                                            "2026-05-01T12:00:00.000Z", &error))
                << error;
        }
        EXPECT_TRUE(store_->Finish(id, DeterminationStatus::kFinished, "",
                                   "2026-05-01T13:00:00.000Z", &error))
            << error;
        for (const Evaluation& evaluation : evaluations) {
            // The store reports the number it gave the evaluation, which is not needed here.
            // Evaluations are added in vector order, so the last one becomes the current one; the
            // CSV test sees its second evaluation as number 2.
            int number = 0;
            EXPECT_TRUE(store_->AddEvaluation(id, evaluation, &number, &error)) << error;
        }
        return id;
    }

    // Members are destroyed in reverse order, so this order matters: the store goes before the
    // database it refers to, and the temporary folder goes last, once the SQLite file in it is
    // closed.
    QTemporaryDir work_;
    std::string url_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<DeterminationStore> store_;
};

TEST_P(DbCommandTest, PointsAreTheBytesOfTheDataFileOfTheSamePoints) {
    // Rounding to three decimals half-way cases and negative zero are where two writers part.
    const std::vector<std::pair<double, double>> points = {
        {25.0, -350.0 / 3.0}, {25.0125, 0.0005}, {25.1, -0.0004}, {1234.5675, 99999.9995}};
    // The same points take two routes: through the store and the command here, and straight
    // through WriteDataFile below. Among them, -0.0004 rounds to zero but may keep its minus sign,
    // and 99999.9995 sits on the edge of becoming 100000.000, which is one digit longer.
    const std::int64_t id = Add({.sampleId = "S", .methodName = "M", .startedAt = "2026"}, points);

    const auto data = std::make_unique<TitrationData>();
    data->count = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        data->volume[i] = points[i].first;
        data->potential[i] = points[i].second;
    }
    const QString saved = work_.filePath("saved.dat");
    QString error;
    // The number of points to write goes in as an argument; the count field of the data stays 0.
    ASSERT_TRUE(WriteDataFile(*data, static_cast<int>(points.size()), saved, &error))
        << error.toStdString();

    const Outcome outcome = Run({"points", QString::number(id)});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // Comparing whole strings also covers line endings, headers and the final newline, so a
    // difference in layout fails just as a wrong number does.
    EXPECT_EQ(outcome.out, ReadFile(saved));
}

TEST_P(DbCommandTest, TheCsvExportReadsBackByItsDocumentedColumns) {
    Evaluation first{.createdAt = "2026-05-01T13:00:00.000Z",
                     .reason = "end of run",
                     .endpoints = {{1, 12.5, 250.0, std::nullopt}},
                     .results = {{"Acid", 2.0, "mmol/l", 2}}};
    // The copy differs only in its reason and its value. Since 2.0 and 2.125 print differently,
    // the exported value shows which of the two evaluations was taken.
    Evaluation second = first;
    second.reason = "recalculated";
    second.results = {{"Acid", 2.125, "mmol/l", 2}};
    // The comma and the quotes in the sample id force the export to quote the field and double the
    // inner quotes. Without that the row would split in the wrong place and each later column
    // would shift.
    Add({.sampleId = "Probe, \"1\"",
         .sampleSize = 10.0,
         .methodName = "Acid",
         .methodVersion = 2,
         .osUser = "lab",
         .startedAt = "2026-05-01T12:00:00.000Z"},
        {{25.0, 1.0}}, {first, second});
    // This determination uses another method and must be dropped by --method Acid. If it came
    // through, the file would have three rows instead of a header and one record.
    Add({.sampleId = "other", .methodName = "Base", .startedAt = "2026-05-02T12:00:00.000Z"}, {});
    const QString out = work_.filePath("export.csv");
    const Outcome outcome = Run({"export", "--format", "csv", "--method", "Acid", "--out", out});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // With --out the data goes to the file, and standard output carries only the path and a
    // newline.
    EXPECT_EQ(outcome.out, out.toStdString() + "\n");

    const std::vector<std::vector<std::string>> rows = ParseCsv(ReadFile(out));
    ASSERT_EQ(rows.size(), 2U) << "the filter let one determination through";
    const std::vector<std::string>& columns = rows[0];
    // Looks a value up by its column name, so the test pins the names but not their order. A
    // missing column is recorded as a failure and the other checks still run; at() throws if the
    // record is shorter than the header.
    auto field = [&](const std::string& name) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c] == name) {
                return rows[1].at(c);
            }
        }
        ADD_FAILURE() << "no column " << name;
        return std::string();
    };
    EXPECT_EQ(field("sample_id"), "Probe, \"1\"");
    EXPECT_EQ(field("sample_size"), "10");
    // The test never sets a sample unit, so this is the default of the header.
    EXPECT_EQ(field("sample_unit"), "ml");
    EXPECT_EQ(field("method_name"), "Acid");
    EXPECT_EQ(field("method_version"), "2");
    EXPECT_EQ(field("status"), "finished");
    EXPECT_EQ(field("operator"), "lab");
    EXPECT_EQ(field("started_at"), "2026-05-01T12:00:00.000Z");
    EXPECT_EQ(field("ended_at"), "2026-05-01T13:00:00.000Z");
    // The current evaluation is the newest; 2.125 to two decimals, half away from zero.
    EXPECT_EQ(field("evaluation"), "2");
    EXPECT_EQ(field("result_1_name"), "Acid");
    // 2.125 is exact in binary, so this is a true tie and not a number that happens to lie a
    // little above or below: rounding half to even would give 2.12.
    EXPECT_EQ(field("result_1_value"), "2.13");
    EXPECT_EQ(field("result_1_unit"), "mmol/l");
    EXPECT_EQ(field("ep_1_volume_ml"), "12.5");
    EXPECT_EQ(field("ep_1_potential_mv"), "250");
}

TEST_P(DbCommandTest, TheListShowsTheNewestFirstAndFilters) {
    const std::int64_t older =
        Add({.sampleId = "A", .methodName = "Acid", .startedAt = "2026-01-01T00:00:00.000Z"}, {});
    const std::int64_t newer =
        Add({.sampleId = "B", .methodName = "Acid", .startedAt = "2026-02-01T00:00:00.000Z"}, {},
            {{.results = {{"Acid", 1.5, "%", 1}}}});
    const Outcome all = Run({"list"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const std::vector<std::string> lines = Lines(all.out);
    ASSERT_EQ(lines.size(), 2U) << all.out;
    // "v0" comes from the method version left unset in the header. The older line ends in "-"
    // because that determination has no evaluation and so no result to show.
    EXPECT_EQ(lines[0], std::to_string(newer) +
                            "  2026-02-01T00:00:00.000Z  B  Acid v0  finished  Acid 1.5 %");
    EXPECT_EQ(lines[1],
              std::to_string(older) + "  2026-01-01T00:00:00.000Z  A  Acid v0  finished  -");

    // The date lies between the two start times, 1 January and 1 February, so exactly the newer
    // one must remain.
    const Outcome json = Run({"list", "--json", "--since", "2026-01-15"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(array.size(), 1);
    EXPECT_EQ(array[0].toObject()["id"].toInteger(), newer);
    EXPECT_EQ(array[0].toObject()["results"].toArray()[0].toObject()["value"].toDouble(), 1.5);
}

// Stands in as the operating system user while a test signs inside this process. The command runs
// in a process of its own and still sees the real user, which is how one test gets two different
// people.
std::string Ana() {
    return "ana";
}

TEST_P(DbCommandTest, VerifyNamesTheFirstEntryChangedInTheDatabase) {
    Add({.sampleId = "A", .methodName = "Acid", .startedAt = "2026-01-01T00:00:00.000Z"}, {});
    const Outcome intact = Run({"verify"});
    EXPECT_EQ(intact.exitCode, 0) << intact.err;
    // rfind with position 0 can match only at the very start, so comparing it with 0 is a test for
    // a prefix. The rest of the line varies from run to run and is left out.
    EXPECT_EQ(intact.out.rfind("audit trail intact: 2 entries, the newest ", 0), 0U) << intact.out;

    // The row is changed with plain SQL, past the store. Entry 2 is the newest, so no later entry
    // refers to its hash, and the change must be found from entry 2 itself.
    QSqlQuery tamper(db_->Handle());
    ASSERT_TRUE(
        tamper.exec(QStringLiteral("UPDATE audit_trail SET os_user = 'eve' WHERE sequence = 2")));
    const Outcome broken = Run({"verify"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.out.rfind("audit trail broken at entry 2: ", 0), 0U) << broken.out;
}

TEST_P(DbCommandTest, AuditPrintsTheTrailSinceADate) {
    const std::int64_t id =
        Add({.sampleId = "A", .methodName = "Acid", .startedAt = "2026-01-01T00:00:00.000Z"}, {});
    const Outcome json = Run({"audit", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(array.size(), 2) << json.out;
    const QJsonObject created = array[0].toObject();
    EXPECT_EQ(created["sequence"].toInteger(), 1);
    EXPECT_EQ(created["action"].toString(), QStringLiteral("determination created"));
    EXPECT_EQ(created["subject"].toString(),
              QStringLiteral("determination %1").arg(static_cast<qint64>(id)));
    EXPECT_EQ(created["details"].toObject()["sample_id"].toString(), QStringLiteral("A"));
    // The entries form a chain in which an entry repeats the hash of the one before it. That is
    // why the order of the array matters here.
    EXPECT_EQ(array[1].toObject()["previous_hash"], created["entry_hash"]);

    const Outcome text = Run({"audit"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(Lines(text.out).size(), 2U) << text.out;
    // A date after the last entry gives empty output and exit code 0: finding nothing is not an
    // error, unlike the unreadable date below, which ends with 2.
    const Outcome later = Run({"audit", "--since", "2999-01-01"});
    EXPECT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(later.out, "");
    const Outcome bad = Run({"audit", "--since", "yesterday"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("not a date"), std::string::npos) << bad.err;
}

TEST_P(DbCommandTest, InvalidAndApprovedDeterminationsShowTheirMarks) {
    const Evaluation evaluation{.reason = "end of run", .results = {{"Acid", 1.5, "%", 1}}};
    // Each of the three takes a different path: this one is made invalid, the second is reviewed
    // and approved, the third is only reviewed. Their start dates rise by a day, so the list shows
    // them in reverse order of creation.
    const std::int64_t spilt =
        Add({.sampleId = "A", .methodName = "Acid", .startedAt = "2026-01-01T00:00:00.000Z"}, {},
            {evaluation});
    const std::int64_t signedOff =
        Add({.sampleId = "B", .methodName = "Acid", .startedAt = "2026-01-02T00:00:00.000Z"}, {},
            {evaluation});
    const std::int64_t own =
        Add({.sampleId = "C", .methodName = "Acid", .startedAt = "2026-01-03T00:00:00.000Z"}, {},
            {evaluation});

    // Without a reason the command stops as a usage error, and the same id can still be made
    // invalid by the next call.
    const Outcome noReason = Run({"invalidate", QString::number(spilt)});
    EXPECT_EQ(noReason.exitCode, 2);
    EXPECT_NE(noReason.err.find("--reason"), std::string::npos) << noReason.err;
    const Outcome invalid = Run({"invalidate", QString::number(spilt), "--reason", "spilt"});
    EXPECT_EQ(invalid.exitCode, 0) << invalid.err;

    // Reviewed by someone else (in this process), approved by the user the command runs as.
    SetOperatingSystemUserSourceForTests(&Ana);
    std::string error;
    // The result is kept and checked only after the user source is reset. An ASSERT that failed
    // before the reset would leave the test and let later tests sign as ana.
    const bool reviewed = store_->Review(signedOff, "curve fine", &error);
    SetOperatingSystemUserSourceForTests(nullptr);
    ASSERT_TRUE(reviewed) << error;
    const Outcome approved = Run({"approve", QString::number(signedOff), "--comment", "ok"});
    EXPECT_EQ(approved.exitCode, 0) << approved.err;

    // One person cannot do both.
    EXPECT_EQ(Run({"review", QString::number(own)}).exitCode, 0);
    const Outcome refused = Run({"approve", QString::number(own)});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("a second person must approve it"), std::string::npos)
        << refused.err;

    const std::vector<std::string> lines = Lines(Run({"list"}).out);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], std::to_string(own) +
                            "  2026-01-03T00:00:00.000Z  C  Acid v0  finished  Acid 1.5 %"
                            "  [reviewed]");
    EXPECT_EQ(lines[1], std::to_string(signedOff) +
                            "  2026-01-02T00:00:00.000Z  B  Acid v0  finished  Acid 1.5 %"
                            "  [approved]");
    EXPECT_EQ(lines[2], std::to_string(spilt) +
                            "  2026-01-01T00:00:00.000Z  A  Acid v0  finished  Acid 1.5 %"
                            "  [invalid]");
    const Outcome show = Run({"show", QString::number(spilt)});
    // The name of the user who ran the command depends on the machine, so only the words around it
    // are checked.
    EXPECT_NE(show.out.find(" by "), std::string::npos);
    EXPECT_NE(show.out.find(": spilt\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("Review: not reviewed\n"), std::string::npos) << show.out;
    const Outcome shownApproved = Run({"show", QString::number(signedOff)});
    EXPECT_NE(shownApproved.out.find("Review: approved\n"), std::string::npos) << shownApproved.out;
    EXPECT_NE(shownApproved.out.find(" by ana: curve fine\n"), std::string::npos)
        << shownApproved.out;
    // Invalidating, reviewing and approving must leave the audit trail intact, whether done by the
    // command or in this process.
    EXPECT_EQ(Run({"verify"}).exitCode, 0);
}

TEST_P(DbCommandTest, StatsDescribeTheReplicatesAndMarkResultsOutsideTheLimits) {
    const Method method = AcidLimitedTo(9.0, 10.3);
    const std::string methodJson = MethodToJson(method).toStdString();
    Method readBack;
    std::vector<std::string> problems;
    // The stored method text carries the limits. Reading it back first makes a broken conversion
    // fail here, and not later as missing verdicts.
    ASSERT_TRUE(MethodFromJson(QByteArray::fromStdString(methodJson), &readBack, &problems))
        << (problems.empty() ? "" : problems[0]);
    std::vector<std::int64_t> ids;
    // The ids are kept in this order, so ids[2] is the 10.4 above the upper limit of 10.3 and
    // ids[3] is the 5.0 below the lower limit of 9.0.
    for (const auto& [sample, value] : std::vector<std::pair<const char*, double>>{
             {"S", 10.0}, {"S", 10.2}, {"S", 10.4}, {"T", 5.0}}) {
        ids.push_back(Add({.sampleId = sample,
                           .methodName = "Acid",
                           .methodJson = methodJson,
                           .startedAt = "2026-01-01T00:00:00.000Z"},
                          {}, {{.results = {{"Acid", value, "%", 1}}}}));
    }
    std::string error;
    // An invalid replicate of S with an extreme value. If it were counted, the mean of S would be
    // (30.6 + 99) / 4 = 32.4 instead of 10.2, and there would be three results outside the limits
    // instead of two.
    const std::int64_t spilt = Add({.sampleId = "S",
                                    .methodName = "Acid",
                                    .methodJson = methodJson,
                                    .startedAt = "2026-01-02"},
                                   {}, {{.results = {{"Acid", 99.0, "%", 1}}}});
    ASSERT_TRUE(store_->Invalidate(spilt, "spilt", &error)) << error;

    const Outcome json = Run({"stats", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonObject stats = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(stats["invalid_left_out"].toInt(), 1);
    const QJsonArray results = stats["results"].toArray();
    ASSERT_EQ(results.size(), 1) << json.out;
    const QJsonArray samples = results[0].toObject()["samples"].toArray();
    ASSERT_EQ(samples.size(), 2);
    // S: 10.0, 10.2, 10.4: mean 10.2, s 0.2, RSD 0.2 / 10.2.
    // Groups in the order the list (newest first) meets them.
    const QJsonObject s =
        samples[samples[0].toObject()["group"] == QStringLiteral("S") ? 0 : 1].toObject();
    EXPECT_EQ(s["group"].toString(), QStringLiteral("S"));
    EXPECT_EQ(s["n"].toInt(), 3);
    EXPECT_NEAR(s["mean"].toDouble(), 10.2, 1e-12);
    EXPECT_NEAR(s["sd"].toDouble(), 0.2, 1e-12);
    EXPECT_NEAR(s["rsd_percent"].toDouble(), 100 * 0.2 / 10.2, 1e-10);
    EXPECT_EQ(s["outlier_test"].toString(),
              QStringLiteral("Grubbs' test, two-sided, alpha = 0.05"));
    // For S the largest deviation is 0.2 and s is 0.2, so G is 1.0, below the critical value of
    // 1.154 for three values: no outlier.
    EXPECT_TRUE(s["outlier"].isNull());
    // The series: 5.0, 10.0, 10.2, 10.4: mean 8.9.
    EXPECT_NEAR(results[0].toObject()["series"].toObject()["mean"].toDouble(), 8.9, 1e-12);
    const QJsonArray outside = stats["outside_limits"].toArray();
    ASSERT_EQ(outside.size(), 2) << json.out;
    // Keyed by id so the order of the entries does not matter. An id that is absent yields an
    // empty string and fails the comparison below.
    std::map<qint64, QString> verdicts;
    for (const QJsonValue& o : outside) {
        verdicts[o.toObject()["id"].toInteger()] = o.toObject()["verdict"].toString();
    }
    EXPECT_EQ(verdicts[ids[2]], QStringLiteral("above the limit"));
    EXPECT_EQ(verdicts[ids[3]], QStringLiteral("below the limit"));

    // The invalid determination belongs to S as well, so the filtered text still reports it as
    // left out.
    const Outcome text = Run({"stats", "--sample", "S"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Grubbs' test, two-sided, alpha = 0.05: G "), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Acid 10.4 % above the limit (9 to 10.3)"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("1 invalid determination left out"), std::string::npos) << text.out;
}

// A series of one sample of one replicate, made through the stores as series run makes it.
TEST_P(DbCommandTest, ASeriesIsReviewedAndApprovedOnTheCommandLineAndShowsItsSignatures) {
    SeriesStore series(*db_);
    std::string error;
    // Makes a series with one finished determination attached to it. The series itself stays
    // running until SetStatus is called, which the refused review and the "Night" series below
    // rely on.
    const auto makeSeries = [&](const char* name) {
        std::int64_t id = 0;
        EXPECT_TRUE(
            series.Create(name, "Acid", 2, {{"S", 5.0, SampleUnit::kMl, "", 1}}, &id, &error))
            << error;
        const std::int64_t run = Add({.sampleId = "S",
                                      .methodName = "Acid",
                                      .methodVersion = 2,
                                      .startedAt = "2026-01-01T00:00:00.000Z"},
                                     {}, {{.results = {{"Acid", 1.5, "%", 1}}}});
        EXPECT_TRUE(series.AddRun(id, 0, 1, run, &error)) << error;
        return id;
    };
    const std::int64_t id = makeSeries("Morning");
    const QString number = QString::number(id);

    const Outcome running = Run({"review", number}, "series");
    EXPECT_EQ(running.exitCode, 1);
    EXPECT_NE(running.err.find("quorvane-cli: series review: cannot review series " +
                               std::to_string(id) + ": it is still running"),
              std::string::npos)
        << running.err;
    ASSERT_TRUE(series.SetStatus(id, SeriesStatus::kFinished, &error)) << error;
    // Finishing the series opens it for review but not for approval. The steps are bound to one
    // order: finish, review, approve.
    const Outcome early = Run({"approve", number}, "series");
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_NE(early.err.find("it has not been reviewed"), std::string::npos) << early.err;
    // A missing id and a malformed one are both usage errors, so they end with 2 before any
    // signature is attempted.
    EXPECT_EQ(Run({"review"}, "series").exitCode, 2);
    EXPECT_EQ(Run({"review", "x1"}, "series").exitCode, 2);

    // Reviewed by someone else (in this process), approved by the user the command runs as.
    SetOperatingSystemUserSourceForTests(&Ana);
    const bool reviewed = series.Review(id, "curves fine", &error);
    SetOperatingSystemUserSourceForTests(nullptr);
    ASSERT_TRUE(reviewed) << error;
    const Outcome approved = Run({"approve", number, "--comment", "released"}, "series");
    ASSERT_EQ(approved.exitCode, 0) << approved.err;
    EXPECT_EQ(approved.out, "series " + std::to_string(id) + " approved\n");

    const std::vector<std::string> shown = Lines(Run({"show", number}, "series").out);
    // The checks below index up to shown[3], so a shorter output has to stop the test here.
    ASSERT_GE(shown.size(), 4U);
    EXPECT_EQ(shown[1], "Review: approved");
    // The signature carries the real time of the run, so only the first digits of the year can be
    // compared.
    EXPECT_EQ(shown[2].rfind("Reviewed: 20", 0), 0U) << shown[2];
    EXPECT_NE(shown[2].find(" by ana: curves fine"), std::string::npos) << shown[2];
    EXPECT_EQ(shown[3].rfind("Approved: 20", 0), 0U) << shown[3];
    EXPECT_NE(shown[3].find(": released"), std::string::npos) << shown[3];
    const QJsonObject json =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(Run({"show", number, "--json"}, "series").out))
            .object();
    EXPECT_EQ(json["review"].toString(), "approved");
    EXPECT_EQ(json["method_version"].toInt(), 2);
    EXPECT_EQ(json["reviewed"].toObject()["os_user"].toString(), "ana");
    EXPECT_EQ(json["reviewed"].toObject()["comment"].toString(), "curves fine");
    EXPECT_EQ(json["approved"].toObject()["comment"].toString(), "released");

    // One person cannot do both; an unsigned series carries no mark in the list.
    const std::int64_t own = makeSeries("Evening");
    ASSERT_TRUE(series.SetStatus(own, SeriesStatus::kFinished, &error)) << error;
    EXPECT_EQ(Run({"review", QString::number(own)}, "series").exitCode, 0);
    const Outcome refused = Run({"approve", QString::number(own)}, "series");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("a second person must approve it"), std::string::npos)
        << refused.err;
    // Never finished and never signed, so its line in the list must end with the name and carry no
    // mark in brackets.
    const std::int64_t fresh = makeSeries("Night");
    const std::vector<std::string> listed = Lines(Run({"list"}, "series").out);
    ASSERT_EQ(listed.size(), 3U);
    // The length is compared first because the sizes are unsigned: for a line shorter than the
    // ending, the subtraction would wrap around and compare would throw.
    const auto ends = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() &&
               line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_EQ(listed[0].rfind(std::to_string(fresh) + "  ", 0), 0U) << listed[0];
    EXPECT_TRUE(ends(listed[0], "  running  Night")) << listed[0];
    EXPECT_TRUE(ends(listed[1], "  finished  Evening  [reviewed]")) << listed[1];
    EXPECT_TRUE(ends(listed[2], "  finished  Morning  [approved]")) << listed[2];

    // The report holds the same lines.
    ASSERT_TRUE(PdfToolsPresent());
    const QString pdf = work_.filePath("series.pdf");
    ASSERT_EQ(Run({"report", number, "--out", pdf}, "series").exitCode, 0);
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("Review: approved"), std::string::npos) << text;
    EXPECT_NE(text.find("by ana: curves fine"), std::string::npos) << text;
    EXPECT_EQ(Run({"verify"}).exitCode, 0);
}

TEST_P(DbCommandTest, TheReportOfADeterminationHoldsItsReplicatesStatistics) {
    ASSERT_TRUE(PdfToolsPresent());
    const Method method = AcidLimitedTo(0.50, 0.55);
    const std::string methodJson = MethodToJson(method).toStdString();
    // The options are stored as text with each evaluation, next to the method text in the header,
    // so the report has both the method and the sample size of 5.0 to work from.
    const std::string options =
        EvaluationOptionsToJson(EvaluationOptions{method, 5.0, std::nullopt});
    // A step near 5 ml, so the report has a curve to draw.
    std::vector<std::pair<double, double>> points;
    // Gives 21 points from 0 to 10 ml in steps of 0.5. The potential climbs slowly, then jumps
    // from 122.5 at 4.5 ml to 425 at 5.0 ml.
    for (int i = 0; i <= 20; ++i) {
        const double v = 0.5 * i;
        points.push_back({v, v < 5.0 ? 100.0 + 5.0 * v : 400.0 + 5.0 * v});
    }
    std::vector<std::int64_t> ids;
    for (const double value : {0.51, 0.52, 0.56}) {
        ids.push_back(Add({.sampleId = "S",
                           .sampleSize = 5.0,
                           .methodName = "Acid",
                           .methodJson = methodJson,
                           .startedAt = IsoUtcNow()},
                          points,
                          {{.reason = "end of run",
                            .optionsJson = options,
                            .results = {{"EP1", value, "mol/l", 2}}}}));
    }
    const QString pdf = work_.filePath("replicates.pdf");
    // Only the first determination is named, yet the text must hold the values of all three, so
    // the report has to gather the other replicates itself.
    const Outcome made = Run({"report", QString::number(ids[0]), "--out", pdf});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string text = PdfText(pdf);
    // Worked by hand: mean 1.59 / 3 = 0.53; deviations -0.02, -0.01, 0.03, squares 0.0014,
    // s = sqrt(0.0014 / 2) = 0.0264575, RSD 0.0264575 / 0.53 = 4.992 %; Grubbs
    // G = 0.03 / 0.0264575 = 1.134 against 1.154 for three values; 0.56 is above 0.55.
    for (const char* expected :
         {"Replicates of EP1 [mol/l]: n = 3", "values: 0.51, 0.52, 0.56 (outside the limits)",
          "mean 0.53, SD 0.026, RSD 4.99 %",
          "Grubbs' test: G = 1.134, critical 1.154: no outlier"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }

    // One replicate alone has no statistics to show.
    const std::int64_t alone = Add(
        {.sampleId = "T",
         .sampleSize = 5.0,
         .methodName = "Acid",
         .methodJson = methodJson,
         .startedAt = IsoUtcNow()},
        points,
        {{.reason = "end of run", .optionsJson = options, .results = {{"EP1", 0.5, "mol/l", 2}}}});
    // The report overwrites the earlier PDF. The exit code is asserted first, because after a
    // failed run the old file would still be there with its statistics in it.
    ASSERT_EQ(Run({"report", QString::number(alone), "--out", pdf}).exitCode, 0);
    EXPECT_EQ(PdfText(pdf).find("Replicates of"), std::string::npos);
}

// Runs each TEST_P above once per driver. The function turns the driver into the last part of the
// test name, where gtest accepts only letters, digits and underscores and needs the names to be
// unique.
INSTANTIATE_TEST_SUITE_P(Drivers, DbCommandTest,
                         testing::Values(DatabaseUrl::Kind::kSqlite, DatabaseUrl::Kind::kPostgres),
                         [](const testing::TestParamInfo<DatabaseUrl::Kind>& driver) {
                             return driver.param == DatabaseUrl::Kind::kSqlite ? "SQLite"
                                                                               : "PostgreSQL";
                         });

// One call that must fail: the arguments after "db", the exit code, and a phrase that has to
// appear in the error.
struct Refused {
    QStringList args;
    int exitCode;
    const char* message;  // a piece of standard error
};

TEST(DbCommandRefusalTest, BadArgumentsAndDatabasesAreRefusedWithAReason) {
    // This test does not use the fixture, since it needs no filled database, so it has to make
    // sure of the application object itself. If a fixture test ran first, that object is reused.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "cli_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    QTemporaryDir work;
    const QString sqlite = work.filePath("r.sqlite");
    // The socket folder does not exist, so the connection fails and the command has to report the
    // URL. The last case expects it with the password replaced by stars.
    const QString secret = "postgresql://lab:hunter2@/results?host=/nonexistent-socket-folder";
    // Code 2 marks arguments that are refused as such, and code 1 a request that was understood
    // but could not be carried out. The export that "cannot write" is given a folder as its output
    // file.
    const Refused cases[] = {
        {{}, 2, "db needs list"},
        {{"drop"}, 2, "unknown subcommand 'drop'"},
        {{"show", "--database", sqlite}, 2, "needs one determination id"},
        {{"show", "0", "--database", sqlite}, 2, "'0' is not a determination id"},
        {{"points", "7x", "--database", sqlite}, 2, "'7x' is not a determination id"},
        {{"list", "--limit", "0", "--database", sqlite}, 2, "--limit"},
        {{"list", "--since", "yesterday", "--database", sqlite}, 2, "not a date"},
        {{"export", "--format", "xml", "--out", "x", "--database", sqlite}, 2, "csv or json"},
        {{"export", "--format", "csv", "--database", sqlite}, 2, "needs --out"},
        {{"show", "5", "--database", sqlite}, 1, "there is no determination 5"},
        {{"export", "--format", "csv", "--out", work.path(), "--database", sqlite},
         1,
         "cannot write"},
        {{"list", "--database", "mysql://x/y"}, 1, "not a database URL"},
        {{"list", "--database", secret}, 1, "postgresql://lab:***@/results"},
    };
    for (const Refused& c : cases) {
        // Adds the arguments of the current case to any failure message, since all cases share the
        // same checks.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess process;
        process.start(QUORVANE_CLI_PATH, QStringList{"db"} + c.args);
        ASSERT_TRUE(process.waitForFinished(kProcessTimeoutMs));
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Checked for each case, so a password in an error fails the test even where the expected
        // phrase is found.
        EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
        // A refusal must leave standard output empty, so a script that reads or redirects it never
        // takes an error text for data.
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
    }
}

}  // namespace
