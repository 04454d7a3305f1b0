// A device lost at any byte of a dose, against the simulated instrument: the dose counts in
// the volume exactly when its "G" was written, and the message says it was given only then.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dosing/dosing_cycle.h"
#include "dosing/link_messages.h"
#include "instrument/serial_trace.h"
#include "tests/dosing/dosing_fakes.h"
#include "tests/instrument/instrument_fixture.h"

namespace {

// Makes the device vanish just before the program writes byte number loseAt of the dose, and
// tells whether the relayed "G" ("#k" then "G") went out before that.
class LoseDeviceAtByte : public SerialTraceSink {
public:
    LoseDeviceAtByte(SimulatedInstrument& sim, long loseAt) : m_sim(sim), m_loseAt(loseAt) {}
    void Byte(TraceDirection direction, std::uint8_t byte, const char* /*note*/) override {
        if (direction != TraceDirection::kOut) {
            return;
        }
        if (m_written++ == m_loseAt) {
            m_sim.Disappear();
            m_lost = true;
            return;
        }
        if (!m_lost) {
            m_last3 = (m_last3 + static_cast<char>(byte)).substr(m_last3.size() == 3 ? 1 : 0);
            m_goWritten = m_goWritten || m_last3 == "#kG";
        }
    }
    void Event(const std::string& /*text*/) override {}

    SimulatedInstrument& m_sim;
    long m_loseAt;
    long m_written = 0;
    bool m_lost = false;
    bool m_goWritten = false;
    std::string m_last3;
};

TEST(DoseDeviceLostTest, TheDoseCountsExactlyWhenItsGoWasWritten) {
    constexpr double kDoseMl = 0.5;
    for (long loseAt = 0;; ++loseAt) {
        SCOPED_TRACE("device lost before byte " + std::to_string(loseAt));
        SimulatedLink link;
        SimOptions options;
        options.doseRateMlPerSecond = 0.0;
        ASSERT_NO_FATAL_FAILURE(link.sim.Start(options));
        ASSERT_EQ(InstrumentConnect(), kConnectOk);
        ASSERT_EQ(TakeLinkFault(), LinkFault::kNone);

        auto data = std::make_unique<TitrationData>();
        StoreFirstPoint(*data, 10.0, 200.0);
        FakeOwner owner;
        DosingCycle cycle(owner, LinkedInstrument(), *data);
        DosingSetup setup;
        setup.doseVolumeMl = kDoseMl;
        setup.maxSettleMin = 0.2;
        setup.repeat = 1;
        cycle.Start(setup);
        LoseDeviceAtByte lose(*link.sim, loseAt + 2);  // after the tick's "#D"
        {
            const ScopedTraceSink traced(&lose);
            cycle.Tick();
        }
        g_serialPort.Close();
        if (!lose.m_lost) {
            EXPECT_GT(loseAt, 40) << "the dose wrote its bytes";
            break;  // the dose was through before the device went
        }
        EXPECT_FALSE(cycle.Running());
        EXPECT_EQ(data->count, 1) << "no point without a reading after the dose";
        const double unmeasuredMl = lose.m_goWritten ? kDoseMl : 0.0;
        EXPECT_DOUBLE_EQ(data->unmeasuredMl, unmeasuredMl);
        // A ready wait on the closed port may say "csend" first; the run's message comes last.
        ASSERT_FALSE(link.sink.messages.empty());
        const std::string& text = link.sink.messages.back().text;
        EXPECT_EQ(text, RunStoppedText(LinkFault::kDeviceLost, 0, 1, unmeasuredMl));
        EXPECT_EQ(text.find("given") != std::string::npos, lose.m_goWritten);
    }
}

}  // namespace
