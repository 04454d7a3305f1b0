#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/database.h"
#include "records/determination.h"

// A sample series: a list of samples, each titrated some number of times (its replicates)
// with one method, one after the other. The series keeps which determination was which
// sample's which replicate, so a stopped series goes on where it stopped and its statistics
// are the replicates' results.

inline constexpr int kMaxSeriesReplicates = 20;
inline constexpr std::size_t kMaxSeriesSamples = 1000;
inline constexpr std::size_t kMaxSeriesSampleIdLength = 64;

enum class SeriesStatus { kRunning, kStopped, kFinished };
const char* SeriesStatusName(SeriesStatus status);  // "running", "stopped", "finished"

struct SeriesSample {
    std::string sampleId{};
    std::optional<double> size{};
    SampleUnit unit = SampleUnit::kMl;
    std::string comment{};
    int replicates = 1;
    bool operator==(const SeriesSample&) const = default;
};

// One determination of the series: sample `position` (0-based), replicate 1, 2, ...
struct SeriesRun {
    int position = 0;
    int replicate = 1;
    std::int64_t determinationId = 0;
    DeterminationStatus status = DeterminationStatus::kRunning;
    std::vector<RecordedResult> results{};  // of the current evaluation
};

struct Series {
    std::int64_t id = 0;
    std::string name{};
    std::string methodName{};
    // The version it started with, which every run of it uses; none for a series made before
    // the version was kept (its runs take the method's newest version).
    std::optional<int> methodVersion{};
    std::string createdAt{};
    std::string osUser{};
    SeriesStatus status = SeriesStatus::kRunning;
    std::vector<SeriesSample> samples{};
    std::vector<SeriesRun> runs{};  // in the order they were made
    // The current review: a new evaluation or an invalid mark of one of its determinations
    // after a signature starts it again, empty.
    std::optional<Signature> reviewed{};
    std::optional<Signature> approved{};
    ReviewState Review() const {
        return approved ? ReviewState::kApproved
                        : (reviewed ? ReviewState::kReviewed : ReviewState::kNone);
    }
};

// The replicates of sample position that finished; a stopped or failed one does not count.
int FinishedReplicates(const Series& series, int position);
// The next (position, replicate) to titrate, or none when every replicate finished.
std::optional<std::pair<int, int>> NextReplicate(const Series& series);

// "Reviewed: TIME by USER[: COMMENT]", then "Approved: ..." for each step taken.
std::vector<std::string> SeriesSignatureLines(const Series& series);

// Reads a series file: UTF-8 CSV with the header row "sample_id,size,unit,comment,replicates"
// and one sample a row (a field may be quoted, its quotes doubled). size is a decimal number
// above zero with a full stop or empty, unit "ml" or "g", replicates 1 to
// kMaxSeriesReplicates (empty: 1). Every bad row is refused, "line 4: replicates 'x': ..."
// each, and then *samples is left empty.
bool ReadSeriesCsv(const QByteArray& bytes, std::vector<SeriesSample>* samples,
                   std::vector<std::string>* errors);

// Series in the results database (migration 4). Every value is bound. Each call is its own
// transaction; false with a readable reason on failure.
class SeriesStore {
public:
    explicit SeriesStore(const Database& db) : m_db(db) {}

    // A series of methodName's version methodVersion (0: not kept, as before versions were).
    bool Create(const std::string& name, const std::string& methodName, int methodVersion,
                const std::vector<SeriesSample>& samples, std::int64_t* id, std::string* error);
    bool Create(const std::string& name, const std::string& methodName,
                const std::vector<SeriesSample>& samples, std::int64_t* id, std::string* error) {
        return Create(name, methodName, 0, samples, id, error);
    }
    // Ties determination to the series as sample position's replicate.
    bool AddRun(std::int64_t seriesId, int position, int replicate, std::int64_t determinationId,
                std::string* error);
    // A change of status is audited: "series stopped", "series resumed", "series finished".
    bool SetStatus(std::int64_t seriesId, SeriesStatus status, std::string* error);
    // The series with its samples and runs, each run's status and current results.
    bool Load(std::int64_t id, Series* series, std::string* error);
    // Signs the series' results as they are now as reviewed by OperatingSystemUser(), then
    // as approved by another user, each with its audit entry. Refused for a series that is
    // not finished, one with a sample that has no finished determination left that is not
    // marked invalid, a step taken already, approval before review and approval by the
    // reviewer.
    bool Review(std::int64_t seriesId, const std::string& comment, std::string* error);
    bool Approve(std::int64_t seriesId, const std::string& comment, std::string* error);
    // Every series without samples and runs (but with its review), newest first.
    bool List(std::vector<Series>* rows, std::string* error);
    // The series and sample position determination belongs to; false when none.
    bool SeriesOf(std::int64_t determinationId, std::int64_t* seriesId, int* position,
                  std::string* error);

private:
    bool Sign(std::int64_t seriesId, const char* step, const std::string& comment,
              std::string* error);

    const Database& m_db;
};

// Called by the determination store in the transaction of a change to determinationId's
// results (what: "evaluation added", "determination invalidated"): when the determination
// belongs to a series that has been reviewed or approved, that review starts again, with the
// audit entry "review restarted" for the series. True when there was nothing to restart.
bool RestartSeriesReviewOf(const Database& db, std::int64_t determinationId,
                           const std::string& osUser, const char* what, std::string* error);
