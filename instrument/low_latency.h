#pragma once

// USB serial adapters hold received bytes back to fill a USB packet: an FTDI chip waits up
// to its latency timer (16 ms by default) before it hands a lone byte to the host. The box
// answers every byte with one byte, so that wait lands on every exchange. Asking the driver
// for low latency brings the timer down to 1 ms where the driver supports it (ftdi_sio does).

enum class LowLatency {
    kEnabled,      // the driver took the request
    kUnsupported,  // not a serial driver that knows it (a pseudo-terminal, say); harmless
};

// Asks the driver of the open serial device fd for low latency.
LowLatency EnableLowLatency(int fd);
