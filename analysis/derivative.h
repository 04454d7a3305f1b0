#pragma once
#include <span>
#include <vector>

#include "analysis/curve_points.h"

// The derivatives of a titration curve, for drawing beside it and for finding its jumps.
// Both work on the cleaned points (see CleanCurve), so unevenly spaced, repeated or missing
// readings are fine.

// dE/dV of each interval between neighbouring points, placed at the interval's middle: the
// secant is the one value the two points support, and it is exact for a parabola's slope at
// that middle. n points give n - 1 values.
struct FirstDerivative {
    std::vector<double> volumeMl;
    std::vector<double> slopeMvPerMl;
};

// d2E/dV2 at each interior measured point: the change of the first derivative between the
// two neighbouring intervals over the distance of their middles (the second derivative of
// the parabola through the three points). n points give n - 2 values.
struct SecondDerivative {
    std::vector<double> volumeMl;
    std::vector<double> curvatureMvPerMl2;
};

FirstDerivative ComputeFirstDerivative(const CurvePoints& points);
FirstDerivative ComputeFirstDerivative(std::span<const double> volumeMl,
                                       std::span<const double> potentialMv);

SecondDerivative ComputeSecondDerivative(const CurvePoints& points);
SecondDerivative ComputeSecondDerivative(std::span<const double> volumeMl,
                                         std::span<const double> potentialMv);
