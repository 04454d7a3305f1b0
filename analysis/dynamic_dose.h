#pragma once
#include <optional>
#include <span>
#include <string>

// The next dose of a dynamic titration: small where the potential moves fast, large where
// it hardly moves, so the points fall about evenly along the curve and crowd at the jump.
//
// The rule: the dose that would move the potential by the target step at the slope of the
// last points, clamped to [minDoseMl, maxDoseMl], and never more than maxGrowth times the
// last dose. The growth limit matters just past the jump: the curve is flat again there, but
// a sudden maximum dose would step over a second EP close behind, and on a noisy flat stretch
// one quiet interval should not send the burette to the maximum at once.
//
// Whether the run has passed its EPs is FindEndpoints' job: it reports an EP only once the
// jump is over, so "stop n doses after the k-th EP" counts FindEndpoints' answer.

struct DynamicDoseOptions {
    double targetStepMv = 10.0;
    double minDoseMl = 0.01;
    double maxDoseMl = 0.5;
    double maxGrowth = 2.0;  // the next dose at most this many times the last
};

// Empty when the options are usable, else why not.
std::string DynamicDoseOptionsError(const DynamicDoseOptions& options);

// The start dose, before two points give a slope: the geometric mean of the minimum and the
// maximum, half way between them on the scale that the doses span. Instruments start
// moderately and follow the curve from there; neither the smallest dose (slow on the flat
// start every titration has) nor the largest (blind to a sample that starts near its EP).
double StartDoseMl(const DynamicDoseOptions& options);

// From the points so far (untidy input is cleaned as for the analysis). Empty when the
// options fail DynamicDoseOptionsError.
std::optional<double> NextDoseMl(std::span<const double> volumeMl,
                                 std::span<const double> potentialMv,
                                 const DynamicDoseOptions& options = {});
