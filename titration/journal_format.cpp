#include "titration/journal_format.h"

#include <array>
#include <charconv>
#include <system_error>
#include <vector>

namespace {

constexpr char kFieldSeparator = '\t';

void AppendEscaped(std::string& out, std::string_view value) {
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
}

bool Unescape(std::string_view text, std::string* value) {
    value->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *value += text[i];
            continue;
        }
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
            case '\\':
                *value += '\\';
                break;
            case 't':
                *value += '\t';
                break;
            case 'r':
                *value += '\r';
                break;
            case 'n':
                *value += '\n';
                break;
            default:
                return false;
        }
    }
    return true;
}

void AppendField(std::string& out, std::string_view key, std::string_view value) {
    out += kFieldSeparator;
    out += key;
    out += '=';
    AppendEscaped(out, value);
}

void AppendNumber(std::string& out, double value) {
    // Shortest text that reads back to the same bits; no locale is consulted.
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

std::vector<std::string_view> Split(std::string_view line, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        parts.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool ParseNumber(std::string_view text, double* value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

std::string FormatJournalHeader(const JournalHeader& header) {
    std::string line(kJournalMagic);
    AppendField(line, "start", header.start);
    AppendField(line, "port", header.run.port);
    AppendField(line, "device", header.run.device);
    AppendField(line, "setup", header.run.setup);
    line += '\n';
    return line;
}

void AppendJournalPoint(std::string& out, double volumeMl, double potentialMv) {
    AppendNumber(out, volumeMl);
    out += ' ';
    AppendNumber(out, potentialMv);
    out += '\n';
}

bool ParseJournalHeader(std::string_view line, JournalHeader* header, std::string* error) {
    const std::vector<std::string_view> fields = Split(line, kFieldSeparator);
    if (fields[0] != kJournalMagic) {
        *error = "not a Quorvane journal";
        return false;
    }
    *header = JournalHeader{};
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::size_t equals = fields[i].find('=');
        std::string value;
        if (equals == std::string_view::npos || !Unescape(fields[i].substr(equals + 1), &value)) {
            *error = "the header's field " + std::to_string(i) + " is damaged";
            return false;
        }
        const std::string_view key = fields[i].substr(0, equals);
        // Keys we do not know come from a later version; they are passed over.
        if (key == "start") {
            header->start = value;
        } else if (key == "port") {
            header->run.port = value;
        } else if (key == "device") {
            header->run.device = value;
        } else if (key == "setup") {
            header->run.setup = value;
        }
    }
    return true;
}

bool ParseJournalPoint(std::string_view line, double* volumeMl, double* potentialMv,
                       std::string* error) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    if (fields.size() != 2 || !ParseNumber(fields[0], volumeMl) ||
        !ParseNumber(fields[1], potentialMv)) {
        *error = "not a point (two numbers)";
        return false;
    }
    return true;
}
