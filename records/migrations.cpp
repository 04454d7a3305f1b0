#include "records/migrations.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Times are ISO 8601 UTC text; numbers DOUBLE PRECISION (REAL in PostgreSQL is 4 bytes);
// flags INTEGER 0 or 1; ids integers. The same text types read back the same on both.
const Migration kMigrations[] = {
    {1,
     {
         "CREATE TABLE determinations ("
         " id %ID%,"
         " sample_id TEXT NOT NULL,"
         " sample_size DOUBLE PRECISION,"
         " sample_unit TEXT NOT NULL CHECK (sample_unit IN ('ml', 'g')),"
         " comment TEXT NOT NULL,"
         " method_name TEXT NOT NULL,"
         " method_version INTEGER NOT NULL,"
         " method_json TEXT NOT NULL,"
         " titrant_name TEXT NOT NULL,"
         " titrant_mol_per_l DOUBLE PRECISION,"
         " titer DOUBLE PRECISION,"
         " blank_ml DOUBLE PRECISION,"
         " calibration_json TEXT NOT NULL,"
         " instrument_port TEXT NOT NULL,"
         " instrument_device TEXT NOT NULL,"
         " box_identity TEXT NOT NULL,"
         " program_version TEXT NOT NULL,"
         " os_user TEXT NOT NULL,"
         " started_at TEXT NOT NULL,"
         " ended_at TEXT,"
         " status TEXT NOT NULL CHECK (status IN ('running', 'finished', 'stopped', 'fault')),"
         " fault_text TEXT NOT NULL,"
         " imported INTEGER NOT NULL CHECK (imported IN (0, 1)))",
         "CREATE TABLE points ("
         " determination_id BIGINT NOT NULL REFERENCES determinations (id),"
         " point_index INTEGER NOT NULL CHECK (point_index >= 0),"
         " volume_ml DOUBLE PRECISION NOT NULL,"
         " potential_mv DOUBLE PRECISION NOT NULL,"
         " read_at TEXT NOT NULL,"
         " PRIMARY KEY (determination_id, point_index))",
         "CREATE TABLE evaluations ("
         " id %ID%,"
         " determination_id BIGINT NOT NULL REFERENCES determinations (id),"
         " number INTEGER NOT NULL CHECK (number >= 1),"
         " created_at TEXT NOT NULL,"
         " os_user TEXT NOT NULL,"
         " reason TEXT NOT NULL,"
         " options_json TEXT NOT NULL,"
         " UNIQUE (determination_id, number))",
         "CREATE TABLE endpoints ("
         " evaluation_id BIGINT NOT NULL REFERENCES evaluations (id),"
         " number INTEGER NOT NULL,"
         " volume_ml DOUBLE PRECISION NOT NULL,"
         " potential_mv DOUBLE PRECISION NOT NULL,"
         " ph DOUBLE PRECISION,"
         " PRIMARY KEY (evaluation_id, number))",
         "CREATE TABLE results ("
         " evaluation_id BIGINT NOT NULL REFERENCES evaluations (id),"
         " number INTEGER NOT NULL,"
         " name TEXT NOT NULL,"
         " value DOUBLE PRECISION,"
         " unit TEXT NOT NULL,"
         " decimals INTEGER NOT NULL,"
         " PRIMARY KEY (evaluation_id, number))",
     }},
    // The list and the export read the newest determinations first, often of one method or
    // one sample: without these every list walks the whole table.
    {2,
     {
         "CREATE INDEX determinations_started_at ON determinations (started_at, id)",
         "CREATE INDEX determinations_method ON determinations (method_name, started_at, id)",
         "CREATE INDEX determinations_sample ON determinations (sample_id, started_at, id)",
     }},
    // Good laboratory practice: the append-only audit trail, each entry chained to the one
    // before by its hash (docs/database.md gives the text hashed), and the marks that are added
    // to a determination but never change it: invalid with a reason, reviewed and approved.
    // A review belongs to one evaluation, so a new evaluation starts the review again.
    {3,
     {
         "CREATE TABLE audit_trail ("
         " sequence BIGINT PRIMARY KEY CHECK (sequence >= 1),"
         " recorded_at TEXT NOT NULL,"
         " os_user TEXT NOT NULL,"
         " action TEXT NOT NULL,"
         " subject TEXT NOT NULL,"
         " details TEXT NOT NULL,"
         " reason TEXT NOT NULL,"
         " previous_hash TEXT NOT NULL,"
         " entry_hash TEXT NOT NULL)",
         "CREATE INDEX audit_trail_recorded_at ON audit_trail (recorded_at, sequence)",
         "CREATE TABLE invalidations ("
         " determination_id BIGINT PRIMARY KEY REFERENCES determinations (id),"
         " invalidated_at TEXT NOT NULL,"
         " os_user TEXT NOT NULL,"
         " reason TEXT NOT NULL)",
         "CREATE TABLE reviews ("
         " evaluation_id BIGINT NOT NULL REFERENCES evaluations (id),"
         " step TEXT NOT NULL CHECK (step IN ('reviewed', 'approved')),"
         " signed_at TEXT NOT NULL,"
         " os_user TEXT NOT NULL,"
         " comment TEXT NOT NULL,"
         " PRIMARY KEY (evaluation_id, step))",
     }},
    // Routine work: sample series (the samples, and which determination was which sample's
    // which replicate) and titrants with the history of their titers, each assignment with
    // the determinations it came from.
    {4,
     {
         "CREATE TABLE series ("
         " id %ID%,"
         " name TEXT NOT NULL,"
         " method_name TEXT NOT NULL,"
         " created_at TEXT NOT NULL,"
         " os_user TEXT NOT NULL,"
         " status TEXT NOT NULL CHECK (status IN ('running', 'stopped', 'finished')))",
         "CREATE TABLE series_samples ("
         " series_id BIGINT NOT NULL REFERENCES series (id),"
         " position INTEGER NOT NULL CHECK (position >= 0),"
         " sample_id TEXT NOT NULL,"
         " sample_size DOUBLE PRECISION,"
         " sample_unit TEXT NOT NULL CHECK (sample_unit IN ('ml', 'g')),"
         " comment TEXT NOT NULL,"
         " replicates INTEGER NOT NULL CHECK (replicates >= 1),"
         " PRIMARY KEY (series_id, position))",
         "CREATE TABLE series_determinations ("
         " series_id BIGINT NOT NULL REFERENCES series (id),"
         " position INTEGER NOT NULL,"
         " replicate INTEGER NOT NULL CHECK (replicate >= 1),"
         " determination_id BIGINT NOT NULL UNIQUE REFERENCES determinations (id),"
         " PRIMARY KEY (series_id, determination_id))",
         "CREATE TABLE titrants ("
         " id %ID%,"
         " name TEXT NOT NULL UNIQUE,"
         " nominal_mol_per_l DOUBLE PRECISION NOT NULL CHECK (nominal_mol_per_l > 0),"
         " expiry_days INTEGER NOT NULL CHECK (expiry_days >= 1),"
         " rsd_limit_percent DOUBLE PRECISION NOT NULL CHECK (rsd_limit_percent > 0),"
         " created_at TEXT NOT NULL,"
         " os_user TEXT NOT NULL)",
         "CREATE TABLE titer_assignments ("
         " id %ID%,"
         " titrant_id BIGINT NOT NULL REFERENCES titrants (id),"
         " titer DOUBLE PRECISION NOT NULL,"
         " replicates INTEGER NOT NULL,"
         " rsd_percent DOUBLE PRECISION,"
         " assigned_at TEXT NOT NULL,"
         " expires_at TEXT NOT NULL,"
         " assigned_by TEXT NOT NULL)",
         "CREATE TABLE titer_sources ("
         " assignment_id BIGINT NOT NULL REFERENCES titer_assignments (id),"
         " determination_id BIGINT NOT NULL REFERENCES determinations (id),"
         " PRIMARY KEY (assignment_id, determination_id))",
     }},
    // A series keeps the method version it started with, so that a resumed series runs as it
    // began; and its review, in rounds: a new evaluation or an invalid mark of one of its
    // determinations after a signature starts the next round, as a determination's new
    // evaluation starts its own review again. A series made before has no version (NULL).
    {5,
     {
         "ALTER TABLE series ADD COLUMN method_version INTEGER",
         "ALTER TABLE series ADD COLUMN review_round INTEGER NOT NULL DEFAULT 1",
         "CREATE TABLE series_reviews ("
         " series_id BIGINT NOT NULL REFERENCES series (id),"
         " round INTEGER NOT NULL CHECK (round >= 1),"
         " step TEXT NOT NULL CHECK (step IN ('reviewed', 'approved')),"
         " signed_at TEXT NOT NULL,"
         " os_user TEXT NOT NULL,"
         " comment TEXT NOT NULL,"
         " PRIMARY KEY (series_id, round, step))",
     }},
};

constexpr char kCreateMigrationsTable[] =
    "CREATE TABLE schema_migrations ("
    " version INTEGER PRIMARY KEY,"
    " applied_at TEXT NOT NULL)";

QString Expand(const Database& db, const char* statement) {
    QString sql = QString::fromUtf8(statement);
    sql.replace(QStringLiteral("%ID%"), db.Kind() == DatabaseUrl::Kind::kSqlite
                                            ? QStringLiteral("INTEGER PRIMARY KEY")
                                            : QStringLiteral("BIGINT GENERATED BY DEFAULT AS "
                                                             "IDENTITY PRIMARY KEY"));
    return sql;
}

bool ApplyOne(const Database& db, const Migration& migration, std::string* error) {
    QSqlDatabase handle = db.Handle();
    if (!handle.transaction()) {
        *error = "cannot begin a transaction";
        return false;
    }
    // Made by the first migration's transaction, so that it never exists without a version.
    bool ok = handle.tables().contains(QStringLiteral("schema_migrations")) ||
              ExecStatement(db, QString::fromLatin1(kCreateMigrationsTable), error);
    for (const char* statement : migration.statements) {
        ok = ok && ExecStatement(db, Expand(db, statement), error);
    }
    if (ok) {
        QSqlQuery record(handle);
        record.prepare(
            QStringLiteral("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)"));
        record.addBindValue(migration.version);
        record.addBindValue(QString::fromStdString(IsoUtcNow()));
        ok = ExecQuery(record, error);
    }
    if (ok && !handle.commit()) {
        *error = "cannot commit: " + handle.lastError().text().toStdString();
        ok = false;
    }
    if (!ok) {
        handle.rollback();
    }
    return ok;
}

}  // namespace

std::span<const Migration> SchemaMigrations() {
    return kMigrations;
}

int ProgramSchemaVersion() {
    return kMigrations[std::size(kMigrations) - 1].version;
}

int DatabaseSchemaVersion(const Database& db, std::string* error) {
    if (!db.Handle().tables().contains(QStringLiteral("schema_migrations"))) {
        return 0;
    }
    QSqlQuery query(db.Handle());
    query.prepare(QStringLiteral("SELECT MAX(version) FROM schema_migrations"));
    if (!ExecQuery(query, error)) {
        return -1;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

bool MigrateDatabase(const Database& db, std::span<const Migration> migrations, int target,
                     std::string* error) {
    std::string reason;
    int version = DatabaseSchemaVersion(db, &reason);
    if (version < 0) {
        *error = db.ShownUrl() + ": cannot read the schema's version: " + reason;
        return false;
    }
    if (version > target) {
        *error = db.ShownUrl() + " has schema version " + std::to_string(version) +
                 ", newer than this program's " + std::to_string(target) +
                 ": open it with a newer Quorvane";
        return false;
    }
    for (const Migration& migration : migrations) {
        if (migration.version <= version || migration.version > target) {
            continue;
        }
        if (!ApplyOne(db, migration, &reason)) {
            // Another program may have applied it first; then the database is where we want it.
            std::string ignored;
            if (DatabaseSchemaVersion(db, &ignored) >= migration.version) {
                version = migration.version;
                continue;
            }
            *error = db.ShownUrl() + ": cannot upgrade the schema to version " +
                     std::to_string(migration.version) + ": " + reason;
            return false;
        }
        version = migration.version;
    }
    return true;
}

bool MigrateDatabase(const Database& db, std::string* error) {
    return MigrateDatabase(db, SchemaMigrations(), ProgramSchemaVersion(), error);
}
