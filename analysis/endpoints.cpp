#include "analysis/endpoints.h"

#include <algorithm>
#include <cmath>

#include "analysis/derivative.h"
#include "analysis/jump_fit.h"

namespace {

// The region of a jump: neighbouring intervals with the same sign and at least this share of
// the extreme's slope. A tenth covers the bulk of the jump (about 150 mV of an ideal
// Nernstian one) yet ends before the flat stretches, where noise takes over.
constexpr double kRegionFraction = 0.1;
// Points beyond the region on each side that the fit uses: the logarithmic flanks that pin
// the inflection.
constexpr std::size_t kFitFlankPoints = 4;
// Above this many points (a densely sampled jump), the fit takes every few points instead.
constexpr std::size_t kMaxFitPoints = 32;
// The fit's standard error is widened to a bound the data can back: a fit of a dozen points
// has few degrees of freedom, whose error has longer tails than a Gaussian's, so four
// standard errors rather than three...
constexpr double kCoverageFactor = 4.0;
// ...and never less than this share of the steepest interval: where one point falls right on
// the inflection the fit can claim a vanishing error that the volume readings do not carry.
constexpr double kMinUncertaintyOfInterval = 0.02;
// Where points were averaged in groups, a sharp jump inside a group is smeared over it, and
// the group's mean volume can sit anywhere up to half a group from the jump.
constexpr double kMinUncertaintyOfGroupedInterval = 0.5;
// The derivative's parabola vouches for the steepest interval, widened by its neighbours whose
// slope lies within this many deviations of the noise of the difference of two slopes: the
// noise could as well have made one of them the steepest.
constexpr double kRivalDeviations = 3.0;
// A dense, noisy run: where the step is small against the noise, the secant between
// neighbours is all noise. Neighbours are then averaged in groups until the derivative's
// noise is below this share of the minimum slope.
constexpr double kSlopeNoiseShare = 1.0 / 3.0;
// Grouping never leaves fewer groups than this (short runs are not grouped at all).
constexpr std::size_t kMinGroups = 16;

struct Region {
    std::size_t first = 0;  // first interval
    std::size_t last = 0;   // last interval
};

// Walks out from the extreme at interval `peak`. Empty when a steeper interval lies inside
// (the steeper one is the EP) or the region runs into either end of the data (the jump is
// not over yet, or began before the run did).
std::optional<Region> JumpRegion(const std::vector<double>& slope, std::size_t peak) {
    const double extreme = std::fabs(slope[peak]);
    const bool rising = slope[peak] > 0.0;
    const auto inRegion = [&](std::size_t j) {
        return (slope[j] > 0.0) == rising && std::fabs(slope[j]) >= kRegionFraction * extreme;
    };
    Region region{peak, peak};
    while (true) {
        if (region.first == 0) {
            return std::nullopt;
        }
        const std::size_t j = region.first - 1;
        if (!inRegion(j)) {
            break;
        }
        if (std::fabs(slope[j]) >= extreme) {
            return std::nullopt;  // ties go to the leftmost
        }
        region.first = j;
    }
    while (true) {
        if (region.last + 1 >= slope.size()) {
            return std::nullopt;
        }
        const std::size_t j = region.last + 1;
        if (!inRegion(j)) {
            break;
        }
        if (std::fabs(slope[j]) > extreme) {
            return std::nullopt;
        }
        region.last = j;
    }
    return region;
}

struct Vertex {
    double volumeMl;
    double slopeMvPerMl;
};

// The vertex of the parabola through the derivative at intervals peak - 1, peak, peak + 1,
// kept inside the steepest interval's two points.
Vertex DerivativeVertex(const CurvePoints& points, const FirstDerivative& derivative,
                        std::size_t peak) {
    const double x0 = derivative.volumeMl[peak - 1];
    const double x1 = derivative.volumeMl[peak];
    const double x2 = derivative.volumeMl[peak + 1];
    const double y0 = derivative.slopeMvPerMl[peak - 1];
    const double y1 = derivative.slopeMvPerMl[peak];
    const double y2 = derivative.slopeMvPerMl[peak + 1];
    // The parabola through the three: y = y1 + d01 (x - x1) + c (x - x1) (x - x0).
    const double d01 = (y1 - y0) / (x1 - x0);
    const double d12 = (y2 - y1) / (x2 - x1);
    const double c = (d12 - d01) / (x2 - x0);
    Vertex vertex{x1, y1};
    if (c != 0.0 && (c < 0.0) == (y1 > 0.0)) {
        // Slope at x1 of the parabola: d01 + c (x1 - x0).
        const double slopeAtX1 = d01 + c * (x1 - x0);
        vertex.volumeMl = x1 - slopeAtX1 / (2.0 * c);
    }
    vertex.volumeMl = std::clamp(vertex.volumeMl, points.volumeMl[peak], points.volumeMl[peak + 1]);
    const double dx = vertex.volumeMl - x1;
    vertex.slopeMvPerMl = y1 + d01 * dx + c * dx * (vertex.volumeMl - x0);
    return vertex;
}

double InterpolatedPotentialMv(const CurvePoints& points, std::size_t interval, double volumeMl) {
    const double v0 = points.volumeMl[interval];
    const double v1 = points.volumeMl[interval + 1];
    const double e0 = points.potentialMv[interval];
    const double e1 = points.potentialMv[interval + 1];
    return e0 + (e1 - e0) * (volumeMl - v0) / (v1 - v0);
}

// Fits the jump over the region and its flanks; the centre is searched inside the region.
std::optional<JumpFit> FitRegion(const CurvePoints& points, const Region& region,
                                 std::size_t peak) {
    const std::size_t firstPoint =
        region.first > kFitFlankPoints ? region.first - kFitFlankPoints : 0;
    const std::size_t lastPoint = std::min(region.last + 1 + kFitFlankPoints, points.Size() - 1);
    const std::size_t count = lastPoint - firstPoint + 1;
    const std::size_t stride = (count + kMaxFitPoints - 1) / kMaxFitPoints;
    // Taken from the steepest interval outwards so its two points are always in.
    std::vector<std::size_t> picked;
    for (std::size_t i = peak + 1; i-- > firstPoint;) {
        if ((peak - i) % stride == 0) {
            picked.push_back(i);
        }
    }
    std::reverse(picked.begin(), picked.end());
    for (std::size_t i = peak + 1; i <= lastPoint; ++i) {
        if ((i - peak - 1) % stride == 0) {
            picked.push_back(i);
        }
    }
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    volumeMl.reserve(picked.size());
    potentialMv.reserve(picked.size());
    for (const std::size_t i : picked) {
        volumeMl.push_back(points.volumeMl[i]);
        potentialMv.push_back(points.potentialMv[i]);
    }
    return FitJump(volumeMl, potentialMv, points.volumeMl[region.first],
                   points.volumeMl[region.last + 1]);
}

// Points per group for the recognition: the smallest m for which the secant between two
// neighbouring group means (each with the noise over sqrt(m), m steps apart) stays below
// kSlopeNoiseShare of the minimum slope.
std::size_t PointsPerGroup(std::size_t pointCount, double noiseMv, double stepMl,
                           double minSlopeMvPerMl) {
    if (!(minSlopeMvPerMl > 0.0) || !(noiseMv > 0.0) || !(stepMl > 0.0)) {
        return 1;
    }
    // sqrt(2 / m) noise / (m step) <= share * min slope, solved for m.
    const double ratio = std::sqrt(2.0) * noiseMv / (kSlopeNoiseShare * minSlopeMvPerMl * stepMl);
    const double m = std::ceil(std::pow(ratio, 2.0 / 3.0));
    // Enough groups must remain for a jump to have flanks.
    const double maxM = std::max(1.0, static_cast<double>(pointCount / kMinGroups));
    return static_cast<std::size_t>(std::clamp(m, 1.0, maxM));
}

// See kRivalDeviations. noiseMv is the noise of one of the points the slopes come from.
double ParabolaUncertaintyMl(const CurvePoints& points, const std::vector<double>& slope,
                             std::size_t peak, double vertexMl, double noiseMv) {
    const double extreme = std::fabs(slope[peak]);
    const auto rivals = [&](std::size_t j) {
        const double differenceNoise =
            2.0 * noiseMv / (points.volumeMl[j + 1] - points.volumeMl[j]);
        return (slope[j] > 0.0) == (slope[peak] > 0.0) &&
               std::fabs(slope[j]) >= extreme - kRivalDeviations * differenceNoise;
    };
    std::size_t first = peak;
    std::size_t last = peak;
    while (first > 0 && rivals(first - 1)) {
        --first;
    }
    while (last + 1 < slope.size() && rivals(last + 1)) {
        ++last;
    }
    return std::max(vertexMl - points.volumeMl[first], points.volumeMl[last + 1] - vertexMl);
}

bool InWindow(const EndpointOptions& options, double volumeMl) {
    return !options.window ||
           (volumeMl >= options.window->startMl && volumeMl <= options.window->endMl);
}

}  // namespace

std::string EndpointOptionsError(const EndpointOptions& options) {
    if (!std::isfinite(options.minSlopeMvPerMl) || options.minSlopeMvPerMl < 0.0) {
        return "The minimum slope must be a number of mV/ml, zero or more.";
    }
    if (!std::isfinite(options.minJumpMv) || options.minJumpMv < 0.0) {
        return "The minimum jump must be a number of mV, zero or more.";
    }
    if (options.window) {
        if (!std::isfinite(options.window->startMl) || !std::isfinite(options.window->endMl)) {
            return "The volume window needs a start and an end in ml.";
        }
        if (options.window->endMl < options.window->startMl) {
            return "The volume window ends before it starts.";
        }
    }
    return {};
}

std::vector<Endpoint> FindEndpoints(const CurvePoints& measured, const EndpointOptions& options) {
    std::vector<Endpoint> endpoints;
    if (measured.Size() < 4 || !EndpointOptionsError(options).empty()) {
        return endpoints;
    }
    const double noiseMv = EstimateNoiseMv(measured);
    const std::size_t perGroup = PointsPerGroup(measured.Size(), noiseMv, MedianSpacingMl(measured),
                                                options.minSlopeMvPerMl);
    const double groupNoiseMv = noiseMv / std::sqrt(static_cast<double>(perGroup));
    const CurvePoints averaged = perGroup > 1 ? AveragePoints(measured, perGroup) : CurvePoints{};
    const CurvePoints& points = perGroup > 1 ? averaged : measured;
    const FirstDerivative derivative = ComputeFirstDerivative(points);
    const std::vector<double>& slope = derivative.slopeMvPerMl;
    if (slope.size() < 3) {
        return endpoints;
    }
    for (std::size_t peak = 1; peak + 1 < slope.size(); ++peak) {
        const double extreme = std::fabs(slope[peak]);
        // A steeper neighbour ends the candidate (of equal ones, the first is the candidate);
        // JumpRegion then makes sure it is the steepest of its whole region.
        if (extreme < options.minSlopeMvPerMl || extreme <= std::fabs(slope[peak - 1]) ||
            extreme < std::fabs(slope[peak + 1]) || extreme == 0.0) {
            continue;
        }
        const std::optional<Region> region = JumpRegion(slope, peak);
        if (!region) {
            continue;
        }
        const double jumpMv =
            points.potentialMv[region->last + 1] - points.potentialMv[region->first];
        if (std::fabs(jumpMv) < options.minJumpMv) {
            continue;
        }
        const Vertex vertex = DerivativeVertex(points, derivative, peak);
        Endpoint endpoint;
        endpoint.volumeMl = vertex.volumeMl;
        endpoint.potentialMv = InterpolatedPotentialMv(points, peak, vertex.volumeMl);
        endpoint.slopeMvPerMl = vertex.slopeMvPerMl;
        endpoint.jumpMv = jumpMv;
        endpoint.uncertaintyMl =
            ParabolaUncertaintyMl(points, slope, peak, vertex.volumeMl, groupNoiseMv);
        endpoint.method = EndpointMethod::kDerivativeParabola;
        if (options.method == EndpointMethod::kJumpFit) {
            if (const std::optional<JumpFit> fit = FitRegion(points, *region, peak);
                fit && (fit->amplitudeMv > 0.0) == (jumpMv > 0.0)) {
                endpoint.volumeMl = fit->centreMl;
                endpoint.potentialMv = fit->centreMv;
                const double floorShare =
                    perGroup > 1 ? kMinUncertaintyOfGroupedInterval : kMinUncertaintyOfInterval;
                endpoint.uncertaintyMl =
                    std::max(kCoverageFactor * fit->centreStdErrorMl,
                             floorShare * (points.volumeMl[peak + 1] - points.volumeMl[peak]));
                endpoint.method = EndpointMethod::kJumpFit;
            }
        }
        if (InWindow(options, endpoint.volumeMl)) {
            endpoint.number = static_cast<int>(endpoints.size()) + 1;
            endpoints.push_back(endpoint);
        }
    }
    return endpoints;
}

const Endpoint* EndpointNumbered(std::span<const Endpoint> endpoints, int number) {
    for (const Endpoint& endpoint : endpoints) {
        if (endpoint.number == number) {
            return &endpoint;
        }
    }
    return nullptr;
}

std::vector<Endpoint> FindEndpoints(std::span<const double> volumeMl,
                                    std::span<const double> potentialMv,
                                    const EndpointOptions& options) {
    return FindEndpoints(CleanCurve(volumeMl, potentialMv), options);
}
