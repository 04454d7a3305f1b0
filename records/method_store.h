#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QtGlobal>
#include <string>
#include <vector>

#include "records/method.h"

class Database;

// The methods on disk: one readable JSON file per method, NAME.json, holding its newest
// version, and every version saved as history/NAME.vN.json, so a determination that ran with
// version N can show exactly it. Files are written atomically; a name is checked
// (MethodNameError) before it becomes a file name.

// $XDG_DATA_HOME/quorvane/methods, or ~/.local/share/quorvane/methods when that is unset or
// not absolute.
std::string MethodDirectory();

struct MethodSummary {
    std::string name;
    int version = 0;
    DosingMode mode = DosingMode::kFixed;
    QDateTime modified;  // of the newest version's file
};

struct AuditEntry;

class MethodStore {
public:
    explicit MethodStore(std::string directory = MethodDirectory());

    const std::string& Directory() const { return m_directory; }
    // Save records each new method and each new version in db's audit trail (with the
    // differences from the version before), in a transaction that commits only when the
    // files were written. db must outlive the store; nullptr: no trail.
    void SetAuditTrail(const Database* db) { m_audit = db; }

    // Saves method under its name. A method that differs from the newest version on disk
    // becomes the next version; an unchanged one keeps its version and nothing is written; a
    // new name starts at version 1. *saved (may be null) gets the method as it is now kept.
    // False with a reason when the method is not valid or cannot be written. alongside (with
    // a trail) is an entry of its own recorded just before the method's, in its transaction:
    // what the change came from (a blank assigned); it is recorded even when the method is
    // unchanged.
    bool Save(const Method& method, Method* saved, std::string* error,
              const AuditEntry* alongside = nullptr) const;
    // The newest version, or version `version` (from the history).
    bool Load(const std::string& name, Method* method, std::string* error) const;
    bool Load(const std::string& name, int version, Method* method, std::string* error) const;
    bool Exists(const std::string& name) const;
    // Every method, by name; a file that cannot be read is named in *problems (may be null)
    // instead.
    std::vector<MethodSummary> List(std::vector<std::string>* problems) const;
    // The versions kept of one method, oldest first.
    std::vector<int> Versions(const std::string& name) const;

    // The files, for a name that MethodNameError accepts: NAME.json, history/NAME.vN.json.
    std::string NewestPath(const std::string& name) const;
    std::string HistoryPath(const std::string& name, int version) const;

private:
    bool WriteVersion(const Method& next, std::string* error) const;

    std::string m_directory;
    const Database* m_audit = nullptr;
};

// A method file is a page of text; anything much larger is not one.
inline constexpr qint64 kMaxMethodFileBytes = 1 << 20;

// For the audit trail: {"method": the whole method} for a new one, else {"differences":
// {"dosing.volumeMl": {"from": 0.1, "to": 0.2}, ...}}, every value that changed by its path
// of keys in the method's JSON (the version number left out).
QJsonObject MethodDifferences(const Method* previous, const Method& method);

// Reads a method file at path (as given, nothing else). False with every fault, each led by
// the path when the file cannot be read at all.
bool ReadMethodFile(const std::string& path, Method* method, std::vector<std::string>* errors);
// Writes the method's file atomically. False with a reason.
bool WriteMethodFile(const std::string& path, const Method& method, std::string* error);
