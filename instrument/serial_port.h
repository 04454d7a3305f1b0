#pragma once

#include <cstdint>
#include <memory>

class QSerialPort;

// The one serial line to the interface box: 57600 baud, 8 data bits, no parity, two stop
// bits, DTR and RTS off, no handshake, blocking single-byte I/O with fixed time-outs.
class CSerialPort {
public:
    CSerialPort();
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens "COM<nPort + 1>" exclusively and configures the line. 0 when open, 1 when the
    // device could not be opened. Does not close a port that is already open.
    int Open(int nPort, std::uint32_t dwBaudRate, std::uint8_t byByteSize);
    void Close();
    void WriteByte(std::uint8_t b);
    // 0..255; 255 after the read time-out, on a closed port, or for a received 0xFF.
    int ReadByte();
    // Nonzero when the read ran (also when the time-out cut it short); 0 on a closed port.
    int ReadBytes(void* pBuffer, std::uint32_t nCount);
    void Delay(int nMilliseconds);

    int m_bOpen = 0;

private:
    std::unique_ptr<QSerialPort> m_hComm;
};

extern CSerialPort g_serialPort;
