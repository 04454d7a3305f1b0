#include "analysis/buffer_sets.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/format_number.h"

namespace {

// Two buffers of a set are more than this apart, and a typed name is never further off.
constexpr double kNominalMatchPh = 0.005;

// Technical buffers as their makers label them, the 25 C values as named: potassium hydrogen
// phthalate, a phosphate and a carbonate buffer; the makers' temperature tables, 0 to 50 C.
constexpr double kTechNominal[] = {4.01, 7.00, 10.01};
constexpr double kTechTable[] = {
    4.01, 7.12, 10.32,  // 0 C
    4.01, 7.09, 10.25,  // 5
    4.00, 7.06, 10.18,  // 10
    4.00, 7.04, 10.12,  // 15
    4.00, 7.02, 10.06,  // 20
    4.01, 7.00, 10.01,  // 25
    4.01, 6.99, 9.97,   // 30
    4.02, 6.98, 9.93,   // 35
    4.03, 6.97, 9.89,   // 40
    4.04, 6.97, 9.86,   // 45
    4.06, 6.97, 9.83,   // 50
};

// The round-valued technical buffers European makers sell, named by their 20 C values; the
// makers' tables, 5 to 50 C.
constexpr double kDinNominal[] = {4.00, 7.00, 9.00};
constexpr double kDinTable[] = {
    4.04, 7.07, 9.16,  // 5 C
    4.02, 7.05, 9.11,  // 10
    4.01, 7.02, 9.05,  // 15
    4.00, 7.00, 9.00,  // 20
    4.01, 6.98, 8.95,  // 25
    4.01, 6.98, 8.91,  // 30
    4.01, 6.96, 8.88,  // 35
    4.01, 6.95, 8.85,  // 40
    4.01, 6.95, 8.82,  // 45
    4.00, 6.95, 8.79,  // 50
};

// The primary standards (NIST, and IUPAC's recommendation of 2002): tetroxalate 0.05 mol/kg,
// phthalate 0.05 mol/kg, phosphate 0.025/0.025 mol/kg and borax 0.01 mol/kg, named by their
// 25 C values; the standards' tables, 0 to 50 C.
constexpr double kNistNominal[] = {1.68, 4.01, 6.86, 9.18};
constexpr double kNistTable[] = {
    1.666, 4.003, 6.984, 9.464,  // 0 C
    1.668, 3.999, 6.951, 9.395,  // 5
    1.670, 3.998, 6.923, 9.332,  // 10
    1.672, 3.999, 6.900, 9.276,  // 15
    1.675, 4.002, 6.881, 9.225,  // 20
    1.679, 4.008, 6.865, 9.180,  // 25
    1.683, 4.015, 6.853, 9.139,  // 30
    1.688, 4.024, 6.844, 9.102,  // 35
    1.694, 4.035, 6.838, 9.068,  // 40
    1.700, 4.047, 6.834, 9.038,  // 45
    1.707, 4.060, 6.833, 9.011,  // 50
};

constexpr BufferSet kSets[] = {
    {"tech", "Technical 4.01 / 7.00 / 10.01 (25 C)", 25.0, 0.0, kTechNominal, kTechTable},
    {"din", "DIN-type 4.00 / 7.00 / 9.00 (20 C)", 20.0, 5.0, kDinNominal, kDinTable},
    {"nist", "NIST 1.68 / 4.01 / 6.86 / 9.18 (25 C)", 25.0, 0.0, kNistNominal, kNistTable},
};

std::string TwoDecimals(double value) {
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buffer, end) : FormatNumber(value);
}

}  // namespace

std::span<const BufferSet> BufferSets() {
    return kSets;
}

const BufferSet* FindBufferSet(std::string_view key) {
    for (const BufferSet& set : kSets) {
        if (set.key == key) {
            return &set;
        }
    }
    return nullptr;
}

std::string BufferSetKeys() {
    std::string keys;
    for (const BufferSet& set : kSets) {
        keys += (keys.empty() ? "" : ", ") + std::string(set.key);
    }
    return keys;
}

std::string NominalList(const BufferSet& set) {
    std::string list;
    for (const double ph : set.nominalPh) {
        list += (list.empty() ? "" : ", ") + TwoDecimals(ph);
    }
    return list;
}

std::optional<double> BufferPhAt(const BufferSet& set, double nominalPh, double temperatureC,
                                 std::string* error) {
    const auto fail = [error](std::string reason) -> std::optional<double> {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    std::size_t column = set.nominalPh.size();
    for (std::size_t i = 0; i < set.nominalPh.size(); ++i) {
        if (std::fabs(set.nominalPh[i] - nominalPh) <= kNominalMatchPh) {
            column = i;
        }
    }
    if (column == set.nominalPh.size()) {
        return fail("pH " + FormatNumber(nominalPh) + " is not a buffer of the " +
                    std::string(set.key) + " set (" + NominalList(set) + ").");
    }
    if (!std::isfinite(temperatureC) || temperatureC < set.firstTemperatureC ||
        temperatureC > set.LastTemperatureC()) {
        return fail("The " + std::string(set.key) + " buffers' table covers " +
                    FormatNumber(set.firstTemperatureC) + " to " +
                    FormatNumber(set.LastTemperatureC()) + " C, not " + FormatNumber(temperatureC) +
                    ".");
    }
    const double steps = (temperatureC - set.firstTemperatureC) / kBufferTableStepC;
    // The last row has no row after it: a temperature on it is read from the one before.
    const int row = std::min(static_cast<int>(std::floor(steps)), set.RowCount() - 2);
    const double fraction = steps - row;
    const std::size_t width = set.nominalPh.size();
    const double below = set.table[static_cast<std::size_t>(row) * width + column];
    const double above = set.table[static_cast<std::size_t>(row + 1) * width + column];
    return below + (above - below) * fraction;
}
