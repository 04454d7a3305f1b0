#pragma once

#include <functional>
#include <optional>
#include <string>

#include "analysis/endpoint_dose.h"

#include "dosing/dosing_setup.h"
#include "instrument/link_fault.h"
#include "titration/titration_data.h"

// The timed dosing and settling cycle of the Add-volume dialog, without widgets: the
// desktop dialog and the headless front end both drive it. Every tick (5 s) it reads the
// electrode, doses when a dose is due, samples the drift of the potential and, once it has
// settled or the maximum settling time has passed, appends the point to the store. A point
// only ever gets a reading taken after its dose; a dose given and never measured (the run
// stopped or failed first) stays in the store's unmeasured volume, and the next point
// carries it.

// Slope samples in mV/min, kept from one dialog to the next; a mean uses only samples taken
// since the last dose, so the ring is never cleared.
constexpr int kSlopeRingCapacity = 10;
extern double g_slopeRing[kSlopeRingCapacity];
extern int g_nSlopeRingSize;  // samples averaged: 3
extern int g_nSlopeIndex;     // samples taken since the last dose

// What a window shows of the cycle.
class DosingCycleDisplay {
public:
    virtual ~DosingCycleDisplay() = default;
    virtual void SetVoltageText(const std::string& text) = 0;  // the "Actual voltage" field
    virtual void SetProgressRange(int maximum) = 0;            // 0..maximum
    virtual void SetProgressPos(int position) = 0;
    // Locks (true) or releases the setup fields and Start: Start, dose, minimum, maximum,
    // tolerance, repeat, in that order.
    virtual void SetSetupLocked(bool locked) = 0;
    virtual void RefreshFields() = 0;  // rewrite every field from the members
};

// The window that runs the cycle: it shows it and gives it its ticks. The desktop's run on
// the instrument worker and the headless front end implement it; tests record it.
class DosingCycleOwner : public DosingCycleDisplay {
public:
    // Arms (or re-arms) the periodic tick; false when no timer can be had.
    virtual bool StartTickTimer(int periodMs) = 0;
    virtual void StopTickTimer() = 0;
};

// The two instrument calls of a tick, replaceable so that tests script the potentials.
class DosingInstrument {
public:
    virtual ~DosingInstrument() = default;
    virtual double ReadPotential(int index) = 0;               // volts
    virtual int BuretteDose(double* volume, int channel) = 0;  // ml; *volume gets the value sent
    // BuretteDose, telling given (with the volume sent) the moment the burette was told to
    // go. This one tells it when a dose that was given returns.
    virtual int DoseAndTell(double* volume, int channel, const std::function<void(double)>& given);
};

// The instrument link's own ReadPotential and BuretteDose.
DosingInstrument& LinkedInstrument();

class DosingCycle;

// A reading in the end report of a run to an endpoint: "8.20 pH" when ph has a value (the
// front end reads it through the calibration), else "-85.1 mV".
std::string FormatEndpointReading(double potentialMv, std::optional<double> ph);
// The end report of a run to an endpoint that ended by itself, with its last point's reading
// (from FormatEndpointReading) and volume: "Endpoint reached at 8.20 pH (12.345 ml).", or
// why not and where the run got to.
std::string EndpointEndText(const DosingCycle& cycle, const std::string& reading, double volumeMl);

class DosingCycle {
public:
    explicit DosingCycle(DosingCycleOwner& owner, DosingInstrument& instrument = LinkedInstrument(),
                         TitrationData& data = g_titrationData);
    DosingCycle(const DosingCycle&) = delete;
    DosingCycle& operator=(const DosingCycle&) = delete;

    // Starts a run with setup, which the owner has validated: locks the setup, resets the
    // counters and the progress, and arms the timer unless a run is going on.
    void Start(const DosingSetup& setup);
    // One timer expiry. Does nothing outside a run, or when a tick is still in progress. A
    // fault on the instrument link ends the run with a message (none for a stop request);
    // the reading it spoilt is neither shown nor stored. Stray input on a reading is drained
    // and the reading taken again once: a clean second reading goes on.
    void Tick();
    // Stop or Exit: ends a run in progress, stops the timer and releases the setup. The
    // points recorded stay; a dose given since the last point stays unmeasured in the store,
    // and a message names it.
    void Stop();
    // Ends the run in progress with text (an internal error, say).
    void Abort(const std::string& text);

    const DosingSetup& Setup() const { return m_setup; }
    bool Running() const { return m_bRunning; }
    double CurrentMv() const { return m_dCurrentMv; }
    int ElapsedSeconds() const { return m_nElapsed; }
    int MaxSeconds() const { return m_nMaxSeconds; }
    int DosesDone() const { return m_nDosesDone; }
    // The dose of the point in progress, as the burette was sent it (in dynamic and endpoint
    // mode the one chosen from the curve); before the first dose, the set-up's volume.
    double CurrentDoseMl() const { return m_dDoseMl; }
    // The last run ended because the doses after the first EP were done.
    bool StoppedAfterEndpoint() const { return m_bStoppedAfterEndpoint; }
    // Endpoint mode: the reading holds at the target, and for how long so far (the point it
    // reached the target with counts as the hold's start).
    bool Holding() const { return m_bHolding; }
    int HeldSeconds() const { return m_nHeldSeconds; }
    // Endpoint mode: the last run ended with its reading held at the target for the hold time.
    bool EndpointReached() const { return m_bEndpointReached; }
    // The last run ended because less than its next dose was left of the maximum volume.
    bool MaxVolumeReached() const { return m_bMaxVolumeReached; }
    // The titrant the last run gave, as the store counts it.
    double RunDosedMl() const { return m_dRunDosedMl; }
    // What ended the last run: kNone for its end, Stop, or a full store.
    LinkFault EndFault() const { return m_endFault; }
    // Titrant given after the last point and not measured (the store's record of it).
    double UnmeasuredMl() const { return data_.unmeasuredMl; }

private:
    double ReadPotentialMv();
    void Dose(double doseMl);
    double NextDoseMl() const;
    void TakeSlopeSample();
    void RecordPoint(double potentialMv);
    void TellUnmeasuredDose();
    double ChooseDoseMl() const;
    enum class EndpointStep { kDose, kHold, kEnd };
    EndpointStep NextEndpointStep();
    EndpointDoseOptions EndpointOptions() const;
    bool CutToMaxVolume(double* doseMl) const;
    void StopAfterEndpoint();
    bool EndRunOnLinkFault();
    void EndRun();
    void EndRunWithMessage(const std::string& text);

    DosingSetup m_setup;  // of the run in progress, or the last one

    bool m_bRunning = false;
    double m_dCurrentMv = 0.0;  // read at this tick
    double m_dLastMv = 0.0;     // read at the previous tick
    int m_nElapsed = 0;         // seconds since the dose, counted in ticks of m_nTickSeconds
    int m_nMaxSeconds = 60;     // maximum settling time in whole seconds
    int m_nDosesDone = 0;       // points recorded in this run
    int m_nTickSeconds = kDosingTickMs / 1000;

    LinkFault m_endFault = LinkFault::kNone;

    double m_dDoseMl = 1.0;    // the dose of the point in progress
    int m_nRunFirstIndex = 0;  // the store's last point before this run
    int m_nEndpointDose = -1;  // doses done when the first EP was found; -1: none yet
    bool m_bStoppedAfterEndpoint = false;

    // Endpoint mode.
    EndpointDirection m_endDirection = EndpointDirection::kRising;  // from the run's start
    bool m_bHolding = false;
    int m_nHeldSeconds = 0;
    bool m_bEndpointReached = false;
    double m_dEndpointDoseMl = 0.0;  // the dose the last step chose

    double m_dRunDosedMl = 0.0;
    bool m_bMaxVolumeReached = false;

    DosingCycleOwner& owner_;
    DosingInstrument& instrument_;
    TitrationData& data_;
    bool inTick_ = false;
};
