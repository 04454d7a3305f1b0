/*
 * Stores titrants and the titers assigned to them, and decides whether a titer may still be used.
 * Create and Assign write a record together with its audit entry, while Find, List and History
 * only read. A new titer is added as a further row beside the earlier ones, so History returns
 * them oldest first, in the order of their ids. TiterRefusal works on values its caller has
 * already loaded and touches no database. Times are handled as UTC text, which is compared and
 * stored as it stands.
 */
#include "records/titrant.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>
#include <cstdio>

#include "records/audit_trail.h"
#include "records/determination.h"

namespace {

QVariant Text(const std::string& text) {
    return QString::fromStdString(text);
}

std::string String(const QVariant& value) {
    return value.toString().toStdString();
}

// Always returns false, so a caller can set the message and leave in one statement.
bool Failed(const std::string& what, const std::string& reason, std::string* error) {
    *error = what + ": " + reason;
    return false;
}

// TitrantFrom reads these columns by index, so a change of their order must be made in both
// places. The text ends after the table name because Find and List append their own clause.
constexpr char kTitrantColumns[] =
    "SELECT id, name, nominal_mol_per_l, expiry_days, rsd_limit_percent, created_at, os_user"
    " FROM titrants";

Titrant TitrantFrom(const QSqlQuery& query) {
    Titrant titrant;
    titrant.id = query.value(0).toLongLong();
    titrant.name = String(query.value(1));
    titrant.nominalMolPerL = query.value(2).toDouble();
    titrant.expiryDays = query.value(3).toInt();
    titrant.rsdLimitPercent = query.value(4).toDouble();
    titrant.createdAt = String(query.value(5));
    titrant.osUser = String(query.value(6));
    return titrant;
}

}  // namespace

// Text that does not parse gives an invalid QDateTime and so an empty string, which sorts before
// every time: TiterRefusal would treat such an expiry as passed.
std::string IsoUtcAfterDays(const std::string& time, int days) {
    QDateTime when = QDateTime::fromString(QString::fromStdString(time), Qt::ISODateWithMs);
    // Marks the clock reading as UTC without converting it, so time has to be UTC already. Added
    // days then keep the time of day, with no daylight saving shift.
    when.setTimeSpec(Qt::UTC);
    return when.addDays(days).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
}

// An empty string means the titer can be used. The checks run from missing to expired to RSD, and
// the first that applies gives the reason. A titer that expires exactly at now is refused.
std::string TiterRefusal(const Titrant& titrant, const std::optional<TiterAssignment>& current,
                         const std::string& now) {
    if (!current) {
        return "the titrant '" + titrant.name + "' has no titer assigned (quorvane-cli titrant " +
               "assign)";
    }
    // ISO 8601 UTC text in one form: text order is time order.
    if (current->expiresAt <= now) {
        // The stored expiresAt decides; expiryDays only goes into the message.
        return "the titer of '" + titrant.name + "' assigned " + current->assignedAt + " expired " +
               current->expiresAt + " (after " + std::to_string(titrant.expiryDays) +
               " days): determine it again";
    }
    // A titer without an RSD passes this check, and so does one exactly at the limit: 0.5 against
    // 0.5 is accepted.
    if (current->rsdPercent && *current->rsdPercent > titrant.rsdLimitPercent) {
        char text[96];
        std::snprintf(text, sizeof text, "%.3f %% is over the titrant's limit of %.3f %%",
                      *current->rsdPercent, titrant.rsdLimitPercent);
        return "the titer of '" + titrant.name + "': the RSD of its replicates, " + text;
    }
    return {};
}

// Looks the name up first so that a duplicate gets a readable reason instead of a database error.
// *id is written only on success.
bool TitrantStore::Create(const Titrant& titrant, std::int64_t* id, std::string* error) {
    Titrant existing;
    bool found = false;
    if (!Find(titrant.name, &existing, &found, error)) {
        return false;
    }
    if (found) {
        return Failed("titrant '" + titrant.name + "'", "exists already", error);
    }
    QSqlQuery query(m_db.Handle());
    query.prepare(QStringLiteral(
        "INSERT INTO titrants (name, nominal_mol_per_l, expiry_days, rsd_limit_percent,"
        " created_at, os_user) VALUES (?, ?, ?, ?, ?, ?) RETURNING id"));
    query.addBindValue(Text(titrant.name));
    query.addBindValue(titrant.nominalMolPerL);
    query.addBindValue(titrant.expiryDays);
    query.addBindValue(titrant.rsdLimitPercent);
    // The time and user are taken here; createdAt, osUser and id of the titrant passed in are
    // ignored. Assign differs: it stores the time and user its caller supplies.
    query.addBindValue(Text(IsoUtcNow()));
    query.addBindValue(Text(OperatingSystemUser()));
    std::string reason;
    std::int64_t made = 0;
    const bool ok = RunAudited(
        m_db,
        [&](AuditEntry* entry, std::string* why) {
            // The insert can run without error and still yield no row; why is then empty and needs
            // a text of its own.
            if (!ExecQuery(query, why) || !query.next()) {
                if (why->empty()) {
                    *why = "no id came back";
                }
                return false;
            }
            made = query.value(0).toLongLong();
            // With RETURNING the insert stays active after its row is read, so it is ended before
            // more work follows on the same connection.
            query.finish();
            entry->action = "titrant created";
            entry->subject = "titrant " + titrant.name;
            entry->details =
                AuditDetails(QJsonObject{{"mol_per_l", titrant.nominalMolPerL},
                                         {"expiry_days", titrant.expiryDays},
                                         {"rsd_limit_percent", titrant.rsdLimitPercent}});
            return true;
        },
        &reason);
    if (!ok) {
        return Failed("titrant '" + titrant.name + "'", reason, error);
    }
    *id = made;
    return true;
}

// A name that is not there is no error: the call returns true with *found false and leaves
// *titrant as it was.
bool TitrantStore::Find(const std::string& name, Titrant* titrant, bool* found,
                        std::string* error) {
    QSqlQuery query(m_db.Handle());
    query.prepare(QString::fromLatin1(kTitrantColumns) + QStringLiteral(" WHERE name = ?"));
    query.addBindValue(Text(name));
    std::string reason;
    if (!ExecQuery(query, &reason)) {
        return Failed("titrant '" + name + "'", reason, error);
    }
    *found = query.next();
    if (*found) {
        *titrant = TitrantFrom(query);
    }
    return true;
}

bool TitrantStore::List(std::vector<Titrant>* titrants, std::string* error) {
    QSqlQuery query(m_db.Handle());
    query.setForwardOnly(true);
    query.prepare(QString::fromLatin1(kTitrantColumns) + QStringLiteral(" ORDER BY name"));
    std::string reason;
    if (!ExecQuery(query, &reason)) {
        return Failed("titrants", reason, error);
    }
    // Cleared only after the query ran, so a failed call leaves the caller's list untouched.
    titrants->clear();
    while (query.next()) {
        titrants->push_back(TitrantFrom(query));
    }
    return true;
}

// The join gives one row per source determination, and these are folded back into one assignment
// each. The sort by a.id is essential, as it keeps an assignment's rows together.
bool TitrantStore::History(std::int64_t titrantId, std::vector<TiterAssignment>* history,
                           std::string* error) {
    QSqlQuery query(m_db.Handle());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT a.id, a.titer, a.replicates, a.rsd_percent, a.assigned_at, a.expires_at,"
        " a.assigned_by, s.determination_id FROM titer_assignments a"
        " LEFT JOIN titer_sources s ON s.assignment_id = a.id WHERE a.titrant_id = ?"
        " ORDER BY a.id, s.determination_id"));
    query.addBindValue(qlonglong{titrantId});
    std::string reason;
    if (!ExecQuery(query, &reason)) {
        return Failed("titrant " + std::to_string(titrantId), reason, error);
    }
    history->clear();
    while (query.next()) {
        const std::int64_t id = query.value(0).toLongLong();
        // A new id opens a new entry. Rows (1, 4), (1, 5), (2, NULL) become assignment 1 with
        // determinations 4 and 5, and assignment 2 with none.
        if (history->empty() || history->back().id != id) {
            TiterAssignment assignment;
            assignment.id = id;
            assignment.titer = query.value(1).toDouble();
            assignment.replicates = query.value(2).toInt();
            if (!query.value(3).isNull()) {
                assignment.rsdPercent = query.value(3).toDouble();
            }
            assignment.assignedAt = String(query.value(4));
            assignment.expiresAt = String(query.value(5));
            assignment.assignedBy = String(query.value(6));
            history->push_back(std::move(assignment));
        }
        // The left join keeps an assignment without sources and gives it NULL here.
        if (!query.value(7).isNull()) {
            history->back().determinations.push_back(query.value(7).toLongLong());
        }
    }
    return true;
}

// Writes the assignment, its sources and the audit entry in one transaction: all are kept or none.
// The titer, times and user are stored as passed, so the caller works out expiresAt beforehand;
// assignment.id is not read.
bool TitrantStore::Assign(std::int64_t titrantId, const TiterAssignment& assignment,
                          std::int64_t* id, std::string* error) {
    QSqlDatabase handle = m_db.Handle();
    const std::string what = "titrant " + std::to_string(titrantId);
    if (!handle.transaction()) {
        return Failed(what, "cannot begin a transaction", error);
    }
    std::string reason;
    QSqlQuery query(handle);
    query.prepare(QStringLiteral(
        "INSERT INTO titer_assignments (titrant_id, titer, replicates, rsd_percent, assigned_at,"
        " expires_at, assigned_by) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    query.addBindValue(qlonglong{titrantId});
    query.addBindValue(assignment.titer);
    query.addBindValue(assignment.replicates);
    // The null carries the type double and is stored as NULL, which History reads back as no RSD.
    query.addBindValue(assignment.rsdPercent ? QVariant(*assignment.rsdPercent)
                                             : QVariant(QMetaType::fromType<double>()));
    query.addBindValue(Text(assignment.assignedAt));
    query.addBindValue(Text(assignment.expiresAt));
    query.addBindValue(Text(assignment.assignedBy));
    bool ok = ExecQuery(query, &reason) && query.next();
    const std::int64_t made = ok ? query.value(0).toLongLong() : 0;
    query.finish();
    for (const std::int64_t determination : assignment.determinations) {
        // Stops at the first failed insert so that its reason is the one reported.
        if (!ok) {
            break;
        }
        QSqlQuery source(handle);
        source.prepare(QStringLiteral(
            "INSERT INTO titer_sources (assignment_id, determination_id) VALUES (?, ?)"));
        source.addBindValue(qlonglong{made});
        source.addBindValue(qlonglong{determination});
        ok = ExecQuery(source, &reason);
    }
    if (ok) {
        QJsonArray sources;
        for (const std::int64_t determination : assignment.determinations) {
            sources.append(qint64{determination});
        }
        AuditEntry entry;
        entry.action = "titer assigned";
        entry.subject = "titrant " + std::to_string(titrantId);
        entry.osUser = assignment.assignedBy;
        entry.details = AuditDetails(
            QJsonObject{{"titer", assignment.titer},
                        {"rsd_percent",
                         assignment.rsdPercent ? QJsonValue(*assignment.rsdPercent) : QJsonValue()},
                        {"expires_at", QString::fromStdString(assignment.expiresAt)},
                        {"determinations", sources}});
        ok = AppendAuditEntry(m_db, entry, &reason);
    }
    // A failed commit joins the other failures below, where the rollback undoes whatever was
    // inserted.
    if (ok && !handle.commit()) {
        reason = "cannot commit";
        ok = false;
    }
    if (!ok) {
        handle.rollback();
        // reason is still empty only when the first insert ran without error but returned no row.
        return Failed(what, reason.empty() ? "no id came back" : reason, error);
    }
    *id = made;
    return true;
}
