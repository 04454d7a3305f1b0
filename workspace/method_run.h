#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dosing/dosing_run.h"
#include "records/database.h"
#include "records/determination_recorder.h"
#include "records/determination_store.h"
#include "records/method.h"
#include "records/method_evaluation.h"
#include "records/method_store.h"
#include "workspace/analysis_settings.h"

class Journal;
class QDateTime;
class QComboBox;
class QLabel;
class QLineEdit;

// Control > Run method...: the method to run and the sample: its id (required), its size in
// the method's unit (ml or g, optional) and a comment. OK only with a method that loads.
class CRunMethodDlg : public QDialog {
    Q_OBJECT

public:
    explicit CRunMethodDlg(QWidget* parent = nullptr, std::string directory = MethodDirectory());

    // Checks the fields and loads the method; false with the reason in the status line.
    bool Accept();
    const Method& GetMethod() const { return m_method; }
    const SampleFields& Sample() const { return m_sample; }
    QString StatusText() const;

private:
    void ShowUnit();

    MethodStore m_store;
    QComboBox* m_methods = nullptr;
    QLineEdit* m_sampleId = nullptr;
    QLineEdit* m_sampleSize = nullptr;
    QLabel* m_sizeUnit = nullptr;
    QLineEdit* m_comment = nullptr;
    QLabel* m_status = nullptr;
    Method m_method;
    SampleFields m_sample;
};

// A desktop run from a method, kept as a determination in the results database as quorvane-cli
// titrate --method keeps it: the header before the first point, each point committed by the
// recorder in front of the journal as the store records it, how the run ended, and
// evaluation 1 from the method. Made, used and destroyed on the instrument worker, the
// store's one writer, which so owns the database connection too.
class DesktopDetermination {
public:
    // Opens the database at url (ChooseDatabaseUrl's choice), creates the determination and
    // puts the recorder in front of journal (may be null). Null with the reason.
    static std::unique_ptr<DesktopDetermination> Begin(const std::string& url,
                                                       const DeterminationHeader& header,
                                                       const TitrationData& data, Journal* journal,
                                                       std::string* error);
    // Gives the store back to the journal.
    ~DesktopDetermination();
    DesktopDetermination(const DesktopDetermination&) = delete;
    DesktopDetermination& operator=(const DesktopDetermination&) = delete;

    // Ends it as end says (none: the run never ended by itself, a stop) and adds evaluation 1
    // from options over the points. False with what could not be recorded.
    bool End(const std::optional<DosingRunEnd>& end, const EvaluationOptions& options,
             std::span<const double> volumeMl, std::span<const double> potentialMv,
             std::string* error);

    std::int64_t Id() const { return m_id; }
    bool RecorderFailed() const { return m_recorder && m_recorder->Failed(); }

private:
    DesktopDetermination(std::unique_ptr<Database> db, const TitrationData& data, Journal* journal);
    void Detach();

    std::unique_ptr<Database> m_db;
    DeterminationStore m_store;
    const TitrationData& m_data;
    Journal* const m_journal;
    std::int64_t m_id = 0;
    std::unique_ptr<DeterminationRecorder> m_recorder;
};

// The status a determination ends with after end: finished, stopped (Stop, Exit, or no end
// told), or a fault; the fault's words in *faultText.
DeterminationStatus RunEndStatus(const std::optional<DosingRunEnd>& end, std::string* faultText);

// The header of a determination titrated now with method on sample on the instrument
// connected (port, device, the box's greeting, the program's version).
DeterminationHeader DesktopRunHeader(const Method& method, const SampleFields& sample);

// The set-up a run from method doses with, given the electrode's kept calibration (none when
// the electrode is not calibrated) at time now: a pH target becomes the potential the
// calibration reads it at. Empty with the set-up in *setup, or why the method cannot run
// (a calibration it requires is missing, outside its limits or older than it allows; a pH
// target without a calibration in its limits).
std::string MethodRunDosingSetup(const Method& method, const std::optional<KeptCalibration>& kept,
                                 const QDateTime& now, DosingSetup* setup);
