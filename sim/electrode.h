#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <random>

#include "sim/titration_chemistry.h"

// The sample kind's electrode in the titration vessel, or dipped in a buffer for calibration
// (where only a glass electrode answers to the pH). It follows the equilibrium potential with
// a first-order lag and reads with a little Gaussian noise.
class SimElectrode {
public:
    // Titrant volume in the vessel at a simulated time.
    using TitrantAt = std::function<double(double timeS)>;

    // With a buffer pH the electrode starts in that buffer, else in the vessel.
    SimElectrode(const TitrationChemistry& chemistry, double tauS, double noiseMv,
                 std::uint32_t seed, std::optional<double> bufferPh = std::nullopt);

    // Follows the equilibrium from the last call up to nowS (which never goes backwards).
    void Advance(double nowS, const TitrantAt& titrantMlAt);
    double SettledMv() const { return lastMv_; }  // without noise
    // Advance, then one noisy reading.
    double ReadMv(double nowS, const TitrantAt& titrantMlAt);

    // Into a buffer of this pH, or back into the vessel (nullopt). The lag runs from the
    // last Advance, so advance to the moment of the change first.
    void SetBufferPh(std::optional<double> ph) { bufferPh_ = ph; }
    std::optional<double> BufferPh() const { return bufferPh_; }
    // The buffer's temperature, which sets the slope there; nullopt: the vessel's.
    void SetBufferTemperatureC(std::optional<double> temperatureC) {
        bufferTemperatureC_ = temperatureC;
    }

private:
    double TargetMv(double titrantMl) const;

    TitrationChemistry chemistry_;
    double tauS_;
    double noiseMv_;
    std::mt19937 random_;
    std::normal_distribution<double> noise_{0.0, 1.0};
    std::optional<double> bufferPh_;
    std::optional<double> bufferTemperatureC_;
    double lastS_ = 0.0;
    double lastMv_;
};
