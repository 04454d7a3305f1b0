/*
 * Plays the interface box on a serial line: each received byte goes through a small state machine
 * that echoes it, relays it to a burette or answers a command. Receive first brings the electrode
 * and the silence fault up to the current time, then acts on the byte, so times must not run
 * backwards. Burette 1's delivered volume drives the electrode, whose potential comes back through
 * the analog inputs. Replies leave through Send, where silence and lost bytes are applied, so the
 * rest of the code acts the same whether or not its answer gets out.
 */
#include "sim/box.h"

#include <utility>

#include "sim/analog_encoding.h"

namespace {

constexpr double kMillivoltsPerVolt = 1000.0;
constexpr std::uint8_t kStatusBitsMask = 0x03;
constexpr std::uint8_t kCommandErrorBit = 0x01;

// Copies field by field: a chemistry option added to SimOptions has no effect on the electrode
// until it is copied here too.
TitrationChemistry ChemistryOf(const SimOptions& options) {
    TitrationChemistry chemistry;
    chemistry.sampleVolumeMl = options.sampleVolumeMl;
    chemistry.acidMolPerL = options.acidMolPerL;
    chemistry.baseMolPerL = options.baseMolPerL;
    chemistry.e0Mv = options.e0Mv;
    chemistry.kind = options.sampleKind;
    chemistry.pKa1 = options.pKa1;
    chemistry.pKa2 = options.pKa2;
    chemistry.slopePercent = options.slopePercent;
    chemistry.temperatureC = options.temperatureC;
    chemistry.sampleMolPerL = options.sampleMolPerL;
    chemistry.titrantMolPerL = options.titrantMolPerL;
    chemistry.carbonicPka1 = options.carbonicPka1;
    chemistry.carbonicPka2 = options.carbonicPka2;
    chemistry.silverChlorideKsp = options.silverChlorideKsp;
    chemistry.silverE0Mv = options.silverE0Mv;
    chemistry.ironFormalMv = options.ironFormalMv;
    chemistry.ceriumFormalMv = options.ceriumFormalMv;
    chemistry.permanganateFormalMv = options.permanganateFormalMv;
    chemistry.referenceMv = options.referenceMv;
    return chemistry;
}

}  // namespace

// Both burettes get the same dose rate and readiness faults. A script that is not empty replaces
// the electrode's readings from the first "#D" on.
SimBox::SimBox(const SimOptions& options)
    : options_(options),
      burette1_(options.doseRateMlPerSecond, options.neverReady, options.readyAfterSeconds),
      burette2_(options.doseRateMlPerSecond, options.neverReady, options.readyAfterSeconds),
      electrode_(ChemistryOf(options), options.settleTauSeconds, options.noiseMv, options.seed,
                 options.bufferPh),
      script_(options.scriptedPotentialsMv) {}

SimBox::Outcome SimBox::Receive(std::uint8_t byte, double nowS, std::string& out) {
    ++receivedBytes_;
    // With vanishAfterBytes = 5, four bytes are served and the fifth returns before it touches the
    // electrode, the state or a burette. Zero turns the fault off.
    if (options_.vanishAfterBytes > 0 && receivedBytes_ >= options_.vanishAfterBytes) {
        return Outcome::Vanish;
    }
    // The electrode sees every change of volume as it happens.
    electrode_.Advance(nowS, [this](double t) { return VesselTitrantMl(t); });
    // Comes before the byte is handled, so the first byte after the fatal dose has ended already
    // goes without its echo.
    CheckSilence(nowS);

    // Falling back to Command first makes every other state last exactly one byte. For '#', 'k',
    // 'G' the states are Command, AfterHash and RelayTo1, then Command again, and burette 1
    // receives the 'G'.
    const State state = std::exchange(state_, State::Command);
    switch (state) {
        case State::Command:
            // Tested only in this state: after "#k" an 'e' is data for burette 1, not a greeting.
            if (byte == kGreetingByte) {
                if (options_.newVesselEachGreeting) {
                    FreshSample(nowS);
                }
                burette1_.ClearReplies();
                burette2_.ClearReplies();
                for (const char c : options_.greeting) {
                    Send(static_cast<std::uint8_t>(c), out);
                }
                break;
            }
            Send(byte, out);
            if (byte == '#') {
                state_ = State::AfterHash;
            }
            break;
        case State::AfterHash:
            // The echo goes out ahead of any data, so "#T" yields '#', 'T' and then the status
            // byte.
            Send(byte, out);
            ExecuteHashCommand(byte, nowS, out);
            break;
        case State::RelayTo1:
            Send(byte, out);
            Relay(1, byte, nowS);
            break;
        case State::RelayTo2:
            Send(byte, out);
            Relay(2, byte, nowS);
            break;
    }
    return Outcome::Served;
}

void SimBox::Relay(int channel, std::uint8_t byte, double nowS) {
    SimBurette& burette = BuretteFor(channel);
    const int dosesBefore = burette.DosesStarted();
    burette.Receive(byte, nowS);
    // Comparing the counts finds the doses that really started; a 'G' ignored during a running
    // dose does not count. The counter spans both burettes and is raised before the comparison, so
    // silentAfterDoses = 0 never matches. With 2, a dose on burette 1 and then one on burette 2
    // selects channel 2.
    if (burette.DosesStarted() > dosesBefore && ++dosesRelayed_ == options_.silentAfterDoses) {
        silenceChannel_ = channel;
    }
}

// Runs only when a byte arrives, so HasFallenSilent() turns true at the first byte after the dose
// has ended, not at the moment it ends.
void SimBox::CheckSilence(double nowS) {
    // Once silent, for good: later doses on the same burette change nothing.
    if (!fellSilent_ && silenceChannel_ != 0 && !BuretteFor(silenceChannel_).IsDosing(nowS)) {
        fellSilent_ = true;
    }
}

void SimBox::ExecuteHashCommand(std::uint8_t byte, double nowS, std::string& out) {
    switch (byte) {
        case 'k':
            state_ = State::RelayTo1;
            break;
        case 'l':
            state_ = State::RelayTo2;
            break;
        case 'i':
            Send(burette1_.TakeReplyByte(), out);
            break;
        case 'j':
            Send(burette2_.TakeReplyByte(), out);
            break;
        case 'T':
            Send(StatusByte(burette1_), out);
            break;
        case 'S':
            Send(StatusByte(burette2_), out);
            break;
        case 'D':
            SendAnalogInputs(nowS, out);
            break;
        default:  // "#E", "#F" select modes the simulation does not distinguish
            break;
    }
}

std::uint8_t SimBox::StatusByte(SimBurette& burette) {
    // Masked to the two low bits: a statusBits of 0x06 gives 0x02, and 0x03 when an error is
    // pending.
    std::uint8_t status = options_.statusBits & kStatusBitsMask;
    // Building the byte clears the burette's error, even if Send then loses the byte.
    if (burette.TakeCommandError()) {
        status |= kCommandErrorBit;
    }
    return status;
}

void SimBox::SendAnalogInputs(double nowS, std::string& out) {
    // Counts "#D" commands, not the eight data bytes each of them produces.
    ++analogReads_;
    std::array<double, 4> volts{};
    volts[0] = PotentialMv(nowS) / kMillivoltsPerVolt;
    volts[1] = options_.temperatureC * kProbeVoltsPerDegreeC;
    for (std::size_t i = 0; i < kFixedInputVolts.size(); ++i) {
        volts[i + 2] = kFixedInputVolts[i];
    }
    for (const double v : volts) {
        // 1 V lies 12772 counts below the zero count: 32784 - 12772 = 20012, or 0x4E2C, sent as
        // 0x4E and then 0x2C.
        const std::uint16_t count = AnalogCountFromVolts(v);
        Send(static_cast<std::uint8_t>(count >> 8), out);
        Send(static_cast<std::uint8_t>(count & 0xFF), out);
    }
}

// Each call uses up one scripted value, so it belongs to exactly one "#D".
double SimBox::PotentialMv(double nowS) {
    if (!script_.empty()) {
        const double mv = script_[scriptIndex_];
        // The index stops at the last value, which then repeats: a script of 100 and 150 reads
        // 100, 150, 150 and so on.
        if (scriptIndex_ + 1 < script_.size()) {
            ++scriptIndex_;
        }
        return mv;
    }
    return electrode_.ReadMv(nowS, [this](double t) { return VesselTitrantMl(t); });
}

// Ignores any script, and moves the electrode's clock on, so later calls must not use an earlier
// time.
double SimBox::SettledPotentialMv(double nowS) {
    electrode_.Advance(nowS, [this](double t) { return VesselTitrantMl(t); });
    return electrode_.SettledMv();
}

void SimBox::SetBufferPh(std::optional<double> ph, double nowS,
                         std::optional<double> temperatureC) {
    // Up to now in the old liquid; the lag towards the new one starts here.
    electrode_.Advance(nowS, [this](double t) { return VesselTitrantMl(t); });
    electrode_.SetBufferPh(ph);
    electrode_.SetBufferTemperatureC(temperatureC);
}

void SimBox::FreshSample(double nowS) {
    // Up to now in the old sample, as a change of buffer is.
    electrode_.Advance(nowS, [this](double t) { return VesselTitrantMl(t); });
    sampleStartMl_ = burette1_.DispensedMl(nowS);
}

void SimBox::SetScriptedPotentials(std::vector<double> millivolts) {
    script_ = std::move(millivolts);
    // The old index could lie beyond the end of a shorter new script. An empty script hands the
    // readings back to the electrode.
    scriptIndex_ = 0;
}

void SimBox::Send(std::uint8_t byte, std::string& out) {
    // Bytes held back by silence return before the count, so they do not shift which later byte is
    // lost.
    if (options_.silentBox || fellSilent_ || silenced_) {
        return;
    }
    ++sendAttempts_;
    // Echoes, greeting and data share one count, lost bytes included: with 3, the 3rd, 6th and 9th
    // byte go missing.
    if (options_.dropEveryNthReply > 0 && sendAttempts_ % options_.dropEveryNthReply == 0) {
        return;
    }
    out.push_back(static_cast<char>(byte));
}
