#pragma once

#include <string>

// Which Linux device stands behind "COM1".."COM8". An explicit override (quorvane-cli
// --device, the desktop program's --simulate) wins; then the environment variable
// QUORVANE_COM<n>; otherwise /dev/ttyS<n-1>, the mapping Wine uses.

// The port names offered: COM1 to COM8.
inline constexpr int kComPortCount = 8;

// "COM<nPort + 1>", the name the user sees.
std::string ComPortName(int nPort);

// The device path that opening port nPort (0-based) opens on this machine.
std::string ComPortDevice(int nPort);

// Makes port nPort open path; an empty path removes the override.
void SetComPortDevice(int nPort, const std::string& path);
