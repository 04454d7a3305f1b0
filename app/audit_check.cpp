/*
 * Verifies the audit trail on a worker thread and reports a message only when there is one. The
 * constructor picks the database and starts the thread, which runs AuditTrailStartMessage and
 * queues a non-empty result to the context object's thread; the destructor waits for the thread to
 * end. An empty message means nothing to report, whatever the cause.
 */
#include "app/audit_check.h"

#include <QMetaObject>
#include <QPointer>
#include <filesystem>

#include "records/audit_trail.h"
#include "records/database.h"
#include "records/database_url.h"
#include "records/migrations.h"

namespace {

// The first schema with the trail.
constexpr int kAuditTrailSchemaVersion = 3;

}  // namespace

std::string AuditTrailStartMessage(const std::string& url) {
    DatabaseUrl parsed;
    std::string error;
    if (!ParseDatabaseUrl(url, &parsed, &error)) {
        return {};  // the window that opens the database says why
    }
    if (parsed.kind == DatabaseUrl::Kind::kSqlite) {
        // The error_code overload does not throw; a path that cannot be examined counts as absent
        // and ends the check silently.
        std::error_code ignored;
        if (!std::filesystem::exists(parsed.path, ignored)) {
            return {};
        }
    }
    // Connected, not opened: a check never upgrades the schema.
    const std::unique_ptr<Database> db = Database::Connect(url, &error);
    if (db == nullptr) {
        return {};
    }
    if (DatabaseSchemaVersion(*db, &error) < kAuditTrailSchemaVersion) {
        return {};
    }
    // Two outcomes are kept apart: false means the trail could not be read, while a trail that was
    // read may still prove not intact.
    AuditVerification verification;
    if (!VerifyAuditTrail(*db, &verification, &error)) {
        return "The audit trail of the results database cannot be checked: " + error;
    }
    if (verification.intact) {
        return {};
    }
    return "The audit trail of the results database " + db->ShownUrl() + " is broken at entry " +
           std::to_string(verification.firstBroken) + ": " + verification.problem +
           ".\nThe records may have been changed outside Quorvane; 'quorvane-cli db verify' "
           "checks it again.";
}

AuditTrailStartCheck::AuditTrailStartCheck(QObject* context,
                                           std::function<void(const std::string&)> report) {
    // Chosen on the caller's thread; the worker gets its own copies and touches no member of this
    // object.
    const std::string url = ChooseDatabaseUrl("");
    QPointer<QObject> target(context);
    m_thread.reset(QThread::create([url, target, report = std::move(report)] {
        const std::string message = AuditTrailStartMessage(url);
        if (!message.empty() && target != nullptr) {
            QMetaObject::invokeMethod(
                target, [report, message] { report(message); }, Qt::QueuedConnection);
        }
    }));
    m_thread->start(QThread::LowPriority);
}

AuditTrailStartCheck::~AuditTrailStartCheck() {
    // A QThread must not be destroyed while it runs, so this can block until the check ends.
    m_thread->wait();
}
