#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/database.h"

class QJsonObject;
struct PhCalibration;

// The audit trail: an append-only table of what was done to the records, by whom and when,
// each entry chained to the one before by a SHA-256 hash over its canonical text (given
// exactly in docs/database.md, so an auditor can recompute it without this program). A
// change to an entry, a removed entry or two entries swapped break the chain at that entry.
struct AuditEntry {
    std::int64_t sequence = 0;   // 1, 2, ... with no gap; given by AppendAuditEntry
    std::string recordedAt{};    // ISO 8601 UTC; now when empty
    std::string osUser{};        // OperatingSystemUser() when empty
    std::string action{};        // "determination created", "evaluation added", ...
    std::string subject{};       // "determination 12", "method Acidity v3"
    std::string details{};       // JSON object; "{}" when empty
    std::string reason{};        // where one was asked for
    std::string previousHash{};  // the entry before's entryHash; kAuditFirstPreviousHash first
    std::string entryHash{};     // lowercase hex SHA-256 of AuditCanonicalText
};

// The previous hash of the first entry: 64 zeros.
extern const char kAuditFirstPreviousHash[];

// The text hashed: for each of sequence, recorded_at, os_user, action, subject, details,
// reason and previous_hash in this order, "<name>=<length in bytes>:<UTF-8 value>\n".
std::string AuditCanonicalText(const AuditEntry& entry);
std::string AuditEntryHash(const AuditEntry& entry);

// Appends entry (its sequence and hashes are given here) as the trail's next. Call it in the
// transaction of the change it records, so that the two are committed or lost together. On
// PostgreSQL it locks the trail until that transaction ends: appenders take turns.
bool AppendAuditEntry(const Database& db, AuditEntry entry, std::string* error);

// Runs change, which makes its change and fills in the entry that records it, and appends
// that entry, in one transaction of its own: both or neither. change returns false with its
// reason to roll back.
bool RunAudited(const Database& db,
                const std::function<bool(AuditEntry* entry, std::string* error)>& change,
                std::string* error);

// Records in db's trail, in a transaction of its own, that a pH calibration was accepted
// for use (where: "desktop"), with its slope, zero point and verdict.
bool AuditCalibrationAccepted(const Database& db, const PhCalibration& calibration,
                              const std::string& where, std::string* error);
// The details of that entry (action "calibration accepted", subject "pH electrode").
std::string CalibrationAcceptedDetails(const PhCalibration& calibration, const std::string& where);

// details as an entry's compact JSON text (keys in order).
std::string AuditDetails(const QJsonObject& details);

struct AuditVerification {
    bool intact = true;
    std::int64_t entries = 0;      // read (up to the first broken one)
    std::int64_t firstBroken = 0;  // the sequence number the chain breaks at; 0 when intact
    std::string problem{};         // why, for a person: "entry 7 was changed"
    std::string lastHash{};        // of the last entry read; the newest when intact
};

// Reads the whole trail in order and checks that the sequence numbers run 1, 2, ... without
// a gap, that each entry's previous_hash is its predecessor's hash and that each hash is its
// text's. False only when the trail cannot be read (*error); a broken chain is a result.
bool VerifyAuditTrail(const Database& db, AuditVerification* verification, std::string* error);

// The entries recorded at or after since (a normalised time or date text; empty: all), in
// order.
bool ReadAuditTrail(const Database& db, const std::string& since, std::vector<AuditEntry>* entries,
                    std::string* error);
