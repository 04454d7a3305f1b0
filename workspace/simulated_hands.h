#pragma once

#include <functional>
#include <optional>

// What the program may do to a simulated instrument that a real one leaves to the user's
// hands, so that the simulator can be tried like a bench: put the electrode into a buffer and
// back into the sample, and put a fresh sample into the vessel. Both unset for a real
// instrument.
struct SimulatedHands {
    // The electrode into a buffer of this pH, or back into the sample (nullopt).
    std::function<void(std::optional<double> bufferPh)> placeElectrode;
    std::function<void()> freshSample;
};
