#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/database.h"
#include "records/method.h"
#include "records/method_evaluation.h"
#include "records/method_store.h"
#include "records/series.h"
#include "records/series_statistics.h"
#include "workspace/signing_comment.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// Where a series run stands, apart from the widgets: the series as the database keeps it,
// which replicate comes next (a stopped replicate is titrated again) and each sample's
// progress as the table shows it.
class SeriesProgress {
public:
    void Reset(Series series) { m_series = std::move(series); }
    const Series& Get() const { return m_series; }
    // The next (position, replicate), none when every replicate finished.
    std::optional<std::pair<int, int>> Next() const { return NextReplicate(m_series); }
    // "Next beaker: sample A-17, 12.500 ml, replicate 2 of 2."
    QString BeakerQuestion(int position, int replicate) const;
    // "1 of 2 done", "2 of 2 done", with ", 1 stopped" when runs of it did not finish.
    QString ProgressText(int position) const;
    // The sample fields a determination of position is run with.
    SampleFields Fields(int position) const;

private:
    Series m_series;
};

// Control > Series...: a method, the samples (typed or loaded from a CSV file) and Run, which
// creates the series in the results database and runs its determinations one after the other
// through the view; a question names each beaker first. The table shows each sample's
// progress and results, the statistics below it. Stop ends the series, and stops the run in
// progress as the run dialog's Stop does: it is kept as stopped. Resume goes on with a stopped
// series where it stopped, with the stopped replicate again. Review... and Approve... sign a
// finished series.
class CSeriesWindow : public QWidget {
    Q_OBJECT

public:
    // Opens the database at url (as ChooseDatabaseUrl chooses); methods come from directory.
    explicit CSeriesWindow(const std::string& url, QWidget* parent = nullptr,
                           std::string directory = MethodDirectory());
    ~CSeriesWindow() override;

    // Runs one determination and calls done with its id (0: none was started) and how it
    // ended. The view's run from a method.
    using Done = std::function<void(std::int64_t, DeterminationStatus)>;
    using Runner = std::function<void(const Method&, const SampleFields&, Done)>;
    void SetRunner(Runner runner) { m_runner = std::move(runner); }
    // Stops the run the runner started, as its own Stop does (the view's StopMethodRun); none:
    // the stop request alone.
    using RunStopper = std::function<void()>;
    void SetRunStopper(RunStopper stopper) { m_stopRun = std::move(stopper); }
    // Asks the beaker question; false stops the series. Tests replace it.
    using BeakerAsker = std::function<bool(QWidget*, const QString&)>;
    void SetBeakerAsker(BeakerAsker asker) { m_askBeaker = std::move(asker); }
    // Asks for the CSV file to load; empty cancels. Tests replace it.
    using FileChooser = std::function<QString(QWidget*)>;
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // Asks for the optional comment of Review... or Approve... (title); false cancels. Tests
    // replace it.
    using CommentAsker = SigningCommentAsker;
    void SetCommentAsker(CommentAsker asker) { m_askComment = std::move(asker); }

    // The buttons; each false with the reason in the status line.
    bool SelectMethod(const QString& name);
    bool LoadCsv(const QString& path);
    void AddSample(const SeriesSample& sample);
    bool Run(const std::string& name);
    bool Resume(std::int64_t seriesId);
    void Stop();
    bool RefreshSeriesList();
    // Sign the series shown as reviewed, then approved by a second user, as the logged-in
    // user; the store's refusal (not finished, the same user twice...) in the status line.
    bool Review(const std::string& comment);
    bool Approve(const std::string& comment);

    bool Running() const { return m_running; }
    const Series& CurrentSeries() const { return m_progress.Get(); }
    const SeriesStatistics& Statistics() const { return m_statistics; }
    QTableWidget* Table() const { return m_table; }
    QString StatisticsText() const;
    QString StatusText() const;

private:
    bool TableSamples(std::vector<SeriesSample>* samples);
    void ShowSamples(const std::vector<SeriesSample>& samples);
    void RunNext();
    void OnRunDone(int position, int replicate, std::int64_t id, DeterminationStatus status);
    bool Reload();
    void ShowProgress();
    void EndSeries(SeriesStatus status);
    void SetStatus(const QString& text);
    void OnSign(bool approve);
    bool Sign(bool approve, const std::string& comment);

    std::unique_ptr<Database> m_db;
    std::string m_directory;
    Method m_method;
    SeriesProgress m_progress;
    SeriesStatistics m_statistics;
    Runner m_runner;
    RunStopper m_stopRun;
    BeakerAsker m_askBeaker;
    FileChooser m_chooseFile;
    CommentAsker m_askComment;
    bool m_running = false;
    bool m_stopWanted = false;
    QComboBox* m_methods = nullptr;
    QTableWidget* m_table = nullptr;
    QComboBox* m_stopped = nullptr;
    QLabel* m_statisticsLabel = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_run = nullptr;
};
