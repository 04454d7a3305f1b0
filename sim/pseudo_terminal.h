#pragma once
#include <string>

#include "sim/unique_fd.h"

// A pseudo-terminal whose slave side looks like a raw serial line. The master is
// non-blocking; a slave descriptor stays open here so that the master never sees a hang-up
// while the client closes and reopens the device.
class PseudoTerminal {
public:
    bool Open(std::string* error);
    // The device goes away: the client's reads and writes on the slave fail from now on.
    void Close();

    bool IsOpen() const { return master_.valid(); }
    int MasterFd() const { return master_.get(); }
    const std::string& SlavePath() const { return slavePath_; }

private:
    UniqueFd master_;
    UniqueFd slave_;
    std::string slavePath_;
};
