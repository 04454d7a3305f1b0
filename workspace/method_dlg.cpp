/*
 * Keeps a dialog over a store of titration methods: the stored ones in a list, one of them in a
 * form of five tabs, messages in a status label. ShowMethod writes a Method into the widgets,
 * ReadMethod builds a new Method from them and checks it, and Save passes that to m_store and
 * fills the list again. Numbers travel as text, written by ExactText and read by
 * ParsePlainDecimal. m_isNew and m_version remember what the form holds between these steps. The
 * pages must exist before the first ShowMethod, which writes to widgets on each of them.
 */
#include "workspace/method_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "analysis/format_number.h"
#include "records/method_text.h"

namespace {

// Indexed by the mode box's current row, so the order must match the labels DosingPage adds.
// ShowMethod picks the row by casting the DosingMode to int, so the enum's values must run in this
// order too: row 1 is "Dynamic doses", kModes[1] and the enum value 1.
constexpr DosingMode kModes[] = {DosingMode::kFixed, DosingMode::kDynamic, DosingMode::kEndpoint};
// RecognitionPage fills the direction box from this table, ReadMethod indexes it by row and
// ShowMethod searches it by value. Rows can therefore be added or moved here without touching
// those three.
constexpr std::pair<JumpDirection, const char*> kDirections[] = {
    {JumpDirection::kBoth, "Both"},
    {JumpDirection::kRising, "Rising"},
    {JumpDirection::kFalling, "Falling"},
};

QString Exact(double value) {
    return QString::fromStdString(ExactText(value));
}
// None becomes an empty field, which FieldReader's optional Number reads back as none. That keeps
// "no limit" apart from a limit of 0.
QString Optional(const std::optional<double>& value) {
    return value ? Exact(*value) : QString();
}

// The entries of a one-a-line field, trimmed. Blank lines are dropped, so a trailing newline or a
// gap between entries does not reach the parsers as an empty entry and raise a fault.
std::vector<std::string> Lines(const QPlainTextEdit* edit) {
    std::vector<std::string> lines;
    for (const QString& line : edit->toPlainText().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            lines.push_back(line.trimmed().toStdString());
        }
    }
    return lines;
}

// "START:END" in ml.
bool ParseWindow(const QString& text, VolumeWindow* window) {
    // Exactly one colon is needed: "10:30" gives two parts and is read as 10 to 30, while "10"
    // gives one and "10:20:30" three, and both are refused. The start may already be written when
    // the end turns out to be bad, so the callers use the window only after true.
    const QStringList parts = text.trimmed().split(':');
    return parts.size() == 2 &&
           ParsePlainDecimal(parts[0].trimmed().toStdString(), &window->startMl) &&
           ParsePlainDecimal(parts[1].trimmed().toStdString(), &window->endMl);
}
// Must stay in the form ParseWindow takes: a window shown by ShowMethod is read back on Save even
// if nobody touched the field.
QString WindowText(const VolumeWindow& window) {
    return Exact(window.startMl) + ":" + Exact(window.endMl);
}

// Reads the fields one after another, keeping every fault: a person fixes them all at once.
class FieldReader {
public:
    // A fault is noted under the field's label and reading goes on. "abc" in the dose field gives
    // "Dose: 'abc' is not a number (write it like 1.5)".
    void Number(const QLineEdit* edit, const char* label, double* value) {
        const std::string text = edit->text().trimmed().toStdString();
        if (!ParsePlainDecimal(text, value)) {
            Fail(label, "'" + text + "' is not a number (write it like 1.5)");
        }
    }
    // Empty: none.
    void Number(const QLineEdit* edit, const char* label, std::optional<double>* value) {
        // Blank text is a valid answer here and adds no fault, unlike text that is not a number.
        if (edit->text().trimmed().isEmpty()) {
            value->reset();
            return;
        }
        // The double's address picks the overload above, which does the parsing and notes the
        // fault. After a fault the optional is still set, to a number that means nothing;
        // ReadMethod then drops the whole method because the fault is on the list.
        double number = 0.0;
        Number(edit, label, &number);
        *value = number;
    }
    void Fail(const std::string& label, const std::string& why) {
        errors_.push_back(label + ": " + why);
    }
    // Not const, because ReadMethod puts the faults of MethodErrors into the same list when the
    // fields themselves had none.
    std::vector<std::string>& Errors() { return errors_; }

private:
    std::vector<std::string> errors_;
};

}  // namespace

CMethodDlg::CMethodDlg(QWidget* parent, std::string directory)
    : QDialog(parent), m_store(std::move(directory)) {
    setWindowTitle(QStringLiteral("Methods"));
    // Widgets are made without a parent here and in the pages. Adding them to a layout or tab of
    // this dialog gives them one, and Qt deletes them with it, so the member pointers own nothing.
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    layout->addLayout(left);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("methods"));
    left->addWidget(m_list);
    auto* newButton = new QPushButton(QStringLiteral("&New"));
    auto* editButton = new QPushButton(QStringLiteral("&Edit"));
    newButton->setObjectName(QStringLiteral("new"));
    editButton->setObjectName(QStringLiteral("edit"));
    left->addWidget(newButton);
    left->addWidget(editButton);
    connect(newButton, &QPushButton::clicked, this, &CMethodDlg::NewMethod);
    connect(editButton, &QPushButton::clicked, this, &CMethodDlg::EditSelected);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CMethodDlg::EditSelected);

    auto* right = new QVBoxLayout;
    layout->addLayout(right, 1);
    auto* nameForm = new QFormLayout;
    right->addLayout(nameForm);
    m_name = AddField(nameForm, "name", QStringLiteral("Name"));
    auto* tabs = new QTabWidget;
    tabs->addTab(DosingPage(), QStringLiteral("&Dosing"));
    tabs->addTab(RecognitionPage(), QStringLiteral("&Recognition"));
    tabs->addTab(ResultsPage(), QStringLiteral("Res&ults"));
    tabs->addTab(SamplePage(), QStringLiteral("&Sample and limits"));
    tabs->addTab(CalibrationPage(), QStringLiteral("&Calibration"));
    right->addWidget(tabs);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    right->addWidget(m_status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The action role leaves the dialog open after a click, so a refused save can be corrected and
    // a successful one edited further. Close is what ends the dialog, through rejected.
    QPushButton* save = buttons->addButton(QStringLiteral("Sa&ve"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("save"));
    connect(save, &QPushButton::clicked, this, &CMethodDlg::Save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    right->addWidget(buttons);

    // Needs the pages and m_status built above, since it fills the fields and writes the status.
    NewMethod();
    RefreshList();  // after NewMethod, so that a file it cannot read stays said
}

// Makes one labelled line of a form. The object name is not shown; it is what findChild finds the
// field by, so it has to stay stable apart from the label.
QLineEdit* CMethodDlg::AddField(QFormLayout* form, const char* name, const QString& label) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    form->addRow(label, edit);
    return edit;
}

QWidget* CMethodDlg::DosingPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* dosing = new QGroupBox(QStringLiteral("Dosing"));
    auto* form = new QFormLayout(dosing);
    m_mode = new QComboBox;
    m_mode->setObjectName(QStringLiteral("mode"));
    m_mode->addItems({QStringLiteral("Fixed doses"), QStringLiteral("Dynamic doses"),
                      QStringLiteral("To an endpoint")});
    form->addRow(QStringLiteral("Mode"), m_mode);
    m_dose = AddField(form, "dose", QStringLiteral("Dose, the largest when not fixed [ml]"));
    m_minDose = AddField(form, "minDose", QStringLiteral("Smallest dose [ml]"));
    m_targetStep = AddField(form, "targetStep", QStringLiteral("Step each dose aims at [mV]"));
    m_endQuantity = new QComboBox;
    m_endQuantity->setObjectName(QStringLiteral("endQuantity"));
    // Row 0 is mV and row 1 pH; ShowMethod and ReadMethod both rely on that. Switching the row
    // does not convert the number in the endpoint field, it changes how the number is read.
    m_endQuantity->addItems({QStringLiteral("mV"), QStringLiteral("pH")});
    form->addRow(QStringLiteral("Endpoint in"), m_endQuantity);
    m_endValue = AddField(form, "endValue", QStringLiteral("Endpoint"));
    m_hold = AddField(form, "hold", QStringLiteral("Held at the endpoint for [s]"));
    m_maxVolume = AddField(form, "maxVolume", QStringLiteral("At most, in all [ml]"));
    m_maxVolume->setPlaceholderText(QStringLiteral("no limit"));
    layout->addWidget(dosing);
    // Connected last, because adding the first items to the empty box already changes its index,
    // and ShowModeFields uses fields that did not exist at that point.
    connect(m_mode, &QComboBox::currentIndexChanged, this, &CMethodDlg::ShowModeFields);

    auto* settling = new QGroupBox(QStringLiteral("Settling"));
    form = new QFormLayout(settling);
    m_minSettle = AddField(form, "minSettle", QStringLiteral("Minimum [min]"));
    m_maxSettle = AddField(form, "maxSettle", QStringLiteral("Maximum [min]"));
    m_tolerance = AddField(form, "tolerance", QStringLiteral("Tolerance [mV/min]"));
    layout->addWidget(settling);

    auto* stop = new QGroupBox(QStringLiteral("Stop"));
    form = new QFormLayout(stop);
    m_repeat = new QSpinBox;
    m_repeat->setObjectName(QStringLiteral("repeat"));
    // The spin boxes span the table's limits, so a value outside them cannot be typed.
    m_repeat->setRange(kRepeatLimit.low, kRepeatLimit.high);
    form->addRow(QStringLiteral("Doses"), m_repeat);
    m_stopAfterEp = new QSpinBox;
    m_stopAfterEp->setObjectName(QStringLiteral("stopAfterEp"));
    m_stopAfterEp->setRange(kStopAfterEndpointLimit.low, kStopAfterEndpointLimit.high);
    // Qt shows this text in place of the number when the box is at the lowest value of its range,
    // so it belongs to kStopAfterEndpointLimit.low and follows it if the limit changes.
    m_stopAfterEp->setSpecialValueText(QStringLiteral("never"));
    form->addRow(QStringLiteral("Doses after the first EP"), m_stopAfterEp);
    layout->addWidget(stop);
    return page;
}

QWidget* CMethodDlg::RecognitionPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_minSlope = AddField(form, "minSlope", QStringLiteral("Min slope [mV/ml]"));
    m_minJump = AddField(form, "minJump", QStringLiteral("Min jump [mV]"));
    m_slopeRatio = AddField(form, "minSlopeRatio", QStringLiteral("Min slope ratio"));
    m_direction = new QComboBox;
    m_direction->setObjectName(QStringLiteral("direction"));
    for (const auto& [direction, name] : kDirections) {
        m_direction->addItem(QString::fromLatin1(name));
    }
    form->addRow(QStringLiteral("Jumps"), m_direction);
    m_epMethod = new QComboBox;
    m_epMethod->setObjectName(QStringLiteral("epMethod"));
    // Row 0 must stay the jump fit: ShowMethod and ReadMethod test for row 0 and treat the other
    // as the derivative parabola.
    m_epMethod->addItems({QStringLiteral("Jump fit"), QStringLiteral("Derivative parabola")});
    form->addRow(QStringLiteral("EP located by"), m_epMethod);
    m_rejectOutliers = new QCheckBox(QStringLiteral("Leave single-point outliers out"));
    m_rejectOutliers->setObjectName(QStringLiteral("rejectOutliers"));
    form->addRow(QString(), m_rejectOutliers);
    m_expected = new QSpinBox;
    m_expected->setObjectName(QStringLiteral("expected"));
    // The range starts at 0 so that there is a lowest value to show as "any"; a count that is
    // really expected starts at 1.
    m_expected->setRange(0, kMaxMethodExpectedEndpoints);
    m_expected->setSpecialValueText(QStringLiteral("any"));
    form->addRow(QStringLiteral("Expected EPs"), m_expected);
    m_window = AddField(form, "window", QStringLiteral("Window [ml]"));
    m_window->setPlaceholderText(QStringLiteral("START:END, or empty for the whole curve"));
    m_endpointWindows = AddField(form, "endpointWindows", QStringLiteral("EP windows [ml]"));
    m_endpointWindows->setPlaceholderText(QStringLiteral("START:END,START:END"));
    return page;
}

QWidget* CMethodDlg::ResultsPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_titrantName = AddField(form, "titrantName", QStringLiteral("Titrant"));
    m_titrant = AddField(form, "titrant", QStringLiteral("Titrant [mol/l]"));
    m_titer = AddField(form, "titer", QStringLiteral("Titer"));
    m_blank = AddField(form, "blank", QStringLiteral("Blank [ml]"));
    m_ratio = AddField(form, "ratio", QStringLiteral("mol sample / mol titrant"));
    m_endpoint = new QSpinBox;
    m_endpoint->setObjectName(QStringLiteral("endpoint"));
    // Endpoints are numbered from 1 here, so there is no 0 and no "none" entry.
    m_endpoint->setRange(1, kMaxMethodEndpointNumber);
    form->addRow(QStringLiteral("Result from EP"), m_endpoint);
    m_molarMass = AddField(form, "molarMass", QStringLiteral("Molar mass [g/mol]"));
    m_fixed = AddField(form, "fixed", QStringLiteral("Fixed endpoints"));
    m_fixed->setPlaceholderText(QStringLiteral("like 8.2pH,4.5pH,250mV"));
    m_formulas = new QPlainTextEdit;
    m_formulas->setObjectName(QStringLiteral("formulas"));
    m_formulas->setPlaceholderText(QStringLiteral("one a line: FORMULA[:UNIT[:DECIMALS]]"));
    form->addRow(QStringLiteral("Results by formula"), m_formulas);
    return page;
}

QWidget* CMethodDlg::SamplePage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_sampleUnit = new QComboBox;
    m_sampleUnit->setObjectName(QStringLiteral("sampleUnit"));
    // Row 0 is kMl and row 1 kG, as ShowMethod and ReadMethod have them.
    m_sampleUnit->addItems({QStringLiteral("Measured [ml]"), QStringLiteral("Weighed [g]")});
    form->addRow(QStringLiteral("Sample"), m_sampleUnit);
    m_density = AddField(form, "density", QStringLiteral("Density [g/ml]"));
    m_limits = new QPlainTextEdit;
    m_limits->setObjectName(QStringLiteral("limits"));
    m_limits->setPlaceholderText(
        QStringLiteral("one a line: RESULT:LOW:HIGH, in the result's unit"));
    form->addRow(QStringLiteral("Limits"), m_limits);
    return page;
}

QWidget* CMethodDlg::CalibrationPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_calibrationRequired = new QCheckBox(QStringLiteral("A pH calibration is required"));
    m_calibrationRequired->setObjectName(QStringLiteral("calibrationRequired"));
    form->addRow(QString(), m_calibrationRequired);
    m_calibrationAge = AddField(form, "calibrationAge", QStringLiteral("At most [h] old"));
    return page;
}

// Enables the fields the chosen mode uses. The conditions have to match those in ReadMethod: a
// field enabled here but not read there would lose what was typed, and one read there but disabled
// here could hold a fault nobody can correct.
void CMethodDlg::ShowModeFields() {
    // A combo box without a selection reports -1, which max turns into the first entry instead of
    // an index before the array.
    const DosingMode mode = kModes[std::max(0, m_mode->currentIndex())];
    m_minDose->setEnabled(mode != DosingMode::kFixed);
    m_targetStep->setEnabled(mode == DosingMode::kDynamic);
    m_endQuantity->setEnabled(mode == DosingMode::kEndpoint);
    m_endValue->setEnabled(mode == DosingMode::kEndpoint);
    m_hold->setEnabled(mode == DosingMode::kEndpoint);
}

// Fills every field from method, including those its mode does not use, so that switching the mode
// shows usable values. It also sets m_version, which ReadMethod and Save use later, but not
// m_isNew; the callers set that.
void CMethodDlg::ShowMethod(const Method& method) {
    const DosingSetup& setup = method.dosing;
    m_name->setText(QString::fromStdString(method.name));
    m_version = method.version;
    m_mode->setCurrentIndex(static_cast<int>(MethodMode(method)));
    m_dose->setText(Exact(setup.doseVolumeMl));
    m_minDose->setText(Exact(setup.minDoseMl));
    m_targetStep->setText(Exact(setup.targetStepMv));
    m_endQuantity->setCurrentIndex(setup.endIsPh ? 1 : 0);
    // One field serves two members, and endIsPh says which. With endIsPh set and endPh 8.2 the
    // field shows 8.2 and endPotentialMv is not shown at all.
    m_endValue->setText(Exact(setup.endIsPh ? setup.endPh : setup.endPotentialMv));
    m_hold->setText(Exact(setup.endHoldS));
    m_maxVolume->setText(Optional(method.maxVolumeMl));
    m_minSettle->setText(Exact(setup.minSettleMin));
    m_maxSettle->setText(Exact(setup.maxSettleMin));
    m_tolerance->setText(Exact(setup.toleranceMvPerMin));
    m_repeat->setValue(setup.repeat);
    m_stopAfterEp->setValue(setup.stopAfterEndpointDoses);

    const EndpointOptions& recognition = method.recognition;
    m_minSlope->setText(Exact(recognition.minSlopeMvPerMl));
    m_minJump->setText(Exact(recognition.minJumpMv));
    m_slopeRatio->setText(Exact(recognition.minSlopeRatio));
    for (int i = 0; i < static_cast<int>(std::size(kDirections)); ++i) {
        if (kDirections[i].first == recognition.direction) {
            m_direction->setCurrentIndex(i);
        }
    }
    m_epMethod->setCurrentIndex(recognition.method == EndpointMethod::kJumpFit ? 0 : 1);
    m_rejectOutliers->setChecked(recognition.rejectOutliers);
    m_expected->setValue(recognition.expectedCount);
    m_window->setText(recognition.window ? WindowText(*recognition.window) : QString());
    QStringList windows;
    for (const VolumeWindow& window : recognition.endpointWindows) {
        windows << WindowText(window);
    }
    m_endpointWindows->setText(windows.join(','));

    m_titrantName->setText(QString::fromStdString(method.titrantName));
    m_titrant->setText(Exact(method.result.titrantMolPerL));
    m_titer->setText(Exact(method.result.titer));
    m_blank->setText(Exact(method.result.blankMl));
    m_ratio->setText(Exact(method.result.sampleMolPerTitrantMol));
    m_endpoint->setValue(method.endpointNumber);
    m_molarMass->setText(Optional(method.molarMassGPerMol));
    m_fixed->setText(QString::fromStdString(FixedTargetsText(method.fixedEndpoints)));
    QStringList formulas;
    for (const ResultRequest& request : method.results) {
        formulas << QString::fromStdString(ResultText(request));
    }
    m_formulas->setPlainText(formulas.join('\n'));

    m_sampleUnit->setCurrentIndex(method.sampleUnit == SampleUnit::kMl ? 0 : 1);
    m_density->setText(Optional(method.densityGPerMl));
    QStringList limits;
    for (const ResultLimit& limit : method.limits) {
        limits << QString::fromStdString(LimitText(limit));
    }
    m_limits->setPlainText(limits.join('\n'));
    m_calibrationRequired->setChecked(method.calibrationRequired);
    m_calibrationAge->setText(Exact(method.calibrationMaxAgeH));
    // Called outright because setCurrentIndex sends no signal when the row stays the same, as when
    // a fixed-dose method follows another.
    ShowModeFields();
}

// Builds the method in a local and moves it to the caller only after every check, so on false
// *method is as it was and error holds the faults, one a line.
bool CMethodDlg::ReadMethod(Method* method, std::string* error) const {
    Method read;
    FieldReader field;
    read.name = m_name->text().trimmed().toStdString();
    // No widget holds the version; it is the one of the method last shown or saved.
    read.version = m_version;
    const DosingMode mode = kModes[std::max(0, m_mode->currentIndex())];
    SetMethodMode(&read, mode);
    DosingSetup& setup = read.dosing;
    // Read in every mode: it is the dose itself when fixed and the largest dose otherwise.
    field.Number(m_dose, "Dose", &setup.doseVolumeMl);
    // A field the mode does not use keeps its default: the file does not hold it.
    if (mode != DosingMode::kFixed) {
        field.Number(m_minDose, "Smallest dose", &setup.minDoseMl);
    }
    if (mode == DosingMode::kDynamic) {
        field.Number(m_targetStep, "Step each dose aims at", &setup.targetStepMv);
    }
    if (mode == DosingMode::kEndpoint) {
        // Set before the number is read, because it picks the member the number goes to; the other
        // one keeps its default.
        setup.endIsPh = m_endQuantity->currentIndex() == 1;
        field.Number(m_endValue, "Endpoint", setup.endIsPh ? &setup.endPh : &setup.endPotentialMv);
        field.Number(m_hold, "Held at the endpoint for", &setup.endHoldS);
    }
    field.Number(m_maxVolume, "At most, in all", &read.maxVolumeMl);
    field.Number(m_minSettle, "Minimum settling", &setup.minSettleMin);
    field.Number(m_maxSettle, "Maximum settling", &setup.maxSettleMin);
    field.Number(m_tolerance, "Tolerance", &setup.toleranceMvPerMin);
    setup.repeat = m_repeat->value();
    setup.stopAfterEndpointDoses = m_stopAfterEp->value();

    EndpointOptions& recognition = read.recognition;
    field.Number(m_minSlope, "Min slope", &recognition.minSlopeMvPerMl);
    field.Number(m_minJump, "Min jump", &recognition.minJumpMv);
    field.Number(m_slopeRatio, "Min slope ratio", &recognition.minSlopeRatio);
    recognition.direction = kDirections[std::max(0, m_direction->currentIndex())].first;
    recognition.method = m_epMethod->currentIndex() == 0 ? EndpointMethod::kJumpFit
                                                         : EndpointMethod::kDerivativeParabola;
    recognition.rejectOutliers = m_rejectOutliers->isChecked();
    recognition.expectedCount = m_expected->value();
    if (!m_window->text().trimmed().isEmpty()) {
        VolumeWindow window;
        if (ParseWindow(m_window->text(), &window)) {
            recognition.window = window;
        } else {
            field.Fail("Window", "expected START:END in ml, like 10:30");
        }
    }
    if (!m_endpointWindows->text().trimmed().isEmpty()) {
        // "8:12,18:22" gives two windows in that order. A trailing comma leaves an empty part,
        // which ParseWindow refuses, so "8:12," is a fault.
        for (const QString& part : m_endpointWindows->text().split(',')) {
            VolumeWindow window;
            if (!ParseWindow(part, &window)) {
                field.Fail("EP windows", "expected START:END in ml for each EP, like 8:12,18:22");
                // One message covers the field, as it does not say which part is wrong; going on
                // would only repeat it.
                break;
            }
            recognition.endpointWindows.push_back(window);
        }
    }

    read.titrantName = m_titrantName->text().trimmed().toStdString();
    field.Number(m_titrant, "Titrant", &read.result.titrantMolPerL);
    field.Number(m_titer, "Titer", &read.result.titer);
    field.Number(m_blank, "Blank", &read.result.blankMl);
    field.Number(m_ratio, "mol sample / mol titrant", &read.result.sampleMolPerTitrantMol);
    read.endpointNumber = m_endpoint->value();
    field.Number(m_molarMass, "Molar mass", &read.molarMassGPerMol);
    const std::string fixed = m_fixed->text().trimmed().toStdString();
    // Shared by the three parsers below and read only right after one of them has failed.
    std::string why;
    if (!fixed.empty() && !ParseFixedTargets(fixed, &read.fixedEndpoints, &why)) {
        field.Fail("Fixed endpoints", why);
    }
    for (const std::string& line : Lines(m_formulas)) {
        ResultRequest request;
        // A bad line is quoted in its message and the loop goes on, so three bad formulas give
        // three messages. The limits below work the same way.
        if (ParseResultText(line, &request, &why)) {
            read.results.push_back(request);
        } else {
            field.Fail("Results by formula", "'" + line + "': " + why);
        }
    }
    read.sampleUnit = m_sampleUnit->currentIndex() == 0 ? SampleUnit::kMl : SampleUnit::kG;
    field.Number(m_density, "Density", &read.densityGPerMl);
    for (const std::string& line : Lines(m_limits)) {
        ResultLimit limit;
        if (ParseLimitText(line, &limit, &why)) {
            read.limits.push_back(limit);
        } else {
            field.Fail("Limits", "'" + line + "': " + why);
        }
    }
    read.calibrationRequired = m_calibrationRequired->isChecked();
    // When no calibration is required the age is not looked at: it keeps its default, and even
    // text that is not a number there does not stop a save.
    if (read.calibrationRequired) {
        field.Number(m_calibrationAge, "Calibration at most", &read.calibrationMaxAgeH);
    }

    std::vector<std::string>& errors = field.Errors();
    // The method as a whole is checked only once each field could be read. Otherwise the defaults
    // left behind by unreadable fields would be judged as if they had been typed. So a bad dose
    // and a bad window are reported first, and MethodErrors has its say on the next try.
    if (errors.empty()) {
        errors = MethodErrors(read);
    }
    if (!errors.empty()) {
        error->clear();
        for (const std::string& line : errors) {
            *error += (error->empty() ? "" : "\n") + line;
        }
        return false;
    }
    *method = std::move(read);
    return true;
}

// Starts again from a default Method, dropping without a question whatever the form held. The name
// is unlocked here because EditSelected and Save lock it.
void CMethodDlg::NewMethod() {
    m_isNew = true;
    m_name->setReadOnly(false);
    ShowMethod(Method{});
    m_status->setText(QStringLiteral("A new method: name it, fill it in and save it."));
}

bool CMethodDlg::EditSelected() {
    const QListWidgetItem* item = m_list->currentItem();
    if (item == nullptr) {
        m_status->setText(QStringLiteral("Select a method to edit."));
        return false;
    }
    Method method;
    std::string error;
    // Loads into a local, so when it fails the form, m_isNew and m_version still describe the
    // method that was being edited.
    if (!m_store.Load(item->data(Qt::UserRole).toString().toStdString(), &method, &error)) {
        m_status->setText(QString::fromStdString(error));
        return false;
    }
    m_isNew = false;
    // A method keeps its name: under another it would be another method.
    m_name->setReadOnly(true);
    ShowMethod(method);
    m_status->setText(QStringLiteral("Editing version %1.").arg(method.version));
    return true;
}

// Reads, checks for a name already taken, then stores; a failure at any step says why and leaves
// the form and its state alone, so the user can correct it and save again.
bool CMethodDlg::Save() {
    Method method;
    std::string error;
    if (!ReadMethod(&method, &error)) {
        m_status->setText(QStringLiteral("Not saved:\n") + QString::fromStdString(error));
        return false;
    }
    // Asked for new methods alone: one that was opened or saved before is expected to exist, and
    // saving it again is how it is changed.
    if (m_isNew && m_store.Exists(method.name)) {
        m_status->setText(QStringLiteral("Not saved: there is a method '%1' already.")
                              .arg(QString::fromStdString(method.name)));
        return false;
    }
    Method saved;
    if (!m_store.Save(method, &saved, &error)) {
        m_status->setText(QStringLiteral("Not saved:\n") + QString::fromStdString(error));
        return false;
    }
    // Worked out before m_isNew and m_version are overwritten below. With version 3 open, a store
    // answering 3 means "Unchanged" and one answering 4 means "Saved". A new method counts as
    // saved whatever number comes back, as its m_version is just the default.
    const bool unchanged = !m_isNew && saved.version == m_version;
    // From here on the form edits the stored method. Without this a second Save would be refused
    // because the name exists.
    m_isNew = false;
    m_name->setReadOnly(true);
    m_version = saved.version;
    m_status->setText(QStringLiteral("%1 '%2', version %3.")
                          .arg(unchanged ? QStringLiteral("Unchanged") : QStringLiteral("Saved"),
                               QString::fromStdString(saved.name))
                          .arg(saved.version));
    RefreshList();
    return true;
}

QString CMethodDlg::StatusText() const {
    return m_status->text();
}

void CMethodDlg::RefreshList() {
    // Deletes the items and with them the selection, so after a save a method has to be selected
    // again before Edit.
    m_list->clear();
    std::vector<std::string> problems;
    for (const MethodSummary& summary : m_store.List(&problems)) {
        auto* item =
            new QListWidgetItem(QStringLiteral("%1 (v%2, %3)")
                                    .arg(QString::fromStdString(summary.name))
                                    .arg(summary.version)
                                    .arg(QString::fromLatin1(DosingModeName(summary.mode))));
        // The label also carries the version and mode, so the bare name is kept apart as the key
        // EditSelected loads by.
        item->setData(Qt::UserRole, QString::fromStdString(summary.name));
        m_list->addItem(item);
    }
    // Shows the first problem alone, in place of the status text already there; without one the
    // caller's message stays. Save calls this last, so a problem replaces its "Saved" line
    // although the method was stored.
    if (!problems.empty()) {
        m_status->setText(QString::fromStdString(problems.front()));
    }
}
