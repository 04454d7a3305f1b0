#pragma once

// One process-wide stop request that every wait of the instrument link honours (Delay,
// WaitSeconds, the burette's ready poll, the serial read time-outs): Stop, Disconnect,
// closing the window and SIGINT end any wait within a second. Once requested, waits return
// at once and reads time out at once until the request is cleared, so a stopped exchange
// unwinds quickly through the unchanged protocol functions.

// Safe to call from a signal handler and from any thread.
void RequestStop() noexcept;
// The next run or command starts unstopped.
void ClearStopRequest() noexcept;
bool StopRequested() noexcept;
