/*
 * Opens a pseudo-terminal pair and turns its slave into a raw 57600 baud line. Open takes local
 * descriptors through the system calls in turn and hands them to the members last; Close drops
 * both ends, and Open calls it first, so a second Open starts afresh.
 */
#include "sim/pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Must run right after the failed call, since it reads errno; it returns false so that callers can
// report and leave in one statement.
bool Fail(std::string* error, const char* what) {
    if (error != nullptr) {
        *error = std::string(what) + ": " + std::strerror(errno);
    }
    return false;
}

}  // namespace

bool PseudoTerminal::Open(std::string* error) {
    Close();
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) {
        return Fail(error, "cannot open a pseudo-terminal");
    }
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        return Fail(error, "cannot unlock the pseudo-terminal");
    }
    std::array<char, 128> name{};
    if (::ptsname_r(master.get(), name.data(), name.size()) != 0) {
        return Fail(error, "cannot name the pseudo-terminal");
    }
    UniqueFd slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) {
        return Fail(error, "cannot open the pseudo-terminal's device");
    }
    termios settings{};
    if (::tcgetattr(slave.get(), &settings) != 0) {
        return Fail(error, "cannot read the line settings");
    }
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B57600);
    ::cfsetospeed(&settings, B57600);
    if (::tcsetattr(slave.get(), TCSANOW, &settings) != 0) {
        return Fail(error, "cannot set the line to raw mode");
    }
    const int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return Fail(error, "cannot make the pseudo-terminal non-blocking");
    }
    // Reached only when each step worked, so a failed Open leaves the members as Close left them.
    master_ = std::move(master);
    slave_ = std::move(slave);
    slavePath_ = name.data();
    return true;
}

void PseudoTerminal::Close() {
    slave_.reset();
    master_.reset();
}
