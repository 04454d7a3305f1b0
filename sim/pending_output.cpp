#include "sim/pending_output.h"

#include <algorithm>

void PendingOutput::Add(Clock::time_point due, std::string_view bytes, bool owed) {
    // After everything due at the same moment or earlier: unasked bytes injected "now" go
    // ahead of answers that are still waiting out the box's delay.
    auto at = std::upper_bound(bytes_.begin(), bytes_.end(), due,
                               [](Clock::time_point t, const Byte& b) { return t < b.due; });
    for (const char c : bytes) {
        at = bytes_.insert(at, Byte{due, static_cast<std::uint8_t>(c), owed}) + 1;
    }
    if (owed) {
        owedBytes_ += static_cast<int>(bytes.size());
    }
}

std::string PendingOutput::TakeDue(Clock::time_point now) {
    std::string due;
    while (!bytes_.empty() && bytes_.front().due <= now) {
        due.push_back(static_cast<char>(bytes_.front().value));
        if (bytes_.front().owed) {
            --owedBytes_;
        }
        bytes_.pop_front();
    }
    return due;
}

std::optional<PendingOutput::Clock::time_point> PendingOutput::NextDue() const {
    if (bytes_.empty()) {
        return std::nullopt;
    }
    return bytes_.front().due;
}
