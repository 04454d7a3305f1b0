#include "analysis/endpoints.h"

#include <algorithm>
#include <cmath>

#include "analysis/derivative.h"
#include "analysis/jump_fit.h"

namespace {

// The region of a jump: the intervals around the extreme whose slope stays above the curve's
// own slope on that side by this share of the extreme's height over it. With a flat curve
// around, a tenth of the extreme: the bulk of the jump (about 150 mV of an ideal Nernstian
// one), ending before the flat stretches where noise takes over.
constexpr double kRegionFraction = 0.1;
// A jump must stand this many deviations of its slope's noise above the curve on either
// side: a run of noise can make a peak of a few.
constexpr double kProminenceDeviations = 4.0;
// A jump needs this many intervals of the curve before its region: the curve is often steep
// at the start of a run, and a wobble in the first few points is no jump.
constexpr std::size_t kMinIntervalsBefore = 2;
// Points beyond the region on each side that the fit uses: the logarithmic flanks that pin
// the centre.
constexpr std::size_t kFitFlankPoints = 4;
// Above this many points (a densely sampled jump), the fit takes every few points instead.
constexpr std::size_t kMaxFitPoints = 64;
// A weak acid's or base's saturated shape holds from the titration's start to well past its
// EP, and the whole run pins the EP several times better than the jump's region does (the
// buffer's log ratio of acid to salt is anchored where the run began). A fit over the whole
// run, at most this many points, of the saturated shape refined from the region's fit places
// the EP where it...
constexpr std::size_t kMaxWholeRunFitPoints = 256;
// ...describes every point to within about their noise (another jump, a drift or a jump of
// another kind breaks it by far), and lands inside the region's own fit's claim.
constexpr double kMaxWholeRunReducedChiSquare = 2.0;
// The share of the volume before the region that the whole run's fit leaves out.
constexpr double kWholeRunSkippedShare = 0.1;
// An amphoteric EP's whole run (see FitAmphotericJump) reaches this far past it, as a share of
// the EP's volume: short of the next EP, whose own jump the shape leaves out.
constexpr double kAmphotericReach = 0.7;
// The shape is tried only where the points reach this share of the EP's volume past it: a
// few points after the EP cannot tell a buffer there from a weak acid's titrant in excess,
// whose fit leaves its dilution free, while the amphoteric shape's after side is fixed by the
// buffer before, and would pin a weak acid's EP to a wrong place.
constexpr double kAmphotericMinReach = 0.2;
// The fit's standard error is widened to a bound the data can back: a fit of a dozen points
// has few degrees of freedom, whose error has longer tails than a Gaussian's, so four
// standard errors rather than three...
constexpr double kCoverageFactor = 4.0;
// ...and never less than this share of the steepest interval: where one point falls right on
// the inflection the fit can claim a vanishing error that the volume readings do not carry.
constexpr double kMinUncertaintyOfInterval = 0.02;
// A fit whose residuals are this many times the readings' own variance does not describe the
// jump (a shape no titration gives): the parabola, whose claim needs no model, places it.
constexpr double kMaxReducedChiSquare = 100.0;
// The burette's resolution, to which every volume is rounded: its error is one rounding's.
constexpr double kVolumeResolutionMl = 0.001;
// The derivative's parabola vouches for the steepest interval, widened by its neighbours whose
// slope lies within this many deviations of the noise of the difference of two slopes: the
// noise could as well have made one of them the steepest.
constexpr double kRivalDeviations = 3.0;
// A dense, noisy run: where the step is small against the noise, the secant between
// neighbours is all noise. Neighbours are then averaged in groups until the derivative's
// noise is below this share of the minimum slope (the fit still takes the points themselves).
constexpr double kSlopeNoiseShare = 0.5;
// Up to this group size the points themselves are read too (a short tail, a sharp jump that
// a group would smear).
constexpr std::size_t kMaxGroupForFineScale = 8;
// Grouping never leaves fewer groups than this (short runs are not grouped at all).
constexpr std::size_t kMinGroups = 16;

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

// The curve the recognition reads: the points (averaged in groups when dense and noisy) and
// their slopes.
struct Recognition {
    const CurvePoints& raw;
    CurvePoints points;
    std::size_t perGroup = 1;
    double noiseMv = 0.0;       // of one raw reading
    double groupNoiseMv = 0.0;  // of one point of `points`
    FirstDerivative derivative;

    const std::vector<double>& Slope() const { return derivative.slopeMvPerMl; }

    // The curve's slope at interval j seen from a jump on one side (step -1: the jump lies to
    // the right): over j and the interval beyond it, which the noise disturbs less than one
    // interval and the jump's own steep intervals never touch.
    double OutwardSlope(std::size_t j, int step) const {
        const std::vector<double>& v = points.volumeMl;
        const std::vector<double>& e = points.potentialMv;
        const std::size_t first = step < 0 ? (j > 0 ? j - 1 : j) : j;
        const std::size_t last = step < 0 ? j + 1 : std::min(j + 2, points.Size() - 1);
        return (e[last] - e[first]) / (v[last] - v[first]);
    }
};

Recognition Read(const CurvePoints& raw, double noiseMv, std::size_t perGroup) {
    Recognition r{raw, {}, perGroup, noiseMv, noiseMv, {}};
    r.groupNoiseMv = noiseMv / std::sqrt(static_cast<double>(r.perGroup));
    r.points = AveragePoints(raw, r.perGroup);
    r.derivative = ComputeFirstDerivative(r.points);
    return r;
}

// One side of a candidate: the curve's slope there (the least outward slope in the jump's
// direction, 0 where the curve turns the other way) out to a steeper interval or the end of
// the data.
struct Side {
    double baseMvPerMl = 0.0;
    bool fell = false;    // the curve's slope fell to the relative criterion on this side
    bool hitEnd = false;  // the walk reached the end of the data
};

class Candidate {
public:
    Candidate(const Recognition& r, std::size_t peak, double ratio)
        : r_(r),
          peak_(peak),
          extreme_(std::fabs(r.Slope()[peak])),
          direction_(r.Slope()[peak] > 0.0 ? 1.0 : -1.0),
          fallTo_(extreme_ / ratio) {}

    std::size_t Peak() const { return peak_; }
    double Extreme() const { return extreme_; }
    double Direction() const { return direction_; }

    // Walks both sides one interval at a time until each has fallen to the criterion or met
    // a steeper interval: most candidates (noise on a flank) fail within a few intervals.
    // False when a side meets a steeper interval before the slope fell; the right side may
    // also reach the end of the data, which makes an unfinished jump.
    bool Screen(Side* left, Side* right) const {
        Walk l{peak_, -1, *left};
        Walk r{peak_, +1, *right};
        l.side.baseMvPerMl = r.side.baseMvPerMl = extreme_;
        while (!l.done || !r.done) {
            for (Walk* w : {&l, &r}) {
                if (!w->done) {
                    Step(w, true);
                    if (w->done && !w->side.fell && !w->side.hitEnd) {
                        return false;
                    }
                }
            }
        }
        *left = l.side;
        *right = r.side;
        return l.side.fell;
    }

    // The curve's slope on one side: the least out to a steeper interval or the end.
    double Base(int step) const {
        Walk w{peak_, step, Side{extreme_, false, false}};
        while (!w.done) {
            Step(&w, false);
        }
        return w.side.baseMvPerMl;
    }

private:
    struct Walk {
        std::size_t at;
        int step;
        Side side;
        bool done = false;
    };

    // Ties go to the leftmost interval: a steeper one on the left is one as steep.
    void Step(Walk* w, bool screening) const {
        const std::vector<double>& slope = r_.Slope();
        if ((w->step < 0 && w->at == 0) || (w->step > 0 && w->at + 1 >= slope.size())) {
            w->side.hitEnd = true;
            w->done = true;
            return;
        }
        w->at = w->step < 0 ? w->at - 1 : w->at + 1;
        const double along = slope[w->at] * direction_;
        if (along > extreme_ || (w->step < 0 && along == extreme_)) {
            w->done = true;
            return;
        }
        w->side.baseMvPerMl = std::min(w->side.baseMvPerMl,
                                       std::max(0.0, r_.OutwardSlope(w->at, w->step) * direction_));
        if (w->side.baseMvPerMl <= fallTo_) {
            w->side.fell = true;
            // Screening ends here; the curve's slope cannot fall below zero.
            w->done = screening || w->side.baseMvPerMl <= 0.0;
        }
    }

    const Recognition& r_;
    std::size_t peak_;
    double extreme_;
    double direction_;
    double fallTo_;
};

struct Region {
    std::size_t first = 0;  // first interval
    std::size_t last = 0;   // last interval
};

// From the extreme outwards while the slope stays above each side's threshold.
Region JumpRegion(const Recognition& r, const Candidate& c, double leftBase, double rightBase) {
    const std::vector<double>& slope = r.Slope();
    const auto above = [&](std::size_t j, double base) {
        return slope[j] * c.Direction() >= base + kRegionFraction * (c.Extreme() - base);
    };
    Region region{c.Peak(), c.Peak()};
    while (region.first > 0 && above(region.first - 1, leftBase)) {
        --region.first;
    }
    while (region.last + 1 < slope.size() && above(region.last + 1, rightBase)) {
        ++region.last;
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

struct FitOutcome {
    JumpFit fit;
    double steepestIntervalMl = 0.0;  // of the raw points inside the region
};

// Which shape a fit over the whole run refines the region's fit to.
enum class WholeRunShape {
    kSaturated,   // a weak acid or base (FitSaturatedJump)
    kAmphoteric,  // a buffer on both sides (FitAmphotericJump)
    kUnstarted,   // a weak acid or base with no region's fit to start from (FitSaturatedRun)
};

// Fits the jump over the region and its flanks on the raw points (the groups, where the
// recognition used them, are mapped back to their points); the centre is searched inside
// the region. Given the region's fit, fits the whole run's shape from it over the whole run
// instead.
std::optional<FitOutcome> FitRegion(const Recognition& r, const Region& region,
                                    const JumpFit* wholeRunFrom = nullptr,
                                    WholeRunShape shape = WholeRunShape::kSaturated) {
    const CurvePoints& raw = r.raw;
    const std::size_t m = r.perGroup;
    const std::size_t regionFirst = region.first * m;
    const std::size_t regionLast = std::min((region.last + 2) * m - 1, raw.Size() - 1);
    const std::size_t flank = kFitFlankPoints * m;
    const bool wholeRun = wholeRunFrom != nullptr || shape == WholeRunShape::kUnstarted;
    std::size_t firstPoint = regionFirst > flank ? regionFirst - flank : 0;
    if (wholeRun) {
        // The run's first tenth before the region is left out: there the acid's own
        // dissociation sets the potential, which the saturated shape leaves out.
        firstPoint = 0;
        while (firstPoint < regionFirst &&
               raw.volumeMl[firstPoint] < kWholeRunSkippedShare * raw.volumeMl[regionFirst]) {
            ++firstPoint;
        }
    }
    std::size_t lastPoint =
        wholeRun ? raw.Size() - 1 : std::min(regionLast + flank, raw.Size() - 1);
    if (wholeRun && shape == WholeRunShape::kAmphoteric) {
        if (raw.volumeMl.back() < (1.0 + kAmphotericMinReach) * wholeRunFrom->centreMl) {
            return std::nullopt;
        }
        const double reachMl = (1.0 + kAmphotericReach) * wholeRunFrom->centreMl;
        while (lastPoint > regionLast && raw.volumeMl[lastPoint] > reachMl) {
            --lastPoint;
        }
    }
    const std::size_t maxPoints = wholeRun ? kMaxWholeRunFitPoints : kMaxFitPoints;
    // The steepest raw interval in the region: its two points always go into the fit.
    std::size_t steepest = regionFirst;
    double steepestSlope = -1.0;
    for (std::size_t i = regionFirst; i < regionLast; ++i) {
        const double s = std::fabs((raw.potentialMv[i + 1] - raw.potentialMv[i]) /
                                   (raw.volumeMl[i + 1] - raw.volumeMl[i]));
        if (s > steepestSlope) {
            steepestSlope = s;
            steepest = i;
        }
    }
    const std::size_t count = lastPoint - firstPoint + 1;
    const std::size_t stride = (count + maxPoints - 1) / maxPoints;
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    volumeMl.reserve(count / stride + 2);
    potentialMv.reserve(count / stride + 2);
    for (std::size_t i = firstPoint; i <= lastPoint; ++i) {
        const bool onStride = (i > steepest ? i - steepest - 1 : steepest - i) % stride == 0;
        if (onStride || i == steepest || i == steepest + 1) {
            volumeMl.push_back(raw.volumeMl[i]);
            potentialMv.push_back(raw.potentialMv[i]);
        }
    }
    const ReadingErrors errors{r.noiseMv, kVolumeResolutionMl / std::sqrt(12.0)};
    const double centreLowMl = raw.volumeMl[regionFirst];
    // A run stopped at a broad EP may have it anywhere up to the last point, or past it by as
    // much as the region is wide (an estimate, then, not an EP).
    const double centreHighMl = shape == WholeRunShape::kUnstarted
                                    ? 2.0 * raw.volumeMl.back() - raw.volumeMl[regionFirst]
                                    : raw.volumeMl[regionLast];
    std::optional<JumpFit> fit;
    if (!wholeRun) {
        fit = FitJump(volumeMl, potentialMv, centreLowMl, centreHighMl, errors);
    } else if (shape == WholeRunShape::kUnstarted) {
        fit = FitSaturatedRun(volumeMl, potentialMv, centreLowMl, centreHighMl,
                              raw.potentialMv[regionLast] - raw.potentialMv[regionFirst], errors);
    } else if (shape == WholeRunShape::kSaturated) {
        fit = FitSaturatedJump(volumeMl, potentialMv, centreLowMl, centreHighMl, *wholeRunFrom,
                               errors);
    } else {
        fit = FitAmphotericJump(volumeMl, potentialMv, centreLowMl, centreHighMl, *wholeRunFrom,
                                errors);
    }
    if (!fit) {
        return std::nullopt;
    }
    return FitOutcome{*fit, raw.volumeMl[steepest + 1] - raw.volumeMl[steepest]};
}

// What a fit's own errors vouch for: four standard errors of V0, and where the points could
// not tell an even jump from a lopsided one, the other shape's interval too, not only its
// centre.
double ShapeClaimMl(const JumpFit& fit) {
    const double otherShapeMl = fit.shapeSpreadMl > 0.0
                                    ? fit.shapeSpreadMl + kCoverageFactor * fit.otherShapeStdErrorMl
                                    : 0.0;
    return std::max(kCoverageFactor * fit.centreStdErrorMl, otherShapeMl);
}

// The region's fit, or the whole run's where a weak acid's or base's saturated shape holds
// over it (see kMaxWholeRunFitPoints).
std::optional<FitOutcome> FitJumpOf(const Recognition& r, const Region& region) {
    const std::optional<FitOutcome> outcome = FitRegion(r, region);
    if (!outcome) {
        return outcome;
    }
    const JumpFit& own = outcome->fit;
    const double claimMl = ShapeClaimMl(own);
    std::optional<FitOutcome> best;
    for (const WholeRunShape shape : {WholeRunShape::kSaturated, WholeRunShape::kAmphoteric}) {
        std::optional<FitOutcome> whole = FitRegion(r, region, &own, shape);
        if (whole && whole->fit.reducedChiSquare <= kMaxWholeRunReducedChiSquare &&
            std::fabs(whole->fit.centreMl - own.centreMl) <= claimMl &&
            (!best || whole->fit.reducedChiSquare < best->fit.reducedChiSquare)) {
            best = std::move(whole);
        }
    }
    return best ? best : outcome;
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

bool InWindow(const VolumeWindow& window, double volumeMl) {
    return volumeMl >= window.startMl && volumeMl <= window.endMl;
}

bool WantedDirection(JumpDirection direction, double slope) {
    return direction == JumpDirection::kBoth ||
           (direction == JumpDirection::kRising) == (slope > 0.0);
}

// The noise a slope at interval j carries, and whether the jump stands clear of it.
bool StandsOutOfNoise(const Recognition& r, std::size_t j, double prominence) {
    const std::vector<double>& v = r.points.volumeMl;
    const double slopeNoise = std::sqrt(2.0) * r.groupNoiseMv / (v[j + 1] - v[j]);
    return prominence >= kProminenceDeviations * slopeNoise;
}

// The EP where a fit places it, with the fit's claim.
void ApplyFit(const FitOutcome& outcome, Endpoint* endpoint) {
    const JumpFit& fit = outcome.fit;
    endpoint->volumeMl = fit.centreMl;
    endpoint->potentialMv = fit.centreMv;
    endpoint->uncertaintyMl =
        std::max({ShapeClaimMl(fit), kMinUncertaintyOfInterval * outcome.steepestIntervalMl,
                  fit.modelErrorMl});
    endpoint->method = EndpointMethod::kJumpFit;
    endpoint->lopsided = fit.lopsided;
    endpoint->shapeUndecided = fit.shapeSpreadMl > 0.0;
}

Endpoint Locate(const Recognition& r, const EndpointOptions& options, std::size_t peak,
                const Region& region, double jumpMv) {
    const Vertex vertex = DerivativeVertex(r.points, r.derivative, peak);
    Endpoint endpoint;
    endpoint.volumeMl = vertex.volumeMl;
    endpoint.potentialMv = InterpolatedPotentialMv(r.points, peak, vertex.volumeMl);
    endpoint.slopeMvPerMl = vertex.slopeMvPerMl;
    endpoint.jumpMv = jumpMv;
    endpoint.uncertaintyMl =
        ParabolaUncertaintyMl(r.points, r.Slope(), peak, vertex.volumeMl, r.groupNoiseMv);
    endpoint.method = EndpointMethod::kDerivativeParabola;
    if (options.method == EndpointMethod::kJumpFit) {
        if (const std::optional<FitOutcome> outcome = FitJumpOf(r, region);
            outcome && (outcome->fit.amplitudeMv > 0.0) == (jumpMv > 0.0) &&
            outcome->fit.reducedChiSquare <= kMaxReducedChiSquare) {
            ApplyFit(*outcome, &endpoint);
        }
    }
    return endpoint;
}

// A run stopped a few points past a broad EP, which the region's fit may not place inside the
// points: the saturated shape over the whole run, started from a grid, where it describes
// every point about as well as over a run that goes on past the EP.
std::optional<FitOutcome> FitStoppedRun(const Recognition& r, const Region& region, double jumpMv) {
    std::optional<FitOutcome> run = FitRegion(r, region, nullptr, WholeRunShape::kUnstarted);
    if (run && run->fit.reducedChiSquare <= kMaxWholeRunReducedChiSquare &&
        (run->fit.amplitudeMv > 0.0) == (jumpMv > 0.0)) {
        return run;
    }
    return std::nullopt;
}

// The stopped run's fit, made once per recognition: the noise makes several candidates on a
// broad jump's last stretch, and the whole run's fit hardly depends on where each one's region
// begins.
struct StoppedRunFit {
    bool made = false;
    double jumpMv = 0.0;
    std::optional<FitOutcome> fit;

    const std::optional<FitOutcome>& For(const Recognition& r, const Region& region,
                                         double candidateJumpMv) {
        if (!made || (jumpMv > 0.0) != (candidateJumpMv > 0.0)) {
            fit = FitStoppedRun(r, region, candidateJumpMv);
            jumpMv = candidateJumpMv;
            made = true;
        }
        return fit;
    }
};

// A run stopped a few points past a broad EP: the region's fit (where the slope has passed its
// extreme) and the whole run's from a grid. Where both place it, the one with the smaller claim
// is taken, and its claim must reach the other's centre, else it spans both intervals (the
// region's fit on a short tail can sit in a noise valley, with a claim far too small). The
// caller keeps it as an EP where its claim lies inside the points.
Endpoint LocateStopped(const Recognition& r, const EndpointOptions& options, std::size_t peak,
                       const Region& region, double jumpMv, StoppedRunFit* stoppedRun) {
    Endpoint endpoint;
    if (peak + 1 < r.Slope().size()) {
        endpoint = Locate(r, options, peak, region, jumpMv);
    } else {
        endpoint.slopeMvPerMl = r.Slope()[peak];
        endpoint.jumpMv = jumpMv;
    }
    const std::optional<FitOutcome>& run = stoppedRun->For(r, region, jumpMv);
    if (!run) {
        return endpoint;
    }
    Endpoint fromRun = endpoint;
    ApplyFit(*run, &fromRun);
    if (endpoint.method != EndpointMethod::kJumpFit) {
        return fromRun;
    }
    const double apartMl = std::fabs(fromRun.volumeMl - endpoint.volumeMl);
    Endpoint& closer = fromRun.uncertaintyMl < endpoint.uncertaintyMl ? fromRun : endpoint;
    const Endpoint& other = &closer == &fromRun ? endpoint : fromRun;
    if (apartMl > closer.uncertaintyMl) {
        closer.uncertaintyMl = apartMl + other.uncertaintyMl;
    }
    return closer;
}

// The jump still under way at the end of the run, if one is: its slope, and its EP where a fit
// placed it (estimate, if any).
UnfinishedJump Unfinished(const Recognition& r, std::size_t peak, const Region& region,
                          const Endpoint* estimate) {
    UnfinishedJump jump;
    jump.startMl = r.points.volumeMl[region.first];
    jump.lastVolumeMl = r.raw.volumeMl.back();
    jump.slopeMvPerMl = r.Slope()[peak];
    if (estimate) {
        jump.estimateMl = estimate->volumeMl;
        jump.estimateUncertaintyMl = estimate->uncertaintyMl;
    }
    return jump;
}

// The region's fit of a jump under way, where the slope has passed its extreme inside the data
// (for the unfinished jump's estimate where the EPs themselves are placed by the parabola).
std::optional<Endpoint> RegionEstimate(const Recognition& r, std::size_t peak,
                                       const Region& region) {
    if (peak + 1 >= r.Slope().size()) {
        return std::nullopt;
    }
    const std::optional<FitOutcome> outcome = FitJumpOf(r, region);
    if (!outcome || (outcome->fit.amplitudeMv > 0.0) != (r.Slope()[peak] > 0.0)) {
        return std::nullopt;
    }
    Endpoint fitted;
    ApplyFit(*outcome, &fitted);
    return fitted;
}

// The curve's slope beside a region, over the flank points beyond its edge point `edge`.
double FlankSlope(const Recognition& r, std::size_t edge, int step) {
    const std::size_t last = r.points.Size() - 1;
    const std::size_t other = step < 0 ? (edge > kFitFlankPoints ? edge - kFitFlankPoints : 0)
                                       : std::min(edge + kFitFlankPoints, last);
    if (other == edge) {
        return 0.0;
    }
    const std::vector<double>& v = r.points.volumeMl;
    const std::vector<double>& e = r.points.potentialMv;
    return (e[other] - e[edge]) / (v[other] - v[edge]);
}

// A jump the recognition found, and the volumes its region spans.
struct Found {
    Endpoint endpoint;
    double fromMl = 0.0;
    double toMl = 0.0;
};

// Every jump the recognition finds, in rising volume, and the one under way at the end.
std::vector<Found> Recognize(const Recognition& r, const EndpointOptions& options,
                             std::optional<UnfinishedJump>* unfinished) {
    std::vector<Found> found;
    const auto keep = [&](const Endpoint& endpoint, const Region& region) {
        found.push_back(
            {endpoint, r.points.volumeMl[region.first], r.points.volumeMl[region.last + 1]});
    };
    const std::vector<double>& slope = r.Slope();
    if (slope.size() < 3) {
        return found;
    }
    StoppedRunFit stoppedRun;
    for (std::size_t peak = 1; peak < slope.size(); ++peak) {
        const double extreme = std::fabs(slope[peak]);
        // A steeper neighbour ends the candidate (of equal ones, the first is the candidate).
        if (extreme < options.minSlopeMvPerMl || extreme == 0.0 ||
            extreme <= std::fabs(slope[peak - 1]) ||
            (peak + 1 < slope.size() && extreme < std::fabs(slope[peak + 1])) ||
            !WantedDirection(options.direction, slope[peak])) {
            continue;
        }
        if (!StandsOutOfNoise(r, peak, extreme)) {
            continue;  // not even above a flat curve by more than its noise
        }
        const Candidate candidate(r, peak, options.minSlopeRatio);
        Side left;
        Side right;
        if (!candidate.Screen(&left, &right)) {
            continue;  // a wobble on a steeper stretch, or a jump under way when the run began
        }
        const double leftBase = candidate.Base(-1);
        const double rightBase = right.fell ? candidate.Base(+1) : right.baseMvPerMl;
        const Region region = JumpRegion(r, candidate, leftBase, rightBase);
        if (region.first < kMinIntervalsBefore) {
            continue;  // too close to the start to tell a jump from the run's own steep start
        }
        const double jumpMv =
            r.points.potentialMv[region.last + 1] - r.points.potentialMv[region.first];
        // What the jump adds to the curve's own slope across its region: a straight stretch
        // changes the potential too, and noise on it is no jump.
        const double widthMl = r.points.volumeMl[region.last + 1] - r.points.volumeMl[region.first];
        const double leftFlank = FlankSlope(r, region.first, -1) * candidate.Direction();
        const double rightFlank =
            right.fell ? FlankSlope(r, region.last + 1, +1) * candidate.Direction() : leftFlank;
        const double ownMv = std::max(0.0, 0.5 * (leftFlank + rightFlank)) * widthMl;
        const double prominence = extreme - std::max(leftBase, right.fell ? rightBase : 0.0);
        if (std::fabs(jumpMv) - ownMv < options.minJumpMv ||
            !StandsOutOfNoise(r, peak, prominence)) {
            continue;
        }
        if (!right.fell) {
            // A run stopped a few points past a broad EP: the slope has not fallen to the
            // criterion (three points past a broad EP it has hardly begun to, by less than its
            // noise), and the fits' claim says whether the points pin the EP: it is one where
            // the claim lies inside the points.
            if (options.method == EndpointMethod::kJumpFit) {
                const Endpoint endpoint =
                    LocateStopped(r, options, peak, region, jumpMv, &stoppedRun);
                const bool fitted = endpoint.method == EndpointMethod::kJumpFit;
                if (fitted && endpoint.volumeMl + endpoint.uncertaintyMl < r.raw.volumeMl.back()) {
                    keep(endpoint, region);
                    continue;
                }
                // Where neither fit could place it, no estimate: the region's fit is not made
                // again for one.
                *unfinished = Unfinished(r, peak, region, fitted ? &endpoint : nullptr);
                continue;
            }
            const std::optional<Endpoint> estimate = RegionEstimate(r, peak, region);
            *unfinished = Unfinished(r, peak, region, estimate ? &*estimate : nullptr);
            continue;
        }
        // The right side fell, so it walked at least one interval: peak + 1 is inside.
        keep(Locate(r, options, peak, region, jumpMv), region);
    }
    return found;
}

// Names the EPs found by the options' windows or count, and notes the rest.
void Number(std::vector<Endpoint> found, const EndpointOptions& options,
            EndpointAnalysis* analysis) {
    if (options.window) {
        std::erase_if(found,
                      [&](const Endpoint& ep) { return !InWindow(*options.window, ep.volumeMl); });
    }
    std::vector<Endpoint>& kept = analysis->endpoints;
    if (!options.endpointWindows.empty()) {
        std::vector<bool> used(found.size(), false);
        for (std::size_t n = 0; n < options.endpointWindows.size(); ++n) {
            const VolumeWindow& window = options.endpointWindows[n];
            std::size_t best = found.size();
            for (std::size_t i = 0; i < found.size(); ++i) {
                if (!used[i] && InWindow(window, found[i].volumeMl) &&
                    (best == found.size() ||
                     std::fabs(found[i].slopeMvPerMl) > std::fabs(found[best].slopeMvPerMl))) {
                    best = i;
                }
            }
            const int number = static_cast<int>(n) + 1;
            if (best == found.size()) {
                analysis->notes.missing.push_back({number, window});
                continue;
            }
            used[best] = true;
            found[best].number = number;
            kept.push_back(found[best]);
        }
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!used[i]) {
                analysis->notes.unused.push_back(found[i]);
            }
        }
        std::sort(kept.begin(), kept.end(),
                  [](const Endpoint& a, const Endpoint& b) { return a.number < b.number; });
        return;
    }
    const auto expected = static_cast<std::size_t>(std::max(0, options.expectedCount));
    if (expected > 0 && found.size() > expected) {
        // The largest jumps are the titration's; the rest are noted, not numbered.
        std::vector<std::size_t> order(found.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return std::fabs(found[a].jumpMv) > std::fabs(found[b].jumpMv);
        });
        std::vector<bool> keep(found.size(), false);
        for (std::size_t i = 0; i < expected; ++i) {
            keep[order[i]] = true;
        }
        for (std::size_t i = 0; i < found.size(); ++i) {
            (keep[i] ? kept : analysis->notes.unused).push_back(found[i]);
        }
    } else {
        kept = std::move(found);
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        kept[i].number = static_cast<int>(i) + 1;
    }
    for (std::size_t n = kept.size(); n < expected; ++n) {
        analysis->notes.missing.push_back({static_cast<int>(n) + 1, std::nullopt});
    }
}

// The points themselves find every jump that stands out of their noise, placed as sharply as
// the points allow; where the points are dense and noisy, groups of them find the gentle
// jumps besides (a jump both find is taken from the points).
std::vector<Endpoint> RecognizeAtTwoScales(const CurvePoints& points, double noiseMv,
                                           const EndpointOptions& options,
                                           std::optional<UnfinishedJump>* unfinished) {
    const std::size_t perGroup =
        PointsPerGroup(points.Size(), noiseMv, MedianSpacingMl(points), options.minSlopeMvPerMl);
    // Where the groups are large the points are dense: the groups see every jump, and the fit
    // places it on the points themselves.
    std::vector<Found> fine;
    if (perGroup <= kMaxGroupForFineScale) {
        fine = Recognize(Read(points, noiseMv, 1), options, unfinished);
    }
    if (perGroup > 1) {
        std::optional<UnfinishedJump> coarseUnfinished;
        const std::vector<Found> coarse =
            Recognize(Read(points, noiseMv, perGroup), options, &coarseUnfinished);
        const auto seenFine = [&](double fromMl, double toMl) {
            return std::any_of(fine.begin(), fine.end(), [&](const Found& f) {
                return f.endpoint.volumeMl >= fromMl && f.endpoint.volumeMl <= toMl;
            });
        };
        const std::size_t fineCount = fine.size();
        for (const Found& c : coarse) {
            if (!seenFine(c.fromMl, c.toMl)) {
                fine.push_back(c);
            }
        }
        if (fine.size() != fineCount) {
            std::sort(fine.begin(), fine.end(), [](const Found& a, const Found& b) {
                return a.endpoint.volumeMl < b.endpoint.volumeMl;
            });
        }
        if (!*unfinished && coarseUnfinished &&
            (fine.empty() || fine.back().endpoint.volumeMl < coarseUnfinished->startMl)) {
            *unfinished = coarseUnfinished;
        }
    }
    std::vector<Endpoint> endpoints;
    endpoints.reserve(fine.size());
    for (const Found& f : fine) {
        endpoints.push_back(f.endpoint);
    }
    return endpoints;
}

void RecognizeInto(const CurvePoints& measured, const EndpointOptions& options,
                   EndpointAnalysis* analysis) {
    if (!EndpointOptionsError(options).empty()) {
        return;
    }
    EndpointNotes& notes = analysis->notes;
    notes.noiseMv = EstimateNoiseMv(measured);
    CurvePoints kept;
    const CurvePoints* points = &measured;
    if (options.rejectOutliers) {
        const std::vector<std::size_t> outliers = FindOutliers(measured, notes.noiseMv);
        for (const std::size_t i : outliers) {
            notes.outliers.push_back({measured.volumeMl[i], measured.potentialMv[i]});
        }
        if (!outliers.empty()) {
            kept = WithoutPoints(measured, outliers);
            points = &kept;
        }
    }
    std::vector<Endpoint> found;
    if (points->Size() >= 4) {
        found = RecognizeAtTwoScales(*points, notes.noiseMv, options, &notes.unfinished);
    }
    Number(std::move(found), options, analysis);
}

}  // namespace

std::string EndpointOptionsError(const EndpointOptions& options) {
    if (!std::isfinite(options.minSlopeMvPerMl) || options.minSlopeMvPerMl < 0.0) {
        return "The minimum slope must be a number of mV/ml, zero or more.";
    }
    if (!std::isfinite(options.minJumpMv) || options.minJumpMv < 0.0) {
        return "The minimum jump must be a number of mV, zero or more.";
    }
    if (!std::isfinite(options.minSlopeRatio) || options.minSlopeRatio < 1.0) {
        return "The slope ratio must be a number, 1 or more.";
    }
    if (options.expectedCount < 0) {
        return "The expected number of EPs must be zero or more.";
    }
    if (!options.endpointWindows.empty() && options.expectedCount != 0 &&
        static_cast<std::size_t>(options.expectedCount) != options.endpointWindows.size()) {
        return "The expected number of EPs differs from the number of EP windows.";
    }
    auto windows = options.endpointWindows;
    if (options.window) {
        windows.push_back(*options.window);
    }
    for (const VolumeWindow& window : windows) {
        if (!std::isfinite(window.startMl) || !std::isfinite(window.endMl)) {
            return "The volume window needs a start and an end in ml.";
        }
        if (window.endMl < window.startMl) {
            return "The volume window ends before it starts.";
        }
    }
    return {};
}

EndpointAnalysis AnalyzeEndpoints(std::span<const double> volumeMl,
                                  std::span<const double> potentialMv,
                                  const EndpointOptions& options) {
    EndpointAnalysis analysis;
    analysis.notes.backwardSteps = BackwardSteps(volumeMl, potentialMv);
    RecognizeInto(CleanCurve(volumeMl, potentialMv), options, &analysis);
    return analysis;
}

std::vector<Endpoint> FindEndpoints(const CurvePoints& measured, const EndpointOptions& options) {
    EndpointAnalysis analysis;
    RecognizeInto(measured, options, &analysis);
    return std::move(analysis.endpoints);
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
