/*
 * Takes a method from the user's choice to a kept determination. The dialog loads the chosen
 * method and checks the sample fields, MethodRunDosingSetup turns the method and the electrode's
 * calibration into a dosing set-up or a refusal, and DesktopRunHeader gathers what is recorded
 * before the first point. DesktopDetermination::Begin then creates the database record and makes
 * its recorder the store's listener; End hands the listener back to the journal before it writes
 * the status and the evaluation. The store has one listener at a time, so Begin and Detach have to
 * pair up.
 */
#include "workspace/method_run.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include "analysis/endpoint_dose.h"
#include "instrument/box_protocol.h"
#include "platform/com_port_names.h"
#include "platform/field_exchange.h"
#include "platform/version.h"
#include "records/database_url.h"
#include "titration/journal.h"

CRunMethodDlg::CRunMethodDlg(QWidget* parent, std::string directory)
    : QDialog(parent), m_store(std::move(directory)) {
    setWindowTitle(QStringLiteral("Run method"));
    auto* form = new QFormLayout(this);
    m_methods = new QComboBox(this);
    for (const MethodSummary& method : m_store.List(nullptr)) {
        m_methods->addItem(QString::fromStdString(method.name));
    }
    form->addRow(QStringLiteral("&Method:"), m_methods);
    m_sampleId = new QLineEdit(this);
    form->addRow(QStringLiteral("&Sample id:"), m_sampleId);
    auto* size = new QHBoxLayout;
    m_sampleSize = new QLineEdit(this);
    m_sizeUnit = new QLabel(this);
    size->addWidget(m_sampleSize);
    size->addWidget(m_sizeUnit);
    form->addRow(QStringLiteral("Sample si&ze:"), size);
    m_comment = new QLineEdit(this);
    form->addRow(QStringLiteral("&Comment:"), m_comment);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    form->addRow(m_status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    // OK closes the dialog only when Accept() passes; otherwise it stays open with the reason in
    // the status line and the fields as typed.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (Accept()) {
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the list is filled, so adding the first method does not trigger it; the
    // direct call below sets the first unit.
    connect(m_methods, &QComboBox::currentTextChanged, this, [this] { ShowUnit(); });
    ShowUnit();
    if (m_methods->count() == 0) {
        m_status->setText(
            QStringLiteral("No method is kept yet: make one with Control > Methods..."));
    }
}

QString CRunMethodDlg::StatusText() const {
    return m_status->text();
}

// Loads into a local method, so browsing the list never touches m_method. A method that does not
// load leaves the unit blank; its error is shown only by Accept().
void CRunMethodDlg::ShowUnit() {
    Method method;
    std::string error;
    const bool loaded = m_store.Load(m_methods->currentText().toStdString(), &method, &error);
    m_sizeUnit->setText(loaded ? QString::fromLatin1(SampleUnitName(method.sampleUnit))
                               : QString());
}

// Stops at the first fault. m_method is overwritten before the sample is checked, while m_sample
// changes only once everything has passed, so the two belong together only after a true return.
bool CRunMethodDlg::Accept() {
    const auto refuse = [this](const QString& text) {
        m_status->setText(text);
        return false;
    };
    const std::string name = m_methods->currentText().toStdString();
    if (name.empty()) {
        return refuse(QStringLiteral("Choose a method"));
    }
    std::string error;
    if (!m_store.Load(name, &m_method, &error)) {
        return refuse(QString::fromStdString(error));
    }
    SampleFields sample;
    sample.id = m_sampleId->text().trimmed().toStdString();
    if (sample.id.empty()) {
        return refuse(QStringLiteral("Give the sample's id"));
    }
    // An empty size is allowed and leaves sample.size as SampleFields sets it. The C locale reads
    // "1.5" the same whatever the system's language.
    if (const QString text = m_sampleSize->text().trimmed(); !text.isEmpty()) {
        bool ok = false;
        const double size = QLocale::c().toDouble(text, &ok);
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused along with zero and negative sizes.
        if (!ok || !(size > 0.0)) {
            return refuse(
                QStringLiteral("Sample size '%1': a number above zero, like 1.5").arg(text));
        }
        sample.size = size;
    }
    sample.comment = m_comment->text().trimmed().toStdString();
    m_sample = std::move(sample);
    return true;
}

std::unique_ptr<DesktopDetermination> DesktopDetermination::Begin(const std::string& url,
                                                                  const DeterminationHeader& header,
                                                                  const TitrationData& data,
                                                                  Journal* journal,
                                                                  std::string* error) {
    std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(url), error);
    if (!db) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<DesktopDetermination> record(
        new DesktopDetermination(std::move(db), data, journal));
    // On failure the destructor runs with no recorder yet, so Detach() does nothing and the
    // store's listener stays as it was.
    if (!record->m_store.Create(header, &record->m_id, error)) {
        return nullptr;
    }
    // Made only now because the recorder needs the id that Create has just filled in.
    record->m_recorder =
        std::make_unique<DeterminationRecorder>(record->m_store, record->m_id, journal);
    SetStoreListener(&data, record->m_recorder.get());
    return record;
}

// m_store is built on *m_db, so m_db must stay declared before it in the class; that order also
// destroys the store before its database.
DesktopDetermination::DesktopDetermination(std::unique_ptr<Database> db, const TitrationData& data,
                                           Journal* journal)
    : m_db(std::move(db)), m_store(*m_db), m_data(data), m_journal(journal) {}

DesktopDetermination::~DesktopDetermination() {
    Detach();
}

// Runs in End and again in the destructor, where it sets the same listener once more. The recorder
// itself is kept, so RecorderFailed() still answers after End.
void DesktopDetermination::Detach() {
    if (m_recorder) {
        // The journal hears the store again, so that a save after the run still reaches it.
        SetStoreListener(m_journal ? &m_data : nullptr, m_journal);
    }
}

bool DesktopDetermination::End(const std::optional<DosingRunEnd>& end,
                               const EvaluationOptions& options, std::span<const double> volumeMl,
                               std::span<const double> potentialMv, std::string* error) {
    Detach();
    std::string faultText;
    const DeterminationStatus status = RunEndStatus(end, &faultText);
    bool ok = m_store.Finish(m_id, status, faultText, IsoUtcNow(), error);
    std::string evaluationError;
    int number = 0;
    // Tried even when Finish failed, so one failure does not cost the other record. *error keeps
    // the first reason: the evaluation's is reported only if Finish succeeded.
    if (!m_store.AddEvaluation(m_id, MakeEvaluation(options, volumeMl, potentialMv, "end of run"),
                               &number, &evaluationError)) {
        if (ok) {
            *error = "no evaluation: " + evaluationError;
        }
        ok = false;
    }
    return ok;
}

// Completion is tested first, so a completed run is finished whatever its fault field holds. An
// end with completed false and kStopped gives kStopped and an empty text; only a real link fault
// fills *faultText.
DeterminationStatus RunEndStatus(const std::optional<DosingRunEnd>& end, std::string* faultText) {
    faultText->clear();
    if (end && end->completed) {
        return DeterminationStatus::kFinished;
    }
    if (!end || end->fault == LinkFault::kNone || end->fault == LinkFault::kStopped) {
        return DeterminationStatus::kStopped;
    }
    *faultText = DescribeLinkFault(end->fault);
    return DeterminationStatus::kFault;
}

DeterminationHeader DesktopRunHeader(const Method& method, const SampleFields& sample) {
    // A copy, so that the header is built with the set-up MethodRunSetup derives, the same start
    // MethodRunDosingSetup uses, and the caller's method stays unchanged.
    Method asRun = method;
    asRun.dosing = MethodRunSetup(method);
    DeterminationHeader header = MethodHeader(asRun, sample);
    header.instrumentPort = ComPortName(g_nComPort);
    header.instrumentDevice = ComPortDevice(g_nComPort);
    // The connection checked that the box greeted with exactly this.
    header.boxIdentity = kBoxIdentification;
    header.programVersion = kQuorvaneVersion;
    header.startedAt = IsoUtcNow();
    return header;
}

// *setup is written before any check, so it may be used only when the returned text is empty.
std::string MethodRunDosingSetup(const Method& method, const std::optional<KeptCalibration>& kept,
                                 const QDateTime& now, DosingSetup* setup) {
    *setup = MethodRunSetup(method);
    const std::string name = "Method '" + method.name + "' ";
    // Testing kept first guards the accesses after it; a missing calibration is simply not usable.
    const bool usable = kept && kept->used.calibration.Ok() && kept->used.calibration.accepted;
    if (method.calibrationRequired) {
        if (!kept) {
            return name +
                   "needs a pH calibration: calibrate the electrode first (Control > Calibrate "
                   "electrode...).";
        }
        if (!usable) {
            return name +
                   "needs a pH calibration within its limits; the electrode's is outside "
                   "them.";
        }
        const QDateTime made = QDateTime::fromString(kept->madeIso, Qt::ISODate);
        // An unreadable time becomes -1, so the test below refuses it just like a calibration
        // dated after now. Made at 08:00 with now at 20:30 the same day is 45000 s, or 12.5 h:
        // refused at a limit of 12, accepted at 24. An age equal to the limit passes.
        const double ageH = made.isValid() ? made.secsTo(now) / 3600.0 : -1.0;
        if (ageH < 0.0 || ageH > method.calibrationMaxAgeH) {
            return name + "needs a pH calibration at most " +
                   FormatDoubleField(method.calibrationMaxAgeH) + " h old; the electrode's was " +
                   (made.isValid()
                        ? "made " + made.toUTC().toString("yyyy-MM-dd HH:mm").toStdString() +
                              " UTC."
                        : "made at a time not known.");
        }
    }
    // Applies even when the method does not require a calibration, since a pH target has no
    // potential without one. The age limit counts only in the block above.
    if (setup->toEndpoint && setup->endIsPh) {
        // Empty both without a usable calibration and when PotentialMvForPh gives no value; either
        // way the run is refused.
        const std::optional<double> targetMv =
            usable ? PotentialMvForPh(kept->used.calibration, setup->endPh) : std::nullopt;
        if (!targetMv) {
            return name + "titrates to pH " + FormatDoubleField(setup->endPh) +
                   ", which needs the electrode's calibration within its limits.";
        }
        setup->endPotentialMv = *targetMv;
    }
    return {};
}
