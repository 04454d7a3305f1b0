#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/sample_unit.h"

// One determination as the results database keeps it: this sample, titrated by this method
// with this titrant, calibration and instrument, by this person, with its points and every
// evaluation of them. Times are ISO 8601 UTC text (IsoUtcNow in records/database.h).

enum class DeterminationStatus { kRunning, kFinished, kStopped, kFault };

// "running", "finished", "stopped", "fault": the database's words.
const char* StatusName(DeterminationStatus status);
std::optional<DeterminationStatus> StatusFromName(const std::string& name);

const char* SampleUnitName(SampleUnit unit);  // "ml", "g"

// The name of the user the program runs as, for os_user: the account's name, else $USER.
std::string OperatingSystemUser();
// Tests only: OperatingSystemUser() returns source()'s name instead (nullptr: the account's
// again), so that a test can be two people. Nothing outside the process can set it.
void SetOperatingSystemUserSourceForTests(std::string (*source)());

struct RecordedPoint {
    double volumeMl = 0.0;
    double potentialMv = 0.0;
    std::string readAt{};
    bool operator==(const RecordedPoint&) const = default;
};

struct RecordedEndpoint {
    int number = 0;  // 1-based, as the results name it
    double volumeMl = 0.0;
    double potentialMv = 0.0;
    std::optional<double> ph{};  // with a pH calibration only
    bool operator==(const RecordedEndpoint&) const = default;
};

struct RecordedResult {
    std::string name{};
    std::optional<double> value{};  // none when it could not be computed
    std::string unit{};
    int decimals = 2;  // shown with this many
    bool operator==(const RecordedResult&) const = default;
};

// One evaluation of the points: the first is made when the run ends, every later one by a
// recalculation, and none ever replaces another.
struct Evaluation {
    int number = 0;  // 1, 2, ... given by the store
    std::string createdAt{};
    std::string osUser{};
    std::string reason{};       // why it was made ("end of run", "new window")
    std::string optionsJson{};  // the recognition and result options, as JSON
    std::vector<RecordedEndpoint> endpoints{};
    std::vector<RecordedResult> results{};
    bool operator==(const Evaluation&) const = default;
};

// What is known when a determination starts.
struct DeterminationHeader {
    std::string sampleId{};
    std::optional<double> sampleSize{};
    SampleUnit sampleUnit = SampleUnit::kMl;
    std::string comment{};
    std::string methodName{};
    int methodVersion = 0;
    std::string methodJson{};  // the method's whole file as it ran
    std::string titrantName{};
    std::optional<double> titrantMolPerL{};
    std::optional<double> titer{};
    std::optional<double> blankMl{};
    std::string calibrationJson{};  // the calibration used; empty when none
    std::string instrumentPort{};   // "COM1"
    std::string instrumentDevice{};
    std::string boxIdentity{};  // what the box answered to the greeting
    std::string programVersion{};
    std::string osUser{};
    std::string startedAt{};
    bool imported = false;  // made from a data file, not recorded from the instrument
    // A pH calibration taken into use with this determination (CalibrationAcceptedDetails in
    // records/audit_trail.h): Create records it as "calibration accepted" before the
    // determination, in its transaction. Not kept in the row: calibrationJson is.
    std::string calibrationAccepted{};
    bool operator==(const DeterminationHeader&) const = default;
};

// Review and approval of a determination's current evaluation: a new evaluation starts again
// at kNone.
enum class ReviewState { kNone, kReviewed, kApproved };
// "not reviewed", "reviewed", "approved".
const char* ReviewStateName(ReviewState state);

// Who signed a step of the review, when, with what comment.
struct Signature {
    std::string signedAt{};
    std::string osUser{};
    std::string comment{};
    bool operator==(const Signature&) const = default;
};

// A determination marked invalid: it stays, with why.
struct Invalidation {
    std::string invalidatedAt{};
    std::string osUser{};
    std::string reason{};
    bool operator==(const Invalidation&) const = default;
};

struct Determination {
    std::int64_t id = 0;
    DeterminationHeader header;
    std::string endedAt{};  // empty while running
    DeterminationStatus status = DeterminationStatus::kRunning;
    std::string faultText{};  // with kFault
    std::vector<RecordedPoint> points{};
    std::vector<Evaluation> evaluations{};  // by number; the last is the current one
    std::optional<Invalidation> invalidation{};
    std::optional<Signature> reviewed{};  // of the current evaluation
    std::optional<Signature> approved{};  // of the current evaluation
    ReviewState Review() const {
        return approved ? ReviewState::kApproved
                        : (reviewed ? ReviewState::kReviewed : ReviewState::kNone);
    }
    bool operator==(const Determination&) const = default;
};

// A row of the list: what a person picks a determination by.
struct DeterminationSummary {
    std::int64_t id = 0;
    std::string startedAt{};
    std::string sampleId{};
    std::string methodName{};
    int methodVersion = 0;
    DeterminationStatus status = DeterminationStatus::kRunning;
    std::vector<RecordedResult> results{};  // of the current evaluation; empty before one
    bool invalid = false;
    ReviewState review = ReviewState::kNone;
};

// The list's filters; empty ones do not filter.
struct DeterminationFilter {
    std::string methodName{};  // exactly
    std::string sampleId{};    // exactly
    std::string since{};       // started at or after: an ISO 8601 date or UTC time
    std::string text{};        // in the sample id, the comment or the method name, any case
    int limit = 0;             // at most this many, newest first; 0: all
};
