/*
 * Turns a titration's run description, points and doses into journal lines and reads such lines
 * back. Writing appends to a string, so a caller can gather several entries in one; parsing takes
 * one line at a time with its LF already removed. The two directions mirror each other: Unescape
 * undoes AppendEscaped, and ParseNumber reads what AppendNumber wrote. Nothing is kept between
 * calls.
 */
#include "titration/journal_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <system_error>
#include <vector>

namespace {

constexpr char kFieldSeparator = '\t';
constexpr char kNumberSeparator = ' ';
// Not a number, so a dose line is never taken for a point.
constexpr std::string_view kDoseWord = "dose";

// Escaping tab and LF keeps a value from ending its field or its line. Doubling the backslash
// keeps a value that holds a backslash and a t apart from one with a real tab.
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

// Undoes AppendEscaped in one pass: a backslash and the character after it become one character.
// On false *value keeps what was decoded before the bad escape, so it must not be used.
bool Unescape(std::string_view text, std::string* value) {
    value->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *value += text[i];
            continue;
        }
        // Steps onto the escaped character; a backslash that ends the text has none, as when a
        // field is cut inside an escape.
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
    // The shortest form of a double takes at most 24 characters, sign and exponent included, so
    // the array cannot run out.
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

// Gives one part more than there are separators, empty parts included, so there is a first element
// even for an empty line. The parts point into the text of line and hold only as long as it does.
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

enum class NumberParse { kFinite, kNotFinite, kNotANumber };

NumberParse ParseNumber(std::string_view text, double* value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
    // The whole text has to be used up: "12x" stops at the x, and an empty text or "1e999" gives
    // an error code, so all three are kNotANumber. "inf" and "nan" are read in full and go on to
    // the check below.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return NumberParse::kNotANumber;
    }
    return std::isfinite(*value) ? NumberParse::kFinite : NumberParse::kNotFinite;
}

// What a line of these numbers is: malformed before not finite.
JournalLineParse Classify(std::initializer_list<NumberParse> numbers) {
    JournalLineParse parse = JournalLineParse::kEntry;
    for (const NumberParse number : numbers) {
        if (number == NumberParse::kNotANumber) {
            return JournalLineParse::kMalformed;
        }
        // Does not end the loop, since a later number may still be malformed: "nan x" is
        // kMalformed, "nan 5" is kNotFinite.
        if (number == NumberParse::kNotFinite) {
            parse = JournalLineParse::kNotFinite;
        }
    }
    return parse;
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
    out += kNumberSeparator;
    AppendNumber(out, potentialMv);
    out += '\n';
}

void AppendJournalDose(std::string& out, double doseMl) {
    out += kDoseWord;
    out += kNumberSeparator;
    AppendNumber(out, doseMl);
    out += '\n';
}

bool ParseJournalHeader(std::string_view line, JournalHeader* header, std::string* error) {
    const std::vector<std::string_view> fields = Split(line, kFieldSeparator);
    if (fields[0] != kJournalMagic) {
        *error = "not a Quorvane journal";
        return false;
    }
    *header = JournalHeader{};
    // Field 0 is the magic, so the number in the message counts the fields after it from 1. A key
    // given twice takes its last value, and a missing one leaves its string empty.
    for (std::size_t i = 1; i < fields.size(); ++i) {
        // The first equals sign splits the field, so a later one stays in the value: "setup=a=b"
        // gives the key setup and the value a=b.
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

JournalLineParse ParseJournalLine(std::string_view line, JournalEntry* entry, std::string* error) {
    // Two fields and one separator; split without allocating, as a journal has many lines.
    const std::size_t separator = line.find(kNumberSeparator);
    // Exactly one separator is wanted: "40 -350.25" passes, while "40" and "40 -350.25 7" stay
    // malformed and leave *entry as it was.
    const bool twoFields = separator != std::string_view::npos &&
                           line.find(kNumberSeparator, separator + 1) == std::string_view::npos;
    const std::string_view first = line.substr(0, separator);
    const std::string_view second = twoFields ? line.substr(separator + 1) : std::string_view();
    JournalLineParse parse = JournalLineParse::kMalformed;
    if (twoFields && first == kDoseWord) {
        *entry = JournalEntry{JournalEntry::Kind::kDose};
        parse = Classify({ParseNumber(second, &entry->volumeMl)});
    } else if (twoFields) {
        *entry = JournalEntry{JournalEntry::Kind::kPoint};
        parse = Classify(
            {ParseNumber(first, &entry->volumeMl), ParseNumber(second, &entry->potentialMv)});
    }
    switch (parse) {
        case JournalLineParse::kEntry:
            break;
        case JournalLineParse::kMalformed:
            *error = "neither a point (two numbers) nor a dose";
            break;
        case JournalLineParse::kNotFinite:
            *error = "\"" + std::string(line) + "\" holds a number that is not finite";
            break;
    }
    return parse;
}
