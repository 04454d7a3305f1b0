#include "instrument/box_protocol.h"

#include <algorithm>
#include <cstring>

#include "instrument/link_fault.h"
#include "instrument/serial_port.h"
#include "platform/clock.h"
#include "platform/stop_request.h"

int g_nComPort = 0;

namespace {

constexpr std::uint32_t kBaudRate = 57600;
constexpr std::uint8_t kDataBits = 8;

constexpr std::uint8_t kGreetingByte = 'e';
constexpr std::uint32_t kIdentificationLength = sizeof(kBoxIdentification) - 1;
static_assert(kIdentificationLength == 4, "the box answers the greeting with four bytes");

// The box needs a moment after the line opens, and a second to answer the greeting.
constexpr double kBeforeGreetingSeconds = 0.2;
constexpr int kGreetingAnswerMs = 1000;
// After the identification nothing may follow; a box that says more is not ours, and its
// extra bytes would be read as the answers to later commands.
constexpr int kGreetingEndCheckMs = 100;
constexpr std::uint32_t kAnalogBlockBytes = 8;
// After a data reply, how long a byte more may take to show that it belongs to the reply,
// so that a stray byte that shifted the reply is caught before its numbers are used. Real
// time; a byte takes 0.2 ms at 57600 baud and a USB adapter holds it a few ms at most.
constexpr int kReplyEndLookMs = 10;

// Analog reading: raw 32784 is 0 V, a count is 2.9008 / 37050 V, larger raw is lower.
constexpr double kAnalogZeroRaw = 32784.0;
constexpr double kAnalogFullScaleVolts = 2.9008;
constexpr double kAnalogCountsPerFullScale = 37050.0;

const char* RelayPrefix(int channel) {
    switch (channel) {
        case 1:
            return "#k";
        case 2:
            return "#l";
        default:
            return "";
    }
}

const char* BuretteReadCommand(int channel) {
    switch (channel) {
        case 1:
            return "#i";
        case 2:
            return "#j";
        default:
            return "";
    }
}

const char* StatusCommand(int channel) {
    switch (channel) {
        case 1:
            return "#T";
        case 2:
            return "#S";
        default:
            return "";
    }
}

// A data byte: 255 when it did not come, as the box protocol has it; *received counts those
// that came.
int ReadDataByte(std::uint32_t* received) {
    const int byte = g_serialPort.ReadByte();
    *received += g_serialPort.LastReadCount();
    return byte;
}

void NoteIfMissing() {
    if (g_serialPort.LastReadCount() == 0) {
        NoteLinkFault(LinkFault::kNoAnswer);
    }
}

// Reads the identification after the greeting; the fault when it is not exactly ours.
LinkFault ReadGreeting() {
    // Zeroed, so a short answer cannot match.
    char reply[kIdentificationLength + 1] = {};
    if (StopRequested()) {
        // Called off with the greeting out: its answer is still taken off the line, for as
        // long as the box has to give it, so it cannot arrive into the next connection.
        g_serialPort.ReadBytesWithin(reply, kIdentificationLength, kGreetingAnswerMs,
                                     OnStop::kFinishExchange);
        return LinkFault::kStopped;
    }
    g_serialPort.ReadBytes(reply, kIdentificationLength);
    const std::uint32_t received = g_serialPort.LastReadCount();
    if (StopRequested()) {
        return LinkFault::kStopped;  // whatever came, the connection was called off
    }
    if (received == 0) {
        return LinkFault::kNoAnswer;
    }
    if (received < kIdentificationLength) {
        return LinkFault::kShortReply;
    }
    if (std::memcmp(reply, kBoxIdentification, kIdentificationLength) != 0) {
        return LinkFault::kBadReply;
    }
    char extra = 0;
    if (g_serialPort.ReadBytesWithin(&extra, 1, kGreetingEndCheckMs) != 0) {
        return LinkFault::kBadReply;
    }
    return LinkFault::kNone;
}

}  // namespace

void WaitSeconds(double seconds) {
    const auto deadlineMs =
        static_cast<std::int64_t>(static_cast<double>(ClockMs()) + seconds * 1000.0);
    SleepUntilMs(deadlineMs);
}

void BoxSendByte(std::uint8_t b) {
    g_serialPort.WriteByte(b);
    g_serialPort.ReadByte();  // the box's reply byte carries nothing we use, but it must come
    NoteIfMissing();
}

void BoxSendString(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        BoxSendByte(static_cast<std::uint8_t>(*p));
    }
}

int BoxReadByte() {
    const int byte = g_serialPort.ReadByte();
    NoteIfMissing();
    return byte;
}

void BoxRelayByte(std::uint8_t b, int channel) {
    BoxSendString(RelayPrefix(channel));
    BoxSendByte(b);
}

void BoxRelayCommand(const char* text, int channel) {
    for (const char* p = text; *p != '\0'; ++p) {
        BoxRelayByte(static_cast<std::uint8_t>(*p), channel);
    }
}

char BoxReadBuretteByte(int channel) {
    BoxSendString(BuretteReadCommand(channel));
    return static_cast<char>(static_cast<std::uint8_t>(BoxReadByte()));
}

char BoxReadBuretteByteAndStatus(int channel, char* status) {
    const char data = BoxReadBuretteByte(channel);
    BoxSendString(StatusCommand(channel));
    *status = static_cast<char>(BoxReadByte() & 3);
    return data;
}

void ReadAnalogInputs(double values[4]) {
    BoxSendString("#D");
    std::uint32_t received = 0;
    for (int i = 0; i < 4; ++i) {
        const int high = ReadDataByte(&received);
        const int low = ReadDataByte(&received);
        const double raw = static_cast<double>(high * 256 + low);
        values[i] = (kAnalogZeroRaw - raw) * kAnalogFullScaleVolts / kAnalogCountsPerFullScale;
    }
    // A reply byte lost before the block shifts it by one: the block then comes short, and
    // its readings are not data.
    if (received < kAnalogBlockBytes) {
        NoteLinkFault(LinkFault::kShortReply);
    }
    BoxEndReply();
}

void BoxEndReply() {
    g_serialPort.TakeStrayInput(kReplyEndLookMs);
}

double ReadPotential(int index) {
    double values[4];
    ReadAnalogInputs(values);
    return values[std::clamp(index, 0, 3)];
}

int InstrumentConnect() {
    if (g_serialPort.m_bOpen) {
        g_serialPort.Close();
    }
    if (g_serialPort.Open(g_nComPort, kBaudRate, kDataBits) != 0) {
        NoteLinkFault(LinkFault::kDeviceLost);
        return kConnectNoPort;
    }
    WaitSeconds(kBeforeGreetingSeconds);
    g_serialPort.WriteByte(kGreetingByte);
    WaitSeconds(kGreetingAnswerMs / 1000.0);
    const LinkFault fault = ReadGreeting();
    if (fault != LinkFault::kNone) {
        NoteLinkFault(fault);
        // Not left open: it would stay locked to every other program.
        g_serialPort.Close();
        return kConnectWrongGreeting;
    }
    BoxSendString("#E");
    BoxSendString("#F");
    return kConnectOk;
}
