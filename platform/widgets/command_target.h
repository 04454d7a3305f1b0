#pragma once

#include <functional>
#include <utility>

// Carries out commands from the menu, the toolbar and the accelerators, and owns their
// update rules. The main frame asks IsCommandEnabled before a menu shows, after every
// command and whenever the target reports a change; a command whose rule says no is not
// carried out, whichever way it was given (a disabled command's shortcut does nothing).
class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    // The update rule of command id (see platform/widgets/command_ids.h).
    virtual bool IsCommandEnabled(int id) const = 0;
    // Called only while IsCommandEnabled(id) holds.
    virtual void OnCommand(int id) = 0;
    // For a checkable command: whether its item shows the check mark now.
    virtual bool IsCommandChecked(int /*id*/) const { return false; }

    // The frame listens here to apply the rules again.
    void SetCommandStateListener(std::function<void()> listener) {
        m_listener = std::move(listener);
    }

protected:
    // Call whenever something an update rule reads has changed (connected, points stored).
    void CommandStateChanged() const {
        if (m_listener) {
            m_listener();
        }
    }

private:
    std::function<void()> m_listener;
};
