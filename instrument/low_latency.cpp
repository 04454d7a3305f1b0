/*
 * Turns on the serial driver's low-latency flag through Linux ioctls; other platforms get
 * kUnsupported.
 */
#include "instrument/low_latency.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

LowLatency EnableLowLatency(int fd) {
#ifdef Q_OS_LINUX
    serial_struct serial{};
    if (fd < 0 || ::ioctl(fd, TIOCGSERIAL, &serial) != 0) {
        return LowLatency::kUnsupported;
    }
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0) {
        return LowLatency::kEnabled;
    }
    // Adds one bit to the settings just read, so writing them back keeps the rest.
    serial.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0 ? LowLatency::kEnabled : LowLatency::kUnsupported;
#else
    (void)fd;
    return LowLatency::kUnsupported;
#endif
}
