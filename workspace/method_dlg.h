#pragma once

#include <QDialog>
#include <string>

#include "records/method.h"
#include "records/method_store.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

// Control > Methods...: the methods kept (records/method_store.h), and one of them in its
// fields, grouped as the file groups them: dosing with its mode, settling and stop;
// recognition; results; sample and limits; calibration. New starts from the defaults, Edit
// takes the selected method; Save keeps it, as a new version when it changed. A value the
// method cannot hold is refused with the check's words, and nothing is saved.
class CMethodDlg : public QDialog {
    Q_OBJECT

public:
    explicit CMethodDlg(QWidget* parent = nullptr, std::string directory = MethodDirectory());
    // Saves are recorded in db's audit trail (see MethodStore::SetAuditTrail).
    void SetAuditTrail(const Database* db) { m_store.SetAuditTrail(db); }

    // The fields from a method, and a method from the fields (false, with every fault on a
    // line of its own, when they do not make a valid one).
    void ShowMethod(const Method& method);
    bool ReadMethod(Method* method, std::string* error) const;

    // The buttons: New, Edit (the method selected in the list), Save. Save returns false with
    // the reason shown in the status line.
    void NewMethod();
    bool EditSelected();
    bool Save();
    // The status line: what Save did, or why not.
    QString StatusText() const;

private:
    QLineEdit* AddField(QFormLayout* form, const char* name, const QString& label);
    QWidget* DosingPage();
    QWidget* RecognitionPage();
    QWidget* ResultsPage();
    QWidget* SamplePage();
    QWidget* CalibrationPage();
    void RefreshList();
    void ShowModeFields();

    MethodStore m_store;
    bool m_isNew = true;
    int m_version = 1;
    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_name = nullptr;
    // Dosing, settling, stop.
    QComboBox* m_mode = nullptr;
    QLineEdit* m_dose = nullptr;
    QLineEdit* m_minDose = nullptr;
    QLineEdit* m_targetStep = nullptr;
    QComboBox* m_endQuantity = nullptr;  // mV or pH
    QLineEdit* m_endValue = nullptr;
    QLineEdit* m_hold = nullptr;
    QLineEdit* m_maxVolume = nullptr;  // empty: none
    QLineEdit* m_minSettle = nullptr;
    QLineEdit* m_maxSettle = nullptr;
    QLineEdit* m_tolerance = nullptr;
    QSpinBox* m_repeat = nullptr;
    QSpinBox* m_stopAfterEp = nullptr;
    // Recognition.
    QLineEdit* m_minSlope = nullptr;
    QLineEdit* m_minJump = nullptr;
    QLineEdit* m_slopeRatio = nullptr;
    QComboBox* m_direction = nullptr;
    QComboBox* m_epMethod = nullptr;
    QCheckBox* m_rejectOutliers = nullptr;
    QSpinBox* m_expected = nullptr;
    QLineEdit* m_window = nullptr;           // START:END, or empty
    QLineEdit* m_endpointWindows = nullptr;  // START:END,START:END
    // Results.
    QLineEdit* m_titrantName = nullptr;
    QLineEdit* m_titrant = nullptr;
    QLineEdit* m_titer = nullptr;
    QLineEdit* m_blank = nullptr;
    QLineEdit* m_ratio = nullptr;
    QSpinBox* m_endpoint = nullptr;
    QLineEdit* m_molarMass = nullptr;
    QLineEdit* m_fixed = nullptr;          // 8.2pH,250mV
    QPlainTextEdit* m_formulas = nullptr;  // one FORMULA[:UNIT[:DECIMALS]] a line
    // Sample and limits, calibration.
    QComboBox* m_sampleUnit = nullptr;
    QLineEdit* m_density = nullptr;
    QPlainTextEdit* m_limits = nullptr;  // one RESULT:LOW:HIGH a line
    QCheckBox* m_calibrationRequired = nullptr;
    QLineEdit* m_calibrationAge = nullptr;
};
