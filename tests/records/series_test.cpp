// Sample series: the samples file read row by row with every bad row refused by its line,
// the store of series (their samples and the runs tied to them, on both drivers), which
// replicate comes next, and the statistics against values worked by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/result_formula.h"
#include "records/series.h"
#include "records/series_statistics.h"
#include "tests/records/records_test_support.h"

namespace {

constexpr char kHeader[] = "sample_id,size,unit,comment,replicates\n";

TEST(SeriesCsvTest, GoodRowsAreReadWithTheirQuotesUnitsAndDefaults) {
    std::vector<SeriesSample> samples;
    std::vector<std::string> errors;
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
    EXPECT_EQ(errors[0].rfind(std::string("line 2: ") + GetParam().error, 0), 0U) << errors[0];
}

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
    for (const char* text : {"", "A,1,ml,,1\n", "sample_id,size,unit\n", kHeader}) {
        errors.clear();
        EXPECT_FALSE(ReadSeriesCsv(text, &samples, &errors)) << text;
        EXPECT_EQ(errors.size(), 1U) << text;
    }
}

TEST(SeriesTest, TheNextReplicateIsTheFirstNotFinishedInTheSamplesOrder) {
    Series series;
    series.samples = {{"A", 1.0, SampleUnit::kMl, "", 2}, {"B", 1.0, SampleUnit::kMl, "", 1}};
    EXPECT_EQ(NextReplicate(series), (std::pair{0, 1}));
    series.runs.push_back({0, 1, 10, DeterminationStatus::kFinished});
    EXPECT_EQ(NextReplicate(series), (std::pair{0, 2}));
    // A stopped or failed run is repeated.
    series.runs.push_back({0, 2, 11, DeterminationStatus::kStopped});
    series.runs.push_back({0, 2, 12, DeterminationStatus::kFault});
    EXPECT_EQ(NextReplicate(series), (std::pair{0, 2}));
    series.runs.push_back({0, 2, 13, DeterminationStatus::kFinished});
    EXPECT_EQ(NextReplicate(series), (std::pair{1, 1}));
    series.runs.push_back({1, 1, 14, DeterminationStatus::kFinished});
    EXPECT_EQ(NextReplicate(series), std::nullopt);
}

struct StatisticsCase {
    const char* name;
    std::vector<double> values;
    double mean;
    std::optional<double> sd;
    std::optional<double> critical;
    std::optional<std::size_t> outlier;
};

class StatisticsTest : public testing::TestWithParam<StatisticsCase> {};

// Worked by hand: the mean, s = sqrt(sum (x - mean)^2 / (n - 1)), and Grubbs' G against the
// tabulated two-sided 5 % value.
TEST_P(StatisticsTest, MatchTheValuesWorkedByHand) {
    const StatisticsCase& c = GetParam();
    const ResultStatistics s = StatisticsOf(c.values);
    ASSERT_TRUE(s.mean.has_value());
    EXPECT_NEAR(*s.mean, c.mean, 1e-12);
    ASSERT_EQ(s.sd.has_value(), c.sd.has_value());
    if (c.sd) {
        EXPECT_NEAR(*s.sd, *c.sd, 1e-5);
        EXPECT_NEAR(*s.rsdPercent, 100.0 * *c.sd / c.mean, 1e-4);
    }
    ASSERT_EQ(s.grubbsCritical.has_value(), c.critical.has_value());
    if (c.critical) {
        EXPECT_NEAR(*s.grubbsCritical, *c.critical, 1e-4);
    }
    EXPECT_EQ(s.outlier, c.outlier);
}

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
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(StatisticsTest, ResultsOutsideTheMethodsLimitsAreMarkedAndOnlyFinishedRunsCount) {
    Method method;
    method.results.push_back(ResultRequest{});
    const std::string name = FormulaText(method.results[0].formula);
    method.limits = {ResultLimit{1, 0.099, 0.101}};
    Series series;
    series.samples = {{"A", 1.0, SampleUnit::kMl, "", 3}};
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
    EXPECT_EQ(s.outsideLimits, (std::vector<std::size_t>{1}));  // 0.1020 only; bounds inclusive
    EXPECT_NEAR(*s.mean, 0.301 / 3.0, 1e-12);
    ASSERT_EQ(statistics.overall.size(), 1U);
    EXPECT_EQ(statistics.overall[0].values.size(), 1U);
}

class SeriesStoreTest : public DriverTest {};

TEST_P(SeriesStoreTest, ASeriesKeepsItsSamplesAndTheRunsTiedToThem) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SeriesStore series(*db);
    std::string error;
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
    EXPECT_EQ(loaded.runs[0].status, DeterminationStatus::kStopped);
    EXPECT_TRUE(loaded.runs[0].results.empty());
    EXPECT_EQ(loaded.runs[1].determinationId, second);
    EXPECT_EQ(loaded.runs[1].results, evaluation.results);
    EXPECT_EQ(NextReplicate(loaded), (std::pair{0, 2}));
    std::int64_t of = 0;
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

INSTANTIATE_FOR_BOTH_DRIVERS(SeriesStoreTest);

}  // namespace
