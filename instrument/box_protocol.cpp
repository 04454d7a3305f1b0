#include "instrument/box_protocol.h"

#include <algorithm>
#include <cstring>

#include "instrument/serial_port.h"
#include "platform/clock.h"

int g_nComPort = 0;

namespace {

constexpr std::uint32_t kBaudRate = 57600;
constexpr std::uint8_t kDataBits = 8;

constexpr std::uint8_t kGreetingByte = 'e';
constexpr std::uint32_t kIdentificationLength = sizeof(kBoxIdentification) - 1;
static_assert(kIdentificationLength == 4, "the box answers the greeting with four bytes");

// The box needs a moment after the line opens, and a second to answer the greeting.
constexpr double kBeforeGreetingSeconds = 0.2;
constexpr double kGreetingAnswerSeconds = 1.0;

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

}  // namespace

void WaitSeconds(double seconds) {
    const auto deadlineMs =
        static_cast<std::int64_t>(static_cast<double>(ClockMs()) + seconds * 1000.0);
    SleepUntilMs(deadlineMs);
}

void BoxSendByte(std::uint8_t b) {
    g_serialPort.WriteByte(b);
    g_serialPort.ReadByte();  // the box's reply byte carries nothing we use
}

void BoxSendString(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        BoxSendByte(static_cast<std::uint8_t>(*p));
    }
}

int BoxReadByte() {
    return g_serialPort.ReadByte();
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
    for (int i = 0; i < 4; ++i) {
        const int high = BoxReadByte();
        const int low = BoxReadByte();
        const double raw = static_cast<double>(high * 256 + low);
        values[i] = (kAnalogZeroRaw - raw) * kAnalogFullScaleVolts / kAnalogCountsPerFullScale;
    }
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
        return 1;
    }
    WaitSeconds(kBeforeGreetingSeconds);
    g_serialPort.WriteByte(kGreetingByte);
    WaitSeconds(kGreetingAnswerSeconds);
    // Zeroed, so a short answer cannot match.
    char reply[kIdentificationLength + 1] = {};
    g_serialPort.ReadBytes(reply, kIdentificationLength);
    if (std::memcmp(reply, kBoxIdentification, kIdentificationLength) != 0) {
        return 3;
    }
    BoxSendString("#E");
    BoxSendString("#F");
    return 0;
}
