#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The pH buffers electrodes are calibrated in, by set: a buffer is named by its nominal pH,
// and its pH at the temperature it was measured at comes from its set's table (rows every
// 5 C, linear between them). A buffer's pH changes with temperature by up to 0.3 pH over the
// table: a calibration with the nominal value at 5 C puts its line that far off.

inline constexpr double kBufferTableStepC = 5.0;

struct BufferSet {
    std::string_view key;        // as quorvane-cli names it: "tech", "din", "nist"
    std::string_view name;       // as the calibration dialog shows it
    double nominalTemperatureC;  // where the nominal values hold
    double firstTemperatureC;    // of the table's first row
    std::span<const double> nominalPh;
    // The rows, one per 5 C from firstTemperatureC; in each, the buffers' pH in the order of
    // nominalPh.
    std::span<const double> table;

    int RowCount() const { return static_cast<int>(table.size() / nominalPh.size()); }
    double LastTemperatureC() const {
        return firstTemperatureC + kBufferTableStepC * (RowCount() - 1);
    }
};

// The sets, in the order the dialog lists them.
std::span<const BufferSet> BufferSets();
// The set with this key; null when there is none.
const BufferSet* FindBufferSet(std::string_view key);
// "tech, din, nist": the keys for a message.
std::string BufferSetKeys();
// "4.01, 7.00, 10.01": the set's nominal values for a message.
std::string NominalList(const BufferSet& set);

// The pH of the set's buffer named nominalPh (within 0.005) at temperatureC; empty, with a
// readable reason, when the set has no such buffer or its table does not reach that
// temperature.
std::optional<double> BufferPhAt(const BufferSet& set, double nominalPh, double temperatureC,
                                 std::string* error = nullptr);
