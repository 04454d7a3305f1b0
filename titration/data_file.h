#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>

#include "titration/titration_data.h"

// The data file: one line "%.3lf %.3lf" (volume in ml, potential in mV) per point in index
// order, CR LF after every line, no header. Numbers are written as the C locale writes them,
// whatever locale the process runs in, and never in exponent form.

// Appends the line of one point, CR LF included.
void AppendDataFileLine(std::string& out, double volumeMl, double potentialMv);

// The whole file's bytes for points 0..count-1. The caller says how many: a thread that
// does not write the store takes PublishedCount, the writer its own count.
std::string FormatDataFile(const TitrationData& data, int count);

// Writes the file of points 0..count-1 through a temporary that replaces path only once
// everything is on disk (WriteOutputFile), so a failed save leaves an earlier file at path as
// it was; only a regular file is written over. The path's bytes are QFile::encodeName(path).
// On failure returns false with a message naming the path and the reason.
bool WriteDataFile(const TitrationData& data, int count, const QString& path,
                   QString* errorMessage);

// The same for a path given as the system's bytes (a command-line argument), written under
// exactly those bytes; the message holds them as they are.
bool WriteDataFile(const TitrationData& data, int count, const std::string& path,
                   std::string* errorMessage);

// Why a data file of points points cannot be loaded, or nothing when the store holds them:
// "run.dat holds 70000 points; Quorvane keeps at most 65536."
std::optional<std::string> TooManyPointsText(const std::string& fileName, std::size_t points);
