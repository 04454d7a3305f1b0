/*
 * Reads sample lists from CSV and keeps sample series in the database, with their runs, status and
 * signatures. A list passes through ReadSeriesCsv to Create, which stores the samples by position;
 * AddRun then links determinations to those positions, and NextReplicate works out from a loaded
 * series what to run next. Load and List share one SELECT for the head of a series, which also
 * picks the signatures of the current review round. Sign accepts a finished series only, a review
 * before an approval, and RestartSeriesReviewOf moves on to a new round when something signed has
 * changed.
 */
#include "records/series.h"

#include "records/audit_trail.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>
#include <charconv>
#include <map>

namespace {

QVariant Text(const std::string& text) {
    return QString::fromStdString(text);
}

std::string String(const QVariant& value) {
    return value.toString().toStdString();
}

// Returns false in every case, so that a caller can set the error and leave in one statement.
bool Failed(const std::string& what, const std::string& reason, std::string* error) {
    *error = what + ": " + reason;
    return false;
}

// Compares with the words of SeriesStatusName, so both directions use one list. A word that is
// none of them gives nullopt, and the caller chooses the fallback.
std::optional<SeriesStatus> SeriesStatusFromName(const std::string& name) {
    for (const SeriesStatus status :
         {SeriesStatus::kRunning, SeriesStatus::kStopped, SeriesStatus::kFinished}) {
        if (name == SeriesStatusName(status)) {
            return status;
        }
    }
    return std::nullopt;
}

// Splits one CSV line into fields (RFC 4180 quoting, no line breaks inside a field). False
// when a quote is left open or stray text follows a closing quote.
bool SplitCsvLine(const std::string& line, std::vector<std::string>* fields) {
    // An empty line still gives one field, an empty one. After a false return, fields holds those
    // read before the fault, so the caller must not use them.
    fields->clear();
    std::string field;
    std::size_t i = 0;
    // One field a turn. The text a,"b ""c""", gives three fields: a, then b "c", then an empty
    // one, because the last comma starts another turn that finds the end of the line.
    while (true) {
        field.clear();
        // A quote opens a quoted field only as its first character; a space before it makes the
        // field a plain one, where a quote is refused.
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (true) {
                if (i >= line.size()) {
                    return false;
                }
                if (line[i] == '"') {
                    // Two quotes in a row inside a quoted field stand for one quote; a single one
                    // closes the field.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            // Only a comma or the end of the line may follow the closing quote, so "a"b is refused
            // instead of being read as ab.
            if (i < line.size() && line[i] != ',') {
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ',') {
                if (line[i] == '"') {
                    return false;
                }
                field += line[i++];
            }
        }
        fields->push_back(field);
        // Tested after the field is stored and before the comma is skipped, so that "a," ends with
        // an empty second field and "a" with no second one.
        if (i >= line.size()) {
            return true;
        }
        ++i;  // the comma
    }
}

// A plain decimal with a full stop: digits, an optional point and digits; nothing else.
bool ParsePlainDecimal(const std::string& text, double* value) {
    // Remembers that a digit was seen, because "." alone and the empty text both get through the
    // loop.
    bool digit = false;
    bool point = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // The loop has already refused signs, exponents and words such as "inf", which from_chars
    // would partly accept. from_chars ignores the locale, so the point is the decimal sign on
    // every system, and a number out of range fails through ec.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return digit && ec == std::errc() && end == text.data() + text.size();
}

// Empty when the row is a sample, else why not (led by the field's name).
std::string ReadSampleRow(const std::vector<std::string>& fields, SeriesSample* sample) {
    // The checks run in column order and the first failure is the one reported. By then sample may
    // be partly filled, so the caller drops it when a reason comes back.
    if (fields.size() != 5) {
        return "expected 5 fields (sample_id,size,unit,comment,replicates), found " +
               std::to_string(fields.size());
    }
    sample->sampleId = fields[0];
    if (sample->sampleId.empty()) {
        return "sample_id: empty";
    }
    if (sample->sampleId.size() > kMaxSeriesSampleIdLength) {
        return "sample_id: longer than " + std::to_string(kMaxSeriesSampleIdLength) + " characters";
    }
    // An empty size is allowed and leaves sample->size as it was; Create stores a size that is not
    // set as NULL.
    if (!fields[1].empty()) {
        double size = 0.0;
        if (!ParsePlainDecimal(fields[1], &size)) {
            return "size '" + fields[1] + "': not a decimal number (write it like 12.5)";
        }
        // The parser refuses a minus sign, so this catches zero, written "0" or "0.00".
        if (size <= 0.0) {
            return "size '" + fields[1] + "': must be above zero";
        }
        sample->size = size;
    }
    if (fields[2] == "ml") {
        sample->unit = SampleUnit::kMl;
    } else if (fields[2] == "g") {
        sample->unit = SampleUnit::kG;
    } else {
        return "unit '" + fields[2] + "': expected ml or g";
    }
    sample->comment = fields[3];
    // An empty field keeps the replicates that SeriesSample starts with.
    if (!fields[4].empty()) {
        const std::string& text = fields[4];
        int replicates = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), replicates);
        // from_chars accepts a leading minus for an int, so "-2" is turned away here as not a
        // whole number, while "0" goes on to the range check. The end test refuses text such as
        // "2x" or "2.5".
        if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-' ||
            text[0] == '+') {
            return "replicates '" + text + "': not a whole number";
        }
        if (replicates < 1 || replicates > kMaxSeriesReplicates) {
            return "replicates '" + text + "': must be between 1 and " +
                   std::to_string(kMaxSeriesReplicates);
        }
        sample->replicates = replicates;
    }
    return {};
}

// A series' head with the signatures of its current review round, for Load, List and Sign.
constexpr char kSeriesColumns[] =
    "SELECT s.id, s.name, s.method_name, s.created_at, s.os_user, s.status, s.method_version,"
    " s.review_round, rv.signed_at, rv.os_user, rv.comment, ap.signed_at, ap.os_user, ap.comment"
    " FROM series s"
    " LEFT JOIN series_reviews rv ON rv.series_id = s.id AND rv.round = s.review_round"
    " AND rv.step = 'reviewed'"
    " LEFT JOIN series_reviews ap ON ap.series_id = s.id AND ap.round = s.review_round"
    " AND ap.step = 'approved'";

// Reads three columns in a row: time, user and comment. signed_at is NOT NULL in series_reviews,
// so a NULL here can only come from the LEFT JOIN finding no signature for that step in the
// current round.
std::optional<Signature> SignatureAt(const QSqlQuery& query, int column) {
    if (query.value(column).isNull()) {
        return std::nullopt;
    }
    return Signature{String(query.value(column)), String(query.value(column + 1)),
                     String(query.value(column + 2))};
}

// A row of kSeriesColumns; *round gets its review round.
Series SeriesHead(const QSqlQuery& query, int* round) {
    // The numbers below are positions in the SELECT of kSeriesColumns, with the review in 8 to 10
    // and the approval in 11 to 13; a column added in the middle moves those after it. Samples and
    // runs are not filled here.
    Series series;
    series.id = query.value(0).toLongLong();
    series.name = String(query.value(1));
    series.methodName = String(query.value(2));
    series.createdAt = String(query.value(3));
    series.osUser = String(query.value(4));
    // The table's CHECK allows just the three known words. Anything else would read as running, a
    // state in which Sign refuses a signature.
    series.status = SeriesStatusFromName(String(query.value(5))).value_or(SeriesStatus::kRunning);
    // A series made before versions were kept has NULL here, and methodVersion then keeps its
    // initial value.
    if (!query.value(6).isNull() && query.value(6).toInt() > 0) {
        series.methodVersion = query.value(6).toInt();
    }
    *round = query.value(7).toInt();
    series.reviewed = SignatureAt(query, 8);
    series.approved = SignatureAt(query, 11);
    return series;
}

std::string SeriesName(std::int64_t id) {
    return "series " + std::to_string(id);
}

}  // namespace

// These words are what the status column stores and its CHECK accepts, so changing one needs a
// migration too.
const char* SeriesStatusName(SeriesStatus status) {
    switch (status) {
        case SeriesStatus::kRunning:
            return "running";
        case SeriesStatus::kStopped:
            return "stopped";
        case SeriesStatus::kFinished:
            return "finished";
    }
    // Reached only by a value outside the enum; it keeps the function from ending without a
    // result.
    return "running";
}

// One line for each signature present, the review before the approval, in the form "Reviewed: TIME
// by USER: COMMENT". The last part is left out when the comment is empty, and an unsigned series
// gives no lines.
std::vector<std::string> SeriesSignatureLines(const Series& series) {
    std::vector<std::string> lines;
    for (const auto& [step, signature] :
         {std::pair{"Reviewed", &series.reviewed}, std::pair{"Approved", &series.approved}}) {
        // signature points at an optional, so this asks whether the step is signed, not whether
        // the pointer is set.
        if (*signature) {
            lines.push_back(std::string(step) + ": " + (*signature)->signedAt + " by " +
                            (*signature)->osUser +
                            ((*signature)->comment.empty() ? "" : ": " + (*signature)->comment));
        }
    }
    return lines;
}

// Counts by status alone: a run that was stopped or ended in a fault does not count, so its
// replicate is still due.
int FinishedReplicates(const Series& series, int position) {
    int finished = 0;
    for (const SeriesRun& run : series.runs) {
        finished += run.position == position && run.status == DeterminationStatus::kFinished;
    }
    return finished;
}

// Goes through the samples in order and finishes one before starting the next. With 2 and 3
// replicates wanted and 2 and 1 finished, the first sample is passed over and the result is {1,
// 2}: position 1, second replicate. A failed run leaves the count as it was, so its repeat gets
// the same replicate number. Nullopt means that nothing is left to run.
std::optional<std::pair<int, int>> NextReplicate(const Series& series) {
    for (std::size_t i = 0; i < series.samples.size(); ++i) {
        const int position = static_cast<int>(i);
        const int done = FinishedReplicates(series, position);
        if (done < series.samples[i].replicates) {
            return std::pair{position, done + 1};
        }
    }
    return std::nullopt;
}

bool ReadSeriesCsv(const QByteArray& bytes, std::vector<SeriesSample>* samples,
                   std::vector<std::string>* errors) {
    // All or nothing: samples stays empty unless the whole text reads without an error. A bad row
    // does not end the reading, so one call reports every bad row. *errors must be empty on entry,
    // because success is judged by its being empty at the end.
    samples->clear();
    std::vector<SeriesSample> read;
    std::string text = bytes.toStdString();
    // A spreadsheet's byte order mark is not part of the header.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    std::size_t start = 0;
    int lineNumber = 0;
    bool header = false;
    std::vector<std::string> fields;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a line break; start then lands past the end of the text and the
        // loop stops.
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines are skipped, so that the number in a message matches the line
        // in an editor.
        ++lineNumber;
        // Lines ending in CR LF would otherwise keep the CR in the last field and fail both the
        // header comparison and the replicates.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (!header) {
            // The header must match exactly, including the order of the columns, since rows are
            // read by position. Without it the rows mean nothing, so reading ends here, even when
            // a blank line comes first.
            if (line != "sample_id,size,unit,comment,replicates") {
                errors->push_back(where +
                                  "expected the header sample_id,size,unit,comment,replicates");
                return false;
            }
            header = true;
            continue;
        }
        if (line.empty()) {
            continue;
        }
        // fromUtf8 puts a replacement character where bytes are not valid, so converting back
        // gives different bytes exactly when the line was not proper UTF-8.
        if (QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).toUtf8() !=
            QByteArray::fromStdString(line)) {
            errors->push_back(where + "not UTF-8 text");
            continue;
        }
        if (!SplitCsvLine(line, &fields)) {
            errors->push_back(where + "a quote is not closed where the field ends");
            continue;
        }
        SeriesSample sample;
        if (const std::string why = ReadSampleRow(fields, &sample); !why.empty()) {
            errors->push_back(where + why);
            continue;
        }
        read.push_back(std::move(sample));
    }
    // Only an empty text gets here without a header, as a wrong first line has returned already.
    if (!header) {
        errors->push_back("line 1: expected the header sample_id,size,unit,comment,replicates");
    } else if (read.empty() && errors->empty()) {
        errors->push_back("no samples after the header");
    } else if (read.size() > kMaxSeriesSamples) {
        errors->push_back("more than " + std::to_string(kMaxSeriesSamples) + " samples");
    }
    if (!errors->empty()) {
        return false;
    }
    *samples = std::move(read);
    return true;
}

bool SeriesStore::Create(const std::string& name, const std::string& methodName, int methodVersion,
                         const std::vector<SeriesSample>& samples, std::int64_t* id,
                         std::string* error) {
    // The series, its samples and its audit entry go into one transaction, so a failure at any
    // step leaves none of them. *id is set only after the commit.
    QSqlDatabase handle = m_db.Handle();
    if (!handle.transaction()) {
        return Failed("series", "cannot begin a transaction", error);
    }
    std::string reason;
    QSqlQuery query(handle);
    query.prepare(
        QStringLiteral("INSERT INTO series (name, method_name, method_version, created_at,"
                       " os_user, status) VALUES (?, ?, ?, ?, ?, 'running') RETURNING id"));
    query.addBindValue(Text(name));
    query.addBindValue(Text(methodName));
    // Zero or below means that no version is known; it is stored as a NULL of integer type, which
    // SeriesHead reads back as not set.
    query.addBindValue(methodVersion > 0 ? QVariant(methodVersion)
                                         : QVariant(QMetaType::fromType<int>()));
    query.addBindValue(Text(IsoUtcNow()));
    query.addBindValue(Text(OperatingSystemUser()));
    // The new id comes back as a row of the INSERT, so next() must find one. If the statement
    // succeeds without a row, reason stays empty and the message at the end says that no id came
    // back.
    bool ok = ExecQuery(query, &reason) && query.next();
    // Taken before finish(), which gives up the row.
    const std::int64_t made = ok ? query.value(0).toLongLong() : 0;
    query.finish();  // SQLite cannot commit while the statement is still open
    // Stops at the first row that fails. The index becomes the position, from 0 without gaps, and
    // NextReplicate and Load rely on position and index being the same.
    for (std::size_t i = 0; ok && i < samples.size(); ++i) {
        const SeriesSample& sample = samples[i];
        QSqlQuery row(handle);
        row.prepare(QStringLiteral(
            "INSERT INTO series_samples (series_id, position, sample_id, sample_size,"
            " sample_unit, comment, replicates) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        row.addBindValue(qlonglong{made});
        row.addBindValue(static_cast<int>(i));
        row.addBindValue(Text(sample.sampleId));
        row.addBindValue(sample.size ? QVariant(*sample.size)
                                     : QVariant(QMetaType::fromType<double>()));
        row.addBindValue(QString::fromLatin1(SampleUnitName(sample.unit)));
        row.addBindValue(Text(sample.comment));
        row.addBindValue(sample.replicates);
        ok = ExecQuery(row, &reason);
    }
    if (ok) {
        AuditEntry entry;
        entry.action = "series created";
        entry.subject = "series " + std::to_string(made);
        QJsonObject details{{"name", QString::fromStdString(name)},
                            {"method", QString::fromStdString(methodName)},
                            {"samples", static_cast<int>(samples.size())}};
        if (methodVersion > 0) {
            details.insert("method_version", methodVersion);
        }
        entry.details = AuditDetails(details);
        // Written before the commit, so that a series cannot be stored without its entry in the
        // trail, nor the entry without the series.
        ok = AppendAuditEntry(m_db, entry, &reason);
    }
    if (ok && !handle.commit()) {
        reason = "cannot commit";
        ok = false;
    }
    if (!ok) {
        handle.rollback();
        return Failed("series", reason.empty() ? "no id came back" : reason, error);
    }
    *id = made;
    return true;
}

bool SeriesStore::AddRun(std::int64_t seriesId, int position, int replicate,
                         std::int64_t determinationId, std::string* error) {
    // A single INSERT, with no audit entry of its own. A determination can belong to one series
    // only: determination_id is UNIQUE, so adding it a second time fails. The replicate number may
    // repeat for a position, as it does after a failed run.
    QSqlQuery query(m_db.Handle());
    query.prepare(QStringLiteral(
        "INSERT INTO series_determinations (series_id, position, replicate, determination_id)"
        " VALUES (?, ?, ?, ?)"));
    query.addBindValue(qlonglong{seriesId});
    query.addBindValue(position);
    query.addBindValue(replicate);
    query.addBindValue(qlonglong{determinationId});
    std::string reason;
    return ExecQuery(query, &reason) || Failed("series " + std::to_string(seriesId), reason, error);
}

// Reads the old status and writes the new one in the same transaction, because the audit entry
// must name the status that was replaced.
bool SeriesStore::SetStatus(std::int64_t seriesId, SeriesStatus status, std::string* error) {
    const std::string what = SeriesName(seriesId);
    QSqlDatabase handle = m_db.Handle();
    if (!handle.transaction()) {
        return Failed(what, "cannot begin a transaction", error);
    }
    std::string reason;
    QSqlQuery current(handle);
    current.prepare(QStringLiteral("SELECT status FROM series WHERE id = ?"));
    current.addBindValue(qlonglong{seriesId});
    bool ok = ExecQuery(current, &reason);
    // Checked here because an UPDATE that matches no row would still count as a success.
    if (ok && !current.next()) {
        ok = false;
        reason = "no such series";
    }
    // Must be read before finish() below, while the query still stands on its row.
    const std::optional<SeriesStatus> was =
        ok ? SeriesStatusFromName(String(current.value(0))) : std::nullopt;
    current.finish();
    if (ok) {
        QSqlQuery query(handle);
        query.prepare(QStringLiteral("UPDATE series SET status = ? WHERE id = ?"));
        query.addBindValue(QString::fromLatin1(SeriesStatusName(status)));
        query.addBindValue(qlonglong{seriesId});
        ok = ExecQuery(query, &reason);
    }
    // The trail keeps each change: a series stopped, resumed (running again after a stop) or
    // finished; its start is "series created".
    if (ok && was && *was != status) {
        // The status has changed, so the remaining case, running, means that the series was
        // stopped or finished before. Setting the status it already has writes no entry.
        const char* action = status == SeriesStatus::kStopped    ? "series stopped"
                             : status == SeriesStatus::kFinished ? "series finished"
                                                                 : "series resumed";
        ok = AppendAuditEntry(
            m_db,
            {.action = action,
             .subject = what,
             .details = AuditDetails({{"was", QString::fromLatin1(SeriesStatusName(*was))}})},
            &reason);
    }
    if (ok && !handle.commit()) {
        ok = false;
        reason = "cannot commit";
    }
    if (!ok) {
        handle.rollback();
        return Failed(what, reason, error);
    }
    return true;
}

// Newest first, with the higher id first among equal times. The rows are heads with signatures
// only; samples and runs need Load.
bool SeriesStore::List(std::vector<Series>* rows, std::string* error) {
    QSqlQuery query(m_db.Handle());
    query.setForwardOnly(true);
    query.prepare(QString::fromLatin1(kSeriesColumns) +
                  QStringLiteral(" ORDER BY s.created_at DESC, s.id DESC"));
    std::string reason;
    if (!ExecQuery(query, &reason)) {
        return Failed("series", reason, error);
    }
    // Cleared after the query has succeeded, so a failed call leaves the caller's rows as they
    // were.
    rows->clear();
    while (query.next()) {
        // SeriesHead has to be given a place for the round, which a list does not use.
        int round = 0;
        rows->push_back(SeriesHead(query, &round));
    }
    return true;
}

// Four queries build the series: head, samples, runs and the runs' results. They fill a local
// object that replaces *series at the end, so a failure halfway leaves the caller's series
// untouched.
bool SeriesStore::Load(std::int64_t id, Series* series, std::string* error) {
    const std::string what = "series " + std::to_string(id);
    std::string reason;
    QSqlQuery head(m_db.Handle());
    head.prepare(QString::fromLatin1(kSeriesColumns) + QStringLiteral(" WHERE s.id = ?"));
    head.addBindValue(qlonglong{id});
    if (!ExecQuery(head, &reason)) {
        return Failed(what, reason, error);
    }
    if (!head.next()) {
        return Failed(what, "no such series", error);
    }
    int round = 0;
    Series loaded = SeriesHead(head, &round);
    head.finish();

    QSqlQuery samples(m_db.Handle());
    samples.setForwardOnly(true);
    samples.prepare(QStringLiteral(
        "SELECT sample_id, sample_size, sample_unit, comment, replicates FROM series_samples"
        " WHERE series_id = ? ORDER BY position"));
    samples.addBindValue(qlonglong{id});
    if (!ExecQuery(samples, &reason)) {
        return Failed(what, reason, error);
    }
    // Sorted by position, so that the index in loaded.samples is the position the runs refer to.
    while (samples.next()) {
        SeriesSample sample;
        sample.sampleId = String(samples.value(0));
        if (!samples.value(1).isNull()) {
            sample.size = samples.value(1).toDouble();
        }
        // The table's CHECK allows only 'ml' and 'g', so everything that is not "g" is ml.
        sample.unit = String(samples.value(2)) == "g" ? SampleUnit::kG : SampleUnit::kMl;
        sample.comment = String(samples.value(3));
        sample.replicates = samples.value(4).toInt();
        loaded.samples.push_back(std::move(sample));
    }

    QSqlQuery runs(m_db.Handle());
    runs.setForwardOnly(true);
    runs.prepare(QStringLiteral(
        "SELECT s.position, s.replicate, s.determination_id, d.status FROM series_determinations s"
        " JOIN determinations d ON d.id = s.determination_id WHERE s.series_id = ?"
        " ORDER BY s.determination_id"));
    runs.addBindValue(qlonglong{id});
    if (!ExecQuery(runs, &reason)) {
        return Failed(what, reason, error);
    }
    // From determination id to index in loaded.runs, for attaching the results below. An index
    // stays valid while the vector grows, where a pointer would not.
    std::map<std::int64_t, std::size_t> byId;
    while (runs.next()) {
        SeriesRun run;
        run.position = runs.value(0).toInt();
        run.replicate = runs.value(1).toInt();
        run.determinationId = runs.value(2).toLongLong();
        // An unknown status reads as a fault, so FinishedReplicates does not take such a run for a
        // finished one.
        run.status = StatusFromName(String(runs.value(3))).value_or(DeterminationStatus::kFault);
        byId[run.determinationId] = loaded.runs.size();
        loaded.runs.push_back(std::move(run));
    }

    // The current evaluation's results of every run, in one query.
    QSqlQuery results(m_db.Handle());
    results.setForwardOnly(true);
    results.prepare(QStringLiteral(
        "SELECT e.determination_id, r.name, r.value, r.unit, r.decimals"
        " FROM series_determinations s JOIN evaluations e ON e.determination_id ="
        " s.determination_id JOIN results r ON r.evaluation_id = e.id"
        " WHERE s.series_id = ? AND e.number = (SELECT MAX(number) FROM evaluations l"
        " WHERE l.determination_id = e.determination_id)"
        " ORDER BY e.determination_id, r.number"));
    results.addBindValue(qlonglong{id});
    if (!ExecQuery(results, &reason)) {
        return Failed(what, reason, error);
    }
    while (results.next()) {
        const auto found = byId.find(results.value(0).toLongLong());
        // Load opens no transaction of its own, so a run added between the two queries can have
        // results here without being in the map; it is skipped.
        if (found == byId.end()) {
            continue;
        }
        RecordedResult result;
        result.name = String(results.value(1));
        // A NULL value leaves the result in place without a number, so its name and unit still
        // appear.
        if (!results.value(2).isNull()) {
            result.value = results.value(2).toDouble();
        }
        result.unit = String(results.value(3));
        result.decimals = results.value(4).toInt();
        loaded.runs[found->second].results.push_back(std::move(result));
    }
    *series = std::move(loaded);
    return true;
}

bool SeriesStore::SeriesOf(std::int64_t determinationId, std::int64_t* seriesId, int* position,
                           std::string* error) {
    // False has two meanings: with *error set the query failed, with *error untouched the
    // determination belongs to no series. A caller that tells them apart must pass an empty
    // string, as ReplicateStatistics does.
    QSqlQuery query(m_db.Handle());
    query.prepare(QStringLiteral(
        "SELECT series_id, position FROM series_determinations WHERE determination_id = ?"));
    query.addBindValue(qlonglong{determinationId});
    std::string reason;
    if (!ExecQuery(query, &reason)) {
        return Failed("determination " + std::to_string(determinationId), reason, error);
    }
    // One row at most, since determination_id is UNIQUE in the table.
    if (!query.next()) {
        return false;
    }
    *seriesId = query.value(0).toLongLong();
    *position = query.value(1).toInt();
    return true;
}

bool SeriesStore::Review(std::int64_t seriesId, const std::string& comment, std::string* error) {
    // The word is stored as the step and must be one that the CHECK of series_reviews accepts.
    return Sign(seriesId, "reviewed", comment, error);
}

bool SeriesStore::Approve(std::int64_t seriesId, const std::string& comment, std::string* error) {
    return Sign(seriesId, "approved", comment, error);
}

bool SeriesStore::Sign(std::int64_t seriesId, const char* step, const std::string& comment,
                       std::string* error) {
    const bool approving = std::string(step) == "approved";
    const std::string what =
        std::string(approving ? "cannot approve " : "cannot review ") + SeriesName(seriesId);
    // Asked once, so that the second-person check, the stored signature and the audit entry all
    // name the same user.
    const std::string user = OperatingSystemUser();
    std::string why;
    // The function passed in does the checks and the insert and fills the audit entry. It returns
    // false with the reason in *problem, which Failed puts after "cannot review series 7" or the
    // like.
    const bool ok = RunAudited(
        m_db,
        [&](AuditEntry* entry, std::string* problem) {
            QSqlQuery head(m_db.Handle());
            head.prepare(QString::fromLatin1(kSeriesColumns) + QStringLiteral(" WHERE s.id = ?"));
            head.addBindValue(qlonglong{seriesId});
            if (!ExecQuery(head, problem)) {
                return false;
            }
            if (!head.next()) {
                *problem = "there is no such series";
                return false;
            }
            int round = 0;
            const Series series = SeriesHead(head, &round);
            head.finish();
            // With running and stopped refused, only a finished series gets past these two checks.
            if (series.status == SeriesStatus::kRunning) {
                *problem = "it is still running";
                return false;
            }
            if (series.status == SeriesStatus::kStopped) {
                *problem = "it was stopped before it finished (series resume goes on)";
                return false;
            }
            // Each sample must still have a result to sign: a finished run not marked invalid.
            QSqlQuery empty(m_db.Handle());
            // Picks samples without a single usable run. A sample with one invalid finished run
            // and one fault is found; a further finished run that is not marked invalid would
            // clear it. The first such sample by position is named.
            empty.prepare(QStringLiteral(
                "SELECT p.sample_id FROM series_samples p WHERE p.series_id = ? AND NOT EXISTS"
                " (SELECT 1 FROM series_determinations r JOIN determinations d"
                " ON d.id = r.determination_id WHERE r.series_id = p.series_id"
                " AND r.position = p.position AND d.status = 'finished' AND NOT EXISTS"
                " (SELECT 1 FROM invalidations i WHERE i.determination_id = d.id))"
                " ORDER BY p.position"));
            empty.addBindValue(qlonglong{seriesId});
            if (!ExecQuery(empty, problem)) {
                return false;
            }
            if (empty.next()) {
                *problem = "sample " + String(empty.value(0)) +
                           " has no finished determination that is not marked invalid";
                return false;
            }
            empty.finish();
            // Stands before the checks of each step, so an approved series takes neither a second
            // approval nor a late review in the same round.
            if (series.approved) {
                *problem = "it was approved already by " + series.approved->osUser;
                return false;
            }
            if (!approving && series.reviewed) {
                *problem = "it was reviewed already by " + series.reviewed->osUser;
                return false;
            }
            if (approving && !series.reviewed) {
                *problem = "it has not been reviewed";
                return false;
            }
            // reviewed is known to be set here, because the check above has turned away an
            // approval without a review.
            if (approving && series.reviewed->osUser == user) {
                *problem = "it was reviewed by " + user + ": a second person must approve it";
                return false;
            }
            // Signed under the round read with the head, the one whose signatures were just
            // checked. The key of series, round and step also makes the database refuse a second
            // signature for the same step.
            QSqlQuery insert(m_db.Handle());
            insert.prepare(
                QStringLiteral("INSERT INTO series_reviews (series_id, round, step, signed_at,"
                               " os_user, comment) VALUES (?, ?, ?, ?, ?, ?)"));
            insert.addBindValue(qlonglong{seriesId});
            insert.addBindValue(round);
            insert.addBindValue(QString::fromLatin1(step));
            insert.addBindValue(Text(IsoUtcNow()));
            insert.addBindValue(Text(user));
            insert.addBindValue(Text(comment));
            if (!ExecQuery(insert, problem)) {
                return false;
            }
            entry->osUser = user;
            entry->action = approving ? "series approved" : "series reviewed";
            entry->subject = SeriesName(seriesId);
            entry->details =
                AuditDetails({{"round", round}, {"comment", QString::fromStdString(comment)}});
            return true;
        },
        &why);
    return ok || Failed(what, why, error);
}

bool RestartSeriesReviewOf(const Database& db, std::int64_t determinationId,
                           const std::string& osUser, const char* what, std::string* error) {
    // Begins no transaction itself, so the new round and its audit entry hold together only inside
    // one that the caller has open. True also when there was nothing to restart.
    QSqlQuery query(db.Handle());
    // The extra join narrows the head query to the series holding this determination, one row at
    // most because determination_id is UNIQUE there.
    query.prepare(QString::fromLatin1(kSeriesColumns) +
                  QStringLiteral(" JOIN series_determinations r ON r.series_id = s.id"
                                 " WHERE r.determination_id = ?"));
    query.addBindValue(qlonglong{determinationId});
    if (!ExecQuery(query, error)) {
        return false;
    }
    if (!query.next()) {
        return true;
    }
    int round = 0;
    const Series series = SeriesHead(query, &round);
    query.finish();
    // With nothing signed there is nothing to void, so the round stays and the trail gets no
    // entry.
    if (series.Review() == ReviewState::kNone) {
        return true;
    }
    // The signatures stay with their round; the series' current round is the next one.
    QSqlQuery next(db.Handle());
    next.prepare(QStringLiteral("UPDATE series SET review_round = ? WHERE id = ?"));
    // From round 1 to 2, for example: kSeriesColumns joins signatures by the current round, finds
    // none for round 2, and the series reads as unsigned although the rows of round 1 remain.
    next.addBindValue(round + 1);
    next.addBindValue(qlonglong{series.id});
    if (!ExecQuery(next, error)) {
        return false;
    }
    // series was read before the update, so "was" gives the review state that the restart ended,
    // while "round" gives the new round.
    return AppendAuditEntry(
        db,
        {.osUser = osUser,
         .action = "review restarted",
         .subject = SeriesName(series.id),
         .details = AuditDetails({{"was", QString::fromLatin1(ReviewStateName(series.Review()))},
                                  {"round", round + 1},
                                  {"determination", qint64{determinationId}},
                                  {"after", QString::fromLatin1(what)}})},
        error);
}
