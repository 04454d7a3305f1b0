#pragma once

#include <QDialog>
#include <span>
#include <string>
#include <vector>

#include "records/series_statistics.h"
#include "workspace/analysis_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// Control > Results...: the EPs of the points and the result from a chosen EP or a formula
// (in a chosen unit, to chosen decimals), the fixed endpoints asked for, with the recognition
// and result options beside them. Every change of an option analyses again;
// usable options are kept in the settings. "Copy" puts the text on the clipboard.
// The replicates' statistics as the Results dialog shows them: for each result its n, values
// (each outside the method's limits marked), mean, SD, RSD and Grubbs' test; empty when no
// result has two values.
QString ReplicatesText(const std::vector<ResultStatistics>& statistics);

class CResultsDlg : public QDialog {
    Q_OBJECT

public:
    // The points and the calibration are the caller's and outlive the dialog.
    CResultsDlg(std::span<const double> volumeMl, std::span<const double> potentialMv,
                const PhCalibrationUsed* calibration, QWidget* parent = nullptr);

    // What the dialog shows: the analysis's lines, or why the options cannot be used.
    QString Text() const;
    // The inputs line shown below the text for a result from one EP (a result by formula has
    // it among the lines); empty without one.
    QString Inputs() const;
    // The options as the fields give them; false with *error naming the field.
    bool ReadOptions(AnalysisRequest* options, std::string* error) const;
    // The statistics of the shown determination's replicates (ReplicatesText), or why they
    // could not be read; hidden when there is nothing to show.
    void ShowReplicates(const QString& text);
    QString Replicates() const;
    // OK: the options are kept in the settings, and a change to them goes into the results
    // database's audit trail as "result settings changed" with each key's from and to. Options
    // that do not read keep the dialog open with why. Close keeps nothing.
    void accept() override;

private:
    QLineEdit* AddField(const char* name, const QString& label, const QString& value);
    void AddEndpointFields(const EndpointOptions& recognition);
    void AddResultFields(const AnalysisRequest& options);
    void Recompute();
    void Copy() const;

    std::span<const double> m_volumeMl;
    std::span<const double> m_potentialMv;
    const PhCalibrationUsed* m_calibration;
    QLineEdit* m_minSlope = nullptr;
    QLineEdit* m_minJump = nullptr;
    QLineEdit* m_slopeRatio = nullptr;
    QLineEdit* m_windowStart = nullptr;
    QLineEdit* m_windowEnd = nullptr;
    QLineEdit* m_endpointWindows = nullptr;
    QSpinBox* m_expected = nullptr;  // 0: any number of EPs
    QComboBox* m_direction = nullptr;
    QCheckBox* m_rejectOutliers = nullptr;
    QComboBox* m_method = nullptr;
    QLineEdit* m_titrant = nullptr;
    QLineEdit* m_titer = nullptr;
    QLineEdit* m_blank = nullptr;
    QLineEdit* m_ratio = nullptr;
    QLineEdit* m_sampleMl = nullptr;
    QLineEdit* m_sampleG = nullptr;
    QLineEdit* m_molarMass = nullptr;
    QSpinBox* m_endpoint = nullptr;
    QLineEdit* m_density = nullptr;
    QLineEdit* m_fixed = nullptr;
    QLineEdit* m_formula = nullptr;
    QComboBox* m_unit = nullptr;
    QSpinBox* m_decimals = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_inputs = nullptr;  // the inputs line of a result from one EP
    QLabel* m_replicates = nullptr;
    class QFormLayout* m_form = nullptr;
};
