#pragma once

#include <cstdint>
#include <string>

// A trace of the serial line on standard error, for finding out what an instrument really
// sends: one line a byte with the clock in seconds, the direction ('>' to the instrument,
// '<' from it), the byte in hex and escaped, e.g. "  12.345 > 65 'e'"; and a line with '!'
// for each time-out, failure, open and close. Off unless the environment sets
// QUORVANE_TRACE=1; when off, a byte costs one flag test.

void SetSerialTrace(bool on);
bool SerialTraceOn();

enum class TraceDirection : char { kOut = '>', kIn = '<' };

// Where the trace goes instead of standard error, while installed: a tool that shows the line
// in a window, or a test that follows the exchange byte by byte. A byte out is told before it
// is written. Called on the thread that talks to the instrument.
class SerialTraceSink {
public:
    virtual ~SerialTraceSink() = default;
    virtual void Byte(TraceDirection direction, std::uint8_t byte, const char* note) = 0;
    virtual void Event(const std::string& text) = 0;
};
// Installs sink (the trace is on while one is installed); nullptr goes back to standard
// error under the trace flag. Install before the instrument thread starts its work.
void SetSerialTraceSink(SerialTraceSink* sink);

// Called by the serial port only.
void TraceSerialByte(TraceDirection direction, std::uint8_t byte, const char* note = nullptr);
void TraceSerialEvent(const std::string& text);

// The byte as the trace shows it between quotes: itself when printable, else a C escape
// ("\r", "\x80").
std::string EscapeTraceByte(std::uint8_t byte);
