#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The motor burette behind one channel of the box. It reads its commands a byte at a time:
// "F", "G" and "I" act at once when they arrive at the start of a line; every other command
// is a line ending in "\r\n" ("REM ON", "REM OFF", "AFI ON", "AFI OFF", "DIC", "DOS",
// "VDS x.xxx"). "I" queues a four-byte reply: 0x40, with 0x20 added while ready, then "000".
// "G" doses the last "VDS" volume at the dose rate and is ignored while a dose runs.
// A line it does not understand (or one longer than kMaxLineBytes) raises its error flag,
// which the box reports as status bit 0 and clears when it is read.
// Faults: a burette that never becomes ready, and one that becomes ready only readyAfterS
// after each "G" (and never while it doses).
// Times are simulated seconds on one clock that never runs backwards.
class SimBurette {
public:
    static constexpr std::size_t kMaxLineBytes = 32;
    static constexpr std::size_t kMaxQueuedReplyBytes = 256;
    static constexpr std::uint8_t kReadyBit = 0x20;

    SimBurette(double doseRateMlPerSecond, bool neverReady, double readyAfterS = 0.0);

    void Receive(std::uint8_t byte, double nowS);

    bool HasReplyByte() const { return !replies_.empty(); }
    std::uint8_t TakeReplyByte();  // 0 when nothing is queued
    void ClearReplies() { replies_.clear(); }

    bool IsReady(double nowS) const;
    bool IsDosing(double nowS) const;
    double DispensedMl(double nowS) const;
    double DoseVolumeMl() const { return doseVolumeMl_; }
    int DosesStarted() const { return dosesStarted_; }  // every "G" that started a dose
    bool TakeCommandError();
    // Every command as received, e.g. "REM ON\r\n", "VDS 0.500\r\n", "G", "I".
    const std::vector<std::string>& Commands() const { return commands_; }

private:
    void Execute(const std::string& line);
    void QueueInquiryReply(double nowS);

    double doseRateMlPerSecond_;
    bool neverReady_;
    double readyAfterS_;
    std::string line_;
    std::deque<std::uint8_t> replies_;
    std::vector<std::string> commands_;
    bool commandError_ = false;
    double doseVolumeMl_ = 0.0;
    double doneMl_ = 0.0;  // dispensed before the current dose
    double currentDoseMl_ = 0.0;
    double doseStartS_ = 0.0;
    int dosesStarted_ = 0;
};
