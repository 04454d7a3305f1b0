#pragma once

#include <string>

// The global options of quorvane-cli that choose the serial device.

// "COM1".."COM8": sets g_nComPort. False with a one-line error otherwise.
bool ApplyPortOption(const std::string& value, std::string* error);
// A device path: COM port g_nComPort is opened on that path.
bool ApplyDeviceOption(const std::string& path, std::string* error);
