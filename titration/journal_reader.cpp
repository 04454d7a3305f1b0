#include "titration/journal_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <cerrno>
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
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

enum class ReadOutcome { kRead, kInUse, kFailed };

// Reads a journal under a shared lock, so that one a live run holds is seen as in use.
ReadOutcome ReadUnlocked(const std::string& path, JournalContents* contents, std::string* error) {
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
    if (flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return ReadOutcome::kInUse;
        }
        *error = path + ": cannot lock: " + std::strerror(errno);
        return ReadOutcome::kFailed;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = path + ": cannot read: " + std::strerror(errno);
            return ReadOutcome::kFailed;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    std::string reason;
    if (!ParseJournalText(text, contents, &reason)) {
        *error = path + ": " + reason;
        return ReadOutcome::kFailed;
    }
    return ReadOutcome::kRead;
}

std::int64_t StartMs(const std::string& start) {
    const QDateTime time = QDateTime::fromString(QString::fromStdString(start), Qt::ISODateWithMs);
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

}  // namespace

bool ParseJournalText(std::string_view text, JournalContents* contents, std::string* error) {
    *contents = JournalContents{};
    const std::size_t headerEnd = text.find('\n');
    if (headerEnd == std::string_view::npos) {
        *error = text.empty() ? "empty: the crash came before the first point"
                              : "the first line is cut short";
        return false;
    }
    if (!ParseJournalHeader(text.substr(0, headerEnd), &contents->header, error)) {
        return false;
    }
    std::size_t pos = headerEnd + 1;
    contents->validBytes = pos;
    int lineNumber = 1;
    while (pos < text.size()) {
        ++lineNumber;
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            contents->tornTail = true;
            break;
        }
        double volume = 0.0;
        double potential = 0.0;
        std::string reason;
        if (!ParseJournalPoint(text.substr(pos, end - pos), &volume, &potential, &reason)) {
            // A crash can leave the last line as garbage rather than cut short.
            if (end + 1 == text.size()) {
                contents->tornTail = true;
            } else {
                contents->damage = "line " + std::to_string(lineNumber) + ": " + reason;
            }
            break;
        }
        if (contents->points.volume.size() == MAX_POINTS) {
            contents->damage = "line " + std::to_string(lineNumber) + ": more than " +
                               std::to_string(MAX_POINTS) + " points";
            break;
        }
        contents->points.volume.push_back(volume);
        contents->points.potential.push_back(potential);
        pos = end + 1;
        contents->validBytes = pos;
    }
    return true;
}

std::vector<UnfinishedJournal> FindUnfinishedJournals(const std::string& directory,
                                                      std::vector<std::string>* warnings) {
    std::vector<UnfinishedJournal> journals;
    const QDir dir(QString::fromStdString(directory));
    const QString pattern =
        QStringLiteral("*") + QString::fromLatin1(kJournalSuffix.data(), kJournalSuffix.size());
    for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::Hidden)) {
        UnfinishedJournal journal;
        journal.path = dir.filePath(name).toStdString();
        std::string error;
        switch (ReadUnlocked(journal.path, &journal.contents, &error)) {
            case ReadOutcome::kInUse:
                continue;
            case ReadOutcome::kFailed:
                if (warnings) {
                    warnings->push_back(error);
                }
                continue;
            case ReadOutcome::kRead:
                break;
        }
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

bool RestorePoints(TitrationData& data, const DataPoints& points) {
    const auto size = points.volume.size();
    if (data.count != 0 || size != points.potential.size() || size > MAX_POINTS) {
        return false;
    }
    std::copy(points.volume.begin(), points.volume.end(), data.volume);
    std::copy(points.potential.begin(), points.potential.end(), data.potential);
    // Counted only once the values are in place, as every writer of the store does.
    data.count = static_cast<int>(size);
    data.savedCount = 0;
    return true;
}

std::string DescribeJournalStart(const std::string& start) {
    const QDateTime time =
        QDateTime::fromString(QString::fromStdString(start), Qt::ISODateWithMs).toLocalTime();
    if (!time.isValid()) {
        return start;
    }
    const QString format = time.date() == QDate::currentDate() ? QStringLiteral("HH:mm")
                                                               : QStringLiteral("yyyy-MM-dd HH:mm");
    return time.toString(format).toStdString();
}
