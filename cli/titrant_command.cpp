// titrant: titrants as records, with the titers assigned to them from titer determinations.
//   titrant new NAME --mol-per-l C [--expiry-days D] [--rsd-limit P]
//   titrant list | show NAME [--json]
//   titrant assign NAME --series ID | --determinations ID,ID,...
// Each takes --database URL.

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <memory>

#include "analysis/format_number.h"
#include "analysis/statistics.h"
#include "cli/assignment_sources.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/determination_run.h"
#include "cli/strict_number.h"
#include "cli/titrant_check.h"
#include "records/titrant.h"

namespace {

// Prints the reason for a refusal on standard error. It returns false, but the callers here ignore
// that and pick the exit status themselves: kExitUsage for arguments that are wrong as typed,
// kExitFailed when the database or a lookup fails.
bool Refuse(const std::string& subcommand, const std::string& reason) {
    std::fprintf(stderr, "quorvane-cli: titrant %s: %s\n", subcommand.c_str(), reason.c_str());
    return false;
}

// The current titer is the last entry of the history, so this relies on History giving the
// assignments oldest first. An empty result has two meanings, which *ok tells apart: true means
// that nothing has been assigned yet, false that the history could not be read and *error says
// why.
std::optional<TiterAssignment> Current(TitrantStore& store, const Titrant& titrant,
                                       std::vector<TiterAssignment>* history, std::string* error,
                                       bool* ok) {
    *ok = store.History(titrant.id, history, error);
    return *ok && !history->empty() ? std::optional(history->back()) : std::nullopt;
}

// Makes one titer out of several determinations: their mean becomes the titer, and their count and
// RSD are stored beside it so that the titrant's limit can be checked at each later use.
int Assign(const Database& db, const Titrant& titrant, const QCommandLineParser& parser) {
    AssignmentSources sources;
    std::string error;
    // The status is passed on as it came, so the exit status keeps the cause that
    // ReadAssignmentSources found.
    if (const int status = ReadAssignmentSources(
            db, parser, kTiterResultName, "(is its method of kind titer, with a sample size?)",
            &sources, &error);
        status != kExitOk) {
        Refuse("assign", error);
        return status;
    }
    const Description description = Describe(sources.values);
    TiterAssignment assignment;
    // Needs a mean to exist, so a kExitOk above has to come with at least one value in
    // sources.values.
    assignment.titer = *description.mean;
    assignment.replicates = description.n;
    // Stays empty when the statistics give no RSD; the text output then shows "-" and the JSON
    // null.
    assignment.rsdPercent = description.relativeSdPercent;
    assignment.assignedAt = IsoUtcNow();
    // Counted from the stored assignedAt and not from a second reading of the clock, so both times
    // belong to the same moment. The end is stored with the assignment.
    assignment.expiresAt = IsoUtcAfterDays(assignment.assignedAt, titrant.expiryDays);
    assignment.assignedBy = OsUserName();
    assignment.determinations = sources.ids;
    std::int64_t id = 0;
    if (!TitrantStore(db).Assign(titrant.id, assignment, &id, &error)) {
        Refuse("assign", error);
        return kExitFailed;
    }
    std::printf(
        "titrant %s: titer %s assigned from %d determinations, RSD %s, until %s\n",
        titrant.name.c_str(), FormatDecimals(assignment.titer, 5).c_str(), assignment.replicates,
        assignment.rsdPercent ? (FormatDecimals(*assignment.rsdPercent, 3) + " %").c_str() : "-",
        assignment.expiresAt.c_str());
    // The assignment is already stored at this point, so a refusal is a warning and the command
    // still succeeds. With a limit of 0.5 % and replicates at 0.8 %, the titer enters the history,
    // yet methods refuse to start with it.
    if (const std::string refusal = TiterRefusal(titrant, assignment, IsoUtcNow());
        !refusal.empty()) {
        std::fprintf(stderr, "quorvane-cli: titrant assign: %s: methods will not start with it\n",
                     refusal.c_str());
    }
    return kExitOk;
}

QJsonObject AssignmentJson(const TiterAssignment& a) {
    QJsonArray sources;
    for (const std::int64_t id : a.determinations) {
        // Where std::int64_t is long, it matches no QJsonValue constructor exactly and the call
        // would be ambiguous; qint64 picks the integer one.
        sources.append(qint64{id});
    }
    return QJsonObject{{"titer", a.titer},
                       {"replicates", a.replicates},
                       {"rsd_percent", a.rsdPercent ? QJsonValue(*a.rsdPercent) : QJsonValue()},
                       {"assigned_at", QString::fromStdString(a.assignedAt)},
                       {"expires_at", QString::fromStdString(a.expiresAt)},
                       {"assigned_by", QString::fromStdString(a.assignedBy)},
                       {"determinations", sources}};
}

}  // namespace

// The concentration is written before the titer is checked, so after a false return *method may
// already be changed and should not be run.
bool TakeMethodTitrant(const Database& db, Method* method, std::string* error) {
    TitrantStore store(db);
    Titrant titrant;
    bool found = false;
    if (!store.Find(method->titrantName, &titrant, &found, error)) {
        return false;
    }
    if (!found) {
        return true;
    }
    method->result.titrantMolPerL = titrant.nominalMolPerL;
    // Returns before the history is read: a missing or expired titer must not block the very run
    // that determines a new one.
    if (method->kind == MethodKind::kTiter) {
        method->result.titer = 1.0;
        return true;
    }
    std::vector<TiterAssignment> history;
    bool ok = false;
    const std::optional<TiterAssignment> current = Current(store, titrant, &history, error, &ok);
    if (!ok) {
        return false;
    }
    // An empty current has to be refused here, since the line that takes the titer dereferences it
    // without another check.
    if (const std::string refusal = TiterRefusal(titrant, current, IsoUtcNow()); !refusal.empty()) {
        *error = "the method '" + method->name + "' cannot start: " + refusal;
        return false;
    }
    method->result.titer = current->titer;
    return true;
}

// Arguments are checked before the database is opened. new and list return before the lookup by
// name, which assign and show share; what remains after assign is show.
int RunTitrantCommand(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs("quorvane-cli: titrant needs new, list, show or assign (see --help)\n", stderr);
        return kExitUsage;
    }
    const std::string sub = args[0];
    if (sub != "new" && sub != "list" && sub != "show" && sub != "assign") {
        Refuse(sub, "unknown subcommand (see --help)");
        return kExitUsage;
    }
    QCommandLineParser parser;
    parser.addOptions({{"database", "database URL", "URL"},
                       {"mol-per-l", "nominal concentration", "C"},
                       {"expiry-days", "days a titer is good for", "D"},
                       {"rsd-limit", "largest RSD of a titer's replicates, %", "P"},
                       {"series", "series", "ID"},
                       {"determinations", "determinations", "IDS"},
                       {"json", "JSON"}});
    // QCommandLineParser takes the first element for the program name, so a placeholder fills it.
    // The loop starts at 1 because args[0] is the subcommand.
    QStringList arguments{"titrant"};
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Read as UTF-8 because toStdString gives UTF-8 back, so a name with non-ASCII letters
        // reaches the store unchanged.
        arguments << QString::fromUtf8(args[i].data(), static_cast<qsizetype>(args[i].size()));
    }
    if (!parser.parse(arguments)) {
        Refuse(sub, parser.errorText().toStdString());
        return kExitUsage;
    }
    const QStringList positional = parser.positionalArguments();
    // The first test refuses list with a name (true != false) and the others without one (false !=
    // true); the second refuses two or more names.
    if ((sub == "list") != positional.isEmpty() || positional.size() > 1) {
        Refuse(sub, sub == "list" ? "takes no name" : "needs one titrant name");
        return kExitUsage;
    }
    const std::string name = positional.isEmpty() ? "" : positional[0].toStdString();
    std::string error;
    const std::unique_ptr<Database> db =
        OpenDatabase(ChooseDatabaseUrl(parser.value("database").toStdString()), &error);
    if (!db) {
        Refuse(sub, error);
        return kExitFailed;
    }
    // Declared after db, so the store is destroyed before the connection it was built on.
    TitrantStore store(*db);
    if (sub == "new") {
        Titrant titrant;
        titrant.name = name;
        std::string reason;
        const auto text = [&parser](const char* option) {
            return parser.value(option).toStdString();
        };
        // Titrants follow the same naming rules as methods.
        if (const std::string why = MethodNameError(name); !why.empty()) {
            Refuse(sub, "'" + name + "': " + why);
            return kExitUsage;
        }
        // When the option is absent the reader is not called and reason stays empty, which is how
        // the message below knows to say "needed".
        if (!parser.isSet("mol-per-l") ||
            !ReadDecimalOption(text("mol-per-l"), 1e-6, 100.0, &titrant.nominalMolPerL, &reason)) {
            Refuse(sub, "--mol-per-l '" + text("mol-per-l") +
                            "': " + (reason.empty() ? "needed" : reason));
            return kExitUsage;
        }
        // Without the option, the value that Titrant starts with is kept; the same goes for the
        // RSD limit below.
        if (parser.isSet("expiry-days") &&
            !ReadCountOption(text("expiry-days"), 1, kMaxTiterExpiryDays, &titrant.expiryDays,
                             &reason)) {
            Refuse(sub, "--expiry-days '" + text("expiry-days") + "': " + reason);
            return kExitUsage;
        }
        if (parser.isSet("rsd-limit") && !ReadDecimalOption(text("rsd-limit"), 0.001, 100.0,
                                                            &titrant.rsdLimitPercent, &reason)) {
            Refuse(sub, "--rsd-limit '" + text("rsd-limit") + "': " + reason);
            return kExitUsage;
        }
        std::int64_t id = 0;
        if (!store.Create(titrant, &id, &error)) {
            Refuse(sub, error);
            return kExitFailed;
        }
        std::printf("titrant %s\n", name.c_str());
        return kExitOk;
    }
    if (sub == "list") {
        std::vector<Titrant> titrants;
        if (!store.List(&titrants, &error)) {
            Refuse(sub, error);
            return kExitFailed;
        }
        for (const Titrant& titrant : titrants) {
            std::printf("%s  %s mol/l  %d days  RSD limit %s %%\n", titrant.name.c_str(),
                        FormatNumber(titrant.nominalMolPerL).c_str(), titrant.expiryDays,
                        FormatNumber(titrant.rsdLimitPercent).c_str());
        }
        return kExitOk;
    }
    Titrant titrant;
    bool found = false;
    if (!store.Find(name, &titrant, &found, &error)) {
        Refuse(sub, error);
        return kExitFailed;
    }
    // The command line was well formed, so this is a failure and not a usage error.
    if (!found) {
        Refuse(sub, "there is no titrant '" + name + "' (titrant new makes one)");
        return kExitFailed;
    }
    if (sub == "assign") {
        return Assign(*db, titrant, parser);
    }
    std::vector<TiterAssignment> history;
    if (!store.History(titrant.id, &history, &error)) {
        Refuse(sub, error);
        return kExitFailed;
    }
    // The same rule as in Current: the last entry counts. It is applied here directly because show
    // also prints the whole history.
    const std::optional<TiterAssignment> current =
        history.empty() ? std::nullopt : std::optional(history.back());
    // Worked out once, so "usable", "refusal" and the closing text line cannot disagree.
    const std::string refusal = TiterRefusal(titrant, current, IsoUtcNow());
    // The exit status is kExitOk even for a titer that may not be used, so a script has to read
    // "usable".
    if (parser.isSet("json")) {
        QJsonArray assignments;
        for (const TiterAssignment& a : history) {
            assignments.append(AssignmentJson(a));
        }
        const QJsonObject json{{"name", QString::fromStdString(titrant.name)},
                               {"mol_per_l", titrant.nominalMolPerL},
                               {"expiry_days", titrant.expiryDays},
                               {"rsd_limit_percent", titrant.rsdLimitPercent},
                               {"usable", refusal.empty()},
                               {"refusal", QString::fromStdString(refusal)},
                               {"history", assignments}};
        std::fputs(QJsonDocument(json).toJson().constData(), stdout);
        return kExitOk;
    }
    std::printf("titrant %s: %s mol/l, a titer is good for %d days, RSD limit %s %%\n",
                titrant.name.c_str(), FormatNumber(titrant.nominalMolPerL).c_str(),
                titrant.expiryDays, FormatNumber(titrant.rsdLimitPercent).c_str());
    for (const TiterAssignment& a : history) {
        std::string sources;
        for (const std::int64_t id : a.determinations) {
            // The separator goes before each id but the first: 12 and 15 give "12, 15".
            sources += (sources.empty() ? "" : ", ") + std::to_string(id);
        }
        std::printf(
            "  titer %s, assigned %s by %s, until %s, n %d, RSD %s, from determinations "
            "%s\n",
            FormatDecimals(a.titer, 5).c_str(), a.assignedAt.c_str(), a.assignedBy.c_str(),
            a.expiresAt.c_str(), a.replicates,
            a.rsdPercent ? (FormatDecimals(*a.rsdPercent, 3) + " %").c_str() : "-",
            sources.c_str());
    }
    // Judges the titrant as of now, so the same history can be usable today and refused once its
    // last titer expires.
    std::printf("%s\n", refusal.empty() ? "the current titer may be used" : refusal.c_str());
    return kExitOk;
}
