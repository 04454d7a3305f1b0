// The audit trail: its canonical text and hash as docs/database.md gives them, a chain that
// names the first entry changed, removed or reordered directly in the database, entries that
// are committed or lost with the change they record, and the marks a determination gets
// (invalid, reviewed, approved by a second person) with the review restarted by a new
// evaluation.

#include "records/audit_trail.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <string>
#include <vector>

#include "records/method_store.h"
#include "tests/records/records_test_support.h"

namespace {

// Each field stands on a line of its own as name=length:value, so "determination 12" gives
// 16:determination 12. With the length in front, a value holding a line feed or an equals sign
// cannot pass for another field. The entry's own hash is not part of the text, while the previous
// entry's hash is, and that is what makes the entries a chain. A change in field order, names or
// length counting alters the hash of entries already stored.
TEST(AuditCanonicalTextTest, IsTheDocumentedTextAndItsSha256) {
    const AuditEntry entry{.sequence = 1,
                           .recordedAt = "2026-05-01T12:02:11.123Z",
                           .osUser = "ana",
                           .action = "determination invalidated",
                           .subject = "determination 12",
                           .details = "{\"k\":\"\xc3\xbc\"}",
                           .reason = "bubble in the burette",
                           .previousHash = kAuditFirstPreviousHash};
    // Written out by hand from the documented form; lengths are bytes (the u umlaut is two).
    EXPECT_EQ(
        AuditCanonicalText(entry),
        "sequence=1:1\n"
        "recorded_at=24:2026-05-01T12:02:11.123Z\n"
        "os_user=3:ana\n"
        "action=25:determination invalidated\n"
        "subject=16:determination 12\n"
        "details=10:{\"k\":\"\xc3\xbc\"}\n"
        "reason=21:bubble in the burette\n"
        "previous_hash=64:0000000000000000000000000000000000000000000000000000000000000000\n");
    // By Python's hashlib.sha256 over the text above.
    EXPECT_EQ(AuditEntryHash(entry),
              "8a021c4631bd4848457b176e34b0369714b8e47d29be73e5cbf3dc648ac53762");
}

// The user the records code sees as the one at work. Tests change it halfway to act as a second
// person.
std::string g_user = "ana";
// A plain function, as its address is what SetUp hands over. It reads g_user at each call, so a
// new name counts from the next change on.
std::string TestUser() {
    return g_user;
}

class AuditTrailTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // A global outlives the fixture, and some tests leave it at "ben".
        g_user = "ana";
        SetOperatingSystemUserSourceForTests(&TestUser);
        Open();
    }
    void TearDown() override {
        // Takes TestUser out again, so tests of other fixtures in this process do not get g_user
        // as their user.
        SetOperatingSystemUserSourceForTests(nullptr);
        DriverTest::TearDown();
    }

    // Runs SQL past the store, so nothing is added to the trail for it. A failed ASSERT here
    // leaves this helper but not the calling test, which goes on with the failure recorded.
    void Exec(const std::string& sql) {
        QSqlQuery query(db->Handle());
        ASSERT_TRUE(query.exec(QString::fromStdString(sql)))
            << sql << ": " << query.lastError().text().toStdString();
    }

    // Adds entries whose audited change does nothing but name itself: the callback sets action and
    // subject and returns true. Sequence, user, previous hash and hash are filled in by
    // RunAudited, which is what the tests then check.
    void AppendEntries(int count) {
        for (int i = 1; i <= count; ++i) {
            std::string error;
            ASSERT_TRUE(RunAudited(
                *db,
                [i](AuditEntry* entry, std::string*) {
                    entry->action = "test";
                    entry->subject = "thing " + std::to_string(i);
                    return true;
                },
                &error))
                << error;
        }
    }

    // VerifyAuditTrail returns whether the check could be carried out, not whether the chain
    // holds. It is expected to return true for a damaged trail too; the verdict is in the intact
    // field, with firstBroken and problem beside it.
    AuditVerification Verify() {
        AuditVerification verification;
        std::string error;
        EXPECT_TRUE(VerifyAuditTrail(*db, &verification, &error)) << error;
        return verification;
    }

    // The entries come oldest first: the tests take index 0 as the start of the chain and back()
    // as its newest entry.
    std::vector<AuditEntry> Trail() {
        std::vector<AuditEntry> entries;
        std::string error;
        EXPECT_TRUE(ReadAuditTrail(*db, "", &entries, &error)) << error;
        return entries;
    }

    // A determination that has ended and holds one evaluation, so it can be reviewed, recalculated
    // or invalidated. It leaves three entries in the trail (created, ended, evaluation added),
    // which tests that compare the whole trail must count in.
    std::int64_t FinishedWithEvaluation() {
        std::int64_t id = 0;
        std::string error;
        EXPECT_TRUE(store->Create({.sampleId = "S-1",
                                   .methodName = "Acid",
                                   .osUser = "ana",
                                   .startedAt = "2026-01-02T03:04:05.000Z"},
                                  &id, &error))
            << error;
        EXPECT_TRUE(store->Finish(id, DeterminationStatus::kFinished, "",
                                  "2026-01-02T03:10:00.000Z", &error))
            << error;
        Recalculate(id, "end of run");
        return id;
    }

    // Adds an evaluation as the current g_user. The result is the same each time, so two
    // evaluations of a determination differ in number, time, user and reason, not in value.
    void Recalculate(std::int64_t id, const std::string& reason) {
        int number = 0;
        std::string error;
        EXPECT_TRUE(store->AddEvaluation(id,
                                         {.createdAt = IsoUtcNow(),
                                          .osUser = g_user,
                                          .reason = reason,
                                          .optionsJson = "{}",
                                          .results = {{"Acidity", 1.25, "mmol", 2}}},
                                         &number, &error))
            << error;
    }
};

TEST_P(AuditTrailTest, AnIntactChainVerifiesToItsNewestEntry) {
    AppendEntries(4);
    const AuditVerification verification = Verify();
    EXPECT_TRUE(verification.intact) << verification.problem;
    EXPECT_EQ(verification.entries, 4);
    const std::vector<AuditEntry> trail = Trail();
    ASSERT_EQ(trail.size(), 4U);
    // The verifier reports the hash it ended on, which must be that of the last entry read.
    EXPECT_EQ(verification.lastHash, trail.back().entryHash);
    EXPECT_EQ(trail[0].previousHash, kAuditFirstPreviousHash);
    for (std::size_t i = 1; i < trail.size(); ++i) {
        EXPECT_EQ(trail[i].previousHash, trail[i - 1].entryHash);
        EXPECT_EQ(trail[i].sequence, static_cast<std::int64_t>(i + 1));
    }
    EXPECT_EQ(trail[0].osUser, "ana");
    // AppendEntries sets no details; an entry without them is stored with an empty JSON object.
    EXPECT_EQ(trail[0].details, "{}");
}

// Damage done with plain SQL, knowing only the documented schema: the first entry it breaks.
struct Tampering {
    const char* what;
    // Run in this order on a fresh trail of five entries.
    std::vector<std::string> statements;
    // The sequence at which the verifier must stop, which need not be the number a statement
    // names.
    std::int64_t firstBroken;
    const char* word;  // in the problem
};

TEST_P(AuditTrailTest, DamageDoneDirectlyInTheDatabaseIsNamedAtItsFirstEntry) {
    // Removing entry 3 leaves 4 after 2, so 3 is missing. The swap goes by way of 100, which none
    // of the five has, so no two rows share a number at any step; entry 2 then carries the hash of
    // the old 2 as its previous one, not that of 1. Renumbering turns 3, 4 and 5 into 2, 3 and 4:
    // no gap, but the same broken link at 2. In both, the sequence is hashed as well, so the
    // entry's own hash no longer fits either, yet the link is what must be named. Entry 5 has no
    // successor, so its own hash must give it away.
    const std::vector<Tampering> cases = {
        {"a reason changed",
         {"UPDATE audit_trail SET reason = 'other' WHERE sequence = 3"},
         3,
         "changed"},
        {"a user changed",
         {"UPDATE audit_trail SET os_user = 'eve' WHERE sequence = 1"},
         1,
         "changed"},
        {"an entry removed", {"DELETE FROM audit_trail WHERE sequence = 3"}, 3, "missing"},
        {"the first removed", {"DELETE FROM audit_trail WHERE sequence = 1"}, 1, "missing"},
        {"two swapped",
         {"UPDATE audit_trail SET sequence = 100 WHERE sequence = 2",
          "UPDATE audit_trail SET sequence = 2 WHERE sequence = 3",
          "UPDATE audit_trail SET sequence = 3 WHERE sequence = 100"},
         2,
         "follow"},
        {"removed and renumbered",
         {"DELETE FROM audit_trail WHERE sequence = 2",
          "UPDATE audit_trail SET sequence = sequence - 1 WHERE sequence > 2"},
         2,
         "follow"},
        {"its hash changed too",
         {"UPDATE audit_trail SET entry_hash = 'ab' WHERE sequence = 5"},
         5,
         "changed"},
    };
    for (const Tampering& tampering : cases) {
        SCOPED_TRACE(tampering.what);
        // The cases count on entries 1 to 5, so the chain is begun anew from an empty table and
        // the damage of the case before is gone.
        Exec("DELETE FROM audit_trail");
        AppendEntries(5);
        // Shows that a break found below comes from this case's statements.
        ASSERT_TRUE(Verify().intact);
        for (const std::string& statement : tampering.statements) {
            Exec(statement);
        }
        const AuditVerification verification = Verify();
        EXPECT_FALSE(verification.intact);
        EXPECT_EQ(verification.firstBroken, tampering.firstBroken) << verification.problem;
        EXPECT_NE(verification.problem.find(tampering.word), std::string::npos)
            << verification.problem;
        EXPECT_NE(verification.problem.find("entry " + std::to_string(tampering.firstBroken)),
                  std::string::npos)
            << verification.problem;
    }
}

TEST_P(AuditTrailTest, AnEntryRewrittenWithAFreshHashBreaksTheLinkToTheNext) {
    AppendEntries(5);
    std::vector<AuditEntry> trail = Trail();
    // Index 2 is sequence 3. Its sequence and previous hash stay as they were, so the recomputed
    // hash fits the forged entry and its link back to entry 2 still holds. Entry 4 keeps the old
    // hash of entry 3 as its previous one, and so is the first that does not fit.
    AuditEntry forged = trail[2];
    forged.reason = "forged";
    const std::string hash = AuditEntryHash(forged);
    QSqlQuery update(db->Handle());
    update.prepare(
        QStringLiteral("UPDATE audit_trail SET reason = ?, entry_hash = ? WHERE sequence = 3"));
    update.addBindValue(QStringLiteral("forged"));
    update.addBindValue(QString::fromStdString(hash));
    ASSERT_TRUE(update.exec());
    const AuditVerification verification = Verify();
    EXPECT_FALSE(verification.intact);
    EXPECT_EQ(verification.firstBroken, 4) << verification.problem;
}

TEST_P(AuditTrailTest, EachChangeOfTheStoreIsRecordedWithIt) {
    const std::int64_t id = FinishedWithEvaluation();
    // The user is asked for at the time of each change, not once when the database is opened: the
    // entries from here on must carry "ben".
    g_user = "ben";
    Recalculate(id, "new window");
    std::string error;
    ASSERT_TRUE(store->Invalidate(id, "sample spilt", &error)) << error;
    const std::vector<AuditEntry> trail = Trail();
    const std::string subject = "determination " + std::to_string(id);
    struct Expected {
        const char* action;
        const char* user;
        const char* reason;
    };
    const std::vector<Expected> expected = {{"determination created", "ana", ""},
                                            {"determination ended", "ana", ""},
                                            {"evaluation added", "ana", "end of run"},
                                            {"evaluation added", "ben", "new window"},
                                            {"determination invalidated", "ben", "sample spilt"}};
    // An ASSERT, since the loop and the look at index 3 below would otherwise read past the end of
    // a shorter trail.
    ASSERT_EQ(trail.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trail[i].action, expected[i].action);
        EXPECT_EQ(trail[i].subject, subject);
        EXPECT_EQ(trail[i].reason, expected[i].reason);
        EXPECT_EQ(trail[i].osUser, expected[i].user);
    }
    // Index 3 is the second evaluation, the one made by ben. The search text has no space after
    // the colon, so it relies on the details being compact JSON.
    EXPECT_NE(trail[3].details.find("\"number\":2"), std::string::npos) << trail[3].details;
    EXPECT_NE(trail[3].details.find("Acidity"), std::string::npos) << trail[3].details;
    EXPECT_TRUE(Verify().intact);
}

TEST_P(AuditTrailTest, AChangeIsLostWithItsEntryWhenTheEntryCannotBeWritten) {
    const std::int64_t id = FinishedWithEvaluation();
    // With the table away no entry can be written, while the tables of the determinations are
    // untouched. The evaluation, invalidation and review below would be accepted otherwise, so
    // their failure comes from the entry, and a change that stayed behind would show in the checks
    // after the table is back.
    Exec("ALTER TABLE audit_trail RENAME TO audit_trail_away");
    std::string error;
    std::int64_t other = 0;
    EXPECT_FALSE(store->Create({.sampleId = "S-2", .startedAt = "2026-01-03T00:00:00.000Z"}, &other,
                               &error));
    int number = 0;
    EXPECT_FALSE(store->AddEvaluation(id, {.reason = "again"}, &number, &error));
    EXPECT_FALSE(store->Invalidate(id, "spilt", &error));
    EXPECT_FALSE(store->Review(id, "", &error));
    Exec("ALTER TABLE audit_trail_away RENAME TO audit_trail");
    std::vector<DeterminationSummary> rows;
    ASSERT_TRUE(store->List({}, &rows, &error)) << error;
    // One row: the determination for S-2 was undone together with its entry.
    ASSERT_EQ(rows.size(), 1U);
    Determination loaded;
    ASSERT_TRUE(store->Load(id, &loaded, &error)) << error;
    EXPECT_EQ(loaded.evaluations.size(), 1U);
    EXPECT_FALSE(loaded.invalidation);
    EXPECT_FALSE(loaded.reviewed);
}

TEST_P(AuditTrailTest, AChangeThatIsRefusedLeavesNoEntry) {
    const std::int64_t id = FinishedWithEvaluation();
    const std::size_t before = Trail().size();
    std::string error;
    // Three kinds of refusal: a determination that does not exist, one that has already ended, and
    // one that nobody has reviewed. An entry written before such a check and not undone would
    // raise the count.
    EXPECT_FALSE(store->Invalidate(id + 1, "no such", &error));
    EXPECT_FALSE(store->Finish(id, DeterminationStatus::kStopped, "", IsoUtcNow(), &error));
    EXPECT_FALSE(store->Approve(id, "", &error));
    EXPECT_EQ(Trail().size(), before);
}

TEST_P(AuditTrailTest, ASecondPersonApprovesAndANewEvaluationStartsTheReviewAgain) {
    const std::int64_t id = FinishedWithEvaluation();
    std::string error;
    EXPECT_FALSE(store->Approve(id, "", &error));
    EXPECT_NE(error.find("not been reviewed"), std::string::npos) << error;

    ASSERT_TRUE(store->Review(id, "curve fine", &error)) << error;
    // A second review does not replace the first; the message names who signed.
    EXPECT_FALSE(store->Review(id, "", &error));
    EXPECT_NE(error.find("reviewed already by ana"), std::string::npos) << error;
    // Still ana, who reviewed: the reviewer may not approve as well.
    EXPECT_FALSE(store->Approve(id, "", &error));
    EXPECT_NE(error.find("second person"), std::string::npos) << error;

    g_user = "ben";
    ASSERT_TRUE(store->Approve(id, "ok", &error)) << error;
    EXPECT_FALSE(store->Approve(id, "", &error));
    Determination loaded;
    ASSERT_TRUE(store->Load(id, &loaded, &error)) << error;
    EXPECT_EQ(loaded.Review(), ReviewState::kApproved);
    // Both marks are optional and are dereferenced below, so the test must stop here if one is
    // absent.
    ASSERT_TRUE(loaded.reviewed && loaded.approved);
    EXPECT_EQ(loaded.reviewed->osUser, "ana");
    EXPECT_EQ(loaded.reviewed->comment, "curve fine");
    EXPECT_EQ(loaded.approved->osUser, "ben");
    EXPECT_FALSE(loaded.approved->signedAt.empty());
    std::vector<DeterminationSummary> rows;
    ASSERT_TRUE(store->List({}, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1U);
    // The list must give the same state as the loaded determination.
    EXPECT_EQ(rows[0].review, ReviewState::kApproved);

    // A recalculation of an approved determination is a new evaluation, not yet reviewed.
    Recalculate(id, "new window");
    ASSERT_TRUE(store->Load(id, &loaded, &error)) << error;
    EXPECT_EQ(loaded.evaluations.size(), 2U);
    EXPECT_EQ(loaded.Review(), ReviewState::kNone);
    ASSERT_TRUE(store->List({}, &rows, &error)) << error;
    EXPECT_EQ(rows[0].review, ReviewState::kNone);
    const std::vector<AuditEntry> trail = Trail();
    // Keeps size() - 2 below from wrapping round, as the size is unsigned.
    ASSERT_GE(trail.size(), 2U);
    // Recalculating a signed determination writes two entries, the evaluation first and then the
    // restart, whose details still tell that it had been approved.
    EXPECT_EQ(trail.back().action, "review restarted");
    EXPECT_NE(trail.back().details.find("approved"), std::string::npos) << trail.back().details;
    EXPECT_EQ(trail[trail.size() - 2].action, "evaluation added");

    // The new evaluation is reviewed and approved afresh, this time the other way round.
    ASSERT_TRUE(store->Review(id, "", &error)) << error;
    ASSERT_TRUE(store->List({}, &rows, &error)) << error;
    EXPECT_EQ(rows[0].review, ReviewState::kReviewed);
    // Ana reviewed the first evaluation but not this one, which ben did. The rule of two persons
    // holds within one evaluation, so she may approve here.
    g_user = "ana";
    ASSERT_TRUE(store->Approve(id, "", &error)) << error;
    EXPECT_TRUE(Verify().intact);
}

TEST_P(AuditTrailTest, AnInvalidDeterminationStaysWithItsReasonAndIsNotSigned) {
    const std::int64_t id = FinishedWithEvaluation();
    std::string error;
    // The reason is required: without one the determination stays valid, and the call by ben below
    // can still succeed.
    EXPECT_FALSE(store->Invalidate(id, "", &error));
    EXPECT_NE(error.find("reason"), std::string::npos) << error;
    g_user = "ben";
    ASSERT_TRUE(store->Invalidate(id, "air bubble", &error)) << error;
    EXPECT_FALSE(store->Invalidate(id, "again", &error));
    EXPECT_NE(error.find("already"), std::string::npos) << error;
    // The determination has an evaluation nobody has reviewed, so its being invalid is what stands
    // in the way.
    EXPECT_FALSE(store->Review(id, "", &error));
    EXPECT_NE(error.find("invalid"), std::string::npos) << error;

    Determination loaded;
    ASSERT_TRUE(store->Load(id, &loaded, &error)) << error;
    ASSERT_TRUE(loaded.invalidation);
    EXPECT_EQ(loaded.invalidation->reason, "air bubble");
    EXPECT_EQ(loaded.invalidation->osUser, "ben");
    // Invalidating marks the determination and deletes nothing: its evaluation is still there.
    EXPECT_EQ(loaded.evaluations.size(), 1U);
    std::vector<DeterminationSummary> rows;
    ASSERT_TRUE(store->List({}, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_TRUE(rows[0].invalid);
}

TEST_P(AuditTrailTest, ARunningDeterminationHasNothingToSign) {
    std::int64_t id = 0;
    std::string error;
    // Neither ended nor evaluated: a signature applies to an evaluation, and there is none yet.
    ASSERT_TRUE(store->Create({.sampleId = "S-1", .startedAt = IsoUtcNow()}, &id, &error));
    EXPECT_FALSE(store->Review(id, "", &error));
    EXPECT_NE(error.find("no evaluation"), std::string::npos) << error;
}

TEST_P(AuditTrailTest, AMethodCreatedOrChangedIsRecordedWithItsDifferences) {
    MethodStore methods(folder + "/methods");
    // The store gets a plain pointer and the fixture keeps the ownership, so the database must
    // outlive the method store.
    methods.SetAuditTrail(db.get());
    Method method;
    method.name = "Acidity";
    std::string error;
    Method saved;
    ASSERT_TRUE(methods.Save(method, &saved, &error)) << error;
    // Going on from the saved copy leaves the volume as the one difference between the two
    // versions.
    method = saved;
    method.maxVolumeMl = 20.0;
    ASSERT_TRUE(methods.Save(method, &saved, &error)) << error;
    EXPECT_EQ(saved.version, 2);
    // Unchanged: no new version, no entry.
    ASSERT_TRUE(methods.Save(saved, nullptr, &error)) << error;

    const std::vector<AuditEntry> trail = Trail();
    ASSERT_EQ(trail.size(), 2U);
    EXPECT_EQ(trail[0].action, "method created");
    EXPECT_EQ(trail[0].subject, "method Acidity v1");
    EXPECT_EQ(trail[1].action, "method changed");
    EXPECT_EQ(trail[1].subject, "method Acidity v2");
    const QJsonObject differences =
        QJsonDocument::fromJson(QByteArray::fromStdString(trail[1].details))
            .object()["differences"]
            .toObject();
    // Must hold before begin() is used below, which would not be valid on an empty object.
    ASSERT_EQ(differences.size(), 1) << trail[1].details;
    const QJsonObject change = differences.begin()->toObject();
    // The key is searched for the field's name, not compared whole.
    EXPECT_NE(differences.begin().key().indexOf(QStringLiteral("max_volume_ml")), -1)
        << trail[1].details;
    // The method had no maximum volume before, which may be told by a null or by leaving the
    // member out.
    EXPECT_TRUE(change["from"].isUndefined() || change["from"].isNull()) << trail[1].details;
    EXPECT_EQ(change["to"].toDouble(), 20.0);

    // A version whose files cannot be written leaves no entry.
    MethodStore blocked(folder + "/not-a-folder");
    blocked.SetAuditTrail(db.get());
    {
        // A plain file now stands where the store wants its folder, so nothing can be written
        // under it. The inner block closes the file before the save.
        QFile file(QString::fromStdString(folder + "/not-a-folder"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(blocked.Save(method, nullptr, &error));
    EXPECT_EQ(Trail().size(), 2U);
    EXPECT_TRUE(Verify().intact);
}

// The TEST_P bodies above run only for a suite that is instantiated; here that is done for both
// database drivers.
INSTANTIATE_FOR_BOTH_DRIVERS(AuditTrailTest);

}  // namespace
