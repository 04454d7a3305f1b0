#include "sim/precipitation_titration.h"

#include <cmath>

double SilverIonMolPerL(const TitrationChemistry& chemistry, double titrantMl) {
    const double totalMl = chemistry.sampleVolumeMl + titrantMl;
    const double chloride = chemistry.sampleMolPerL * chemistry.sampleVolumeMl / totalMl;
    const double silver = chemistry.titrantMolPerL * titrantMl / totalMl;
    const double ksp = chemistry.silverChlorideKsp;
    // Not yet saturated, so no precipitate: the bulk holds all the silver, [Ag+] = silver,
    // always below Ksp / [Cl-]. The electrode reads the larger: its surface carries a film of
    // silver chloride, which sets Ksp / [Cl-] there. That is also what it reads before the
    // first drop, where the bulk has no silver at all and the logarithm would have no value.
    if (silver * chloride <= ksp) {
        return ksp / chloride;
    }
    // With P mol/l precipitated: [Ag+] = silver - P, [Cl-] = chloride - P, [Ag+][Cl-] = Ksp,
    // so [Ag+]^2 + (chloride - silver) [Ag+] - Ksp = 0. The root is taken in the form that
    // does not cancel.
    const double excessChloride = chloride - silver;
    const double root = std::sqrt(excessChloride * excessChloride + 4.0 * ksp);
    return excessChloride >= 0.0 ? 2.0 * ksp / (root + excessChloride)
                                 : (root - excessChloride) / 2.0;
}

double SilverPotentialMv(const TitrationChemistry& chemistry, double titrantMl) {
    return chemistry.silverE0Mv - chemistry.referenceMv +
           ElectrodeSlopeMvPerPh(chemistry) * std::log10(SilverIonMolPerL(chemistry, titrantMl));
}
