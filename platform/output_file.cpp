#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "platform/file_kind.h"

namespace {

constexpr int kTemporaryNameAttempts = 100;

// The regular file that a write to a path replaces.
struct Target {
    std::string path;  // with a link resolved
    bool exists = false;
    mode_t permissions = 0;
};

bool ResolveTarget(const std::string& path, Target* target, std::string* reason) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            *target = {path, false, 0};
            return true;
        }
        *reason = "cannot examine it: " + SystemErrorText(errno);
        return false;
    }
    std::string resolved = path;
    if (S_ISLNK(info.st_mode)) {
        if (stat(path.c_str(), &info) != 0) {
            *reason = errno == ENOENT ? std::string("is a broken symbolic link")
                                      : "cannot examine it: " + SystemErrorText(errno);
            return false;
        }
        if (S_ISREG(info.st_mode)) {
            const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                                   &std::free);
            if (!real) {
                *reason = "cannot resolve its symbolic link: " + SystemErrorText(errno);
                return false;
            }
            resolved = real.get();
        }
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = "is " + FileKindText(info.st_mode) + ", not a regular file";
        return false;
    }
    // A file its owner made read-only is not replaced behind its back, though the folder
    // would allow the rename.
    if (access(resolved.c_str(), W_OK) != 0) {
        *reason = "cannot write over it: " + SystemErrorText(errno);
        return false;
    }
    *target = {resolved, true, static_cast<mode_t>(info.st_mode & 07777)};
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A new file beside the target, removed again unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Create(const std::string& folder, std::string* reason) {
        std::random_device entropy;
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "/.quorvane-%08x.tmp", entropy());
            const std::string path = folder + name;
            // 0666 less the umask, as any new file gets.
            fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd_ >= 0) {
                path_ = path;
                return true;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        *reason = "cannot create a file in its folder: " + SystemErrorText(errno);
        return false;
    }

    bool WriteAll(std::string_view bytes, std::string* reason) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                *reason = "cannot write: " +
                          (written < 0 ? SystemErrorText(errno) : std::string("no byte was taken"));
                return false;
            }
            done += static_cast<size_t>(written);
        }
        return true;
    }

    bool SyncAndClose(std::string* reason) {
        int result = 0;
        do {
            result = fdatasync(fd_);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            *reason = "cannot sync it to disk: " + SystemErrorText(errno);
            return false;
        }
        // Linux releases the descriptor even when close is interrupted.
        result = close(fd_);
        fd_ = -1;
        if (result != 0 && errno != EINTR) {
            *reason = "cannot close it: " + SystemErrorText(errno);
            return false;
        }
        return true;
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // It has been renamed into place: nothing to remove.
    void Release() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;
};

// Makes a rename in folder last. File systems that cannot sync a folder say so with
// EINVAL or ENOTSUP; there is nothing more to be done there.
bool SyncFolder(const std::string& folder, std::string* reason) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *reason = "replaced, but cannot open its folder to sync it: " + SystemErrorText(errno);
        return false;
    }
    int result = 0;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int error = errno;
    close(fd);
    if (result != 0 && error != EINVAL && error != ENOTSUP) {
        *reason = "replaced, but cannot sync its folder to disk: " + SystemErrorText(error);
        return false;
    }
    return true;
}

}  // namespace

bool CheckOutputPath(const std::string& path, std::string* reason) {
    Target target;
    return ResolveTarget(path, &target, reason);
}

bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string* reason) {
    Target target;
    if (!ResolveTarget(path, &target, reason)) {
        return false;
    }
    const std::string folder = FolderOf(target.path);
    TemporaryFile temporary;
    if (!temporary.Create(folder, reason)) {
        return false;
    }
    if (target.exists) {
        // Best effort: a file system without modes keeps the new file's.
        static_cast<void>(fchmod(temporary.fd(), target.permissions));
    }
    if (!temporary.WriteAll(bytes, reason) || !temporary.SyncAndClose(reason)) {
        return false;
    }
    // Whatever took the name while the bytes were written must not be replaced either.
    Target now;
    if (!ResolveTarget(target.path, &now, reason)) {
        return false;
    }
    if (rename(temporary.path().c_str(), target.path.c_str()) != 0) {
        *reason = "cannot replace it: " + SystemErrorText(errno);
        return false;
    }
    temporary.Release();
    return SyncFolder(folder, reason);
}
