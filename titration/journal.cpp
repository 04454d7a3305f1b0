#include "titration/journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/message_box.h"

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;
// Names carry the time to the millisecond and the process id; more runs than this within
// one millisecond of one process cannot happen.
constexpr int kMaxNameAttempts = 100;

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " \"" + path + "\": " + std::strerror(errno);
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return home;
    }
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

// Creates path and its missing parents, each readable by the user alone.
bool MakeDirectories(const std::string& path, std::string* error) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (mkdir(part.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
            *error = SystemError("cannot create the folder", part);
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "\"" + path + "\" is not a folder";
        return false;
    }
    return true;
}

// False with the reason when the bytes could not all be written. A write that takes none
// of them, without an error, is a failure too: retrying it would never end.
bool WriteAll(int fd, const std::string& bytes, std::string* reason) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(fd, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            *reason = std::strerror(errno);
            return false;
        }
        if (written == 0) {
            *reason = "the system took none of the bytes";
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool Sync(int fd) {
    while (fsync(fd) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A new file's name must reach the disk too, or a crash could lose the whole file.
bool SyncDirectory(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || !Sync(fd)) {
        *error = SystemError("cannot sync the folder", path);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    close(fd);
    return true;
}

std::string Now() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

std::string FileName(int attempt) {
    std::string name =
        "titration-" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")).toStdString() +
        "-" + std::to_string(getpid());
    if (attempt > 0) {
        name += "-" + std::to_string(attempt);
    }
    return name + std::string(kJournalSuffix);
}

void ReportStopped(const std::string& error) {
    ShowMessage("The titration's journal stopped: " + error +
                ". The points stay in memory; save them, as a crash would now lose them.");
}

void ReportRemoval(const std::string& error) {
    // The points are safe; only the next start would offer them back needlessly.
    if (!error.empty()) {
        ShowMessage("Quorvane " + error + ".");
    }
}

}  // namespace

std::string JournalDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        return std::string(state) + "/quorvane";
    }
    return HomeDirectory() + "/.local/state/quorvane";
}

Journal::Journal(std::string directory, RunDescriber describe)
    : m_directory(std::move(directory)), m_describe(std::move(describe)) {}

Journal::~Journal() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool Journal::Adopt(const std::string& path, const JournalContents& contents, std::string* error) {
    const std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        *error = "a journal is open already: \"" + m_path + "\"";
        return false;
    }
    m_header = contents.header;
    m_failed = false;
    m_pointsWritten = 0;
    if (!contents.damage.empty()) {
        return true;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *error = SystemError("cannot open the journal", path);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? "the journal \"" + path + "\" is in use"
                                      : SystemError("cannot lock the journal", path);
        close(fd);
        return false;
    }
    if (ftruncate(fd, static_cast<off_t>(contents.validBytes)) != 0 || !Sync(fd)) {
        *error = SystemError("cannot cut the torn end of the journal", path);
        close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_pointsWritten = static_cast<int>(contents.points.volume.size());
    return true;
}

void Journal::PointStored(const TitrationData& data, int index) {
    std::string error;
    {
        const std::lock_guard lock(m_mutex);
        if (m_fd >= 0 && (index == 0 || index < m_pointsWritten)) {
            // The store started again without a clear: the old file stays, for recovery.
            close(m_fd);
            m_fd = -1;
            m_path.clear();
            m_pointsWritten = 0;
        }
        if (index == 0) {
            m_header.reset();
            m_failed = false;
        }
        if (m_failed) {
            return;
        }
        if (!m_header) {
            m_header = JournalHeader{Now(), m_describe ? m_describe() : JournalRun{}};
        }
        if (Write(data, index, {}, &error)) {
            return;
        }
        m_failed = true;
    }
    ReportStopped(error);
}

void Journal::DoseGiven(const TitrationData& data, double doseMl) {
    std::string error;
    {
        const std::lock_guard lock(m_mutex);
        const int count = data.count;  // the store's writer calls: its own value
        // A titration's file follows its first point, which is measured before any dose; a
        // dose without a point has no volume to add to, and is not journaled.
        if (count == 0 || m_failed) {
            return;
        }
        if (!m_header) {
            m_header = JournalHeader{Now(), m_describe ? m_describe() : JournalRun{}};
        }
        std::string line;
        AppendJournalDose(line, doseMl);
        if (Write(data, count - 1, line, &error)) {
            return;
        }
        m_failed = true;
    }
    ReportStopped(error);
}

void Journal::PointsCleared() {
    std::string error;
    {
        const std::lock_guard lock(m_mutex);
        error = Remove();
        m_header.reset();
    }
    ReportRemoval(error);
}

void Journal::PointsSaved(int count) {
    std::string error;
    {
        const std::lock_guard lock(m_mutex);
        // A point recorded while the save ran is in the journal only.
        if (m_pointsWritten <= count) {
            error = Remove();
        }
    }
    ReportRemoval(error);
}

std::string Journal::Path() const {
    const std::lock_guard lock(m_mutex);
    return m_path;
}

bool Journal::Write(const TitrationData& data, int last, std::string_view tail,
                    std::string* error) {
    const bool create = m_fd < 0;
    std::string bytes = create ? FormatJournalHeader(*m_header) : std::string();
    for (int i = m_pointsWritten; i <= last; ++i) {
        AppendJournalPoint(bytes, data.volume[i], data.potential[i]);
    }
    bytes += tail;
    if (create && !CreateFile(error)) {
        return false;
    }
    std::string reason;
    if (!WriteAll(m_fd, bytes, &reason)) {
        *error = "cannot write the journal \"" + m_path + "\": " + reason;
        return false;
    }
    if (!Sync(m_fd)) {
        *error = SystemError("cannot sync the journal", m_path);
        return false;
    }
    if (create && !SyncDirectory(m_directory, error)) {
        return false;
    }
    m_pointsWritten = last + 1;
    return true;
}

bool Journal::CreateFile(std::string* error) {
    if (!MakeDirectories(m_directory, error)) {
        return false;
    }
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const std::string path = m_directory + "/" + FileName(attempt);
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, kFileMode);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            *error = SystemError("cannot create the journal", path);
            return false;
        }
        // Held while the file is open: recovery leaves a live run's journal alone.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *error = SystemError("cannot lock the journal", path);
            close(fd);
            unlink(path.c_str());
            return false;
        }
        m_fd = fd;
        m_path = path;
        return true;
    }
    *error = "no free journal name in \"" + m_directory + "\"";
    return false;
}

std::string Journal::Remove() {
    m_failed = false;
    m_pointsWritten = 0;
    if (m_fd < 0) {
        return {};
    }
    // Unlinked before it is closed, so the lock keeps recovery away until it is gone.
    std::string error;
    if (unlink(m_path.c_str()) != 0) {
        error = SystemError("cannot remove the journal", m_path);
    } else {
        // Else a crash could bring the saved points back as a titration that did not end.
        SyncDirectory(m_directory, &error);
    }
    close(m_fd);
    m_fd = -1;
    m_path.clear();
    return error;
}

AttachedJournal::AttachedJournal(TitrationData& data, Journal::RunDescriber describe,
                                 const std::string& directory)
    : m_directory(directory),
      m_journal(directory, std::move(describe)),
      m_attachment(data, m_journal) {}
