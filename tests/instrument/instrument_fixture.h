#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instrument/box_protocol.h"
#include "instrument/link_fault.h"
#include "instrument/serial_port.h"
#include "instrument/serial_trace.h"
#include "platform/clock.h"
#include "platform/com_port_names.h"
#include "platform/message_box.h"
#include "platform/stop_request.h"
#include "sim/simulated_instrument.h"
#include "tests/support/recording_sink.h"
#include "tests/support/scoped_clock.h"
#include "tests/support/simulated_com1.h"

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

// The simulated instrument behind COM1 on a SkipSleepClock, with the messages recorded and no
// stop or fault left over from before: for tests that run whole exchanges of the link. Start
// the simulator under ASSERT_NO_FATAL_FAILURE; the port is closed at the end.
class SimulatedLink {
public:
    SimulatedLink() {
        ClearStopRequest();
        TakeLinkFault();
    }
    ~SimulatedLink() {
        g_serialPort.Close();
        ClearStopRequest();
        TakeLinkFault();
    }
    SimulatedLink(const SimulatedLink&) = delete;
    SimulatedLink& operator=(const SimulatedLink&) = delete;

    SkipSleepClock clock;
    ScopedClockSource clockInPlace{&clock};
    RecordingMessageSink sink;
    SimulatedCom1 sim;
};

// Sends the serial trace to sink for its lifetime.
class ScopedTraceSink {
public:
    explicit ScopedTraceSink(SerialTraceSink* sink) { SetSerialTraceSink(sink); }
    ~ScopedTraceSink() { SetSerialTraceSink(nullptr); }
    ScopedTraceSink(const ScopedTraceSink&) = delete;
    ScopedTraceSink& operator=(const ScopedTraceSink&) = delete;
};

// Test time that moves only when the program waits, so every wait's length is exact:
// - a sleep jumps to its deadline, plus m_extraMsPerSleep (to pass the 1000-minute ready
//   deadline), after running m_onSleep;
// - a wait for the line lasts, in real time, until the device is ready or the far end has
//   nothing more on the way (m_farEndDone; without it, at once); then the next scheduled
//   arrival comes (m_arrivals, sent with m_send), or the time jumps to the wait's deadline;
// - when the time would pass m_stopAtMs, it requests a stop there, and a wait that ends on a
//   stop ends there.
class TestClock : public ClockSource {
public:
    std::int64_t NowMs() override { return m_nowMs; }

    void SleepUntilMs(std::int64_t deadlineMs) override {
        if (m_onSleep) {
            m_onSleep();
        }
        ++m_sleeps;
        m_sleepsMs.push_back(deadlineMs - m_nowMs);
        Advance(deadlineMs + m_extraMsPerSleep);
    }

    bool WaitForDeviceUntilMs(std::int64_t deadlineMs, const DevicePoll& poll,
                              OnStop onStop) override {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (poll(kRealPollMs)) {
                return true;
            }
            if (m_farEndDone && !m_farEndDone()) {
                if (std::chrono::steady_clock::now() < giveUp) {
                    continue;  // an answer is on its way
                }
                ADD_FAILURE() << "the far end never finished answering";
            }
            if (m_arrivals.empty() || m_arrivals.begin()->first > deadlineMs) {
                Advance(deadlineMs, onStop);
                return false;
            }
            const auto [atMs, bytes] = *m_arrivals.begin();
            m_arrivals.erase(m_arrivals.begin());
            if (!Advance(atMs, onStop)) {
                return false;
            }
            m_send(bytes);
        }
    }

    std::int64_t m_nowMs = 0;
    std::int64_t m_extraMsPerSleep = 0;
    std::int64_t m_stopAtMs = std::numeric_limits<std::int64_t>::max();
    std::function<void()> m_onSleep;
    std::function<bool()> m_farEndDone;
    std::map<std::int64_t, std::string> m_arrivals;  // clock time -> bytes the far end sends
    std::function<void(const std::string&)> m_send;
    int m_sleeps = 0;
    std::vector<std::int64_t> m_sleepsMs;  // the length of each sleep, in order

private:
    static constexpr int kRealPollMs = 2;

    // False when the stop time came first and ends the wait: the clock then stands there,
    // stopped. A wait that finishes its exchange goes on to toMs.
    bool Advance(std::int64_t toMs, OnStop onStop = OnStop::kEndWait) {
        if (toMs >= m_stopAtMs && !StopRequested()) {
            m_nowMs = std::max(m_nowMs, m_stopAtMs);
            RequestStop();
            if (onStop == OnStop::kEndWait) {
                return false;
            }
        }
        m_nowMs = std::max(m_nowMs, toMs);
        return true;
    }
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

// COM1 on a simulated instrument (or a bare test line) on the test clock, with the
// messages recorded, no stop requested and no link fault noted. Tears everything down so
// the next test starts closed.
class InstrumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_clockInPlace.emplace(&m_clock);
        m_sink.emplace();
        g_nComPort = 0;
        ClearStopRequest();
        TakeLinkFault();
    }

    void TearDown() override {
        g_serialPort.Close();
        m_clock.m_farEndDone = nullptr;
        m_sim.Stop();
        ClearStopRequest();
        TakeLinkFault();
        m_sink.reset();
        m_clockInPlace.reset();
    }

    void StartSim(SimOptions options = {}) {
        ASSERT_NO_FATAL_FAILURE(m_sim.Start(std::move(options)));
        // Nothing more comes once the simulator has taken every byte written and every
        // byte it sent has been read.
        m_clock.m_farEndDone = [this] {
            const std::vector<TrafficByte> traffic = m_sim->Traffic();
            const auto toBox = static_cast<std::uint64_t>(std::count_if(
                traffic.begin(), traffic.end(),
                [](const TrafficByte& t) { return t.direction == TrafficByte::Direction::ToBox; }));
            return m_sim->HasVanished() ||
                   (toBox == g_serialPort.BytesWritten() - m_writtenBefore &&
                    traffic.size() - toBox == g_serialPort.BytesRead() - m_readBefore);
        };
        m_writtenBefore = g_serialPort.BytesWritten();
        m_readBefore = g_serialPort.BytesRead();
    }

    // Connected to a started simulator, with the connect traffic, sleeps and faults forgotten.
    void Connect() {
        ASSERT_EQ(InstrumentConnect(), kConnectOk);
        ASSERT_EQ(TakeLinkFault(), LinkFault::kNone);
        ClearTraffic();
        m_clock.m_sleeps = 0;
        m_clock.m_sleepsMs.clear();
    }

    // Once the simulator has answered everything.
    void ClearTraffic() {
        m_writtenBefore = g_serialPort.BytesWritten();
        m_readBefore = g_serialPort.BytesRead();
        m_sim->ClearTraffic();
    }

    std::string Traffic() const { return RenderTraffic(m_sim->Traffic()); }

    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const RecordedMessage& message : m_sink->messages) {
            EXPECT_EQ(message.caption, "Quorvane");
            texts.push_back(message.text);
        }
        return texts;
    }

    TestClock m_clock;
    // In place from SetUp to TearDown, and restored by the fixture's end whatever happens.
    std::optional<ScopedClockSource> m_clockInPlace;
    std::optional<RecordingMessageSink> m_sink;
    SimulatedCom1 m_sim;

private:
    // The port's byte counts when the simulator's traffic record began.
    std::uint64_t m_writtenBefore = 0;
    std::uint64_t m_readBefore = 0;
};
