#pragma once

#include <cstdint>
#include <memory>

class QSerialPort;

// The one serial line to the interface box: 57600 baud, 8 data bits, no parity, two stop
// bits, DTR and RTS off, no handshake, blocking single-byte I/O with fixed time-outs.
// Blocking works without an event loop: every wait polls the device itself.
class CSerialPort {
public:
    CSerialPort();
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens "COM<nPort + 1>" exclusively and configures the line. 0 when open, 1 when the
    // device could not be opened. Callers close first; a handle still open is released.
    int Open(int nPort, std::uint32_t dwBaudRate, std::uint8_t byByteSize);
    void Close();
    void WriteByte(std::uint8_t b);
    // 0..255; 255 after the read time-out, on a closed port, or for a received 0xFF.
    int ReadByte();
    // Nonzero when the read ran (also when the time-out cut it short); 0 on a closed port
    // or when the device failed. Bytes not received leave the buffer untouched.
    int ReadBytes(void* pBuffer, std::uint32_t nCount);
    void Delay(int nMilliseconds);

    // 1 while open. A device that fails mid-session (unplugged, say) is closed at once,
    // so later reads give 255 without waiting.
    int m_bOpen = 0;

private:
    void Configure(std::uint32_t dwBaudRate, std::uint8_t byByteSize);
    void DiscardWaitingInput();
    // Reads up to nCount bytes under the interval and total time-outs; false when the
    // device failed.
    bool ReadWithTimeouts(char* buffer, std::uint32_t nCount);
    void DeviceLost();

    // Created in Open, so the global object is safe to construct before Qt starts.
    std::unique_ptr<QSerialPort> m_hComm;
};

extern CSerialPort g_serialPort;
