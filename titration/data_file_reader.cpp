#include "titration/data_file_reader.h"

#include <QFile>
#include <QString>
#include <charconv>
#include <climits>
#include <cmath>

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

// The blank-separated fields of a line.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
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
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

// A whole field as a finite number; from_chars ignores the locale. A leading '+' is
// accepted as strtod accepts it.
bool ParseNumber(std::string_view field, double* value, std::string* message) {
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

}  // namespace

bool ParseDataText(std::string_view text, DataPoints* points, DataFileError* error) {
    points->volume.clear();
    points->potential.clear();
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
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.size() != 2) {
            *error = {lineNumber, fields.empty() ? "expected two numbers, found none"
                                  : fields.size() == 1
                                      ? "expected two numbers, found one"
                                      : "expected two numbers, found " +
                                            std::to_string(fields.size()) + " fields"};
            return false;
        }
        double volume = 0.0;
        double potential = 0.0;
        std::string message;
        if (!ParseNumber(fields[0], &volume, &message) ||
            !ParseNumber(fields[1], &potential, &message)) {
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
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + ": cannot open: " + file.errorString().toStdString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = path + ": cannot read: " + file.errorString().toStdString();
        return false;
    }
    DataFileError fault;
    if (!ParseDataText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                       points, &fault)) {
        points->volume.clear();
        points->potential.clear();
        *error = fault.line > 0 ? path + ":" + std::to_string(fault.line) + ": " + fault.message
                                : path + ": " + fault.message;
        return false;
    }
    return true;
}
