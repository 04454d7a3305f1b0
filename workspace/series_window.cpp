/*
 * Runs a series of samples through one method and shows the progress, results and statistics of
 * each. Run checks the table's samples, stores them as a new series and hands its id to Resume,
 * which also takes up a stopped one. From there RunNext asks for the beaker and starts a
 * determination, and OnRunDone ties its record to the series and queues RunNext again, until
 * EndSeries closes the loop. The database holds the truth: Reload reads the series back into
 * m_progress, from which the table, statistics and signatures are drawn. m_running admits one
 * series at a time, and m_stopWanted carries a stop request to the next step of the loop.
 */
#include "workspace/series_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "analysis/format_number.h"
#include "platform/stop_request.h"
#include "records/database_url.h"
#include "records/method_store.h"

namespace {

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// The order is that of the header labels set in the constructor. kColumns is the count the table
// is made with, so a new column goes before it and needs a label at the same place.
enum Column { kSample, kSize, kUnit, kComment, kReplicates, kProgress, kResults, kColumns };

QString Optional(const std::optional<double>& value, int decimals) {
    return value ? FromStd(FormatDecimals(*value, decimals)) : QStringLiteral("-");
}

// "EP1 [mmol]: n 2, mean 0.500, SD 0.001, RSD 0.20 %, no outlier test ..."
QString StatisticsLine(const ResultStatistics& s) {
    // Mean and SD get one decimal more than the results themselves: results with 3 decimals give a
    // mean with 4. The arg call binds to the literal alone, so a percent sign in a result's name
    // is left as it is.
    QString line =
        FromStd(s.name) + (s.unit.empty() ? QString() : " [" + FromStd(s.unit) + "]") +
        QStringLiteral(": n %1, mean ").arg(s.values.size()) + Optional(s.mean, s.decimals + 1) +
        ", SD " + Optional(s.sd, s.decimals + 1) + ", RSD " +
        (s.rsdPercent ? FromStd(FormatDecimals(*s.rsdPercent, 2)) + " %" : QStringLiteral("-"));
    // A missing critical value means that no test was possible. With a critical value but no G,
    // nothing about the test is added.
    if (!s.grubbsCritical) {
        line += QStringLiteral(", no Grubbs' test (it needs 3 to 30 values, not all equal)");
    } else if (s.grubbsG) {
        // Whether an outlier is set decides both the sign and the wording. Its index counts from 0
        // and is shown from 1, so index 2 reads "value 3 is an outlier".
        line += ", Grubbs' test G " + FromStd(FormatDecimals(*s.grubbsG, 3)) +
                (s.outlier ? " > " : " <= ") + FromStd(FormatDecimals(*s.grubbsCritical, 3)) +
                (s.outlier ? QStringLiteral(": value %1 is an outlier").arg(*s.outlier + 1)
                           : QStringLiteral(": no outlier"));
    }
    for (std::size_t index : s.outsideLimits) {
        line += QStringLiteral(", value %1 outside the method's limits").arg(index + 1);
    }
    return line;
}

}  // namespace

// The size is left out when the sample has none. A position outside the samples throws
// std::out_of_range from at(), here as in ProgressText and Fields.
QString SeriesProgress::BeakerQuestion(int position, int replicate) const {
    const SeriesSample& sample = m_series.samples.at(static_cast<std::size_t>(position));
    QString text = "Next beaker: sample " + FromStd(sample.sampleId);
    if (sample.size) {
        text += ", " + FromStd(FormatDecimals(*sample.size, 3)) + " " + SampleUnitName(sample.unit);
    }
    return text + QStringLiteral(", replicate %1 of %2.").arg(replicate).arg(sample.replicates);
}

QString SeriesProgress::ProgressText(int position) const {
    const SeriesSample& sample = m_series.samples.at(static_cast<std::size_t>(position));
    int notFinished = 0;
    for (const SeriesRun& run : m_series.runs) {
        // Each comparison adds 0 or 1, so this counts the sample's runs that ended in any other
        // way than finished. With 3 replicates, 1 finished and 1 broken off, the text is "1 of 3
        // done, 1 stopped".
        notFinished += run.position == position && run.status != DeterminationStatus::kFinished;
    }
    QString text = QStringLiteral("%1 of %2 done")
                       .arg(FinishedReplicates(m_series, position))
                       .arg(sample.replicates);
    return notFinished == 0 ? text : text + QStringLiteral(", %1 stopped").arg(notFinished);
}

SampleFields SeriesProgress::Fields(int position) const {
    const SeriesSample& sample = m_series.samples.at(static_cast<std::size_t>(position));
    return SampleFields{sample.sampleId, sample.size, sample.comment};
}

// Builds the widgets first, then connects them, then opens the database and selects the first
// method. That order matters: SelectMethod and SetStatus use m_table and m_status, which must
// exist by then.
CSeriesWindow::CSeriesWindow(const std::string& url, QWidget* parent, std::string directory)
    : QWidget(parent, Qt::Window), m_directory(std::move(directory)) {
    setWindowTitle(QStringLiteral("Series"));
    resize(760, 480);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_methods = new QComboBox(this);
    for (const MethodSummary& method : MethodStore(m_directory).List(nullptr)) {
        m_methods->addItem(FromStd(method.name));
    }
    top->addWidget(new QLabel(QStringLiteral("Method:"), this));
    top->addWidget(m_methods, 1);
    auto* add = new QPushButton(QStringLiteral("Add sample"), this);
    auto* load = new QPushButton(QStringLiteral("Load CSV..."), this);
    top->addWidget(add);
    top->addWidget(load);
    layout->addLayout(top);

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Sample"), QStringLiteral("Size"),
                                        QStringLiteral("Unit"), QStringLiteral("Comment"),
                                        QStringLiteral("Replicates"), QStringLiteral("Progress"),
                                        QStringLiteral("Results")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);
    m_statisticsLabel = new QLabel(this);
    m_statisticsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statisticsLabel->setWordWrap(true);
    layout->addWidget(m_statisticsLabel);

    auto* buttons = new QHBoxLayout;
    m_run = new QPushButton(QStringLiteral("Run"), this);
    auto* stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stopped = new QComboBox(this);
    auto* resume = new QPushButton(QStringLiteral("Resume"), this);
    auto* review = new QPushButton(QStringLiteral("Re&view..."), this);
    auto* approve = new QPushButton(QStringLiteral("A&pprove..."), this);
    buttons->addWidget(m_run);
    buttons->addWidget(stop);
    buttons->addWidget(review);
    buttons->addWidget(approve);
    buttons->addStretch(1);
    buttons->addWidget(new QLabel(QStringLiteral("Stopped series:"), this));
    buttons->addWidget(m_stopped, 1);
    buttons->addWidget(resume);
    layout->addLayout(buttons);
    m_status = new QLabel(this);
    layout->addWidget(m_status);

    // Connected after the list was filled, so filling it did not call SelectMethod; the first
    // method is selected explicitly at the end of the constructor.
    connect(m_methods, &QComboBox::currentTextChanged, this,
            [this](const QString& name) { SelectMethod(name); });
    connect(add, &QPushButton::clicked, this, [this] { AddSample(SeriesSample{}); });
    connect(load, &QPushButton::clicked, this, [this] {
        // A set m_chooseFile takes the place of the file dialog. An empty path, as from a
        // cancelled dialog, loads nothing.
        const QString path = m_chooseFile ? m_chooseFile(this)
                                          : QFileDialog::getOpenFileName(
                                                this, QStringLiteral("Load samples"), QString(),
                                                QStringLiteral("CSV files (*.csv)"));
        if (!path.isEmpty()) {
            LoadCsv(path);
        }
    });
    connect(m_run, &QPushButton::clicked, this, [this] {
        Run(QDateTime::currentDateTime()
                .toString(QStringLiteral("yyyy-MM-dd hh:mm"))
                .toStdString());
    });
    connect(stop, &QPushButton::clicked, this, [this] { Stop(); });
    connect(review, &QPushButton::clicked, this, [this] { OnSign(false); });
    connect(approve, &QPushButton::clicked, this, [this] { OnSign(true); });
    connect(resume, &QPushButton::clicked, this, [this] {
        // The index is -1 when no stopped series is listed. The item's data holds the series id
        // that RefreshSeriesList put there.
        if (m_stopped->currentIndex() >= 0) {
            Resume(m_stopped->currentData().toLongLong());
        }
    });

    std::string error;
    m_db = OpenDatabase(ChooseDatabaseUrl(url), &error);
    if (!m_db) {
        SetStatus("The results database cannot be opened: " + FromStd(error));
    } else {
        RefreshSeriesList();
    }
    if (m_methods->count() > 0) {
        SelectMethod(m_methods->currentText());
    }
}

CSeriesWindow::~CSeriesWindow() = default;

// Makes the named method the current one and shows its unit in each row. It loads into a local, so
// a method that cannot be loaded leaves m_method as it was.
bool CSeriesWindow::SelectMethod(const QString& name) {
    std::string error;
    Method method;
    if (!MethodStore(m_directory).Load(name.toStdString(), &method, &error)) {
        SetStatus("The method cannot be loaded: " + FromStd(error));
        return false;
    }
    m_method = method;
    if (m_methods->currentText() != name) {
        // Resume and other callers can name a method the list does not show. Without the blocker,
        // changing the list here would emit currentTextChanged and load the method a second time.
        const QSignalBlocker blocker(m_methods);
        m_methods->setCurrentText(name);
    }
    for (int row = 0; row < m_table->rowCount(); ++row) {
        m_table->setItem(row, kUnit, new QTableWidgetItem(SampleUnitName(m_method.sampleUnit)));
    }
    SetStatus(QString());
    return true;
}

// Replaces the whole table: the old rows go with their progress and results.
void CSeriesWindow::ShowSamples(const std::vector<SeriesSample>& samples) {
    m_table->setRowCount(0);
    for (const SeriesSample& sample : samples) {
        AddSample(sample);
    }
}

// Appends one row; the "Add sample" button passes a default sample to be filled in. The unit shown
// is the current method's and not the sample's own, which is why LoadCsv turns away samples in
// another unit.
void CSeriesWindow::AddSample(const SeriesSample& sample) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, kSample, new QTableWidgetItem(FromStd(sample.sampleId)));
    m_table->setItem(
        row, kSize,
        new QTableWidgetItem(sample.size ? FromStd(FormatDecimals(*sample.size, 3)) : QString()));
    auto* unit = new QTableWidgetItem(SampleUnitName(m_method.sampleUnit));
    unit->setFlags(unit->flags() & ~Qt::ItemIsEditable);  // the method's
    m_table->setItem(row, kUnit, unit);
    m_table->setItem(row, kComment, new QTableWidgetItem(FromStd(sample.comment)));
    m_table->setItem(row, kReplicates, new QTableWidgetItem(QString::number(sample.replicates)));
    // These two items must exist in each row, empty at first, because ShowProgress writes to them
    // without testing for null.
    for (const int column : {kProgress, kResults}) {
        auto* item = new QTableWidgetItem;
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, column, item);
    }
}

// Loads all of the file or nothing: the table is touched only after the file was read and each
// sample's unit was compared with the method's. On failure the earlier rows stay and the status
// tells why.
bool CSeriesWindow::LoadCsv(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SetStatus(path + " cannot be read: " + file.errorString());
        return false;
    }
    std::vector<SeriesSample> samples;
    std::vector<std::string> errors;
    if (!ReadSeriesCsv(file.readAll(), &samples, &errors)) {
        QString text = path + " is not a series file; nothing was loaded.";
        for (const std::string& error : errors) {
            text += "\n" + FromStd(error);
        }
        SetStatus(text);
        return false;
    }
    for (const SeriesSample& sample : samples) {
        if (sample.unit != m_method.sampleUnit) {
            SetStatus("Sample " + FromStd(sample.sampleId) + " is measured in " +
                      SampleUnitName(sample.unit) + ", the method in " +
                      SampleUnitName(m_method.sampleUnit) + "; nothing was loaded.");
            return false;
        }
    }
    ShowSamples(samples);
    SetStatus(QStringLiteral("%1 samples loaded").arg(samples.size()));
    return true;
}

// The table's samples checked as a series file's rows are: a row that is not valid is named.
bool CSeriesWindow::TableSamples(std::vector<SeriesSample>* samples) {
    // The table is written out as CSV text and read back by ReadSeriesCsv, so typed rows and
    // loaded files pass the same checks.
    QByteArray csv = "sample_id,size,unit,comment,replicates\n";
    const auto quoted = [](const QString& text) {
        QString doubled = text;
        // Within a quoted CSV field a quote is written twice, so 5" tube becomes "5"" tube".
        // Commas in a comment then stay inside their field.
        doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return ("\"" + doubled + "\"").toUtf8();
    };
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const auto cell = [this, row](int column) {
            // A cell without an item counts as empty text, and spaces around the text are dropped.
            const QTableWidgetItem* item = m_table->item(row, column);
            return item ? item->text().trimmed() : QString();
        };
        csv += quoted(cell(kSample)) + "," + quoted(cell(kSize)) + "," +
               SampleUnitName(m_method.sampleUnit) + "," + quoted(cell(kComment)) + "," +
               quoted(cell(kReplicates)) + "\n";
    }
    std::vector<std::string> errors;
    if (!ReadSeriesCsv(csv, samples, &errors)) {
        QString text = QStringLiteral("The samples are not valid:");
        for (const std::string& error : errors) {
            // Line 2 of the file made here is row 1 of the table.
            QString line = FromStd(error);
            bool ok = false;
            const int number = line.section(QLatin1Char(':'), 0, 0).mid(5).toInt(&ok);
            if (line.startsWith(QStringLiteral("line ")) && ok) {
                line =
                    QStringLiteral("row %1:").arg(number - 1) + line.section(QLatin1Char(':'), 1);
            }
            text += "\n" + line;
        }
        SetStatus(text);
        return false;
    }
    // A table without rows gives a CSV of the header alone, which has to be caught here if the
    // reader accepts it.
    if (samples->empty()) {
        SetStatus(QStringLiteral("The series has no samples."));
        return false;
    }
    return true;
}

// Stores the table's samples as a new series and starts it. All the checks come before Create, so
// a refused start leaves no series in the database. The method's version is stored too, and Resume
// goes by it later.
bool CSeriesWindow::Run(const std::string& name) {
    if (m_running) {
        SetStatus(QStringLiteral("A series is running."));
        return false;
    }
    if (!m_db) {
        SetStatus(QStringLiteral("The results database is not open."));
        return false;
    }
    if (m_method.name.empty()) {
        SetStatus(QStringLiteral("Choose a method first."));
        return false;
    }
    std::vector<SeriesSample> samples;
    if (!TableSamples(&samples)) {
        return false;
    }
    std::int64_t id = 0;
    std::string error;
    if (!SeriesStore(*m_db).Create(name, m_method.name, m_method.version, samples, &id, &error)) {
        SetStatus("The series cannot be created: " + FromStd(error));
        return false;
    }
    return Resume(id);
}

// Starts or continues a stored series; Run comes through here as well. The steps that can fail
// come before m_running is set, so a refusal leaves the window idle. True means that the series
// was started, not that a determination was made: RunNext may already have ended it.
bool CSeriesWindow::Resume(std::int64_t seriesId) {
    if (m_running || !m_db) {
        SetStatus(m_running ? QStringLiteral("A series is running.")
                            : QStringLiteral("The results database is not open."));
        return false;
    }
    Series series;
    std::string error;
    if (!SeriesStore(*m_db).Load(seriesId, &series, &error)) {
        SetStatus("The series cannot be read: " + FromStd(error));
        return false;
    }
    if (series.status == SeriesStatus::kFinished) {
        SetStatus(QStringLiteral("Series %1 is finished.").arg(seriesId));
        return false;
    }
    // m_method may be another method than the series was made with. A series without a stored
    // version runs with the method as it is loaded at this point.
    if (series.methodName != m_method.name && !SelectMethod(FromStd(series.methodName))) {
        return false;
    }
    // The rest of the series runs as it started, even if the method was edited since.
    if (series.methodVersion && *series.methodVersion != m_method.version) {
        Method started;
        if (!MethodStore(m_directory)
                 .Load(series.methodName, *series.methodVersion, &started, &error)) {
            SetStatus("The method cannot be loaded: " + FromStd(error));
            return false;
        }
        m_method = started;
    }
    // A series already marked as running needs no write. If the status cannot be written, nothing
    // is started.
    if (series.status != SeriesStatus::kRunning &&
        !SeriesStore(*m_db).SetStatus(seriesId, SeriesStatus::kRunning, &error)) {
        SetStatus("The series cannot be resumed: " + FromStd(error));
        return false;
    }
    // The rows are drawn from series before it is moved into m_progress; after the move its
    // samples must not be read.
    ShowSamples(series.samples);
    m_progress.Reset(std::move(series));
    m_running = true;
    m_stopWanted = false;
    m_run->setEnabled(false);
    // Fills progress, results and statistics from the runs recorded so far, so a resumed series
    // shows its earlier replicates before the next beaker is asked for.
    Reload();
    RunNext();
    return true;
}

// Only asks for the end; m_running stays set until EndSeries. If no determination is under way,
// the waiting RunNext sees m_stopWanted and ends the series without asking for a beaker.
void CSeriesWindow::Stop() {
    if (!m_running) {
        return;
    }
    // The run in progress ends as stopped; its end stops the series.
    m_stopWanted = true;
    // A set m_stopRun takes the place of the program-wide stop request.
    if (m_stopRun) {
        m_stopRun();
    } else {
        RequestStop();
    }
}

// One step of the loop: takes the next replicate from m_progress, asks for its beaker and starts
// the determination. It returns once the run was handed over, and OnRunDone goes on from there. No
// replicate left means the series is finished.
void CSeriesWindow::RunNext() {
    const std::optional<std::pair<int, int>> next = m_progress.Next();
    if (!next) {
        EndSeries(SeriesStatus::kFinished);
        return;
    }
    const auto [position, replicate] = *next;
    const QString question = m_progress.BeakerQuestion(position, replicate);
    // A wanted stop is tested first, so no question appears then. A set m_askBeaker answers in
    // place of the message box.
    const bool go = !m_stopWanted && (m_askBeaker ? m_askBeaker(this, question) : [&] {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Series"), question,
                        QMessageBox::NoButton, this);
        box.addButton(QMessageBox::Ok);
        // As the only button with the reject role, this is also what Escape or closing the box
        // counts as, so both stop the series.
        QPushButton* stop = box.addButton(QStringLiteral("Stop series"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() != stop;
    }());
    if (!go || !m_runner) {
        if (!m_runner) {
            SetStatus(QStringLiteral("No instrument runs the series."));
        }
        EndSeries(SeriesStatus::kStopped);
        return;
    }
    SetStatus(
        QStringLiteral("Running sample %1, replicate %2")
            .arg(FromStd(m_progress.Get().samples[static_cast<std::size_t>(position)].sampleId))
            .arg(replicate));
    // The runner may call back after the window was closed and deleted. The QPointer is null by
    // then and the call is dropped.
    QPointer<CSeriesWindow> self(this);
    m_runner(m_method, m_progress.Fields(position),
             [self, position, replicate](std::int64_t id, DeterminationStatus status) {
                 if (self) {
                     self->OnRunDone(position, replicate, id, status);
                 }
             });
}

// Takes the end of one determination. The run is tied to the series first and the series read
// again after it, so that m_progress knows of the run when RunNext asks for the next replicate.
void CSeriesWindow::OnRunDone(int position, int replicate, std::int64_t id,
                              DeterminationStatus status) {
    std::string error;
    // An id of 0 stands for no recorded determination, so there is nothing to tie. A run that was
    // recorded but stopped is still tied, and ProgressText counts it as stopped.
    if (id != 0 &&
        !SeriesStore(*m_db).AddRun(m_progress.Get().id, position, replicate, id, &error)) {
        SetStatus("The determination was not tied to the series: " + FromStd(error));
        EndSeries(SeriesStatus::kStopped);
        return;
    }
    Reload();
    // Any end but a finished run stops the series, which can be resumed later. A stop asked for
    // during a run that still finished takes effect here.
    if (id == 0 || status != DeterminationStatus::kFinished || m_stopWanted) {
        EndSeries(SeriesStatus::kStopped);
        return;
    }
    // After the run's own dialogs have closed.
    QTimer::singleShot(0, this, [this] { RunNext(); });
}

// Reads the series again and derives the statistics and the display from it. An id of 0 means that
// no series was started or resumed in this window. On a failed read m_progress and m_statistics
// keep their last state.
bool CSeriesWindow::Reload() {
    if (!m_db || m_progress.Get().id == 0) {
        return false;
    }
    Series series;
    std::string error;
    if (!SeriesStore(*m_db).Load(m_progress.Get().id, &series, &error)) {
        SetStatus("The series cannot be read: " + FromStd(error));
        return false;
    }
    m_progress.Reset(std::move(series));
    m_statistics = ComputeSeriesStatistics(m_progress.Get(), m_method);
    ShowProgress();
    return true;
}

void CSeriesWindow::ShowProgress() {
    const Series& series = m_progress.Get();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // A row's number is the sample's position in the series. Rows added to the table since
        // then belong to no stored sample and are left alone.
        if (static_cast<std::size_t>(row) >= series.samples.size()) {
            break;
        }
        m_table->item(row, kProgress)->setText(m_progress.ProgressText(row));
        QStringList results;
        for (const SeriesRun& run : series.runs) {
            // Results of runs that did not finish are not shown.
            if (run.position != row || run.status != DeterminationStatus::kFinished) {
                continue;
            }
            for (const RecordedResult& result : run.results) {
                results << FromStd(result.name) + " " +
                               (result.value
                                    ? FromStd(FormatDecimals(*result.value, result.decimals))
                                    : QStringLiteral("not computed")) +
                               (result.unit.empty() ? QString() : " " + FromStd(result.unit));
            }
        }
        // The results of all finished replicates share one cell, as in "EP1 0.500 mmol; EP1 0.502
        // mmol".
        m_table->item(row, kResults)->setText(results.join(QStringLiteral("; ")));
    }
    m_statisticsLabel->setText(StatisticsText());
}

// Gives one line for each result of each sample, then those over the samples, then the signatures.
QString CSeriesWindow::StatisticsText() const {
    QStringList lines;
    const Series& series = m_progress.Get();
    for (const SampleStatistics& sample : m_statistics.samples) {
        const auto position = static_cast<std::size_t>(sample.position);
        // A position without a sample gives an empty id instead of reading past the end.
        const QString id =
            position < series.samples.size() ? FromStd(series.samples[position].sampleId) : "";
        for (const ResultStatistics& s : sample.results) {
            lines << "Sample " + id + ": " + StatisticsLine(s);
        }
    }
    for (const ResultStatistics& s : m_statistics.overall) {
        lines << "Over the samples: " + StatisticsLine(s);
    }
    for (const std::string& line : SeriesSignatureLines(series)) {
        lines << FromStd(line);
    }
    return lines.join(QLatin1Char('\n'));
}

bool CSeriesWindow::Review(const std::string& comment) {
    return Sign(false, comment);
}

bool CSeriesWindow::Approve(const std::string& comment) {
    return Sign(true, comment);
}

// Review and Approve both end here. What is signed is the series last started or resumed in this
// window, whatever is chosen in the list of stopped ones, and never while it is still running.
bool CSeriesWindow::Sign(bool approve, const std::string& comment) {
    const std::int64_t id = m_progress.Get().id;
    if (!m_db || id == 0 || m_running) {
        SetStatus(!m_db ? QStringLiteral("The results database is not open.")
                        : (m_running ? QStringLiteral("A series is running.")
                                     : QStringLiteral("Run or resume a series first.")));
        return false;
    }
    std::string error;
    SeriesStore store(*m_db);
    if (!(approve ? store.Approve(id, comment, &error) : store.Review(id, comment, &error))) {
        QString text = FromStd(error);
        // The store's error becomes the whole message, so its first letter is made a capital; an
        // empty text has no first letter to change.
        if (!text.isEmpty()) {
            text[0] = text[0].toUpper();
        }
        SetStatus(text);
        return false;
    }
    // Reads the new signature back so that it appears below the statistics. The status is set
    // afterwards, since a failed Reload writes its own message there.
    Reload();
    SetStatus(
        (approve ? QStringLiteral("Series %1 approved") : QStringLiteral("Series %1 reviewed"))
            .arg(id));
    return true;
}

void CSeriesWindow::OnSign(bool approve) {
    // Nothing is signed when the question for the comment returns false.
    if (std::string comment; AskSigningComment(this, approve, m_askComment, &comment)) {
        Sign(approve, comment);
    }
}

// The one way out of a running series, finished or stopped. The window is made idle even if the
// status could not be written, so that another series can be started.
void CSeriesWindow::EndSeries(SeriesStatus status) {
    std::string error;
    if (m_db && m_progress.Get().id != 0 &&
        !SeriesStore(*m_db).SetStatus(m_progress.Get().id, status, &error)) {
        SetStatus("The series' end was not recorded: " + FromStd(error));
    } else if (status == SeriesStatus::kFinished) {
        SetStatus(QStringLiteral("Series %1 finished").arg(m_progress.Get().id));
    } else {
        SetStatus(QStringLiteral("Series %1 stopped").arg(m_progress.Get().id));
    }
    m_running = false;
    m_stopWanted = false;
    m_run->setEnabled(true);
    // Shows the stored end state, then rebuilds the list: a series just stopped appears in it, and
    // one that finished drops out.
    Reload();
    RefreshSeriesList();
}

// Lists the series that can be resumed. When they cannot be read, the list keeps its earlier
// entries.
bool CSeriesWindow::RefreshSeriesList() {
    std::vector<Series> rows;
    std::string error;
    if (!m_db || !SeriesStore(*m_db).List(&rows, &error)) {
        return false;
    }
    m_stopped->clear();
    for (const Series& series : rows) {
        if (series.status == SeriesStatus::kStopped) {
            // The two names go in with a single arg call, which replaces both places at once; a
            // "%3" within the series' name is therefore not taken for the method's place.
            m_stopped->addItem(QStringLiteral("%1: %2 (%3)")
                                   .arg(series.id)
                                   .arg(FromStd(series.name), FromStd(series.methodName)),
                               QVariant::fromValue(static_cast<qlonglong>(series.id)));
        }
    }
    return true;
}

QString CSeriesWindow::StatusText() const {
    return m_status->text();
}

void CSeriesWindow::SetStatus(const QString& text) {
    m_status->setText(text);
}
