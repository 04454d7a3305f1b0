#pragma once

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/determination.h"

// The determinations as a LIMS or a spreadsheet reads them (docs/database.md lists the
// columns): UTF-8, numbers with the C locale's full stop whatever the user's locale, times
// in ISO 8601 UTC as stored. Results and EPs are those of the current (newest) evaluation.
//
// CSV (RFC 4180: CR LF after every row, a field with a comma, quote, CR or LF in quotes with
// its quotes doubled): a header row, then one row per determination with the columns
//   id, sample_id, sample_size, sample_unit, method_name, method_version, status, fault,
//   operator, started_at, ended_at, titrant_name, titrant_mol_per_l, titer, blank_ml,
//   evaluation, review, reviewed_by, reviewed_at, approved_by, approved_at, invalid_reason,
// then result_N_name, result_N_value, result_N_unit for N = 1 up to the most results any
// row has, then ep_N_volume_ml, ep_N_potential_mv likewise. A value that is not there is an
// empty field. A result's value has the decimals it is shown with; other numbers are the
// shortest text that reads back to the stored value.
std::string FormatCsvExport(const std::vector<Determination>& determinations);

// A determination's place in a sample series and the statistics of its sample's finished
// replicates for its first result, in the series columns of db export.
struct ExportSeriesColumns {
    std::int64_t seriesId = 0;
    int replicate = 0;
    int n = 0;
    std::optional<double> mean{};
    std::optional<double> sd{};
    std::optional<double> rsdPercent{};
};

// The CSV above with, after the EP columns, series_id, series_replicate, sample_n,
// sample_mean, sample_sd and sample_rsd_percent: empty for a determination of no series.
// series[i] belongs to determinations[i].
std::string FormatCsvExport(const std::vector<Determination>& determinations,
                            const std::vector<std::optional<ExportSeriesColumns>>& series);

// JSON: an array with one object per determination (DeterminationToJson without points).
std::string FormatJsonExport(const std::vector<Determination>& determinations);

// The keys of the CSV's fixed columns, "results" and "endpoints" (arrays of objects), and,
// when withEvaluations, the rest of the determination ("method" and "calibration" as the
// JSON they were stored as, or their text when they are not JSON) and "evaluations" (every
// evaluation, its "options" likewise) and, when withPoints, "points".
QJsonObject DeterminationToJson(const Determination& determination, bool withEvaluations,
                                bool withPoints);

// A number as the export writes it: the shortest text that reads back to value.
std::string ShortestNumber(double value);
