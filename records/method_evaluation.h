#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/database.h"
#include "records/determination.h"
#include "records/determination_recorder.h"
#include "records/determination_store.h"
#include "records/method.h"
#include "report/titration_analysis.h"
#include "titration/store_events.h"

// A run made with a method as the results database keeps it, for every front end that
// makes one (quorvane-cli's titrate, import and db recalc, the desktop program's runs and
// recalculations): the header, the evaluation from the method, and the open database with
// the determination being recorded.

// The options an evaluation was made with, as it keeps them: the method whose recognition
// and result options they are (its other settings ride along unused) and the sample's size
// in the method's unit, and the electrode's calibration when there was one. Kept as
// {"method": {...the method's file...}, "sample_size": X, "ph_calibration": {buffers,
// options} or null}, so a later evaluation starts from exactly these.
struct EvaluationOptions {
    Method method;
    std::optional<double> sampleSize;
    // The line is made again from the buffers and options when the options are read.
    std::optional<PhCalibrationUsed> calibration = std::nullopt;
};

// The result a titer method adds to its evaluation (the titer, no unit) and a blank
// method's (the EP's volume in ml), by these names.
inline constexpr char kTiterResultName[] = "titer";
inline constexpr char kBlankResultName[] = "blank";

std::string EvaluationOptionsToJson(const EvaluationOptions& options);
// The calibration as the options keep it ("ph_calibration"), for the determination's header;
// empty for none.
std::string CalibrationJson(const std::optional<PhCalibrationUsed>& calibration);
// False with the reason when text is not what EvaluationOptionsToJson writes.
bool EvaluationOptionsFromJson(const std::string& text, EvaluationOptions* options,
                               std::string* error);

// Analyses the points as the options ask and records the EPs and results; createdAt, the OS
// user and reason are filled in. *analysis (may be null) gets the analysis itself.
Evaluation MakeEvaluation(const EvaluationOptions& options, std::span<const double> volumeMl,
                          std::span<const double> potentialMv, const std::string& reason,
                          TitrationAnalysis* analysis = nullptr);

// The EPs and results of an analysis as the database keeps them, the EPs with their pH when
// there is a calibration that reads one; each content of each result with
// its unit and decimals; a result without a number is kept by name with no value.
std::vector<RecordedEndpoint> RecordEndpoints(const TitrationAnalysis& analysis,
                                              const PhCalibrationUsed* calibration);
std::vector<RecordedResult> RecordResults(const TitrationAnalysis& analysis);

// The name of the user this process runs as: who made a determination or an evaluation.
std::string OsUserName();

// What identifies the sample, as the user gave it.
struct SampleFields {
    std::string id;
    std::optional<double> size;
    std::string comment;
};

// The header of a determination made with method on sample; times, instrument and program
// are left to the caller.
DeterminationHeader MethodHeader(const Method& method, const SampleFields& sample);

// The database and the determination being recorded into it.
class RecordedDetermination {
public:
    // Opens the database at url (chosen as ChooseDatabaseUrl does); null with the reason.
    static std::unique_ptr<RecordedDetermination> Open(const std::string& url, std::string* error);

    // Creates the determination (running).
    bool Create(const DeterminationHeader& header, std::string* error);
    // Puts the recorder in front of the journal as the store's one listener, so each point
    // is committed before the run goes on; Detach gives the store back to the journal, and
    // comes before the journal goes.
    void Attach(const TitrationData& data, Journal& journal);
    void Detach();
    // Points the recorder could not write: it said so once and wrote no more.
    bool RecorderFailed() const { return m_recorderFailed; }

    bool Finish(DeterminationStatus status, const std::string& faultText, std::string* error);
    // Adds evaluation; its number in *number (may be null).
    bool AddEvaluation(const Evaluation& evaluation, int* number, std::string* error);

    std::int64_t Id() const { return m_id; }
    DeterminationStore& Store() { return m_store; }

private:
    explicit RecordedDetermination(std::unique_ptr<Database> db);

    std::unique_ptr<Database> m_db;
    DeterminationStore m_store;
    std::int64_t m_id = 0;
    std::unique_ptr<AttachedRecorder> m_recorder;
    bool m_recorderFailed = false;
};

// The set-up a run from method doses with: the method's dosing, its largest volume too.
DosingSetup MethodRunSetup(const Method& method);
