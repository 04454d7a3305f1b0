#include "sim/electrode.h"

#include <algorithm>
#include <cmath>

namespace {

// Fine enough that the curve through a dose is smooth, coarse enough that a long idle gap
// costs little; the exponential step is exact for a constant target, so it is always stable.
constexpr double kStepsPerTau = 20.0;
constexpr int kMaxSteps = 100000;

}  // namespace

SimElectrode::SimElectrode(const TitrationChemistry& chemistry, double tauS, double noiseMv,
                           std::uint32_t seed, std::optional<double> bufferPh)
    : chemistry_(chemistry),
      tauS_(tauS),
      noiseMv_(noiseMv),
      random_(seed),
      bufferPh_(bufferPh),
      lastMv_(TargetMv(0.0)) {}

double SimElectrode::TargetMv(double titrantMl) const {
    // A silver or platinum electrode does not answer to the pH, so a buffer leaves it where
    // the vessel put it: a calibration sees no slope, as it would at the bench.
    if (bufferPh_ && IndicatorElectrodeOf(chemistry_.kind) == IndicatorElectrode::Glass) {
        TitrationChemistry buffer = chemistry_;
        buffer.temperatureC = bufferTemperatureC_.value_or(chemistry_.temperatureC);
        return PotentialMvAtPh(buffer, *bufferPh_);
    }
    return EquilibriumPotentialMv(chemistry_, titrantMl);
}

void SimElectrode::Advance(double nowS, const TitrantAt& titrantMlAt) {
    const double spanS = nowS - lastS_;
    if (!(spanS > 0.0)) {
        return;
    }
    if (tauS_ <= 0.0) {
        lastMv_ = TargetMv(titrantMlAt(nowS));
        lastS_ = nowS;
        return;
    }
    const int steps = static_cast<int>(
        std::clamp(std::ceil(spanS / tauS_ * kStepsPerTau), 1.0, static_cast<double>(kMaxSteps)));
    const double stepS = spanS / steps;
    const double decay = std::exp(-stepS / tauS_);
    for (int i = 0; i < steps; ++i) {
        const double midS = lastS_ + (i + 0.5) * stepS;
        const double targetMv = TargetMv(titrantMlAt(midS));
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
