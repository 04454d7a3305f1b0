#pragma once

#include <functional>

// The motor burette's text commands, relayed through the interface box. A stop request is
// honoured between commands and between ready polls, never inside one: a command line and a
// poll, once begun, go out and are read back with their normal pacing (instrument/
// serial_port.h), so the burette never holds half a command.

// The one burette channel the program uses; the box relays to channels 1 and 2.
inline constexpr int kBuretteChannel = 1;

// BuretteInit's results.
inline constexpr int kBuretteInitOk = 1;
inline constexpr int kBuretteInitFailed = 0;
// BuretteWaitReady's results.
inline constexpr int kBuretteReady = 1;
inline constexpr int kBuretteNotReady = 0;

// Remote mode, automatic filling, dosing mode, fill: each command followed by a ready wait.
// A failed wait does not stop the sequence, but a stop request or a lost or silent box
// does, after the command in progress. kBuretteInitOk only when every wait ended ready and
// the link noted no fault meanwhile.
int BuretteInit(int channel);
// Doses *volume ml; on return *volume holds the value sent (three decimals). kBuretteDosed
// (0) once "G" was written, whatever the ready waits found; kBuretteDoseNotStarted when it
// was not: a stop, stray input or a lost device came before it, or the device went while it
// was being relayed. given, when set, is called the moment "G" has been written, before its
// ready wait, with the volume sent.
int BuretteDose(double* volume, int channel, const std::function<void(double)>& given = {});
inline constexpr int kBuretteDosed = 0;
inline constexpr int kBuretteDoseNotStarted = 1;
// Polls until the burette reports ready: kBuretteReady; kBuretteNotReady after the "csend"
// error message or the "Burette timeout" message (after 1000 minutes), each noted as a link
// fault too. A stop request ends the wait before the next poll, with no message, noting
// kStopped; so do a box that gave no reply under a stop and a poll shifted by stray input.
int BuretteWaitReady(int channel);
// Ends dosing and leaves remote mode; 0, sending nothing, unless channel is 1..4, else 1.
int BuretteShutdown(int channel);

// Lets go of the instrument as far as the link allows, then closes the port: after a clean
// line (drained), the burette's shutdown with its ready poll while the box answers; it ends
// at the first reply that goes missing, and is not tried at all when the box was silent at
// its last reply, so a gone or silent box costs one read time-out at most. After a stop (or
// when cutShort says so: after a fault, at the end of a command) its ready poll gives up
// after five seconds, silently. Clears the stop request first: the shutdown is what a stop
// asked for.
void ShutdownInstrument(bool cutShort = false);
