/*
 * Reads journals back into memory, finds those left by runs that did not end, and puts their
 * points into a store. ReadJournalLines does the parsing for text and files alike: it takes the
 * header first, then adds entries until the end or the first bad line, keeping what came before.
 * FindUnfinishedJournals runs it on the journal files of a directory, each under a shared lock,
 * and sorts the results; RestorePoints copies points such as these into an empty TitrationData.
 */
#include "titration/journal_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Closes the descriptor it holds.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // A copy would close the same descriptor twice, perhaps after its number had gone to another
    // file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

enum class ReadOutcome { kRead, kInUse, kFailed };

// Reads a journal under a shared lock, so that one a live run holds is seen as in use.
ReadOutcome ReadUnlocked(const std::string& path, JournalContents* contents, std::string* error) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps the open
    // from waiting on a FIFO that has no writer; the check for a regular file then turns the FIFO
    // away.
    const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.Get() < 0) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return ReadOutcome::kFailed;
    }
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file";
        return ReadOutcome::kFailed;
    }
    // LOCK_NB makes the call return at once with EWOULDBLOCK when an exclusive lock is held
    // through another open of the file. The lock lasts until fd closes on return, so it covers the
    // whole read.
    if (flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return ReadOutcome::kInUse;
        }
        *error = path + ": cannot lock: " + std::strerror(errno);
        return ReadOutcome::kFailed;
    }
    // The lambda keeps a reference to fd, which is declared first and so outlives the splitter.
    JournalLineSplitter lines(
        [&fd](char* buffer, std::size_t size) { return read(fd.Get(), buffer, size); });
    std::string reason;
    if (!ReadJournalLines(lines, contents, &reason)) {
        *error = path + ": " + reason;
        return ReadOutcome::kFailed;
    }
    return ReadOutcome::kRead;
}

QStringList JournalNames(const QDir& dir) {
    const QString pattern =
        QStringLiteral("*") + QString::fromLatin1(kJournalSuffix.data(), kJournalSuffix.size());
    return dir.entryList({pattern}, QDir::Files | QDir::Hidden);
}

std::string LineFault(int lineNumber, const std::string& reason) {
    return "line " + std::to_string(lineNumber) + ": " + reason;
}

std::string ReadFailure() {
    return std::string("cannot read: ") + std::strerror(errno);
}

// A start that is no time becomes 0, which sorts its journal after those that started later than
// 1970.
std::int64_t StartMs(const std::string& start) {
    const QDateTime time = QDateTime::fromString(QString::fromStdString(start), Qt::ISODateWithMs);
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

}  // namespace

// False can come after entries were added, when a read fails midway, so *contents is complete only
// on true.
bool ReadJournalLines(JournalLineSplitter& lines, JournalContents* contents, std::string* error) {
    using Status = JournalLineSplitter::Status;
    *contents = JournalContents{};
    std::string_view line;
    bool terminated = false;
    switch (lines.Next(&line, &terminated)) {
        case Status::kEnd:
            *error = "empty: the crash came before the first point";
            return false;
        case Status::kFailed:
            *error = ReadFailure();
            return false;
        case Status::kTooLong:
            *error = "not a Quorvane journal";
            return false;
        case Status::kLine:
            break;
    }
    if (!terminated) {
        *error = "the first line is cut short";
        return false;
    }
    if (!ParseJournalHeader(line, &contents->header, error)) {
        return false;
    }
    contents->validBytes = static_cast<std::size_t>(lines.Offset());
    for (int lineNumber = 2;; ++lineNumber) {
        const Status status = lines.Next(&line, &terminated);
        if (status == Status::kEnd) {
            return true;
        }
        if (status == Status::kFailed) {
            *error = ReadFailure();
            return false;
        }
        JournalEntry entry;
        std::string reason = "longer than any line of a journal";
        const JournalLineParse parse = status == Status::kTooLong
                                           ? JournalLineParse::kMalformed
                                           : ParseJournalLine(line, &entry, &reason);
        // Only our writer writes a whole number, so nan or inf is never a crash's doing.
        if (parse == JournalLineParse::kNotFinite) {
            contents->damage = LineFault(lineNumber, reason);
            return true;
        }
        // Left out even when it parses: "41 -348.0" may be the beginning of "41 -348.0078125", and
        // the text alone cannot tell.
        if (!terminated) {
            contents->tornTail = true;
            return true;
        }
        // One more call decides: if nothing follows the bad line it is a torn tail, and if another
        // line follows it is damage, reported under the bad line's own number. The call replaces
        // line, but reason is a string of its own and survives it.
        if (parse == JournalLineParse::kMalformed) {
            // A crash can leave the last line as garbage rather than cut short.
            switch (lines.Next(&line, &terminated)) {
                case Status::kEnd:
                    contents->tornTail = true;
                    return true;
                case Status::kFailed:
                    *error = ReadFailure();
                    return false;
                default:
                    contents->damage = LineFault(lineNumber, reason);
                    return true;
            }
        }
        if (entry.kind == JournalEntry::Kind::kPoint) {
            // Tested before adding, so exactly MAX_POINTS points are accepted and the next one is
            // damage. RestorePoints holds to the same bound.
            if (contents->points.volume.size() == MAX_POINTS) {
                contents->damage =
                    LineFault(lineNumber, "more than " + std::to_string(MAX_POINTS) + " points");
                return true;
            }
            contents->points.volume.push_back(entry.volumeMl);
            contents->points.potential.push_back(entry.potentialMv);
            contents->unmeasuredMl = 0.0;  // the point's volume holds the doses before it
        } else {
            // Summed in a local first, so a sum that overflows leaves the total of the doses
            // before it. After the last point, "dose 1" and "dose 0.5" give 1.5; a further point
            // would set it back to 0.
            const double unmeasuredMl = contents->unmeasuredMl + entry.volumeMl;
            if (!std::isfinite(unmeasuredMl)) {
                contents->damage =
                    LineFault(lineNumber, "the doses after the last point add up past any number");
                return true;
            }
            contents->unmeasuredMl = unmeasuredMl;
        }
        // Moves on only past an accepted entry. After a header of 60 bytes, "40 -350.25" and "dose
        // 1" take it to 71 and 78; a torn "41 -3" behind them leaves it at 78.
        contents->validBytes = static_cast<std::size_t>(lines.Offset());
    }
}

bool ParseJournalText(std::string_view text, JournalContents* contents, std::string* error) {
    // Copies the next piece and drops it from the view, so once text is empty the count is 0 and
    // the splitter sees the end.
    JournalLineSplitter lines([&text](char* buffer, std::size_t size) {
        const std::size_t taken = std::min(size, text.size());
        std::copy_n(text.begin(), taken, buffer);
        text.remove_prefix(taken);
        return static_cast<ssize_t>(taken);
    });
    return ReadJournalLines(lines, contents, error);
}

std::vector<UnfinishedJournal> FindUnfinishedJournals(const std::string& directory,
                                                      std::vector<std::string>* warnings) {
    std::vector<UnfinishedJournal> journals;
    const QDir dir(QString::fromStdString(directory));
    for (const QString& name : JournalNames(dir)) {
        UnfinishedJournal journal;
        journal.path = dir.filePath(name).toStdString();
        std::string error;
        switch (ReadUnlocked(journal.path, &journal.contents, &error)) {
            case ReadOutcome::kInUse:
                // A journal in use is passed over without a warning, unlike one that could not be
                // read.
                continue;
            case ReadOutcome::kFailed:
                if (warnings) {
                    warnings->push_back(error);
                }
                continue;
            case ReadOutcome::kRead:
                break;
        }
        // Without a point there is nothing to offer, even when doses were recorded.
        if (journal.contents.points.volume.empty()) {
            continue;
        }
        journal.startMs = StartMs(journal.contents.header.start);
        journals.push_back(std::move(journal));
    }
    // Names begin with the start time, so they order runs of the same millisecond.
    std::sort(journals.begin(), journals.end(), [](const auto& a, const auto& b) {
        return a.startMs != b.startMs ? a.startMs > b.startMs : a.path > b.path;
    });
    return journals;
}

// Compares device and inode instead of names, so a path spelled another way is still recognised.
// stat follows links in path, while lstat looks at the directory's own entry.
std::string JournalAt(const std::string& directory, const std::string& path) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) {
        return {};
    }
    const QDir dir(QString::fromStdString(directory));
    for (const QString& name : JournalNames(dir)) {
        const std::string journal = dir.filePath(name).toStdString();
        struct stat info {};
        // Journals are regular files; a link among them is not one.
        if (lstat(journal.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_dev == target.st_dev && info.st_ino == target.st_ino) {
            return journal;
        }
    }
    return {};
}

bool RestorePoints(TitrationData& data, const DataPoints& points, double unmeasuredMl) {
    const auto size = points.volume.size();
    const auto finite = [](double value) { return std::isfinite(value); };
    // An unmeasured volume needs a point before it, whose volume the next point adds it to.
    if (data.count != 0 || size != points.potential.size() || size > MAX_POINTS ||
        !std::isfinite(unmeasuredMl) || (size == 0 && unmeasuredMl != 0.0) ||
        !std::all_of(points.volume.begin(), points.volume.end(), finite) ||
        !std::all_of(points.potential.begin(), points.potential.end(), finite)) {
        return false;
    }
    std::copy(points.volume.begin(), points.volume.end(), data.volume);
    std::copy(points.potential.begin(), points.potential.end(), data.potential);
    data.unmeasuredMl = unmeasuredMl;
    // Counted only once the values are in place, as every writer of the store does.
    data.count = static_cast<int>(size);
    data.savedCount = 0;
    return true;
}

std::string DescribeJournalStart(const std::string& start) {
    // Converted to local time before the dates are compared: a start of 14:02+02:00 reads 12:02 on
    // a machine at UTC, and one near midnight is judged by the local day.
    const QDateTime time =
        QDateTime::fromString(QString::fromStdString(start), Qt::ISODateWithMs).toLocalTime();
    if (!time.isValid()) {
        return start;
    }
    const QString format = time.date() == QDate::currentDate() ? QStringLiteral("HH:mm")
                                                               : QStringLiteral("yyyy-MM-dd HH:mm");
    return time.toString(format).toStdString();
}
