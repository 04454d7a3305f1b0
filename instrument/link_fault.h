#pragma once
#include <cstdint>
#include <string>

// What went wrong on the instrument link during an exchange. The box protocol and the
// burette commands keep their results and their bytes on the wire; they also note the first
// fault here, so that a dosing run can end instead of recording a point that the fault made
// up.
enum class LinkFault {
    kNone,
    kDeviceLost,      // the device vanished, or the port is closed
    kNoAnswer,        // a reply byte never came (read time-out)
    kShortReply,      // a block reply came with fewer bytes than the box sends
    kBadReply,        // a reply that cannot be what the box sends
    kBuretteError,    // the burette's status bits report an error ("csend: ...")
    kBuretteTimeout,  // the burette never reported ready ("Burette timeout")
    kStopped,         // a stop request cut the exchange short
    kStrayInput,      // bytes came that no exchange asked for (line noise, a chatty box)
};

// What the user is told first when Connect fails; the reason follows on a line of its own.
inline constexpr const char* kCommunicationErrorText = "Communication error.";

// Records fault unless one is already noted (the first cause is the one worth telling).
void NoteLinkFault(LinkFault fault);
// The fault noted since the last call, and clears it.
LinkFault TakeLinkFault();
// "stopped answering", "reported an error", ...: the middle of a sentence about the
// instrument, for messages such as "The instrument on COM1 (/dev/ttyUSB0) stopped answering."
std::string DescribeLinkFault(LinkFault fault);

// The fault noted since the last TakeLinkFault, without clearing it.
LinkFault PeekLinkFault();
// How many faults were noted since start-up, those after the first included. An operation
// compares it before and after to learn whether it met a fault, whoever takes the fault.
std::uint32_t LinkFaultsNoted();
