#pragma once
#include <vector>

// What is in the vessel, what the burette adds, and how the indicator electrode turns the
// vessel's equilibrium into a potential. The acids are titrated with a strong base (sodium
// hydroxide) and read by a glass electrode; the other samples name their titrant and
// electrode below.

enum class SampleKind {
    Strong,    // fully dissociated, one proton
    Weak,      // one proton, pKa1
    Diprotic,  // two protons, pKa1 and pKa2
    // Sodium carbonate titrated with hydrochloric acid, glass electrode: carbonic acid's
    // carbonicPka1 and carbonicPka2; two equivalence points, the pH falls.
    Carbonate,
    // Chloride titrated with silver nitrate, silver electrode: silver chloride precipitates.
    Chloride,
    // Iron(II) titrated with permanganate in acid, platinum electrode: five iron per
    // permanganate.
    IronPermanganate,
    // Iron(II) titrated with cerium(IV), platinum electrode: one iron per cerium.
    IronCerium,
};

// The electrode that follows a sample kind.
enum class IndicatorElectrode {
    Glass,     // the pH: potential e0Mv - slope * pH
    Silver,    // [Ag+]: silverE0Mv - referenceMv + slope * log10[Ag+]
    Platinum,  // the redox potential of the vessel's couples, less referenceMv
};

struct TitrationChemistry {
    double sampleVolumeMl = 50.0;
    double acidMolPerL = 0.1;  // Strong, Weak and Diprotic: the acid in the sample
    double baseMolPerL = 0.1;  // Strong, Weak and Diprotic: the sodium hydroxide titrant
    double e0Mv = 400.0;       // glass electrode potential at pH 0: its offset
    SampleKind kind = SampleKind::Strong;
    double pKa1 = 4.76;  // Weak and Diprotic (the default is acetic acid's)
    double pKa2 = 9.0;   // Diprotic only
    // The glass and silver electrodes' slope as a percent of the Nernst slope. A platinum
    // electrode only reports the potential the couples set, so it has none.
    double slopePercent = 100.0;
    double temperatureC = 25.0;

    // The other kinds. Their sample: sodium carbonate, chloride or iron(II); their titrant:
    // hydrochloric acid, silver nitrate, permanganate or cerium(IV).
    double sampleMolPerL = 0.1;
    double titrantMolPerL = 0.1;
    // Carbonic acid at 25 C (textbook values).
    double carbonicPka1 = 6.35;
    double carbonicPka2 = 10.33;
    double silverChlorideKsp = 1.77e-10;  // textbook value at 25 C
    // Against the standard hydrogen electrode. The formal potentials are textbook values in
    // 1 M sulfuric acid; the permanganate's is its standard potential at pH 0, where the
    // [H+]^8 of its half-reaction is 1: the model takes the acid as constant and in excess.
    // None of them follows the temperature; the Nernst slope does.
    double silverE0Mv = 799.6;             // Ag+/Ag, standard potential
    double ironFormalMv = 680.0;           // Fe3+/Fe2+
    double ceriumFormalMv = 1440.0;        // Ce4+/Ce3+
    double permanganateFormalMv = 1510.0;  // MnO4-/Mn2+
    // The reference electrode's potential against the hydrogen electrode, which the silver and
    // platinum electrodes read against (the default is Ag/AgCl in saturated KCl, textbook).
    double referenceMv = 197.0;
};

inline constexpr double kNernstSlopeMvPerPh = 59.16;  // at kNernstReferenceC
inline constexpr double kNernstReferenceC = 25.0;
inline constexpr double kKelvinAtZeroCelsius = 273.15;
inline constexpr double kWaterIonProduct = 1e-14;
// Electrons one titrant ion takes up: MnO4- + 8 H+ + 5 e- -> Mn2+ + 4 H2O, Ce4+ + e- -> Ce3+.
inline constexpr int kPermanganateElectrons = 5;
inline constexpr int kCeriumElectrons = 1;

IndicatorElectrode IndicatorElectrodeOf(SampleKind kind);
// The electrons one titrant ion takes up (the iron gives one each); 0 for the kinds that are
// no redox titration.
int TitrantElectrons(SampleKind kind);

// The glass-electrode kinds, from the exact charge balance [H+] + [Na+] = [OH-] + [Cl-] +
// [A-] + 2[A2-], with the sample and the titrant diluted by the volume in the vessel; any
// volume from 0 on. NaN for the kinds a glass electrode does not follow.
double EquilibriumPh(const TitrationChemistry& chemistry, double titrantMl);
// Where the titrant has used up the sample's protons, its base, its chloride or its iron(II),
// in increasing order: one volume for most kinds, two for Diprotic and Carbonate (the second
// at twice the first).
std::vector<double> EquivalenceVolumesMl(const TitrationChemistry& chemistry);
// The first of them.
double EquivalenceVolumeMl(const TitrationChemistry& chemistry);

// Proportional to the absolute temperature; exactly kNernstSlopeMvPerPh at kNernstReferenceC.
double NernstSlopeMvPerPh(double temperatureC);
// The Nernst slope at the chemistry's temperature, scaled by its slope percent: per pH for the
// glass electrode, per decade of [Ag+] for the silver electrode.
double ElectrodeSlopeMvPerPh(const TitrationChemistry& chemistry);
// e0 minus the slope times the pH.
double PotentialMvAtPh(const TitrationChemistry& chemistry, double ph);
// What the sample kind's electrode reads at equilibrium, mV.
double EquilibriumPotentialMv(const TitrationChemistry& chemistry, double titrantMl);
// EquilibriumPotentialMv at the first equivalence volume.
double EquivalencePotentialMv(const TitrationChemistry& chemistry);
