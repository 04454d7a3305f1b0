#pragma once

#include <string>

// A bare pseudo-terminal for tests that need the far end to send exact bytes the
// simulator never would (0xA0, a greeting in pieces, junk before the purge). The test
// writes the far end's bytes ahead of time: the protocol is stop-and-wait, so the
// program takes them one read at a time in the same order.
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

private:
    int m_master = -1;
    int m_slave = -1;  // kept open so the line stays up between the program's opens
    std::string m_path;
};
