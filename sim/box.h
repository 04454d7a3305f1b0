#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/burette.h"
#include "sim/electrode.h"
#include "sim/simulated_instrument.h"

// The interface box as the program sees it on the line, one received byte at a time.
//
// - 'e' outside a command is the greeting: the box sends its identification text (normally
//   the four characters "QVB1") and no reply byte. It also forgets any bytes waiting in its
//   burette channels, so a reconnect starts clean.
// - Every other byte is answered by exactly one reply byte: the byte itself.
// - '#' starts a two-byte command; the second byte selects:
//   "#k"/"#l": the next byte is passed to burette 1/2 (and answered like any other);
//   "#i"/"#j": after the reply, one data byte from burette 1/2 (0 when it has sent nothing);
//   "#T"/"#S": after the reply, the status byte of burette 1/2: bit 0 set when the burette
//              met a command it could not carry out since the last status read, or'ed with
//              the statusBits fault; bit 1 only from the fault;
//   "#D": after the reply, inputs 0..3 as two bytes each, high byte first
//         (sim/analog_encoding.h). Input 0 is the electrode (or the scripted potentials),
//         input 1 the temperature probe, inputs 2 and 3 hold fixed values;
//   "#E", "#F" and anything else: nothing more.
// - Only burette 1 delivers titrant to the electrode's vessel.
// Faults: a silent box sends nothing; a box can fall silent for good once the Nth dose it
// relayed (to either burette) has finished, still answering the byte that started it; every
// Nth byte the box would send can be lost; the device can vanish on a given received byte,
// which is then not answered. Silence can also be switched on and off while serving: the
// box then still takes every byte in (and relays it) but sends nothing.
class SimBox {
public:
    enum class Outcome { Served, Vanish };
    // Input 1: a temperature probe in the vessel, 10 mV per degree C.
    static constexpr double kProbeVoltsPerDegreeC = 0.01;
    // Inputs 2 and 3: a 1 V reference and an unused input tied to ground.
    static constexpr std::array<double, 2> kFixedInputVolts = {1.0, 0.0};
    static constexpr std::uint8_t kGreetingByte = 'e';

    explicit SimBox(const SimOptions& options);

    // One byte from the line at simulated time nowS (never going backwards); what the box
    // sends in return is appended to out.
    Outcome Receive(std::uint8_t byte, double nowS, std::string& out);

    int AnalogReads() const { return analogReads_; }
    const SimBurette& Burette(int channel) const { return channel == 2 ? burette2_ : burette1_; }
    double DispensedMl(double nowS) const { return burette1_.DispensedMl(nowS); }
    void SetScriptedPotentials(std::vector<double> millivolts);
    // The electrode potential without noise, brought up to nowS.
    double SettledPotentialMv(double nowS);
    // The electrode into a buffer of this pH, or back into the vessel (nullopt), at nowS.
    void SetBufferPh(std::optional<double> ph, double nowS);
    bool HasFallenSilent() const { return fellSilent_; }
    void SetSilent(bool silent) { silenced_ = silent; }

private:
    enum class State { Command, AfterHash, RelayTo1, RelayTo2 };

    void Send(std::uint8_t byte, std::string& out);
    void Relay(int channel, std::uint8_t byte, double nowS);
    void CheckSilence(double nowS);
    void ExecuteHashCommand(std::uint8_t byte, double nowS, std::string& out);
    void SendAnalogInputs(double nowS, std::string& out);
    std::uint8_t StatusByte(SimBurette& burette);
    double PotentialMv(double nowS);
    double VesselTitrantMl(double nowS) const {
        return burette1_.DispensedMl(nowS) - vesselStartMl_;
    }
    SimBurette& BuretteFor(int channel) { return channel == 2 ? burette2_ : burette1_; }

    SimOptions options_;
    SimBurette burette1_;
    SimBurette burette2_;
    SimElectrode electrode_;
    State state_ = State::Command;
    long long receivedBytes_ = 0;
    long long sendAttempts_ = 0;
    int analogReads_ = 0;
    int dosesRelayed_ = 0;
    int silenceChannel_ = 0;  // the burette whose dose ends in silence, once it has it
    bool fellSilent_ = false;
    bool silenced_ = false;
    std::vector<double> script_;
    std::size_t scriptIndex_ = 0;
    double vesselStartMl_ = 0.0;  // burette 1's total when the vessel in place was put there
};
