#pragma once

#include <string>
#include <vector>

#include "dosing/dosing_setup.h"
#include "records/database.h"
#include "records/determination.h"
#include "records/series_statistics.h"
#include "report/titration_report.h"

// The titration report of a determination from its database record: its points analysed with
// the current evaluation's options, with the sample, the method and the evaluation it shows.
// quorvane-cli db report and the Determinations window both write it.

// "dose 0.1 ml, min 0.5 min, max 2 min, tolerance 1 mV/min, repeat 10": a run's set-up in one
// line, as the journal and the report name it.
std::string DosingSetupText(const DosingSetup& setup);

// The determination's own lines: sample, method, how it ended, and the evaluation shown
// (the current one, so d has at least one evaluation).
std::vector<std::string> DeterminationLines(const Determination& d);

// The replicates' lines as the Results dialog shows them: for each result with two values or
// more, "Replicates of NAME [UNIT]: n = N", its values (one outside the method's limits
// marked), mean, SD and RSD, and Grubbs' test.
std::vector<std::string> ReplicateLines(const std::vector<ResultStatistics>& statistics);

// The report and the points it points into, kept together.
class DeterminationReport {
public:
    // Fills the report from d; false with the reason when d has no evaluation or its options
    // do not read back.
    bool Make(const Determination& d, std::string* error);
    // The same with d's replicates in db (records/replicate_statistics.h) and their
    // statistics after the determination's lines; false also when db cannot be read.
    bool Make(const Database& db, const Determination& d, std::string* error);
    const TitrationReport& Report() const { return m_report; }

private:
    std::vector<double> m_volume;
    std::vector<double> m_potential;
    TitrationReport m_report;
};
