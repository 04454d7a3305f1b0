#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Titration curves made to order for the analysis tests.

struct SampledCurve {
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
};

// potentialMvAt(v) at startMl, startMl + stepMl, ... up to endMl, plus seeded Gaussian noise.
template <class PotentialAt>
SampledCurve SampleCurve(const PotentialAt& potentialMvAt, double startMl, double endMl,
                         double stepMl, double noiseMv = 0.0, std::uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    SampledCurve curve;
    for (int i = 0;; ++i) {
        const double volumeMl = startMl + i * stepMl;  // no running sum: no drift
        if (volumeMl > endMl + 1e-9) {
            break;
        }
        curve.volumeMl.push_back(volumeMl);
        curve.potentialMv.push_back(potentialMvAt(volumeMl) + noiseMv * noise(random));
    }
    return curve;
}

// The shape of a titration jump near its equivalence point: a Nernstian electrode (25.7 mV
// per e-fold) over an excess that changes sign at centreMl. Falling for a positive
// steepness, as a base added to an acid gives.
inline double JumpMv(double volumeMl, double centreMl, double steepnessPerMl,
                     double amplitudeMv = 25.7) {
    return -amplitudeMv * std::asinh(steepnessPerMl * (volumeMl - centreMl));
}
