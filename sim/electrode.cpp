#include "sim/electrode.h"

#include <algorithm>
#include <cmath>

namespace {

// Fine enough that the curve through a dose is smooth, coarse enough that a long idle gap
// costs little; the exponential step is exact for a constant target, so it is always stable.
constexpr double kStepsPerTau = 20.0;
constexpr int kMaxSteps = 100000;

}  // namespace

double EquilibriumPh(const TitrationChemistry& chemistry, double titrantMl) {
    const double totalMl = chemistry.sampleVolumeMl + titrantMl;
    const double acid = chemistry.acidMolPerL * chemistry.sampleVolumeMl / totalMl;
    const double base = chemistry.baseMolPerL * titrantMl / totalMl;
    // [H+] + base = acid + Kw / [H+]; the root is taken in the form that does not cancel.
    const double excessAcid = acid - base;
    const double root = std::sqrt(excessAcid * excessAcid + 4.0 * kWaterIonProduct);
    const double hydrogen = excessAcid >= 0.0 ? (excessAcid + root) / 2.0
                                              : 2.0 * kWaterIonProduct / (root - excessAcid);
    return -std::log10(hydrogen);
}

double EquilibriumPotentialMv(const TitrationChemistry& chemistry, double titrantMl) {
    return chemistry.e0Mv - kNernstSlopeMvPerPh * EquilibriumPh(chemistry, titrantMl);
}

double EquivalenceVolumeMl(const TitrationChemistry& chemistry) {
    return chemistry.acidMolPerL * chemistry.sampleVolumeMl / chemistry.baseMolPerL;
}

SimElectrode::SimElectrode(const TitrationChemistry& chemistry, double tauS, double noiseMv,
                           std::uint32_t seed)
    : chemistry_(chemistry),
      tauS_(tauS),
      noiseMv_(noiseMv),
      random_(seed),
      lastMv_(EquilibriumPotentialMv(chemistry, 0.0)) {}

void SimElectrode::Advance(double nowS, const TitrantAt& titrantMlAt) {
    const double spanS = nowS - lastS_;
    if (!(spanS > 0.0)) {
        return;
    }
    if (tauS_ <= 0.0) {
        lastMv_ = EquilibriumPotentialMv(chemistry_, titrantMlAt(nowS));
        lastS_ = nowS;
        return;
    }
    const int steps = static_cast<int>(
        std::clamp(std::ceil(spanS / tauS_ * kStepsPerTau), 1.0, static_cast<double>(kMaxSteps)));
    const double stepS = spanS / steps;
    const double decay = std::exp(-stepS / tauS_);
    for (int i = 0; i < steps; ++i) {
        const double midS = lastS_ + (i + 0.5) * stepS;
        const double targetMv = EquilibriumPotentialMv(chemistry_, titrantMlAt(midS));
        lastMv_ = targetMv + (lastMv_ - targetMv) * decay;
    }
    lastS_ = nowS;
}

double SimElectrode::ReadMv(double nowS, const TitrantAt& titrantMlAt) {
    Advance(nowS, titrantMlAt);
    if (noiseMv_ <= 0.0) {
        return lastMv_;
    }
    return lastMv_ + noiseMv_ * noise_(random_);
}
