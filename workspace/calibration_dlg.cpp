/*
 * Lets the user read electrode potentials for up to kBufferRows buffers and turns them into a
 * calibration line that is recalculated after each edit and each reading. StartReading hands the
 * slow reading to the instrument worker, progress texts are posted back to the dialog, and
 * OnReadingDone stores the potential in its row. One reading runs at a time, marked by
 * m_readingRow, which also blocks OK. Current is the single place where the input is checked and
 * calculated; ShowCalibration displays its outcome and accept keeps it.
 */
#include "workspace/calibration_dlg.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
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

// Writes with a decimal point whatever the system's locale, so that ReadField can read back the
// texts this puts into the fields.
QString Number(double value, int decimals) {
    return QLocale::c().toString(value, 'f', decimals);
}

// A number in the "C" locale inside [low, high]; empty with *why set otherwise.
std::optional<double> ReadField(const QLineEdit* edit, const QString& name, double low, double high,
                                QString* why) {
    bool ok = false;
    const double value = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    // The finite test is needed besides ok: "nan" can parse as a number, and it would pass the
    // range test below because both comparisons with it are false.
    if (!ok || !std::isfinite(value)) {
        *why = name + QStringLiteral(": '") + edit->text() +
               QStringLiteral("' is not a number (write it like 1.5)");
        return std::nullopt;
    }
    // Both limits are allowed values themselves.
    if (value < low || value > high) {
        *why = name + QStringLiteral(": must be from ") + QLocale::c().toString(low) +
               QStringLiteral(" to ") + QLocale::c().toString(high);
        return std::nullopt;
    }
    return value;
}

}  // namespace

CCalibrationDlg::CCalibrationDlg(InstrumentWorker& worker, QWidget* parent)
    : QDialog(parent), m_worker(worker) {
    setWindowTitle(QStringLiteral("Calibrate electrode"));
    // A kept calibration supplies the temperature and slope limits. Its buffers are not shown
    // again, so each new calibration needs fresh readings.
    const std::optional<KeptCalibration> kept = LoadCalibration();
    const PhCalibrationOptions options = kept ? kept->used.options : PhCalibrationOptions{};
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    grid->addWidget(new QLabel(QStringLiteral("Buffer pH")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Potential")), 0, 2);
    for (int i = 0; i < kBufferRows; ++i) {
        BufferRow& row = m_rows[static_cast<std::size_t>(i)];
        row.ph = new QLineEdit;
        row.ph->setObjectName(QStringLiteral("ph%1").arg(i + 1));
        row.read = new QPushButton(QStringLiteral("Read"));
        row.read->setObjectName(QStringLiteral("read%1").arg(i + 1));
        // Push buttons in a QDialog are auto-default, so without this Enter in a text field could
        // press Read and start a reading.
        row.read->setAutoDefault(false);
        row.potential = new QLabel(QStringLiteral("-"));
        row.potential->setObjectName(QStringLiteral("potential%1").arg(i + 1));
        grid->addWidget(row.ph, i + 1, 0);
        grid->addWidget(row.read, i + 1, 1);
        grid->addWidget(row.potential, i + 1, 2);
        // The row index is captured by value, because the loop variable is gone when the button is
        // clicked.
        connect(row.read, &QPushButton::clicked, this, [this, i] { StartReading(i); });
        connect(row.ph, &QLineEdit::textChanged, this, &CCalibrationDlg::ShowCalibration);
    }
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const auto addField = [this, form](const char* name, const QString& label,
                                       const QString& value) {
        // The text is set before the signal is connected. The other way round, ShowCalibration
        // could run while m_ok and m_result are still null.
        auto* edit = new QLineEdit(value);
        edit->setObjectName(QLatin1String(name));
        form->addRow(label, edit);
        connect(edit, &QLineEdit::textChanged, this, &CCalibrationDlg::ShowCalibration);
        return edit;
    };
    m_temperature =
        addField("temperature", QStringLiteral("Temperature [C]"), Number(options.temperatureC, 1));
    m_minSlope = addField("minSlope", QStringLiteral("Accepted slope from [%]"),
                          Number(options.minSlopePercent, 1));
    m_maxSlope = addField("maxSlope", QStringLiteral("Accepted slope to [%]"),
                          Number(options.maxSlopePercent, 1));
    m_tolerance = addField("tolerance", QStringLiteral("Settled below [mV/min]"),
                           Number(DosingSetup{}.toleranceMvPerMin, 1));
    m_maxTime = addField("maxTime", QStringLiteral("Longest reading [s]"),
                         QString::number(kDefaultMaxSettleSeconds));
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
    // First call, made once every widget it uses exists; it disables OK and shows what is still
    // needed.
    ShowCalibration();
}

CCalibrationDlg::~CCalibrationDlg() {
    // The reading runs on the worker and does not end with the dialog, so it is asked to stop.
    if (Reading()) {
        RequestStop();
    }
}

void CCalibrationDlg::StartReading(int row) {
    if (Reading()) {
        return;
    }
    QString why;
    // The tolerance starts above zero, as a drift limit of 0 would leave practically no reading
    // settled.
    const auto tolerance = ReadField(m_tolerance, QStringLiteral("Settled below"), 0.01,
                                     kToleranceLimitMvPerMin.high * 10, &why);
    const auto maxTime = ReadField(m_maxTime, QStringLiteral("Longest reading"),
                                   kSettleReadingIntervalMs / 1000.0, kMaxSettleSecondsLimit, &why);
    // Both fields are read before this test; when both are wrong, the message is the one for the
    // longest reading.
    if (!tolerance || !maxTime) {
        ShowMessage(why.toStdString());
        return;
    }
    // The time is cut to whole seconds: 90.7 becomes 90.
    const SettleRule rule{*tolerance, static_cast<int>(*maxTime)};
    // From here Reading() is true, until OnReadingDone sets the row back to -1.
    m_readingRow = row;
    SetReadButtonsEnabled(false);
    m_ok->setEnabled(false);
    m_progress->setText(QStringLiteral("Reading buffer %1...").arg(row + 1));
    // Has to come before the call to the worker: a stop requested for an earlier reading would
    // otherwise still stand when this one begins.
    ClearStopRequest();
    // The guard turns null when the dialog is destroyed, so a progress text arriving late finds no
    // dialog and is dropped.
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
                // Widgets belong to the window's thread, so the callback builds just the text and
                // posts the label change.
                worker->PostToOwner(guard, [guard, text] {
                    if (auto* dialog = qobject_cast<CCalibrationDlg*>(guard.data())) {
                        dialog->m_progress->setText(text);
                    }
                });
            });
        },
        [this, row](SettledReading reading) { OnReadingDone(row, reading); });
}

void CCalibrationDlg::OnReadingDone(int row, const SettledReading& reading) {
    // Reset before ShowCalibration runs below, which enables OK only when no reading is going on.
    m_readingRow = -1;
    SetReadButtonsEnabled(true);
    BufferRow& buffer = m_rows[static_cast<std::size_t>(row)];
    // A stopped or failed reading leaves the row's earlier potential in place, and it still counts
    // in the calibration.
    if (reading.fault == LinkFault::kStopped) {
        m_progress->setText(QStringLiteral("Reading stopped."));
    } else if (reading.fault != LinkFault::kNone) {
        m_progress->setText(QStringLiteral("The electrode could not be read."));
    } else {
        // A reading that ran out of time is used as well; the progress text tells the user that it
        // had not settled.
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

void CCalibrationDlg::SetReadButtonsEnabled(bool enabled) {
    for (BufferRow& row : m_rows) {
        row.read->setEnabled(enabled);
    }
}

// Works from the fields as they stand and changes nothing in the dialog. why must not be null, and
// it is written only when the result is empty.
std::optional<PhCalibrationUsed> CCalibrationDlg::Current(QString* why) const {
    PhCalibrationUsed used;
    const auto temperature =
        ReadField(m_temperature, QStringLiteral("Temperature"), 0.0, 100.0, why);
    const auto minSlope =
        ReadField(m_minSlope, QStringLiteral("Accepted slope from"), 0.0, 200.0, why);
    const auto maxSlope =
        ReadField(m_maxSlope, QStringLiteral("Accepted slope to"), 0.0, 200.0, why);
    if (!temperature || !minSlope || !maxSlope) {
        return std::nullopt;
    }
    // Equal limits pass; they accept just that one slope.
    if (*maxSlope < *minSlope) {
        *why = QStringLiteral("The accepted slope ends before it starts.");
        return std::nullopt;
    }
    used.options = {*temperature, *minSlope, *maxSlope};
    for (int i = 0; i < kBufferRows; ++i) {
        const BufferRow& row = m_rows[static_cast<std::size_t>(i)];
        // A row without a reading is skipped, even if a pH was typed. A row with one must have a
        // valid pH: with three rows read and the second pH blank, there is no calibration at all,
        // instead of one from the other two.
        if (!row.potentialMv) {
            continue;
        }
        const auto ph =
            ReadField(row.ph, QStringLiteral("Buffer %1 pH").arg(i + 1), 0.0, 14.0, why);
        if (!ph) {
            return std::nullopt;
        }
        used.buffers.push_back({*ph, *row.potentialMv});
    }
    if (used.buffers.size() < static_cast<std::size_t>(kMinBuffers)) {
        *why = QStringLiteral("Read at least %1 buffers.").arg(kMinBuffers);
        return std::nullopt;
    }
    used.calibration = CalibratePh(used.buffers, used.options);
    // Enough buffers may still give no line; the calculation's own error text then becomes the
    // reason shown.
    if (!used.calibration.Ok()) {
        *why = QString::fromStdString(used.calibration.error);
        return std::nullopt;
    }
    return used;
}

void CCalibrationDlg::ShowCalibration() {
    QString why;
    const std::optional<PhCalibrationUsed> used = Current(&why);
    // Both conditions matter: with enough buffers already read, a further reading may be running
    // and about to change the result.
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
    // A slope outside the accepted range adds a warning but leaves OK enabled, so the decision is
    // the user's.
    if (!c.accepted) {
        text += QStringLiteral("\n") + QString::fromStdString(AcceptanceWarning(*used));
    }
    m_result->setText(text);
}

void CCalibrationDlg::accept() {
    QString why;
    std::optional<PhCalibrationUsed> used = Current(&why);
    // The conditions are tested again here and do not rest on the button's state. When they fail
    // the dialog stays open and m_kept is unchanged.
    if (Reading() || !used) {
        return;
    }
    // The calibration is calculated afresh from the current fields, so what is kept matches what
    // was last shown. Moving out of used is fine, as it is not read again.
    m_kept =
        KeptCalibration{std::move(*used), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)};
    QDialog::accept();
}

void CCalibrationDlg::reject() {
    // Escape and the window's close button also arrive here. The first one during a reading only
    // requests the stop; once OnReadingDone has run, the next closes the dialog.
    if (Reading()) {
        RequestStop();
        return;
    }
    QDialog::reject();
}
