/*
 * Plays the device at the far end of a serial line through a pseudo-terminal: the test writes and
 * reads the master, the port opens the slave by its path. A test either sends bytes itself or
 * hands a list of replies to a thread that answers byte by byte. The mutex guards the counts that
 * thread shares with the test.
 */
#include "tests/instrument/test_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

TestLine::TestLine() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        return;
    }
    m_path = ::ptsname(m_master);
    // Kept open for the object's lifetime: the queue checks and HoldOutput work through it, and
    // the line survives the port closing its own descriptor.
    m_slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    if (m_slave >= 0 && ::tcgetattr(m_slave, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(m_slave, TCSANOW, &settings);
    }
}

TestLine::~TestLine() {
    if (m_answering.joinable()) {
        // The thread polls without a time limit, so a byte in the pipe wakes it. It must be joined
        // before the descriptors it uses are closed.
        const char stop = 0;
        (void)!::write(m_stopAnswering[1], &stop, 1);
        m_answering.join();
    }
    for (int fd : m_stopAnswering) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (m_slave >= 0) {
        ::close(m_slave);
    }
    if (m_master >= 0) {
        ::close(m_master);
    }
}

// Stops quietly when the non-blocking master takes no more; SendQueued notices the shortfall.
void TestLine::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Returns the answered bytes, then whatever is still unread on the master. The latter are
// consumed, so a later call does not return them again.
std::string TestLine::Received() {
    std::string bytes;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        bytes = m_answered;
    }
    char chunk[256];
    ssize_t n = 0;
    while ((n = ::read(m_master, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Uses real time, not the test clock. FIONREAD counts without consuming, and includes bytes queued
// earlier.
bool TestLine::WaitUntilQueued(int count) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int queued = 0;
    while (::ioctl(m_slave, FIONREAD, &queued) == 0 && queued < count) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return queued >= count;
}

bool TestLine::SendQueued(const std::string& bytes) {
    Send(bytes);
    return WaitUntilQueued(static_cast<int>(bytes.size()));
}

void TestLine::AnswerEachByte(std::vector<std::string> replies) {
    if (m_answering.joinable() || ::pipe(m_stopAnswering) != 0) {
        return;
    }
    m_answering = std::thread([this, replies = std::move(replies)] { Answer(replies); });
}

void TestLine::Answer(std::vector<std::string> replies) {
    std::size_t next = 0;
    while (next < replies.size()) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stopAnswering[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        char byte = 0;
        if (::read(m_master, &byte, 1) != 1) {
            continue;
        }
        // Sent before the byte is counted, so a count seen by AnsweredAll means its reply is
        // already out. An empty reply leaves the byte unanswered.
        Send(replies[next]);
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_answered += byte;
        m_answerBytes += replies[next++].size();
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_outOfAnswers = true;
}

// With replies "Q" and "AB", two bytes written need three read; read = 2 gives false.
bool TestLine::AnsweredAll(std::uint64_t written, std::uint64_t read) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return (m_outOfAnswers || m_answered.size() >= written) && m_answerBytes == read;
}

// Flow control belongs to the terminal, so stopping output here also holds the port's writes
// through its own descriptor.
void TestLine::HoldOutput(bool hold) {
    ::tcflow(m_slave, hold ? TCOOFF : TCOON);
}
