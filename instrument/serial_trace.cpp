/*
 * Sends each traced byte or event either to an installed sink or, as text, to standard error. Both
 * entry points first ask SerialTraceOn, then look for a sink, and format a line only when there is
 * none. The flag and the sink pointer are atomics, so they can be read while another thread sets
 * them.
 */
#include "instrument/serial_trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace {

bool EnvironmentAsksForTrace() {
    const char* value = std::getenv("QUORVANE_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The local static reads the environment once, at the first call, so tracing also works from code
// that runs during static initialisation. SetSerialTrace overrides that value later.
std::atomic<bool>& TraceFlag() {
    static std::atomic<bool> flag{EnvironmentAsksForTrace()};
    return flag;
}

std::atomic<SerialTraceSink*> g_traceSink{nullptr};

// "  12.345": seconds on the program's clock, to the millisecond.
void PrintTime(char* text, std::size_t size) {
    const std::int64_t ms = ClockMs();
    std::snprintf(text, size, "%4lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
}

}  // namespace

void SetSerialTrace(bool on) {
    TraceFlag().store(on, std::memory_order_relaxed);
}

// An installed sink turns the trace on by itself, even with the flag off.
bool SerialTraceOn() {
    return TraceFlag().load(std::memory_order_relaxed) || g_traceSink.load() != nullptr;
}

void SetSerialTraceSink(SerialTraceSink* sink) {
    g_traceSink.store(sink);
}

std::string EscapeTraceByte(std::uint8_t byte) {
    switch (byte) {
        case '\r':
            return "\\r";
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\0':
            return "\\0";
        case '\'':
            return "\\'";
        case '\\':
            return "\\\\";
        default:
            break;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string(1, static_cast<char>(byte));
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
    return hex;
}

void TraceSerialByte(TraceDirection direction, std::uint8_t byte, const char* note) {
    if (!SerialTraceOn()) {
        return;
    }
    if (SerialTraceSink* sink = g_traceSink.load()) {
        sink->Byte(direction, byte, note);
        return;
    }
    char time[32];
    PrintTime(time, sizeof time);
    // One write a line, so lines from other writers do not cut into it.
    char line[96];
    // A carriage return sent at 12345 ms prints as "  12.345 > 0D '\r'". The enum's values are the
    // arrow characters, so the direction is printed by a cast.
    std::snprintf(line, sizeof line, "%s %c %02X '%s'%s%s\n", time, static_cast<char>(direction),
                  static_cast<unsigned>(byte), EscapeTraceByte(byte).c_str(), note ? " " : "",
                  note ? note : "");
    std::fputs(line, stderr);
}

void TraceSerialEvent(const std::string& text) {
    if (!SerialTraceOn()) {
        return;
    }
    if (SerialTraceSink* sink = g_traceSink.load()) {
        sink->Event(text);
        return;
    }
    char time[32];
    PrintTime(time, sizeof time);
    std::fprintf(stderr, "%s ! %s\n", time, text.c_str());
}
