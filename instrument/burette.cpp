#include "instrument/burette.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "instrument/box_protocol.h"
#include "instrument/link_fault.h"
#include "instrument/serial_port.h"
#include "instrument/serial_trace.h"
#include "platform/clock.h"
#include "platform/fixed_decimal.h"
#include "platform/message_box.h"
#include "platform/stop_request.h"

namespace {

// 1000 minutes: a burette dosing its whole cylinder slowly still finishes well before.
constexpr std::int64_t kReadyDeadlineMs = 60'000'000;
// A shutdown that a stop or a fault asked for waits this long for the burette at most: long
// enough for a few polls of a burette that answers, and the user asked for the end.
constexpr std::int64_t kStoppedShutdownReadyMs = 5000;

// The ready wait's own limit while a stopped or failed link is let go of; 0 for none.
std::int64_t g_readyLimitMs = 0;
constexpr double kPollPauseSeconds = 1.0;
constexpr std::uint8_t kReadyBit = 0x20;
constexpr int kDoseDecimals = 3;
constexpr std::size_t kDoseNumberOffset = 4;  // after "VDS "

// A burette reply byte shown as the signed 8-bit number it is, whatever char's sign.
int Signed(char byte) {
    return static_cast<signed char>(byte);
}

// "VDS <volume with three decimals>\r\n", always with a full stop: the user's locale must
// not reach the wire.
std::string DoseCommand(double volume) {
    return "VDS " + FormatFixed(volume, kDoseDecimals) + "\r\n";
}

// A stop ends the wait without a message: the reply it cut short says nothing.
int Stopped() {
    NoteLinkFault(LinkFault::kStopped);
    return kBuretteNotReady;
}

}  // namespace

int BuretteWaitReady(int channel) {
    const std::int64_t startMs = ClockMs();
    const std::int64_t deadlineMs = startMs + kReadyDeadlineMs;
    for (;;) {
        if (StopRequested()) {
            return Stopped();
        }
        BoxRelayCommand("I", channel);
        char status = 0;
        const char byte1 = BoxReadBuretteByteAndStatus(channel, &status);
        // The status is the last byte that call reads; one that never came reads as all
        // ones, which is no status at all.
        const bool statusCame = g_serialPort.LastReadCount() > 0;
        const char byte2 = BoxReadBuretteByte(channel);
        const char byte3 = BoxReadBuretteByte(channel);
        const char byte4 = BoxReadBuretteByte(channel);
        if (StopRequested()) {
            return Stopped();
        }
        if (g_serialPort.GivenUp()) {
            NoteLinkFault(LinkFault::kNoAnswer);  // the poll's bytes never came
            return kBuretteNotReady;
        }
        const std::uint32_t faultsBeforeEnd = LinkFaultsNoted();
        BoxEndReply();
        if (LinkFaultsNoted() != faultsBeforeEnd) {
            return kBuretteNotReady;  // stray input shifted the reply: its bytes say nothing
        }
        if (status != 0 && !statusCame) {
            // The missing reply is the fault (noted by the read, or here), told once in words
            // by whoever ends the run or the command; "csend" would tell it again as numbers.
            NoteLinkFault(g_serialPort.m_bOpen ? LinkFault::kNoAnswer : LinkFault::kDeviceLost);
            return kBuretteNotReady;
        }
        if (status != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "csend: %d %d %d %d %d", Signed(byte1), Signed(byte2),
                          Signed(byte3), Signed(byte4), Signed(status));
            NoteLinkFault(LinkFault::kBuretteError);
            ShowMessage(text);
            return kBuretteNotReady;
        }
        if (ClockMs() > deadlineMs) {
            NoteLinkFault(LinkFault::kBuretteTimeout);
            ShowMessage("Burette timeout");
            return kBuretteNotReady;
        }
        if (static_cast<std::uint8_t>(byte1) & kReadyBit) {
            return kBuretteReady;
        }
        if (g_readyLimitMs > 0 && ClockMs() - startMs >= g_readyLimitMs) {
            TraceSerialEvent("the burette is not ready; the shutdown goes on");
            NoteLinkFault(LinkFault::kBuretteTimeout);
            return kBuretteNotReady;
        }
        WaitSeconds(kPollPauseSeconds);
    }
}

int BuretteInit(int channel) {
    const std::uint32_t faultsBefore = LinkFaultsNoted();
    bool allReady = true;
    for (const char* command : {"REM ON\r\n", "AFI ON\r\n", "DIC\r\n", "F"}) {
        if (StopRequested() || !g_serialPort.m_bOpen || g_serialPort.GivenUp()) {
            return kBuretteInitFailed;  // a cancelled start-up sends nothing more
        }
        BoxRelayCommand(command, channel);
        allReady = BuretteWaitReady(channel) == kBuretteReady && allReady;
    }
    return allReady && LinkFaultsNoted() == faultsBefore ? kBuretteInitOk : kBuretteInitFailed;
}

int BuretteDose(double* volume, int channel, const std::function<void(double)>& given) {
    const std::string command = DoseCommand(*volume);
    // The caller learns the volume actually sent, as the burette will read it.
    const char* number = command.c_str() + kDoseNumberOffset;
    std::from_chars(number, command.c_str() + command.size(), *volume);
    if (StopRequested()) {
        NoteLinkFault(LinkFault::kStopped);
        return kBuretteDoseNotStarted;  // nothing of a dose the user no longer wants
    }
    BoxRelayCommand(command.c_str(), channel);
    BuretteWaitReady(channel);
    // A failed wait does not hold the dose back, but a stop does: the user asked for no
    // more doses. Nor can "G" reach a burette whose device is gone, and after stray input
    // the run ends anyway: a dose nobody will measure is not given.
    if (StopRequested() || !g_serialPort.m_bOpen || g_serialPort.GivenUp() ||
        PeekLinkFault() == LinkFault::kStrayInput) {
        return kBuretteDoseNotStarted;
    }
    // "G" is the last byte of its relay: the dose is given once that byte was written.
    BoxRelayCommand("G", channel);
    if (!g_serialPort.LastWriteSucceeded()) {
        return kBuretteDoseNotStarted;
    }
    if (given) {
        given(*volume);
    }
    BuretteWaitReady(channel);
    return kBuretteDosed;
}

void ShutdownInstrument(bool cutShort) {
    // After a stop the shutdown is as short as the box allows; a plain Disconnect waits for
    // the burette as long as any command does.
    cutShort = cutShort || StopRequested();
    ClearStopRequest();
    if (g_serialPort.m_bOpen && !g_serialPort.LastReplyMissing()) {
        const GiveUpOnSilence giveUp(g_serialPort);
        g_readyLimitMs = cutShort ? kStoppedShutdownReadyMs : 0;
        BuretteShutdown(kBuretteChannel);
        g_readyLimitMs = 0;
    }
    g_serialPort.Close();
}

int BuretteShutdown(int channel) {
    if (channel <= 0 || channel >= 5) {
        return 0;
    }
    BoxRelayCommand("DOS\r\n", channel);
    BuretteWaitReady(channel);
    BoxRelayCommand("REM OFF\r\n", channel);
    return 1;
}
