// The export as a LIMS reads it: the CSV parsed back by a reader that knows RFC 4180 and the
// documented columns only, under a decimal-comma locale; the JSON by Qt's parser.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <clocale>
#include <map>
#include <string>
#include <vector>

#include "records/determination_export.h"
#include "tests/support/csv_reader.h"

namespace {

// The columns docs/database.md lists, in order, for two results and two EPs.
const std::vector<std::string> kDocumentedColumns = {"id",
                                                     "sample_id",
                                                     "sample_size",
                                                     "sample_unit",
                                                     "method_name",
                                                     "method_version",
                                                     "status",
                                                     "fault",
                                                     "operator",
                                                     "started_at",
                                                     "ended_at",
                                                     "titrant_name",
                                                     "titrant_mol_per_l",
                                                     "titer",
                                                     "blank_ml",
                                                     "evaluation",
                                                     "review",
                                                     "reviewed_by",
                                                     "reviewed_at",
                                                     "approved_by",
                                                     "approved_at",
                                                     "invalid_reason",
                                                     "result_1_name",
                                                     "result_1_value",
                                                     "result_1_unit",
                                                     "result_2_name",
                                                     "result_2_value",
                                                     "result_2_unit",
                                                     "ep_1_volume_ml",
                                                     "ep_1_potential_mv",
                                                     "ep_2_volume_ml",
                                                     "ep_2_potential_mv"};

std::vector<Determination> TwoDeterminations() {
    Determination evaluated{
        .id = 7,
        .header = {.sampleId = "Probe \"7\", Ä",
                   .sampleSize = 2.5,
                   .sampleUnit = SampleUnit::kG,
                   .comment = "not exported",
                   .methodName = "Acid, total",
                   .methodVersion = 3,
                   .titrantName = "NaOH",
                   .titrantMolPerL = 0.1,
                   .titer = 0.9987,
                   .osUser = "lab",
                   .startedAt = "2026-05-01T12:02:11.123Z"},
        .endedAt = "2026-05-01T12:20:00.000Z",
        .status = DeterminationStatus::kFault,
        .faultText = "line one\r\nline two",
    };
    evaluated.evaluations = {
        {.number = 1, .results = {{"old", 9.0, "%", 1}}},
        {.number = 2,
         .endpoints = {{1, 12.345, 250.5, std::nullopt}, {2, 20.25, -400.0, 8.0}},
         .results = {{"Acid", 1.2345, "mmol/g", 3}, {"pH", std::nullopt, "", 2}}}};
    evaluated.invalidation = Invalidation{"2026-05-03T08:00:00.000Z", "ben", "air, in line"};
    evaluated.reviewed = Signature{"2026-05-02T08:00:00.000Z", "ana", "fine"};
    Determination running{.id = 8,
                          .header = {.sampleId = "S-8",
                                     .methodName = "Base",
                                     .methodVersion = 1,
                                     .startedAt = "2026-05-02T00:00:00.000Z"}};
    return {evaluated, running};
}

class DecimalCommaLocale : public testing::Test {
protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
            GTEST_SKIP() << "no de_DE.UTF-8 locale (Debian package locales-all)";
        }
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

using DeterminationExportTest = DecimalCommaLocale;

TEST_F(DeterminationExportTest, TheCsvReadsBackByItsDocumentedColumns) {
    const std::vector<std::vector<std::string>> rows =
        ParseCsv(FormatCsvExport(TwoDeterminations()));
    ASSERT_EQ(rows.size(), 3U);
    ASSERT_EQ(rows[0], kDocumentedColumns);
    std::vector<std::map<std::string, std::string>> records;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), kDocumentedColumns.size()) << "row " << r;
        std::map<std::string, std::string> record;
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            record[kDocumentedColumns[c]] = rows[r][c];
        }
        records.push_back(record);
    }
    const std::map<std::string, std::string> first = {
        {"id", "7"},
        {"sample_id", "Probe \"7\", Ä"},
        {"sample_size", "2.5"},
        {"sample_unit", "g"},
        {"method_name", "Acid, total"},
        {"method_version", "3"},
        {"status", "fault"},
        {"fault", "line one\r\nline two"},
        {"operator", "lab"},
        {"started_at", "2026-05-01T12:02:11.123Z"},
        {"ended_at", "2026-05-01T12:20:00.000Z"},
        {"titrant_name", "NaOH"},
        {"titrant_mol_per_l", "0.1"},
        {"titer", "0.9987"},
        {"blank_ml", ""},
        {"evaluation", "2"},
        {"review", "reviewed"},
        {"reviewed_by", "ana"},
        {"reviewed_at", "2026-05-02T08:00:00.000Z"},
        {"approved_by", ""},
        {"approved_at", ""},
        {"invalid_reason", "air, in line"},
        // 1.2345 to three decimals, half away from zero; a result not computed is empty.
        {"result_1_name", "Acid"},
        {"result_1_value", "1.235"},
        {"result_1_unit", "mmol/g"},
        {"result_2_name", "pH"},
        {"result_2_value", ""},
        {"result_2_unit", ""},
        {"ep_1_volume_ml", "12.345"},
        {"ep_1_potential_mv", "250.5"},
        {"ep_2_volume_ml", "20.25"},
        {"ep_2_potential_mv", "-400"}};
    EXPECT_EQ(records[0], first);
    EXPECT_EQ(records[1].at("status"), "running");
    EXPECT_EQ(records[1].at("evaluation"), "");
    EXPECT_EQ(records[1].at("review"), "not reviewed");
    EXPECT_EQ(records[1].at("invalid_reason"), "");
    EXPECT_EQ(records[1].at("result_1_value"), "");
    EXPECT_EQ(records[1].at("ep_2_volume_ml"), "");
}

TEST_F(DeterminationExportTest, TheJsonHoldsTheSameNumbersAsNumbers) {
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(FormatJsonExport(TwoDeterminations())));
    ASSERT_TRUE(document.isArray());
    const QJsonArray array = document.array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject first = array[0].toObject();
    EXPECT_EQ(first["id"].toInteger(), 7);
    EXPECT_EQ(first["sample_id"].toString(), QStringLiteral("Probe \"7\", Ä"));
    EXPECT_EQ(first["titer"].toDouble(), 0.9987);
    EXPECT_TRUE(first["blank_ml"].isNull());
    EXPECT_EQ(first["evaluation"].toInt(), 2);
    const QJsonArray results = first["results"].toArray();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].toObject()["value"].toDouble(), 1.2345);
    EXPECT_EQ(results[0].toObject()["decimals"].toInt(), 3);
    EXPECT_TRUE(results[1].toObject()["value"].isNull());
    const QJsonArray endpoints = first["endpoints"].toArray();
    ASSERT_EQ(endpoints.size(), 2);
    EXPECT_EQ(endpoints[1].toObject()["ph"].toDouble(), 8.0);
    EXPECT_TRUE(endpoints[0].toObject()["ph"].isNull());
    EXPECT_FALSE(first.contains("points"));
}

TEST(DeterminationJsonTest, SnapshotsAreJsonInTheDocumentAndPointsComeOnRequest) {
    Determination d{
        .id = 3,
        .header = {.methodJson = R"({"schema": 1, "name": "Acid"})", .calibrationJson = "not json"},
        .points = {{25.0, -350.0 / 3.0, "2026-05-01T12:00:00.000Z"}}};
    const QJsonObject whole = DeterminationToJson(d, true, true);
    EXPECT_EQ(whole["method"].toObject()["name"].toString(), QStringLiteral("Acid"));
    EXPECT_EQ(whole["calibration"].toString(), QStringLiteral("not json"));
    ASSERT_EQ(whole["points"].toArray().size(), 1);
    // The point's potential survives the text of the document bit for bit.
    const QJsonDocument reread = QJsonDocument::fromJson(QJsonDocument(whole).toJson());
    EXPECT_EQ(reread["points"][0]["potential_mv"].toDouble(), -350.0 / 3.0);
    EXPECT_FALSE(DeterminationToJson(d, false, false).contains("points"));
    EXPECT_FALSE(DeterminationToJson(d, false, false).contains("method"));
}

}  // namespace
