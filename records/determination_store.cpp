/*
 * Keeps determinations in the database through their whole life: created as running, given points
 * while they run, ended once, then evaluated, signed or marked invalid. Points and the end are
 * accepted only while the stored status is 'running'. Evaluations are added with rising numbers
 * rather than replaced; the highest number is the current one, and only its signatures count.
 * Changes other than points are made together with their audit entries, either through RunAudited
 * or in a transaction opened here, so that a failure part way reports one reason. Create,
 * AddEvaluation, Load and List change the caller's output only on success.
 */
#include "records/determination_store.h"

#include <pwd.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QVariant>
#include <cstdlib>
#include <map>

#include "records/audit_trail.h"
#include "records/series.h"

namespace {

// Together with String() this is the only path for text between std::string and the driver: both
// convert through QString as UTF-8, so names and comments in any script come back as they were
// given.
QVariant Text(const std::string& text) {
    return QString::fromStdString(text);
}

// A value that may be missing; a typed null so that either driver binds it as a number.
QVariant Number(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

std::optional<double> OptionalNumber(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

// A NULL column comes back as an empty string. Load relies on it for ended_at, which is NULL until
// Finish sets it, and List for the review step of a row without signatures.
std::string String(const QVariant& value) {
    return value.toString().toStdString();
}

// Binds by position, so the values must stand in the order of the placeholders in the SQL. After
// an exec the positions start again from the first, which lets a prepared query be bound and run
// repeatedly in a loop. Ids are passed as qlonglong because QVariant has no constructor for long,
// which std::int64_t is on 64-bit Linux.
void Bind(QSqlQuery& query, std::initializer_list<QVariant> values) {
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
}

// The false it returns lets a caller write "return Failed(...)" or "return ok || Failed(...)": in
// the second form the message is built only when ok is false. error must not be null.
bool Failed(const std::string& what, const std::string& reason, std::string* error) {
    *error = what + ": " + reason;
    return false;
}

// The audit trail's subject for a determination as well as its name in messages, so entries for id
// 12 all carry "determination 12". Changing the wording would split the trail of existing records
// from that of new ones.
std::string Name(std::int64_t id) {
    return "determination " + std::to_string(id);
}

// With each row's marks: whether it is invalid, and the review steps of its current
// evaluation ('approved' sorts before 'reviewed', so MIN is the furthest step).
constexpr char kSummaryColumns[] =
    "SELECT id, started_at, sample_id, method_name, method_version, status,"
    " (SELECT COUNT(*) FROM invalidations i WHERE i.determination_id = determinations.id),"
    " (SELECT MIN(r.step) FROM reviews r JOIN evaluations e ON e.id = r.evaluation_id"
    " WHERE e.determination_id = determinations.id AND e.number = (SELECT MAX(number)"
    " FROM evaluations l WHERE l.determination_id = determinations.id))"
    " FROM determinations";

// Null means that the account is asked of the system; a function set here takes its place in
// OperatingSystemUser(). It is process-wide and has no lock, so it should be set before other
// threads ask for the user.
std::string (*g_userSource)() = nullptr;

// The results as the audit trail keeps them, in the evaluation's order. A result without a value
// is written as JSON null, not left out and not as 0, so the entry still shows that it was asked
// for.
QJsonObject ResultsDetails(const std::vector<RecordedResult>& results) {
    QJsonArray list;
    for (const RecordedResult& r : results) {
        list.append(
            QJsonObject{{"name", QString::fromStdString(r.name)},
                        {"value", r.value ? QJsonValue(*r.value) : QJsonValue(QJsonValue::Null)},
                        {"unit", QString::fromStdString(r.unit)}});
    }
    return {{"results", list}};
}

}  // namespace

// These words are stored in the status column and read back by StatusFromName, so changing one
// makes existing rows unreadable to Load. 'running' is also written out in the SQL of Create,
// AppendPoint and Finish and must stay the same there.
const char* StatusName(DeterminationStatus status) {
    switch (status) {
        case DeterminationStatus::kRunning:
            return "running";
        case DeterminationStatus::kFinished:
            return "finished";
        case DeterminationStatus::kStopped:
            return "stopped";
        case DeterminationStatus::kFault:
            return "fault";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new status has no name.
    return "running";
}

// Compares with StatusName's own words, so the two cannot drift apart, but a new status must be
// added to this list too. The match is exact: "Finished" gives nothing.
std::optional<DeterminationStatus> StatusFromName(const std::string& name) {
    for (DeterminationStatus status :
         {DeterminationStatus::kRunning, DeterminationStatus::kFinished,
          DeterminationStatus::kStopped, DeterminationStatus::kFault}) {
        if (name == StatusName(status)) {
            return status;
        }
    }
    return std::nullopt;
}

// Stored in the sample_unit column. Load turns "g" back into kG and any other text into kMl, so a
// third unit needs a change in both places.
const char* SampleUnitName(SampleUnit unit) {
    return unit == SampleUnit::kG ? "g" : "ml";
}

// For people and for the "was" detail of a restarted review. The reviews table holds only the
// steps "reviewed" and "approved"; "not reviewed" is the absence of a row there.
const char* ReviewStateName(ReviewState state) {
    switch (state) {
        case ReviewState::kNone:
            return "not reviewed";
        case ReviewState::kReviewed:
            return "reviewed";
        case ReviewState::kApproved:
            return "approved";
    }
    return "not reviewed";
}

void SetOperatingSystemUserSourceForTests(std::string (*source)()) {
    g_userSource = source;
}

// The name that goes with signatures and marks. The effective user's account entry is asked first;
// the USER variable serves only when there is no such entry, as can happen in a container. With
// neither, the result is an empty string, not an error.
std::string OperatingSystemUser() {
    if (g_userSource != nullptr) {
        return g_userSource();
    }
    // getpwuid returns a pointer to storage that a later call may overwrite, so the name is copied
    // into the returned string at once.
    if (const passwd* account = getpwuid(geteuid()); account != nullptr) {
        return account->pw_name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

// Makes a start limit that List can compare with started_at as text. A plain date stays as it is:
// "2026-05-01" sorts before "2026-05-01T00:00:00.000Z", so the whole day is included. A time is
// turned into UTC with milliseconds, so "2026-05-01T10:00:00+02:00" becomes
// "2026-05-01T08:00:00.000Z". On failure *normalised is left alone.
bool NormaliseSince(const std::string& since, std::string* normalised) {
    const QString text = QString::fromStdString(since);
    // Qt's ISO date parser reads the first ten characters and can accept a time after them. The
    // length test sends such text on to the branch for times, where its hours and offset count.
    if (QDate::fromString(text, Qt::ISODate).isValid() && text.size() == 10) {
        *normalised = since;
        return true;
    }
    // Text without an offset is taken as local time by Qt, so the same input can give different
    // UTC limits on machines in different time zones.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return false;
    }
    *normalised = time.toUTC().toString(Qt::ISODateWithMs).toStdString();
    return true;
}

DeterminationStore::DeterminationStore(const Database& db) : m_db(db) {}

bool DeterminationStore::Create(const DeterminationHeader& header, std::int64_t* id,
                                std::string* error) {
    // The statement is prepared and bound here but runs only inside the function given to
    // RunAudited, which holds it by reference.
    QSqlQuery query(m_db.Handle());
    // A new row starts as running, with no end and no fault text: these three are fixed in the SQL
    // and cannot be set through the header. The other 19 columns are placeholders, and the values
    // bound below must keep their order.
    query.prepare(QStringLiteral(
        "INSERT INTO determinations (sample_id, sample_size, sample_unit, comment, method_name,"
        " method_version, method_json, titrant_name, titrant_mol_per_l, titer, blank_ml,"
        " calibration_json, instrument_port, instrument_device, box_identity, program_version,"
        " os_user, started_at, ended_at, status, fault_text, imported)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, 'running', '', ?)"
        " RETURNING id"));
    Bind(query,
         {Text(header.sampleId), Number(header.sampleSize),
          QString::fromLatin1(SampleUnitName(header.sampleUnit)), Text(header.comment),
          Text(header.methodName), header.methodVersion, Text(header.methodJson),
          Text(header.titrantName), Number(header.titrantMolPerL), Number(header.titer),
          Number(header.blankMl), Text(header.calibrationJson), Text(header.instrumentPort),
          Text(header.instrumentDevice), Text(header.boxIdentity), Text(header.programVersion),
          Text(header.osUser), Text(header.startedAt), header.imported ? 1 : 0});
    std::int64_t made = 0;
    std::string reason;
    const bool ok = RunAudited(
        m_db,
        [&](AuditEntry* entry, std::string* why) {
            // An accepted calibration gets its own entry, written before the determination's. If
            // that entry cannot be written the work stops here and no determination is inserted.
            if (!header.calibrationAccepted.empty() &&
                !AppendAuditEntry(m_db,
                                  {.osUser = header.osUser,
                                   .action = "calibration accepted",
                                   .subject = "pH electrode",
                                   .details = header.calibrationAccepted},
                                  why)) {
                return false;
            }
            // ExecQuery gives the reason when the statement fails. When it succeeds but returns no
            // row the reason is still empty, so one is supplied to keep the message from ending in
            // nothing.
            if (!ExecQuery(query, why) || !query.next()) {
                if (why->empty()) {
                    *why = "no id came back";
                }
                return false;
            }
            made = query.value(0).toLongLong();
            // The id has been read, so the RETURNING statement is closed here. SQLite can refuse
            // to commit while a writing statement is still open.
            query.finish();
            entry->action = "determination created";
            entry->subject = Name(made);
            entry->osUser = header.osUser;
            QJsonObject details{{"sample_id", QString::fromStdString(header.sampleId)},
                                {"method", QString::fromStdString(header.methodName)},
                                {"method_version", header.methodVersion},
                                {"imported", header.imported}};
            // The calibration it runs with is accepted for it: the trail keeps which.
            if (!header.calibrationJson.empty()) {
                // A calibration that parses as a JSON object is nested in the details as an
                // object, so its fields stay readable there. Anything else, such as an array or
                // broken text, is kept word for word as a string rather than lost.
                const QJsonDocument calibration =
                    QJsonDocument::fromJson(QByteArray::fromStdString(header.calibrationJson));
                details.insert("calibration",
                               calibration.isObject()
                                   ? QJsonValue(calibration.object())
                                   : QJsonValue(QString::fromStdString(header.calibrationJson)));
            }
            entry->details = AuditDetails(details);
            return true;
        },
        &reason);
    // *id is set only after RunAudited has succeeded, so a caller does not get the id of a row
    // that was not kept.
    if (!ok) {
        return Failed("cannot add a determination to " + m_db.ShownUrl(), reason, error);
    }
    *id = made;
    return true;
}

// Runs once for each measured point, so the prepared statement is kept in m_appendPoint between
// calls. A point gets no audit entry and no transaction of its own here. Load expects the indices
// 0, 1, 2 and so on without a gap, so the caller must count from 0 and not skip one.
bool DeterminationStore::AppendPoint(std::int64_t id, int index, double volumeMl,
                                     double potentialMv, const std::string& readAt,
                                     std::string* error) {
    if (m_appendPoint == nullptr) {
        m_appendPoint = std::make_unique<QSqlQuery>(m_db.Handle());
        // Only a running determination takes points: a finished one's never change.
        if (!m_appendPoint->prepare(QStringLiteral(
                "INSERT INTO points (determination_id, point_index, volume_ml, potential_mv,"
                " read_at) SELECT id, CAST(? AS INTEGER), CAST(? AS DOUBLE PRECISION),"
                " CAST(? AS DOUBLE PRECISION), CAST(? AS TEXT) FROM determinations"
                " WHERE id = ? AND status = 'running'"))) {
            // The error text is copied before the query is destroyed. The reset leaves
            // m_appendPoint null, so the next call prepares again instead of running a statement
            // that was never prepared.
            const std::string reason = m_appendPoint->lastError().text().toStdString();
            m_appendPoint.reset();
            return Failed("cannot record points in " + m_db.ShownUrl(), reason, error);
        }
    }
    QSqlQuery& query = *m_appendPoint;
    // The id comes last because its placeholder is in the WHERE clause, after the four values of
    // the select list.
    Bind(query, {index, volumeMl, potentialMv, Text(readAt), qlonglong{id}});
    std::string reason;
    if (!ExecQuery(query, &reason)) {
        return Failed("cannot record point " + std::to_string(index) + " of " + Name(id), reason,
                      error);
    }
    // The count has to be read before finish(), since an inactive query reports -1. Zero means
    // that the SELECT found no running determination with this id: it has ended or does not exist,
    // and nothing was inserted. That is no SQL error, so it must be tested for.
    const int rows = query.numRowsAffected();
    query.finish();
    if (rows != 1) {
        return Failed("cannot record point " + std::to_string(index) + " of " + Name(id),
                      "it is not a running determination", error);
    }
    return true;
}

// Moves a determination from running to finished, stopped or fault, once. The condition on the
// status is in the UPDATE itself, so a second call changes no row and fails instead of overwriting
// the first end.
bool DeterminationStore::Finish(std::int64_t id, DeterminationStatus status,
                                const std::string& faultText, const std::string& endedAt,
                                std::string* error) {
    if (status == DeterminationStatus::kRunning) {
        return Failed("cannot end " + Name(id), "running is not an end", error);
    }
    QSqlQuery query(m_db.Handle());
    query.prepare(
        QStringLiteral("UPDATE determinations SET status = ?, fault_text = ?, ended_at = ?"
                       " WHERE id = ? AND status = 'running'"));
    // The fault column is filled only for kFault. Ending as stopped with a text stores an empty
    // string, so a fault text in the row goes with the fault status.
    Bind(query, {QString::fromLatin1(StatusName(status)),
                 Text(status == DeterminationStatus::kFault ? faultText : std::string()),
                 Text(endedAt), qlonglong{id}});
    std::string reason;
    const bool ok = RunAudited(
        m_db,
        [&](AuditEntry* entry, std::string* why) {
            if (!ExecQuery(query, why)) {
                return false;
            }
            // An UPDATE that matches nothing still succeeds as SQL. Returning false here keeps an
            // end that did not happen out of the audit trail.
            if (query.numRowsAffected() != 1) {
                *why = "it is not a running determination";
                return false;
            }
            entry->action = "determination ended";
            entry->subject = Name(id);
            entry->details = AuditDetails({{"status", QString::fromLatin1(StatusName(status))},
                                           {"fault", QString::fromStdString(faultText)}});
            return true;
        },
        &reason);
    if (!ok) {
        return Failed("cannot end " + Name(id), reason, error);
    }
    return true;
}

// Adds the evaluation, its endpoints and results and the audit entries in one transaction. Each
// step runs only while ok is true, and the first failure keeps its reason and leads to the
// rollback at the end. Earlier evaluations are not touched. *number is set after the commit.
bool DeterminationStore::AddEvaluation(std::int64_t id, const Evaluation& evaluation, int* number,
                                       std::string* error) {
    QSqlDatabase handle = m_db.Handle();
    const std::string what = "cannot add an evaluation to " + Name(id);
    if (!handle.transaction()) {
        return Failed(what, handle.lastError().text().toStdString(), error);
    }
    std::string reason;
    bool ok = true;
    int next = 0;
    std::int64_t evaluationId = 0;
    {
        QSqlQuery count(handle);
        // One query answers two questions: whether the determination exists and its highest
        // evaluation number. COALESCE turns the NULL of an empty set into 0, so the first
        // evaluation becomes number 1, and after 1 and 2 the next is 3.
        count.prepare(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM determinations WHERE id = ?),"
            " (SELECT COALESCE(MAX(number), 0) FROM evaluations WHERE determination_id = ?)"));
        Bind(count, {qlonglong{id}, qlonglong{id}});
        ok = ExecQuery(count, &reason) && count.next();
        if (ok && count.value(0).toInt() != 1) {
            ok = false;
            reason = "there is no such determination";
        }
        next = ok ? count.value(1).toInt() + 1 : 0;
    }
    ReviewState previousState = ReviewState::kNone;
    if (ok) {
        std::int64_t current = 0;
        std::optional<Signature> reviewed;
        std::optional<Signature> approved;
        // Must come before the INSERT. CurrentReview looks at the evaluation with the highest
        // number, so afterwards it would find the new one, which has no signatures, and the
        // restarted review would go unrecorded.
        ok = CurrentReview(id, &current, &reviewed, &approved, &reason);
        previousState = approved ? ReviewState::kApproved
                                 : (reviewed ? ReviewState::kReviewed : ReviewState::kNone);
    }
    if (ok) {
        QSqlQuery insert(handle);
        insert.prepare(QStringLiteral(
            "INSERT INTO evaluations (determination_id, number, created_at, os_user, reason,"
            " options_json) VALUES (?, ?, ?, ?, ?, ?) RETURNING id"));
        Bind(insert, {qlonglong{id}, next, Text(evaluation.createdAt), Text(evaluation.osUser),
                      Text(evaluation.reason), Text(evaluation.optionsJson)});
        ok = ExecQuery(insert, &reason) && insert.next();
        // The database's own key of the new row, which endpoints and results refer to. It is not
        // the number counted within the determination that the caller gets back.
        evaluationId = ok ? insert.value(0).toLongLong() : 0;
    }
    if (ok) {
        QSqlQuery endpoint(handle);
        endpoint.prepare(QStringLiteral(
            "INSERT INTO endpoints (evaluation_id, number, volume_ml, potential_mv, ph)"
            " VALUES (?, ?, ?, ?, ?)"));
        // The statement is prepared once and bound anew for each endpoint. The endpoint keeps the
        // number it was given; ph is NULL when it has none.
        for (const RecordedEndpoint& ep : evaluation.endpoints) {
            if (!ok) {
                break;
            }
            Bind(endpoint,
                 {qlonglong{evaluationId}, ep.number, ep.volumeMl, ep.potentialMv, Number(ep.ph)});
            ok = ExecQuery(endpoint, &reason);
        }
    }
    if (ok) {
        QSqlQuery result(handle);
        result.prepare(QStringLiteral(
            "INSERT INTO results (evaluation_id, number, name, value, unit, decimals)"
            " VALUES (?, ?, ?, ?, ?, ?)"));
        int position = 0;
        for (const RecordedResult& r : evaluation.results) {
            if (!ok) {
                break;
            }
            // Results are numbered 1, 2, 3 by their place in the vector, because LoadEvaluations
            // and CurrentResults sort by this number. A result without a value is still stored,
            // with NULL, and so keeps its place.
            Bind(result, {qlonglong{evaluationId}, ++position, Text(r.name), Number(r.value),
                          Text(r.unit), r.decimals});
            ok = ExecQuery(result, &reason);
        }
    }
    if (ok) {
        QJsonObject details = ResultsDetails(evaluation.results);
        details.insert("number", next);
        // Written before the commit: if the entry cannot be added, the evaluation is rolled back
        // with it, and no evaluation exists that the trail does not mention.
        ok = AppendAuditEntry(m_db,
                              {.osUser = evaluation.osUser,
                               .action = "evaluation added",
                               .subject = Name(id),
                               .details = AuditDetails(details),
                               .reason = evaluation.reason},
                              &reason);
    }
    // Nothing is deleted from reviews. The old signatures stay with the evaluation they were given
    // for and stop counting because that one is no longer current; this entry records the change.
    // An evaluation that was not signed needs none.
    if (ok && previousState != ReviewState::kNone) {
        // The signatures belong to the evaluation before: this one is not reviewed yet.
        ok = AppendAuditEntry(
            m_db,
            {.osUser = evaluation.osUser,
             .action = "review restarted",
             .subject = Name(id),
             .details = AuditDetails({{"was", QString::fromLatin1(ReviewStateName(previousState))},
                                      {"evaluation", next}})},
            &reason);
    }
    // A series signed with this determination's results as they were is not signed now.
    ok = ok && RestartSeriesReviewOf(m_db, id, evaluation.osUser, "evaluation added", &reason);
    // A commit can fail after every statement has succeeded, so it counts as one more step: its
    // reason is kept and the rollback below ends the transaction.
    if (ok && !handle.commit()) {
        ok = false;
        reason = handle.lastError().text().toStdString();
    }
    if (!ok) {
        handle.rollback();
        return Failed(what, reason, error);
    }
    *number = next;
    return true;
}

// Builds the determination in a local object and moves it out at the end, so *determination is
// unchanged after a failure. With withPoints false the points are left empty and are not checked
// for gaps. Evaluations come in the order of their numbers, so the last is the current one.
bool DeterminationStore::Load(std::int64_t id, Determination* determination, std::string* error,
                              bool withPoints) {
    const std::string what = "cannot read " + Name(id);
    std::string reason;
    Determination loaded;
    {
        QSqlQuery query(m_db.Handle());
        query.prepare(QStringLiteral(
            "SELECT sample_id, sample_size, sample_unit, comment, method_name, method_version,"
            " method_json, titrant_name, titrant_mol_per_l, titer, blank_ml, calibration_json,"
            " instrument_port, instrument_device, box_identity, program_version, os_user,"
            " started_at, ended_at, status, fault_text, imported FROM determinations"
            " WHERE id = ?"));
        query.addBindValue(qlonglong{id});
        if (!ExecQuery(query, &reason)) {
            return Failed(what, reason, error);
        }
        if (!query.next()) {
            *error = "there is no " + Name(id) + " in " + m_db.ShownUrl();
            return false;
        }
        DeterminationHeader& h = loaded.header;
        // Columns are read by position: each c++ takes the next name in the SELECT above. A column
        // added or moved there must be added or moved at the same place here, or the values after
        // it land in the wrong fields.
        int c = 0;
        h.sampleId = String(query.value(c++));
        h.sampleSize = OptionalNumber(query.value(c++));
        h.sampleUnit = String(query.value(c++)) == "g" ? SampleUnit::kG : SampleUnit::kMl;
        h.comment = String(query.value(c++));
        h.methodName = String(query.value(c++));
        h.methodVersion = query.value(c++).toInt();
        h.methodJson = String(query.value(c++));
        h.titrantName = String(query.value(c++));
        h.titrantMolPerL = OptionalNumber(query.value(c++));
        h.titer = OptionalNumber(query.value(c++));
        h.blankMl = OptionalNumber(query.value(c++));
        h.calibrationJson = String(query.value(c++));
        h.instrumentPort = String(query.value(c++));
        h.instrumentDevice = String(query.value(c++));
        h.boxIdentity = String(query.value(c++));
        h.programVersion = String(query.value(c++));
        h.osUser = String(query.value(c++));
        h.startedAt = String(query.value(c++));
        loaded.endedAt = String(query.value(c++));
        const std::string status = String(query.value(c++));
        loaded.faultText = String(query.value(c++));
        h.imported = query.value(c++).toInt() != 0;
        const std::optional<DeterminationStatus> known = StatusFromName(status);
        // A status this program does not know stops the reading. Treating it as running or
        // finished could present the record as something it is not.
        if (!known) {
            return Failed(what, "unknown status '" + status + "'", error);
        }
        loaded.status = *known;
    }
    if (withPoints) {
        QSqlQuery points(m_db.Handle());
        points.setForwardOnly(true);
        points.prepare(
            QStringLiteral("SELECT point_index, volume_ml, potential_mv, read_at FROM points"
                           " WHERE determination_id = ? ORDER BY point_index"));
        points.addBindValue(qlonglong{id});
        if (!ExecQuery(points, &reason)) {
            return Failed(what, reason, error);
        }
        while (points.next()) {
            // The points are appended in order from 0, so a gap is damage, not a choice.
            if (points.value(0).toLongLong() != static_cast<qlonglong>(loaded.points.size())) {
                return Failed(what, "point " + std::to_string(loaded.points.size()) + " is missing",
                              error);
            }
            loaded.points.push_back(
                {points.value(1).toDouble(), points.value(2).toDouble(), String(points.value(3))});
        }
    }
    if (!LoadEvaluations(id, &loaded.evaluations, &reason) || !LoadMarks(id, &loaded, &reason)) {
        return Failed(what, reason, error);
    }
    loaded.id = id;
    *determination = std::move(loaded);
    return true;
}

// Reads the evaluations first and then fills in their endpoints and results. ids and *evaluations
// run in parallel, so the vector must be empty on entry: earlier elements would shift the pairs.
// After a failure it may be partly filled, which Load hides by passing its local object.
bool DeterminationStore::LoadEvaluations(std::int64_t id, std::vector<Evaluation>* evaluations,
                                         std::string* error) {
    std::vector<std::int64_t> ids;
    {
        QSqlQuery query(m_db.Handle());
        query.prepare(QStringLiteral(
            "SELECT id, number, created_at, os_user, reason, options_json FROM evaluations"
            " WHERE determination_id = ? ORDER BY number"));
        query.addBindValue(qlonglong{id});
        if (!ExecQuery(query, error)) {
            return false;
        }
        while (query.next()) {
            ids.push_back(query.value(0).toLongLong());
            evaluations->push_back({query.value(1).toInt(),
                                    String(query.value(2)),
                                    String(query.value(3)),
                                    String(query.value(4)),
                                    String(query.value(5)),
                                    {},
                                    {}});
        }
    }
    QSqlQuery endpoints(m_db.Handle());
    endpoints.prepare(QStringLiteral(
        "SELECT number, volume_ml, potential_mv, ph FROM endpoints WHERE evaluation_id = ?"
        " ORDER BY number"));
    QSqlQuery results(m_db.Handle());
    results.prepare(
        QStringLiteral("SELECT name, value, unit, decimals FROM results WHERE evaluation_id = ?"
                       " ORDER BY number"));
    // The two statements are prepared once and run again for each evaluation with another id, so a
    // determination with three evaluations costs six small queries here.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Evaluation& evaluation = (*evaluations)[i];
        endpoints.addBindValue(qlonglong{ids[i]});
        if (!ExecQuery(endpoints, error)) {
            return false;
        }
        while (endpoints.next()) {
            evaluation.endpoints.push_back(
                {endpoints.value(0).toInt(), endpoints.value(1).toDouble(),
                 endpoints.value(2).toDouble(), OptionalNumber(endpoints.value(3))});
        }
        results.addBindValue(qlonglong{ids[i]});
        if (!ExecQuery(results, error)) {
            return false;
        }
        while (results.next()) {
            evaluation.results.push_back({String(results.value(0)),
                                          OptionalNumber(results.value(1)),
                                          String(results.value(2)), results.value(3).toInt()});
        }
    }
    return true;
}

// Adds the current evaluation's results to rows that List has already read. A determination
// without an evaluation matches nothing and keeps an empty list. Results are appended, so rows
// must come in with none.
bool DeterminationStore::CurrentResults(std::vector<DeterminationSummary>& rows,
                                        std::string* error) {
    // Without rows the condition would read "IN ()", which PostgreSQL rejects as a syntax error.
    if (rows.empty()) {
        return true;
    }
    // One query for every row: a round trip each would cost a server more than the list.
    // The SQL holds one placeholder per row and nothing else of theirs.
    QStringList marks;
    // Three rows give "?, ?, ?". The ids are bound below in a loop over the same rows, so the
    // counts agree.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        marks << QStringLiteral("?");
    }
    QSqlQuery query(m_db.Handle());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT e.determination_id, r.name, r.value, r.unit, r.decimals"
                                 " FROM evaluations e JOIN results r ON r.evaluation_id = e.id"
                                 " WHERE e.determination_id IN (%1) AND e.number ="
                                 " (SELECT MAX(number) FROM evaluations l"
                                 " WHERE l.determination_id = e.determination_id)"
                                 " ORDER BY e.determination_id, r.number")
                      .arg(marks.join(QStringLiteral(", "))));
    std::map<std::int64_t, DeterminationSummary*> byId;
    for (DeterminationSummary& row : rows) {
        query.addBindValue(qlonglong{row.id});
        // The map points into the vector, so rows must not grow or be reordered until the results
        // have been handed out.
        byId[row.id] = &row;
    }
    if (!ExecQuery(query, error)) {
        return false;
    }
    while (query.next()) {
        const auto found = byId.find(query.value(0).toLongLong());
        if (found != byId.end()) {
            found->second->results.push_back({String(query.value(1)),
                                              OptionalNumber(query.value(2)),
                                              String(query.value(3)), query.value(4).toInt()});
        }
    }
    return true;
}

// Filters that are set are joined with AND; an empty filter sets no condition. Newest come first,
// and the id decides between equal start times so that the order is stable. *rows is replaced only
// when both the list and its results have been read.
bool DeterminationStore::List(const DeterminationFilter& filter,
                              std::vector<DeterminationSummary>* rows, std::string* error) {
    const std::string what = "cannot list the determinations in " + m_db.ShownUrl();
    // The SQL is made of these fixed pieces only; every value the user gave is bound.
    QString sql = QString::fromLatin1(kSummaryColumns);
    // conditions and values grow together: each placeholder added to the SQL needs its value
    // appended at the same moment, because they are bound by position.
    QStringList conditions;
    QVariantList values;
    if (!filter.methodName.empty()) {
        conditions << QStringLiteral("method_name = ?");
        values << Text(filter.methodName);
    }
    if (!filter.sampleId.empty()) {
        conditions << QStringLiteral("sample_id = ?");
        values << Text(filter.sampleId);
    }
    if (!filter.since.empty()) {
        std::string since;
        if (!NormaliseSince(filter.since, &since)) {
            *error = "'" + filter.since + "' is not a date (2026-05-01) or an ISO 8601 time";
            return false;
        }
        conditions << QStringLiteral("started_at >= ?");
        values << Text(since);
    }
    if (!filter.text.empty()) {
        QString pattern = QString::fromStdString(filter.text);
        // The text is searched for literally, so LIKE's own signs are escaped. The backslash goes
        // first: done later, it would double the ones just added for % and _. A filter of "5%_a"
        // becomes "5\%\_a", and with the outer signs "%5\%\_a%", which finds it anywhere in a
        // field.
        pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        pattern.replace(QLatin1Char('%'), QStringLiteral("\\%"));
        pattern.replace(QLatin1Char('_'), QStringLiteral("\\_"));
        pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
        // Any case: SQLite's LIKE folds ASCII letters by itself (its LOWER folds no more),
        // PostgreSQL's ILIKE folds every letter; no LOWER() per row on either.
        const QString like = m_db.Kind() == DatabaseUrl::Kind::kSqlite ? QStringLiteral("LIKE")
                                                                       : QStringLiteral("ILIKE");
        conditions << QStringLiteral(
                          "(sample_id %1 ? ESCAPE '\\' OR comment %1 ? ESCAPE '\\' OR"
                          " method_name %1 ? ESCAPE '\\')")
                          .arg(like);
        // Once for each of the three columns: every placeholder takes its own value, even when the
        // text is the same.
        values << pattern << pattern << pattern;
    }
    if (!conditions.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    }
    // A text filter reads every row whatever the order. Walking the time index backwards would
    // add a lookup per row, which costs SQLite twice a scan and a sort of the few that match;
    // the unary plus keeps SQLite off that index (PostgreSQL chooses by its statistics).
    const bool scan = !filter.text.empty() && m_db.Kind() == DatabaseUrl::Kind::kSqlite;
    sql += scan ? QStringLiteral(" ORDER BY +started_at DESC, id DESC")
                : QStringLiteral(" ORDER BY started_at DESC, id DESC");
    // A limit of zero or less means no limit. Its placeholder is the last in the SQL, so its value
    // is appended last.
    if (filter.limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << filter.limit;
    }
    std::vector<DeterminationSummary> found;
    std::string reason;
    {
        QSqlQuery query(m_db.Handle());
        query.setForwardOnly(true);
        query.prepare(sql);
        for (const QVariant& value : values) {
            query.addBindValue(value);
        }
        if (!ExecQuery(query, &reason)) {
            return Failed(what, reason, error);
        }
        while (query.next()) {
            DeterminationSummary row;
            row.id = query.value(0).toLongLong();
            row.startedAt = String(query.value(1));
            row.sampleId = String(query.value(2));
            row.methodName = String(query.value(3));
            row.methodVersion = query.value(4).toInt();
            // A status this program does not know is shown as running here, so one odd row does
            // not hide the whole list; Load refuses the same row.
            row.status =
                StatusFromName(String(query.value(5))).value_or(DeterminationStatus::kRunning);
            row.invalid = query.value(6).toInt() > 0;
            const std::string step = String(query.value(7));
            // NULL, for a current evaluation without signatures or no evaluation at all, was read
            // as an empty string and falls through to kNone.
            row.review = step == "approved"   ? ReviewState::kApproved
                         : step == "reviewed" ? ReviewState::kReviewed
                                              : ReviewState::kNone;
            found.push_back(std::move(row));
        }
    }
    // Runs after the block above has closed the list query, since it runs a query of its own on
    // the same database.
    if (!CurrentResults(found, &reason)) {
        return Failed(what, reason, error);
    }
    *rows = std::move(found);
    return true;
}

// Fills in what is recorded beside the determination rather than in its row. No invalidations row
// leaves invalidation empty, which means valid. The signatures are those of the current
// evaluation; the evaluation id is not needed here and is dropped.
bool DeterminationStore::LoadMarks(std::int64_t id, Determination* determination,
                                   std::string* error) {
    QSqlQuery query(m_db.Handle());
    query.prepare(QStringLiteral(
        "SELECT invalidated_at, os_user, reason FROM invalidations WHERE determination_id = ?"));
    query.addBindValue(qlonglong{id});
    if (!ExecQuery(query, error)) {
        return false;
    }
    if (query.next()) {
        determination->invalidation =
            Invalidation{String(query.value(0)), String(query.value(1)), String(query.value(2))};
    }
    std::int64_t current = 0;
    return CurrentReview(id, &current, &determination->reviewed, &determination->approved, error);
}

// Finds the evaluation with the highest number and the signatures given for it. All three outputs
// are cleared first, so nothing from an earlier call remains. Signatures of earlier evaluations
// are not looked at: if number 1 was approved and number 2 was added since, both come back empty.
bool DeterminationStore::CurrentReview(std::int64_t id, std::int64_t* evaluationId,
                                       std::optional<Signature>* reviewed,
                                       std::optional<Signature>* approved, std::string* error) {
    *evaluationId = 0;
    reviewed->reset();
    approved->reset();
    QSqlQuery current(m_db.Handle());
    current.prepare(
        QStringLiteral("SELECT id FROM evaluations WHERE determination_id = ? ORDER BY number DESC"
                       " LIMIT 1"));
    current.addBindValue(qlonglong{id});
    if (!ExecQuery(current, error)) {
        return false;
    }
    if (!current.next()) {
        // Having no evaluation is not an error: the id stays 0, and Sign takes that 0 as "nothing
        // to sign".
        return true;
    }
    *evaluationId = current.value(0).toLongLong();
    QSqlQuery steps(m_db.Handle());
    steps.prepare(QStringLiteral(
        "SELECT step, signed_at, os_user, comment FROM reviews WHERE evaluation_id = ?"));
    steps.addBindValue(qlonglong{*evaluationId});
    if (!ExecQuery(steps, error)) {
        return false;
    }
    while (steps.next()) {
        const Signature signature{String(steps.value(1)), String(steps.value(2)),
                                  String(steps.value(3))};
        (String(steps.value(0)) == "approved" ? *approved : *reviewed) = signature;
    }
    return true;
}

// The common gate of Invalidate and Sign: the determination must exist and must not be marked
// invalid. The caller gives the wording for the second case, "already" when marking and a plain
// refusal when signing. Both call it within the same unit of work as their INSERT.
bool DeterminationStore::CheckValid(std::int64_t id, const char* invalidText,
                                    std::string* problem) {
    QSqlQuery check(m_db.Handle());
    check.prepare(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM determinations WHERE id = ?),"
                       " (SELECT COUNT(*) FROM invalidations WHERE determination_id = ?)"));
    Bind(check, {qlonglong{id}, qlonglong{id}});
    if (!ExecQuery(check, problem) || !check.next()) {
        return false;
    }
    if (check.value(0).toInt() != 1) {
        *problem = "there is no such determination";
        return false;
    }
    if (check.value(1).toInt() != 0) {
        *problem = invalidText;
        return false;
    }
    return true;
}

// The mark is a row of its own; the determination, its points and its evaluations stay as they
// are. A reason is required, and a second mark is refused. The transaction holds the mark, its
// audit entry and the restart of a series review together.
bool DeterminationStore::Invalidate(std::int64_t id, const std::string& reason,
                                    std::string* error) {
    const std::string what = "cannot mark " + Name(id) + " invalid";
    if (reason.empty()) {
        return Failed(what, "a reason is needed", error);
    }
    const std::string user = OperatingSystemUser();
    QSqlDatabase handle = m_db.Handle();
    if (!handle.transaction()) {
        return Failed(what, handle.lastError().text().toStdString(), error);
    }
    std::string why;
    bool ok = CheckValid(id, "it is marked invalid already", &why);
    if (ok) {
        QSqlQuery insert(handle);
        insert.prepare(
            QStringLiteral("INSERT INTO invalidations (determination_id, invalidated_at,"
                           " os_user, reason) VALUES (?, ?, ?, ?)"));
        Bind(insert, {qlonglong{id}, Text(IsoUtcNow()), Text(user), Text(reason)});
        ok = ExecQuery(insert, &why);
    }
    ok = ok && AppendAuditEntry(m_db,
                                {.osUser = user,
                                 .action = "determination invalidated",
                                 .subject = Name(id),
                                 .reason = reason},
                                &why);
    // A series signed with this determination among its results is not signed now.
    ok = ok && RestartSeriesReviewOf(m_db, id, user, "determination invalidated", &why);
    if (ok && !handle.commit()) {
        ok = false;
        why = handle.lastError().text().toStdString();
    }
    if (!ok) {
        handle.rollback();
    }
    // The rollback comes first and the message after it, with the reason kept in why from the step
    // that failed.
    return ok || Failed(what, why, error);
}

bool DeterminationStore::Review(std::int64_t id, const std::string& comment, std::string* error) {
    return Sign(id, "reviewed", comment, error);
}

bool DeterminationStore::Approve(std::int64_t id, const std::string& comment, std::string* error) {
    return Sign(id, "approved", comment, error);
}

// Signs the current evaluation with one of two steps, stored under the words "reviewed" and
// "approved" that CurrentReview and List look for. The order is fixed: one review, then one
// approval by someone else, then nothing more until a new evaluation is added. The rules are
// checked inside the audited work, just before the INSERT.
bool DeterminationStore::Sign(std::int64_t id, const char* step, const std::string& comment,
                              std::string* error) {
    const bool approving = std::string(step) == "approved";
    const std::string what =
        std::string(approving ? "cannot approve " : "cannot review ") + Name(id);
    const std::string user = OperatingSystemUser();
    std::string why;
    const bool ok = RunAudited(
        m_db,
        [&](AuditEntry* entry, std::string* problem) {
            if (!CheckValid(id, "it is marked invalid", problem)) {
                return false;
            }
            std::int64_t evaluationId = 0;
            std::optional<Signature> reviewed;
            std::optional<Signature> approved;
            if (!CurrentReview(id, &evaluationId, &reviewed, &approved, problem)) {
                return false;
            }
            if (evaluationId == 0) {
                *problem = "it has no evaluation to sign";
                return false;
            }
            // Applies to both steps: after an approval neither another review nor another approval
            // is taken.
            if (approved) {
                *problem = "it was approved already by " + approved->osUser;
                return false;
            }
            if (!approving && reviewed) {
                *problem = "it was reviewed already by " + reviewed->osUser;
                return false;
            }
            // From here on an approval has a review to look at, so the next test may read
            // reviewed->osUser.
            if (approving && !reviewed) {
                *problem = "it has not been reviewed";
                return false;
            }
            // Two people must sign: if "anna" reviewed it, an approval by "anna" is refused and
            // one by "ben" is taken. The names are compared exactly as OperatingSystemUser() gave
            // them.
            if (approving && reviewed->osUser == user) {
                *problem = "it was reviewed by " + user + ": a second person must approve it";
                return false;
            }
            QSqlQuery insert(m_db.Handle());
            insert.prepare(
                QStringLiteral("INSERT INTO reviews (evaluation_id, step, signed_at, os_user,"
                               " comment) VALUES (?, ?, ?, ?, ?)"));
            Bind(insert, {qlonglong{evaluationId}, QString::fromLatin1(step), Text(IsoUtcNow()),
                          Text(user), Text(comment)});
            if (!ExecQuery(insert, problem)) {
                return false;
            }
            // The trail names the evaluation by its number within the determination, as
            // AddEvaluation does, not by the database key that CurrentReview returns.
            QSqlQuery number(m_db.Handle());
            number.prepare(QStringLiteral("SELECT number FROM evaluations WHERE id = ?"));
            number.addBindValue(qlonglong{evaluationId});
            if (!ExecQuery(number, problem) || !number.next()) {
                return false;
            }
            // The entry is filled in only once every check and the INSERT have succeeded, and its
            // user is the same value that was stored with the signature.
            entry->osUser = user;
            entry->action = approving ? "determination approved" : "determination reviewed";
            entry->subject = Name(id);
            entry->details = AuditDetails({{"evaluation", number.value(0).toInt()},
                                           {"comment", QString::fromStdString(comment)}});
            return true;
        },
        &why);
    return ok || Failed(what, why, error);
}
