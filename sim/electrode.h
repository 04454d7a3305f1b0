#pragma once
#include <cstdint>
#include <functional>
#include <random>

// A glass electrode in a strong acid titrated with a strong base. The equilibrium potential
// comes from the exact charge balance; the electrode follows it with a first-order lag and
// reads with a little Gaussian noise.

struct TitrationChemistry {
    double sampleVolumeMl = 50.0;
    double acidMolPerL = 0.1;
    double baseMolPerL = 0.1;
    double e0Mv = 400.0;
};

inline constexpr double kNernstSlopeMvPerPh = 59.16;  // at 25 degrees C
inline constexpr double kWaterIonProduct = 1e-14;

double EquilibriumPh(const TitrationChemistry& chemistry, double titrantMl);
double EquilibriumPotentialMv(const TitrationChemistry& chemistry, double titrantMl);
// Where the added base equals the acid in the sample.
double EquivalenceVolumeMl(const TitrationChemistry& chemistry);

class SimElectrode {
public:
    // Titrant volume in the vessel at a simulated time.
    using TitrantAt = std::function<double(double timeS)>;

    SimElectrode(const TitrationChemistry& chemistry, double tauS, double noiseMv,
                 std::uint32_t seed);

    // Follows the equilibrium from the last call up to nowS (which never goes backwards).
    void Advance(double nowS, const TitrantAt& titrantMlAt);
    double SettledMv() const { return lastMv_; }  // without noise
    // Advance, then one noisy reading.
    double ReadMv(double nowS, const TitrantAt& titrantMlAt);

private:
    TitrationChemistry chemistry_;
    double tauS_;
    double noiseMv_;
    std::mt19937 random_;
    std::normal_distribution<double> noise_{0.0, 1.0};
    double lastS_ = 0.0;
    double lastMv_;
};
