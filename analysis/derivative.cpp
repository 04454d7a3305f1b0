/*
 * Differentiates a curve by differences, once for the slope and again on that result for the
 * curvature. The span overloads run CleanCurve first, while the CurvePoints overloads divide by
 * the volume steps as they come and so rely on cleaned points. Too few points give empty vectors.
 */
#include "analysis/derivative.h"

FirstDerivative ComputeFirstDerivative(const CurvePoints& points) {
    FirstDerivative derivative;
    const std::size_t n = points.Size();
    if (n < 2) {
        return derivative;
    }
    derivative.volumeMl.resize(n - 1);
    derivative.slopeMvPerMl.resize(n - 1);
    const std::vector<double>& v = points.volumeMl;
    const std::vector<double>& e = points.potentialMv;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Cleaned points are at least kSameVolumeMl apart, so the interval is never zero.
        derivative.volumeMl[i] = 0.5 * (v[i] + v[i + 1]);
        derivative.slopeMvPerMl[i] = (e[i + 1] - e[i]) / (v[i + 1] - v[i]);
    }
    return derivative;
}

FirstDerivative ComputeFirstDerivative(std::span<const double> volumeMl,
                                       std::span<const double> potentialMv) {
    return ComputeFirstDerivative(CleanCurve(volumeMl, potentialMv));
}

SecondDerivative ComputeSecondDerivative(const CurvePoints& points) {
    SecondDerivative derivative;
    const FirstDerivative first = ComputeFirstDerivative(points);
    const std::size_t m = first.slopeMvPerMl.size();
    // Two slopes take three points.
    if (m < 2) {
        return derivative;
    }
    derivative.volumeMl.resize(m - 1);
    derivative.curvatureMvPerMl2.resize(m - 1);
    for (std::size_t i = 0; i + 1 < m; ++i) {
        // Intervals i and i + 1 meet at point i + 1. Volumes 0, 1, 3 with potentials 0, 10, 50
        // give slopes 10 and 20 at 0.5 and 2, so the curvature at volume 1 is 10 / 1.5, about
        // 6.67.
        derivative.volumeMl[i] = points.volumeMl[i + 1];
        derivative.curvatureMvPerMl2[i] = (first.slopeMvPerMl[i + 1] - first.slopeMvPerMl[i]) /
                                          (first.volumeMl[i + 1] - first.volumeMl[i]);
    }
    return derivative;
}

SecondDerivative ComputeSecondDerivative(std::span<const double> volumeMl,
                                         std::span<const double> potentialMv) {
    return ComputeSecondDerivative(CleanCurve(volumeMl, potentialMv));
}
