#include "analysis/curve_points.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

bool InRisingOrder(const CurvePoints& points) {
    return std::is_sorted(points.volumeMl.begin(), points.volumeMl.end());
}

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

// In place: each run of equal volumes becomes its first volume and its mean potential.
void MergeEqualVolumes(CurvePoints& points) {
    std::size_t out = 0;
    std::size_t i = 0;
    const std::size_t n = points.Size();
    while (i < n) {
        const double groupMl = points.volumeMl[i];
        double sumMv = 0.0;
        std::size_t count = 0;
        while (i < n && points.volumeMl[i] - groupMl < kSameVolumeMl) {
            sumMv += points.potentialMv[i];
            ++count;
            ++i;
        }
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
    if (!InRisingOrder(points)) {
        SortByVolume(points);
    }
    MergeEqualVolumes(points);
    return points;
}
