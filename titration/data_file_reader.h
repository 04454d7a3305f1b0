#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the titration data file: one point a line, volume in ml and potential in mV as two
// numbers separated by blanks, CR LF or LF line ends (the last line may lack one). Numbers
// are read as in the "C" locale, whatever the user's. Anything else is refused with the
// line it is on.

// The largest data file read: 64 MiB, over four million points of a saved file, far beyond
// what a titration records. Larger files are refused before they are read.
inline constexpr std::int64_t kMaxDataFileBytes = std::int64_t{64} * 1024 * 1024;

struct DataPoints {
    std::vector<double> volume;
    std::vector<double> potential;
};

struct DataFileError {
    int line = 0;  // 1-based; 0 when it concerns the file as a whole
    std::string message;
};

// Parses the text of a data file. False, with the first fault, when a line is not two
// finite numbers or there is no point at all.
bool ParseDataText(std::string_view text, DataPoints* points, DataFileError* error);

// Reads and parses a data file. Only a regular file of at most kMaxDataFileBytes is read: a
// directory, FIFO, socket or device is refused without waiting on it or reading it. The
// path is the system's bytes, used as they are. False with "PATH:LINE: message" (or
// "PATH: message") in *error; *points is then left empty.
bool ReadDataFile(const std::string& path, DataPoints* points, std::string* error);
