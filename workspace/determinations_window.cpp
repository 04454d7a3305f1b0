/*
 * Lists stored determinations in a filtered table and lets the user open, compare, export, report,
 * recalculate and sign them. The table is the link between the screen and the database: its cells
 * carry the determination's id, selections are turned into ids, and the records are loaded again
 * from the store for each action. Actions that change a record refresh the table, select the row
 * again and set the status text last, because a refresh writes its own. Recalculating adds an
 * evaluation made from the last one's options and the recorded points. A comparison window keeps
 * its own copy of the curves it draws.
 */
#include "workspace/determinations_window.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "analysis/format_number.h"
#include "chart/comparison_chart.h"
#include "platform/drawing/painter_surface.h"
#include "platform/fixed_decimal.h"
#include "platform/message_box.h"
#include "platform/output_file.h"
#include "platform/widgets/save_file_dialog.h"
#include "records/database_url.h"
#include "records/determination_export.h"
#include "records/determination_report.h"
#include "records/determination_store.h"
#include "records/method_store.h"
#include "report/titration_report.h"

namespace {

// The order must match the header labels and the cells array in Refresh, which are both filled by
// position; kColumnCount stays last because it sizes the table and bounds the cell loop.
enum Column {
    kDateColumn,
    kSampleColumn,
    kMethodColumn,
    kResultColumn,
    kStatusColumn,
    kReviewColumn,
    kColumnCount
};

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// The date and time of an ISO 8601 UTC text as the table shows it: "2026-05-01 12:02".
QString ShownTime(const std::string& iso) {
    // Position 0 is valid even in an empty text, and substr stops at the end of a short one, so no
    // length check is needed.
    return FromStd(iso.substr(0, 16)).replace('T', ' ');
}

// A missing value becomes an empty field, which ReadOptional turns back into "not given".
QString FormatOptional(const std::optional<double>& value) {
    return value ? FromStd(FormatNumber(*value)) : QString();
}

// A number field: empty is "not given"; anything else must be a number in the C locale.
bool ReadOptional(const QLineEdit* edit, const char* name, std::optional<double>* value,
                  std::string* error) {
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        // The target is cleared, not left alone: the dialog may read its fields several times, and
        // a number from an earlier try must not survive once the field is emptied.
        value->reset();
        return true;
    }
    bool ok = false;
    const double number = QLocale::c().toDouble(text, &ok);
    if (!ok) {
        *error = std::string(name) + " '" + text.toStdString() +
                 "': not a decimal number (write it like 1.5)";
        return false;
    }
    *value = number;
    return true;
}

// Determination 7 of sample S-12 reads "7 S-12 (2026-05-01 12:02)". Sample and time go in with one
// arg call, so a sample name that contains "%3" is not taken for a place marker.
QString CurveLabel(const Determination& d) {
    return QStringLiteral("%1 %2 (%3)")
        .arg(d.id)
        .arg(FromStd(d.header.sampleId), ShownTime(d.header.startedAt));
}

// The dialog of Recalculate...: the options that change, prefilled from the current
// evaluation, and why.
class CRecalculateDlg : public QDialog {
public:
    // base only fills the fields and is not kept. A field left as it is comes back as the number
    // it shows; one that is emptied comes back as no change, so ApplyRecalcChange keeps the old
    // value. Emptying the blank field therefore does not set the blank to zero: 0 must be typed
    // for that.
    CRecalculateDlg(const EvaluationOptions& base, QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("Recalculate"));
        auto* form = new QFormLayout(this);
        const Method& m = base.method;
        m_minSlope = Add(form, QStringLiteral("Minimum slope [mV/ml]:"),
                         FromStd(FormatNumber(m.recognition.minSlopeMvPerMl)));
        m_minJump = Add(form, QStringLiteral("Minimum jump [mV]:"),
                        FromStd(FormatNumber(m.recognition.minJumpMv)));
        m_titrant = Add(form, QStringLiteral("Titrant [mol/L]:"),
                        FromStd(FormatNumber(m.result.titrantMolPerL)));
        m_titer = Add(form, QStringLiteral("Titer:"), FromStd(FormatNumber(m.result.titer)));
        m_blank = Add(form, QStringLiteral("Blank [ml]:"), FromStd(FormatNumber(m.result.blankMl)));
        m_sample = Add(form, QStringLiteral("Sample size:"), FormatOptional(base.sampleSize));
        m_reason = Add(form, QStringLiteral("Reason:"), QString());
        m_status = new QLabel(this);
        form->addRow(m_status);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        form->addRow(buttons);
        // The OK button closes the dialog only through Read. After a bad entry the window stays
        // open with the typed texts in place and the error shown above the buttons.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            std::string error;
            if (Read(&error)) {
                accept();
            } else {
                m_status->setText(FromStd(error));
            }
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    // Meaningful only after the dialog was accepted: a Read that failed halfway leaves some fields
    // of the change set. The references last as long as the dialog.
    const RecalcChange& Change() const { return m_change; }
    const std::string& Reason() const { return m_reasonText; }

private:
    QLineEdit* Add(QFormLayout* form, const QString& label, const QString& value) {
        auto* edit = new QLineEdit(value, this);
        form->addRow(label, edit);
        return edit;
    }

    // The reason is tested first, then the numbers in form order. The && chain stops at the first
    // bad field, so the error names just that one and the later fields are not read.
    bool Read(std::string* error) {
        m_reasonText = m_reason->text().trimmed().toStdString();
        if (m_reasonText.empty()) {
            *error = "give the reason for the new evaluation";
            return false;
        }
        return ReadOptional(m_minSlope, "minimum slope", &m_change.minSlopeMvPerMl, error) &&
               ReadOptional(m_minJump, "minimum jump", &m_change.minJumpMv, error) &&
               ReadOptional(m_titrant, "titrant", &m_change.titrantMolPerL, error) &&
               ReadOptional(m_titer, "titer", &m_change.titer, error) &&
               ReadOptional(m_blank, "blank", &m_change.blankMl, error) &&
               ReadOptional(m_sample, "sample size", &m_change.sampleSize, error);
    }

    QLineEdit* m_minSlope;
    QLineEdit* m_minJump;
    QLineEdit* m_titrant;
    QLineEdit* m_titer;
    QLineEdit* m_blank;
    QLineEdit* m_sample;
    QLineEdit* m_reason;
    QLabel* m_status;
    RecalcChange m_change;
    std::string m_reasonText;
};

}  // namespace

bool ApplyRecalcChange(const EvaluationOptions& base, const RecalcChange& change,
                       EvaluationOptions* changed, std::string* error) {
    *changed = base;
    Method& m = changed->method;
    m.recognition.minSlopeMvPerMl = change.minSlopeMvPerMl.value_or(m.recognition.minSlopeMvPerMl);
    m.recognition.minJumpMv = change.minJumpMv.value_or(m.recognition.minJumpMv);
    m.result.titrantMolPerL = change.titrantMolPerL.value_or(m.result.titrantMolPerL);
    m.result.titer = change.titer.value_or(m.result.titer);
    m.result.blankMl = change.blankMl.value_or(m.result.blankMl);
    // The sample size lies outside the method, so MethodErrors below does not see it and it gets
    // its own test. Zero and negative sizes are refused; without a new size, base's stays, even if
    // that is none.
    if (change.sampleSize) {
        if (*change.sampleSize <= 0.0) {
            *error = "the sample size must be above zero";
            return false;
        }
        changed->sampleSize = change.sampleSize;
    }
    // The whole method is tested after the changes are in, so values are judged together with
    // those kept from base. Only the first fault is passed on.
    if (const std::vector<std::string> faults = MethodErrors(m); !faults.empty()) {
        *error = "the options make no valid evaluation: " + faults.front();
        return false;
    }
    return true;
}

// An approval hides the review before it, so the cell names one user at most. The determination
// must have been loaded; its points are not needed.
QString ReviewCellText(const Determination& determination) {
    if (determination.approved) {
        return "approved by " + FromStd(determination.approved->osUser);
    }
    if (determination.reviewed) {
        return "reviewed by " + FromStd(determination.reviewed->osUser);
    }
    return QString();
}

// Shows the first result only. An empty list gives "-", a result without a value gives "not
// computed", and a value of 0.1 with 4 decimals and the unit mol/L gives "0.1000 mol/L"; without a
// unit no space is added.
QString ResultCellText(const std::vector<RecordedResult>& results) {
    if (results.empty()) {
        return QStringLiteral("-");
    }
    const RecordedResult& r = results.front();
    if (!r.value) {
        return QStringLiteral("not computed");
    }
    return FromStd(FormatFixed(*r.value, r.decimals) + (r.unit.empty() ? "" : " " + r.unit));
}

// The determinations must have been loaded with their points, or the curves are empty. Labels and
// points are copied here, so the window needs neither the determinations nor the database
// afterwards.
CComparisonWindow::CComparisonWindow(const std::vector<Determination>& determinations,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window) {
    // Closing the window deletes it, so a plain pointer to it is good only while it is open.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Compare determinations"));
    resize(720, 480);
    for (const Determination& d : determinations) {
        Curve curve;
        curve.label = CurveLabel(d).toStdString();
        for (const RecordedPoint& p : d.points) {
            curve.volume.push_back(p.volumeMl);
            curve.potential.push_back(p.potentialMv);
        }
        m_curves.push_back(std::move(curve));
    }
}

std::vector<std::string> CComparisonWindow::Labels() const {
    std::vector<std::string> labels;
    for (const Curve& curve : m_curves) {
        labels.push_back(curve.label);
    }
    return labels;
}

// Takes any surface, not just the screen's, so the same picture can be drawn elsewhere. The scale
// is still the device pixel ratio of this window, and the curve list is built anew for each call.
int CComparisonWindow::Draw(DrawingSurface* surface, const Rect& client) const {
    std::vector<ComparedCurve> curves;
    for (const Curve& curve : m_curves) {
        curves.push_back(ComparedCurve{curve.label, curve.volume, curve.potential});
    }
    return DrawComparisonChart(surface, client, curves, devicePixelRatioF());
}

void CComparisonWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PainterSurface surface(&painter);
    Draw(&surface, Rect{0, 0, width(), height()});
}

// Builds the widgets first, then connects the signals, then opens the database and fills the
// table, since Refresh reads the filter fields and writes to the table and the labels.
CDeterminationsWindow::CDeterminationsWindow(const std::string& url, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Determinations"));
    resize(760, 480);
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    m_since = new QLineEdit(this);
    m_since->setPlaceholderText(QStringLiteral("2026-05-01"));
    m_method = new QComboBox(this);
    // Editable, so a method that is not in the list can still be typed; the blank first entry
    // leaves the method name out of the filter.
    m_method->setEditable(true);
    m_method->addItem(QString());
    for (const MethodSummary& method : MethodStore().List(nullptr)) {
        m_method->addItem(FromStd(method.name));
    }
    m_sample = new QLineEdit(this);
    m_text = new QLineEdit(this);
    filters->addWidget(new QLabel(QStringLiteral("Since:"), this));
    filters->addWidget(m_since);
    filters->addWidget(new QLabel(QStringLiteral("Method:"), this));
    filters->addWidget(m_method, 1);
    filters->addWidget(new QLabel(QStringLiteral("Sample:"), this));
    filters->addWidget(m_sample);
    filters->addWidget(new QLabel(QStringLiteral("Text:"), this));
    filters->addWidget(m_text);
    layout->addLayout(filters);

    m_table = new QTableWidget(0, kColumnCount, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Sample"),
                                        QStringLiteral("Method"), QStringLiteral("Result"),
                                        QStringLiteral("Status"), QStringLiteral("Review")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    layout->addWidget(m_table, 1);
    m_evaluation = new QLabel(this);
    m_evaluation->setWordWrap(true);
    m_evaluation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_evaluation);

    auto* buttons = new QHBoxLayout;
    // The window is the receiver of the connection, so a handler that uses this cannot run after
    // the window is gone.
    const auto addButton = [this, buttons](const QString& text, auto handler) {
        auto* button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this, handler);
        buttons->addWidget(button);
    };
    addButton(QStringLiteral("&Open"), [this] { OpenSelected(); });
    addButton(QStringLiteral("&Compare"), [this] { CompareSelected(); });
    addButton(QStringLiteral("&Export..."), [this] { OnExport(); });
    addButton(QStringLiteral("&Report..."), [this] { OnReport(); });
    addButton(QStringLiteral("Re&calculate..."), [this] { OnRecalculate(); });
    addButton(QStringLiteral("Re&view..."), [this] { OnSign(false); });
    addButton(QStringLiteral("A&pprove..."), [this] { OnSign(true); });
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_status = new QLabel(this);
    layout->addWidget(m_status);

    // These fields refresh the table on Enter or when they lose the focus, not on each key.
    for (QLineEdit* edit : {m_since, m_sample, m_text}) {
        connect(edit, &QLineEdit::editingFinished, this, [this] { Refresh(); });
    }
    // This signal comes for a choice from the list and also for each change of the typed text.
    connect(m_method, &QComboBox::currentTextChanged, this, [this] { Refresh(); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            [this] { ShowSelectedEvaluation(); });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { OpenSelected(); });

    std::string error;
    // When the database can't be opened the window still appears, with the error as its status.
    // m_db then stays null, and the methods that use the store test it before they do anything.
    m_db = OpenDatabase(ChooseDatabaseUrl(url), &error);
    if (!m_db) {
        SetStatus(FromStd(error));
        return;
    }
    Refresh();
}

CDeterminationsWindow::~CDeterminationsWindow() = default;

void CDeterminationsWindow::SetStatus(const QString& text) {
    m_status->setText(text);
}

QString CDeterminationsWindow::StatusText() const {
    return m_status->text();
}

QString CDeterminationsWindow::EvaluationText() const {
    return m_evaluation->text();
}

void CDeterminationsWindow::SetFilters(const QString& since, const QString& method,
                                       const QString& sample, const QString& text) {
    // Setting the method would signal a change and refresh the table while the sample and text
    // filters still hold their old values. The line edits need no blocker, because setText does
    // not emit editingFinished. The table is not refreshed here: the caller has to call Refresh
    // once all filters are set.
    const QSignalBlocker blockMethod(m_method);
    m_since->setText(since);
    m_method->setEditText(method);
    m_sample->setText(sample);
    m_text->setText(text);
}

// Asks the store for the rows that match the filters and rebuilds the table. A bad date or a
// failed query returns before the table is touched, so the old rows stay visible beside the error.
// The status text is overwritten in either case, so callers with a message of their own set it
// afterwards.
bool CDeterminationsWindow::Refresh() {
    if (!m_db) {
        return false;
    }
    DeterminationFilter filter;
    filter.since = m_since->text().trimmed().toStdString();
    filter.methodName = m_method->currentText().trimmed().toStdString();
    filter.sampleId = m_sample->text().trimmed().toStdString();
    filter.text = m_text->text().trimmed().toStdString();
    // The normalised form serves only as a test; the store is given the text as it was typed. An
    // empty date skips the test.
    if (std::string normalised;
        !filter.since.empty() && !NormaliseSince(filter.since, &normalised)) {
        SetStatus(
            QStringLiteral("Since '%1': not a date (2026-05-01) or a time (2026-05-01T12:00Z)")
                .arg(FromStd(filter.since)));
        return false;
    }
    std::vector<DeterminationSummary> rows;
    std::string error;
    if (!DeterminationStore(*m_db).List(filter, &rows, &error)) {
        SetStatus(FromStd(error));
        return false;
    }
    // Remembered by id and before the rows change, because the same determination may stand in
    // another row afterwards or be gone.
    const std::vector<std::int64_t> selected = SelectedIds();
    m_table->setRowCount(static_cast<int>(rows.size()));
    DeterminationStore store(*m_db);
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const DeterminationSummary& s = rows[static_cast<std::size_t>(row)];
        // The list says only how far the review went; who signed is in the determination.
        QString review;
        // Only rows with a review cost an extra load, done without points. If that load fails, the
        // cell shows the bare state name and the refresh goes on.
        if (s.review != ReviewState::kNone) {
            Determination signedOne;
            review = store.Load(s.id, &signedOne, &error, false)
                         ? ReviewCellText(signedOne)
                         : QString::fromLatin1(ReviewStateName(s.review));
        }
        // One entry per enumerator of Column, in the same order. A column added there without an
        // entry here would make the loop below read past the end of the array.
        const QString cells[] = {
            ShownTime(s.startedAt),
            FromStd(s.sampleId),
            QStringLiteral("%1 v%2").arg(FromStd(s.methodName)).arg(s.methodVersion),
            ResultCellText(s.results),
            QString::fromLatin1(StatusName(s.status)),
            review,
        };
        for (int column = 0; column < kColumnCount; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // ShownIds and SelectedIds read the id back from the date cell, so no separate list of
            // ids has to be kept in step with the rows.
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(s.id));
            m_table->setItem(row, column, item);
        }
    }
    SelectIds(selected);
    // One row gives "1 determination shown"; none gives "0 determinations shown".
    SetStatus(QStringLiteral("%1 shown")
                  .arg(rows.size() == 1 ? QStringLiteral("1 determination")
                                        : QStringLiteral("%1 determinations").arg(rows.size())));
    return true;
}

// Gives the ids from top to bottom as the last successful Refresh left them. It relies on Refresh
// having put an item in the date cell of each row.
std::vector<std::int64_t> CDeterminationsWindow::ShownIds() const {
    std::vector<std::int64_t> ids;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        ids.push_back(m_table->item(row, kDateColumn)->data(Qt::UserRole).toLongLong());
    }
    return ids;
}

std::vector<std::int64_t> CDeterminationsWindow::SelectedIds() const {
    // The selection model does not promise the rows in table order; the sorted set puts them from
    // top to bottom, whatever order the user clicked them in.
    std::set<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
        rows.insert(index.row());
    }
    std::vector<std::int64_t> ids;
    for (const int row : rows) {
        ids.push_back(m_table->item(row, kDateColumn)->data(Qt::UserRole).toLongLong());
    }
    return ids;
}

// Replaces the selection with the rows of the given ids. An id that the filters hide is skipped,
// so a determination just changed may end up unselected.
void CDeterminationsWindow::SelectIds(const std::vector<std::int64_t>& ids) {
    m_table->clearSelection();
    const std::vector<std::int64_t> shown = ShownIds();
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        if (std::find(ids.begin(), ids.end(), shown[static_cast<std::size_t>(row)]) != ids.end()) {
            // Select adds to the selection, so rows picked earlier in this loop stay selected; the
            // Rows flag extends the one index to its whole row.
            m_table->selectionModel()->select(
                m_table->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Called directly because no signal comes when nothing was selected before and nothing is
    // selected now; the evaluation text is then brought up to date all the same.
    ShowSelectedEvaluation();
}

// Appends the selected determinations in table order and stops at the first that fails to load,
// with the error in the status and the earlier ones left in the vector. An empty selection returns
// true and adds nothing, so a caller that takes front() must check the number selected first.
bool CDeterminationsWindow::LoadSelected(std::vector<Determination>* determinations,
                                         bool withPoints) {
    if (!m_db) {
        return false;
    }
    DeterminationStore store(*m_db);
    for (const std::int64_t id : SelectedIds()) {
        Determination d;
        std::string error;
        if (!store.Load(id, &d, &error, withPoints)) {
            SetStatus(FromStd(error));
            return false;
        }
        determinations->push_back(std::move(d));
    }
    return true;
}

void CDeterminationsWindow::ShowSelectedEvaluation() {
    std::vector<Determination> selected;
    // The order of the tests matters: front() is reached only after exactly one selected row was
    // loaded. Any other case empties the text.
    if (SelectedIds().size() != 1 || !LoadSelected(&selected, false) ||
        selected.front().evaluations.empty()) {
        m_evaluation->clear();
        return;
    }
    const Determination& d = selected.front();
    // The last evaluation counts as the current one, as it does in Recalculate.
    const Evaluation& e = d.evaluations.back();
    // Time, user and reason go in with one arg call, so a "%4" typed into the reason stays as it
    // is.
    QString text = QStringLiteral("Evaluation %1 of %2: %3 by %4, %5")
                       .arg(e.number)
                       .arg(d.evaluations.size())
                       .arg(ShownTime(e.createdAt), FromStd(e.osUser), FromStd(e.reason));
    for (const RecordedEndpoint& ep : e.endpoints) {
        // Volumes show 3 decimals and potentials 1, as in "EP1 12.345 ml, 210.5 mV".
        text +=
            QStringLiteral("\nEP%1 %2 ml, %3 mV")
                .arg(ep.number)
                .arg(FromStd(FormatFixed(ep.volumeMl, 3)), FromStd(FormatFixed(ep.potentialMv, 1)));
    }
    for (const RecordedResult& r : e.results) {
        // Wrapping the result in a list of one reuses the cell's wording for each result, while
        // the table shows only the first.
        text += QStringLiteral("\n%1: %2").arg(FromStd(r.name), ResultCellText({r}));
    }
    m_evaluation->setText(text);
}

// Serves both the Open button and a double click. The points are loaded too, and the whole
// determination goes to the m_open callback; a callback that is not set or that returns false
// gives the same "not opened" status.
bool CDeterminationsWindow::OpenSelected() {
    if (SelectedIds().size() != 1) {
        SetStatus(QStringLiteral("Select one determination to open"));
        return false;
    }
    std::vector<Determination> selected;
    if (!LoadSelected(&selected, true)) {
        return false;
    }
    if (!m_open || !m_open(selected.front())) {
        SetStatus(QStringLiteral("Determination %1 was not opened").arg(selected.front().id));
        return false;
    }
    SetStatus(QStringLiteral("Determination %1 opened").arg(selected.front().id));
    return true;
}

// Returns null with the reason in the status when fewer than two rows are selected, a load fails
// or there are more than kMaxComparedCurves. The new window is a child of this one, so it goes
// when this one does, or earlier if the user closes it.
CComparisonWindow* CDeterminationsWindow::CompareSelected() {
    if (SelectedIds().size() < 2) {
        SetStatus(QStringLiteral("Select two or more determinations to compare"));
        return nullptr;
    }
    std::vector<Determination> selected;
    if (!LoadSelected(&selected, true)) {
        return nullptr;
    }
    if (selected.size() > static_cast<std::size_t>(kMaxComparedCurves)) {
        SetStatus(QStringLiteral("At most %1 determinations are compared at once")
                      .arg(kMaxComparedCurves));
        return nullptr;
    }
    auto* window = new CComparisonWindow(selected, this);
    m_comparisons.emplace_back(window);
    window->show();
    return window;
}

// Exports the rows in the table, not the selection, in table order and without points. Everything
// is loaded before the file is written, so a determination that fails to load ends the export with
// no file written.
bool CDeterminationsWindow::ExportShown(const QString& path, std::string* error) {
    if (!m_db) {
        *error = "no database is open";
        return false;
    }
    DeterminationStore store(*m_db);
    std::vector<Determination> rows;
    for (const std::int64_t id : ShownIds()) {
        Determination d;
        if (!store.Load(id, &d, error, false)) {
            return false;
        }
        rows.push_back(std::move(d));
    }
    // Only a .json ending, in any case, selects JSON; every other name, even one without a suffix,
    // gets CSV.
    const bool json = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    const std::string bytes = json ? FormatJsonExport(rows) : FormatCsvExport(rows);
    return WriteOutputFile(QFile::encodeName(path).toStdString(), bytes, error);
}

bool CDeterminationsWindow::WriteReport(std::int64_t id, const QString& path, std::string* error) {
    if (!m_db) {
        *error = "no database is open";
        return false;
    }
    Determination d;
    if (!DeterminationStore(*m_db).Load(id, &d, error)) {
        return false;
    }
    DeterminationReport made;
    // The && keeps a report that could not be made from reaching the file. made has to live until
    // the write returns, because it supplies the report.
    return made.Make(*m_db, d, error) &&
           WriteTitrationReport(QFile::encodeName(path).toStdString(), made.Report(), error);
}

// Adds an evaluation and leaves the earlier ones in place. The determination is loaded again by
// id, so the status, the last options and the points come from the database as it is now, not from
// what the table or the dialog showed.
bool CDeterminationsWindow::Recalculate(std::int64_t id, const RecalcChange& change,
                                        const std::string& reason, std::string* error) {
    if (!m_db) {
        *error = "no database is open";
        return false;
    }
    DeterminationStore store(*m_db);
    Determination d;
    if (!store.Load(id, &d, error)) {
        return false;
    }
    if (d.status == DeterminationStatus::kRunning) {
        *error = "determination " + std::to_string(id) +
                 " is still running: it is evaluated when it ends";
        return false;
    }
    if (d.evaluations.empty()) {
        *error = "determination " + std::to_string(id) +
                 " has no evaluation whose options could be changed";
        return false;
    }
    EvaluationOptions base;
    EvaluationOptions changed;
    // The stored options are parsed into base first; only then can the change be applied, so the
    // || must keep this order.
    if (!EvaluationOptionsFromJson(d.evaluations.back().optionsJson, &base, error) ||
        !ApplyRecalcChange(base, change, &changed, error)) {
        return false;
    }
    // Two arrays of equal length in which the same index means the same point.
    std::vector<double> volume;
    std::vector<double> potential;
    for (const RecordedPoint& point : d.points) {
        volume.push_back(point.volumeMl);
        potential.push_back(point.potentialMv);
    }
    int number = 0;
    if (!store.AddEvaluation(id, MakeEvaluation(changed, volume, potential, reason), &number,
                             error)) {
        return false;
    }
    // Refresh and SelectIds come before the message, since Refresh sets the status to the row
    // count and would overwrite it.
    Refresh();
    SelectIds({id});
    SetStatus(QStringLiteral("Determination %1: evaluation %2 added").arg(id).arg(number));
    return true;
}

void CDeterminationsWindow::OnExport() {
    const QString filters = QStringLiteral("CSV files (*.csv);;JSON files (*.json)");
    // m_chooseFile, when set, takes the place of the file dialog. Either way an empty path means
    // that no file was chosen, and the status stays as it was.
    const QString path = m_chooseFile
                             ? m_chooseFile(this, QStringLiteral("Export determinations"),
                                            QStringLiteral("determinations.csv"), filters)
                             : ChooseFileToWrite(this, QStringLiteral("Export determinations"),
                                                 QStringLiteral("determinations.csv"), filters);
    if (path.isEmpty()) {
        return;
    }
    std::string error;
    if (!ExportShown(path, &error)) {
        SetStatus(QStringLiteral("%1 was not written: %2").arg(path, FromStd(error)));
        return;
    }
    SetStatus(QStringLiteral("Exported %1 rows to %2").arg(ShownIds().size()).arg(path));
}

void CDeterminationsWindow::OnReport() {
    const std::vector<std::int64_t> ids = SelectedIds();
    if (ids.size() != 1) {
        SetStatus(QStringLiteral("Select one determination for its report"));
        return;
    }
    // For determination 42 the suggested name is determination-42.pdf.
    const QString suggested = QStringLiteral("determination-%1.pdf").arg(ids.front());
    const QString filters = QStringLiteral("PDF files (*.pdf)");
    const QString path =
        m_chooseFile ? m_chooseFile(this, QStringLiteral("Report"), suggested, filters)
                     : ChooseFileToWrite(this, QStringLiteral("Report"), suggested, filters);
    if (path.isEmpty()) {
        return;
    }
    std::string error;
    if (!WriteReport(ids.front(), path, &error)) {
        SetStatus(QStringLiteral("%1 was not written: %2").arg(path, FromStd(error)));
        return;
    }
    SetStatus(QStringLiteral("Report written to %1").arg(path));
}

void CDeterminationsWindow::OnRecalculate() {
    const std::vector<std::int64_t> ids = SelectedIds();
    if (ids.size() != 1) {
        SetStatus(QStringLiteral("Select one determination to recalculate"));
        return;
    }
    std::vector<Determination> selected;
    // Points are left out because only the options are needed to fill the dialog; Recalculate
    // loads the determination again for itself.
    if (!LoadSelected(&selected, false) || selected.front().evaluations.empty()) {
        SetStatus(QStringLiteral("Determination %1 has no evaluation to change").arg(ids.front()));
        return;
    }
    EvaluationOptions base;
    std::string error;
    if (!EvaluationOptionsFromJson(selected.front().evaluations.back().optionsJson, &base,
                                   &error)) {
        SetStatus(FromStd(error));
        return;
    }
    CRecalculateDlg dlg(base, this);
    if (dlg.exec() != QDialog::Accepted) {
        return;
    }
    // On success Recalculate has already set the status, so only a failure is reported here.
    if (!Recalculate(ids.front(), dlg.Change(), dlg.Reason(), &error)) {
        SetStatus(FromStd(error));
    }
}

bool CDeterminationsWindow::Review(std::int64_t id, const std::string& comment) {
    return Sign(id, false, comment);
}

bool CDeterminationsWindow::Approve(std::int64_t id, const std::string& comment) {
    return Sign(id, true, comment);
}

// Shared by Review and Approve, which differ only in the store call and the message. The store
// decides whether the signature is accepted; its refusal is shown in a message box, while a
// missing database goes to the status.
bool CDeterminationsWindow::Sign(std::int64_t id, bool approve, const std::string& comment) {
    if (!m_db) {
        SetStatus(QStringLiteral("The results database is not open."));
        return false;
    }
    DeterminationStore store(*m_db);
    std::string error;
    const bool signedOff =
        approve ? store.Approve(id, comment, &error) : store.Review(id, comment, &error);
    if (!signedOff) {
        // The store's refusal as a sentence of its own.
        QString text = FromStd(error);
        // An empty text has no first character to change, so the index needs this test.
        if (!text.isEmpty()) {
            text[0] = text[0].toUpper();
        }
        ShowMessage(text.toStdString());
        return false;
    }
    Refresh();
    SelectIds({id});
    SetStatus((approve ? QStringLiteral("Determination %1 approved")
                       : QStringLiteral("Determination %1 reviewed"))
                  .arg(id));
    return true;
}

void CDeterminationsWindow::OnSign(bool approve) {
    const std::vector<std::int64_t> ids = SelectedIds();
    if (ids.size() != 1) {
        SetStatus(approve ? QStringLiteral("Select one determination to approve")
                          : QStringLiteral("Select one determination to review"));
        return;
    }
    // If asking for the comment returns false, nothing is signed and the status stays. The result
    // of Sign is not used, because Sign reports success and failure itself.
    if (std::string comment; AskSigningComment(this, approve, m_askComment, &comment)) {
        Sign(ids.front(), approve, comment);
    }
}
