/*
 * Turns parsed options into checked values, with each fault going through Fail, which keeps the
 * first. Given gates the numeric readers, so once a fault is recorded they parse nothing more and
 * leave their targets alone; Text, Texts and IsSet ignore that state.
 */
#include "cli/option_reader.h"

#include <QCommandLineParser>

#include "cli/strict_number.h"

bool OptionReader::Given(const char* name) {
    const qsizetype count = parser_.values(name).size();
    if (count > 1) {
        Fail("--" + std::string(name) + " is given more than once");
    }
    return count == 1 && ok_;
}

// The result is UTF-8: where a command passed its arguments as Latin-1, a byte above 127 becomes
// two here.
std::string OptionReader::Text(const char* name) const {
    return parser_.value(name).toStdString();
}

QString OptionReader::TextQ(const char* name) const {
    return parser_.value(name);
}

std::vector<std::string> OptionReader::Texts(const char* name) const {
    std::vector<std::string> texts;
    for (const QString& value : parser_.values(name)) {
        texts.push_back(value.toStdString());
    }
    return texts;
}

bool OptionReader::IsSet(const char* name) const {
    return parser_.isSet(name);
}

void OptionReader::Decimal(const char* name, double low, double high, double* value) {
    std::string reason;
    if (Given(name) && !ReadDecimalOption(Text(name), low, high, value, &reason)) {
        Refuse(name, reason);
    }
}

void OptionReader::Count(const char* name, int low, int high, int* value) {
    std::string reason;
    if (Given(name) && !ReadCountOption(Text(name), low, high, value, &reason)) {
        Refuse(name, reason);
    }
}

void OptionReader::Refuse(const char* name, const std::string& reason) {
    // An option that was not given has no value to quote, so its fault reads "--NAME: reason".
    Fail("--" + std::string(name) + (parser_.isSet(name) ? " '" + Text(name) + "'" : "") + ": " +
         reason);
}

// Takes the value from the caller because Text yields the last one given, which may not be the one
// at fault.
void OptionReader::RefuseValue(const char* name, const std::string& value,
                               const std::string& reason) {
    Fail("--" + std::string(name) + " '" + value + "': " + reason);
}

void OptionReader::Fail(const std::string& reason) {
    if (ok_) {
        ok_ = false;
        *error_ = reason;
    }
}
