// How far past its target a run to an endpoint stops, on the simulator's chemistry with
// noisy readings: the dose choice alone (each dose rounded to the burette's 0.001 ml, each
// reading the equilibrium potential plus Gaussian noise), against the volume that reaches the
// target by bisection on the exact balance. Prints one line per sample and noise, and every
// run that stopped more than one minimum dose past that volume. docs/endpoints.md quotes it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "analysis/endpoint_dose.h"
#include "sim/titration_chemistry.h"

namespace {

// For each noise level and sample, main turns the target pH into a potential, finds the exact
// volume for it with TargetVolumeMl, and then simulates 30 runs: three largest doses, two smallest
// doses and five seeds. Within a run the dose choice sees only the volumes and noisy readings
// gathered so far; the exact volume serves only to judge where the run ended. The seeds are fixed,
// so a repeated run of the program draws the same noise. The results are printed and do not affect
// the exit code.
struct Sample {
    const char* name;
    SampleKind kind;
    double pKa1, pKa2;
    double targetPh;
};

constexpr Sample kSamples[] = {
    {"strong, pH 4", SampleKind::Strong, 4.76, 9.0, 4.0},
    {"strong, pH 7", SampleKind::Strong, 4.76, 9.0, 7.0},
    {"strong, pH 8.2", SampleKind::Strong, 4.76, 9.0, 8.2},
    {"strong, pH 10", SampleKind::Strong, 4.76, 9.0, 10.0},
    {"acetic, pH 8.2", SampleKind::Weak, 4.76, 9.0, 8.2},
    {"acetic, pH 9", SampleKind::Weak, 4.76, 9.0, 9.0},
    {"pKa 7, pH 8.2", SampleKind::Weak, 7.0, 9.0, 8.2},
    {"diprotic, pH 4.5", SampleKind::Diprotic, 2.0, 7.0, 4.5},
    {"diprotic, pH 8.2", SampleKind::Diprotic, 2.0, 6.0, 8.2},
    {"carbonate, pH 8.3", SampleKind::Carbonate, 4.76, 9.0, 8.3},
    {"carbonate, pH 4.5", SampleKind::Carbonate, 4.76, 9.0, 4.5},
    {"carbonate, pH 4.3", SampleKind::Carbonate, 4.76, 9.0, 4.3},
};
constexpr double kMaxDosesMl[] = {1.0, 5.0, 10.0};
constexpr double kMinDosesMl[] = {0.01, 0.05};
constexpr double kNoisesMv[] = {0.0, 0.3, 1.0};
// At 0.0 mV the seed has no effect, so each pair of dose limits counts five identical runs there.
constexpr int kSeeds = 5;
// A run that reaches this many doses without stopping is not counted as within.
constexpr int kMaxDoses = 1000;

// Bisection needs a potential that moves one way between 0 and 200 ml and a target inside that
// span; for a target outside it, the result closes in on one end.
double TargetVolumeMl(const TitrationChemistry& chemistry, double targetMv) {
    const bool rising =
        EquilibriumPotentialMv(chemistry, 200.0) > EquilibriumPotentialMv(chemistry, 0.0);
    double lowMl = 0.0;
    double highMl = 200.0;
    for (int i = 0; i < 200; ++i) {
        const double middleMl = (lowMl + highMl) / 2.0;
        // Works for both directions: on a falling curve with the potential at 100 ml still above
        // the target, both sides are false, so the target lies further on and lowMl becomes 100.
        if ((EquilibriumPotentialMv(chemistry, middleMl) < targetMv) == rising) {
            lowMl = middleMl;
        } else {
            highMl = middleMl;
        }
    }
    return (lowMl + highMl) / 2.0;
}

}  // namespace

int main() {
    for (const double noiseMv : kNoisesMv) {
        for (const Sample& sample : kSamples) {
            TitrationChemistry chemistry;
            chemistry.kind = sample.kind;
            chemistry.pKa1 = sample.pKa1;
            chemistry.pKa2 = sample.pKa2;
            const double targetMv = PotentialMvAtPh(chemistry, sample.targetPh);
            const double targetMl = TargetVolumeMl(chemistry, targetMv);
            int runs = 0;
            int within = 0;
            // Starts at the cap so that the first run replaces it.
            int fewestDoses = kMaxDoses;
            int mostDoses = 0;
            for (const double maxDoseMl : kMaxDosesMl) {
                for (const double minDoseMl : kMinDosesMl) {
                    for (int seed = 1; seed <= kSeeds; ++seed) {
                        std::mt19937 random(static_cast<unsigned>(seed));
                        // A unit distribution scaled by noiseMv, because a standard deviation of
                        // zero is not allowed. Runs with the same seed also draw the same sequence
                        // at each noise level.
                        std::normal_distribution<double> noise(0.0, 1.0);
                        const auto readMv = [&](double v) {
                            return EquilibriumPotentialMv(chemistry, v) + noiseMv * noise(random);
                        };
                        EndpointDoseOptions options;
                        options.targetMv = targetMv;
                        options.minDoseMl = minDoseMl;
                        options.maxDoseMl = maxDoseMl;
                        std::vector<double> volumeMl = {0.0};
                        std::vector<double> potentialMv = {readMv(0.0)};
                        // The direction comes from the first noisy reading and is set once, before
                        // any dose.
                        options.direction = DirectionToTarget(potentialMv[0], targetMv);
                        int doses = 0;
                        for (; doses < kMaxDoses; ++doses) {
                            const double doseMl =
                                *NextEndpointDoseMl(volumeMl, potentialMv, options);
                            // Exactly zero is the signal to stop; the break skips the increment,
                            // so doses counts only those delivered.
                            if (doseMl == 0.0) {
                                break;
                            }
                            // Rounded to the burette's step, so 0.01234 ml becomes 12.34, then 12,
                            // then 0.012 ml. The next reading is taken at the volume really dosed.
                            volumeMl.push_back(volumeMl.back() +
                                               std::round(doseMl * 1000.0) / 1000.0);
                            potentialMv.push_back(readMv(volumeMl.back()));
                        }
                        ++runs;
                        fewestDoses = std::min(fewestDoses, doses);
                        mostDoses = std::max(mostDoses, doses);
                        const double pastMl = volumeMl.back() - targetMl;
                        // The test is one-sided: with a minimum dose of 0.05 ml, ending 0.04 ml
                        // past counts as within and 0.06 ml is printed, while a run that stops
                        // short has a negative pastMl and also counts. The 1e-9 absorbs rounding
                        // left by summing the doses.
                        if (doses < kMaxDoses && pastMl <= minDoseMl + 1e-9) {
                            ++within;
                        } else {
                            std::printf(
                                "  past: %s, noise %.1f mV, doses %.2f to %.2f ml, seed "
                                "%d: %.3f ml, %.4f ml past\n",
                                sample.name, noiseMv, maxDoseMl, minDoseMl, seed, volumeMl.back(),
                                pastMl);
                        }
                    }
                }
            }
            std::printf("%-18s noise %.1f mV: %d of %d within one minimum dose, %d to %d doses\n",
                        sample.name, noiseMv, within, runs, fewestDoses, mostDoses);
        }
    }
    return 0;
}
