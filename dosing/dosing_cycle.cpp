#include "dosing/dosing_cycle.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "analysis/dynamic_dose.h"
#include "analysis/endpoints.h"

#include "dosing/link_messages.h"
#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "platform/field_exchange.h"
#include "platform/fixed_decimal.h"
#include "platform/message_box.h"

double g_slopeRing[kSlopeRingCapacity] = {};
int g_nSlopeRingSize = 3;
int g_nSlopeIndex = 0;

namespace {

constexpr int kMsPerSecond = 1000;
constexpr double kSecondsPerMinute = 60.0;
// Room left below the maximum volume that still takes a dose: sums of three-decimal doses
// are a little off in binary.
constexpr double kVolumeSlackMl = 1e-6;

const std::string kStoreFullText = "The titration data store is full (" +
                                   std::to_string(MAX_POINTS) +
                                   " points). The run has stopped; save the data and clear it "
                                   "to record more points.";
constexpr const char* kNoFirstPointText =
    "The titration has no first point to add the dose to. The run has stopped.";

class InstrumentLink : public DosingInstrument {
public:
    double ReadPotential(int index) override { return ::ReadPotential(index); }
    int BuretteDose(double* volume, int channel) override { return ::BuretteDose(volume, channel); }
    int DoseAndTell(double* volume, int channel,
                    const std::function<void(double)>& given) override {
        return ::BuretteDose(volume, channel, given);
    }
};

// "%5.2lf" as the C locale writes it, whatever the process locale is.
std::string FormatVoltage(double millivolts) {
    constexpr std::size_t kMinWidth = 5;
    std::string text = FormatFixed(millivolts, 2);
    if (text.size() < kMinWidth) {
        text.insert(0, kMinWidth - text.size(), ' ');
    }
    return text;
}

// The store's points from first on: a run's own points and the one before it.
std::span<const double> PointsFrom(const double* column, int first, int count) {
    const int from = std::min(first, count);
    return std::span(column + from, static_cast<std::size_t>(count - from));
}

class TickInProgress {
public:
    explicit TickInProgress(bool& flag) : flag_(flag) { flag_ = true; }
    ~TickInProgress() { flag_ = false; }
    TickInProgress(const TickInProgress&) = delete;
    TickInProgress& operator=(const TickInProgress&) = delete;

private:
    bool& flag_;
};

}  // namespace

int DosingInstrument::DoseAndTell(double* volume, int channel,
                                  const std::function<void(double)>& given) {
    const int result = BuretteDose(volume, channel);
    if (result == kBuretteDosed && given) {
        given(*volume);
    }
    return result;
}

DosingInstrument& LinkedInstrument() {
    static InstrumentLink link;
    return link;
}

DosingCycle::DosingCycle(DosingCycleOwner& owner, DosingInstrument& instrument, TitrationData& data)
    : owner_(owner), instrument_(instrument), data_(data) {}

void DosingCycle::Start(const DosingSetup& setup) {
    m_setup = setup;
    owner_.SetSetupLocked(true);
    m_nDosesDone = 0;
    m_nMaxSeconds = static_cast<int>(m_setup.maxSettleMin * kSecondsPerMinute);
    m_nElapsed = 0;
    m_endFault = LinkFault::kNone;
    m_dDoseMl = m_setup.doseVolumeMl;
    m_nRunFirstIndex = std::max(data_.count - 1, 0);
    m_nEndpointDose = -1;
    m_bStoppedAfterEndpoint = false;
    m_dRunDosedMl = 0.0;
    m_bMaxVolumeReached = false;
    // The target's side of where the run starts says whether the potential is to rise or fall.
    m_endDirection = DirectionToTarget(
        data_.count > 0 ? data_.potential[data_.count - 1] : m_setup.endPotentialMv,
        m_setup.endPotentialMv);
    m_bHolding = false;
    m_nHeldSeconds = 0;
    m_bEndpointReached = false;
    m_dEndpointDoseMl = 0.0;
    TakeLinkFault();  // a fault from before the run is not this run's
    owner_.SetProgressRange(m_nMaxSeconds * m_setup.repeat);
    owner_.SetProgressPos(0);
    if (!m_bRunning) {
        // Arming restarts the period, so the first dose comes one full tick after Start.
        if (owner_.StartTickTimer(m_nTickSeconds * kMsPerSecond)) {
            m_bRunning = true;
        } else {
            // The setup stays locked: without a timer the dialog can only be closed.
            ShowMessage(kNoTimerText, kWindowCaption);
        }
    }
}

void DosingCycle::Tick() {
    if (inTick_) {
        return;
    }
    TickInProgress guard(inTick_);

    if (!m_bRunning) {
        return;
    }
    const double readingMv = ReadPotentialMv();
    if (EndRunOnLinkFault()) {
        return;
    }
    m_dCurrentMv = readingMv;
    // Decided before the window's fields are written, so they can say whether the run holds.
    const EndpointStep step =
        m_setup.toEndpoint && m_nElapsed == 0 ? NextEndpointStep() : EndpointStep::kDose;
    owner_.SetVoltageText(FormatVoltage(m_dCurrentMv));
    // Before this tick's changes, so the bar lags one tick.
    owner_.SetProgressPos(m_nMaxSeconds * m_nDosesDone + m_nElapsed);
    owner_.RefreshFields();
    if (step != EndpointStep::kDose) {
        if (step == EndpointStep::kEnd) {
            EndRun();
        }
        return;
    }

    if (m_nElapsed == 0) {
        // A dose whose point could not be stored is never given.
        if (data_.count >= MAX_POINTS) {
            EndRunWithMessage(kStoreFullText);
            return;
        }
        double doseMl = NextDoseMl();
        if (!CutToMaxVolume(&doseMl)) {
            m_bMaxVolumeReached = true;
            EndRun();
            return;
        }
        Dose(doseMl);
        if (EndRunOnLinkFault()) {
            return;
        }
    }
    if (m_setup.minSettleMin * kSecondsPerMinute < m_nElapsed) {
        TakeSlopeSample();
    }
    m_dLastMv = m_dCurrentMv;
    m_nElapsed += m_nTickSeconds;

    if (m_nElapsed >= m_nMaxSeconds) {
        m_nElapsed = 0;
        m_nDosesDone += 1;
        // The tick that doses never records (the maximum is at least 6 s): this reading was
        // taken after the dose.
        RecordPoint(m_dCurrentMv);
        if (!m_bRunning) {
            return;
        }
        StopAfterEndpoint();
        if (!m_bRunning) {
            return;
        }
    }
    // The last point of a run to an endpoint may yet hold at the target: the next tick says.
    if (!m_setup.toEndpoint && m_nDosesDone >= m_setup.repeat) {
        EndRun();
    }
}

double DosingCycle::ReadPotentialMv() {
    const double readingMv = instrument_.ReadPotential(kElectrodeInput) * kMvPerVolt;
    if (PeekLinkFault() != LinkFault::kStrayInput) {
        return readingMv;
    }
    // The line was drained when the stray bytes were found: a fresh reading that comes
    // clean is as good as any.
    TakeLinkFault();
    return instrument_.ReadPotential(kElectrodeInput) * kMvPerVolt;
}

// The dose counts from the moment the burette was told to go, before its ready wait: a stop,
// a fault or a crash after that keeps it in the volume column (the store's unmeasured volume,
// and the journal's dose line). In fixed mode it counts as the dialog's own volume, not the
// three-decimal value sent, as its point always has.
void DosingCycle::Dose(double doseMl) {
    const bool chosen = m_setup.dynamic || m_setup.toEndpoint;
    double dose = doseMl;
    instrument_.DoseAndTell(&dose, kBuretteChannel, [this, chosen](double sentMl) {
        const double notedMl = chosen ? sentMl : m_setup.doseVolumeMl;
        NoteDoseGiven(data_, notedMl);
        m_dRunDosedMl += notedMl;
    });
    if (chosen) {
        m_dDoseMl = dose;
    }
    g_nSlopeIndex = 0;
}

double DosingCycle::NextDoseMl() const {
    if (m_setup.toEndpoint) {
        return m_dEndpointDoseMl;
    }
    return m_setup.dynamic ? ChooseDoseMl() : m_setup.doseVolumeMl;
}

// False when the maximum volume leaves no room for the dose: a fixed dose is given whole or
// not at all, a chosen one is cut to what is left, down to the minimum dose.
bool DosingCycle::CutToMaxVolume(double* doseMl) const {
    if (m_setup.maxVolumeMl <= 0.0) {
        return true;
    }
    const double leftMl = m_setup.maxVolumeMl - m_dRunDosedMl;
    if (*doseMl <= leftMl + kVolumeSlackMl) {
        return true;
    }
    if (!m_setup.dynamic && !m_setup.toEndpoint) {
        return false;
    }
    *doseMl = leftMl;
    return leftMl + kVolumeSlackMl >= std::min(m_setup.minDoseMl, m_setup.doseVolumeMl);
}

void DosingCycle::Stop() {
    if (m_bRunning) {
        owner_.StopTickTimer();
        EndRun();
        TellUnmeasuredDose();
    }
}

void DosingCycle::Abort(const std::string& text) {
    owner_.StopTickTimer();
    EndRunWithMessage(text);
}

void DosingCycle::TellUnmeasuredDose() {
    if (data_.unmeasuredMl > 0.0) {
        ShowMessage("The run has stopped. " + UnmeasuredDoseNote(data_.unmeasuredMl));
    }
}

void DosingCycle::TakeSlopeSample() {
    const double slope = (m_dCurrentMv - m_dLastMv) * kSecondsPerMinute / m_nTickSeconds;
    g_slopeRing[g_nSlopeIndex % g_nSlopeRingSize] = slope;
    g_nSlopeIndex += 1;
    if (g_nSlopeIndex >= g_nSlopeRingSize) {
        double sum = 0.0;
        for (int i = 0; i < g_nSlopeRingSize; ++i) {
            sum += g_slopeRing[i];
        }
        const double mean = sum / g_nSlopeRingSize;
        if (std::fabs(mean) < m_setup.toleranceMvPerMin) {
            m_nElapsed = m_nMaxSeconds;
        }
    }
}

void DosingCycle::RecordPoint(double potentialMv) {
    switch (AppendMeasuredPoint(data_, potentialMv)) {
        case AppendResult::kAppended:
            return;
        case AppendResult::kStoreFull:
            EndRunWithMessage(kStoreFullText);
            return;
        case AppendResult::kNoFirstPoint:
            EndRunWithMessage(kNoFirstPointText);
            return;
    }
}

// From this run's points and the one before it, so a run that continues a titration
// starts from where the curve is, not from what earlier runs did.
double DosingCycle::ChooseDoseMl() const {
    DynamicDoseOptions options;
    options.targetStepMv = m_setup.targetStepMv;
    options.maxDoseMl = m_setup.doseVolumeMl;
    options.minDoseMl = std::min(m_setup.minDoseMl, m_setup.doseVolumeMl);
    const std::optional<double> doseMl =
        ::NextDoseMl(PointsFrom(data_.volume, m_nRunFirstIndex, data_.count),
                     PointsFrom(data_.potential, m_nRunFirstIndex, data_.count), options);
    return doseMl.value_or(m_setup.doseVolumeMl);
}

EndpointDoseOptions DosingCycle::EndpointOptions() const {
    EndpointDoseOptions options;
    options.targetMv = m_setup.endPotentialMv;
    options.direction = m_endDirection;
    options.maxDoseMl = m_setup.doseVolumeMl;
    options.minDoseMl = std::min(m_setup.minDoseMl, m_setup.doseVolumeMl);
    return options;
}

// At a tick that would dose, in endpoint mode. The dose comes from this run's points; once
// the last of them is at the target, the run holds: it reads on without dosing, and ends when
// the readings have stayed at the target for the hold time. A reading that goes back (a slow
// reaction, carbon dioxide from the air) ends the hold, and the smallest dose follows. The
// repeat count ends the run only when a dose is due, so its last point may still hold.
DosingCycle::EndpointStep DosingCycle::NextEndpointStep() {
    const EndpointDoseOptions options = EndpointOptions();
    if (!m_bHolding) {
        m_dEndpointDoseMl =
            NextEndpointDoseMl(PointsFrom(data_.volume, m_nRunFirstIndex, data_.count),
                               PointsFrom(data_.potential, m_nRunFirstIndex, data_.count), options)
                .value_or(options.minDoseMl);
        if (m_dEndpointDoseMl > 0.0) {
            return m_nDosesDone < m_setup.repeat ? EndpointStep::kDose : EndpointStep::kEnd;
        }
        // The last point's settled reading, a tick ago, starts the hold.
        m_bHolding = true;
        m_nHeldSeconds = 0;
    }
    if (AtOrPastTarget(m_dCurrentMv, options)) {
        m_nHeldSeconds += m_nTickSeconds;
        if (m_nHeldSeconds >= m_setup.endHoldS) {
            m_bEndpointReached = true;
            return EndpointStep::kEnd;
        }
        return EndpointStep::kHold;
    }
    m_bHolding = false;
    m_nHeldSeconds = 0;
    m_dEndpointDoseMl = options.minDoseMl;
    return m_nDosesDone < m_setup.repeat ? EndpointStep::kDose : EndpointStep::kEnd;
}

// FindEndpoints reports an EP only once the jump is over, and keeps it as points arrive, so
// counting doses from its first report is stable. It is cheap next to a five-second tick.
void DosingCycle::StopAfterEndpoint() {
    if (m_setup.stopAfterEndpointDoses <= 0) {
        return;
    }
    if (m_nEndpointDose < 0) {
        if (!FindEndpoints(PointsFrom(data_.volume, m_nRunFirstIndex, data_.count),
                           PointsFrom(data_.potential, m_nRunFirstIndex, data_.count))
                 .empty()) {
            m_nEndpointDose = m_nDosesDone;
        }
    }
    if (m_nEndpointDose >= 0 && m_nDosesDone - m_nEndpointDose >= m_setup.stopAfterEndpointDoses) {
        m_bStoppedAfterEndpoint = true;
        EndRun();
    }
}

// A fault noted by the link during this tick's exchange ends the run; true when it did. A
// stop says nothing but what it left unmeasured.
bool DosingCycle::EndRunOnLinkFault() {
    const LinkFault fault = TakeLinkFault();
    if (fault == LinkFault::kNone) {
        return false;
    }
    EndRun();
    m_endFault = fault;
    if (fault == LinkFault::kStopped) {
        TellUnmeasuredDose();
    } else {
        ShowMessage(RunStoppedText(fault, g_nComPort, data_.count, data_.unmeasuredMl));
    }
    return true;
}

// The timer keeps running after a run: its later ticks return at once.
void DosingCycle::EndRun() {
    if (!m_bRunning) {
        return;
    }
    m_bRunning = false;
    owner_.SetProgressPos(0);
    owner_.SetSetupLocked(false);
}

void DosingCycle::EndRunWithMessage(const std::string& text) {
    EndRun();
    ShowMessage(text, kAppCaption);
}

std::string FormatEndpointReading(double potentialMv, std::optional<double> ph) {
    return ph ? FormatFixed(*ph, 2) + " pH" : FormatFixed(potentialMv, 1) + " mV";
}

std::string EndpointEndText(const DosingCycle& cycle, const std::string& reading, double volumeMl) {
    const std::string at = reading + " (" + FormatFixed(volumeMl, 3) + " ml)";
    if (cycle.EndpointReached()) {
        return "Endpoint reached at " + at + ".";
    }
    const std::string lastPoint = "; the last point is at " + at + ".";
    if (cycle.MaxVolumeReached()) {
        return "Endpoint not reached within the maximum volume of " +
               FormatDoubleField(cycle.Setup().maxVolumeMl) + " ml" + lastPoint;
    }
    const int doses = cycle.DosesDone();
    return "Endpoint not reached after " + std::to_string(doses) +
           (doses == 1 ? " dose" : " doses") + lastPoint;
}
