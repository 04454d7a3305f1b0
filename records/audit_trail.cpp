/*
 * Writes, checks and reads back a table of entries in which each stored hash also covers the hash
 * before it. RunAudited opens a transaction, lets the caller make its change and fill in an entry,
 * and AppendAuditEntry then numbers, hashes and inserts that entry before the commit. Writing and
 * verifying both go through AuditEntryHash, so they agree on the hashed text byte for byte.
 * VerifyAuditTrail streams the rows in batches, through SQLite's C interface when the driver
 * yields its handle and through Qt SQL otherwise, while ReadAuditTrail collects them in one
 * vector.
 */
#include "records/audit_trail.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <thread>

#include <sqlite3.h>

#include "analysis/ph_calibration.h"
#include "records/determination.h"

const char kAuditFirstPreviousHash[] =
    "0000000000000000000000000000000000000000000000000000000000000000";

namespace {

// The byte count makes the text unambiguous: a value that itself holds a newline or "reason="
// cannot pass for another field. The action "sign" gives "action=4:sign" and a newline; an "ü" in
// a value counts as two bytes.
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

// EntryFromRow and ReadSqliteBatches pick the columns by position, so a change to this order has
// to be made in both as well.
constexpr char kColumns[] =
    "SELECT sequence, recorded_at, os_user, action, subject, details, reason, previous_hash,"
    " entry_hash FROM audit_trail";

AuditEntry EntryFromRow(const QSqlQuery& query) {
    return {query.value(0).toLongLong(), String(query.value(1)), String(query.value(2)),
            String(query.value(3)),      String(query.value(4)), String(query.value(5)),
            String(query.value(6)),      String(query.value(7)), String(query.value(8))};
}

}  // namespace

// Names, order and format are part of the stored hashes: altering any of them makes entries
// already written fail verification. entryHash is left out because it is computed from this text.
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

// entry is a copy, so the number, defaults and hashes set here do not reach the caller's object.
// After a false result the caller still has to roll back its transaction.
bool AppendAuditEntry(const Database& db, AuditEntry entry, std::string* error) {
    const std::string what = "cannot add to the audit trail of " + db.ShownUrl();
    std::string reason;
    // This lock mode conflicts with itself but not with plain reads. Without it two appenders
    // could read the same last row and both use the same number and previous hash.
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
    // Has to come after the defaults above: the hash must cover the fields exactly as they are
    // bound below.
    entry.entryHash = AuditEntryHash(entry);
    QSqlQuery insert(db.Handle());
    insert.prepare(QStringLiteral(
        "INSERT INTO audit_trail (sequence, recorded_at, os_user, action, subject, details,"
        " reason, previous_hash, entry_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Values are bound by position, so this list follows the INSERT's columns. sequence is the one
    // number among them and goes in just before recordedAt, as the first of the nine.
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

bool AuditCalibrationAccepted(const Database& db, const PhCalibration& calibration,
                              const std::string& where, std::string* error) {
    return RunAudited(
        db,
        [&](AuditEntry* entry, std::string*) {
            entry->action = "calibration accepted";
            entry->subject = "pH electrode";
            entry->details = CalibrationAcceptedDetails(calibration, where);
            return true;
        },
        error);
}

std::string CalibrationAcceptedDetails(const PhCalibration& calibration, const std::string& where) {
    return AuditDetails({{"slope_mv_per_ph", calibration.slopeMvPerPh},
                         {"slope_percent", calibration.slopePercent},
                         {"zero_point_mv", calibration.zeroPointMv},
                         {"within_limits", calibration.accepted},
                         {"where", QString::fromStdString(where)}});
}

bool RunAudited(const Database& db,
                const std::function<bool(AuditEntry* entry, std::string* error)>& change,
                std::string* error) {
    // A QSqlDatabase refers to a shared connection, so this transaction also covers what change
    // and AppendAuditEntry do through db. change has to use that same connection and leave commit
    // and rollback to this function.
    QSqlDatabase handle = db.Handle();
    if (!handle.transaction()) {
        *error = "cannot begin a transaction in " + db.ShownUrl() + ": " +
                 handle.lastError().text().toStdString();
        return false;
    }
    AuditEntry entry;
    // The && stops at the first failure: when change returns false, no entry is appended and
    // *error keeps the reason change gave.
    bool ok = change(&entry, error) && AppendAuditEntry(db, entry, error);
    if (ok && !handle.commit()) {
        *error =
            "cannot commit to " + db.ShownUrl() + ": " + handle.lastError().text().toStdString();
        ok = false;
    }
    if (!ok) {
        // Also reached after a failed commit, to end a transaction that may still be open on the
        // connection.
        handle.rollback();
    }
    return ok;
}

namespace {

// Bounds how many entries verification holds at a time. A trail of 70000 rows arrives as batches
// of 32768, 32768 and 4464.
constexpr std::size_t kBatch = 32768;

// Hands the trail's rows in order to sink, a batch at a time (the vector is reused); sink
// returns false to stop.
using BatchSink = std::function<bool(const std::vector<AuditEntry>& batch, std::size_t size)>;

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// SQLite's own interface hands out each text in place, without QVariant and UTF-16 copies.
bool ReadSqliteBatches(sqlite3* handle, const BatchSink& sink, std::string* error) {
    sqlite3_stmt* prepared = nullptr;
    const std::string sql = std::string(kColumns) + " ORDER BY sequence";
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(handle);
        return false;
    }
    const std::unique_ptr<sqlite3_stmt, StatementCloser> statement(prepared);
    // Allocated once; later rows overwrite the same entries, whose strings can reuse their memory.
    // Beyond size the vector holds leftovers of earlier batches, so a sink must go by size and not
    // by batch.size().
    std::vector<AuditEntry> batch(kBatch);
    std::size_t size = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(prepared)) == SQLITE_ROW) {
        AuditEntry& e = batch[size++];
        e.sequence = sqlite3_column_int64(prepared, 0);
        std::string* fields[] = {&e.recordedAt, &e.osUser, &e.action,       &e.subject,
                                 &e.details,    &e.reason, &e.previousHash, &e.entryHash};
        for (int c = 0; c < 8; ++c) {
            // Asking for text may convert the value, so its length is asked for afterwards. A NULL
            // column gives a null pointer and 0 bytes and becomes an empty string.
            const unsigned char* text = sqlite3_column_text(prepared, c + 1);
            const int bytes = sqlite3_column_bytes(prepared, c + 1);
            fields[c]->assign(text != nullptr ? reinterpret_cast<const char*>(text) : "",
                              static_cast<std::size_t>(bytes));
        }
        if (size == kBatch) {
            if (!sink(batch, size)) {
                return true;
            }
            size = 0;
        }
    }
    // The loop also ends on an error, which must not pass for the end of a shorter trail.
    if (step != SQLITE_DONE) {
        *error = sqlite3_errmsg(handle);
        return false;
    }
    if (size > 0) {
        sink(batch, size);
    }
    return true;
}

bool ReadQueryBatches(const Database& db, const BatchSink& sink, std::string* error) {
    QSqlQuery query(db.Handle());
    query.setForwardOnly(true);
    query.prepare(QString::fromLatin1(kColumns) + QStringLiteral(" ORDER BY sequence"));
    if (!ExecQuery(query, error)) {
        return false;
    }
    std::vector<AuditEntry> batch(kBatch);
    std::size_t size = 0;
    while (query.next()) {
        batch[size++] = EntryFromRow(query);
        if (size == kBatch) {
            if (!sink(batch, size)) {
                return true;
            }
            size = 0;
        }
    }
    if (size > 0) {
        sink(batch, size);
    }
    return true;
}

// Returns the driver's own connection, which Qt still owns: it must not be closed here and is good
// only while db is open. A null result sends VerifyAuditTrail to ReadQueryBatches.
sqlite3* SqliteHandle(const Database& db) {
    if (db.Kind() != DatabaseUrl::Kind::kSqlite) {
        return nullptr;
    }
    const QVariant handle = db.Handle().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Whether each entry's hash is its text's, on a few threads: hashing is most of the work.
void MatchHashes(const std::vector<AuditEntry>& batch, std::size_t size,
                 std::vector<char>* matches) {
    // Threads write neighbouring elements at the same time, which is why this is a vector of char:
    // vector<bool> packs several elements together and the writes would race.
    matches->assign(size, 0);
    auto work = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            (*matches)[i] = AuditEntryHash(batch[i]) == batch[i].entryHash ? 1 : 0;
        }
    };
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    if (threads == 1 || size < 1024) {
        work(0, size);
        return;
    }
    std::vector<std::thread> pool;
    // Rounded up so that no entry is left over: 10001 entries on 4 threads give three shares of
    // 2501 and a last one of 2498. The calling thread takes the first.
    const std::size_t share = (size + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        pool.emplace_back(work, std::min(size, t * share), std::min(size, (t + 1) * share));
    }
    work(0, std::min(size, share));
    // The threads hold references to batch and matches, and the reader refills batch after this
    // returns, so all have to finish first.
    for (std::thread& thread : pool) {
        thread.join();
    }
}

}  // namespace

bool VerifyAuditTrail(const Database& db, AuditVerification* verification, std::string* error) {
    AuditVerification result;
    std::string previousHash = kAuditFirstPreviousHash;
    std::int64_t expected = 1;
    auto broken = [&result](std::int64_t at, std::string problem) {
        result.intact = false;
        result.firstBroken = at;
        result.problem = std::move(problem);
    };
    std::vector<char> matches;
    // previousHash and expected live outside the lambda, so the chain is followed across batches:
    // the first entry of one is compared with the last of the one before.
    const BatchSink check = [&](const std::vector<AuditEntry>& batch, std::size_t size) {
        MatchHashes(batch, size, &matches);
        for (std::size_t i = 0; i < size; ++i) {
            const AuditEntry& entry = batch[i];
            const std::string n = std::to_string(entry.sequence);
            // Numbers 1, 2, 4 stop here with expected at 3: firstBroken becomes 3 and entries
            // stays 2.
            if (entry.sequence != expected) {
                // A gap: the entries between were removed (or renumbered, which breaks a
                // hash).
                broken(expected,
                       "entry " + std::to_string(expected) + " is missing (the next is " + n + ")");
                return false;
            }
            if (entry.previousHash != previousHash) {
                broken(entry.sequence, "entry " + n +
                                           " does not follow the entry before it (removed, "
                                           "reordered or changed)");
                return false;
            }
            if (matches[i] == 0) {
                broken(entry.sequence, "entry " + n + " was changed: its hash does not match it");
                return false;
            }
            previousHash = entry.entryHash;
            ++expected;
            ++result.entries;
        }
        return true;
    };
    std::string reason;
    sqlite3* handle = SqliteHandle(db);
    const bool read = handle != nullptr ? ReadSqliteBatches(handle, check, &reason)
                                        : ReadQueryBatches(db, check, &reason);
    if (!read) {
        *error = "cannot read the audit trail of " + db.ShownUrl() + ": " + reason;
        return false;
    }
    // For an empty trail previousHash still holds the starting zeros, which are no entry's hash,
    // so an empty string is reported instead.
    result.lastHash = result.entries > 0 ? previousHash : std::string();
    *verification = std::move(result);
    return true;
}

bool ReadAuditTrail(const Database& db, const std::string& since, std::vector<AuditEntry>* entries,
                    std::string* error) {
    QSqlQuery query(db.Handle());
    query.setForwardOnly(true);
    // recorded_at is compared as text, which relies on times being stored in one sortable form. A
    // bare date is a prefix of that day's times, sorts before them and so takes in the whole day.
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
