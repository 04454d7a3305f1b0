#pragma once
#include <vector>

// The acid in the vessel titrated with a strong base (sodium hydroxide) from the burette, and
// how a glass electrode turns the vessel's pH into a potential.

enum class SampleKind {
    Strong,    // fully dissociated, one proton
    Weak,      // one proton, pKa1
    Diprotic,  // two protons, pKa1 and pKa2
};

struct TitrationChemistry {
    double sampleVolumeMl = 50.0;
    double acidMolPerL = 0.1;
    double baseMolPerL = 0.1;
    double e0Mv = 400.0;  // electrode potential at pH 0: its offset
    SampleKind kind = SampleKind::Strong;
    double pKa1 = 4.76;           // Weak and Diprotic (the default is acetic acid's)
    double pKa2 = 9.0;            // Diprotic only
    double slopePercent = 100.0;  // the electrode's slope as a percent of the Nernst slope
    double temperatureC = 25.0;
};

inline constexpr double kNernstSlopeMvPerPh = 59.16;  // at kNernstReferenceC
inline constexpr double kNernstReferenceC = 25.0;
inline constexpr double kKelvinAtZeroCelsius = 273.15;
inline constexpr double kWaterIonProduct = 1e-14;

// From the exact charge balance [H+] + [Na+] = [OH-] + [A-] + 2[A2-], with both the acid and
// the base diluted by the volume in the vessel; any volume from 0 on.
double EquilibriumPh(const TitrationChemistry& chemistry, double titrantMl);
// Where the added base equals the acid's protons: one volume for Strong and Weak, two for
// Diprotic, in increasing order.
std::vector<double> EquivalenceVolumesMl(const TitrationChemistry& chemistry);
// The first of them.
double EquivalenceVolumeMl(const TitrationChemistry& chemistry);

// Proportional to the absolute temperature; exactly kNernstSlopeMvPerPh at kNernstReferenceC.
double NernstSlopeMvPerPh(double temperatureC);
// The Nernst slope at the chemistry's temperature, scaled by its slope percent.
double ElectrodeSlopeMvPerPh(const TitrationChemistry& chemistry);
// e0 minus the slope times the pH.
double PotentialMvAtPh(const TitrationChemistry& chemistry, double ph);
double EquilibriumPotentialMv(const TitrationChemistry& chemistry, double titrantMl);
