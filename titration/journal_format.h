#pragma once

#include <string>
#include <string_view>

// The journal file of one titration, as text:
//   quorvane-journal 1<TAB>start=2024-05-01T14:02:11.123+02:00<TAB>port=COM1<TAB>...
//   40 -350.25
//   dose 1
//   41 -348.0078125
//   dose 0.5
// The first line describes the run (fields start, port, device, setup). Every later line
// is a point or a dose. A point is its volume in ml and its potential in mV; a dose is the
// word "dose" and the ml the burette was told to give after the point before it, written
// the moment the go byte went out. Numbers are the shortest decimal text that reads back to
// the same double (the C locale's full stop, whatever the user's); nan or inf is damage. A
// point's volume is the running total, so it holds the doses before it: only doses after
// the last point were given and never measured. Journals written before doses were
// recorded have point lines only. Header values escape backslash, tab, CR and LF as \\, \t,
// \r, \n. Lines end with LF alone; a last line without one was cut by a crash.

inline constexpr std::string_view kJournalMagic = "quorvane-journal 1";
inline constexpr std::string_view kJournalSuffix = ".journal";

// What recognises a titration's run.
struct JournalRun {
    std::string port;    // "COM1"
    std::string device;  // the device the port opened
    std::string setup;   // the dosing set-up in words; empty when not known at the start
    bool operator==(const JournalRun&) const = default;
};

struct JournalHeader {
    std::string start;  // local ISO 8601 time with milliseconds and the UTC offset
    JournalRun run;
    bool operator==(const JournalHeader&) const = default;
};

// The header line, LF included.
std::string FormatJournalHeader(const JournalHeader& header);
// Appends one point's line, LF included.
void AppendJournalPoint(std::string& out, double volumeMl, double potentialMv);
// Appends one dose's line, LF included.
void AppendJournalDose(std::string& out, double doseMl);

// A header line without its LF. False with the reason when it is not one of ours.
bool ParseJournalHeader(std::string_view line, JournalHeader* header, std::string* error);
// One line after the header.
struct JournalEntry {
    enum class Kind { kPoint, kDose };
    Kind kind = Kind::kPoint;
    double volumeMl = 0.0;     // a point's total volume, or the dose
    double potentialMv = 0.0;  // a point's only
};

enum class JournalLineParse {
    kEntry,
    kMalformed,  // neither a point nor a dose: what a crash leaves of a line, or damage
    kNotFinite,  // a whole line with nan or inf, which no point or dose may hold
};

// A line after the header, without its LF; the reason when it is not an entry.
JournalLineParse ParseJournalLine(std::string_view line, JournalEntry* entry, std::string* error);
