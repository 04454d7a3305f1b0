#include "instrument/serial_port.h"

#include <QSerialPort>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "instrument/link_fault.h"
#include "instrument/low_latency.h"
#include "instrument/serial_trace.h"
#include "platform/clock.h"
#include "platform/com_port_names.h"
#include "platform/stop_request.h"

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
constexpr std::int64_t kWriteTotalTimeoutMultiplierMs = 2000;
constexpr std::int64_t kWriteTotalTimeoutConstantMs = 2000;
constexpr std::int64_t kWriteByteTimeoutMs =
    kWriteTotalTimeoutMultiplierMs + kWriteTotalTimeoutConstantMs;

// A drain ends once the line has been quiet this long: the time the box gets to finish a
// reply that follows its first byte (the same pause that ends the greeting). It runs on real
// time, and never longer than one byte's read time-out: a line that never falls quiet is a
// fault, not something to wait out.
constexpr int kDrainQuietMs = 100;
constexpr std::int64_t kDrainLimitMs = kReadTotalTimeoutMultiplierMs + kReadTotalTimeoutConstantMs;

// A wait that ended without data: a time-out or nothing to do is normal, anything else
// means the device is gone.
bool IsDeviceFailure(QSerialPort::SerialPortError error) {
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

// A read that the device did not fail was cut short: by a stop (noted here, and true), or by
// the time-out (false: the caller knows what was missing).
bool NoteCutShort(const char* what, std::uint32_t done, std::uint32_t wanted, OnStop onStop) {
    const bool stopped = onStop == OnStop::kEndWait && StopRequested();
    if (stopped) {
        NoteLinkFault(LinkFault::kStopped);
    }
    if (SerialTraceOn()) {
        TraceSerialEvent(std::string(what) + (stopped ? " stopped" : " timed out") + " after " +
                         std::to_string(done) + " of " + std::to_string(wanted) + " bytes");
    }
    return stopped;
}

}  // namespace

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() {
    Close();
}

int CSerialPort::Open(int nPort, std::uint32_t dwBaudRate, std::uint8_t byByteSize) {
    m_bOpen = 0;
    const std::string device = ComPortDevice(nPort);
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(device));
    // QSerialPort opens exclusively: it takes a lock file and sets TIOCEXCL. A handle this
    // object still holds keeps the device, so opening it again fails until it is closed.
    if (!port->open(QIODevice::ReadWrite)) {
        TraceSerialEvent("cannot open " + device + ": " + port->errorString().toStdString());
        return 1;
    }
    TraceSerialEvent("open " + device);
    m_hComm = std::move(port);
    Configure(dwBaudRate, byByteSize);
#ifdef Q_OS_UNIX
    if (EnableLowLatency(m_hComm->handle()) == LowLatency::kEnabled) {
        TraceSerialEvent("low latency on");
    }
#endif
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
    std::int64_t left = m_hComm->bytesAvailable() + waitingInKernel;
    char scratch[1024];
    while (left > 0) {
        if (m_hComm->bytesAvailable() == 0 && !m_hComm->waitForReadyRead(0)) {
            break;
        }
        const std::int64_t got =
            TakeInput(scratch, std::min<std::int64_t>(left, sizeof scratch), true);
        if (got <= 0) {
            break;
        }
        left -= got;
    }
}

void CSerialPort::Close() {
    m_bNeedsDrain = false;
    m_bGivenUp = false;
    m_bLastReplyMissing = false;
    if (m_bOpen) {
        m_hComm->close();
        m_bOpen = 0;
        TraceSerialEvent("close");
    }
    m_hComm.reset();
}

void CSerialPort::WriteByte(std::uint8_t b) {
    m_bLastWriteSucceeded = false;
    if (!m_bOpen) {
        NoteLinkFault(LinkFault::kDeviceLost);
        return;
    }
    if (GivenUp()) {
        NoteLinkFault(StopRequested() ? LinkFault::kStopped : LinkFault::kNoAnswer);
        return;
    }
    // Every exchange starts from a clean line.
    if (m_bNeedsDrain || InputWaiting()) {
        DrainUntilQuiet(!m_bNeedsDrain);
        if (!m_bOpen) {
            return;
        }
    }
    TraceSerialByte(TraceDirection::kOut, b);
    m_hComm->clearError();
    const char byte = static_cast<char>(b);
    if (m_hComm->write(&byte, 1) != 1) {
        DeviceLost();
        return;
    }
    bool failed = false;
    const bool written = WaitForDeviceUntilMs(
        ClockMs() + kWriteByteTimeoutMs,
        [&](int realMs) {
            m_hComm->clearError();
            if (m_hComm->waitForBytesWritten(realMs)) {
                return true;
            }
            failed = IsDeviceFailure(m_hComm->error());
            return failed;
        },
        OnStop::kFinishExchange);
    if (failed) {
        DeviceLost();
    } else if (!written) {
        // Abandoned, not sent late into the next exchange.
        m_hComm->clear(QSerialPort::Output);
        TraceSerialEvent("write timed out");
        NoteLinkFault(LinkFault::kNoAnswer);
    } else {
        ++m_nBytesWritten;
        m_bLastWriteSucceeded = true;
    }
}

bool CSerialPort::GivenUp() {
    if (m_bGivenUp && m_nGiveUpScopes == 0 && !StopRequested()) {
        m_bGivenUp = false;  // the stop is over: the next exchange tries the box again
    }
    return m_bGivenUp;
}

bool CSerialPort::InputWaiting() {
    return m_hComm->bytesAvailable() > 0 || m_hComm->waitForReadyRead(0);
}

std::uint32_t CSerialPort::DrainUntilQuiet(bool stray) {
    using std::chrono::steady_clock;
    const auto limit = steady_clock::now() + std::chrono::milliseconds(kDrainLimitMs);
    std::uint32_t drained = 0;
    bool quiet = false;
    char scratch[256];
    while (steady_clock::now() < limit) {
        if (m_hComm->bytesAvailable() == 0) {
            m_hComm->clearError();
            if (!m_hComm->waitForReadyRead(kDrainQuietMs)) {
                if (IsDeviceFailure(m_hComm->error())) {
                    DeviceLost();
                    return drained;
                }
                quiet = true;
                break;
            }
        }
        const std::int64_t got = TakeInput(scratch, sizeof scratch, true);
        if (got < 0) {
            DeviceLost();
            return drained;
        }
        drained += static_cast<std::uint32_t>(got);
    }
    m_bNeedsDrain = false;
    m_nBytesDrained += drained;
    if (drained > 0 || !quiet) {
        TraceSerialEvent("drained " + std::to_string(drained) +
                         (stray ? " stray bytes" : " late bytes") +
                         (quiet ? "" : "; the line never fell quiet"));
    }
    if ((stray && drained > 0) || !quiet) {
        NoteLinkFault(LinkFault::kStrayInput);
    }
    return drained;
}

std::uint32_t CSerialPort::TakeStrayInput(int lookMs) {
    if (!m_bOpen || GivenUp()) {
        return 0;
    }
    m_hComm->clearError();
    if (m_hComm->bytesAvailable() == 0 && !m_hComm->waitForReadyRead(lookMs)) {
        if (IsDeviceFailure(m_hComm->error())) {
            DeviceLost();
        }
        return 0;
    }
    return DrainUntilQuiet(true);
}

void CSerialPort::ReplyMissing() {
    m_bLastReplyMissing = true;
    if (StopRequested() || m_nGiveUpScopes > 0) {
        // The box is silent: nothing of the exchange is left to finish.
        m_bGivenUp = true;
        TraceSerialEvent("giving up: no reply");
    }
}

GiveUpOnSilence::GiveUpOnSilence(CSerialPort& port) : m_port(port) {
    ++m_port.m_nGiveUpScopes;
}

GiveUpOnSilence::~GiveUpOnSilence() {
    --m_port.m_nGiveUpScopes;
    m_port.GivenUp();
}

int CSerialPort::ReadByte() {
    char byte = static_cast<char>(0xFF);
    if (!m_bOpen) {
        m_nLastReadCount = 0;
        NoteLinkFault(LinkFault::kDeviceLost);
    } else if (GivenUp()) {
        m_nLastReadCount = 0;
    } else {
        // A reply the box has begun to send is read in full, stop or not.
        ReadWithTimeouts(
            &byte, 1,
            {kReadTotalTimeoutMultiplierMs + kReadTotalTimeoutConstantMs, kReadIntervalTimeoutMs},
            OnStop::kFinishExchange);
        m_bLastReplyMissing = false;
        if (m_nLastReadCount == 0 && m_bOpen) {
            ReplyMissing();
        }
    }
    return static_cast<std::uint8_t>(byte);
}

int CSerialPort::ReadBytes(void* pBuffer, std::uint32_t nCount) {
    if (!m_bOpen) {
        m_nLastReadCount = 0;
        NoteLinkFault(LinkFault::kDeviceLost);
        return 0;
    }
    const ReadTimeouts timeouts = {
        kReadTotalTimeoutMultiplierMs * nCount + kReadTotalTimeoutConstantMs,
        kReadIntervalTimeoutMs};
    return ReadWithTimeouts(static_cast<char*>(pBuffer), nCount, timeouts, OnStop::kEndWait) ? 1
                                                                                             : 0;
}

std::uint32_t CSerialPort::ReadBytesWithin(void* pBuffer, std::uint32_t nCount, int timeoutMs,
                                           OnStop onStop) {
    if (!m_bOpen) {
        m_nLastReadCount = 0;
        NoteLinkFault(LinkFault::kDeviceLost);
        return 0;
    }
    ReadWithTimeouts(static_cast<char*>(pBuffer), nCount, {timeoutMs, timeoutMs}, onStop);
    return m_nLastReadCount;
}

bool CSerialPort::ReadWithTimeouts(char* buffer, std::uint32_t nCount, ReadTimeouts timeouts,
                                   OnStop onStop) {
    const std::int64_t totalDeadline = ClockMs() + timeouts.totalMs;
    // The interval time-out starts with the first byte received.
    std::int64_t intervalDeadline = std::numeric_limits<std::int64_t>::max();
    std::uint32_t received = 0;
    bool deviceFailed = false;
    const DevicePoll inputArrived = [this, &deviceFailed](int realMs) {
        m_hComm->clearError();
        if (m_hComm->waitForReadyRead(realMs)) {
            return true;
        }
        deviceFailed = IsDeviceFailure(m_hComm->error());
        return deviceFailed;
    };
    while (received < nCount) {
        // Bytes Qt has already buffered count as arrived.
        if (m_hComm->bytesAvailable() > 0) {
            const std::int64_t got = TakeInput(buffer + received, nCount - received, false);
            if (got < 0) {
                deviceFailed = true;
                break;
            }
            received += static_cast<std::uint32_t>(got);
            intervalDeadline = ClockMs() + timeouts.intervalMs;
            continue;
        }
        if (!WaitForDeviceUntilMs(std::min(totalDeadline, intervalDeadline), inputArrived,
                                  onStop)) {
            // What was cut short may still come; with nothing received, a late reply is
            // stray input to the next exchange.
            if (NoteCutShort("read", received, nCount, onStop) || received > 0) {
                m_bNeedsDrain = true;
            }
            break;
        }
        if (deviceFailed) {
            break;
        }
    }
    m_nLastReadCount = received;
    if (deviceFailed) {
        DeviceLost();
        return false;
    }
    return true;
}

std::int64_t CSerialPort::TakeInput(char* buffer, std::int64_t maxCount, bool discarded) {
    const std::int64_t got = m_hComm->read(buffer, maxCount);
    for (std::int64_t i = 0; i < got; ++i) {
        TraceSerialByte(TraceDirection::kIn, static_cast<std::uint8_t>(buffer[i]),
                        discarded ? "(discarded)" : nullptr);
    }
    if (got > 0) {
        m_nBytesRead += static_cast<std::uint64_t>(got);
    }
    return got;
}

void CSerialPort::DeviceLost() {
    TraceSerialEvent("device lost: " + m_hComm->errorString().toStdString());
    NoteLinkFault(LinkFault::kDeviceLost);
    m_hComm->close();
    m_bOpen = 0;
}

void CSerialPort::Delay(int nMilliseconds) {
    SleepUntilMs(ClockMs() + nMilliseconds);
}
