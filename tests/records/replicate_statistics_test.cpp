// The replicates of a determination in a temporary SQLite database: those of its series'
// sample when it is in one, else those of the same sample id and method; their statistics
// worked by hand.

#include "records/replicate_statistics.h"

#include <gtest/gtest.h>

#include "analysis/result_formula.h"
#include "records/method.h"
#include "records/series.h"
#include "tests/records/records_test_support.h"

namespace {

class ReplicateStatisticsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Open());
        // One result, limited to 0.50 ... 0.55.
        method.name = "Acid";
        method.results.push_back({{}, ContentUnit::kMmolPerL, 3});
        method.limits.push_back({1, 0.50, 0.55});
        resultName = FormulaText(method.results[0].formula);
    }

    // A determination of sample by version 1 of methodName (or the version given), ended with
    // status and, when it has one, its result value; marked invalid when asked.
    std::int64_t Add(const std::string& sample, const std::string& methodName,
                     DeterminationStatus status, std::optional<double> value, bool invalid = false,
                     int methodVersion = 1) {
        DeterminationHeader header;
        header.sampleId = sample;
        header.methodName = methodName;
        header.methodVersion = methodVersion;
        header.methodJson = MethodToJson(method).toStdString();
        header.startedAt = IsoUtcNow();
        std::int64_t id = 0;
        std::string error;
        EXPECT_TRUE(store->Create(header, &id, &error)) << error;
        EXPECT_TRUE(store->Finish(id, status, "", IsoUtcNow(), &error)) << error;
        if (value) {
            Evaluation evaluation;
            evaluation.results = {{resultName, value, "mmol/l", 3}};
            int number = 0;
            EXPECT_TRUE(store->AddEvaluation(id, evaluation, &number, &error)) << error;
        }
        if (invalid) {
            EXPECT_TRUE(store->Invalidate(id, "spilt", &error)) << error;
        }
        return id;
    }

    std::vector<ResultStatistics> Of(std::int64_t id) {
        std::vector<ResultStatistics> statistics;
        std::string error;
        EXPECT_TRUE(ReplicateStatistics(*db, id, &statistics, &error)) << error;
        return statistics;
    }

    Method method;
    std::string resultName;
};

TEST_P(ReplicateStatisticsTest, SameSampleAndMethodOutsideASeries) {
    const std::int64_t first = Add("A-1", "Acid", DeterminationStatus::kFinished, 0.51);
    Add("B-2", "Acid", DeterminationStatus::kFinished, 0.90);        // another sample
    Add("A-1", "Chloride", DeterminationStatus::kFinished, 0.90);    // another method
    Add("A-1", "Acid", DeterminationStatus::kFinished, 0.90, true);  // invalid
    Add("A-1", "Acid", DeterminationStatus::kStopped, 0.90);         // not finished
    // Another version may have another blank or titer: its results are not replicates.
    Add("A-1", "Acid", DeterminationStatus::kFinished, 0.90, false, 2);
    Add("A-1", "Acid", DeterminationStatus::kFinished, 0.52);
    const std::int64_t last = Add("A-1", "Acid", DeterminationStatus::kFinished, 0.56);

    for (const std::int64_t id : {first, last}) {
        const std::vector<ResultStatistics> statistics = Of(id);
        ASSERT_EQ(statistics.size(), 1U);
        const ResultStatistics& s = statistics[0];
        EXPECT_EQ(s.name, resultName);
        ASSERT_EQ(s.values, (std::vector<double>{0.51, 0.52, 0.56}));
        // Mean 1.59 / 3; squared deviations 0.0004 + 0.0001 + 0.0009 over n - 1 = 2.
        EXPECT_NEAR(*s.mean, 0.53, 1e-12);
        EXPECT_NEAR(*s.sd, 0.0264575, 1e-6);
        EXPECT_NEAR(*s.rsdPercent, 4.99198, 1e-4);
        // G = 0.03 / SD; the critical value for n = 3 at 5 %, two-sided:
        // (n - 1) / sqrt(n) * sqrt(t^2 / (n - 2 + t^2)), t = cot(pi * 0.05 / 6) on one degree.
        EXPECT_NEAR(*s.grubbsG, 1.13389, 1e-4);
        EXPECT_NEAR(*s.grubbsCritical, 1.15430, 1e-4);
        EXPECT_FALSE(s.outlier.has_value());
        EXPECT_EQ(s.outsideLimits, std::vector<std::size_t>{2});
    }
}

TEST_P(ReplicateStatisticsTest, ASeriesSampleTakesItsOwnRunsOnly) {
    SeriesStore series(*db);
    std::string error;
    std::int64_t seriesId = 0;
    ASSERT_TRUE(series.Create("Morning", "Acid",
                              {{"X", std::nullopt, SampleUnit::kMl, "", 2},
                               {"A-1", std::nullopt, SampleUnit::kMl, "", 2}},
                              &seriesId, &error))
        << error;
    const std::int64_t a = Add("A-1", "Acid", DeterminationStatus::kFinished, 0.50);
    const std::int64_t b = Add("A-1", "Acid", DeterminationStatus::kFinished, 0.54);
    const std::int64_t x = Add("X", "Acid", DeterminationStatus::kFinished, 0.70);
    Add("A-1", "Acid", DeterminationStatus::kFinished, 0.90);  // same sample, not in the series
    ASSERT_TRUE(series.AddRun(seriesId, 1, 1, a, &error)) << error;
    ASSERT_TRUE(series.AddRun(seriesId, 1, 2, b, &error)) << error;
    ASSERT_TRUE(series.AddRun(seriesId, 0, 1, x, &error)) << error;

    const std::vector<ResultStatistics> statistics = Of(b);
    ASSERT_EQ(statistics.size(), 1U);
    const ResultStatistics& s = statistics[0];
    ASSERT_EQ(s.values, (std::vector<double>{0.50, 0.54}));
    // Deviations of 0.02 each: SD = sqrt(2 * 0.0004 / 1).
    EXPECT_NEAR(*s.mean, 0.52, 1e-12);
    EXPECT_NEAR(*s.sd, 0.0282843, 1e-6);
    EXPECT_NEAR(*s.rsdPercent, 5.43928, 1e-4);
    EXPECT_FALSE(s.grubbsG.has_value());  // fewer than three values
    EXPECT_TRUE(s.outsideLimits.empty());
}

TEST_P(ReplicateStatisticsTest, NoSampleIdHasNoReplicatesAndAMissingOneIsAnError) {
    const std::int64_t anonymous = Add("", "Acid", DeterminationStatus::kFinished, 0.51);
    Add("", "Acid", DeterminationStatus::kFinished, 0.52);
    EXPECT_TRUE(Of(anonymous).empty());

    std::vector<ResultStatistics> statistics;
    std::string error;
    EXPECT_FALSE(ReplicateStatistics(*db, anonymous + 100, &statistics, &error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Drivers, ReplicateStatisticsTest,
                         testing::Values(DatabaseUrl::Kind::kSqlite), DriverName);

}  // namespace
