#pragma once

#include <cstdint>
#include <memory>

class QSerialPort;

// The one serial line to the interface box: 57600 baud, 8 data bits, no parity, two stop
// bits, DTR and RTS off, no handshake, blocking single-byte I/O with fixed time-outs.
// Blocking works without an event loop: every wait polls the device itself, through the
// clock's device wait, so a stop request ends it at once (a read then times out).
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
    std::uint32_t ReadBytesWithin(void* pBuffer, std::uint32_t nCount, int timeoutMs);
    void Delay(int nMilliseconds);

    // Bytes the last ReadByte, ReadBytes or ReadBytesWithin received: what tells a time-out
    // from a received 0xFF.
    std::uint32_t LastReadCount() const { return m_nLastReadCount; }
    // Every byte since start-up, those Open discards included.
    std::uint64_t BytesWritten() const { return m_nBytesWritten; }
    std::uint64_t BytesRead() const { return m_nBytesRead; }

    // 1 while open. A device that fails mid-session (unplugged, say) is closed at once,
    // so later reads give 255 without waiting.
    int m_bOpen = 0;

private:
    struct ReadTimeouts {
        std::int64_t totalMs;
        std::int64_t intervalMs;
    };

    void Configure(std::uint32_t dwBaudRate, std::uint8_t byByteSize);
    void DiscardWaitingInput();
    // Reads up to nCount bytes under the time-outs into buffer, counting them in
    // m_nLastReadCount; false when the device failed.
    bool ReadWithTimeouts(char* buffer, std::uint32_t nCount, ReadTimeouts timeouts);
    // The one place bytes come in: what Qt has buffered, up to maxCount; -1 on failure.
    std::int64_t TakeInput(char* buffer, std::int64_t maxCount, bool discarded);
    void DeviceLost();

    // Created in Open, so the global object is safe to construct before Qt starts.
    std::unique_ptr<QSerialPort> m_hComm;
    std::uint32_t m_nLastReadCount = 0;
    std::uint64_t m_nBytesWritten = 0;
    std::uint64_t m_nBytesRead = 0;
};

extern CSerialPort g_serialPort;
