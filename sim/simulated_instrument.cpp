/*
 * Runs a simulated instrument behind a pseudo-terminal: one thread reads the client's bytes,
 * passes them to the box model and writes back its answers. An answer waits in a queue until its
 * delay has passed, then moves to a string of bytes bound for the line, and is recorded at that
 * move. The public methods work from other threads: they share the box, the queue, the traffic and
 * the counters with the serving thread under one mutex, and an eventfd interrupts its poll when
 * something must happen at once. An object is started once; stopping joins the thread before the
 * terminal and the link are taken down.
 */
#include "sim/simulated_instrument.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "sim/box.h"
#include "sim/pending_output.h"
#include "sim/pseudo_terminal.h"
#include "sim/unique_fd.h"

namespace {

// The most bytes taken in one read. Longer input stays on the line for the next turn and then gets
// a later arrival time.
constexpr std::size_t kReadChunkBytes = 512;
// A client that writes without ever reading fills the line; beyond this the box's answers
// are lost, as on a real line that overruns.
constexpr std::size_t kMaxPendingBytes = 64 * 1024;

using Clock = PendingOutput::Clock;

Clock::duration ReplyDelay(double milliseconds) {
    // Rounded up: an answer never leaves before the delay has passed.
    return std::chrono::ceil<Clock::duration>(
        std::chrono::duration<double, std::milli>(std::max(milliseconds, 0.0)));
}

// How long poll may wait for the next byte due to leave; none means no limit.
timespec PollTimeout(Clock::time_point due, Clock::time_point now) {
    // A due time already past gives zero, so the poll returns at once; a negative timespec would
    // make ppoll fail.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(due - now, Clock::duration::zero()));
    // Whole seconds are split off because tv_nsec must stay below one second: 1250 ms becomes 1 s
    // and 250000000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((left - seconds).count())};
}

void WriteLogLine(std::ofstream& file, TrafficByte::Direction direction, std::uint8_t value) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    // The high half of the byte picks the first digit: 0x23 sent to the box gives "> 23".
    const std::array<char, 5> line = {direction == TrafficByte::Direction::ToBox ? '>' : '<', ' ',
                                      kHexDigits[value >> 4], kHexDigits[value & 0x0F], '\n'};
    file.write(line.data(), line.size());
}

}  // namespace

struct SimulatedInstrument::Impl {
    // Members are initialised in the order they are declared, so options must stay ahead of
    // replyDelay and box: both are built from the member, since opts has been moved from by then.
    explicit Impl(SimOptions opts)
        : options(std::move(opts)), replyDelay(ReplyDelay(options.replyDelayMs)), box(options) {}

    double SimNowS() const;
    bool MakeLink(std::string* error);
    void RemoveLink();
    void Wake();
    void Serve();
    // Feeds bytes received at receivedAt to the box; false when the device vanished on one
    // of them.
    bool Process(const std::uint8_t* bytes, std::size_t count, Clock::time_point receivedAt,
                 std::string& pending);
    // Moves the output due by now to pending, the line's side. Under the lock.
    void Release(Clock::time_point now, std::string& pending);
    // One byte leaves the box, with the stray bytes it sets off. Under the lock.
    void Send(std::uint8_t value, std::string& pending);
    void Record(TrafficByte::Direction direction, std::uint8_t value);
    void Flush(std::string& pending);
    void Vanish();  // on the serving thread, or when there is none

    // Const, so both threads may read it without the lock.
    const SimOptions options;
    const Clock::duration replyDelay;
    mutable std::mutex mutex;  // guards everything below up to the line
    // Signalled when vanished becomes true or serving becomes false; Disappear waits for either.
    std::condition_variable servingChanged;
    SimBox box;
    PendingOutput output;
    // Counts stray bytes as well as answers.
    long long sentBytes = 0;
    int bytesReceivedWhileOwing = 0;
    int maxBytesOwed = 0;
    std::vector<TrafficByte> traffic;
    std::ofstream logFile;
    bool serving = false;
    bool vanishRequested = false;
    bool vanished = false;
    // ---- used only by the serving thread while it runs, else by the owner
    PseudoTerminal pty;
    // An eventfd polled next to the terminal; writing to it ends a wait that may have no time
    // limit.
    UniqueFd wake;
    std::thread thread;
    // Atomic because Stop sets it without the mutex while the serving thread may be reading it.
    std::atomic<bool> stopRequested{false};
    bool started = false;
    bool linkMade = false;
    std::string devicePath;
    std::chrono::steady_clock::time_point startTime = std::chrono::steady_clock::now();
};

// Simulated seconds since Start: with a timeScale of 10, 3 real seconds count as 30. The reply
// delay is not scaled.
double SimulatedInstrument::Impl::SimNowS() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - startTime;
    return elapsed.count() * options.timeScale;
}

bool SimulatedInstrument::Impl::MakeLink(std::string* error) {
    namespace fs = std::filesystem;
    const fs::path link(options.linkPath);
    std::error_code ec;
    // Looks at the link itself, not its target. A leftover link whose device is gone would
    // otherwise count as absent, and creating the new one would then fail.
    const fs::file_status status = fs::symlink_status(link, ec);
    if (fs::exists(status)) {
        // A link left over from an earlier run is replaced; anything else is not ours.
        if (!fs::is_symlink(status) || !fs::remove(link, ec)) {
            if (error != nullptr) {
                *error = "cannot make the link " + options.linkPath + ": the path is taken";
            }
            return false;
        }
    }
    fs::create_symlink(pty.SlavePath(), link, ec);
    if (ec) {
        if (error != nullptr) {
            *error = "cannot make the link " + options.linkPath + ": " + ec.message();
        }
        return false;
    }
    linkMade = true;
    return true;
}

void SimulatedInstrument::Impl::RemoveLink() {
    if (!linkMade) {
        return;
    }
    // Cleared first, so that a later call, such as Stop after Vanish, leaves the path alone.
    linkMade = false;
    namespace fs = std::filesystem;
    std::error_code ec;
    // Someone may have put their own link there meanwhile; that one stays.
    if (fs::read_symlink(options.linkPath, ec) == fs::path(devicePath)) {
        fs::remove(options.linkPath, ec);
    }
}

// Wakes that pile up add to one counter, which a single read clears, so several requests may be
// met in one turn.
void SimulatedInstrument::Impl::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
}

void SimulatedInstrument::Impl::Serve() {
    std::array<std::uint8_t, kReadChunkBytes> input{};
    std::string pending;  // bytes that left the box but did not fit on the line yet
    bool vanish = false;
    while (!vanish) {
        std::array<pollfd, 2> fds{};
        // POLLOUT is asked for only while bytes are waiting. A line with room is ready for writing
        // nearly all the time, so asking without need would keep the loop spinning.
        fds[0] = {pty.MasterFd(), static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        fds[1] = {wake.get(), POLLIN, 0};
        std::optional<Clock::time_point> due;
        {
            std::lock_guard lock(mutex);
            // Looked up anew each turn, because other threads can add output between turns.
            due = output.NextDue();
        }
        timespec timeout{};
        if (due) {
            timeout = PollTimeout(*due, Clock::now());
        }
        // A timeout is a normal result here: both revents are then zero and the turn goes straight
        // to releasing what has come due.
        if (::ppoll(fds.data(), fds.size(), due ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            // Resets the counter; left unread, it would keep the descriptor readable and each poll
            // would return at once.
            [[maybe_unused]] const ssize_t got = ::read(wake.get(), &count, sizeof count);
            // A stop leaves the loop with vanish still false, so Stop closes the terminal itself
            // and the device does not count as vanished.
            if (stopRequested) {
                break;
            }
            std::lock_guard lock(mutex);
            vanish = vanishRequested;
        }
        if (!vanish && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = ::read(pty.MasterFd(), input.data(), input.size());
            if (got > 0) {
                vanish =
                    !Process(input.data(), static_cast<std::size_t>(got), Clock::now(), pending);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                vanish = true;  // the line itself is gone
            }
        }
        if (!vanish) {
            std::lock_guard lock(mutex);
            Release(Clock::now(), pending);
        }
        // Also runs on the turn that ends in vanishing, so bytes that had already left the box get
        // one last try at the line.
        if (!pending.empty()) {
            Flush(pending);
        }
    }
    if (vanish) {
        Vanish();
    }
    // Vanish takes and frees the mutex itself, so it is locked only now. The signal also frees a
    // Disappear call whose request was overtaken by a stop.
    std::lock_guard lock(mutex);
    serving = false;
    servingChanged.notify_all();
}

bool SimulatedInstrument::Impl::Process(const std::uint8_t* bytes, std::size_t count,
                                        Clock::time_point receivedAt, std::string& pending) {
    std::lock_guard lock(mutex);
    // One time for the whole read, as all its bytes arrive together.
    const double nowS = SimNowS();
    std::string reply;
    bool alive = true;
    // Stops at the byte on which the device vanishes: if that is the third of five, the last two
    // are neither recorded nor passed to the box.
    for (std::size_t i = 0; i < count && alive; ++i) {
        // What was due by now has left before this byte came in; without a delay that is
        // the answer to the byte before it in the same read.
        Release(receivedAt, pending);
        Record(TrafficByte::Direction::ToBox, bytes[i]);
        // Checked before this byte's own answer is queued, so only earlier answers count. With a
        // 10 ms delay, two bytes in one read, each answered, make the second one count; with no
        // delay the first answer has already been released.
        if (output.OwedBytes() > 0) {
            ++bytesReceivedWhileOwing;
        }
        reply.clear();
        alive = box.Receive(bytes[i], nowS, reply) == SimBox::Outcome::Served;
        // Adds up what waits for the line, what waits out its delay and the new answer. With 65530
        // bytes waiting, a 9-byte answer makes 65539, above 65536, and is dropped whole; the box
        // has still acted on the byte.
        if (pending.size() + output.Size() + reply.size() > kMaxPendingBytes) {
            continue;  // overrun: this answer is lost
        }
        output.Add(receivedAt + replyDelay, reply, true);
        maxBytesOwed = std::max(maxBytesOwed, output.OwedBytes());
    }
    if (alive) {
        Release(receivedAt, pending);
    }
    return alive;
}

void SimulatedInstrument::Impl::Release(Clock::time_point now, std::string& pending) {
    // Bytes are recorded here, as they leave the box, so the traffic shows a delayed answer after
    // any bytes received in the meantime.
    for (const char c : output.TakeDue(now)) {
        Send(static_cast<std::uint8_t>(c), pending);
    }
    if (logFile.is_open()) {
        logFile.flush();
    }
}

void SimulatedInstrument::Impl::Send(std::uint8_t value, std::string& pending) {
    Record(TrafficByte::Direction::FromBox, value);
    pending.push_back(static_cast<char>(value));
    // The count is raised before the comparison, so the strays sent by the nested calls are
    // already past the limit and set off no more. With a limit of 3 and two strays, the third byte
    // triggers them and they become bytes 4 and 5. A limit of 0 never matches, as the first byte
    // counts as 1.
    if (++sentBytes == options.strayAfterSentBytes) {
        for (int i = 0; i < options.strayByteCount; ++i) {
            Send(options.strayByteValue, pending);
        }
    }
}

void SimulatedInstrument::Impl::Record(TrafficByte::Direction direction, std::uint8_t value) {
    // Memory and file are independent: with recordTraffic off, the log file still gets each byte.
    if (options.recordTraffic) {
        traffic.push_back({direction, value});
    }
    if (logFile.is_open()) {
        WriteLogLine(logFile, direction, value);
    }
}

void SimulatedInstrument::Impl::Flush(std::string& pending) {
    const ssize_t written = ::write(pty.MasterFd(), pending.data(), pending.size());
    if (written > 0) {
        // A partial write keeps the rest in order: if 4 of 10 bytes fit, 6 stay and the next poll
        // waits for room.
        pending.erase(0, static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        pending.clear();  // nobody can receive them any more
    }
}

void SimulatedInstrument::Impl::Vanish() {
    // Under the lock, so that whoever sees the line drop also sees HasVanished().
    std::lock_guard lock(mutex);
    pty.Close();
    RemoveLink();
    vanished = true;
    servingChanged.notify_all();
}

SimulatedInstrument::SimulatedInstrument(SimOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

SimulatedInstrument::~SimulatedInstrument() {
    Stop();
}

bool SimulatedInstrument::Start(std::string* error) {
    Impl& d = *impl_;
    if (d.started) {
        if (error != nullptr) {
            *error = "the simulated instrument was started before";
        }
        return false;
    }
    // Set before anything can fail, so a failed Start cannot be repeated on the same object.
    d.started = true;
    if (!d.pty.Open(error)) {
        return false;
    }
    // Kept as a copy because RemoveLink compares against it after the terminal has been closed.
    d.devicePath = d.pty.SlavePath();
    d.wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!d.wake.valid()) {
        if (error != nullptr) {
            *error = std::string("cannot make a wake-up event: ") + std::strerror(errno);
        }
        d.pty.Close();
        return false;
    }
    if (!d.options.trafficLogPath.empty()) {
        d.logFile.open(d.options.trafficLogPath, std::ios::out | std::ios::trunc);
        if (!d.logFile.is_open()) {
            if (error != nullptr) {
                *error = "cannot write the traffic log " + d.options.trafficLogPath;
            }
            d.pty.Close();
            return false;
        }
    }
    // The link comes last of the steps that can fail, so no failure here leaves behind a link made
    // by this call.
    if (!d.options.linkPath.empty() && !d.MakeLink(error)) {
        d.pty.Close();
        return false;
    }
    // Simulated time starts with the service, not with the construction of the object.
    d.startTime = std::chrono::steady_clock::now();
    // Set before the thread exists, so that a Disappear right after Start hands the work to that
    // thread instead of closing the terminal under it.
    d.serving = true;
    d.thread = std::thread([&d] { d.Serve(); });
    return true;
}

void SimulatedInstrument::Stop() {
    Impl& d = *impl_;
    if (d.thread.joinable()) {
        // The flag goes up before the wake-up, so the loop finds it set when it reads the event.
        d.stopRequested = true;
        d.Wake();
        // The serving thread uses the terminal and the link without the lock, so they may be
        // touched only after it has ended. After the join the thread is no longer joinable, and a
        // second Stop skips this part.
        d.thread.join();
    }
    d.pty.Close();
    d.RemoveLink();
    std::lock_guard lock(d.mutex);
    if (d.logFile.is_open()) {
        d.logFile.close();
    }
}

const std::string& SimulatedInstrument::DevicePath() const {
    return impl_->devicePath;
}

std::vector<TrafficByte> SimulatedInstrument::Traffic() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->traffic;
}

namespace {

std::string BytesIn(const std::vector<TrafficByte>& traffic, TrafficByte::Direction direction) {
    std::string bytes;
    for (const TrafficByte& t : traffic) {
        if (t.direction == direction) {
            bytes.push_back(static_cast<char>(t.value));
        }
    }
    return bytes;
}

}  // namespace

std::string SimulatedInstrument::BytesToBox() const {
    std::lock_guard lock(impl_->mutex);
    return BytesIn(impl_->traffic, TrafficByte::Direction::ToBox);
}

std::string SimulatedInstrument::BytesFromBox() const {
    std::lock_guard lock(impl_->mutex);
    return BytesIn(impl_->traffic, TrafficByte::Direction::FromBox);
}

// Empties only the record in memory. The log file, the counters of owed bytes and the count that
// triggers stray bytes run on.
void SimulatedInstrument::ClearTraffic() {
    std::lock_guard lock(impl_->mutex);
    impl_->traffic.clear();
}

int SimulatedInstrument::AnalogReads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->box.AnalogReads();
}

std::vector<std::string> SimulatedInstrument::BuretteCommands() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->box.Burette(1).Commands();
}

double SimulatedInstrument::DispensedMl() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->box.DispensedMl(impl_->SimNowS());
}

void SimulatedInstrument::SetScriptedPotentials(std::vector<double> millivolts) {
    std::lock_guard lock(impl_->mutex);
    impl_->box.SetScriptedPotentials(std::move(millivolts));
}

void SimulatedInstrument::SetBufferPh(std::optional<double> ph,
                                      std::optional<double> temperatureC) {
    std::lock_guard lock(impl_->mutex);
    impl_->box.SetBufferPh(ph, impl_->SimNowS(), temperatureC);
}

void SimulatedInstrument::FreshSample() {
    std::lock_guard lock(impl_->mutex);
    impl_->box.FreshSample(impl_->SimNowS());
}

void SimulatedInstrument::SetSilent(bool silent) {
    std::lock_guard lock(impl_->mutex);
    impl_->box.SetSilent(silent);
}

void SimulatedInstrument::InjectStrayBytes(int count, std::uint8_t value) {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    // Goes through the queue because the string bound for the line belongs to the serving thread.
    // It is due at once and, being unasked, is not marked as owed; a negative count adds no bytes.
    d.output.Add(
        Clock::now(),
        std::string(static_cast<std::size_t>(std::max(count, 0)), static_cast<char>(value)), false);
    d.Wake();  // the serving loop sends them on its next turn
}

int SimulatedInstrument::BytesReceivedWhileOwing() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bytesReceivedWhileOwing;
}

int SimulatedInstrument::MaxBytesOwed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->maxBytesOwed;
}

void SimulatedInstrument::Disappear() {
    Impl& d = *impl_;
    std::unique_lock lock(d.mutex);
    if (d.vanished) {
        return;
    }
    // The serving thread may be polling the terminal, so it has to do the closing. The wait gives
    // up the mutex meanwhile, which that thread needs to see the request and to vanish.
    if (d.serving) {
        d.vanishRequested = true;
        d.Wake();
        d.servingChanged.wait(lock, [&d] { return d.vanished || !d.serving; });
        return;
    }
    // Vanish locks the mutex itself, and a std::mutex must not be locked twice by one thread.
    lock.unlock();
    d.Vanish();
}

// Stays false after an ordinary Stop, which closes the terminal without going through Vanish.
bool SimulatedInstrument::HasVanished() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->vanished;
}
