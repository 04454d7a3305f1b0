#pragma once

#include <string>
#include <string_view>

// The journal file of one titration, as text:
//   quorvane-journal
//   1<TAB>start=2024-05-01T14:02:11.123+02:00<TAB>port=COM1<TAB>device=...<TAB>setup=... 40 -350.25
//   41 -348.0078125
// The first line describes the run; every later line is one point, volume in ml and
// potential in mV, as the shortest decimal text that reads back to the same double (the C
// locale's full stop, whatever the user's). Header values escape backslash, tab, CR and LF
// as \\, \t, \r, \n. Lines end with LF alone; a last line without one was cut by a crash.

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

// A header line without its LF. False with the reason when it is not one of ours.
bool ParseJournalHeader(std::string_view line, JournalHeader* header, std::string* error);
// A point line without its LF. False with the reason when it is not two numbers.
bool ParseJournalPoint(std::string_view line, double* volumeMl, double* potentialMv,
                       std::string* error);
