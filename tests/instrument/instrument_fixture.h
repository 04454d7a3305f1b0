#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "instrument/box_protocol.h"
#include "instrument/serial_port.h"
#include "platform/clock.h"
#include "platform/com_port_names.h"
#include "platform/message_box.h"
#include "sim/simulated_instrument.h"

// Real time for every read time-out, but the program's sleeps (the 300 ms settles of Open,
// WaitSeconds, the ready poll's pause) end at once by moving the clock on. A test can add
// a jump to each sleep (to pass the 1000-minute ready deadline) and run a hook first.
class SkipSleepClock : public ClockSource {
public:
    std::int64_t NowMs() override {
        const auto real = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::milliseconds>(real).count() + m_offsetMs;
    }
    void SleepUntilMs(std::int64_t deadlineMs) override {
        if (m_onSleep) {
            m_onSleep();
        }
        const std::int64_t now = NowMs();
        m_offsetMs += (deadlineMs > now ? deadlineMs - now : 0) + m_extraMsPerSleep;
        ++m_sleeps;
    }

    std::int64_t m_extraMsPerSleep = 0;
    std::function<void()> m_onSleep;
    int m_sleeps = 0;

private:
    std::atomic<std::int64_t> m_offsetMs{0};
};

class RecordingSink : public MessageSink {
public:
    void Show(const std::string& text, const std::string& caption) override {
        m_messages.emplace_back(caption, text);
    }
    std::vector<std::pair<std::string, std::string>> m_messages;  // caption, text
};

// Every byte both ways in order: ">x" for a byte to the box, "<x" for one from it;
// bytes outside printable ASCII as \xNN.
inline std::string RenderTraffic(const std::vector<TrafficByte>& traffic) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string text;
    for (const TrafficByte& byte : traffic) {
        text += byte.direction == TrafficByte::Direction::ToBox ? '>' : '<';
        if (byte.value >= 0x20 && byte.value < 0x7F) {
            text += static_cast<char>(byte.value);
        } else {
            text += "\\x";
            text += kHex[byte.value >> 4];
            text += kHex[byte.value & 0xF];
        }
    }
    return text;
}

// Names parameterised cases by their param's name member.
struct ParamName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
        return param.param.name;
    }
};

// COM1 on a simulated instrument (or a bare test line), with the sleeps skipped and the
// messages recorded. Tears everything down so the next test starts closed.
class InstrumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousClock = SetClockSourceForTesting(&m_clock);
        m_previousSink = SetMessageSink(&m_sink);
        g_nComPort = 0;
    }

    void TearDown() override {
        g_serialPort.Close();
        m_sim.reset();
        SetComPortDevice(0, "");
        SetMessageSink(m_previousSink);
        SetClockSourceForTesting(m_previousClock);
    }

    void StartSim(SimOptions options = {}) {
        m_sim = std::make_unique<SimulatedInstrument>(std::move(options));
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        SetComPortDevice(0, m_sim->DevicePath());
    }

    // Connected to a started simulator, with the connect traffic and sleeps forgotten.
    void Connect() {
        ASSERT_EQ(InstrumentConnect(), 0);
        m_sim->ClearTraffic();
        m_clock.m_sleeps = 0;
    }

    std::string Traffic() const { return RenderTraffic(m_sim->Traffic()); }

    SkipSleepClock m_clock;
    RecordingSink m_sink;
    std::unique_ptr<SimulatedInstrument> m_sim;

private:
    ClockSource* m_previousClock = nullptr;
    MessageSink* m_previousSink = nullptr;
};
