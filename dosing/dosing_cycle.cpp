#include "dosing/dosing_cycle.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "analysis/dynamic_dose.h"
#include "analysis/endpoints.h"

#include "dosing/link_messages.h"
#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "platform/fixed_decimal.h"
#include "platform/message_box.h"

double g_slopeRing[kSlopeRingCapacity] = {};
int g_nSlopeRingSize = 3;
int g_nSlopeIndex = 0;

namespace {

constexpr int kMsPerSecond = 1000;
constexpr double kSecondsPerMinute = 60.0;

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
    owner_.SetVoltageText(FormatVoltage(m_dCurrentMv));
    // Before this tick's changes, so the bar lags one tick.
    owner_.SetProgressPos(m_nMaxSeconds * m_nDosesDone + m_nElapsed);
    owner_.RefreshFields();

    if (m_nElapsed == 0) {
        if (owner_.DosesHeld()) {
            return;  // this tick again once released: nothing counted, nothing dosed
        }
        // A dose whose point could not be stored is never given.
        if (data_.count >= MAX_POINTS) {
            EndRunWithMessage(kStoreFullText);
            return;
        }
        Dose();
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
    if (m_nDosesDone >= m_setup.repeat) {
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
void DosingCycle::Dose() {
    double dose = m_setup.doseVolumeMl;
    if (m_setup.dynamic) {
        dose = ChooseDoseMl();
    }
    instrument_.DoseAndTell(&dose, kBuretteChannel, [this](double sentMl) {
        NoteDoseGiven(data_, m_setup.dynamic ? sentMl : m_setup.doseVolumeMl);
    });
    if (m_setup.dynamic) {
        m_dDoseMl = dose;
    }
    g_nSlopeIndex = 0;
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
    const int first = std::min(m_nRunFirstIndex, data_.count);
    const auto size = static_cast<std::size_t>(data_.count - first);
    DynamicDoseOptions options;
    options.targetStepMv = m_setup.targetStepMv;
    options.maxDoseMl = m_setup.doseVolumeMl;
    options.minDoseMl = std::min(m_setup.minDoseMl, m_setup.doseVolumeMl);
    const std::optional<double> doseMl = NextDoseMl(
        std::span(data_.volume + first, size), std::span(data_.potential + first, size), options);
    return doseMl.value_or(m_setup.doseVolumeMl);
}

// FindEndpoints reports an EP only once the jump is over, and keeps it as points arrive, so
// counting doses from its first report is stable. It is cheap next to a five-second tick.
void DosingCycle::StopAfterEndpoint() {
    if (m_setup.stopAfterEndpointDoses <= 0) {
        return;
    }
    if (m_nEndpointDose < 0) {
        const int first = std::min(m_nRunFirstIndex, data_.count);
        const auto size = static_cast<std::size_t>(data_.count - first);
        if (!FindEndpoints(std::span(data_.volume + first, size),
                           std::span(data_.potential + first, size))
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
