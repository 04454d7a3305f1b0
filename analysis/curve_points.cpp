/*
 * Turns raw volume and potential readings into points that can be divided by their spacing, then
 * measures and thins them. CleanCurve filters, sorts and merges; the functions taking CurvePoints
 * work by index on two parallel vectors and keep no state between calls. EstimateNoiseMv and
 * FindOutliers divide by the distance between a point's neighbours, so they need the strictly
 * rising volumes CleanCurve leaves. A noise estimate feeds FindOutliers, whose indices
 * WithoutPoints can take as they are. BackwardSteps reads the raw spans instead, because sorting
 * erases what it looks for.
 */
#include "analysis/curve_points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// See FindOutliers.
constexpr double kOutlierDeviations = 8.0;
// Never below this, so the file's rounding on a clean curve makes no outlier.
constexpr double kMinOutlierMv = 2.0;

// Equal neighbours count as in order, so repeated volumes alone cause no sort.
bool InRisingOrder(const CurvePoints& points) {
    return std::is_sorted(points.volumeMl.begin(), points.volumeMl.end());
}

// Sorts indices rather than values, so one order applies to both vectors and each potential stays
// with its volume: volumes 2, 1, 1 give the order 1, 2, 0. The volumes must hold no NaN, which
// would break the comparison's ordering.
void SortByVolume(CurvePoints& points) {
    std::vector<std::size_t> order(points.Size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return points.volumeMl[a] < points.volumeMl[b];
    });
    CurvePoints sorted;
    sorted.volumeMl.reserve(order.size());
    sorted.potentialMv.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.volumeMl.push_back(points.volumeMl[i]);
        sorted.potentialMv.push_back(points.potentialMv[i]);
    }
    points = std::move(sorted);
}

// Reorders the caller's vector and must not get an empty one. With an even count it takes the
// upper of the two middle values: of four, the third smallest.
double Median(std::vector<double>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Takes the element at size / 4 without interpolating: the smallest of three values, the third
// smallest of eight. Like Median, it reorders its input and needs at least one value.
double LowerQuartile(std::vector<double>& values) {
    const auto quarter = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 4);
    std::nth_element(values.begin(), quarter, values.end());
    return *quarter;
}

// In place: each run of equal volumes becomes its first volume and its mean potential.
void MergeEqualVolumes(CurvePoints& points) {
    std::size_t out = 0;
    std::size_t i = 0;
    const std::size_t n = points.Size();
    while (i < n) {
        const double groupMl = points.volumeMl[i];
        double sumMv = 0.0;
        std::size_t count = 0;
        // Measured from the group's first volume, not the previous one, so a chain of tiny steps
        // cannot merge without end: 0, 0.6e-6 and 1.2e-6 ml give two groups. The first point
        // always passes with a difference of 0, which keeps count above 0 and the outer loop
        // moving; that holds only for finite volumes.
        while (i < n && points.volumeMl[i] - groupMl < kSameVolumeMl) {
            sumMv += points.potentialMv[i];
            ++count;
            ++i;
        }
        // out never gets ahead of the points already read, so writing here destroys nothing still
        // needed.
        points.volumeMl[out] = groupMl;
        points.potentialMv[out] = sumMv / static_cast<double>(count);
        ++out;
    }
    points.volumeMl.resize(out);
    points.potentialMv.resize(out);
}

}  // namespace

CurvePoints CleanCurve(std::span<const double> volumeMl, std::span<const double> potentialMv) {
    const std::size_t n = std::min(volumeMl.size(), potentialMv.size());
    CurvePoints points;
    points.volumeMl.reserve(n);
    points.potentialMv.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(volumeMl[i]) && std::isfinite(potentialMv[i])) {
            points.volumeMl.push_back(volumeMl[i]);
            points.potentialMv.push_back(potentialMv[i]);
        }
    }
    // Comes after the filter, since the sort cannot order NaN, and before the merge, which only
    // sees equal volumes that are adjacent.
    if (!InRisingOrder(points)) {
        SortByVolume(points);
    }
    MergeEqualVolumes(points);
    return points;
}

double EstimateNoiseMv(const CurvePoints& points) {
    const std::size_t n = points.Size();
    if (n < 5) {
        return 0.0;
    }
    const std::vector<double>& v = points.volumeMl;
    const std::vector<double>& e = points.potentialMv;
    std::vector<double> offLine;
    offLine.reserve(n - 2);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // Weights the neighbours' line by volume, so uneven spacing is no error: at volumes 0, 1,
        // 3 the share is 1/3, and potentials 0, 5, 9 put the middle point 2 mV off the line.
        const double share = (v[i] - v[i - 1]) / (v[i + 1] - v[i - 1]);
        offLine.push_back(std::fabs(e[i] - (e[i - 1] + share * (e[i + 1] - e[i - 1]))));
    }
    // For evenly spaced points with independent noise, the distance from the neighbours'
    // line has sqrt(1.5) times the noise's deviation; a normal's absolute value has its lower
    // quartile at 0.3186 deviations. The lower quartile rather than the median: a jump and the
    // bends beside it put a point off the line by their curvature, and a dynamic run puts
    // many of its points there.
    return LowerQuartile(offLine) / (0.3186 * std::sqrt(1.5));
}

double MedianSpacingMl(const CurvePoints& points) {
    if (points.Size() < 2) {
        return 0.0;
    }
    std::vector<double> spacing(points.Size() - 1);
    for (std::size_t i = 0; i + 1 < points.Size(); ++i) {
        spacing[i] = points.volumeMl[i + 1] - points.volumeMl[i];
    }
    return Median(spacing);
}

std::vector<BackwardStep> BackwardSteps(std::span<const double> volumeMl,
                                        std::span<const double> potentialMv) {
    std::vector<BackwardStep> steps;
    const std::size_t n = std::min(volumeMl.size(), potentialMv.size());
    double previousMl = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(volumeMl[i]) || !std::isfinite(potentialMv[i])) {
            continue;
        }
        // Compares with the last usable reading, not the highest so far: 5, 3, 4 gives one step,
        // at index 1. The initial NaN makes this false for the first usable point. The index
        // counts skipped readings too, so it fits the caller's spans.
        if (volumeMl[i] < previousMl - kSameVolumeMl) {
            steps.push_back({i, volumeMl[i], previousMl});
        }
        previousMl = volumeMl[i];
    }
    return steps;
}

std::vector<std::size_t> FindOutliers(const CurvePoints& points, double noiseMv) {
    std::vector<std::size_t> outliers;
    const std::vector<double>& v = points.volumeMl;
    const std::vector<double>& e = points.potentialMv;
    // Off the neighbours' line by this many deviations of that distance (sqrt(1.5) noise for
    // even spacing): a Gaussian reading gets there about once in 10^15 points.
    const double thresholdMv =
        std::max(kOutlierDeviations * std::sqrt(1.5) * noiseMv, kMinOutlierMv);
    // Written as i + 1 < Size() because the size is unsigned: Size() - 1 would wrap round on an
    // empty curve.
    for (std::size_t i = 1; i + 1 < points.Size(); ++i) {
        const double fromBefore = e[i] - e[i - 1];
        const double fromAfter = e[i] - e[i + 1];
        if (fromBefore == 0.0 || fromAfter == 0.0 || (fromBefore > 0.0) != (fromAfter > 0.0)) {
            continue;  // between its neighbours: part of the curve, however steep
        }
        const double share = (v[i] - v[i - 1]) / (v[i + 1] - v[i - 1]);
        const double offLineMv = e[i] - (e[i - 1] + share * (e[i + 1] - e[i - 1]));
        if (std::fabs(offLineMv) > thresholdMv) {
            outliers.push_back(i);
        }
    }
    return outliers;
}

CurvePoints WithoutPoints(const CurvePoints& points, std::span<const std::size_t> indices) {
    CurvePoints kept;
    kept.volumeMl.reserve(points.Size());
    kept.potentialMv.reserve(points.Size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < points.Size(); ++i) {
        // A single cursor walks indices alongside the points, hence the need for rising order
        // without repeats: with 3, 1 it would wait for 3 and keep point 1.
        if (next < indices.size() && indices[next] == i) {
            ++next;
            continue;
        }
        kept.volumeMl.push_back(points.volumeMl[i]);
        kept.potentialMv.push_back(points.potentialMv[i]);
    }
    return kept;
}

CurvePoints AveragePoints(const CurvePoints& points, std::size_t perGroup) {
    // Also catches 0, which would otherwise divide by zero below.
    if (perGroup <= 1) {
        return points;
    }
    CurvePoints averaged;
    // Rounds up to count a partial last group: 10 points by 4 make 3 groups, of 4, 4 and 2.
    const std::size_t groups = (points.Size() + perGroup - 1) / perGroup;
    averaged.volumeMl.reserve(groups);
    averaged.potentialMv.reserve(groups);
    for (std::size_t first = 0; first < points.Size(); first += perGroup) {
        const std::size_t end = std::min(first + perGroup, points.Size());
        double sumMl = 0.0;
        double sumMv = 0.0;
        for (std::size_t i = first; i < end; ++i) {
            sumMl += points.volumeMl[i];
            sumMv += points.potentialMv[i];
        }
        // The group's real size, so a short last group is still a true mean.
        const auto count = static_cast<double>(end - first);
        averaged.volumeMl.push_back(sumMl / count);
        averaged.potentialMv.push_back(sumMv / count);
    }
    return averaged;
}
