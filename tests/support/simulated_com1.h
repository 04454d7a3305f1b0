#pragma once

// The simulated instrument behind COM1: started on a pseudo-terminal, mapped to COM1 (port
// index 0) for its lifetime, and unmapped and stopped on every path.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "instrument/box_protocol.h"
#include "platform/com_port_names.h"
#include "sim/simulated_instrument.h"

class SimulatedCom1 {
public:
    SimulatedCom1() = default;
    ~SimulatedCom1() { Stop(); }
    SimulatedCom1(const SimulatedCom1&) = delete;
    SimulatedCom1& operator=(const SimulatedCom1&) = delete;

    // A fatal test failure when the simulator cannot start: call it under
    // ASSERT_NO_FATAL_FAILURE.
    void Start(SimOptions options = {}) {
        Stop();
        m_sim = std::make_unique<SimulatedInstrument>(std::move(options));
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        SetComPortDevice(0, m_sim->DevicePath());
        g_nComPort = 0;
    }
    void Stop() {
        if (m_sim) {
            SetComPortDevice(0, "");
            m_sim.reset();
        }
    }

    SimulatedInstrument* operator->() const { return m_sim.get(); }
    SimulatedInstrument& operator*() const { return *m_sim; }
    SimulatedInstrument* get() const { return m_sim.get(); }
    explicit operator bool() const { return m_sim != nullptr; }

private:
    std::unique_ptr<SimulatedInstrument> m_sim;
};

// The last command burette 1 received, once it is want or timeoutMs have passed. The
// simulator reads the bytes on a thread of its own: a program that writes its last command
// and exits without waiting for the answer can end before the simulator has read it.
inline std::string LastBuretteCommand(const SimulatedInstrument& sim, const std::string& want,
                                      int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::vector<std::string> commands = sim.BuretteCommands();
        const std::string last = commands.empty() ? std::string() : commands.back();
        if (last == want || std::chrono::steady_clock::now() >= deadline) {
            return last;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
