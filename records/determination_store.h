#pragma once

#include <QSqlQuery>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/database.h"
#include "records/determination.h"

// Determinations in the results database. Every value is bound, never pasted into SQL. The
// store adds and reads; the only change it makes to a row is ending a running
// determination; marks (invalid, reviewed, approved) are rows added beside it. Each change
// appends its entry to the audit trail (records/audit_trail.h) in its own transaction. Points are
// appended while it runs and never change after; evaluations are only ever added (an evaluation
// never replaces an earlier one, and the first stays as the run made it). Each call is its own
// transaction: what returned true is committed. Every call returns false with a readable reason on
// failure.
class DeterminationStore {
public:
    explicit DeterminationStore(const Database& db);

    // A running determination; its id in *id.
    bool Create(const DeterminationHeader& header, std::int64_t* id, std::string* error);
    // Point index of a running determination (0, 1, ... in order).
    bool AppendPoint(std::int64_t id, int index, double volumeMl, double potentialMv,
                     const std::string& readAt, std::string* error);
    // Ends a running determination: status (not kRunning), the fault's text with kFault.
    bool Finish(std::int64_t id, DeterminationStatus status, const std::string& faultText,
                const std::string& endedAt, std::string* error);
    // The next evaluation of determination id (evaluation.number is ignored); the number it
    // got in *number.
    // A reviewed or approved determination starts its review again (an audit entry says so).
    bool AddEvaluation(std::int64_t id, const Evaluation& evaluation, int* number,
                       std::string* error);

    // Marks determination id invalid (it is never deleted); reason must not be empty.
    bool Invalidate(std::int64_t id, const std::string& reason, std::string* error);
    // Signs the current evaluation as reviewed by OperatingSystemUser(), then as approved by
    // another user. Refused for a determination without an evaluation, an invalid one, a step
    // taken already, approval before review and approval by the reviewer.
    bool Review(std::int64_t id, const std::string& comment, std::string* error);
    bool Approve(std::int64_t id, const std::string& comment, std::string* error);

    // The determination with its points (unless withPoints is false) and every evaluation.
    bool Load(std::int64_t id, Determination* determination, std::string* error,
              bool withPoints = true);
    // The determinations the filter lets through, newest first.
    bool List(const DeterminationFilter& filter, std::vector<DeterminationSummary>* rows,
              std::string* error);

private:
    bool LoadEvaluations(std::int64_t id, std::vector<Evaluation>* evaluations, std::string* error);
    bool LoadMarks(std::int64_t id, Determination* determination, std::string* error);
    // In a transaction: the current evaluation's row id (0: none), its review and approval.
    bool CurrentReview(std::int64_t id, std::int64_t* evaluationId,
                       std::optional<Signature>* reviewed, std::optional<Signature>* approved,
                       std::string* error);
    // True when determination id exists and is not marked invalid; else false with why in
    // *problem (invalidText for one marked invalid).
    bool CheckValid(std::int64_t id, const char* invalidText, std::string* problem);
    bool Sign(std::int64_t id, const char* step, const std::string& comment, std::string* error);
    // Fills in the results of each row's current evaluation.
    bool CurrentResults(std::vector<DeterminationSummary>& rows, std::string* error);

    const Database& m_db;
    // Prepared once: the recorder appends every point through it.
    std::unique_ptr<QSqlQuery> m_appendPoint;
};

// The filter's since as the text that started_at is compared with: a date "2026-05-01" as it
// is, a time with its offset in UTC. False when it is neither.
bool NormaliseSince(const std::string& since, std::string* normalised);
