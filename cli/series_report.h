#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The report of a sample series: one PDF with the series' lines (its samples, replicates,
// results and statistics). False with the reason when it cannot be made or written.
bool WriteSeriesReport(std::int64_t seriesId, const std::vector<std::string>& lines,
                       const std::string& path, std::string* error);
