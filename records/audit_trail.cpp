#include "records/audit_trail.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "records/determination.h"

const char kAuditFirstPreviousHash[] =
    "0000000000000000000000000000000000000000000000000000000000000000";

namespace {

void AppendField(std::string& text, const char* name, const std::string& value) {
    text += name;
    text += '=';
    text += std::to_string(value.size());
    text += ':';
    text += value;
    text += '\n';
}

std::string Hex(const QByteArray& digest) {
    return digest.toHex().toStdString();
}

std::string String(const QVariant& value) {
    return value.toString().toStdString();
}

constexpr char kColumns[] =
    "SELECT sequence, recorded_at, os_user, action, subject, details, reason, previous_hash,"
    " entry_hash FROM audit_trail";

AuditEntry EntryFromRow(const QSqlQuery& query) {
    return {query.value(0).toLongLong(), String(query.value(1)), String(query.value(2)),
            String(query.value(3)),      String(query.value(4)), String(query.value(5)),
            String(query.value(6)),      String(query.value(7)), String(query.value(8))};
}

}  // namespace

std::string AuditCanonicalText(const AuditEntry& entry) {
    std::string text;
    text.reserve(160 + entry.recordedAt.size() + entry.osUser.size() + entry.action.size() +
                 entry.subject.size() + entry.details.size() + entry.reason.size() +
                 entry.previousHash.size());
    AppendField(text, "sequence", std::to_string(entry.sequence));
    AppendField(text, "recorded_at", entry.recordedAt);
    AppendField(text, "os_user", entry.osUser);
    AppendField(text, "action", entry.action);
    AppendField(text, "subject", entry.subject);
    AppendField(text, "details", entry.details);
    AppendField(text, "reason", entry.reason);
    AppendField(text, "previous_hash", entry.previousHash);
    return text;
}

std::string AuditEntryHash(const AuditEntry& entry) {
    const std::string text = AuditCanonicalText(entry);
    return Hex(QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                        QCryptographicHash::Sha256));
}

bool AppendAuditEntry(const Database& db, AuditEntry entry, std::string* error) {
    const std::string what = "cannot add to the audit trail of " + db.ShownUrl();
    std::string reason;
    if (db.Kind() == DatabaseUrl::Kind::kPostgres &&
        !ExecStatement(db, QStringLiteral("LOCK TABLE audit_trail IN SHARE ROW EXCLUSIVE MODE"),
                       &reason)) {
        *error = what + ": " + reason;
        return false;
    }
    QSqlQuery last(db.Handle());
    last.prepare(QStringLiteral(
        "SELECT sequence, entry_hash FROM audit_trail ORDER BY sequence DESC LIMIT 1"));
    if (!ExecQuery(last, &reason)) {
        *error = what + ": " + reason;
        return false;
    }
    if (last.next()) {
        entry.sequence = last.value(0).toLongLong() + 1;
        entry.previousHash = String(last.value(1));
    } else {
        entry.sequence = 1;
        entry.previousHash = kAuditFirstPreviousHash;
    }
    last.finish();
    if (entry.recordedAt.empty()) {
        entry.recordedAt = IsoUtcNow();
    }
    if (entry.osUser.empty()) {
        entry.osUser = OperatingSystemUser();
    }
    if (entry.details.empty()) {
        entry.details = "{}";
    }
    entry.entryHash = AuditEntryHash(entry);
    QSqlQuery insert(db.Handle());
    insert.prepare(QStringLiteral(
        "INSERT INTO audit_trail (sequence, recorded_at, os_user, action, subject, details,"
        " reason, previous_hash, entry_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const std::string* text :
         {&entry.recordedAt, &entry.osUser, &entry.action, &entry.subject, &entry.details,
          &entry.reason, &entry.previousHash, &entry.entryHash}) {
        if (text == &entry.recordedAt) {
            insert.addBindValue(qlonglong{entry.sequence});
        }
        insert.addBindValue(QString::fromStdString(*text));
    }
    if (!ExecQuery(insert, &reason)) {
        *error = what + ": " + reason;
        return false;
    }
    return true;
}

std::string AuditDetails(const QJsonObject& details) {
    return QJsonDocument(details).toJson(QJsonDocument::Compact).toStdString();
}

bool RunAudited(const Database& db,
                const std::function<bool(AuditEntry* entry, std::string* error)>& change,
                std::string* error) {
    QSqlDatabase handle = db.Handle();
    if (!handle.transaction()) {
        *error = "cannot begin a transaction in " + db.ShownUrl() + ": " +
                 handle.lastError().text().toStdString();
        return false;
    }
    AuditEntry entry;
    bool ok = change(&entry, error) && AppendAuditEntry(db, entry, error);
    if (ok && !handle.commit()) {
        *error =
            "cannot commit to " + db.ShownUrl() + ": " + handle.lastError().text().toStdString();
        ok = false;
    }
    if (!ok) {
        handle.rollback();
    }
    return ok;
}

bool VerifyAuditTrail(const Database& db, AuditVerification* verification, std::string* error) {
    AuditVerification result;
    QSqlQuery query(db.Handle());
    query.setForwardOnly(true);
    query.prepare(QString::fromLatin1(kColumns) + QStringLiteral(" ORDER BY sequence"));
    if (!ExecQuery(query, error)) {
        *error = "cannot read the audit trail of " + db.ShownUrl() + ": " + *error;
        return false;
    }
    std::string previousHash = kAuditFirstPreviousHash;
    std::int64_t expected = 1;
    auto broken = [&result](std::int64_t at, std::string problem) {
        result.intact = false;
        result.firstBroken = at;
        result.problem = std::move(problem);
    };
    while (query.next()) {
        const AuditEntry entry = EntryFromRow(query);
        const std::string n = std::to_string(entry.sequence);
        if (entry.sequence != expected) {
            // A gap: the entries between were removed (or renumbered, which breaks a hash).
            broken(expected,
                   "entry " + std::to_string(expected) + " is missing (the next is " + n + ")");
            break;
        }
        if (entry.previousHash != previousHash) {
            broken(entry.sequence, "entry " + n +
                                       " does not follow the entry before it (removed, "
                                       "reordered or changed)");
            break;
        }
        if (AuditEntryHash(entry) != entry.entryHash) {
            broken(entry.sequence, "entry " + n + " was changed: its hash does not match it");
            break;
        }
        previousHash = entry.entryHash;
        ++expected;
        ++result.entries;
    }
    result.lastHash = result.entries > 0 ? previousHash : std::string();
    *verification = std::move(result);
    return true;
}

bool ReadAuditTrail(const Database& db, const std::string& since, std::vector<AuditEntry>* entries,
                    std::string* error) {
    QSqlQuery query(db.Handle());
    query.setForwardOnly(true);
    if (since.empty()) {
        query.prepare(QString::fromLatin1(kColumns) + QStringLiteral(" ORDER BY sequence"));
    } else {
        query.prepare(QString::fromLatin1(kColumns) +
                      QStringLiteral(" WHERE recorded_at >= ? ORDER BY sequence"));
        query.addBindValue(QString::fromStdString(since));
    }
    if (!ExecQuery(query, error)) {
        *error = "cannot read the audit trail of " + db.ShownUrl() + ": " + *error;
        return false;
    }
    std::vector<AuditEntry> read;
    while (query.next()) {
        read.push_back(EntryFromRow(query));
    }
    *entries = std::move(read);
    return true;
}
