#pragma once
#include <span>
#include <vector>

// The measured points as the analysis uses them: finite, in rising volume, one per volume.
// A run stores what the instrument read, which can hold a repeated volume (a reading taken
// twice without a dose), a volume that went back (a refill) or a reading that failed (NaN);
// every analysis starts from this cleaned copy so none of them divides by a zero interval.
struct CurvePoints {
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;

    std::size_t Size() const { return volumeMl.size(); }
};

// Volumes closer than this count as the same volume; far below any burette's resolution.
inline constexpr double kSameVolumeMl = 1e-6;

// Drops pairs with a non-finite member, orders by volume (stable, so a list already in order
// costs one pass) and replaces each group of equal volumes by one point at the mean
// potential. Only the shorter span's length is used when the two differ.
CurvePoints CleanCurve(std::span<const double> volumeMl, std::span<const double> potentialMv);
