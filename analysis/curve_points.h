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

// The scatter of the potential readings (one standard deviation, mV), from how far each point
// lies off the line through its two neighbours; the lower quartile keeps jumps and bends out
// of it.
// 0 with fewer than five points.
double EstimateNoiseMv(const CurvePoints& points);

// The median distance between neighbouring points; 0 with fewer than two.
double MedianSpacingMl(const CurvePoints& points);

// Where the volume went back in the points as measured (a burette stepped back or refilled):
// the 0-based index of the point and the volumes of it and of the point before it.
struct BackwardStep {
    std::size_t index = 0;
    double volumeMl = 0.0;
    double previousMl = 0.0;
};
std::vector<BackwardStep> BackwardSteps(std::span<const double> volumeMl,
                                        std::span<const double> potentialMv);

// A single reading that disagrees with both its neighbours, the same way, by far more than
// the noise: on a curve that only rises or only falls, no measured point can be a peak or a
// dip of its own, however steep the jump. Indices into points, rising; the first and the last
// point have one neighbour only and are never judged.
std::vector<std::size_t> FindOutliers(const CurvePoints& points, double noiseMv);
// points without the ones at the given indices (rising).
CurvePoints WithoutPoints(const CurvePoints& points, std::span<const std::size_t> indices);

// Each run of `perGroup` neighbouring points replaced by its mean volume and mean potential;
// the last group takes what is left. The groups start at the first point, so points added
// at the end of a run never regroup the ones before.
CurvePoints AveragePoints(const CurvePoints& points, std::size_t perGroup);
