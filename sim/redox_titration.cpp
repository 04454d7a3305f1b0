#include "sim/redox_titration.h"

#include <algorithm>
#include <cmath>

namespace {

// The bracket's width in mV when the bisection stops: far below what anyone reads, above
// what doubles near 1500 mV resolve.
constexpr double kMvTolerance = 1e-9;
constexpr int kMaxHalvings = 200;

double TitrantFormalMv(const TitrationChemistry& chemistry) {
    return chemistry.kind == SampleKind::IronPermanganate ? chemistry.permanganateFormalMv
                                                          : chemistry.ceriumFormalMv;
}

}  // namespace

// Both couples are at equilibrium with the one potential E. Iron: r = [Fe3+]/[Fe2+] =
// 10^((E - E_Fe)/s), the oxidised fraction f = r / (1 + r). Titrant: q = [ox]/[red] =
// 10^(n (E - E_T)/s), the reduced fraction g = 1 / (1 + q); for permanganate [H+]^8 lies in
// its formal potential. The electron balance: f * iron = n * g * titrant, in mmol. Each
// Nernst term is a ratio of two ions in the one volume, taken one for one (Fe3+/Fe2+,
// MnO4-/Mn2+, Ce4+/Ce3+), so the dilution cancels and the amounts serve as they are.
double RedoxPotentialMv(const TitrationChemistry& chemistry, double titrantMl) {
    const int electrons = TitrantElectrons(chemistry.kind);
    const double slopeMv = NernstSlopeMvPerPh(chemistry.temperatureC);
    const double ironMv = chemistry.ironFormalMv;
    const double titrantMv = TitrantFormalMv(chemistry);
    const double ironMmol = chemistry.sampleMolPerL * chemistry.sampleVolumeMl;
    const double electronsMmol = electrons * chemistry.titrantMolPerL * titrantMl;
    // The balance in logarithms, ln(iron / (n titrant)) - ln(1 + 1/r) + ln(1 + q) = 0, which
    // rises with E and keeps its precision near the equivalence point, where f and g both lie
    // within 1e-11 of 1. Before the first drop the first term is +infinity.
    const double logRatio = std::log(ironMmol) - std::log(electronsMmol);
    const auto balance = [&](double mv) {
        return logRatio - std::log1p(std::pow(10.0, (ironMv - mv) / slopeMv)) +
               std::log1p(std::pow(10.0, electrons * (mv - titrantMv) / slopeMv));
    };
    double lowMv = std::min(ironMv, titrantMv) - kRedoxBracketMv;
    double highMv = std::max(ironMv, titrantMv) + kRedoxBracketMv;
    for (int i = 0; i < kMaxHalvings && highMv - lowMv > kMvTolerance; ++i) {
        const double midMv = (lowMv + highMv) / 2.0;
        if (balance(midMv) < 0.0) {
            lowMv = midMv;
        } else {
            highMv = midMv;
        }
    }
    return (lowMv + highMv) / 2.0;
}

double PlatinumPotentialMv(const TitrationChemistry& chemistry, double titrantMl) {
    return RedoxPotentialMv(chemistry, titrantMl) - chemistry.referenceMv;
}
