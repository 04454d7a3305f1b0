#pragma once

// The simulated instrument behind COM1: started on a pseudo-terminal, mapped to COM1 (port
// index 0) for its lifetime, and unmapped and stopped on every path.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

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
