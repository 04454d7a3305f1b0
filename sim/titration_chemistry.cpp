#include "sim/titration_chemistry.h"

#include <cmath>

namespace {

// The bracket's width in pH when the bisection stops: well below what anyone reads.
constexpr double kPhTolerance = 1e-13;
// Enough halvings for any bracket the chemistry can give; a guard against NaN input.
constexpr int kMaxHalvings = 200;

int ProtonsPerAcid(SampleKind kind) {
    return kind == SampleKind::Diprotic ? 2 : 1;
}

// The strong acid's balance [H+] + base = acid + Kw / [H+] has a closed form; the root is
// taken in the form that does not cancel.
double StrongAcidPh(double acid, double base) {
    const double excessAcid = acid - base;
    const double root = std::sqrt(excessAcid * excessAcid + 4.0 * kWaterIonProduct);
    const double hydrogen = excessAcid >= 0.0 ? (excessAcid + root) / 2.0
                                              : 2.0 * kWaterIonProduct / (root - excessAcid);
    return -std::log10(hydrogen);
}

// The negative charge the acid's anions carry per mole of acid, at a given [H+].
class AnionCharge {
public:
    explicit AnionCharge(const TitrationChemistry& chemistry)
        : diprotic_(chemistry.kind == SampleKind::Diprotic),
          k1_(std::pow(10.0, -chemistry.pKa1)),
          k2_(std::pow(10.0, -chemistry.pKa2)) {}

    double PerMol(double hydrogen) const {
        if (!diprotic_) {
            return k1_ / (hydrogen + k1_);
        }
        const double k12 = k1_ * k2_;
        return (k1_ * hydrogen + 2.0 * k12) / (hydrogen * hydrogen + k1_ * hydrogen + k12);
    }

private:
    bool diprotic_;
    double k1_;
    double k2_;
};

// Bisection on log10[H+]: the charge balance's surplus of positive charge grows with [H+],
// so one sign change lies inside the bracket, whatever the volume.
double WeakAcidPh(const TitrationChemistry& chemistry, double acid, double base) {
    const AnionCharge anions(chemistry);
    const auto positiveSurplus = [&](double hydrogen) {
        return hydrogen + base - kWaterIonProduct / hydrogen - acid * anions.PerMol(hydrogen);
    };
    // Below: [OH-] alone outweighs everything positive. Above: [H+] alone outweighs every
    // anion the acid can give.
    const double protons = ProtonsPerAcid(chemistry.kind) * acid;
    double lowLog = std::log10(kWaterIonProduct / (2.0 * (base + 1.0)));
    double highLog = std::log10(2.0 * (protons + 1.0));
    for (int i = 0; i < kMaxHalvings && highLog - lowLog > kPhTolerance; ++i) {
        const double midLog = (lowLog + highLog) / 2.0;
        if (positiveSurplus(std::pow(10.0, midLog)) < 0.0) {
            lowLog = midLog;
        } else {
            highLog = midLog;
        }
    }
    return -(lowLog + highLog) / 2.0;
}

}  // namespace

double EquilibriumPh(const TitrationChemistry& chemistry, double titrantMl) {
    const double totalMl = chemistry.sampleVolumeMl + titrantMl;
    const double acid = chemistry.acidMolPerL * chemistry.sampleVolumeMl / totalMl;
    const double base = chemistry.baseMolPerL * titrantMl / totalMl;
    if (chemistry.kind == SampleKind::Strong) {
        return StrongAcidPh(acid, base);
    }
    return WeakAcidPh(chemistry, acid, base);
}

std::vector<double> EquivalenceVolumesMl(const TitrationChemistry& chemistry) {
    const double firstMl = chemistry.acidMolPerL * chemistry.sampleVolumeMl / chemistry.baseMolPerL;
    std::vector<double> volumesMl;
    for (int protons = 1; protons <= ProtonsPerAcid(chemistry.kind); ++protons) {
        volumesMl.push_back(protons * firstMl);
    }
    return volumesMl;
}

double EquivalenceVolumeMl(const TitrationChemistry& chemistry) {
    return EquivalenceVolumesMl(chemistry).front();
}

double NernstSlopeMvPerPh(double temperatureC) {
    // The ratio first: at the reference temperature it is exactly 1.
    const double ratio =
        (temperatureC + kKelvinAtZeroCelsius) / (kNernstReferenceC + kKelvinAtZeroCelsius);
    return kNernstSlopeMvPerPh * ratio;
}

double ElectrodeSlopeMvPerPh(const TitrationChemistry& chemistry) {
    return NernstSlopeMvPerPh(chemistry.temperatureC) * (chemistry.slopePercent / 100.0);
}

double PotentialMvAtPh(const TitrationChemistry& chemistry, double ph) {
    return chemistry.e0Mv - ElectrodeSlopeMvPerPh(chemistry) * ph;
}

double EquilibriumPotentialMv(const TitrationChemistry& chemistry, double titrantMl) {
    return PotentialMvAtPh(chemistry, EquilibriumPh(chemistry, titrantMl));
}
