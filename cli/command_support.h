#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/message_box.h"
#include "titration/data_file_reader.h"

// Exit statuses shared by the commands of quorvane-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// titrate could save its points neither to their file nor to standard output: only the
// journal holds them.
inline constexpr int kExitPointsNotKept = 3;
// The data was read and analysed, but a number that was asked for (an EP, a result, a pH)
// could not be computed; the output says why.
inline constexpr int kExitNotComputed = 4;
// Standard input, output or error was closed and /dev/null could not take its place; nothing
// ran. EX_OSERR of sysexits.h.
inline constexpr int kExitNoStandardDescriptors = 71;
// A command a signal stopped exits with this plus the signal's number, as a shell reports it.
inline constexpr int kExitSignalBase = 128;

// Prints the instrument's messages as the default sink does, and counts them while it is
// installed: a burette error during a command must not end in a successful exit status.
class CountingSink : public MessageSink {
public:
    CountingSink() : m_previous(SetMessageSink(this)) {}
    ~CountingSink() override { SetMessageSink(m_previous); }
    CountingSink(const CountingSink&) = delete;
    CountingSink& operator=(const CountingSink&) = delete;

    void Show(const std::string& text, const std::string& caption) override {
        ++m_count;
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    int Count() const { return m_count; }

private:
    MessageSink* m_previous;
    int m_count = 0;
};

// Clears Qt's plugin folders for one command and puts them back when it ends: the process
// may run more than one command (the tests do, and the desktop after them), and the SQL
// drivers and the platform's dialogs are plugins that later work still loads.
class ScopedNoLibraryPaths {
public:
    ScopedNoLibraryPaths() : m_saved(QCoreApplication::libraryPaths()) {
        QCoreApplication::setLibraryPaths({});
    }
    ~ScopedNoLibraryPaths() { QCoreApplication::setLibraryPaths(m_saved); }
    ScopedNoLibraryPaths(const ScopedNoLibraryPaths&) = delete;
    ScopedNoLibraryPaths& operator=(const ScopedNoLibraryPaths&) = delete;

private:
    QStringList m_saved;
};

// The shortest line, "0 0\n", is four bytes: a file the reader takes holds fewer points than
// an int counts, which is what the chart takes.
static_assert(kMaxDataFileBytes / 4 < std::int64_t{INT_MAX});

// Reads a data file strictly for plot, analyze and report: false, after printing the reader's
// "PATH:LINE: message", when it cannot be read.
inline bool ReadPointsOrSayWhy(const std::string& dataFile, DataPoints* points) {
    std::string readError;
    if (!ReadDataFile(dataFile, points, &readError)) {
        std::fprintf(stderr, "%s\n", readError.c_str());
        return false;
    }
    return true;
}

// "quorvane-cli COMMAND: cannot write PATH: reason" on standard error; the failure status.
inline int CannotWrite(const char* command, const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "quorvane-cli %s: cannot write %s: %s\n", command, path.c_str(),
                 reason.c_str());
    return kExitFailed;
}
