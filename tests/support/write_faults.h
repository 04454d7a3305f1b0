#pragma once

// The ways a write can fail, shared by the tests of every writer (the output-file helper,
// the data file, the pictures of `quorvane-cli plot`), so each meets the same table.
//   - A file-size limit (RLIMIT_FSIZE) makes writes fail with EFBIG as a full disk does;
//     unlike a folder's mode it binds root too. SIGXFSZ is ignored so the write fails
//     instead of the process ending. The limit is set in a child process only.
//   - Dropping root in the child makes a read-only folder bind.
//   - Targets that are not regular files are made in a scratch folder.
//   - A write that takes no bytes and reports no error (a device or network file system can
//     answer so) comes from a seccomp filter in a child process: the kernel itself returns 0.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

struct WriteFaults {
    rlim_t fileSizeLimitBytes = RLIM_INFINITY;
    bool dropRoot = false;
};

// Applies the faults to the calling process, which must be a child: a forked one, or the
// child of a QProcess (setChildProcessModifier). Both survive exec.
inline void ApplyWriteFaults(const WriteFaults& faults) {
    if (faults.fileSizeLimitBytes != RLIM_INFINITY) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{faults.fileSizeLimitBytes, faults.fileSizeLimitBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (faults.dropRoot && geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(126);
        }
    }
}

// From now on write(2) on fd returns 0 without writing anything. For a child process only:
// the filter cannot be lifted. False when the system refuses the filter.
inline bool MakeWritesTakeNothing(int fd) {
    // Compares the call's number and the low half of its first argument (little-endian).
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),  // errno 0: the call returns 0
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct WriteOutcome {
    bool ok = false;
    std::string message;
};

// Runs body in a forked child under faults and brings back what it says.
inline WriteOutcome RunUnderWriteFaults(const WriteFaults& faults,
                                        const std::function<WriteOutcome()>& body) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {false, "<no pipe>"};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        ApplyWriteFaults(faults);
        const WriteOutcome outcome = body();
        const std::string report = (outcome.ok ? "1" : "0") + outcome.message;
        size_t done = 0;
        while (done < report.size()) {
            const ssize_t n = write(channel[1], report.data() + done, report.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) {
        return {false, "<the child process failed>"};
    }
    return {report[0] == '1', report.substr(1)};
}

// The names in a folder, hidden ones (as temporaries are) included, as the system's bytes.
inline std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    return names;
}

enum class WriteTarget {
    kEarlierFile,     // a regular file holding earlier bytes
    kReadOnlyFile,    // such a file that nobody but root may write
    kReadOnlyFolder,  // such a file in a folder nobody may write to
    kMissingFolder,   // in a folder that does not exist
    kFolderIsAFile,   // in a "folder" that is a regular file
    kDirectory,       // the name is taken by something other than a regular file
    kFifo,
    kSocket,
    kCharacterDevice,  // made only where the tests run as root
    kBrokenLink,
};

struct WriteFaultCase {
    const char* name;
    WriteTarget target;
    WriteFaults faults;
    const char* reason;  // part of the message
};

// Data longer than this fails part-way through its first write.
inline constexpr rlim_t kShortWriteLimitBytes = 1000;

inline const WriteFaultCase kWriteFaultCases[] = {
    {"FullDisk", WriteTarget::kEarlierFile, {0, false}, "File too large"},
    {"ShortWrite", WriteTarget::kEarlierFile, {kShortWriteLimitBytes, false}, "File too large"},
    {"ReadOnlyFile",
     WriteTarget::kReadOnlyFile,
     {RLIM_INFINITY, true},
     "cannot write over it: Permission denied"},
    {"ReadOnlyFolder", WriteTarget::kReadOnlyFolder, {RLIM_INFINITY, true}, "Permission denied"},
    {"MissingFolder", WriteTarget::kMissingFolder, {}, "No such file or directory"},
    {"FolderIsAFile", WriteTarget::kFolderIsAFile, {}, "Not a directory"},
    {"Directory", WriteTarget::kDirectory, {}, "is a directory, not a regular file"},
    {"Fifo", WriteTarget::kFifo, {}, "is a FIFO, not a regular file"},
    {"Socket", WriteTarget::kSocket, {}, "is a socket, not a regular file"},
    {"CharacterDevice",
     WriteTarget::kCharacterDevice,
     {},
     "is a character device, not a regular file"},
    {"BrokenLink", WriteTarget::kBrokenLink, {}, "is a broken symbolic link"},
};

inline std::string WriteFaultCaseName(const ::testing::TestParamInfo<WriteFaultCase>& info) {
    return info.param.name;
}

// A scratch folder that every user may enter, with one write target arranged in it.
class WriteTargetFolder {
public:
    static constexpr const char* kEarlierBytes = "earlier bytes\r\n";

    WriteTargetFolder() {
        char pattern[] = "/tmp/quorvane-write-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            root_ = pattern;
            chmod(root_.c_str(), 0755);
        }
    }
    ~WriteTargetFolder() {
        if (root_.empty()) {
            return;
        }
        chmod((root_ + "/folder").c_str(), 0755);
        nftw(
            root_.c_str(),
            [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    WriteTargetFolder(const WriteTargetFolder&) = delete;
    WriteTargetFolder& operator=(const WriteTargetFolder&) = delete;

    const std::string& root() const { return root_; }

    // Makes the target and returns the path to write (name is its last part); empty when
    // this system cannot make it.
    std::string Arrange(WriteTarget target, const std::string& name) {
        target_ = target;
        switch (target) {
            case WriteTarget::kEarlierFile:
                return path_ = Earlier(root_ + "/" + name);
            case WriteTarget::kReadOnlyFile:
                // In a folder anyone may write to: only the file's own mode stands in the way.
                path_ = Earlier(root_ + "/" + name);
                chmod(path_.c_str(), 0444);
                chmod(root_.c_str(), 0777);
                return path_;
            case WriteTarget::kReadOnlyFolder:
                mkdir((root_ + "/folder").c_str(), 0755);
                path_ = Earlier(root_ + "/folder/" + name);
                chmod((root_ + "/folder").c_str(), 0555);
                return path_;
            case WriteTarget::kMissingFolder:
                return path_ = root_ + "/missing/" + name;
            case WriteTarget::kFolderIsAFile:
                Earlier(root_ + "/folder");
                return path_ = root_ + "/folder/" + name;
            case WriteTarget::kDirectory:
                path_ = root_ + "/" + name;
                return mkdir(path_.c_str(), 0755) == 0 ? path_ : std::string();
            case WriteTarget::kFifo:
                path_ = root_ + "/" + name;
                return mkfifo(path_.c_str(), 0666) == 0 ? path_ : std::string();
            case WriteTarget::kSocket:
                path_ = root_ + "/" + name;
                return BindSocket(path_) ? path_ : std::string();
            case WriteTarget::kCharacterDevice:
                // The null device's numbers; nothing is ever written to it.
                path_ = root_ + "/" + name;
                return mknod(path_.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? path_
                                                                                : std::string();
            case WriteTarget::kBrokenLink:
                path_ = root_ + "/" + name;
                return symlink((root_ + "/nowhere").c_str(), path_.c_str()) == 0 ? path_
                                                                                 : std::string();
        }
        return {};
    }

    // Whether the target is as Arrange left it, with nothing else in the folder.
    ::testing::AssertionResult Unchanged() const {
        struct stat info {};
        const bool exists = lstat(path_.c_str(), &info) == 0;
        switch (target_) {
            case WriteTarget::kEarlierFile:
            case WriteTarget::kReadOnlyFile:
            case WriteTarget::kReadOnlyFolder:
                if (ReadAll(path_) != kEarlierBytes) {
                    return ::testing::AssertionFailure() << "the earlier file changed";
                }
                break;
            case WriteTarget::kMissingFolder:
                if (access((root_ + "/missing").c_str(), F_OK) == 0) {
                    return ::testing::AssertionFailure() << "the folder was made";
                }
                break;
            case WriteTarget::kFolderIsAFile:
                if (ReadAll(root_ + "/folder") != kEarlierBytes) {
                    return ::testing::AssertionFailure() << "the file changed";
                }
                break;
            case WriteTarget::kDirectory:
                if (!exists || !S_ISDIR(info.st_mode)) {
                    return ::testing::AssertionFailure() << "no longer a directory";
                }
                break;
            case WriteTarget::kFifo:
                if (!exists || !S_ISFIFO(info.st_mode)) {
                    return ::testing::AssertionFailure() << "no longer a FIFO";
                }
                break;
            case WriteTarget::kSocket:
                if (!exists || !S_ISSOCK(info.st_mode)) {
                    return ::testing::AssertionFailure() << "no longer a socket";
                }
                break;
            case WriteTarget::kCharacterDevice:
                if (!exists || !S_ISCHR(info.st_mode) || info.st_rdev != makedev(1, 3)) {
                    return ::testing::AssertionFailure() << "no longer the device";
                }
                break;
            case WriteTarget::kBrokenLink:
                if (!exists || !S_ISLNK(info.st_mode) ||
                    access((root_ + "/nowhere").c_str(), F_OK) == 0) {
                    return ::testing::AssertionFailure() << "the link changed or was followed";
                }
                break;
        }
        const std::vector<std::string> entries = Entries();
        const size_t expected = target_ == WriteTarget::kMissingFolder ? 0 : 1;
        if (entries.size() != expected) {
            std::string listing;
            for (const std::string& entry : entries) {
                listing += " " + entry;
            }
            return ::testing::AssertionFailure() << "the folder holds" << listing;
        }
        return ::testing::AssertionSuccess();
    }

    static std::string ReadAll(const std::string& path) {
        std::string bytes;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
                bytes.append(buffer, n);
            }
            std::fclose(file);
        }
        return bytes;
    }

private:
    static std::string Earlier(const std::string& path) {
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fputs(kEarlierBytes, file);
            std::fclose(file);
        }
        return path;
    }

    static bool BindSocket(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound =
            fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) {
            close(fd);
        }
        return bound;
    }

    // Everything in the scratch folder and its subfolder, but the subfolder itself.
    std::vector<std::string> Entries() const {
        std::vector<std::string> entries;
        for (const std::string& folder : {root_, root_ + "/folder"}) {
            DIR* dir = opendir(folder.c_str());
            if (dir == nullptr) {
                continue;
            }
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                const bool subfolder =
                    folder == root_ && name == "folder" && target_ == WriteTarget::kReadOnlyFolder;
                if (name != "." && name != ".." && !subfolder) {
                    entries.push_back(folder + "/" + name);
                }
            }
            closedir(dir);
        }
        return entries;
    }

    std::string root_;
    std::string path_;
    WriteTarget target_ = WriteTarget::kEarlierFile;
};
