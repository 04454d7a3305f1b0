/*
 * Holds one pending fault and a running count in two separate atomics, so callers need no lock;
 * taking the fault empties the slot for the next one but leaves the count alone.
 */
#include "instrument/link_fault.h"

#include <atomic>

namespace {

// The link runs on one thread; a front end may look from another.
std::atomic<LinkFault> g_fault{LinkFault::kNone};
std::atomic<std::uint32_t> g_faultsNoted{0};

}  // namespace

void NoteLinkFault(LinkFault fault) {
    if (fault == LinkFault::kNone) {
        return;
    }
    // The swap succeeds only while the slot holds kNone: after kNoAnswer, a kDeviceLost leaves
    // kNoAnswer in place, yet the count still goes up.
    LinkFault none = LinkFault::kNone;
    g_fault.compare_exchange_strong(none, fault);
    g_faultsNoted.fetch_add(1);
}

LinkFault TakeLinkFault() {
    return g_fault.exchange(LinkFault::kNone);
}

LinkFault PeekLinkFault() {
    return g_fault.load();
}

std::uint32_t LinkFaultsNoted() {
    return g_faultsNoted.load();
}

std::string DescribeLinkFault(LinkFault fault) {
    switch (fault) {
        case LinkFault::kNone:
            return "is working";
        case LinkFault::kDeviceLost:
            return "was disconnected";
        case LinkFault::kNoAnswer:
            return "stopped answering";
        case LinkFault::kShortReply:
            return "sent a reply that was cut short";
        case LinkFault::kBadReply:
            return "sent a reply that cannot be right";
        case LinkFault::kBuretteError:
            return "reported an error";
        case LinkFault::kBuretteTimeout:
            return "never reported ready";
        case LinkFault::kStopped:
            return "was stopped";
        case LinkFault::kStrayInput:
            return "sent bytes that no command asked for";
    }
    // Reached only by a value that is no enumerator; having no default label lets compilers warn
    // about an unhandled one.
    return "failed";
}
