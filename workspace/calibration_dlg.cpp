/*
 * Measures the electrode in several buffers and turns the readings into a calibration line, which
 * is shown, judged and, on OK, stored in m_kept with its date. A Read button hands one settled
 * reading to the instrument worker; progress and result come back to the dialog, which stores the
 * row's potential. A changed field, buffer set or reading runs the whole computation again, and OK
 * is enabled while that gives a line and no reading is under way. One reading runs at a time, and
 * closing during one asks it to stop. The settings supply the starting values but are not written
 * here.
 */
#include "workspace/calibration_dlg.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "dosing/dosing_setup.h"
#include "instrument/instrument_worker.h"
#include "platform/message_box.h"
#include "platform/stop_request.h"
#include "report/analysis_text.h"
#include "workspace/settled_reading.h"

namespace {

constexpr int kDefaultMaxSettleSeconds = 120;
constexpr double kMaxSettleSecondsLimit = 3600.0;
// The limits a field takes: wider than any electrode needs, narrow enough to catch a slip.
constexpr double kMaxSlopePercentField = 200.0;
// Serves both limits given in mV, the zero point and the buffer's distance from the line.
constexpr double kMaxLimitMvField = 1000.0;

// Shown when the buffers give a line but the line is outside the accepted limits: OK stays enabled
// then, so the user has to be told what it will do.
constexpr const char* kKeptForInspection =
    "OK keeps this calibration to be looked at only: no pH is read with it, and the curve "
    "is not shown in pH.";

QString Number(double value, int decimals) {
    return QLocale::c().toString(value, 'f', decimals);
}

// A number in the "C" locale inside [low, high]; empty with *why set otherwise.
std::optional<double> ReadField(const QLineEdit* edit, const QString& name, double low, double high,
                                QString* why) {
    bool ok = false;
    const double value = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    // NaN has to be caught here: both comparisons of the range test below are false for it, so it
    // would pass as a valid number.
    if (!ok || !std::isfinite(value)) {
        *why = name + QStringLiteral(": '") + edit->text() +
               QStringLiteral("' is not a number (write it like 1.5)");
        return std::nullopt;
    }
    // Both ends are allowed: with 0 to 14, a pH of 14 passes and 14.1 does not.
    if (value < low || value > high) {
        *why = name + QStringLiteral(": must be from ") + QLocale::c().toString(low) +
               QStringLiteral(" to ") + QLocale::c().toString(high);
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Fills the fields from the kept calibration's options, or from the defaults when none is kept.
// The kept buffers are not shown: the rows start empty and have to be read anew. ShowCalibration
// reads nearly all the widgets, so a signal must not reach it before they exist; each field is
// connected after its text is set, the buffer set last, and the first call comes at the very end.
CCalibrationDlg::CCalibrationDlg(InstrumentWorker& worker, QWidget* parent)
    : QDialog(parent), m_worker(worker) {
    setWindowTitle(QStringLiteral("Calibrate electrode"));
    const std::optional<KeptCalibration> kept = LoadCalibration();
    const PhCalibrationOptions options = kept ? kept->used.options : PhCalibrationOptions{};
    auto* layout = new QVBoxLayout(this);
    auto* setForm = new QFormLayout;
    layout->addLayout(setForm);
    m_bufferSet = new QComboBox;
    m_bufferSet->setObjectName(QStringLiteral("bufferSet"));
    m_bufferSet->addItem(QStringLiteral("Custom (the pH as typed)"), QString());
    for (const BufferSet& set : BufferSets()) {
        m_bufferSet->addItem(QString::fromUtf8(set.name.data(), static_cast<int>(set.name.size())),
                             QString::fromUtf8(set.key.data(), static_cast<int>(set.key.size())));
    }
    if (kept && !kept->used.bufferSet.empty()) {
        // findData gives -1 for a set that is no longer in the list; max turns that into 0, the
        // Custom entry.
        m_bufferSet->setCurrentIndex(
            std::max(0, m_bufferSet->findData(QString::fromStdString(kept->used.bufferSet))));
    }
    setForm->addRow(QStringLiteral("Buffer set"), m_bufferSet);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    grid->addWidget(new QLabel(QStringLiteral("Buffer pH")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Potential")), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("pH used")), 0, 3);
    for (int i = 0; i < kBufferRows; ++i) {
        BufferRow& row = m_rows[static_cast<std::size_t>(i)];
        row.ph = new QLineEdit;
        row.ph->setObjectName(QStringLiteral("ph%1").arg(i + 1));
        row.read = new QPushButton(QStringLiteral("Read"));
        row.read->setObjectName(QStringLiteral("read%1").arg(i + 1));
        // Push buttons in a QDialog are auto-default, so Enter in a field could otherwise press
        // Read and start a measurement.
        row.read->setAutoDefault(false);
        row.potential = new QLabel(QStringLiteral("-"));
        row.potential->setObjectName(QStringLiteral("potential%1").arg(i + 1));
        row.used = new QLabel;
        row.used->setObjectName(QStringLiteral("used%1").arg(i + 1));
        grid->addWidget(row.ph, i + 1, 0);
        grid->addWidget(row.read, i + 1, 1);
        grid->addWidget(row.potential, i + 1, 2);
        grid->addWidget(row.used, i + 1, 3);
        // The row number is captured by value, since i is gone by the time the button is clicked.
        connect(row.read, &QPushButton::clicked, this, [this, i] { StartReading(i); });
        connect(row.ph, &QLineEdit::textChanged, this, &CCalibrationDlg::ShowCalibration);
    }
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // Connects after the text is in place, so filling in the starting value does not set off a
    // computation. The name is the widget's object name, not its label.
    const auto addField = [this, form](const char* name, const QString& label,
                                       const QString& value) {
        auto* edit = new QLineEdit(value);
        edit->setObjectName(QLatin1String(name));
        form->addRow(label, edit);
        connect(edit, &QLineEdit::textChanged, this, &CCalibrationDlg::ShowCalibration);
        return edit;
    };
    m_temperature = addField("temperature", QStringLiteral("Buffer temperature [C]"),
                             Number(options.temperatureC, 1));
    m_sampleTemperature =
        addField("sampleTemperature", QStringLiteral("Sample temperature [C], empty: the same"),
                 options.sampleTemperatureC ? Number(*options.sampleTemperatureC, 1) : QString());
    m_minSlope = addField("minSlope", QStringLiteral("Accepted slope from [%]"),
                          Number(options.minSlopePercent, 1));
    m_maxSlope = addField("maxSlope", QStringLiteral("Accepted slope to [%]"),
                          Number(options.maxSlopePercent, 1));
    m_maxZeroOffset =
        addField("maxZeroOffset", QStringLiteral("Accepted zero point within +/- [mV]"),
                 Number(options.maxZeroOffsetMv, 1));
    m_maxResidual = addField("maxResidual", QStringLiteral("Accepted buffer off the line [mV]"),
                             Number(options.maxBufferResidualMv, 1));
    m_tolerance = addField("tolerance", QStringLiteral("Settled below [mV/min]"),
                           Number(DosingSetup{}.toleranceMvPerMin, 1));
    m_maxTime = addField("maxTime", QStringLiteral("Longest reading [s]"),
                         QString::number(kDefaultMaxSettleSeconds));
    m_simulatedNote = new QLabel(
        QStringLiteral("Simulated instrument: Read puts the electrode into that buffer; closing "
                       "this window puts it back into the sample."));
    m_simulatedNote->setObjectName(QStringLiteral("simulatedNote"));
    m_simulatedNote->setWordWrap(true);
    // Stays hidden until SetElectrodePlacement is given a function to move the electrode with.
    m_simulatedNote->hide();
    layout->addWidget(m_simulatedNote);
    m_progress = new QLabel;
    m_progress->setObjectName(QStringLiteral("progress"));
    layout->addWidget(m_progress);
    m_result = new QLabel;
    m_result->setObjectName(QStringLiteral("result"));
    m_result->setWordWrap(true);
    layout->addWidget(m_result);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &CCalibrationDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CCalibrationDlg::reject);
    layout->addWidget(buttons);
    connect(m_bufferSet, &QComboBox::currentIndexChanged, this, &CCalibrationDlg::ShowCalibration);
    ShowCalibration();
}

// Null stands for Custom: the callers then use the pH as typed instead of looking it up for the
// temperature.
const BufferSet* CCalibrationDlg::ChosenSet() const {
    return FindBufferSet(m_bufferSet->currentData().toString().toStdString());
}

// Asks a running reading to end but does not wait for it. Progress posted by the worker may
// therefore arrive after the dialog is gone, which is what the guard in StartReading is for.
CCalibrationDlg::~CCalibrationDlg() {
    if (Reading()) {
        RequestStop();
    }
    if (m_placeElectrode) {
        m_placeElectrode(std::nullopt);  // back into the sample, whichever way it closed
    }
}

// The function is called before each reading and once more from the destructor, so whatever it
// uses must outlive the dialog. An empty function hides the note, and readings then start without
// moving anything.
void CCalibrationDlg::SetElectrodePlacement(
    std::function<void(std::optional<SimulatedBuffer>)> place) {
    m_placeElectrode = std::move(place);
    m_simulatedNote->setVisible(static_cast<bool>(m_placeElectrode));
}

// Gives the buffer the simulated electrode is to be put into, with the same pH that Current will
// use for the row: as typed for Custom, or the set's value at the buffer temperature. When both
// fields are wrong, *why names the temperature, which is read last.
std::optional<SimulatedBuffer> CCalibrationDlg::BufferOfRow(int row, QString* why) const {
    const QString name = QStringLiteral("Buffer %1 pH").arg(row + 1);
    const auto ph = ReadField(m_rows[static_cast<std::size_t>(row)].ph, name, 0.0, 14.0, why);
    const auto temperature = ReadField(m_temperature, QStringLiteral("Buffer temperature"),
                                       kMinPhTemperatureC, kMaxPhTemperatureC, why);
    if (!ph || !temperature) {
        return std::nullopt;
    }
    const BufferSet* set = ChosenSet();
    if (set == nullptr) {
        return SimulatedBuffer{*ph, *temperature};
    }
    std::string error;
    const std::optional<double> phAtT = BufferPhAt(*set, *ph, *temperature, &error);
    if (!phAtT) {
        *why = name + QStringLiteral(": ") + QString::fromStdString(error);
        return std::nullopt;
    }
    return SimulatedBuffer{*phAtT, *temperature};
}

// Checks the fields, moves a simulated electrode, marks the reading as running and hands it to the
// worker, then returns at once. OnReadingDone undoes the marking when the result comes back.
// Nothing in the dialog has changed if a check fails, so the user can correct the field and press
// Read again.
void CCalibrationDlg::StartReading(int row) {
    if (Reading()) {
        return;
    }
    QString why;
    const auto tolerance = ReadField(m_tolerance, QStringLiteral("Settled below"), 0.01,
                                     kToleranceLimitMvPerMin.high * 10, &why);
    // The shortest time allowed is one interval between readings, turned from ms into seconds;
    // dividing by 1000.0 keeps the fraction.
    const auto maxTime = ReadField(m_maxTime, QStringLiteral("Longest reading"),
                                   kSettleReadingIntervalMs / 1000.0, kMaxSettleSecondsLimit, &why);
    if (!tolerance || !maxTime) {
        ShowMessage(why.toStdString());
        return;
    }
    // The cast drops the fraction of a second: 90.7 runs as 90 s.
    const SettleRule rule{*tolerance, static_cast<int>(*maxTime)};
    if (m_placeElectrode) {
        // The row's pH is needed before the reading just for the simulated instrument. Otherwise
        // it may be typed afterwards, as Current asks for it once the row has a potential.
        const std::optional<SimulatedBuffer> buffer = BufferOfRow(row, &why);
        if (!buffer) {
            ShowMessage(why.toStdString());
            return;
        }
        // It settles there with its usual lag, which the reading waits out.
        m_placeElectrode(buffer);
    }
    m_readingRow = row;
    SetReadButtonsEnabled(false);
    m_ok->setEnabled(false);
    m_progress->setText(QStringLiteral("Reading buffer %1...").arg(row + 1));
    // Clears a stop asked for earlier, which would otherwise apply to this reading. It has to come
    // before the reading is handed over, or it could wipe out a stop meant for it.
    ClearStopRequest();
    // A QPointer becomes null when the dialog is destroyed. The progress callback carries this and
    // the worker's address instead of the dialog's own pointer, because a reading can outlast the
    // dialog.
    QPointer<QObject> guard(this);
    InstrumentWorker* worker = &m_worker;
    m_worker.Call<SettledReading>(
        this,
        [worker, guard, rule, row] {
            return ReadSettledPotential(rule, [worker, guard, row](const SettleProgress& p) {
                const QString text = QStringLiteral("Buffer %1: %2 mV, drift %3 mV/min, %4 s")
                                         .arg(row + 1)
                                         .arg(Number(p.potentialMv, 1))
                                         .arg(Number(p.driftMvPerMin, 1))
                                         .arg(p.elapsedSeconds);
                // The text is made up where the reading runs, but the label belongs to the
                // window's thread, so setting it is posted there. The guard is looked at when the
                // posted call runs, not when it is posted: qobject_cast gives null for a dialog
                // that has gone, and the text is dropped.
                worker->PostToOwner(guard, [guard, text] {
                    if (auto* dialog = qobject_cast<CCalibrationDlg*>(guard.data())) {
                        dialog->m_progress->setText(text);
                    }
                });
            });
        },
        [this, row](SettledReading reading) { OnReadingDone(row, reading); });
}

// Ends the reading in each of its outcomes: stopped, failed or read. The row number is reset
// first, because ShowCalibration at the end enables OK only when no reading is under way. After a
// stop or a fault the row keeps the potential of its earlier reading, if it had one, and goes on
// counting in the line.
void CCalibrationDlg::OnReadingDone(int row, const SettledReading& reading) {
    m_readingRow = -1;
    SetReadButtonsEnabled(true);
    BufferRow& buffer = m_rows[static_cast<std::size_t>(row)];
    if (reading.fault == LinkFault::kStopped) {
        m_progress->setText(QStringLiteral("Reading stopped."));
    } else if (reading.fault != LinkFault::kNone) {
        m_progress->setText(QStringLiteral("The electrode could not be read."));
    } else {
        // A reading that ran out of time is stored as well; the progress text is what tells the
        // user it had not settled.
        buffer.potentialMv = reading.potentialMv;
        buffer.potential->setText(Number(reading.potentialMv, 1) + QStringLiteral(" mV"));
        m_progress->setText(reading.settled
                                ? QStringLiteral("Buffer %1 read.").arg(row + 1)
                                : QStringLiteral("Buffer %1 read, but it had not settled "
                                                 "in the longest time.")
                                      .arg(row + 1));
    }
    ShowCalibration();
}

// All the rows are switched together, since there is one electrode and one reading at a time.
void CCalibrationDlg::SetReadButtonsEnabled(bool enabled) {
    for (BufferRow& row : m_rows) {
        row.read->setEnabled(enabled);
    }
}

// Builds the calibration from what the dialog shows now, or returns empty with *why saying what is
// wrong or missing. It changes nothing, so it serves both the display after each edit and the
// final check in accept. The limits are judged inside the result: a line outside them is still
// returned.
std::optional<PhCalibrationUsed> CCalibrationDlg::Current(QString* why) const {
    PhCalibrationUsed used;
    const auto temperature = ReadField(m_temperature, QStringLiteral("Buffer temperature"),
                                       kMinPhTemperatureC, kMaxPhTemperatureC, why);
    const auto minSlope = ReadField(m_minSlope, QStringLiteral("Accepted slope from"), 0.0,
                                    kMaxSlopePercentField, why);
    const auto maxSlope =
        ReadField(m_maxSlope, QStringLiteral("Accepted slope to"), 0.0, kMaxSlopePercentField, why);
    const auto maxZero = ReadField(m_maxZeroOffset, QStringLiteral("Accepted zero point"), 0.0,
                                   kMaxLimitMvField, why);
    const auto maxResidual = ReadField(
        m_maxResidual, QStringLiteral("Accepted buffer off the line"), 0.0, kMaxLimitMvField, why);
    std::optional<double> sampleC;
    if (!m_sampleTemperature->text().trimmed().isEmpty()) {
        sampleC = ReadField(m_sampleTemperature, QStringLiteral("Sample temperature"),
                            kMinPhTemperatureC, kMaxPhTemperatureC, why);
        // Returns here because a wrong sample temperature and an empty field both leave sampleC
        // empty. Tested later, a typing error would pass as "the same as the buffers".
        if (!sampleC) {
            return std::nullopt;
        }
    }
    // The five fields are read before this test, so with several wrong ones *why holds the message
    // of the last; the next shows once that is corrected.
    if (!temperature || !minSlope || !maxSlope || !maxZero || !maxResidual) {
        return std::nullopt;
    }
    // Equal limits pass; 95 to 90 is refused.
    if (*maxSlope < *minSlope) {
        *why = QStringLiteral("The accepted slope ends before it starts.");
        return std::nullopt;
    }
    used.options.temperatureC = *temperature;
    used.options.minSlopePercent = *minSlope;
    used.options.maxSlopePercent = *maxSlope;
    used.options.maxZeroOffsetMv = *maxZero;
    used.options.maxBufferResidualMv = *maxResidual;
    used.options.sampleTemperatureC = sampleC;
    const BufferSet* set = ChosenSet();
    for (int i = 0; i < kBufferRows; ++i) {
        const BufferRow& row = m_rows[static_cast<std::size_t>(i)];
        // A row without a potential is left out whatever stands in its pH field, so unused rows
        // neither need a pH nor cause an error.
        if (!row.potentialMv) {
            continue;
        }
        const QString name = QStringLiteral("Buffer %1 pH").arg(i + 1);
        const auto ph = ReadField(row.ph, name, 0.0, 14.0, why);
        if (!ph) {
            return std::nullopt;
        }
        if (set == nullptr) {
            used.buffers.push_back({*ph, *row.potentialMv});
            continue;
        }
        std::string error;
        const std::optional<double> phAtT = BufferPhAt(*set, *ph, *temperature, &error);
        if (!phAtT) {
            *why = name + QStringLiteral(": ") + QString::fromStdString(error);
            return std::nullopt;
        }
        // The name and the buffer are added together, so the two lists match entry by entry: with
        // rows 1 and 3 read, both have two entries and the second is row 3. LoadCalibration drops
        // the names when the lengths differ. With Custom the list of names stays empty.
        used.nominalPh.push_back(*ph);
        used.buffers.push_back({*phAtT, *row.potentialMv});
    }
    if (set != nullptr) {
        used.bufferSet = std::string(set->key);
    }
    if (used.buffers.size() < static_cast<std::size_t>(kMinBuffers)) {
        *why = QStringLiteral("Read at least %1 buffers.").arg(kMinBuffers);
        return std::nullopt;
    }
    used.calibration = CalibratePh(used.buffers, used.options);
    // Ok() fails when no line could be computed, and its error becomes the message. Limits that
    // were missed are left to ShowCalibration to list.
    if (!used.calibration.Ok()) {
        *why = QString::fromStdString(used.calibration.error);
        return std::nullopt;
    }
    return used;
}

// With a set, each row says the pH its name has at the buffers' temperature, read or not.
void CCalibrationDlg::ShowBuffersUsed() {
    const BufferSet* set = ChosenSet();
    bool temperatureOk = false;
    // Read without a range check or a message: a wrong temperature just leaves the "pH used"
    // column blank, while Current tells the user what is wrong with it.
    const double temperatureC =
        QLocale::c().toDouble(m_temperature->text().trimmed(), &temperatureOk);
    for (BufferRow& row : m_rows) {
        bool phOk = false;
        const double nominal = QLocale::c().toDouble(row.ph->text().trimmed(), &phOk);
        std::optional<double> phAtT;
        if (set != nullptr && phOk && temperatureOk) {
            // Empty when the set gives no pH for the typed name at this temperature; the row's
            // label is then cleared, so no older value stays beside it.
            phAtT = BufferPhAt(*set, nominal, temperatureC);
        }
        row.used->setText(phAtT ? Number(*phAtT, 3) : QString());
    }
}

// Runs after an edit, a change of set and a finished reading, and brings the "pH used" column, the
// result text and the OK button into line with the fields. While the fields give no calibration,
// the result text shows the reason instead.
void CCalibrationDlg::ShowCalibration() {
    ShowBuffersUsed();
    QString why;
    const std::optional<PhCalibrationUsed> used = Current(&why);
    // A line outside the limits leaves OK enabled, so it can be kept for inspection.
    m_ok->setEnabled(used.has_value() && !Reading());
    if (!used) {
        m_result->setText(why);
        return;
    }
    const PhCalibration& c = used->calibration;
    QString text = QStringLiteral("Slope %1 % of Nernst (%2 mV/pH at %3 C), zero point %4 mV")
                       .arg(Number(c.slopePercent, 1))
                       .arg(Number(c.slopeMvPerPh, 2))
                       .arg(Number(used->options.temperatureC, 1))
                       .arg(Number(c.zeroPointMv, 1));
    // A negative index means that no buffer was singled out as the worst, and the distance is left
    // out.
    if (c.worstBuffer >= 0) {
        text += QStringLiteral(", worst buffer %1 mV off the line").arg(Number(c.maxResidualMv, 1));
    }
    // The sample's slope gets a line of its own when its temperature differs from the buffers'; at
    // the same temperature the line would say nothing new.
    if (c.sampleTemperatureC != used->options.temperatureC) {
        text += QStringLiteral("\nSample at %1 C: slope %2 mV/pH")
                    .arg(Number(c.sampleTemperatureC, 1))
                    .arg(Number(c.sampleSlopeMvPerPh, 2));
    }
    if (!c.accepted) {
        text += QStringLiteral("\nRefused:");
        for (const PhLimitFailure& failure : c.failures) {
            text += QStringLiteral("\n") + QString::fromStdString(failure.reason);
        }
        text += QStringLiteral("\n") + QLatin1String(kKeptForInspection);
    }
    m_result->setText(text);
}

// Computes the calibration again rather than trusting the button's state, as accept can be reached
// without a click on OK. If a reading is running or the fields give no line, the dialog stays open
// and m_kept is left alone.
void CCalibrationDlg::accept() {
    QString why;
    std::optional<PhCalibrationUsed> used = Current(&why);
    if (Reading() || !used) {
        return;
    }
    // The time is taken in UTC at the moment of OK, not when the buffers were read.
    m_kept =
        KeptCalibration{std::move(*used), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)};
    QDialog::accept();
}

// During a reading, Cancel, Esc or the window's close button asks the reading to stop and leaves
// the dialog open. OnReadingDone then reports the stop, and a second Cancel closes. The readings
// made so far are kept until then.
void CCalibrationDlg::reject() {
    if (Reading()) {
        RequestStop();
        return;
    }
    QDialog::reject();
}
