#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/database.h"
#include "records/determination.h"
#include "records/method_evaluation.h"
#include "workspace/signing_comment.h"

class DrawingSurface;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
struct Rect;

// What Recalculate changes in the current evaluation's options; a value not given stays.
struct RecalcChange {
    std::optional<double> minSlopeMvPerMl;
    std::optional<double> minJumpMv;
    std::optional<double> titrantMolPerL;
    std::optional<double> titer;
    std::optional<double> blankMl;
    std::optional<double> sampleSize;
};

// The options of base with change applied; false with the method check's first fault.
bool ApplyRecalcChange(const EvaluationOptions& base, const RecalcChange& change,
                       EvaluationOptions* changed, std::string* error);

// Several determinations' curves in one chart (chart/comparison_chart.h), in a window of its
// own; the points are copied, so the window outlives the list it came from.
class CComparisonWindow : public QWidget {
    Q_OBJECT

public:
    explicit CComparisonWindow(const std::vector<Determination>& determinations,
                               QWidget* parent = nullptr);
    // Draws the chart into client as the window paints it; CXYPlot::Draw's result.
    int Draw(DrawingSurface* surface, const Rect& client) const;
    // The legend's labels, in the curves' order.
    std::vector<std::string> Labels() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Curve {
        std::string label;
        std::vector<double> volume;
        std::vector<double> potential;
    };
    std::vector<Curve> m_curves;
};

// View > Determinations...: the determinations of the results database, newest first, with
// their date, sample, method, current result and status, filtered by start date (since),
// method, sample id and a text; the current evaluation of the one selected below the table.
// Open shows a determination's points in the view, Compare overlays two or more, Export...
// writes the rows shown as CSV or JSON for a LIMS, Report... the PDF of one, and
// Recalculate... adds an evaluation with changed options (the first never changes); Review...
// and Approve... sign the current evaluation as the user logged in, with a comment if given.
// The Review column says who signed it.
class CDeterminationsWindow : public QWidget {
    Q_OBJECT

public:
    // Opens the database at url (as ChooseDatabaseUrl chooses); a database that cannot be
    // opened is named in the status line and the table stays empty.
    explicit CDeterminationsWindow(const std::string& url, QWidget* parent = nullptr);
    ~CDeterminationsWindow() override;

    // Who shows an opened determination (the view); false when it could not.
    using Opener = std::function<bool(const Determination&)>;
    void SetOpener(Opener opener) { m_open = std::move(opener); }
    // Asks for the path of a file to write (title, suggested path, filters); empty cancels.
    // Tests replace it.
    using FileChooser =
        std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // Asks for the optional comment of Review... or Approve... (title); false cancels. Tests
    // replace it.
    using CommentAsker = SigningCommentAsker;
    void SetCommentAsker(CommentAsker asker) { m_askComment = std::move(asker); }

    // Reads the filters' fields and fills the table again; false (with the status line
    // saying why) when a filter is not valid or the database does not answer.
    bool Refresh();
    void SetFilters(const QString& since, const QString& method, const QString& sample,
                    const QString& text);
    // The ids of the rows shown, in order, and of those selected.
    std::vector<std::int64_t> ShownIds() const;
    std::vector<std::int64_t> SelectedIds() const;
    void SelectIds(const std::vector<std::int64_t>& ids);
    QTableWidget* Table() const { return m_table; }
    QString StatusText() const;
    // The current evaluation of the row selected, as shown below the table.
    QString EvaluationText() const;

    // The buttons. Each returns false with the reason in the status line.
    bool OpenSelected();
    CComparisonWindow* CompareSelected();  // null unless two or more are selected
    bool ExportShown(const QString& path, std::string* error);
    bool WriteReport(std::int64_t id, const QString& path, std::string* error);
    bool Recalculate(std::int64_t id, const RecalcChange& change, const std::string& reason,
                     std::string* error);
    // Sign the current evaluation of id; a refusal (the same user twice, approval before
    // review, a step taken already) is shown in a message box and changes nothing.
    bool Review(std::int64_t id, const std::string& comment);
    bool Approve(std::int64_t id, const std::string& comment);

private:
    void OnSign(bool approve);
    bool Sign(std::int64_t id, bool approve, const std::string& comment);
    void OnExport();
    void OnReport();
    void OnRecalculate();
    void ShowSelectedEvaluation();
    void SetStatus(const QString& text);
    bool LoadSelected(std::vector<Determination>* determinations, bool withPoints);

    std::unique_ptr<Database> m_db;
    Opener m_open;
    FileChooser m_chooseFile;
    CommentAsker m_askComment;
    QLineEdit* m_since = nullptr;
    QComboBox* m_method = nullptr;
    QLineEdit* m_sample = nullptr;
    QLineEdit* m_text = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_evaluation = nullptr;
    QLabel* m_status = nullptr;
    std::vector<QPointer<CComparisonWindow>> m_comparisons;
};

// The Review column: "", "reviewed by ana", "approved by ben".
QString ReviewCellText(const Determination& determination);

// "0.1234 mol/L" of the first result, "-" without one or "not computed": the table's result.
QString ResultCellText(const std::vector<RecordedResult>& results);
