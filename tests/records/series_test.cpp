// Sample series: the samples file read row by row with every bad row refused by its line,
// the store of series (their samples and the runs tied to them, on both drivers), which
// replicate comes next, and the statistics against values worked by hand.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/result_formula.h"
#include "records/audit_trail.h"
#include "records/series.h"
#include "records/series_statistics.h"
#include "tests/records/records_test_support.h"

namespace {

// Follows a series from its samples file to its signed result. ReadSeriesCsv gets text held in
// memory, and NextReplicate and the statistics get values built by hand, so those tests need no
// database. The store tests run on both drivers: determinations are made through
// DeterminationStore, tied to a series with AddRun and read back with Load. The review tests also
// change the operating system user through AsUser, sign with Review and Approve, and count the
// series' audit entries to see which steps wrote one.
constexpr char kHeader[] = "sample_id,size,unit,comment,replicates\n";

TEST(SeriesCsvTest, GoodRowsAreReadWithTheirQuotesUnitsAndDefaults) {
    std::vector<SeriesSample> samples;
    std::vector<std::string> errors;
    // The text starts with a UTF-8 byte order mark, which must not become part of the first header
    // name, and mixes CRLF with LF. The blank line gives no sample, a doubled quote inside quotes
    // gives one quote, an empty replicates field gives 1 and an empty size gives no size.
    const std::string text = std::string("\xEF\xBB\xBF") + kHeader +
                             "A-17,12.5,ml,first,2\r\n"
                             "\"B,2\",0.2031,g,\"said \"\"dry\"\"\",\n"
                             "\n"
                             "C,,ml,,20\n";
    ASSERT_TRUE(ReadSeriesCsv(QByteArray::fromStdString(text), &samples, &errors))
        << (errors.empty() ? "" : errors[0]);
    ASSERT_EQ(samples.size(), 3U);
    EXPECT_EQ(samples[0], (SeriesSample{"A-17", 12.5, SampleUnit::kMl, "first", 2}));
    EXPECT_EQ(samples[1], (SeriesSample{"B,2", 0.2031, SampleUnit::kG, "said \"dry\"", 1}));
    EXPECT_EQ(samples[2], (SeriesSample{"C", std::nullopt, SampleUnit::kMl, "", 20}));
}

struct BadRow {
    const char* row;
    const char* error;  // what the message for line 2 starts with
};

class SeriesCsvBadRowTest : public testing::TestWithParam<BadRow> {};

TEST_P(SeriesCsvBadRowTest, IsRefusedWithItsLineAndNothingIsRead) {
    std::vector<SeriesSample> samples;
    std::vector<std::string> errors;
    // A good row after the bad one: it is not read either.
    const std::string text = std::string(kHeader) + GetParam().row + "\nA-1,1,ml,,1\n";
    EXPECT_FALSE(ReadSeriesCsv(QByteArray::fromStdString(text), &samples, &errors));
    EXPECT_TRUE(samples.empty());
    ASSERT_EQ(errors.size(), 1U);
    // Searching backwards from position 0 can match at the start alone, so this tests for a prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(errors[0].rfind(std::string("line 2: ") + GetParam().error, 0), 0U) << errors[0];
}

// The rows sit just past the rules. A row has exactly five fields: a bare 1,5 splits into two and
// makes six, while in quotes it stays one field and fails as a number. A size takes no exponent or
// sign and must be above zero, the unit is case-sensitive, and 0 and 21 lie next to the allowed 1
// to 20 replicates. The bytes FF and FE cannot occur in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Rows, SeriesCsvBadRowTest,
    testing::Values(BadRow{"A,1,ml,,1,extra", "expected 5 fields"},
                    BadRow{"A,1,ml,", "expected 5 fields"}, BadRow{",1,ml,,1", "sample_id: empty"},
                    BadRow{"A,1,5,ml,,1", "expected 5 fields"},
                    BadRow{"A,1;5,ml,,1", "size '1;5': not a decimal"},
                    BadRow{"A,\"1,5\",ml,,1", "size '1,5': not a decimal"},
                    BadRow{"A,1e3,ml,,1", "size '1e3': not a decimal"},
                    BadRow{"A,-1,ml,,1", "size '-1': not a decimal"},
                    BadRow{"A,0,ml,,1", "size '0': must be above zero"},
                    BadRow{"A,1,mL,,1", "unit 'mL': expected ml or g"},
                    BadRow{"A,1,ml,,0", "replicates '0': must be between 1 and 20"},
                    BadRow{"A,1,ml,,21", "replicates '21': must be between 1 and 20"},
                    BadRow{"A,1,ml,,1.5", "replicates '1.5': not a whole number"},
                    BadRow{"A,1,ml,,+2", "replicates '+2': not a whole number"},
                    BadRow{"\"A,1,ml,,1", "a quote is not closed"},
                    BadRow{"A\"x,1,ml,,1", "a quote is not closed"},
                    BadRow{"A,1,ml,\xFF\xFE,1", "not UTF-8"}));

TEST(SeriesCsvTest, EveryBadRowIsNamedAndAFileWithoutItsHeaderOrSamplesIsRefused) {
    std::vector<SeriesSample> samples;
    std::vector<std::string> errors;
    EXPECT_FALSE(ReadSeriesCsv(
        QByteArray::fromStdString(std::string(kHeader) + "A,x,ml,,1\nB,1,ml,,1\nC,1,l,,1\n"),
        &samples, &errors));
    ASSERT_EQ(errors.size(), 2U);
    EXPECT_EQ(errors[0].rfind("line 2: size", 0), 0U);
    EXPECT_EQ(errors[1].rfind("line 4: unit", 0), 0U);
    // Four texts with one error apiece: nothing, a row where the header belongs, a header with
    // three of its five names, and a header with no row under it.
    for (const char* text : {"", "A,1,ml,,1\n", "sample_id,size,unit\n", kHeader}) {
        errors.clear();
        EXPECT_FALSE(ReadSeriesCsv(text, &samples, &errors)) << text;
        EXPECT_EQ(errors.size(), 1U) << text;
    }
}

TEST(SeriesTest, TheNextReplicateIsTheFirstNotFinishedInTheSamplesOrder) {
    Series series;
    series.samples = {{"A", 1.0, SampleUnit::kMl, "", 2}, {"B", 1.0, SampleUnit::kMl, "", 1}};
    // The pair is the sample's position counted from 0 and the replicate counted from 1.
    EXPECT_EQ(NextReplicate(series), (std::pair{0, 1}));
    series.runs.push_back({0, 1, 10, DeterminationStatus::kFinished});
    EXPECT_EQ(NextReplicate(series), (std::pair{0, 2}));
    // A stopped or failed run is repeated.
    series.runs.push_back({0, 2, 11, DeterminationStatus::kStopped});
    series.runs.push_back({0, 2, 12, DeterminationStatus::kFault});
    EXPECT_EQ(NextReplicate(series), (std::pair{0, 2}));
    // This is the third run for replicate 2 of A: a replicate may have several runs, and one
    // finished run among them completes it.
    series.runs.push_back({0, 2, 13, DeterminationStatus::kFinished});
    EXPECT_EQ(NextReplicate(series), (std::pair{1, 1}));
    series.runs.push_back({1, 1, 14, DeterminationStatus::kFinished});
    EXPECT_EQ(NextReplicate(series), std::nullopt);
}

// A case of StatisticsOf. An empty optional means that the statistic must be absent, not zero: the
// standard deviation needs two values and Grubbs' critical value three. The outlier is an index
// into values, counted from 0.
struct StatisticsCase {
    const char* name;
    std::vector<double> values;
    double mean;
    std::optional<double> sd;
    std::optional<double> critical;
    std::optional<std::size_t> outlier;
};

// With its parameters this suite is registered as Cases/StatisticsTest, which is why the plain
// TEST further down can use the name StatisticsTest as well.
class StatisticsTest : public testing::TestWithParam<StatisticsCase> {};

// Worked by hand: the mean, s = sqrt(sum (x - mean)^2 / (n - 1)), and Grubbs' G against the
// tabulated two-sided 5 % value.
TEST_P(StatisticsTest, MatchTheValuesWorkedByHand) {
    const StatisticsCase& c = GetParam();
    const ResultStatistics s = StatisticsOf(c.values);
    ASSERT_TRUE(s.mean.has_value());
    EXPECT_NEAR(*s.mean, c.mean, 1e-12);
    // Whether both sides have a value is asserted first, since the lines below dereference the
    // optionals.
    ASSERT_EQ(s.sd.has_value(), c.sd.has_value());
    if (c.sd) {
        EXPECT_NEAR(*s.sd, *c.sd, 1e-5);
        // The relative deviation has no column of its own but follows from the other two: for five
        // values, 100 * 0.897218 / 10.4 = 8.6271 %.
        EXPECT_NEAR(*s.rsdPercent, 100.0 * *c.sd / c.mean, 1e-4);
    }
    ASSERT_EQ(s.grubbsCritical.has_value(), c.critical.has_value());
    if (c.critical) {
        EXPECT_NEAR(*s.grubbsCritical, *c.critical, 1e-4);
    }
    EXPECT_EQ(s.outlier, c.outlier);
}

// The cases grow by what can be computed: a mean from one value, a standard deviation from two,
// Grubbs' test from three. A value is an outlier when G is above the critical value, and index 4
// in the last case is the fifth value, 12.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatisticsTest,
    testing::Values(
        StatisticsCase{"one", {0.1012}, 0.1012, std::nullopt, std::nullopt, std::nullopt},
        // s = |a - b| / sqrt(2) = 0.0004 / 1.41421 = 0.000282843
        StatisticsCase{"two", {0.1010, 0.1014}, 0.1012, 0.000282843, std::nullopt, std::nullopt},
        // deviations -0.1, 0.1, 0: s = sqrt(0.02 / 2) = 0.1; G = 1.0 <= 1.1543
        StatisticsCase{"three close", {9.9, 10.1, 10.0}, 10.0, 0.1, 1.1543, std::nullopt},
        // mean 10.4; deviations -0.4 -0.3 -0.5 -0.4 1.6, squares sum 3.22, s = sqrt(0.805) =
        // 0.897218; G = 1.6 / 0.897218 = 1.7833 > 1.7150: the 12.0 is an outlier
        StatisticsCase{"five with an outlier",
                       {10.0, 10.1, 9.9, 10.0, 12.0},
                       10.4,
                       0.897218,
                       1.7150,
                       std::size_t{4}}),
    [](const testing::TestParamInfo<StatisticsCase>& param) {
        std::string name = param.param.name;
        // GoogleTest accepts letters, digits and underscores in a parameter's name, so "three
        // close" becomes three_close. The cast is needed because isalnum is undefined for a
        // negative char.
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(StatisticsTest, ResultsOutsideTheMethodsLimitsAreMarkedAndOnlyFinishedRunsCount) {
    Method method;
    method.results.push_back(ResultRequest{});
    // The recorded results below carry this same text as their name, which ties them to the
    // method's result.
    const std::string name = FormulaText(method.results[0].formula);
    // A limit names its result by a number counted from 1, so 1 means results[0].
    method.limits = {ResultLimit{1, 0.099, 0.101}};
    Series series;
    series.samples = {{"A", 1.0, SampleUnit::kMl, "", 3}};
    // The runs are all recorded as replicate 1 of sample 0. The statistics still take three values
    // from them, so it is a run's status that counts and not its replicate number.
    const auto run = [&](std::int64_t id, DeterminationStatus status, double value) {
        series.runs.push_back({0, 1, id, status, {RecordedResult{name, value, "mol/l", 4}}});
    };
    run(1, DeterminationStatus::kFinished, 0.1000);
    run(2, DeterminationStatus::kStopped, 0.5);  // not a replicate's result
    run(3, DeterminationStatus::kFinished, 0.1020);
    run(4, DeterminationStatus::kFinished, 0.0990);
    const SeriesStatistics statistics = ComputeSeriesStatistics(series, method);
    ASSERT_EQ(statistics.samples.size(), 1U);
    ASSERT_EQ(statistics.samples[0].results.size(), 1U);
    const ResultStatistics& s = statistics.samples[0].results[0];
    EXPECT_EQ(s.values, (std::vector<double>{0.1000, 0.1020, 0.0990}));
    // The index counts within values, where the stopped run has no place: 0.1020 is at 1 here
    // although its run is the third of the series.
    EXPECT_EQ(s.outsideLimits, (std::vector<std::size_t>{1}));  // 0.1020 only; bounds inclusive
    EXPECT_NEAR(*s.mean, 0.301 / 3.0, 1e-12);
    ASSERT_EQ(statistics.overall.size(), 1U);
    // The overall statistics hold one value for the one sample, not three for its finished runs.
    EXPECT_EQ(statistics.overall[0].values.size(), 1U);
}

// Nothing is opened in SetUp, so a test of this suite calls Open itself before it makes a
// SeriesStore.
class SeriesStoreTest : public DriverTest {};

TEST_P(SeriesStoreTest, ASeriesKeepsItsSamplesAndTheRunsTiedToThem) {
    // A failed ASSERT inside Open returns from Open alone; without this wrapper the test would go
    // on and dereference a null db.
    ASSERT_NO_FATAL_FAILURE(Open());
    SeriesStore series(*db);
    std::string error;
    // The second sample has no size and an id outside ASCII, so both have to survive the way
    // through either driver.
    const std::vector<SeriesSample> samples = {{"A-17", 12.5, SampleUnit::kMl, "first", 2},
                                               {"Säure 2", std::nullopt, SampleUnit::kMl, "", 1}};
    std::int64_t id = 0;
    ASSERT_TRUE(series.Create("Morning", "Acid", samples, &id, &error)) << error;
    DeterminationHeader header;
    header.sampleId = "A-17";
    header.methodName = "Acid";
    header.startedAt = IsoUtcNow();
    std::int64_t first = 0;
    std::int64_t second = 0;
    ASSERT_TRUE(store->Create(header, &first, &error)) << error;
    ASSERT_TRUE(store->Finish(first, DeterminationStatus::kStopped, "", IsoUtcNow(), &error));
    ASSERT_TRUE(store->Create(header, &second, &error)) << error;
    ASSERT_TRUE(store->Finish(second, DeterminationStatus::kFinished, "", IsoUtcNow(), &error));
    Evaluation evaluation;
    evaluation.results = {{"EP1", 0.1012, "mol/l", 4}};
    int number = 0;
    ASSERT_TRUE(store->AddEvaluation(second, evaluation, &number, &error)) << error;
    // The stopped determination and its finished repeat are tied to the same replicate, 1 of
    // sample 0, and both are kept as runs.
    ASSERT_TRUE(series.AddRun(id, 0, 1, first, &error)) << error;
    ASSERT_TRUE(series.AddRun(id, 0, 1, second, &error)) << error;
    // A determination belongs to one series run only.
    EXPECT_FALSE(series.AddRun(id, 1, 1, second, &error));
    ASSERT_TRUE(series.SetStatus(id, SeriesStatus::kStopped, &error)) << error;

    Series loaded;
    ASSERT_TRUE(series.Load(id, &loaded, &error)) << error;
    EXPECT_EQ(loaded.name, "Morning");
    EXPECT_EQ(loaded.methodName, "Acid");
    EXPECT_EQ(loaded.status, SeriesStatus::kStopped);
    EXPECT_EQ(loaded.samples, samples);
    ASSERT_EQ(loaded.runs.size(), 2U);
    // AddRun was given no status: what Load reports for a run is the status its determination was
    // finished with.
    EXPECT_EQ(loaded.runs[0].status, DeterminationStatus::kStopped);
    EXPECT_TRUE(loaded.runs[0].results.empty());
    EXPECT_EQ(loaded.runs[1].determinationId, second);
    EXPECT_EQ(loaded.runs[1].results, evaluation.results);
    // Replicate 1 of A-17 has a finished run after its stopped one, and the sample asks for two
    // replicates, so the second is next.
    EXPECT_EQ(NextReplicate(loaded), (std::pair{0, 2}));
    std::int64_t of = 0;
    // Starts at -1 because the expected position is 0, which an untouched variable would otherwise
    // show as well.
    int position = -1;
    ASSERT_TRUE(series.SeriesOf(second, &of, &position, &error));
    EXPECT_EQ(of, id);
    EXPECT_EQ(position, 0);

    std::vector<Series> rows;
    ASSERT_TRUE(series.List(&rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].id, id);
    EXPECT_FALSE(series.Load(id + 1, &loaded, &error));
    EXPECT_NE(error.find("no such series"), std::string::npos) << error;
}

// The people of the review: the tests are each of them in turn through the test hook.
std::string Ana() {
    return "ana";
}
std::string Ben() {
    return "ben";
}
std::string Carl() {
    return "carl";
}

// Makes the given function the source of the operating system user for as long as the object
// lives. It has to be a named local, as a temporary would end within its own statement. The
// destructor sets the source to nullptr and not back to an earlier one, so two of these must not
// overlap: one person's scope closes before the next one's opens. Copying is forbidden because a
// copy's end would clear the source too early.
class AsUser {
public:
    explicit AsUser(std::string (*user)()) { SetOperatingSystemUserSourceForTests(user); }
    ~AsUser() { SetOperatingSystemUserSourceForTests(nullptr); }
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;
};

// A series of sample A (two replicates) and sample B (one), each run finished with one result.
class SeriesReviewTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Open());
        series = std::make_unique<SeriesStore>(*db);
        std::string error;
        // This form of Create also takes the method's version, 3, the same one AddRun below writes
        // into its determinations.
        ASSERT_TRUE(series->Create(
            "Morning", "Acid", 3,
            {{"A", 5.0, SampleUnit::kMl, "", 2}, {"B", 5.0, SampleUnit::kMl, "", 1}}, &id, &error))
            << error;
        a1 = AddRun(0, 1, 0.1010);
        a2 = AddRun(0, 2, 0.1014);
        b1 = AddRun(1, 1, 0.2000);
    }
    void TearDown() override {
        // The series store was made on *db, which the base class resets, so it has to go before
        // that.
        series.reset();
        DriverTest::TearDown();
    }

    // Makes a finished determination with one result and ties it to the series last, when it is
    // complete. The checks are EXPECTs because a fatal ASSERT cannot be used in a function that
    // returns a value.
    std::int64_t AddRun(int position, int replicate, double value) {
        DeterminationHeader header;
        header.sampleId = position == 0 ? "A" : "B";
        header.methodName = "Acid";
        header.methodVersion = 3;
        header.startedAt = IsoUtcNow();
        std::int64_t made = 0;
        std::string error;
        EXPECT_TRUE(store->Create(header, &made, &error)) << error;
        EXPECT_TRUE(store->Finish(made, DeterminationStatus::kFinished, "", IsoUtcNow(), &error))
            << error;
        Evaluation evaluation;
        evaluation.reason = "end of run";
        evaluation.results = {{"EP1", value, "mol/l", 4}};
        int number = 0;
        EXPECT_TRUE(store->AddEvaluation(made, evaluation, &number, &error)) << error;
        EXPECT_TRUE(series->AddRun(id, position, replicate, made, &error)) << error;
        return made;
    }

    // Reads the series from the database again, so a test compares what was stored and not what an
    // earlier call left in memory.
    Series Loaded() {
        Series loaded;
        std::string error;
        EXPECT_TRUE(series->Load(id, &loaded, &error)) << error;
        return loaded;
    }

    // The audit entries of the series, in order.
    std::vector<AuditEntry> SeriesEntries() {
        std::vector<AuditEntry> entries;
        std::string error;
        EXPECT_TRUE(ReadAuditTrail(*db, "", &entries, &error)) << error;
        std::vector<AuditEntry> ours;
        for (const AuditEntry& entry : entries) {
            // The whole subject is compared, so the entries of series 12 are not taken for those
            // of series 1.
            if (entry.subject == "series " + std::to_string(id)) {
                ours.push_back(entry);
            }
        }
        return ours;
    }

    // Tries to approve, or to review when approve is false, as whichever user is set at the time,
    // and expects a refusal whose message contains why. The conditional calls just one of the two.
    void ExpectRefused(bool approve, const std::string& why) {
        std::string error;
        EXPECT_FALSE(approve ? series->Approve(id, "", &error) : series->Review(id, "", &error));
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }

    std::unique_ptr<SeriesStore> series;
    std::int64_t id = 0;
    // The determinations behind A's two replicates and B's one, kept so that a test can
    // recalculate or invalidate a chosen run.
    std::int64_t a1 = 0;
    std::int64_t a2 = 0;
    std::int64_t b1 = 0;
};

TEST_P(SeriesReviewTest, AFinishedSeriesIsReviewedThenApprovedByASecondPersonEachStepAudited) {
    std::string error;
    // Not before it finished.
    {
        // Ana meets the refusals in the order of a series' life: still running, stopped, finished
        // but not reviewed. After her own review she can neither review again nor approve.
        const AsUser ana(&Ana);
        ExpectRefused(false,
                      "cannot review series " + std::to_string(id) + ": it is still running");
        ASSERT_TRUE(series->SetStatus(id, SeriesStatus::kStopped, &error)) << error;
        ExpectRefused(false, "it was stopped before it finished");
        ASSERT_TRUE(series->SetStatus(id, SeriesStatus::kFinished, &error)) << error;
        ExpectRefused(true, "it has not been reviewed");
        ASSERT_TRUE(series->Review(id, "curves fine", &error)) << error;
        ExpectRefused(false, "it was reviewed already by ana");
        ExpectRefused(true, "it was reviewed by ana: a second person must approve it");
    }
    {
        const AsUser ben(&Ben);
        ASSERT_TRUE(series->Approve(id, "released", &error)) << error;
        // Once the series is approved, both steps name the approval: a second review is no longer
        // answered with ana's earlier one.
        ExpectRefused(true, "it was approved already by ben");
        ExpectRefused(false, "it was approved already by ben");
    }
    const Series loaded = Loaded();
    EXPECT_EQ(loaded.methodVersion, 3);
    EXPECT_EQ(loaded.Review(), ReviewState::kApproved);
    ASSERT_TRUE(loaded.reviewed && loaded.approved);
    EXPECT_EQ(loaded.reviewed->osUser, "ana");
    EXPECT_EQ(loaded.reviewed->comment, "curves fine");
    EXPECT_EQ(loaded.approved->osUser, "ben");
    EXPECT_EQ(loaded.approved->comment, "released");
    // Not strictly less, because both signatures may fall on the same instant of the clock.
    EXPECT_LE(loaded.reviewed->signedAt, loaded.approved->signedAt);
    std::vector<Series> rows;
    ASSERT_TRUE(series->List(&rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].Review(), ReviewState::kApproved);
    EXPECT_EQ(rows[0].methodVersion, 3);

    const std::vector<AuditEntry> entries = SeriesEntries();
    // Created, stopped, finished, reviewed and approved make five; the seven refused attempts
    // above added none.
    ASSERT_EQ(entries.size(), 5U);
    EXPECT_EQ(entries[0].action, "series created");
    EXPECT_EQ(entries[1].action, "series stopped");
    EXPECT_EQ(entries[2].action, "series finished");
    EXPECT_EQ(entries[3].action, "series reviewed");
    EXPECT_EQ(entries[3].osUser, "ana");
    EXPECT_EQ(entries[3].details, R"({"comment":"curves fine","round":1})");
    EXPECT_EQ(entries[4].action, "series approved");
    EXPECT_EQ(entries[4].osUser, "ben");
    EXPECT_EQ(entries[4].details, R"({"comment":"released","round":1})");
    AuditVerification verification;
    // The return value says whether the check could be carried out, and intact what it found, so
    // both are tested.
    ASSERT_TRUE(VerifyAuditTrail(*db, &verification, &error)) << error;
    EXPECT_TRUE(verification.intact) << verification.problem;
}

TEST_P(SeriesReviewTest, ARefusedStepSignsNothingAndWritesNoEntry) {
    std::string error;
    ASSERT_TRUE(series->SetStatus(id, SeriesStatus::kFinished, &error)) << error;
    {
        const AsUser ana(&Ana);
        ExpectRefused(true, "it has not been reviewed");
    }
    // Read back from the database, the series carries no signature from the refused approval.
    EXPECT_EQ(Loaded().Review(), ReviewState::kNone);
    EXPECT_EQ(SeriesEntries().size(), 2U);  // "series created" and "series finished" alone
    EXPECT_FALSE(series->Review(id + 1, "", &error));
    EXPECT_NE(error.find("there is no such series"), std::string::npos) << error;
}

TEST_P(SeriesReviewTest, ANewEvaluationOrAnInvalidMarkAfterApprovalStartsTheReviewAgain) {
    std::string error;
    ASSERT_TRUE(series->SetStatus(id, SeriesStatus::kFinished, &error)) << error;
    // Signs one full round, ana reviewing and ben approving. Ana's block has to close before ben
    // is set, since the end of her AsUser clears the source. An ASSERT in here leaves just the
    // lambda, so the calls are wrapped in ASSERT_NO_FATAL_FAILURE.
    const auto signOff = [&] {
        {
            const AsUser ana(&Ana);
            ASSERT_TRUE(series->Review(id, "", &error)) << error;
        }
        const AsUser ben(&Ben);
        ASSERT_TRUE(series->Approve(id, "", &error)) << error;
    };
    ASSERT_NO_FATAL_FAILURE(signOff());

    // A recalculation of A's second replicate, by a third person.
    {
        const AsUser carl(&Carl);
        Evaluation again;
        again.osUser = "carl";
        again.reason = "new window";
        again.results = {{"EP1", 0.1016, "mol/l", 4}};
        int number = 0;
        ASSERT_TRUE(store->AddEvaluation(a2, again, &number, &error)) << error;
    }
    Series loaded = Loaded();
    EXPECT_EQ(loaded.Review(), ReviewState::kNone);
    EXPECT_FALSE(loaded.reviewed);
    EXPECT_FALSE(loaded.approved);
    std::vector<AuditEntry> entries = SeriesEntries();
    // Created, finished, reviewed, approved and the restart make five.
    ASSERT_EQ(entries.size(), 5U);
    EXPECT_EQ(entries[4].action, "review restarted");
    EXPECT_EQ(entries[4].osUser, "carl");
    // The details are compared as parsed JSON, so the order of the keys does not matter. The
    // braces turn std::int64_t into qint64, which may be a different type of the same width and is
    // the one QJsonValue takes.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(entries[4].details)).object(),
              (QJsonObject{{"was", "approved"},
                           {"round", 2},
                           {"determination", qint64{a2}},
                           {"after", "evaluation added"}}));

    // The next round is signed the same way; a determination's own review is its own.
    ASSERT_NO_FATAL_FAILURE(signOff());
    EXPECT_EQ(Loaded().Review(), ReviewState::kApproved);

    // A's first replicate marked invalid: A still has one, so the series can be signed again.
    {
        const AsUser carl(&Carl);
        ASSERT_TRUE(store->Invalidate(a1, "bubble in the burette", &error)) << error;
    }
    EXPECT_EQ(Loaded().Review(), ReviewState::kNone);
    entries = SeriesEntries();
    // The second round adds a review, an approval and a restart to the five. A restart carries the
    // number of the round it opens, here 3.
    ASSERT_EQ(entries.size(), 8U);
    EXPECT_EQ(entries[7].action, "review restarted");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(entries[7].details)).object(),
              (QJsonObject{{"was", "approved"},
                           {"round", 3},
                           {"determination", qint64{a1}},
                           {"after", "determination invalidated"}}));
    {
        const AsUser ana(&Ana);
        ASSERT_TRUE(series->Review(id, "without A-1", &error)) << error;
    }
    // Only reviewed now: B's one replicate marked invalid restarts from there, and B has no
    // result left to sign.
    {
        const AsUser carl(&Carl);
        ASSERT_TRUE(store->Invalidate(b1, "spilt", &error)) << error;
    }
    entries = SeriesEntries();
    // Ana's review and the restart after it bring eight to ten. No approval was given in this
    // round, so the entry says it was reviewed.
    ASSERT_EQ(entries.size(), 10U);
    EXPECT_NE(entries[9].details.find(R"("was":"reviewed")"), std::string::npos)
        << entries[9].details;
    {
        const AsUser ana(&Ana);
        // Sample A can still be signed through a2, but b1 was the one run of B, so the refusal
        // names B.
        ExpectRefused(false, "sample B has no finished determination that is not marked invalid");
    }
    // A change while nothing is signed restarts nothing.
    {
        const AsUser carl(&Carl);
        Evaluation again;
        again.results = {{"EP1", 0.1013, "mol/l", 4}};
        int number = 0;
        ASSERT_TRUE(store->AddEvaluation(a2, again, &number, &error)) << error;
    }
    // Still ten: neither the refused review nor the recalculation of a2 wrote an entry for the
    // series.
    EXPECT_EQ(SeriesEntries().size(), 10U);
    AuditVerification verification;
    ASSERT_TRUE(VerifyAuditTrail(*db, &verification, &error)) << error;
    EXPECT_TRUE(verification.intact) << verification.problem;
}

// Each change of a series' status is in the trail, a status set again is not.
TEST_P(SeriesReviewTest, StoppingResumingAndFinishingAreAudited) {
    struct Step {
        SeriesStatus status;
        const char* action;  // nullptr: no entry
        const char* details;
    };
    // The steps build on one another: each starts from the status the one before it left, and
    // "was" in the details is that earlier status. Changing their order changes the expected
    // entries.
    const Step steps[] = {
        {SeriesStatus::kRunning, nullptr, ""},  // as series run sets it at its start
        {SeriesStatus::kStopped, "series stopped", R"({"was":"running"})"},
        {SeriesStatus::kStopped, nullptr, ""},
        {SeriesStatus::kRunning, "series resumed", R"({"was":"stopped"})"},
        {SeriesStatus::kFinished, "series finished", R"({"was":"running"})"},
    };
    std::string error;
    // The number of entries before the next step. It starts with the one from the series' creation
    // and moves on only after a step that is expected to write an entry.
    std::size_t seen = SeriesEntries().size();
    for (const Step& step : steps) {
        const AsUser ana(&Ana);
        ASSERT_TRUE(series->SetStatus(id, step.status, &error)) << error;
        const std::vector<AuditEntry> entries = SeriesEntries();
        if (step.action == nullptr) {
            EXPECT_EQ(entries.size(), seen) << SeriesStatusName(step.status);
            continue;
        }
        ASSERT_EQ(entries.size(), seen + 1) << step.action;
        EXPECT_EQ(entries.back().action, step.action);
        EXPECT_EQ(entries.back().details, step.details);
        EXPECT_EQ(entries.back().osUser, "ana");
        seen = entries.size();
    }
    EXPECT_EQ(Loaded().status, SeriesStatus::kFinished);
    EXPECT_FALSE(series->SetStatus(id + 1, SeriesStatus::kStopped, &error));
    EXPECT_NE(error.find("no such series"), std::string::npos) << error;
}

TEST_P(SeriesStoreTest, ASeriesMadeWithoutAVersionHasNone) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SeriesStore series(*db);
    std::int64_t id = 0;
    std::string error;
    ASSERT_TRUE(
        series.Create("", "Acid", {{"A", std::nullopt, SampleUnit::kMl, "", 1}}, &id, &error))
        << error;
    Series loaded;
    ASSERT_TRUE(series.Load(id, &loaded, &error)) << error;
    // The form of Create without a version leaves it empty, so a reader can tell "not recorded"
    // from a version number.
    EXPECT_FALSE(loaded.methodVersion);
    EXPECT_EQ(loaded.Review(), ReviewState::kNone);
}

// Just the two suites that open a database are run per driver; the suites for the samples file and
// the statistics need none.
INSTANTIATE_FOR_BOTH_DRIVERS(SeriesStoreTest);
INSTANTIATE_FOR_BOTH_DRIVERS(SeriesReviewTest);

}  // namespace
