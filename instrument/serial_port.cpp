#include "instrument/serial_port.h"

#include <QSerialPort>
#include <QtGlobal>
#include <algorithm>
#include <limits>

#include "platform/clock.h"
#include "platform/com_port_names.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

CSerialPort g_serialPort;

namespace {

// Time for the line and the box to settle after opening, and again after the purge.
constexpr int kSettleDelayMs = 300;

// The line's time-outs: a read of n bytes ends after kReadTotalTimeoutMultiplierMs * n +
// kReadTotalTimeoutConstantMs, or when kReadIntervalTimeoutMs pass between two bytes.
constexpr std::int64_t kReadIntervalTimeoutMs = 2000;
constexpr std::int64_t kReadTotalTimeoutMultiplierMs = 2000;
constexpr std::int64_t kReadTotalTimeoutConstantMs = 1000;
// Writes go one byte at a time: 2000 ms per byte plus 2000 ms.
constexpr int kWriteTotalTimeoutMultiplierMs = 2000;
constexpr int kWriteTotalTimeoutConstantMs = 2000;
constexpr int kWriteByteTimeoutMs = kWriteTotalTimeoutMultiplierMs + kWriteTotalTimeoutConstantMs;

// A wait that ended without data: a time-out or nothing to do is normal, anything else
// means the device is gone.
bool IsDeviceFailure(QSerialPort::SerialPortError error) {
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

}  // namespace

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() {
    Close();
}

int CSerialPort::Open(int nPort, std::uint32_t dwBaudRate, std::uint8_t byByteSize) {
    m_bOpen = 0;
    m_hComm = std::make_unique<QSerialPort>();
    m_hComm->setPortName(QString::fromStdString(ComPortDevice(nPort)));
    // QSerialPort opens exclusively: it takes a lock file and sets TIOCEXCL.
    if (!m_hComm->open(QIODevice::ReadWrite)) {
        m_hComm.reset();
        return 1;
    }
    Configure(dwBaudRate, byByteSize);
    Delay(kSettleDelayMs);
    m_hComm->clear(QSerialPort::AllDirections);  // kernel queues and Qt's own buffers
    Delay(kSettleDelayMs);
    DiscardWaitingInput();
    m_bOpen = 1;
    return 0;
}

void CSerialPort::Configure(std::uint32_t dwBaudRate, std::uint8_t byByteSize) {
    // As on the original line, failures here are not fatal: a pseudo-terminal, for one,
    // has no modem lines, so DTR and RTS cannot be set.
    m_hComm->setBaudRate(static_cast<qint32>(dwBaudRate));
    if (byByteSize >= QSerialPort::Data5 && byByteSize <= QSerialPort::Data8) {
        m_hComm->setDataBits(static_cast<QSerialPort::DataBits>(byByteSize));
    }
    m_hComm->setParity(QSerialPort::NoParity);
    m_hComm->setStopBits(QSerialPort::TwoStop);
    m_hComm->setFlowControl(QSerialPort::NoFlowControl);
    m_hComm->setDataTerminalReady(false);
    m_hComm->setRequestToSend(false);
    m_hComm->clearError();
}

void CSerialPort::DiscardWaitingInput() {
    // Only what is waiting now: a device that never stops talking cannot hold Open up.
    int waitingInKernel = 0;
#ifdef Q_OS_UNIX
    if (::ioctl(m_hComm->handle(), FIONREAD, &waitingInKernel) != 0) {
        waitingInKernel = 0;
    }
#endif
    qint64 left = m_hComm->bytesAvailable() + waitingInKernel;
    while (left > 0) {
        if (m_hComm->bytesAvailable() == 0 && !m_hComm->waitForReadyRead(0)) {
            break;
        }
        left -= m_hComm->read(left).size();
    }
}

void CSerialPort::Close() {
    if (m_bOpen) {
        m_hComm->close();
        m_bOpen = 0;
    }
    m_hComm.reset();
}

void CSerialPort::WriteByte(std::uint8_t b) {
    if (!m_bOpen) {
        return;
    }
    m_hComm->clearError();
    const char byte = static_cast<char>(b);
    if (m_hComm->write(&byte, 1) != 1) {
        DeviceLost();
        return;
    }
    if (!m_hComm->waitForBytesWritten(kWriteByteTimeoutMs)) {
        if (IsDeviceFailure(m_hComm->error())) {
            DeviceLost();
        } else {
            // A write that timed out is abandoned, not sent late into the next exchange.
            m_hComm->clear(QSerialPort::Output);
        }
    }
}

int CSerialPort::ReadByte() {
    char byte = static_cast<char>(0xFF);
    if (m_bOpen) {
        ReadWithTimeouts(&byte, 1);
    }
    return static_cast<std::uint8_t>(byte);
}

int CSerialPort::ReadBytes(void* pBuffer, std::uint32_t nCount) {
    if (!m_bOpen) {
        return 0;
    }
    return ReadWithTimeouts(static_cast<char*>(pBuffer), nCount) ? 1 : 0;
}

bool CSerialPort::ReadWithTimeouts(char* buffer, std::uint32_t nCount) {
    const std::int64_t totalDeadline =
        ClockMs() + kReadTotalTimeoutMultiplierMs * nCount + kReadTotalTimeoutConstantMs;
    // The interval time-out starts with the first byte received.
    std::int64_t intervalDeadline = std::numeric_limits<std::int64_t>::max();
    std::uint32_t received = 0;
    while (received < nCount) {
        // Bytes Qt has already buffered count as arrived.
        if (m_hComm->bytesAvailable() > 0) {
            const qint64 got = m_hComm->read(buffer + received, nCount - received);
            if (got < 0) {
                DeviceLost();
                return false;
            }
            received += static_cast<std::uint32_t>(got);
            intervalDeadline = ClockMs() + kReadIntervalTimeoutMs;
            continue;
        }
        const std::int64_t remainingMs = std::min(totalDeadline, intervalDeadline) - ClockMs();
        if (remainingMs <= 0) {
            break;
        }
        m_hComm->clearError();
        if (!m_hComm->waitForReadyRead(static_cast<int>(remainingMs))) {
            if (IsDeviceFailure(m_hComm->error())) {
                DeviceLost();
                return false;
            }
            // Waited the whole remaining time: timed out, even under a test clock that
            // does not move by itself.
            break;
        }
    }
    return true;
}

void CSerialPort::DeviceLost() {
    m_hComm->close();
    m_bOpen = 0;
}

void CSerialPort::Delay(int nMilliseconds) {
    SleepUntilMs(ClockMs() + nMilliseconds);
}
