#pragma once
#include <optional>
#include <span>
#include <string>

#include "analysis/ph_calibration.h"

// The next dose of a titration to a set potential or pH (total acidity to pH 8.2, alkalinity
// to pH 4.5): large while the target is far, shrinking as it nears, none once it is reached.
//
// The rule: the volume still needed is estimated from the last points, and a fraction of it
// is dosed, between minDoseMl and maxDoseMl, at most maxGrowth times the last dose (while a
// jump is ahead, no more than the last dose), and never more than the estimate plus one
// minimum dose. Two estimates, the smaller wins:
// - the straight line: the distance to the target over the recent slope (the steeper of the
//   last interval and the last two together);
// - the jump ahead: while the slope grows from one interval to the next, its inverse is
//   carried on as a straight line (or, over three intervals that bend, a parabola) to where
//   it reaches zero, the steepest point of the jump the curve is running into. Near an equivalence
//   point the slope grows as 1 / (Veq - V), so this lands on Veq itself, and the potential as the
//   logarithm of Veq - V: the volume to the target follows from that, where the straight line,
//   blind to the curve's bend, would step over the target or the whole jump in one dose. A target
//   beyond the jump is approached by halving the distance to the jump and crossed with minimum
//   doses.

// A target within this much before the reading counts as reached; 1 mV is 0.017 pH at the
// Nernst slope, below what a pH meter shows.
inline constexpr double kEndpointToleranceMv = 1.0;

// Which way the potential goes from the start to the target.
enum class EndpointDirection { kRising, kFalling };

struct EndpointDoseOptions {
    double targetMv = 0.0;
    EndpointDirection direction = EndpointDirection::kRising;
    double minDoseMl = 0.01;
    double maxDoseMl = 1.0;
    double toleranceMv = kEndpointToleranceMv;
    // The share of the estimated volume still needed that one dose gives: at a half, a wrong
    // estimate must be twice too large before a dose passes the target.
    double fraction = 0.5;
    double maxGrowth = 2.0;  // the next dose at most this many times the last
};

// Empty when the options are usable, else why not.
std::string EndpointDoseOptionsError(const EndpointDoseOptions& options);

// The target's side of the start potential; a target at the start counts as rising.
EndpointDirection DirectionToTarget(double startMv, double targetMv);

// Whether a reading is at the target (within the tolerance before it) or past it.
bool AtOrPastTarget(double potentialMv, const EndpointDoseOptions& options);

// From the points so far (cleaned as for the analysis), the last one the settled reading now:
// the dose in ml, 0 when the last point is at or past the target. Before two points give a
// slope, the geometric mean of the minimum and the maximum. Empty when the options fail
// EndpointDoseOptionsError or there is no point.
std::optional<double> NextEndpointDoseMl(std::span<const double> volumeMl,
                                         std::span<const double> potentialMv,
                                         const EndpointDoseOptions& options);

// The potential at which an accepted calibration reads ph, the pH target as the run sees it;
// empty for a calibration that reads no pH (none, refused, or outside its limits).
std::optional<double> PotentialMvForPh(const PhCalibration& calibration, double ph);
