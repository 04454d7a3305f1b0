/*
 * Models a motor burette that gathers bytes into commands and works out its dose from the clock
 * when asked. Receive acts on single-letter commands at once and passes finished lines to Execute,
 * which sets the volume for the next dose or raises the error flag. No timer runs: IsDosing and
 * IsReady derive their answers from DispensedMl and the start time of the last dose.
 */
#include "sim/burette.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDoseVolumePrefix = "VDS ";
// Lines the burette accepts and carries out with no effect on the simulation.
constexpr std::array<std::string_view, 6> kPlainCommands = {"REM ON",  "REM OFF", "AFI ON",
                                                            "AFI OFF", "DIC",     "DOS"};
constexpr std::uint8_t kInquiryReplyBase = 0x40;
constexpr std::array<std::uint8_t, 3> kInquiryReplyTail = {'0', '0', '0'};

// A plain decimal number and nothing else; the burette knows no other form.
bool ParseVolume(std::string_view text, double* volumeMl) {
    // from_chars would accept a leading minus, so signs are refused here.
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return false;
    }
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Requiring the whole text to be used rejects "1e3", where fixed parsing stops at the 'e'. On
    // failure the caller's volume stays unchanged.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return false;
    }
    *volumeMl = value;
    return true;
}

}  // namespace

SimBurette::SimBurette(double doseRateMlPerSecond, bool neverReady, double readyAfterS)
    : doseRateMlPerSecond_(doseRateMlPerSecond),
      neverReady_(neverReady),
      readyAfterS_(readyAfterS) {}

void SimBurette::Receive(std::uint8_t byte, double nowS) {
    const char c = static_cast<char>(byte);
    // Only at the start of a line, since "REM OFF" and "AFI ON" contain these letters too.
    if (line_.empty() && (c == 'F' || c == 'G' || c == 'I')) {
        commands_.emplace_back(1, c);
        if (c == 'G' && !IsDosing(nowS)) {
            // Must come before the two assignments below, because DispensedMl still needs the old
            // dose and its start time.
            doneMl_ = DispensedMl(nowS);
            currentDoseMl_ = doseVolumeMl_;
            doseStartS_ = nowS;
            ++dosesStarted_;
        } else if (c == 'I') {
            QueueInquiryReply(nowS);
        }
        return;
    }
    line_.push_back(c);
    // Tested before the length limit, so a line whose "\r\n" ends exactly at byte 33 is still
    // executed.
    if (line_.size() >= kLineEnd.size() && std::string_view(line_).ends_with(kLineEnd)) {
        commands_.push_back(line_);
        Execute(line_.substr(0, line_.size() - kLineEnd.size()));
        line_.clear();
    } else if (line_.size() > kMaxLineBytes) {
        commands_.push_back(line_);
        commandError_ = true;
        line_.clear();
    }
}

void SimBurette::Execute(const std::string& line) {
    const std::string_view text = line;
    if (std::find(kPlainCommands.begin(), kPlainCommands.end(), text) != kPlainCommands.end()) {
        return;
    }
    if (text.starts_with(kDoseVolumePrefix) &&
        ParseVolume(text.substr(kDoseVolumePrefix.size()), &doseVolumeMl_)) {
        return;
    }
    commandError_ = true;
}

void SimBurette::QueueInquiryReply(double nowS) {
    // Drops the whole four-byte answer, so the reader never meets a partly queued one.
    if (replies_.size() + 1 + kInquiryReplyTail.size() > kMaxQueuedReplyBytes) {
        return;  // nobody reads them: an overrun, as on a real line
    }
    replies_.push_back(IsReady(nowS) ? (kInquiryReplyBase | kReadyBit) : kInquiryReplyBase);
    replies_.insert(replies_.end(), kInquiryReplyTail.begin(), kInquiryReplyTail.end());
}

std::uint8_t SimBurette::TakeReplyByte() {
    if (replies_.empty()) {
        return 0;
    }
    const std::uint8_t byte = replies_.front();
    replies_.pop_front();
    return byte;
}

bool SimBurette::IsDosing(double nowS) const {
    return DispensedMl(nowS) < doneMl_ + currentDoseMl_;
}

bool SimBurette::IsReady(double nowS) const {
    if (neverReady_ || IsDosing(nowS)) {
        return false;
    }
    // The delay counts from the start of the dose: a 5 s dose with a 3 s delay is ready after 5 s,
    // with an 8 s delay after 8 s.
    return readyAfterS_ <= 0.0 || dosesStarted_ == 0 || nowS >= doseStartS_ + readyAfterS_;
}

double SimBurette::DispensedMl(double nowS) const {
    if (doseRateMlPerSecond_ <= 0.0) {
        return doneMl_ + currentDoseMl_;
    }
    const double elapsedS = std::max(0.0, nowS - doseStartS_);
    // With 1.0 ml done and a 0.5 ml dose at 0.1 ml/s, this gives 1.2 after 2 s and stays at 1.5
    // from 5 s on.
    return doneMl_ + std::min(currentDoseMl_, elapsedS * doseRateMlPerSecond_);
}

bool SimBurette::TakeCommandError() {
    return std::exchange(commandError_, false);
}
