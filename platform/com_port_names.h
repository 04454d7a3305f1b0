#pragma once

#include <string>

// Which Linux device stands behind "COM1".."COM8". An explicit override (quorvane-cli
// --device, the desktop program's --simulate) wins; then the environment variable
// QUORVANE_COM<n>; then the device the user bound the name to in the port dialog (kept in
// the settings); otherwise /dev/ttyS<n-1>, the mapping Wine uses.

// The port names offered: COM1 to COM8.
inline constexpr int kComPortCount = 8;

// "COM<nPort + 1>", the name the user sees.
std::string ComPortName(int nPort);

// The device path that opening port nPort (0-based) opens on this machine.
std::string ComPortDevice(int nPort);

// The device port nPort opens when nothing else is set: /dev/ttyS<nPort>.
std::string ComPortDefaultDevice(int nPort);

// "COM1 (/dev/ttyUSB0)": the name and the device it opens, as messages and the status bar
// give them.
std::string ComPortWithDevice(int nPort);

// Makes port nPort open path; an empty path removes the override.
void SetComPortDevice(int nPort, const std::string& path);

// Where ComPortDevice(nPort) comes from, for telling the user.
enum class ComPortOrigin { kOverride, kEnvironment, kBinding, kDefault };
ComPortOrigin ComPortDeviceOrigin(int nPort);

// The user's binding of port nPort ("" for none), kept in the settings; an empty path
// removes it.
std::string ComPortBinding(int nPort);
void BindComPort(int nPort, const std::string& path);
// Reads the bindings from the settings; the desktop program calls it at start-up.
void LoadComPortBindings();
