#include "sim/titration_chemistry.h"

#include <cmath>
#include <limits>

#include "sim/precipitation_titration.h"
#include "sim/redox_titration.h"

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

// The negative charge a weak acid's anions carry per mole of the acid, at a given [H+].
class AnionCharge {
public:
    AnionCharge(bool diprotic, double pKa1, double pKa2)
        : diprotic_(diprotic), k1_(std::pow(10.0, -pKa1)), k2_(std::pow(10.0, -pKa2)) {}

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

// [H+] + cations = [OH-] + strongAnions + weakTotal * (charge per mole), every term a
// concentration in the vessel.
struct ChargeBalance {
    double cations;       // Na+: from the base titrant, or from the sodium carbonate
    double strongAnions;  // Cl- from the acid titrant; 0 when the titrant is the base
    double weakTotal;     // the weak acid in all its forms
    int protons;          // the most protons one weak acid can give up
};

// Bisection on log10[H+]: the charge balance's surplus of positive charge grows with [H+],
// so one sign change lies inside the bracket, whatever the volume.
double BalancePh(const AnionCharge& anions, const ChargeBalance& balance) {
    const auto positiveSurplus = [&](double hydrogen) {
        return hydrogen + balance.cations - kWaterIonProduct / hydrogen - balance.strongAnions -
               balance.weakTotal * anions.PerMol(hydrogen);
    };
    // Below: [OH-] alone outweighs everything positive. Above: [H+] alone outweighs every
    // anion there is.
    const double anionsAtMost = balance.protons * balance.weakTotal + balance.strongAnions;
    double lowLog = std::log10(kWaterIonProduct / (2.0 * (balance.cations + 1.0)));
    double highLog = std::log10(2.0 * (anionsAtMost + 1.0));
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

double WeakAcidPh(const TitrationChemistry& chemistry, double acid, double base) {
    const AnionCharge anions(chemistry.kind == SampleKind::Diprotic, chemistry.pKa1,
                             chemistry.pKa2);
    return BalancePh(anions, {.cations = base,
                              .strongAnions = 0.0,
                              .weakTotal = acid,
                              .protons = ProtonsPerAcid(chemistry.kind)});
}

// Na2CO3 brings two Na+ per carbonate; the hydrochloric acid brings its Cl-.
double CarbonatePh(const TitrationChemistry& chemistry, double carbonate, double chloride) {
    const AnionCharge anions(true, chemistry.carbonicPka1, chemistry.carbonicPka2);
    return BalancePh(anions, {.cations = 2.0 * carbonate,
                              .strongAnions = chloride,
                              .weakTotal = carbonate,
                              .protons = 2});
}

// Where the titrant has used up the sample's first step: its protons (or, for the carbonate,
// its first proton taken up), its chloride, its iron(II).
double FirstEquivalenceMl(const TitrationChemistry& chemistry) {
    switch (chemistry.kind) {
        case SampleKind::Strong:
        case SampleKind::Weak:
        case SampleKind::Diprotic:
            return chemistry.acidMolPerL * chemistry.sampleVolumeMl / chemistry.baseMolPerL;
        case SampleKind::IronPermanganate:
            return chemistry.sampleMolPerL * chemistry.sampleVolumeMl /
                   (kPermanganateElectrons * chemistry.titrantMolPerL);
        case SampleKind::Carbonate:
        case SampleKind::Chloride:
        case SampleKind::IronCerium:
            break;
    }
    return chemistry.sampleMolPerL * chemistry.sampleVolumeMl / chemistry.titrantMolPerL;
}

}  // namespace

IndicatorElectrode IndicatorElectrodeOf(SampleKind kind) {
    switch (kind) {
        case SampleKind::Chloride:
            return IndicatorElectrode::Silver;
        case SampleKind::IronPermanganate:
        case SampleKind::IronCerium:
            return IndicatorElectrode::Platinum;
        case SampleKind::Strong:
        case SampleKind::Weak:
        case SampleKind::Diprotic:
        case SampleKind::Carbonate:
            break;
    }
    return IndicatorElectrode::Glass;
}

int TitrantElectrons(SampleKind kind) {
    switch (kind) {
        case SampleKind::IronPermanganate:
            return kPermanganateElectrons;
        case SampleKind::IronCerium:
            return kCeriumElectrons;
        case SampleKind::Strong:
        case SampleKind::Weak:
        case SampleKind::Diprotic:
        case SampleKind::Carbonate:
        case SampleKind::Chloride:
            break;
    }
    return 0;
}

double EquilibriumPh(const TitrationChemistry& chemistry, double titrantMl) {
    const double totalMl = chemistry.sampleVolumeMl + titrantMl;
    switch (chemistry.kind) {
        case SampleKind::Strong:
        case SampleKind::Weak:
        case SampleKind::Diprotic: {
            const double acid = chemistry.acidMolPerL * chemistry.sampleVolumeMl / totalMl;
            const double base = chemistry.baseMolPerL * titrantMl / totalMl;
            if (chemistry.kind == SampleKind::Strong) {
                return StrongAcidPh(acid, base);
            }
            return WeakAcidPh(chemistry, acid, base);
        }
        case SampleKind::Carbonate:
            return CarbonatePh(chemistry,
                               chemistry.sampleMolPerL * chemistry.sampleVolumeMl / totalMl,
                               chemistry.titrantMolPerL * titrantMl / totalMl);
        case SampleKind::Chloride:
        case SampleKind::IronPermanganate:
        case SampleKind::IronCerium:
            break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

std::vector<double> EquivalenceVolumesMl(const TitrationChemistry& chemistry) {
    const double firstMl = FirstEquivalenceMl(chemistry);
    const int steps =
        chemistry.kind == SampleKind::Diprotic || chemistry.kind == SampleKind::Carbonate ? 2 : 1;
    std::vector<double> volumesMl;
    for (int step = 1; step <= steps; ++step) {
        volumesMl.push_back(step * firstMl);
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
    switch (IndicatorElectrodeOf(chemistry.kind)) {
        case IndicatorElectrode::Silver:
            return SilverPotentialMv(chemistry, titrantMl);
        case IndicatorElectrode::Platinum:
            return PlatinumPotentialMv(chemistry, titrantMl);
        case IndicatorElectrode::Glass:
            break;
    }
    return PotentialMvAtPh(chemistry, EquilibriumPh(chemistry, titrantMl));
}

double EquivalencePotentialMv(const TitrationChemistry& chemistry) {
    return EquilibriumPotentialMv(chemistry, EquivalenceVolumeMl(chemistry));
}
