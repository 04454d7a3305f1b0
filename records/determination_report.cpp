#include "records/determination_report.h"

#include "analysis/format_number.h"
#include "platform/field_exchange.h"
#include "records/method_evaluation.h"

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
    if (!d.header.imported &&
        MethodFromJson(QByteArray::fromStdString(d.header.methodJson), &ran, &faults)) {
        m_report.dosingSetup = {DosingSetupText(ran.dosing)};
    }
    m_report.calibration = options.calibration;
    m_report.volumeMl = m_volume;
    m_report.potentialMv = m_potential;
    // The same analysis the evaluation made: its options, its points.
    m_report.analysis = AnalyzeTitration(m_volume, m_potential,
                                         MethodAnalysisRequest(options.method, options.sampleSize),
                                         m_report.calibration ? &*m_report.calibration : nullptr);
    return true;
}
