#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/titration_chemistry.h"

// The interface box, its burettes and the electrode, served on a pseudo-terminal from a
// thread of their own. The box's wire behaviour is described in sim/box.h.

struct SimOptions {
    std::uint32_t seed = 1;            // electrode noise is reproducible from it
    double noiseMv = 0.05;             // standard deviation of the electrode noise, mV
    double timeScale = 1.0;            // simulated seconds per real second (demos run faster)
    double settleTauSeconds = 4.0;     // first-order lag of the electrode, simulated seconds
    double doseRateMlPerSecond = 0.5;  // burette speed; 0 or less: a dose finishes at once
    // Chemistry: acid in the vessel titrated with base from the burette.
    double sampleVolumeMl = 50.0, acidMolPerL = 0.1, baseMolPerL = 0.1;
    // A fresh beaker of the same sample at every greeting, as when the operator places the
    // next one before each run of a series: the titrant dosed so far leaves the vessel.
    bool newVesselEachGreeting = false;
    SampleKind sampleKind = SampleKind::Strong;
    double pKa1 = 4.76, pKa2 = 9.0;  // pKa1 for Weak and Diprotic, pKa2 for Diprotic only
    // The other sample kinds, as TitrationChemistry describes them: the sample's and the
    // titrant's concentrations, carbonic acid's pKa values, the silver chloride's solubility
    // product, the couples' potentials and the reference electrode's (mV against the hydrogen
    // electrode).
    double sampleMolPerL = 0.1, titrantMolPerL = 0.1;
    double carbonicPka1 = 6.35, carbonicPka2 = 10.33;
    double silverChlorideKsp = 1.77e-10;
    double silverE0Mv = 799.6, ironFormalMv = 680.0, ceriumFormalMv = 1440.0,
           permanganateFormalMv = 1510.0;
    double referenceMv = 197.0;
    // Electrode: potential at pH 0 (its offset), slope as a percent of the Nernst slope, and
    // the temperature that sets the Nernst slope (the temperature probe on input 1 reads it).
    // The offset is the glass electrode's; the slope the glass and silver electrodes'.
    double e0Mv = 400.0;
    double slopePercent = 100.0;
    double temperatureC = 25.0;
    // When set, the electrode stands in a buffer of this pH instead of the vessel (a silver or
    // platinum electrode reads there as it did in the vessel).
    std::optional<double> bufferPh;
    // Faults.
    bool silentBox = false;  // the box answers nothing at all
    // Wrong greeting: other text; short: 3 characters; long: extra bytes after "QVB1".
    std::string greeting = "QVB1";
    std::uint8_t statusBits = 0;  // low two bits of every "#T"/"#S" status byte
    bool neverReady = false;      // the burette never sets its ready bit
    int dropEveryNthReply = 0;    // every Nth byte the box would send is lost (0: none)
    // The device disappears when it receives byte number N, which goes unanswered (0: never).
    int vanishAfterBytes = 0;
    // The box falls silent for good once the Nth dose it relayed has finished (0: never).
    int silentAfterDoses = 0;
    // The burette reports ready only this many simulated seconds after each "G", and never
    // while it doses (0: as soon as the dose is done).
    double readyAfterSeconds = 0.0;
    // A slow box: every byte it sends (answers, data, the identification) leaves this many
    // real milliseconds after the received byte that caused it (0: at once). The box still
    // takes each byte in as it arrives.
    double replyDelayMs = 0.0;
    // Stray input: right after the Nth byte the box sends since the start (every byte counts,
    // the identification too), strayByteCount bytes of strayByteValue follow, unasked
    // (0: never).
    int strayAfterSentBytes = 0;
    int strayByteCount = 1;
    std::uint8_t strayByteValue = 0x5A;
    // Tests: when not empty, analog input 0 reads these potentials (mV) one "#D" at a time,
    // the last one repeating; the electrode model is then bypassed.
    std::vector<double> scriptedPotentialsMv;
    // Keeping the traffic in memory; a long-running program turns it off.
    bool recordTraffic = true;
    // When not empty: a symbolic link to the device, made by Start and removed when the
    // device goes away.
    std::string linkPath;
    // When not empty: every byte is appended to this file, one line each: "> 23" for a byte
    // to the box, "< 23" for one from the box (hex).
    std::string trafficLogPath;
};

struct TrafficByte {
    enum class Direction { ToBox, FromBox };
    Direction direction;
    std::uint8_t value;
};

class SimulatedInstrument {
public:
    explicit SimulatedInstrument(SimOptions options = {});
    // Stops the thread, closes and removes what it made.
    ~SimulatedInstrument();
    SimulatedInstrument(const SimulatedInstrument&) = delete;
    SimulatedInstrument& operator=(const SimulatedInstrument&) = delete;

    // Opens a pseudo-terminal (raw mode) and serves it in a thread. Once per object.
    bool Start(std::string* error = nullptr);
    void Stop();
    // The slave side, e.g. /dev/pts/7: open this as the serial device.
    const std::string& DevicePath() const;

    // Every byte both ways, in order (a thread-safe copy).
    std::vector<TrafficByte> Traffic() const;
    std::string BytesToBox() const;    // the ToBox bytes only, in order
    std::string BytesFromBox() const;  // the FromBox bytes only, in order
    void ClearTraffic();

    int AnalogReads() const;  // "#D" commands served so far
    // Texts burette 1 received, e.g. "REM ON\r\n", "VDS 0.500\r\n", "G", "I".
    std::vector<std::string> BuretteCommands() const;
    double DispensedMl() const;  // total volume burette 1 has dosed
    // Thread-safe, same meaning as the option; starts again from the first potential.
    void SetScriptedPotentials(std::vector<double> millivolts);
    // Thread-safe, same meaning as the option: the electrode moves into the buffer (or back
    // into the vessel with nullopt) now, and settles there with its usual lag.
    // The buffer stands at temperatureC (nullopt: the option's temperature).
    void SetBufferPh(std::optional<double> ph, std::optional<double> temperatureC = std::nullopt);
    // Thread-safe: a fresh sample in the vessel now, as the first one was (SimBox::FreshSample):
    // the next titration starts from the beginning of the curve, not from the end of the last.
    void FreshSample();

    // Thread-safe: the box answers nothing from now on, as with silentBox, until set back.
    // Bytes received meanwhile are still recorded and still reach the burettes, as when the
    // box's reply path breaks; answers already waiting out the reply delay still leave.
    void SetSilent(bool silent);
    // Thread-safe: sends count bytes of this value now, unasked (recorded as from the box).
    void InjectStrayBytes(int count, std::uint8_t value);

    // The one-byte rule, as the box sees it: a client may write the next byte only after
    // everything the box sends in answer to the previous one has left the box (the reply
    // byte, the data after "#D", "#i"/"#j", "#T"/"#S", the identification after the greeting).
    // A byte is received at the moment the serving loop reads it; all bytes of one read
    // arrive together, in order; an answer due at that very moment has left before them.
    // Bytes the box never sends (silent, dropped, lost, unasked) are not owed. Thread-safe.
    //
    // Received bytes that arrived while an answer to an earlier one was still owed; 0 for a
    // well-behaved client. Without a reply delay every answer has left before the next byte
    // arrives, so only a slow box catches a client that does not wait.
    int BytesReceivedWhileOwing() const;
    // The most bytes owed at once; for a well-behaved client 1 after an echo, 4 after the
    // greeting, 9 after "#D".
    int MaxBytesOwed() const;

    // The device vanishes now: reads and writes on it fail and it cannot be opened again.
    void Disappear();
    bool HasVanished() const;  // after Disappear() or the vanish-after fault

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
