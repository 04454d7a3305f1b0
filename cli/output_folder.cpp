#include "cli/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_kind.h"

namespace {

// The folder a file at path is made in: all before the last slash ("dir" for "dir/", so
// that a name ending in a slash is checked as the folder it names).
std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool CheckOutputFolder(const std::string& path, std::string* reason) {
    const std::string folder = FolderOf(path);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        *reason = errno == ENOENT ? std::string("its folder does not exist")
                                  : "cannot examine its folder: " + SystemErrorText(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *reason = "its folder is not a directory";
        return false;
    }
    // Making the file takes both: adding a name (write) and reaching it (search).
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *reason = "cannot create a file in its folder: " + SystemErrorText(errno);
        return false;
    }
    return true;
}
