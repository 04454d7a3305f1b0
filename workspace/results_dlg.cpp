/*
 * Shows the results of one titration curve and lets the user change the options they are worked
 * out with. The constructor fills the fields from the kept settings, and edits lead to Recompute,
 * which reads the fields through ReadOptions and shows either the analysis or the first fault. OK
 * reads them the same way, saves them and records in the audit trail which settings changed; Close
 * saves nothing. The curve and the calibration are only referred to, so they must outlive the
 * dialog. The caller formats replicates with ReplicatesText and hands them in through
 * ShowReplicates.
 */
#include "workspace/results_dlg.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/app_settings.h"
#include "platform/message_box.h"
#include "records/audit_trail.h"
#include "records/database.h"
#include "records/database_url.h"
#include "report/titration_analysis.h"

namespace {

// The limit of the "Result from EP" box. It is fixed and does not follow the number of EPs the
// curve has.
constexpr int kMaxEndpointNumber = 1000;
// The unit box's choices after its first, "As the sample gives".
constexpr ContentUnit kDialogUnits[] = {
    ContentUnit::kMolPerL,  ContentUnit::kMmolPerL,      ContentUnit::kGPerL, ContentUnit::kMgPerL,
    ContentUnit::kMmolPerG, ContentUnit::kPercentByMass, ContentUnit::kPpm};

// The direction box's choices, in order.
constexpr std::pair<JumpDirection, const char*> kDirections[] = {
    {JumpDirection::kBoth, "Both"},
    {JumpDirection::kRising, "Rising"},
    {JumpDirection::kFalling, "Falling"},
};

// Writes what FieldReader can read back: "C" locale, up to 12 significant digits and no padding,
// so 0.1 gives "0.1". A kept value with more digits is rounded once it has passed through a field.
QString Number(double value) {
    return QLocale::c().toString(value, 'g', 12);
}

// No value gives an empty field, which FieldReader::Read takes as no value again when the field is
// optional.
QString Optional(const std::optional<double>& value) {
    return value ? Number(*value) : QString();
}

// Reads one field after another; the first fault is kept.
class FieldReader {
public:
    // The caller owns the string. It is written only at the first fault, so it may be left
    // untouched when all goes well.
    explicit FieldReader(std::string* error) : m_error(error) {}

    // A number in the "C" locale, at least low (or above it when strict).
    std::optional<double> Read(const QLineEdit* edit, const char* name, bool optional, double low,
                               bool strict) {
        const QString text = edit->text().trimmed();
        if (text.isEmpty()) {
            // An empty optional field and a faulty one both return nullopt. Only Ok tells them
            // apart, so it has to be asked before the values are used.
            if (!optional) {
                Fail(name, "enter a number");
            }
            return std::nullopt;
        }
        bool ok = false;
        const double value = QLocale::c().toDouble(text, &ok);
        // The parser also takes words such as "inf" and "nan" as numbers; the finite test turns
        // them away.
        if (!ok || !std::isfinite(value)) {
            Fail(name, "'" + text.toStdString() + "' is not a number (write it like 1.5)");
        } else if (value < low || (strict && value == low)) {
            Fail(name, strict ? "must be above zero" : "must be zero or more");
        } else {
            return value;
        }
        return std::nullopt;
    }
    // A number in the "C" locale from low to high.
    std::optional<double> ReadRange(const QLineEdit* edit, const char* name, double low,
                                    double high) {
        // The lowest double as the bound keeps Read's own limit from firing, so the range message
        // below is the one shown. A slope ratio of 0.5 then gets "must be from 1 to" and the upper
        // limit.
        const std::optional<double> value =
            Read(edit, name, false, std::numeric_limits<double>::lowest(), false);
        if (value && (*value < low || *value > high)) {
            Fail(name,
                 "must be from " + Number(low).toStdString() + " to " + Number(high).toStdString());
            return std::nullopt;
        }
        return value;
    }
    void Fail(const char* name, const std::string& reason) {
        // Later faults are dropped, so the order of the reads in ReadOptions decides which one the
        // user sees. It also lets reading go on after a fault without hiding its cause.
        if (m_ok) {
            *m_error = std::string(name) + ": " + reason;
            m_ok = false;
        }
    }
    bool Ok() const { return m_ok; }

private:
    std::string* m_error;
    bool m_ok = true;
};

// Keeps trailing zeros, unlike Number: 1.5 with 3 decimals gives "1.500".
QString Fixed(double value, int decimals) {
    return QLocale::c().toString(value, 'f', decimals);
}

}  // namespace

namespace {

// The kept "Results/" settings, key by key as text.
std::map<QString, QString> KeptResultSettings() {
    AppSettings settings;
    settings.beginGroup(QStringLiteral("Results"));
    std::map<QString, QString> values;
    for (const QString& key : settings.allKeys()) {
        values[key] = settings.value(key).toString();
    }
    return values;
}

// {"Results/KEY": {"from": ..., "to": ...}} for every key whose text changed; a key that was
// not there, or is no longer, is null on that side.
QJsonObject SettingsDifferences(const std::map<QString, QString>& before,
                                const std::map<QString, QString>& after) {
    // The keys of both sides are joined first, so a setting that was added or removed is compared
    // as well as one that changed.
    std::set<QString> keys;
    for (const auto& [key, value] : before) {
        keys.insert(key);
    }
    for (const auto& [key, value] : after) {
        keys.insert(key);
    }
    QJsonObject differences;
    for (const QString& key : keys) {
        const auto from = before.find(key);
        const auto to = after.find(key);
        // A missing key is a JSON null, which differs from an empty text. A key that first appears
        // with empty text therefore counts as a change.
        const QJsonValue fromValue = from == before.end() ? QJsonValue() : QJsonValue(from->second);
        const QJsonValue toValue = to == after.end() ? QJsonValue() : QJsonValue(to->second);
        if (fromValue != toValue) {
            differences.insert(QStringLiteral("Results/") + key,
                               QJsonObject{{"from", fromValue}, {"to", toValue}});
        }
    }
    return differences;
}

}  // namespace

// Runs on OK. A fault in the fields is shown in place of the results and the dialog stays open
// with nothing saved.
void CResultsDlg::accept() {
    AnalysisRequest options;
    std::string error;
    if (!ReadOptions(&options, &error)) {
        m_text->setPlainText(QString::fromStdString(error));
        return;
    }
    // Must be read before the save. Comparing the kept settings before and after, and not the
    // fields, means that OK without a change makes no entry in the trail.
    const std::map<QString, QString> before = KeptResultSettings();
    SaveResultsOptions(options);
    const QJsonObject differences = SettingsDifferences(before, KeptResultSettings());
    if (!differences.isEmpty()) {
        // The settings give the results the view shows and reports: the trail keeps each change.
        const std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(""), &error);
        // The settings are already saved here. If the trail cannot be opened or written, the user
        // is told, the new settings stay and the dialog still closes.
        if (db == nullptr || !RunAudited(
                                 *db,
                                 [&](AuditEntry* entry, std::string*) {
                                     entry->action = "result settings changed";
                                     entry->subject = "result settings";
                                     entry->details = AuditDetails({{"differences", differences}});
                                     return true;
                                 },
                                 &error)) {
            ShowMessage(
                "The result settings are kept, but the audit trail could not record the "
                "change: " +
                error);
        }
    }
    QDialog::accept();
}

// Gives a block of lines for each result with at least two values. If there is none the text is
// empty, and ShowReplicates then hides its label.
QString ReplicatesText(const std::vector<ResultStatistics>& statistics) {
    QStringList lines;
    for (const ResultStatistics& result : statistics) {
        if (result.values.size() < 2) {
            continue;
        }
        // A negative count of decimals, such as -1, is shown as 0 decimals.
        const int decimals = std::max(result.decimals, 0);
        lines << QStringLiteral("Replicates of %1 [%2]: n = %3")
                     .arg(QString::fromStdString(result.name), QString::fromStdString(result.unit))
                     .arg(result.values.size());
        QStringList values;
        for (std::size_t i = 0; i < result.values.size(); ++i) {
            QString value = Fixed(result.values[i], decimals);
            // outsideLimits holds zero-based positions in values, so the mark goes by position and
            // not by value: of two equal values only the listed one gets it.
            if (std::find(result.outsideLimits.begin(), result.outsideLimits.end(), i) !=
                result.outsideLimits.end()) {
                value += QStringLiteral(" (outside the limits)");
            }
            values << value;
        }
        lines << QStringLiteral("  values: ") + values.join(QStringLiteral(", "));
        // Read without a test: the statistics must hold a mean whenever there are two or more
        // values.
        QString spread = QStringLiteral("  mean %1").arg(Fixed(*result.mean, decimals));
        if (result.sd) {
            // The SD gets one decimal more than the values, since it is usually much smaller:
            // values such as 0.10 go with an SD such as 0.003.
            spread += QStringLiteral(", SD %1").arg(Fixed(*result.sd, decimals + 1));
        }
        if (result.rsdPercent) {
            spread += QStringLiteral(", RSD %1 %").arg(Fixed(*result.rsdPercent, 2));
        }
        lines << spread;
        // Both numbers are needed for a verdict; if either is absent, the line says what the test
        // requires instead.
        if (result.grubbsG && result.grubbsCritical) {
            QString grubbs = QStringLiteral("  Grubbs' test: G = %1, critical %2: ")
                                 .arg(Fixed(*result.grubbsG, 3), Fixed(*result.grubbsCritical, 3));
            if (result.outlier) {
                // outlier is a zero-based position and the text counts from 1, so position 2 is
                // shown as "value 3", with the value itself in brackets.
                grubbs += QStringLiteral("value %1 (%2) is an outlier")
                              .arg(*result.outlier + 1)
                              .arg(Fixed(result.values[*result.outlier], decimals));
            } else {
                grubbs += QStringLiteral("no outlier");
            }
            lines << grubbs;
        } else {
            lines << QStringLiteral("  Grubbs' test: needs 3 to 30 values, not all equal");
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Builds the form on the left and the results on the right. Each field gets its starting value
// before its signal is connected; otherwise Recompute would run while later fields and the text
// box do not exist yet. The spans and the calibration pointer are kept as they are, and a null
// calibration means the electrode has none.
CResultsDlg::CResultsDlg(std::span<const double> volumeMl, std::span<const double> potentialMv,
                         const PhCalibrationUsed* calibration, QWidget* parent)
    : QDialog(parent),
      m_volumeMl(volumeMl),
      m_potentialMv(potentialMv),
      m_calibration(calibration) {
    setWindowTitle(QStringLiteral("Results"));
    const AnalysisRequest options = LoadResultsOptions();
    auto* layout = new QHBoxLayout(this);
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    m_minSlope = AddField("minSlope", QStringLiteral("Min slope [mV/ml]"),
                          Number(options.recognition.minSlopeMvPerMl));
    m_minJump =
        AddField("minJump", QStringLiteral("Min jump [mV]"), Number(options.recognition.minJumpMv));
    m_slopeRatio = AddField("minSlopeRatio", QStringLiteral("Min slope ratio"),
                            Number(options.recognition.minSlopeRatio));
    // The window is kept as a whole or not at all, so its two fields start either both filled or
    // both empty.
    const auto& window = options.recognition.window;
    m_windowStart = AddField("windowStart", QStringLiteral("Window from [ml]"),
                             window ? Number(window->startMl) : QString());
    m_windowEnd = AddField("windowEnd", QStringLiteral("Window to [ml]"),
                           window ? Number(window->endMl) : QString());
    // Called at this point because rows appear in the order they are added: these come between the
    // window and the method.
    AddEndpointFields(options.recognition);
    m_method = new QComboBox;
    m_method->setObjectName(QStringLiteral("method"));
    // ReadOptions goes by position: 0 is the jump fit and the other is the parabola. A change of
    // order has to be made there and in the index set below.
    m_method->addItem(QStringLiteral("Jump fit"));
    m_method->addItem(QStringLiteral("Derivative parabola"));
    m_method->setCurrentIndex(options.recognition.method == EndpointMethod::kJumpFit ? 0 : 1);
    m_form->addRow(QStringLiteral("Method"), m_method);
    connect(m_method, &QComboBox::currentIndexChanged, this, &CResultsDlg::Recompute);
    m_titrant = AddField("titrant", QStringLiteral("Titrant [mol/l]"),
                         Number(options.setup.titrantMolPerL));
    m_titer = AddField("titer", QStringLiteral("Titer"), Number(options.setup.titer));
    m_blank = AddField("blank", QStringLiteral("Blank [ml]"), Number(options.setup.blankMl));
    m_ratio = AddField("ratio", QStringLiteral("mol sample / mol titrant"),
                       Number(options.setup.sampleMolPerTitrantMol));
    m_sampleMl =
        AddField("sampleMl", QStringLiteral("Sample [ml]"), Optional(options.sample.sampleMl));
    m_sampleG = AddField("sampleG", QStringLiteral("Sample [g]"), Optional(options.sample.sampleG));
    m_molarMass = AddField("molarMass", QStringLiteral("Molar mass [g/mol]"),
                           Optional(options.sample.molarMassGPerMol));
    m_endpoint = new QSpinBox;
    m_endpoint->setObjectName(QStringLiteral("endpoint"));
    m_endpoint->setRange(1, kMaxEndpointNumber);
    m_endpoint->setValue(options.endpointNumber);
    m_form->addRow(QStringLiteral("Result from EP"), m_endpoint);
    connect(m_endpoint, &QSpinBox::valueChanged, this, &CResultsDlg::Recompute);
    AddResultFields(options);

    auto* right = new QVBoxLayout;
    layout->addLayout(right, 1);
    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setReadOnly(true);
    m_text->setMinimumWidth(420);
    right->addWidget(m_text);
    m_inputs = new QLabel;
    m_inputs->setObjectName(QStringLiteral("inputs"));
    m_inputs->setWordWrap(true);
    m_inputs->setTextInteractionFlags(Qt::TextSelectableByMouse);
    right->addWidget(m_inputs);
    m_replicates = new QLabel;
    m_replicates->setObjectName(QStringLiteral("replicates"));
    m_replicates->setWordWrap(true);
    m_replicates->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden unless the caller hands in replicates, as it does for a kept determination.
    m_replicates->hide();
    right->addWidget(m_replicates);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close);
    // A button in the action role sends neither accepted nor rejected, so copying leaves the
    // dialog open.
    QPushButton* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    connect(copy, &QPushButton::clicked, this, &CResultsDlg::Copy);
    connect(buttons, &QDialogButtonBox::accepted, this, &CResultsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    right->addWidget(buttons);
    // The first analysis, run once all widgets are there; later ones come from the fields'
    // signals.
    Recompute();
}

void CResultsDlg::AddEndpointFields(const EndpointOptions& recognition) {
    m_endpointWindows = AddField("endpointWindows", QStringLiteral("EP windows [ml]"),
                                 EndpointWindowsText(recognition.endpointWindows));
    m_endpointWindows->setPlaceholderText(QStringLiteral("8:12, 18:22"));
    m_expected = new QSpinBox;
    m_expected->setObjectName(QStringLiteral("expectedEndpoints"));
    // The lowest value, 0, is the one the box shows as "Any".
    m_expected->setRange(0, kMaxEndpointWindows);
    m_expected->setSpecialValueText(QStringLiteral("Any"));
    m_expected->setValue(recognition.expectedCount);
    m_form->addRow(QStringLiteral("Expected EPs"), m_expected);
    connect(m_expected, &QSpinBox::valueChanged, this, &CResultsDlg::Recompute);
    m_direction = new QComboBox;
    m_direction->setObjectName(QStringLiteral("direction"));
    // Items are added in the order of kDirections, since ReadOptions uses the box's index to look
    // up that table.
    for (const auto& [direction, name] : kDirections) {
        m_direction->addItem(QLatin1String(name));
        if (recognition.direction == direction) {
            // The item just added is the last one, so its index is the count less one.
            m_direction->setCurrentIndex(m_direction->count() - 1);
        }
    }
    m_form->addRow(QStringLiteral("Direction"), m_direction);
    connect(m_direction, &QComboBox::currentIndexChanged, this, &CResultsDlg::Recompute);
    m_rejectOutliers = new QCheckBox(QStringLiteral("Leave out single-point outliers"));
    m_rejectOutliers->setObjectName(QStringLiteral("rejectOutliers"));
    m_rejectOutliers->setChecked(recognition.rejectOutliers);
    m_form->addRow(m_rejectOutliers);
    connect(m_rejectOutliers, &QCheckBox::toggled, this, &CResultsDlg::Recompute);
}

void CResultsDlg::AddResultFields(const AnalysisRequest& options) {
    m_density = AddField("density", QStringLiteral("Density [g/ml] (for ppm)"),
                         Optional(options.sample.densityGPerMl));
    m_fixed = AddField("fixed", QStringLiteral("Fixed endpoints"),
                       QString::fromStdString(FixedTargetsText(options.fixedEndpoints)));
    m_fixed->setPlaceholderText(QStringLiteral("8.2pH,4.5pH,250mV"));
    // The dialog edits one result. If more are kept, only the first is shown, and saving with OK
    // keeps one at most. The pointer leads into options and is used only within this method.
    const ResultRequest* result = options.results.empty() ? nullptr : &options.results.front();
    m_formula = AddField("formula", QStringLiteral("Formula"),
                         result ? QString::fromStdString(FormulaText(result->formula)) : QString());
    m_formula->setPlaceholderText(QStringLiteral("the EP above; or EP2-EP1, blank-EP1, FP1"));
    m_unit = new QComboBox;
    m_unit->setObjectName(QStringLiteral("unit"));
    // This first item means no unit chosen, which moves the table's units up by one:
    // kDialogUnits[0] is item 1. A kept unit that is not in the table leaves this item selected.
    m_unit->addItem(QStringLiteral("As the sample gives"));
    for (const ContentUnit unit : kDialogUnits) {
        m_unit->addItem(QLatin1String(UnitInfo(unit).name));
        if (result && result->unit == unit) {
            m_unit->setCurrentIndex(m_unit->count() - 1);
        }
    }
    m_form->addRow(QStringLiteral("Unit"), m_unit);
    connect(m_unit, &QComboBox::currentIndexChanged, this, &CResultsDlg::Recompute);
    m_decimals = new QSpinBox;
    m_decimals->setObjectName(QStringLiteral("decimals"));
    // -1 stands for no fixed decimals and is shown as the special text; 0 is a real choice and
    // gives whole numbers.
    m_decimals->setRange(-1, kMaxResultDecimals);
    m_decimals->setSpecialValueText(QStringLiteral("5 significant digits"));
    m_decimals->setValue(result && result->decimals ? *result->decimals : -1);
    m_form->addRow(QStringLiteral("Decimals"), m_decimals);
    connect(m_decimals, &QSpinBox::valueChanged, this, &CResultsDlg::Recompute);
}

// Adds a text row whose every change leads to Recompute. The object name lets a field be found
// from outside, and the form layout gives the dialog ownership of the edit. The form must exist
// before the first call.
QLineEdit* CResultsDlg::AddField(const char* name, const QString& label, const QString& value) {
    auto* edit = new QLineEdit(value);
    edit->setObjectName(QLatin1String(name));
    m_form->addRow(label, edit);
    connect(edit, &QLineEdit::textChanged, this, &CResultsDlg::Recompute);
    return edit;
}

// Reads all fields into a local request and copies it out only if none had a fault, so the
// caller's options are never half changed. Recompute and accept share it, which means that what OK
// saves has passed the same checks as what is shown.
bool CResultsDlg::ReadOptions(AnalysisRequest* options, std::string* error) const {
    FieldReader read(error);
    AnalysisRequest parsed;
    EndpointOptions& recognition = parsed.recognition;
    // After a fault, value_or only supplies a filler so that reading can go on. It never reaches
    // the caller, because the local request is then dropped.
    recognition.minSlopeMvPerMl =
        read.Read(m_minSlope, "Min slope", false, 0.0, false).value_or(0.0);
    recognition.minJumpMv = read.Read(m_minJump, "Min jump", false, 0.0, false).value_or(0.0);
    recognition.minSlopeRatio =
        read.ReadRange(m_slopeRatio, "Min slope ratio", 1.0, kMaxSlopeRatio).value_or(1.0);
    const auto start = read.Read(m_windowStart, "Window from", true, 0.0, false);
    const auto end = read.Read(m_windowEnd, "Window to", true, 0.0, false);
    // A start of 5 with no end is refused. An end that could not be read also counts as missing
    // here, but its own fault came first and is the one kept.
    if (start.has_value() != end.has_value()) {
        read.Fail("Window", "give both ends, or neither");
    } else if (start && *end < *start) {
        // Only an end below the start is refused: 8 to 8 passes, 12 to 8 does not.
        read.Fail("Window", "ends before it starts");
    } else if (start) {
        recognition.window = VolumeWindow{*start, *end};
    }
    if (std::string reason;
        !ParseEndpointWindows(m_endpointWindows->text(), &recognition.endpointWindows, &reason)) {
        read.Fail("EP windows", reason);
    }
    recognition.expectedCount = m_expected->value();
    recognition.direction =
        kDirections[static_cast<std::size_t>(m_direction->currentIndex())].first;
    recognition.rejectOutliers = m_rejectOutliers->isChecked();
    recognition.method = m_method->currentIndex() == 0 ? EndpointMethod::kJumpFit
                                                       : EndpointMethod::kDerivativeParabola;
    // Titrant, titer and ratio must be above zero, while the blank may be zero.
    parsed.setup.titrantMolPerL = read.Read(m_titrant, "Titrant", false, 0.0, true).value_or(0.0);
    parsed.setup.titer = read.Read(m_titer, "Titer", false, 0.0, true).value_or(0.0);
    parsed.setup.blankMl = read.Read(m_blank, "Blank", false, 0.0, false).value_or(0.0);
    parsed.setup.sampleMolPerTitrantMol =
        read.Read(m_ratio, "Ratio", false, 0.0, true).value_or(0.0);
    parsed.sample.sampleMl = read.Read(m_sampleMl, "Sample ml", true, 0.0, true);
    parsed.sample.sampleG = read.Read(m_sampleG, "Sample g", true, 0.0, true);
    parsed.sample.molarMassGPerMol = read.Read(m_molarMass, "Molar mass", true, 0.0, true);
    // Both fields may be empty; only giving both is a fault, as it would leave open which amount
    // the result refers to.
    if (parsed.sample.sampleMl && parsed.sample.sampleG) {
        read.Fail("Sample", "give it in ml or in g, not both");
    }
    parsed.endpointNumber = m_endpoint->value();
    parsed.sample.densityGPerMl = read.Read(m_density, "Density", true, 0.0, true);
    if (const std::string fixed = m_fixed->text().trimmed().toStdString(); !fixed.empty()) {
        if (std::string reason; !ParseFixedTargets(fixed, &parsed.fixedEndpoints, &reason)) {
            read.Fail("Fixed endpoints", reason);
        }
    }
    // A formula, a unit or decimals make the result one by formula; without a formula it is
    // the EP above.
    ResultRequest result;
    // Set before the formula is read, so the EP chosen in the box is already in place when the
    // formula field is empty.
    result.formula.point.number = parsed.endpointNumber;
    const std::string formula = m_formula->text().trimmed().toStdString();
    if (std::string reason;
        !formula.empty() && !ParseResultFormula(formula, &result.formula, &reason)) {
        read.Fail("Formula", reason);
    }
    if (m_unit->currentIndex() > 0) {
        // Undoes the shift made by the box's first item: index 1 is kDialogUnits[0], mol per
        // litre.
        result.unit = kDialogUnits[static_cast<std::size_t>(m_unit->currentIndex() - 1)];
    }
    if (m_decimals->value() >= 0) {
        result.decimals = m_decimals->value();
    }
    // With EP 2 chosen, no formula and ppm as the unit, one result is added for EP 2 in ppm. With
    // all three left alone the list stays empty and endpointNumber alone names the EP.
    if (!formula.empty() || result.unit || result.decimals) {
        parsed.results.push_back(result);
    }
    // The options are checked against each other only when every field could be read; otherwise
    // fillers such as 0.0 would be judged as if the user had entered them.
    if (read.Ok()) {
        if (const std::string reason = EndpointOptionsError(recognition); !reason.empty()) {
            read.Fail("Recognition", reason);
        }
    }
    if (read.Ok()) {
        *options = parsed;
    }
    return read.Ok();
}

// Runs at each edit and saves nothing. While a field is half typed or wrong, the fault takes the
// place of the results and the inputs are cleared, so no figures from earlier options stay beside
// the changed fields.
void CResultsDlg::Recompute() {
    AnalysisRequest options;
    std::string error;
    if (!ReadOptions(&options, &error)) {
        m_text->setPlainText(QString::fromStdString(error));
        m_inputs->clear();
        return;
    }
    // Works on the points the dialog was opened with; the views do not grow if the store does.
    const TitrationAnalysis analysis =
        AnalyzeTitration(m_volumeMl, m_potentialMv, options, m_calibration);
    m_text->setPlainText(QString::fromStdString(AnalysisText(analysis, m_calibration)));
    QStringList inputs;
    // The loop refers to a member of the returned description, which keeps that temporary alive
    // until the loop ends.
    for (const std::string& line : DescribeTitration(analysis, m_calibration).inputs) {
        inputs << QString::fromStdString(line);
    }
    m_inputs->setText(inputs.join('\n'));
}

// An empty text hides the label, so a determination with no result of two or more values shows no
// blank area.
void CResultsDlg::ShowReplicates(const QString& text) {
    m_replicates->setText(text);
    m_replicates->setVisible(!text.isEmpty());
}

QString CResultsDlg::Replicates() const {
    return m_replicates->text();
}

QString CResultsDlg::Inputs() const {
    return m_inputs->text();
}

// Returns what the box shows, which is the fault's message when the fields cannot be read.
QString CResultsDlg::Text() const {
    return m_text->toPlainText();
}

void CResultsDlg::Copy() const {
    // Copies only the results box; the inputs and the replicates are labels whose text can be
    // selected by mouse.
    QGuiApplication::clipboard()->setText(Text());
}
