#pragma once

#include <QThread>
#include <functional>
#include <memory>
#include <string>

// The check of the results database's audit trail when the program starts. It runs on a
// thread of its own, so that a long trail never holds up the window (a million entries take
// about a second and a half: bench/audit_bench.cpp); a broken chain is reported on the GUI
// thread.

// The message for the database at url: empty when there is no database yet (the default
// SQLite file does not exist), it has no trail, or its chain is whole; else what is broken
// where, or why the trail could not be read.
std::string AuditTrailStartMessage(const std::string& url);

class AuditTrailStartCheck {
public:
    // Checks ChooseDatabaseUrl("")'s database; report gets a message that is not empty, on
    // context's thread.
    AuditTrailStartCheck(QObject* context, std::function<void(const std::string&)> report);
    // Waits for a check still running: its connection must close on its own thread.
    ~AuditTrailStartCheck();
    AuditTrailStartCheck(const AuditTrailStartCheck&) = delete;
    AuditTrailStartCheck& operator=(const AuditTrailStartCheck&) = delete;

private:
    std::unique_ptr<QThread> m_thread;
};
