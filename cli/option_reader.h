#pragma once
#include <QString>
#include <string>
#include <vector>

class QCommandLineParser;

// Reads a command's options one at a time after a successful parse; the first fault stops the
// rest and is kept as the reason ("--NAME 'VALUE': reason"). The analysis options and the
// method options each add the readings of their own on top.
class OptionReader {
public:
    OptionReader(const QCommandLineParser& parser, std::string* error)
        : parser_(parser), error_(error) {}

    // True when the option was given once; false (and no fault) when it was not given, and a
    // fault when it was given more than once.
    bool Given(const char* name);
    std::string Text(const char* name) const;
    QString TextQ(const char* name) const;
    // Every value of an option that may be given more than once.
    std::vector<std::string> Texts(const char* name) const;
    bool IsSet(const char* name) const;

    // Strictly, within [low, high] (cli/strict_number.h).
    void Decimal(const char* name, double low, double high, double* value);
    void Count(const char* name, int low, int high, int* value);

    void Refuse(const char* name, const std::string& reason);
    // For an option that may be given more than once: names the one value at fault.
    void RefuseValue(const char* name, const std::string& value, const std::string& reason);
    void Fail(const std::string& reason);
    bool Ok() const { return ok_; }

private:
    const QCommandLineParser& parser_;
    std::string* error_;
    bool ok_ = true;
};
