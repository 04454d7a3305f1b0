#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "analysis/endpoints.h"
#include "report/analysis_text.h"
#include "report/titration_analysis.h"

// What the view's analysis uses, kept in the program's settings between sessions: the
// overlay switches, the recognition and result options of the Results dialog, and the
// electrode's calibration (keys under "Calibration/").

struct OverlaySettings {
    bool firstDerivative = false;
    bool endpoints = false;
    bool ph = false;
};

OverlaySettings LoadOverlaySettings();
void SaveOverlaySettings(const OverlaySettings& overlay);

// The EP windows as the Results dialog and the settings write them: "8:12, 18:22", EP n's
// window n-th, numbers in the "C" locale. Empty text is no windows. False with *reason for a
// text that does not read (the windows are then left alone).
inline constexpr int kMaxEndpointWindows = 100;
bool ParseEndpointWindows(const QString& text, std::vector<VolumeWindow>* windows,
                          std::string* reason);
QString EndpointWindowsText(const std::vector<VolumeWindow>& windows);

// The steepest minimum slope ratio the Results dialog takes: beyond it no jump counts.
inline constexpr double kMaxSlopeRatio = 1000.0;

// The Results dialog's options: how EPs are recognised and how the result is computed. Keys
// under "Results/": beside the recognition (MinSlopeRatio, Direction "both", "rising" or
// "falling", ExpectedEndpoints, EndpointWindows "8:12, 18:22", RejectOutliers, ...) and the
// set-up, FixedEndpoints ("8.2pH,250mV"), DensityGPerMl, and the one result by formula:
// Formula ("blank - EP1"), Unit ("mg/l", empty for what the sample gives) and Decimals
// (absent: 5 significant digits).
AnalysisRequest LoadResultsOptions();
void SaveResultsOptions(const AnalysisRequest& options);

// The calibration in use, with the date it was made; empty when none was kept or the kept
// one no longer gives a line. It is judged by the limits kept with it, and may be outside
// them: it is then kept to be looked at, and reads no pH.
struct KeptCalibration {
    PhCalibrationUsed used;
    QString madeIso;  // ISO 8601, UTC
};

// "Calibration/BufferSet" of a calibration whose buffers' pH values were typed.
inline constexpr char kCustomBufferSet[] = "custom";

std::optional<KeptCalibration> LoadCalibration();
void SaveCalibration(const KeptCalibration& calibration);
