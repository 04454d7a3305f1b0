/*
 * Keeps methods as JSON files in one folder, with a numbered copy in a history folder for each
 * change of settings. Save validates the method, loads the newest version to compare with, picks
 * the next number and passes the result to WriteVersion; when an audit trail is set, a database
 * transaction surrounds the file writes. Save and List read through Load, which accepts a file
 * only if the method name inside it is the name asked for. The newest file decides which versions
 * exist: Load refuses a number above the one that file holds.
 */
#include "records/method_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlDatabase>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "records/audit_trail.h"
#include "records/database.h"

namespace {

constexpr const char* kHistoryFolder = "history";
constexpr const char* kSuffix = ".json";

QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

// An empty HOME counts as unset, and Qt then supplies the folder.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : QDir::homePath().toStdString();
}

// mkpath makes missing parents too and succeeds when the folder is already there, so this can run
// before every write.
bool MakeFolder(const std::string& path, std::string* error) {
    if (QDir().mkpath(ToQt(path))) {
        return true;
    }
    *error = "cannot make the folder " + path;
    return false;
}

}  // namespace

std::string MethodDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // The XDG rules tell programs to ignore a relative path here. An empty value fails the same
    // test, because its first character is the terminator.
    if (data && data[0] == '/') {
        return std::string(data) + "/quorvane/methods";
    }
    return HomeFolder() + "/.local/share/quorvane/methods";
}

bool ReadMethodFile(const std::string& path, Method* method, std::vector<std::string>* errors) {
    errors->clear();
    QFile file(ToQt(path));
    if (!file.open(QIODevice::ReadOnly)) {
        errors->push_back(path + ": " + file.errorString().toStdString());
        return false;
    }
    // Checked before readAll, so an oversized file is never pulled into memory. A file of exactly
    // the limit, 1048576 bytes, still passes.
    if (file.size() > kMaxMethodFileBytes) {
        errors->push_back(path + ": larger than a method file can be");
        return false;
    }
    return MethodFromJson(file.readAll(), method, errors);
}

bool WriteMethodFile(const std::string& path, const Method& method, std::string* error) {
    QSaveFile file(ToQt(path));
    const QByteArray json = MethodToJson(method);
    // QSaveFile writes to a temporary file that replaces the target only in commit. A failed open,
    // a short write or a failed commit therefore leaves the earlier file at path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        *error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

MethodStore::MethodStore(std::string directory) : m_directory(std::move(directory)) {}

std::string MethodStore::NewestPath(const std::string& name) const {
    return m_directory + "/" + name + kSuffix;
}

std::string MethodStore::HistoryPath(const std::string& name, int version) const {
    return m_directory + "/" + kHistoryFolder + "/" + name + ".v" + std::to_string(version) +
           kSuffix;
}

// The name is checked first, so a name that is not valid never becomes part of a path; it simply
// does not exist.
bool MethodStore::Exists(const std::string& name) const {
    return MethodNameError(name).empty() && QFileInfo::exists(ToQt(NewestPath(name)));
}

bool MethodStore::Save(const Method& method, Method* saved, std::string* error,
                       const AuditEntry* alongside) const {
    // All faults go into the one error text, one to a line, so that they can be mended together.
    if (const std::vector<std::string> errors = MethodErrors(method); !errors.empty()) {
        *error = errors.front();
        for (std::size_t i = 1; i < errors.size(); ++i) {
            *error += "\n" + errors[i];
        }
        return false;
    }
    // The version number in method is ignored: the copy gets 1 for a new name, or one more than
    // the newest on disk, so a save over version 3 makes version 4.
    Method next = method;
    next.version = 1;
    std::optional<Method> previous;
    if (Exists(method.name)) {
        Method newest;
        // A newest file that cannot be read stops the save. Going on would overwrite it and
        // restart the numbering at 1.
        if (!Load(method.name, &newest, error)) {
            return false;
        }
        if (SameSettings(newest, method)) {
            // No file changes here, so the alongside entry gets a transaction of its own. If it
            // cannot be recorded the save fails, although the method itself needed no writing.
            if (alongside != nullptr && m_audit != nullptr &&
                !RunAudited(
                    *m_audit,
                    [alongside](AuditEntry* entry, std::string*) {
                        *entry = *alongside;
                        return true;
                    },
                    error)) {
                return false;
            }
            if (saved != nullptr) {
                *saved = newest;
            }
            return true;
        }
        next.version = newest.version + 1;
        previous = newest;
    }
    if (m_audit != nullptr) {
        QSqlDatabase handle = m_audit->Handle();
        if (!handle.transaction()) {
            *error = "cannot begin a transaction in " + m_audit->ShownUrl();
            return false;
        }
        // Whether there was a previous version decides both the action and the details: the whole
        // method for a new name, only the differences for a change.
        const AuditEntry entry{
            .action = previous ? "method changed" : "method created",
            .subject = "method " + next.name + " v" + std::to_string(next.version),
            .details = AuditDetails(MethodDifferences(previous ? &*previous : nullptr, next))};
        // The entry first, committed only once the files are written: both or neither, but
        // for a commit that fails after the files (then the error says so).
        if ((alongside != nullptr && !AppendAuditEntry(*m_audit, *alongside, error)) ||
            !AppendAuditEntry(*m_audit, entry, error) || !WriteVersion(next, error)) {
            // WriteVersion runs last in the condition, so by the time it fails the entries are
            // already in the transaction and have to be taken back.
            handle.rollback();
            return false;
        }
        if (!handle.commit()) {
            *error = "method " + next.name + " version " + std::to_string(next.version) +
                     " was written but its audit entry could not be committed to " +
                     m_audit->ShownUrl();
            // Ends a transaction that the failed commit may have left open on the connection. The
            // files written above stay.
            handle.rollback();
            return false;
        }
    } else if (!WriteVersion(next, error)) {
        return false;
    }
    if (saved != nullptr) {
        *saved = next;
    }
    return true;
}

// Making the history folder also makes the method folder above it, so both writes find their
// place. The first failure ends the chain: if the history copy cannot be written, the newest file
// is not touched.
bool MethodStore::WriteVersion(const Method& next, std::string* error) const {
    // The history first: once the newest file names a version, that version is kept.
    return MakeFolder(m_directory + "/" + kHistoryFolder, error) &&
           WriteMethodFile(HistoryPath(next.name, next.version), next, error) &&
           WriteMethodFile(NewestPath(next.name), next, error);
}

namespace {

// Adds to differences every value of before and after that differs, by its path of keys.
void Differ(const QString& path, const QJsonValue& before, const QJsonValue& after,
            QJsonObject* differences) {
    // Only objects are entered key by key. An array, or an object that has something else on the
    // other side, is compared and recorded as a whole.
    if (before.isObject() && after.isObject()) {
        const QJsonObject a = before.toObject();
        const QJsonObject b = after.toObject();
        // The keys of both sides are needed: those of a alone would miss a setting that was added.
        QStringList keys = a.keys();
        for (const QString& key : b.keys()) {
            if (!a.contains(key)) {
                keys << key;
            }
        }
        for (const QString& key : keys) {
            // The top level has an empty path, so its keys get no leading dot; below it "dosing"
            // and "volumeMl" join to "dosing.volumeMl".
            Differ(path.isEmpty() ? key : path + QLatin1Char('.') + key, a.value(key), b.value(key),
                   differences);
        }
        return;
    }
    if (before != after) {
        // A key missing on one side has an undefined value, which QJsonObject does not store. An
        // added setting thus shows only "to" and a removed one only "from".
        differences->insert(path, QJsonObject{{"from", before}, {"to", after}});
    }
}

}  // namespace

QJsonObject MethodDifferences(const Method* previous, const Method& method) {
    // Comparing the JSON form rather than the struct gives the trail the same key names as the
    // method files.
    const QJsonObject after = QJsonDocument::fromJson(MethodToJson(method)).object();
    if (previous == nullptr) {
        return {{"method", after}};
    }
    QJsonObject before = QJsonDocument::fromJson(MethodToJson(*previous)).object();
    QJsonObject differences;
    Differ(QString(), before, after, &differences);
    // Save raises the number with each change, so it would turn up in every entry. Only the
    // top-level key goes; a nested one would have a dotted path.
    differences.remove(QStringLiteral("version"));
    return {{"differences", differences}};
}

bool MethodStore::Load(const std::string& name, Method* method, std::string* error) const {
    if (std::string why = MethodNameError(name); !why.empty()) {
        *error = std::move(why);
        return false;
    }
    const std::string path = NewestPath(name);
    if (!QFileInfo::exists(ToQt(path))) {
        *error = "there is no method '" + name + "'";
        return false;
    }
    std::vector<std::string> errors;
    // Read into a local, so *method keeps its old value on any failure.
    Method read;
    if (!ReadMethodFile(path, &read, &errors)) {
        *error = path + ": " + errors.front();
        return false;
    }
    // Catches a file that was copied or renamed by hand: its name and its contents must agree, or
    // a later save would mix two methods.
    if (read.name != name) {
        *error = path + ": holds the method '" + read.name + "'";
        return false;
    }
    *method = std::move(read);
    return true;
}

bool MethodStore::Load(const std::string& name, int version, Method* method,
                       std::string* error) const {
    if (std::string why = MethodNameError(name); !why.empty()) {
        *error = std::move(why);
        return false;
    }
    Method newest;
    // The newest file is loaded even when an old version is wanted, since it gives the upper bound
    // for the number. If it cannot be read, no version can.
    if (!Load(name, &newest, error)) {
        return false;
    }
    if (newest.version == version) {
        *method = std::move(newest);
        return true;
    }
    const std::string path = HistoryPath(name, version);
    // A history file above the newest version can remain from a save whose second write failed;
    // that version was never completed, so it is refused.
    if (version < 1 || version > newest.version || !QFileInfo::exists(ToQt(path))) {
        *error = "the method '" + name + "' has no version " + std::to_string(version) +
                 " (the newest is " + std::to_string(newest.version) + ")";
        return false;
    }
    std::vector<std::string> errors;
    Method read;
    if (!ReadMethodFile(path, &read, &errors)) {
        *error = path + ": " + errors.front();
        return false;
    }
    // The version inside must match as well, so a determination is never shown settings from a
    // different version.
    if (read.name != name || read.version != version) {
        *error =
            path + ": holds version " + std::to_string(read.version) + " of '" + read.name + "'";
        return false;
    }
    *method = std::move(read);
    return true;
}

std::vector<MethodSummary> MethodStore::List(std::vector<std::string>* problems) const {
    std::vector<MethodSummary> methods;
    const QDir folder(ToQt(m_directory));
    // Only plain files directly in the folder are taken, which keeps the history copies out of the
    // list.
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        // Only the last suffix is cut off: "a.b.json" gives "a.b".
        const std::string name = info.completeBaseName().toStdString();
        Method method;
        std::string error;
        if (!Load(name, &method, &error)) {
            if (problems != nullptr) {
                problems->push_back(error);
            }
            continue;
        }
        methods.push_back({method.name, method.version, MethodMode(method), info.lastModified()});
    }
    return methods;
}

std::vector<int> MethodStore::Versions(const std::string& name) const {
    std::vector<int> versions;
    if (!MethodNameError(name).empty()) {
        return versions;
    }
    const QString prefix = ToQt(name + ".v");
    const QDir history(ToQt(m_directory + "/" + kHistoryFolder));
    for (const QString& file : history.entryList({prefix + "*.json"}, QDir::Files)) {
        bool ok = false;
        // For the name "acid" the prefix "acid.v" has 6 characters: "acid.v12.json" leaves
        // "12.json", and without the 5 characters of ".json" the number 12.
        const int version = file.mid(prefix.size()).chopped(5).toInt(&ok);
        // The file name is rebuilt from the number and compared, so "acid.v007.json" is left out:
        // HistoryPath would never produce it and Load could not find it.
        if (ok && version > 0 && file == prefix + QString::number(version) + ".json") {
            versions.push_back(version);
        }
    }
    // Sorted as numbers, because file names sorted as text put v10 before v2.
    std::sort(versions.begin(), versions.end());
    return versions;
}
