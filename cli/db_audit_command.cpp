// db verify, audit, invalidate, review and approve: the audit trail and the marks a
// determination gets under good laboratory practice. The user is the account the command
// runs as; the store refuses an approval by the reviewer.

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "records/audit_trail.h"
#include "records/database.h"
#include "records/determination_store.h"

namespace {

// Gives back the bytes the user typed. The arguments are read as Latin-1, one character for each
// byte, so UTF-8 text passes through the parser unchanged; toStdString alone would encode it a
// second time.
std::string Bytes(const QString& value) {
    return value.toLatin1().toStdString();
}

// Returns the usage status, so that a caller can print the reason and leave in one statement.
int Refuse(const std::string& subcommand, const std::string& reason) {
    std::fprintf(stderr, "quorvane-cli: db %s: %s\n", subcommand.c_str(), reason.c_str());
    return kExitUsage;
}

// For failures after the arguments were accepted: the database or the store said no.
int Fail(const std::string& error) {
    std::fprintf(stderr, "quorvane-cli: %s\n", error.c_str());
    return kExitFailed;
}

// Accepts a positive decimal number that fills the whole text. from_chars takes neither a leading
// space nor a plus sign, and stop == end refuses trailing text such as "7a". Overflow comes back
// in ec, and *id can be changed even when the result is false.
bool ParseId(const std::string& text, std::int64_t* id) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, *id);
    return !text.empty() && text[0] != '-' && ec == std::errc() && stop == end && *id > 0;
}

// The stored bytes are decoded as UTF-8 here, unlike the command's arguments. Details that parse
// as a JSON array are still shown as text, since only an object is nested.
QJsonObject EntryToJson(const AuditEntry& e) {
    // The details are JSON text; shown as the object they are, or as text when they are not.
    const QJsonDocument details = QJsonDocument::fromJson(QByteArray::fromStdString(e.details));
    return {{"sequence", static_cast<qint64>(e.sequence)},
            {"recorded_at", QString::fromStdString(e.recordedAt)},
            {"os_user", QString::fromStdString(e.osUser)},
            {"action", QString::fromStdString(e.action)},
            {"subject", QString::fromStdString(e.subject)},
            {"details", details.isObject() ? QJsonValue(details.object())
                                           : QJsonValue(QString::fromStdString(e.details))},
            {"reason", QString::fromStdString(e.reason)},
            {"previous_hash", QString::fromStdString(e.previousHash)},
            {"entry_hash", QString::fromStdString(e.entryHash)}};
}

// Ends in one of three ways: the check could not be made (reason on standard error), the chain is
// broken (first bad entry on standard output), or it is intact. The first two share the status
// kExitFailed, so a script tells them apart by the stream.
int RunVerify(const Database& db) {
    AuditVerification verification;
    std::string error;
    if (!VerifyAuditTrail(db, &verification, &error)) {
        return Fail(error);
    }
    if (!verification.intact) {
        std::printf("audit trail broken at entry %lld: %s\n",
                    static_cast<long long>(verification.firstBroken), verification.problem.c_str());
        return kExitFailed;
    }
    // The newest hash, to compare with one kept elsewhere: removing the newest entries leaves
    // a shorter chain that is whole in itself.
    std::printf("audit trail intact: %lld entries, the newest %s\n",
                static_cast<long long>(verification.entries),
                verification.entries > 0 ? verification.lastHash.c_str() : "-");
    return kExitOk;
}

// An empty since means that no start was asked for. With no entries the JSON form still prints an
// empty array, while the text form prints nothing.
int RunAudit(const Database& db, const std::string& since, bool json) {
    std::vector<AuditEntry> entries;
    std::string error;
    if (!ReadAuditTrail(db, since, &entries, &error)) {
        return Fail(error);
    }
    if (json) {
        QJsonArray array;
        for (const AuditEntry& e : entries) {
            array.append(EntryToJson(e));
        }
        const std::string bytes =
            QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return kExitOk;
    }
    for (const AuditEntry& e : entries) {
        std::printf("%lld  %s  %s  %s  %s", static_cast<long long>(e.sequence),
                    e.recordedAt.c_str(), e.osUser.c_str(), e.action.c_str(), e.subject.c_str());
        if (!e.reason.empty()) {
            std::printf("  reason: %s", e.reason.c_str());
        }
        // "{}" is how an entry without details reads; the test compares the text exactly, so any
        // other spelling is printed.
        if (e.details != "{}") {
            std::printf("  %s", e.details.c_str());
        }
        std::printf("\n");
    }
    return kExitOk;
}

}  // namespace

// Checks every argument before the database is opened, so a usage error never depends on a
// connection. sub must be one of the five names the header lists: the last branch takes whatever
// is left as an approval.
int RunDbAuditCommand(const std::string& sub, const std::vector<std::string>& args) {
    const bool takesId = sub == "invalidate" || sub == "review" || sub == "approve";
    QCommandLineParser parser;
    parser.addOption({"database", "database URL", "URL"});
    // Options are registered per subcommand, so the parser itself refuses a misplaced one, such as
    // --reason with review.
    if (sub == "audit") {
        parser.addOptions({{"since", "date", "DATE"}, {"json", "JSON"}});
    } else if (sub == "invalidate") {
        parser.addOption({"reason", "why", "TEXT"});
    } else if (sub == "review" || sub == "approve") {
        parser.addOption({"comment", "comment", "T"});
    }
    // parse() skips the first element as the program's name; "db" fills that place.
    QStringList arguments{"db"};
    for (const std::string& arg : args) {
        arguments << QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
    }
    if (!parser.parse(arguments)) {
        return Refuse(sub, parser.errorText().toStdString());
    }
    const QStringList positional = parser.positionalArguments();
    std::int64_t id = 0;
    if (takesId) {
        if (positional.size() != 1) {
            return Refuse(sub, "needs one determination id");
        }
        if (!ParseId(Bytes(positional[0]), &id)) {
            return Refuse(sub, "'" + Bytes(positional[0]) + "' is not a determination id");
        }
    } else if (!positional.isEmpty()) {
        return Refuse(sub, "unexpected argument '" + Bytes(positional[0]) + "'");
    }
    const std::string reason = Bytes(parser.value("reason"));
    const std::string comment = Bytes(parser.value("comment"));
    // A reason is required, and --reason "" counts as none. The comment of review and approve may
    // stay empty.
    if (sub == "invalidate" && reason.empty()) {
        return Refuse(sub, "needs --reason TEXT");
    }
    std::string since;
    if (sub == "audit" && parser.isSet("since") &&
        !NormaliseSince(Bytes(parser.value("since")), &since)) {
        return Refuse(sub, "--since: '" + Bytes(parser.value("since")) +
                               "' is not a date (2026-05-01) or an ISO 8601 time");
    }
    std::string databaseUrl;
    if (parser.isSet("database")) {
        databaseUrl = Bytes(parser.value("database"));
        // An empty URL would be taken below for one that was not given and would open the default
        // database, for instance when a shell variable is unset.
        if (databaseUrl.empty()) {
            return Refuse(sub, "--database needs a URL");
        }
    }
    std::string error;
    const std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(databaseUrl), &error);
    if (db == nullptr) {
        return Fail(error);
    }
    if (sub == "verify") {
        return RunVerify(*db);
    }
    if (sub == "audit") {
        return RunAudit(*db, since, parser.isSet("json"));
    }
    // Declared after db, so the store is gone before the database closes.
    DeterminationStore store(*db);
    bool ok = false;
    if (sub == "invalidate") {
        ok = store.Invalidate(id, reason, &error);
    } else if (sub == "review") {
        ok = store.Review(id, comment, &error);
    } else {
        ok = store.Approve(id, comment, &error);
    }
    // The store's refusals arrive here too, with its reason in error, and nothing is printed on
    // standard output.
    if (!ok) {
        return Fail(error);
    }
    std::printf("determination %lld %s\n", static_cast<long long>(id),
                sub == "invalidate" ? "marked invalid"
                : sub == "review"   ? "reviewed"
                                    : "approved");
    return kExitOk;
}
