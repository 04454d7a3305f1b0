#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A bare pseudo-terminal for tests that need the far end to send exact bytes the
// simulator never would (0xA0, a greeting in pieces, junk before the purge). The test
// writes the far end's bytes ahead of time for reads, or has the line answer each byte the
// program writes with the next of a list of replies, as a box does: input that waits before
// the program writes is stray to it.
class TestLine {
public:
    TestLine();
    ~TestLine();
    TestLine(const TestLine&) = delete;
    TestLine& operator=(const TestLine&) = delete;

    bool IsOpen() const { return m_master >= 0; }
    const std::string& DevicePath() const { return m_path; }
    // Bytes the far end sends.
    void Send(const std::string& bytes);
    // Bytes the program has written so far (without waiting).
    std::string Received();
    // Waits (up to a few seconds) until count bytes sent wait in the program's input queue:
    // the pseudo-terminal hands bytes over asynchronously.
    bool WaitUntilQueued(int count);
    // Bytes the far end sends, once they wait in the program's input queue (which was empty).
    bool SendQueued(const std::string& bytes);
    // Holds the program's output, as a device that stops taking bytes would (or lets it go).
    void HoldOutput(bool hold);
    // From now on each byte the program writes is answered with the next of replies (the
    // reply byte and any data bytes after it); once they are used up, nothing more.
    // Received() then gives what was answered and what came after.
    void AnswerEachByte(std::vector<std::string> replies);
    // The far end has answered every one of written bytes it will answer, and the program has
    // read all that was sent (read bytes): nothing more is on its way.
    bool AnsweredAll(std::uint64_t written, std::uint64_t read);

private:
    void Answer(std::vector<std::string> replies);

    std::mutex m_mutex;
    std::string m_answered;           // bytes taken by the answering thread
    std::uint64_t m_answerBytes = 0;  // bytes it sent
    bool m_outOfAnswers = false;
    std::thread m_answering;
    int m_stopAnswering[2] = {-1, -1};
    int m_master = -1;
    int m_slave = -1;  // kept open so the line stays up between the program's opens
    std::string m_path;
};
