#pragma once
#include "sim/titration_chemistry.h"

// Chloride titrated with silver nitrate (SampleKind::Chloride), read by a silver electrode.

// The silver ion concentration the electrode sees, mol/l; any volume from 0 on.
double SilverIonMolPerL(const TitrationChemistry& chemistry, double titrantMl);
// silverE0Mv - referenceMv + slope * log10[Ag+].
double SilverPotentialMv(const TitrationChemistry& chemistry, double titrantMl);
