// The determination store on both servers: a determination comes back as it was written,
// with its points and every evaluation (the first as it was made, the newest current); what
// must never change is refused; the list's filters pick the rows a person asks for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/records/records_test_support.h"

namespace {

// Text fields carry quotes, a comma, umlauts, a line break, a semicolon and a percent sign, so
// broken quoting or encoding on either server shows up as an unequal header. Both tests that load
// a determination start from this header, and the first compares it whole, so a field added to the
// header belongs here with a value of its own.
DeterminationHeader FullHeader() {
    return {.sampleId = "Probe \"7\", Charge Ä-12",
            .sampleSize = 10.0,
            .sampleUnit = SampleUnit::kG,
            .comment = "line one\nline two; 50% done",
            .methodName = "Säurezahl",
            .methodVersion = 3,
            .methodJson = R"({"schema": 1, "name": "Säurezahl"})",
            .titrantName = "NaOH",
            .titrantMolPerL = 0.1,
            .titer = 0.9987,
            .blankMl = 0.05,
            .calibrationJson = R"({"slope_percent": 98.7})",
            .instrumentPort = "COM1",
            .instrumentDevice = "/dev/ttyUSB0",
            .boxIdentity = "box 2.1",
            .programVersion = "1.0.0.1",
            .osUser = "lab",
            .startedAt = "2026-05-01T12:02:11.123Z",
            .imported = false};
}

// The number stays 0 because the store assigns it and hands it back through AddEvaluation. One
// endpoint leaves its last field empty and the other fills it, and one result has no value: an
// empty optional has to come back empty, not as 0.
Evaluation FirstEvaluation() {
    return {.number = 0,
            .createdAt = "2026-05-01T12:30:00.000Z",
            .osUser = "lab",
            .reason = "end of run",
            .optionsJson = R"({"min_slope": 10})",
            .endpoints = {{1, 12.345, 250.125, std::nullopt}, {2, 20.5, 400.0, 8.25}},
            .results = {{"Säure", 1.2345, "mmol/g", 3}, {"not computed", std::nullopt, "%", 2}}};
}

// Differs from the first evaluation in time, user, reason, options and values, so a store that
// overwrote the first one, or mixed the two up, would fail the comparison.
Evaluation SecondEvaluation() {
    return {.number = 0,
            .createdAt = "2026-05-02T08:00:00.000Z",
            .osUser = "supervisor",
            .reason = "window 5:25 ml",
            .optionsJson = R"({"window": [5, 25]})",
            .endpoints = {{1, 12.4, 251.0, std::nullopt}},
            .results = {{"Säure", 1.25, "mmol/g", 2}}};
}

using DeterminationStoreTest = DriverTest;

// Follows the life of one determination: create it, append its points, end it, then evaluate it
// twice. Evaluations are added after the end on purpose, since ending closes a determination to
// points but not to evaluations.
TEST_P(DeterminationStoreTest, ADeterminationComesBackWithItsPointsAndEveryEvaluation) {
    Open();
    std::string error;
    std::int64_t id = 0;
    ASSERT_TRUE(store->Create(FullHeader(), &id, &error)) << error;
    // Values with long binary expansions must come back bit for bit.
    const std::vector<RecordedPoint> points = {{25.0, -350.0 / 3.0, "2026-05-01T12:02:11.200Z"},
                                               {25.1, 0.1 + 0.2, "2026-05-01T12:02:16.300Z"},
                                               {25.2, 1e-300, "2026-05-01T12:02:21.400Z"}};
    // A point is stored under its position, counted from 0, and the loaded vector must have the
    // same order.
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        ASSERT_TRUE(store->AppendPoint(id, i, points[i].volumeMl, points[i].potentialMv,
                                       points[i].readAt, &error))
            << error;
    }
    // A fault is used here because its text is kept; the next test shows that a normal end drops
    // the text.
    ASSERT_TRUE(store->Finish(id, DeterminationStatus::kFault, "the burette did not answer",
                              "2026-05-01T12:20:00.000Z", &error))
        << error;
    int number = 0;
    // The evaluation goes in with number 0 and comes back numbered 1; the second one then gets 2.
    // Numbering starts at 1 within this determination.
    ASSERT_TRUE(store->AddEvaluation(id, FirstEvaluation(), &number, &error)) << error;
    EXPECT_EQ(number, 1);
    ASSERT_TRUE(store->AddEvaluation(id, SecondEvaluation(), &number, &error)) << error;
    EXPECT_EQ(number, 2);

    // Built from the same values that were handed to the store, not from anything read back, so
    // the comparison cannot agree with a wrong load.
    Determination expected{.id = id,
                           .header = FullHeader(),
                           .endedAt = "2026-05-01T12:20:00.000Z",
                           .status = DeterminationStatus::kFault,
                           .faultText = "the burette did not answer",
                           .points = points,
                           .evaluations = {FirstEvaluation(), SecondEvaluation()}};
    // The helpers leave the number at 0, so the numbers the store assigned are filled in before
    // comparing.
    expected.evaluations[0].number = 1;
    expected.evaluations[1].number = 2;
    Determination loaded;
    ASSERT_TRUE(store->Load(id, &loaded, &error)) << error;
    // The parts are compared before the whole so that a failure names the part that differs. The
    // last comparison also covers the id, the end time, the status and the fault text.
    EXPECT_EQ(loaded.header, expected.header);
    EXPECT_EQ(loaded.points, expected.points);
    EXPECT_EQ(loaded.evaluations[0], expected.evaluations[0]) << "the first evaluation changed";
    EXPECT_EQ(loaded, expected);

    // The list shows the newest evaluation's results.
    std::vector<DeterminationSummary> rows;
    // An empty filter selects every row, and this test has created just one.
    ASSERT_TRUE(store->List({}, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].status, DeterminationStatus::kFault);
    EXPECT_EQ(rows[0].methodVersion, 3);
    // The second evaluation has one result, 1.25 mmol/g, while the first has two, so showing the
    // older evaluation would fail here.
    EXPECT_EQ(rows[0].results, SecondEvaluation().results);
}

// One point and one end are accepted; each later attempt to alter them must fail, and the load at
// the end proves that the refused calls left no trace.
TEST_P(DeterminationStoreTest, WhatMustNotChangeIsRefused) {
    Open();
    std::string error;
    std::int64_t id = 0;
    ASSERT_TRUE(store->Create(FullHeader(), &id, &error)) << error;
    ASSERT_TRUE(store->AppendPoint(id, 0, 25.0, 100.0, "t0", &error)) << error;
    // Position 0 is already taken, and a second point there is refused even with other values. The
    // load below still finds 25.0 and 100.0 at "t0".
    EXPECT_FALSE(store->AppendPoint(id, 0, 26.0, 120.0, "t1", &error)) << "a point rewritten";
    // Running is not a way to end. The refusal must leave the determination open, or the valid end
    // on the next line would fail.
    EXPECT_FALSE(store->Finish(id, DeterminationStatus::kRunning, "", "t", &error));
    ASSERT_TRUE(store->Finish(id, DeterminationStatus::kFinished, "ignored", "t2", &error))
        << error;
    // Keeps the outcome of a call beside its description, so the loop can name the call that was
    // wrongly accepted.
    struct Refusal {
        const char* what;
        bool ok;
    };
    int number = 0;
    // The calls run while the array is being filled, in the order written, so all of them come
    // after the valid end. An id 100 past the created one stands for a determination that does not
    // exist.
    const Refusal refusals[] = {
        {"a point after the end", store->AppendPoint(id, 1, 26.0, 120.0, "t3", &error)},
        {"a second end", store->Finish(id, DeterminationStatus::kStopped, "", "t4", &error)},
        {"a point of no determination", store->AppendPoint(id + 100, 0, 1, 1, "t", &error)},
        {"an end of no determination",
         store->Finish(id + 100, DeterminationStatus::kStopped, "", "t", &error)},
        {"an evaluation of no determination",
         store->AddEvaluation(id + 100, FirstEvaluation(), &number, &error)},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_FALSE(refusal.ok) << refusal.what;
    }
    // Only the accepted calls may show: one point, the end at "t2" and the finished status, not
    // the later attempt to stop it at "t4".
    Determination loaded;
    ASSERT_TRUE(store->Load(id, &loaded, &error)) << error;
    EXPECT_EQ(loaded.points, (std::vector<RecordedPoint>{{25.0, 100.0, "t0"}}));
    EXPECT_EQ(loaded.status, DeterminationStatus::kFinished);
    EXPECT_EQ(loaded.endedAt, "t2");
    EXPECT_EQ(loaded.faultText, "") << "only a fault keeps a fault's text";
    // An unknown id is a failure with a message, not an empty determination.
    EXPECT_FALSE(store->Load(id + 100, &loaded, &error));
    EXPECT_NE(error.find("there is no determination"), std::string::npos) << error;
}

// One filter and the rows it should pick. Positions are used because the ids are known only once
// the rows have been created.
struct FilterCase {
    const char* name;
    DeterminationFilter filter;
    std::vector<int> expected;  // positions in Rows(), newest first
};

// Rows are created in array order, so a later position has a later id. Positions 3 and 4 share a
// start time, and the tie goes to the later id: 4 is listed before 3.
TEST_P(DeterminationStoreTest, TheListsFiltersPickTheRowsNewestFirst) {
    Open();
    // Position, started at, sample, method, comment.
    struct Row {
        const char* startedAt;
        const char* sample;
        const char* method;
        const char* comment;
    };
    // Position 1 starts one millisecond before 08:00 UTC and position 2 exactly on it. The samples
    // "a_1" and "ax1" and the comments "50% diluted" and "500 ml" differ just where a LIKE
    // wildcard would match both.
    const Row rows[] = {
        {"2026-02-27T23:59:59.999Z", "A-1", "Acid", "first"},
        {"2026-03-01T07:59:59.999Z", "A-2", "Acid", "50% diluted"},
        {"2026-03-01T08:00:00.000Z", "B-1", "Base", "500 ml"},
        {"2026-03-02T10:00:00.000Z", "a_1", "Chloride", "retest of A-1"},
        {"2026-03-02T10:00:00.000Z", "ax1", "acid", "same time, later id"},
    };
    std::vector<std::int64_t> ids;
    std::string error;
    for (const Row& row : rows) {
        std::int64_t id = 0;
        ASSERT_TRUE(store->Create({.sampleId = row.sample,
                                   .comment = row.comment,
                                   .methodName = row.method,
                                   .startedAt = row.startedAt},
                                  &id, &error))
            << error;
        ids.push_back(id);
    }
    // 10:00 at +02:00 is 08:00 UTC, so position 2 is in and position 1 is out: the limit itself
    // counts. The exact method "Acid" leaves out "acid" at position 4, while the text search
    // "ACID" finds it. Taken as a wildcard, "50%" would also match "500 ml". Filters given
    // together must all hold.
    const FilterCase cases[] = {
        {"everything", {}, {4, 3, 2, 1, 0}},
        {"limit", {.limit = 2}, {4, 3}},
        {"method exactly", {.methodName = "Acid"}, {1, 0}},
        {"sample exactly", {.sampleId = "A-1"}, {0}},
        {"since a date", {.since = "2026-03-01"}, {4, 3, 2, 1}},
        {"since a time with its offset", {.since = "2026-03-01T10:00:00+02:00"}, {4, 3, 2}},
        {"text in any case", {.text = "ACID"}, {4, 1, 0}},
        {"text in the comment", {.text = "retest"}, {3}},
        {"a percent sign is a character", {.text = "50%"}, {1}},
        {"an underscore is a character", {.text = "a_1"}, {3}},
        {"filters together", {.methodName = "Acid", .since = "2026-03-01", .text = "dil"}, {1}},
        {"nothing matches", {.sampleId = "Z"}, {}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DeterminationSummary> found;
        ASSERT_TRUE(store->List(c.filter, &found, &error)) << error;
        std::vector<std::int64_t> expected;
        // Turns positions into the ids the store gave, keeping the order, so the comparison checks
        // the sorting as well as the selection.
        for (int position : c.expected) {
            expected.push_back(ids[position]);
        }
        std::vector<std::int64_t> got;
        for (const DeterminationSummary& row : found) {
            got.push_back(row.id);
        }
        EXPECT_EQ(got, expected);
    }
    std::vector<DeterminationSummary> found;
    // A since value that cannot be read as a date has to fail with a message; an empty list would
    // look like a search without matches.
    EXPECT_FALSE(store->List({.since = "March"}, &found, &error));
    EXPECT_NE(error.find("not a date"), std::string::npos) << error;
}

INSTANTIATE_FOR_BOTH_DRIVERS(DeterminationStoreTest);

}  // namespace
