#pragma once

#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <string>

#include "records/database_url.h"

class QSqlQuery;

// One connection to the results database, through Qt SQL (QSQLITE or QPSQL). Each object has
// a connection name of its own, removed again when it goes, so any number may be open at once.
// A connection is used on the thread that opened it.
//
// SQLite runs in WAL mode with foreign keys on and synchronous=FULL: in WAL mode NORMAL would
// keep a committed point through a crash of the program but not through a power cut, and the
// recorder promises both; FULL adds one fsync of the WAL per commit, measured in
// bench/records_bench.cpp to stay far under the time between two points.
class Database {
public:
    // Connects to url; nothing is created in it but an empty SQLite file. nullptr with the
    // reason (the URL as RedactedUrl shows it) when it cannot be opened.
    static std::unique_ptr<Database> Connect(const std::string& url, std::string* error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QSqlDatabase Handle() const;
    DatabaseUrl::Kind Kind() const { return m_kind; }
    // The URL for messages: its password as ***.
    const std::string& ShownUrl() const { return m_shownUrl; }

private:
    Database(QString connectionName, DatabaseUrl::Kind kind, std::string shownUrl);

    const QString m_connectionName;
    const DatabaseUrl::Kind m_kind;
    const std::string m_shownUrl;
};

// Connects to url and brings its schema up to the program's (see records/migrations.h). A
// database made by a newer program is refused.
std::unique_ptr<Database> OpenDatabase(const std::string& url, std::string* error);

// Runs a prepared query with its bound values; false with the server's reason.
bool ExecQuery(QSqlQuery& query, std::string* error);
// Runs SQL without values (the schema's statements, pragmas).
bool ExecStatement(const Database& db, const QString& sql, std::string* error);

// Now as ISO 8601 UTC text with milliseconds, "2026-05-01T12:02:11.123Z": the form every
// time in the database takes, so that text order is time order.
std::string IsoUtcNow();
