#include "instrument/link_fault.h"

#include <atomic>

namespace {

std::atomic<LinkFault> g_linkFault{LinkFault::kNone};

}  // namespace

void NoteLinkFault(LinkFault fault) {
    LinkFault none = LinkFault::kNone;
    g_linkFault.compare_exchange_strong(none, fault);
}

LinkFault TakeLinkFault() {
    return g_linkFault.exchange(LinkFault::kNone);
}

std::string DescribeLinkFault(LinkFault fault) {
    switch (fault) {
        case LinkFault::kNone:
            return "answered";
        case LinkFault::kDeviceLost:
            return "was disconnected";
        case LinkFault::kNoAnswer:
            return "stopped answering";
        case LinkFault::kShortReply:
            return "sent a short reply";
        case LinkFault::kBadReply:
            return "sent a reply that makes no sense";
        case LinkFault::kBuretteError:
            return "reported a burette error";
        case LinkFault::kBuretteTimeout:
            return "never reported the burette ready";
        case LinkFault::kStopped:
            return "was stopped";
    }
    return "failed";
}
