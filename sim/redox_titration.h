#pragma once
#include "sim/titration_chemistry.h"

// Iron(II) titrated with permanganate or cerium(IV) (SampleKind::IronPermanganate,
// SampleKind::IronCerium), read by a platinum electrode.

// How far beyond the formal potentials the solution is sought, mV. Before the first drop
// there is no iron(III) and the balance has no root: the potential then sits at the lower
// end, as if [Fe3+]/[Fe2+] were 10^(-400/59.16), about 2e-7 at 25 C. Any drop of titrant
// that oxidises more than that fraction of the iron lies inside; far past the equivalence
// the titrant's own ratio never comes near the upper end.
inline constexpr double kRedoxBracketMv = 400.0;

// The vessel's potential against the standard hydrogen electrode, mV; any volume from 0 on.
double RedoxPotentialMv(const TitrationChemistry& chemistry, double titrantMl);
// RedoxPotentialMv less referenceMv.
double PlatinumPotentialMv(const TitrationChemistry& chemistry, double titrantMl);
