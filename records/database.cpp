#include "records/database.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

#include "records/migrations.h"

namespace {

// Qt's connection names are shared by the whole process, and adding a name twice replaces the
// first connection. Atomic, so that threads connecting at once get different numbers.
std::atomic<int> g_connectionCounter{0};

std::string ErrorText(const QSqlError& error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? std::string("unknown error") : text.toStdString();
}

// Connection options that make every SQLite connection the same: the journal mode, the
// foreign keys and the sync level (see the class comment).
bool PrepareSqlite(const Database& db, std::string* error) {
    QSqlQuery mode(db.Handle());
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !mode.next()) {
        *error = ErrorText(mode.lastError());
        return false;
    }
    if (mode.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
        *error = "the file refuses WAL mode (journal mode " +
                 mode.value(0).toString().toStdString() + ")";
        return false;
    }
    mode.finish();
    // SQLite keeps neither of these settings in the file, so they are made on each new connection.
    return ExecStatement(db, QStringLiteral("PRAGMA foreign_keys=ON"), error) &&
           ExecStatement(db, QStringLiteral("PRAGMA synchronous=FULL"), error);
}

}  // namespace

Database::Database(QString connectionName, DatabaseUrl::Kind kind, std::string shownUrl)
    : m_connectionName(std::move(connectionName)), m_kind(kind), m_shownUrl(std::move(shownUrl)) {}

Database::~Database() {
    {
        // The false keeps Qt from reopening a closed connection just to close it. The inner block
        // destroys this copy before removeDatabase, which needs the connection to be unused.
        QSqlDatabase handle = QSqlDatabase::database(m_connectionName, false);
        handle.close();
    }
    // Only once no QSqlDatabase copy of it is left.
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase Database::Handle() const {
    return QSqlDatabase::database(m_connectionName, false);
}

std::unique_ptr<Database> Database::Connect(const std::string& url, std::string* error) {
    DatabaseUrl parsed;
    if (!ParseDatabaseUrl(url, &parsed, error)) {
        return nullptr;
    }
    const bool sqlite = parsed.kind == DatabaseUrl::Kind::kSqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    const std::string shown = RedactedUrl(url);
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = "cannot open the database " + shown + ": the Qt SQL driver " +
                 driver.toStdString() + " is not installed (Debian package " +
                 (sqlite ? "libqt6sql6-sqlite" : "libqt6sql6-psql") + ")";
        return nullptr;
    }
    const QString name = QStringLiteral("quorvane-records-%1").arg(++g_connectionCounter);
    // Made before the connection is registered, so that each early return below closes and removes
    // it through the destructor. handle lives in an inner block and is therefore gone by then.
    std::unique_ptr<Database> db(new Database(name, parsed.kind, shown));
    {
        QSqlDatabase handle = QSqlDatabase::addDatabase(driver, name);
        if (sqlite) {
            const QString path = QString::fromStdString(parsed.path);
            // Only the program's own folder is made; a path from outside names a file in a
            // folder that exists.
            if (parsed.path == DefaultDatabasePath()) {
                QDir().mkpath(QFileInfo(path).absolutePath());
            }
            if (QFileInfo(path).isDir()) {
                *error = "cannot open the database " + shown + ": it is a directory";
                return nullptr;
            }
            handle.setDatabaseName(path);
            // In milliseconds: a statement that meets another connection's lock waits up to 5
            // seconds before it fails as busy.
            handle.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        } else {
            handle.setDatabaseName(QString::fromStdString(parsed.database));
            // Parts the URL leaves out are not set, which leaves them to the PostgreSQL client
            // library's own defaults.
            if (!parsed.host.empty()) {
                handle.setHostName(QString::fromStdString(parsed.host));
            }
            if (parsed.port > 0) {
                handle.setPort(parsed.port);
            }
            if (!parsed.user.empty()) {
                handle.setUserName(QString::fromStdString(parsed.user));
            }
            if (!parsed.password.empty()) {
                handle.setPassword(QString::fromStdString(parsed.password));
            }
            handle.setConnectOptions(QStringLiteral("connect_timeout=10"));
        }
        if (!handle.open()) {
            *error = "cannot open the database " + shown + ": " + ErrorText(handle.lastError());
            return nullptr;
        }
    }
    if (sqlite) {
        std::string reason;
        if (!PrepareSqlite(*db, &reason)) {
            *error = "cannot open the database " + shown + ": " + reason;
            return nullptr;
        }
    }
    return db;
}

std::unique_ptr<Database> OpenDatabase(const std::string& url, std::string* error) {
    std::unique_ptr<Database> db = Database::Connect(url, error);
    // When the migration fails, db goes out of scope here and the connection is closed; the caller
    // gets no database with an old schema.
    if (db != nullptr && !MigrateDatabase(*db, error)) {
        return nullptr;
    }
    return db;
}

bool ExecQuery(QSqlQuery& query, std::string* error) {
    if (!query.exec()) {
        *error = ErrorText(query.lastError());
        return false;
    }
    return true;
}

bool ExecStatement(const Database& db, const QString& sql, std::string* error) {
    QSqlQuery query(db.Handle());
    if (!query.exec(sql)) {
        *error = ErrorText(query.lastError());
        return false;
    }
    return true;
}

std::string IsoUtcNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}
