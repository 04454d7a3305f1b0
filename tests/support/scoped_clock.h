#pragma once

#include "platform/clock.h"

// Puts a test clock in place for its lifetime and restores the one before it on every path,
// a failed assertion included.
class ScopedClockSource {
public:
    explicit ScopedClockSource(ClockSource* clock) : m_previous(SetClockSourceForTesting(clock)) {}
    ~ScopedClockSource() { SetClockSourceForTesting(m_previous); }
    ScopedClockSource(const ScopedClockSource&) = delete;
    ScopedClockSource& operator=(const ScopedClockSource&) = delete;

private:
    ClockSource* m_previous;
};
