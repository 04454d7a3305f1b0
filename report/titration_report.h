#pragma once
#include <QByteArray>
#include <QDateTime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/endpoints.h"
#include "report/analysis_text.h"
#include "report/titration_analysis.h"

// A titration report a lab can file: one A4 PDF with what was run (date, program, data file,
// port, dosing set-up, calibration), the curve with its derivative and EPs, the EP table and
// the result. Drawing text needs a QGuiApplication.

struct TitrationReport {
    QDateTime created;                     // invalid: now
    std::string dataFileName;              // as it should be shown (its name, not its folder)
    std::string port;                      // empty: not known
    std::vector<std::string> dosingSetup;  // free text lines; empty: not known
    // What the results database keeps about the run ("Sample: ...", "Method: ...", the
    // evaluation shown); empty for a report of a data file.
    std::vector<std::string> determination = {};
    std::optional<PhCalibrationUsed> calibration;
    // The points, caller-owned; the shorter span's length counts.
    std::span<const double> volumeMl;
    std::span<const double> potentialMv;
    TitrationAnalysis analysis;  // of those points
};

inline constexpr const char* kReportTitle = "Titration report";

// The report as PDF bytes in *pdf. False with *error when the PDF could not be made.
bool RenderTitrationReport(const TitrationReport& report, QByteArray* pdf, std::string* error);

// Renders the report and writes it through WriteOutputFile: checked, atomic, only over a
// regular file. False with *error ("is a directory, not a regular file") on any failure;
// whatever was at path then stays as it was.
bool WriteTitrationReport(const std::string& path, const TitrationReport& report,
                          std::string* error);
