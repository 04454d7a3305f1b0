#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// What the box has decided to send but has not sent yet, each byte with the moment it may
// leave, kept in the order they leave (bytes due at the same moment leave in the order they
// were added). Counts the bytes owed as answers to received bytes, apart from unasked ones.
class PendingOutput {
public:
    using Clock = std::chrono::steady_clock;

    void Add(Clock::time_point due, std::string_view bytes, bool owed);
    // Removes the bytes due at or before now and returns them in order.
    std::string TakeDue(Clock::time_point now);
    std::optional<Clock::time_point> NextDue() const;
    std::size_t Size() const { return bytes_.size(); }
    int OwedBytes() const { return owedBytes_; }

private:
    struct Byte {
        Clock::time_point due;
        std::uint8_t value;
        bool owed;
    };

    std::deque<Byte> bytes_;
    int owedBytes_ = 0;
};
