#include "titration/data_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/file_kind.h"

namespace {

// Long fields are cut in messages; unprintable bytes are shown as '?'.
constexpr size_t kShownFieldChars = 24;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Shown(std::string_view field) {
    std::string shown;
    for (char c : field.substr(0, kShownFieldChars)) {
        shown += c >= 0x20 && c < 0x7F ? c : '?';
    }
    if (field.size() > kShownFieldChars) {
        shown += "...";
    }
    return shown;
}

// The first two blank-separated fields of a line, and how many fields it has in all.
struct LineFields {
    std::string_view first;
    std::string_view second;
    size_t count = 0;
};

LineFields SplitLine(std::string_view line) {
    LineFields fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) {
            ++i;
        }
        if (i > start) {
            const std::string_view field = line.substr(start, i - start);
            if (fields.count == 0) {
                fields.first = field;
            } else if (fields.count == 1) {
                fields.second = field;
            }
            ++fields.count;
        }
    }
    return fields;
}

// Lines in text, the last one counted though it lacks its line end.
size_t CountLines(std::string_view text) {
    const auto newlines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    return newlines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The form a data file holds, "-41.036": a sign, then at most 15 digits with at most one
// point among them. Such a number is an integer below 2^53 over a power of ten up to 10^15,
// both exact as doubles, so one division rounds it correctly, as from_chars does, at a
// fraction of the cost (Clinger's fast path). False, setting nothing, for any other form.
bool ParseShortDecimal(std::string_view field, double* value) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr int kMaxDigits = 15;
    size_t i = 0;
    const bool negative = !field.empty() && field[0] == '-';
    if (!field.empty() && (field[0] == '-' || field[0] == '+')) {
        ++i;
    }
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = -1;  // no point yet
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9') {
            if (++digits > kMaxDigits) {
                return false;
            }
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            decimals += decimals >= 0 ? 1 : 0;
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    if (digits == 0) {
        return false;
    }
    const double magnitude =
        static_cast<double>(mantissa) / kPowersOfTen[decimals < 0 ? 0 : decimals];
    *value = negative ? -magnitude : magnitude;
    return true;
}

// A whole field as a finite number; from_chars ignores the locale. A leading '+' is
// accepted as strtod accepts it.
bool ParseNumber(std::string_view field, double* value, std::string* message) {
    if (ParseShortDecimal(field, value)) {
        return true;
    }
    std::string_view digits = field;
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') {
        digits.remove_prefix(1);
    }
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), *value,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        *message = "'" + Shown(field) + "' is out of range";
        return false;
    }
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        *message = "'" + Shown(field) + "' is not a number";
        return false;
    }
    if (!std::isfinite(*value)) {
        *message = "'" + Shown(field) + "' is not a finite number";
        return false;
    }
    return true;
}

// Reading the file.

std::string LimitText() {
    return std::to_string(kMaxDataFileBytes / (1024 * 1024)) + " MiB";
}

// Refuses what is not a regular file of at most kMaxDataFileBytes, with the reason.
bool CheckInput(const struct stat& info, std::string* reason) {
    if (!S_ISREG(info.st_mode)) {
        *reason = "is " + FileKindText(info.st_mode) + ", not a regular file";
        return false;
    }
    if (info.st_size > kMaxDataFileBytes) {
        *reason = "is " + std::to_string(info.st_size) + " bytes, more than the " + LimitText() +
                  " a data file may have";
        return false;
    }
    return true;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The whole of a regular file, never more than kMaxDataFileBytes. What is not a regular
// file is refused before it is opened, so a FIFO or a device is neither waited on nor read;
// the opened file is examined again in case the name was replaced meanwhile.
bool ReadRegularFile(const std::string& path, std::string* bytes, std::string* reason) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        *reason = "cannot open: " + SystemErrorText(errno);
        return false;
    }
    if (!CheckInput(info, reason)) {
        return false;
    }
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        *reason = "cannot open: " + SystemErrorText(errno);
        return false;
    }
    if (fstat(file.get(), &info) != 0) {
        *reason = "cannot read: " + SystemErrorText(errno);
        return false;
    }
    if (!CheckInput(info, reason)) {
        return false;
    }
    // One byte more than expected shows whether the file grew; growth is followed up to
    // the limit.
    const auto limit = static_cast<size_t>(kMaxDataFileBytes);
    bytes->resize(std::min(static_cast<size_t>(info.st_size), limit) + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes->size()) {
            if (used > limit) {
                *reason = "grew beyond the " + LimitText() + " a data file may have";
                return false;
            }
            bytes->resize(std::min(2 * used, limit + 1));
        }
        const ssize_t got = read(file.get(), bytes->data() + used, bytes->size() - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *reason = "cannot read: " + SystemErrorText(errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<size_t>(got);
    }
    bytes->resize(used);
    return true;
}

}  // namespace

bool ParseDataText(std::string_view text, DataPoints* points, DataFileError* error) {
    points->volume.clear();
    points->potential.clear();
    const size_t lines = CountLines(text);
    points->volume.reserve(lines);
    points->potential.reserve(lines);
    int lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (lineNumber == INT_MAX) {
            *error = {lineNumber, "too many lines"};
            return false;
        }
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const LineFields fields = SplitLine(line);
        if (fields.count != 2) {
            *error = {lineNumber, fields.count == 0 ? "expected two numbers, found none"
                                  : fields.count == 1
                                      ? "expected two numbers, found one"
                                      : "expected two numbers, found " +
                                            std::to_string(fields.count) + " fields"};
            return false;
        }
        double volume = 0.0;
        double potential = 0.0;
        std::string message;
        if (!ParseNumber(fields.first, &volume, &message) ||
            !ParseNumber(fields.second, &potential, &message)) {
            *error = {lineNumber, message};
            return false;
        }
        points->volume.push_back(volume);
        points->potential.push_back(potential);
    }
    if (points->volume.empty()) {
        *error = {0, "no points: the file is empty"};
        return false;
    }
    return true;
}

bool ReadDataFile(const std::string& path, DataPoints* points, std::string* error) {
    points->volume.clear();
    points->potential.clear();
    std::string bytes;
    if (!ReadRegularFile(path, &bytes, error)) {
        *error = path + ": " + *error;
        return false;
    }
    DataFileError fault;
    if (!ParseDataText(bytes, points, &fault)) {
        points->volume.clear();
        points->potential.clear();
        *error = fault.line > 0 ? path + ":" + std::to_string(fault.line) + ": " + fault.message
                                : path + ": " + fault.message;
        return false;
    }
    return true;
}
