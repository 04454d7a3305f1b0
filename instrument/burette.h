#pragma once

// The motor burette's text commands, relayed through the interface box.

// The one burette channel the program uses; the box relays to channels 1 and 2.
inline constexpr int kBuretteChannel = 1;

// BuretteInit's results.
inline constexpr int kBuretteInitOk = 1;
inline constexpr int kBuretteInitFailed = 0;
// BuretteWaitReady's results.
inline constexpr int kBuretteReady = 1;
inline constexpr int kBuretteNotReady = 0;

// Remote mode, automatic filling, dosing mode, fill: each command followed by a ready wait.
// A failed wait does not stop the sequence. kBuretteInitOk only when every wait ended ready
// and the link noted no fault meanwhile.
int BuretteInit(int channel);
// Doses *volume ml; on return *volume holds the value sent (three decimals). kBuretteDosed
// (0) once "G" has gone out, whatever the ready waits found; kBuretteDoseNotStarted when a stop
// or a lost device came before it, so the burette was never told to dose.
int BuretteDose(double* volume, int channel);
inline constexpr int kBuretteDosed = 0;
inline constexpr int kBuretteDoseNotStarted = 1;
// Polls until the burette reports ready: kBuretteReady; kBuretteNotReady after the "csend"
// error message or the "Burette timeout" message (after 1000 minutes), each noted as a link
// fault too. A stop request ends the wait at once, with no message, noting kStopped.
int BuretteWaitReady(int channel);
// Ends dosing and leaves remote mode; 0, sending nothing, unless channel is 1..4, else 1.
int BuretteShutdown(int channel);
