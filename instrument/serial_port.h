#pragma once

#include <cstdint>
#include <memory>

#include "platform/clock.h"

class QSerialPort;

// The one serial line to the interface box: 57600 baud, 8 data bits, no parity, two stop
// bits, DTR and RTS off, no handshake, blocking single-byte I/O with fixed time-outs.
// Blocking works without an event loop: every wait polls the device itself, through the
// clock's device wait.
//
// The line stays in step with the box, whatever ends an exchange:
// - A stop request does not cut a byte exchange short: the write and its reply read run
//   with their normal time-outs, so no reply is left on the way to be read as the answer to
//   a later byte. Only once a reply has gone missing under a stop (or inside a
//   GiveUpOnSilence scope) does the port give up: until the stop is cleared, writes send
//   nothing and reads give 255 at once, so the callers unwind quickly.
// - Before each byte is written, input nobody asked for is drained until the line has been
//   quiet for kDrainQuietMs: after a read cut short (the rest of its reply may still come)
//   that is expected; otherwise it is stray input, noted as a link fault.
// Every byte in and out passes one place here, which traces it on request
// (instrument/serial_trace.h).
class CSerialPort {
public:
    CSerialPort();
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens "COM<nPort + 1>" exclusively and configures the line. 0 when open, 1 when the
    // device could not be opened. Callers close first: a handle still open keeps the device
    // (which then cannot be opened again) until Close or a successful Open releases it.
    int Open(int nPort, std::uint32_t dwBaudRate, std::uint8_t byByteSize);
    void Close();
    void WriteByte(std::uint8_t b);
    // 0..255; 255 after the read time-out, on a closed port, or for a received 0xFF.
    int ReadByte();
    // Nonzero when the read ran (also when the time-out cut it short); 0 on a closed port
    // or when the device failed. Bytes not received leave the buffer untouched.
    int ReadBytes(void* pBuffer, std::uint32_t nCount);
    // A read under its own time-out for the whole read instead of the line's: a quick look
    // whether more input follows. Returns the number of bytes received.
    std::uint32_t ReadBytesWithin(void* pBuffer, std::uint32_t nCount, int timeoutMs,
                                  OnStop onStop = OnStop::kEndWait);
    void Delay(int nMilliseconds);

    // Looks up to lookMs (real time) for input after a reply that is complete: any byte that
    // comes is stray; it is drained until the line is quiet, noted as kStrayInput, and counted
    // in the result.
    std::uint32_t TakeStrayInput(int lookMs);

    // Bytes the last ReadByte, ReadBytes or ReadBytesWithin received: what tells a time-out
    // from a received 0xFF.
    std::uint32_t LastReadCount() const { return m_nLastReadCount; }
    // Bytes handed to the device since start-up (a write that failed or was given up does
    // not count): what tells whether a command's last byte went out.
    std::uint64_t BytesWritten() const { return m_nBytesWritten; }
    // The last WriteByte handed its byte to the device.
    bool LastWriteSucceeded() const { return m_bLastWriteSucceeded; }
    // Every byte received since start-up, those Open discards and drains included.
    std::uint64_t BytesRead() const { return m_nBytesRead; }
    // Bytes drained before exchanges (late replies and stray input) since start-up.
    std::uint64_t BytesDrained() const { return m_nBytesDrained; }
    // The last reply read found nothing within its time-out: the box is silent as far as
    // the link knows.
    bool LastReplyMissing() const { return m_bLastReplyMissing; }
    // The port has given up on a silent box (see the class comment).
    bool GivenUp();

    // 1 while open. A device that fails mid-session (unplugged, say) is closed at once,
    // so later reads give 255 without waiting.
    int m_bOpen = 0;

private:
    friend class GiveUpOnSilence;

    struct ReadTimeouts {
        std::int64_t totalMs;
        std::int64_t intervalMs;
    };

    void Configure(std::uint32_t dwBaudRate, std::uint8_t byByteSize);
    void DiscardWaitingInput();
    bool InputWaiting();
    // Reads and drops input until the line has been quiet for kDrainQuietMs (at most
    // kDrainLimitMs); stray input is noted as a fault. The number of bytes drained.
    std::uint32_t DrainUntilQuiet(bool stray);
    void ReplyMissing();
    // Reads up to nCount bytes under the time-outs into buffer, counting them in
    // m_nLastReadCount; false when the device failed.
    bool ReadWithTimeouts(char* buffer, std::uint32_t nCount, ReadTimeouts timeouts, OnStop onStop);
    // The one place bytes come in: what Qt has buffered, up to maxCount; -1 on failure.
    std::int64_t TakeInput(char* buffer, std::int64_t maxCount, bool discarded);
    void DeviceLost();

    // Created in Open, so the global object is safe to construct before Qt starts.
    std::unique_ptr<QSerialPort> m_hComm;
    std::uint32_t m_nLastReadCount = 0;
    std::uint64_t m_nBytesWritten = 0;
    std::uint64_t m_nBytesRead = 0;
    std::uint64_t m_nBytesDrained = 0;
    bool m_bNeedsDrain = false;  // a read was cut short: the rest of its reply may still come
    bool m_bGivenUp = false;
    int m_nGiveUpScopes = 0;
    bool m_bLastReplyMissing = false;
    bool m_bLastWriteSucceeded = false;
};

// Inside this scope the port gives up at the first reply that goes missing, as under a stop:
// a shutdown after a fault ends within one time-out when the box is silent.
class GiveUpOnSilence {
public:
    explicit GiveUpOnSilence(CSerialPort& port);
    ~GiveUpOnSilence();
    GiveUpOnSilence(const GiveUpOnSilence&) = delete;
    GiveUpOnSilence& operator=(const GiveUpOnSilence&) = delete;

private:
    CSerialPort& m_port;
};

extern CSerialPort g_serialPort;
