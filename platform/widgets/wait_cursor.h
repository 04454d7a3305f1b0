#pragma once

// The hourglass while the program blocks the user interface (Connect). The cursor is
// restored when the guard goes out of scope, or earlier through Restore(), for instance
// before a message box that the user has to click.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    // Ends the wait cursor now; later calls and the destructor then do nothing.
    void Restore();

private:
    bool m_bActive = true;
};
