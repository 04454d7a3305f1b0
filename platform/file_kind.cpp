/*
 * Puts into words what error messages need: the kind of a file from its mode bits, and the
 * system's text for an errno value.
 */
#include "platform/file_kind.h"

#include <cstring>

namespace {

// strerror_r comes in two kinds: GNU's returns the text, POSIX's fills the buffer.
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* ErrorTextOf(int, const char* buffer) {
    return buffer;
}

}  // namespace

std::string FileKindText(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "something else";
}

std::string SystemErrorText(int error) {
    char buffer[256] = "";
    // The return type of strerror_r, char* or int, picks the ErrorTextOf overload at compile time.
    return ErrorTextOf(strerror_r(error, buffer, sizeof buffer), buffer);
}
