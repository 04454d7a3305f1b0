#include "platform/stop_request.h"

#include <atomic>

namespace {

// Lock-free, so a signal handler may set it: the handler then touches nothing else.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestStop() noexcept {
    g_stopRequested.store(true, std::memory_order_relaxed);
}

void ClearStopRequest() noexcept {
    g_stopRequested.store(false, std::memory_order_relaxed);
}

bool StopRequested() noexcept {
    return g_stopRequested.load(std::memory_order_relaxed);
}
