#pragma once

// The motor burette's text commands, relayed through the interface box.

// The one burette channel the program uses; the box relays to channels 1 and 2.
inline constexpr int kBuretteChannel = 1;

int BuretteInit(int channel);
// Doses *volume ml; on return *volume holds the value sent (three decimals).
int BuretteDose(double* volume, int channel);
// 1 when the burette reported ready; 0 after an error or time-out message.
int BuretteWaitReady(int channel);
int BuretteShutdown(int channel);
