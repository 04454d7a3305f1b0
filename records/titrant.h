#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/database.h"

// Titrants as records of their own: a name, the nominal concentration, and the history of
// the titers assigned to it, each with when, by whom, the determinations it is the mean of,
// and when it expires. A method names its titrant; when that name is a record, the run takes
// the nominal concentration and the current titer from it, and refuses to start with a titer
// that has expired or whose replicates scatter more than the titrant allows.

inline constexpr double kDefaultTiterRsdLimitPercent = 0.2;
inline constexpr int kMaxTiterExpiryDays = 3650;

struct Titrant {
    std::int64_t id = 0;
    std::string name{};
    double nominalMolPerL = 0.1;
    int expiryDays = 30;  // an assigned titer is good for this many days
    double rsdLimitPercent = kDefaultTiterRsdLimitPercent;
    std::string createdAt{};
    std::string osUser{};
};

struct TiterAssignment {
    std::int64_t id = 0;
    double titer = 1.0;  // the mean of the determinations' titers
    int replicates = 0;
    std::optional<double> rsdPercent{};  // with two or more
    std::string assignedAt{};
    std::string expiresAt{};  // assignedAt plus the titrant's expiry days
    std::string assignedBy{};
    std::vector<std::int64_t> determinations{};
};

// Why the titrant's current titer may not be used at now (ISO 8601 UTC); empty when it may.
// None assigned, expired, or an RSD over the titrant's limit.
std::string TiterRefusal(const Titrant& titrant, const std::optional<TiterAssignment>& current,
                         const std::string& now);

// The time days after an ISO 8601 UTC time, in the same form.
std::string IsoUtcAfterDays(const std::string& time, int days);

class TitrantStore {
public:
    explicit TitrantStore(const Database& db) : m_db(db) {}

    // A new titrant; refused when the name is taken.
    bool Create(const Titrant& titrant, std::int64_t* id, std::string* error);
    // *found false when there is none by that name.
    bool Find(const std::string& name, Titrant* titrant, bool* found, std::string* error);
    bool List(std::vector<Titrant>* titrants, std::string* error);
    // The assignments, oldest first; the last is the current titer.
    bool History(std::int64_t titrantId, std::vector<TiterAssignment>* history, std::string* error);
    // Adds assignment (its id in *id) with the determinations it came from, in one
    // transaction.
    bool Assign(std::int64_t titrantId, const TiterAssignment& assignment, std::int64_t* id,
                std::string* error);

private:
    const Database& m_db;
};
