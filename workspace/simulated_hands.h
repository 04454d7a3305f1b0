#pragma once

#include <functional>
#include <optional>

// What the program may do to a simulated instrument that a real one leaves to the user's
// hands, so that the simulator can be tried like a bench: put the electrode into a buffer and
// back into the sample, and put a fresh sample into the vessel. Both unset for a real
// instrument.
// A buffer as the electrode meets it: its pH there, at the temperature it stands at.
struct SimulatedBuffer {
    double ph = 7.0;
    double temperatureC = 25.0;
    bool operator==(const SimulatedBuffer&) const = default;
};

struct SimulatedHands {
    // The electrode into a buffer, or back into the sample (nullopt).
    std::function<void(std::optional<SimulatedBuffer> buffer)> placeElectrode;
    std::function<void()> freshSample;
};
