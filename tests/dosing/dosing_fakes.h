#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dosing/dosing_cycle.h"
#include "instrument/burette.h"
#include "instrument/link_fault.h"
#include "platform/message_box.h"
#include "tests/support/recording_sink.h"
#include "titration/titration_data.h"

// An electrode whose potential (volts) is a function of the number of reads so far, and a
// burette that sends the volume with three decimals, as the real one does. Scripted faults
// are noted on the link as the real exchange notes them; a read that faults returns junk.
class FakeInstrument : public DosingInstrument {
public:
    // What a read spoilt by a fault returns: the converter's all-ones code, in volts.
    static constexpr double kJunkVolts = -2.5637;

    std::function<double(int read)> volts = [](int) { return 0.1; };
    std::function<void()> duringDose;     // runs inside BuretteDose, e.g. a nested tick
    std::map<int, LinkFault> readFaults;  // read number (from 0) -> fault noted during it
    std::map<int, LinkFault> doseFaults;  // dose number (from 0) -> fault noted during it
    int reads = 0;
    std::vector<double> dosesSent;

    double ReadPotential(int index) override {
        lastIndex = index;
        const int read = reads++;
        if (const auto fault = readFaults.find(read); fault != readFaults.end()) {
            NoteLinkFault(fault->second);
            return kJunkVolts;
        }
        return volts(read);
    }
    int BuretteDose(double* volume, int channel) override {
        lastChannel = channel;
        *volume = static_cast<double>(static_cast<long long>(*volume * 1000.0 + 0.5)) / 1000.0;
        if (const auto fault = doseFaults.find(static_cast<int>(dosesSent.size()));
            fault != doseFaults.end()) {
            NoteLinkFault(fault->second);
        }
        dosesSent.push_back(*volume);
        if (duringDose) {
            duringDose();
        }
        return doseResult;
    }
    int doseResult = kBuretteDosed;  // kBuretteDoseNotStarted: stopped before "G"
    int lastIndex = -1;
    int lastChannel = -1;
};

class FakeOwner : public DosingCycleOwner {
public:
    std::vector<std::string> voltageTexts;
    std::vector<int> positions;
    std::vector<bool> lockChanges;
    int range = -1;
    int refreshes = 0;
    bool timerAvailable = true;
    std::vector<int> timerStarts;
    int timerStops = 0;

    void SetVoltageText(const std::string& text) override { voltageTexts.push_back(text); }
    void SetProgressRange(int maximum) override { range = maximum; }
    void SetProgressPos(int position) override { positions.push_back(position); }
    void SetSetupLocked(bool locked) override { lockChanges.push_back(locked); }
    void RefreshFields() override { ++refreshes; }
    bool StartTickTimer(int periodMs) override {
        timerStarts.push_back(periodMs);
        return timerAvailable;
    }
    void StopTickTimer() override { ++timerStops; }
};

// A cycle over a store of its own, holding the first point (40 ml), with messages recorded.
class DosingFixture {
public:
    DosingFixture() {
        StoreFirstPoint(data, kInitialVolume, 0.0);
        TakeLinkFault();  // none left over from another test
    }
    DosingFixture(const DosingFixture&) = delete;
    DosingFixture& operator=(const DosingFixture&) = delete;

    // Ticks until the run ends; returns the ticks taken (0 if it never ends within limit).
    int RunToEnd(int limit = 100000) {
        for (int tick = 1; tick <= limit; ++tick) {
            cycle.Tick();
            if (!cycle.Running()) {
                return tick;
            }
        }
        return 0;
    }

    static constexpr double kInitialVolume = 40.0;
    std::unique_ptr<TitrationData> store = std::make_unique<TitrationData>();
    TitrationData& data = *store;
    FakeInstrument instrument;
    FakeOwner owner;
    RecordingMessageSink sink;
    DosingSetup setup;
    DosingCycle cycle{owner, instrument, data};
};
