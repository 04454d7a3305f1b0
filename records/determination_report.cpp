/*
 * Rebuilds the report of a stored determination from its points and its last evaluation. Make
 * turns the recorded points into two parallel vectors, reads the evaluation's options from their
 * JSON and runs the analysis again rather than copying the stored results. The overload with a
 * database calls that Make first and then appends the replicate lines; the order matters because
 * Make starts from an empty report.
 */
#include "records/determination_report.h"

#include <algorithm>

#include "analysis/format_number.h"
#include "platform/field_exchange.h"
#include "platform/fixed_decimal.h"
#include "records/method_evaluation.h"
#include "records/replicate_statistics.h"

std::string DosingSetupText(const DosingSetup& setup) {
    return "dose " + FormatDoubleField(setup.doseVolumeMl) + " ml, min " +
           FormatDoubleField(setup.minSettleMin) + " min, max " +
           FormatDoubleField(setup.maxSettleMin) + " min, tolerance " +
           FormatDoubleField(setup.toleranceMvPerMin) + " mV/min, repeat " +
           FormatIntField(setup.repeat);
}

// The determination's own lines: sample, method, how it ended, and the evaluation shown.
std::vector<std::string> DeterminationLines(const Determination& d) {
    const DeterminationHeader& h = d.header;
    std::string sample = "Sample: " + h.sampleId;
    if (h.sampleSize) {
        sample += ", " + FormatNumber(*h.sampleSize) + " " + SampleUnitName(h.sampleUnit);
    }
    std::vector<std::string> lines = {
        "Determination " + std::to_string(d.id) +
            (h.imported ? " (imported from a data file)" : ""),
        sample,
    };
    if (!h.comment.empty()) {
        lines.push_back("Comment: " + h.comment);
    }
    lines.push_back("Method: " + h.methodName + ", version " + std::to_string(h.methodVersion));
    if (!h.titrantName.empty()) {
        lines.push_back("Titrant: " + h.titrantName);
    }
    lines.push_back("Operator: " + h.osUser + "; started " + h.startedAt);
    lines.push_back(std::string("Ended: ") + (d.endedAt.empty() ? "-" : d.endedAt) + ", " +
                    StatusName(d.status) + (d.faultText.empty() ? "" : ": " + d.faultText));
    // back() needs at least one evaluation; Make returns before it gets here when there is none.
    const Evaluation& e = d.evaluations.back();
    lines.push_back("Evaluation " + std::to_string(e.number) + " of " +
                    std::to_string(d.evaluations.size()) + ": " + e.createdAt + " by " + e.osUser +
                    ", " + e.reason);
    return lines;
}

bool DeterminationReport::Make(const Determination& d, std::string* error) {
    if (d.evaluations.empty()) {
        *error = "determination " + std::to_string(d.id) + " has no evaluation to report";
        return false;
    }
    EvaluationOptions options;
    // m_report is not touched until the options have been read, so a false return up to here
    // leaves the previous report as it was.
    if (!EvaluationOptionsFromJson(d.evaluations.back().optionsJson, &options, error)) {
        return false;
    }
    m_volume.clear();
    m_potential.clear();
    for (const RecordedPoint& point : d.points) {
        m_volume.push_back(point.volumeMl);
        m_potential.push_back(point.potentialMv);
    }
    m_report = TitrationReport{};
    m_report.dataFileName = "determination " + std::to_string(d.id);
    m_report.port = d.header.instrumentPort;
    m_report.determination = DeterminationLines(d);
    Method ran;
    std::vector<std::string> faults;
    // The dosing setup is optional: an imported determination, or a method text that can't be
    // read, leaves it out and the report is still made. faults is not passed on.
    if (!d.header.imported &&
        MethodFromJson(QByteArray::fromStdString(d.header.methodJson), &ran, &faults)) {
        m_report.dosingSetup = {DosingSetupText(ran.dosing)};
    }
    // Set before the analysis, which is given a pointer to this copy and not to the one in the
    // local options.
    m_report.calibration = options.calibration;
    m_report.volumeMl = m_volume;
    m_report.potentialMv = m_potential;
    // The same analysis the evaluation made: its options, its points.
    m_report.analysis = AnalyzeTitration(m_volume, m_potential,
                                         MethodAnalysisRequest(options.method, options.sampleSize),
                                         m_report.calibration ? &*m_report.calibration : nullptr);
    return true;
}

std::vector<std::string> ReplicateLines(const std::vector<ResultStatistics>& statistics) {
    std::vector<std::string> lines;
    for (const ResultStatistics& result : statistics) {
        // A spread needs two values, so a result with fewer, or without a mean, gets no lines at
        // all.
        if (result.values.size() < 2 || !result.mean) {
            continue;
        }
        // Keeps a negative number of decimals from reaching FormatFixed.
        const int decimals = std::max(result.decimals, 0);
        lines.push_back("Replicates of " + result.name + " [" + result.unit +
                        "]: n = " + std::to_string(result.values.size()));
        std::string values = "  values: ";
        for (std::size_t i = 0; i < result.values.size(); ++i) {
            values += (i == 0 ? "" : ", ") + FormatFixed(result.values[i], decimals);
            // outsideLimits holds 0-based positions in values, not the values themselves, so of
            // two equal values each is marked on its own.
            if (std::find(result.outsideLimits.begin(), result.outsideLimits.end(), i) !=
                result.outsideLimits.end()) {
                values += " (outside the limits)";
            }
        }
        lines.push_back(values);
        std::string spread = "  mean " + FormatFixed(*result.mean, decimals);
        if (result.sd) {
            // One decimal more than the values have: with decimals 2 the SD is written with 3. The
            // RSD is a percentage and gets 2 whatever the result's decimals are.
            spread += ", SD " + FormatFixed(*result.sd, decimals + 1);
        }
        if (result.rsdPercent) {
            spread += ", RSD " + FormatFixed(*result.rsdPercent, 2) + " %";
        }
        lines.push_back(spread);
        // Both numbers are needed for a verdict; without either one, the line says what the test
        // requires instead.
        if (result.grubbsG && result.grubbsCritical) {
            std::string grubbs = "  Grubbs' test: G = " + FormatFixed(*result.grubbsG, 3) +
                                 ", critical " + FormatFixed(*result.grubbsCritical, 3) + ": ";
            // outlier is a 0-based position in values and is shown counted from 1, so position 2
            // reads as "value 3" and matches the order of the values line above.
            grubbs += result.outlier ? "value " + std::to_string(*result.outlier + 1) + " (" +
                                           FormatFixed(result.values[*result.outlier], decimals) +
                                           ") is an outlier"
                                     : std::string("no outlier");
            lines.push_back(grubbs);
        } else {
            lines.push_back("  Grubbs' test: needs 3 to 30 values, not all equal");
        }
    }
    return lines;
}

bool DeterminationReport::Make(const Database& db, const Determination& d, std::string* error) {
    std::vector<ResultStatistics> statistics;
    // The || stops at the first failure, so error comes from the step that failed. When the
    // statistics fail, m_report already holds the determination, without replicate lines.
    if (!Make(d, error) || !ReplicateStatistics(db, d.id, &statistics, error)) {
        return false;
    }
    for (std::string& line : ReplicateLines(statistics)) {
        m_report.determination.push_back(std::move(line));
    }
    return true;
}
