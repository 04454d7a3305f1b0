#pragma once
#include <string>
#include <vector>

// The serial ports this machine has, as the port dialog lists them so that a COM name can
// be bound to the adapter the user recognises.
struct SerialPortEntry {
    std::string device;        // /dev/ttyUSB0
    std::string description;   // "FT232R USB UART"
    std::string manufacturer;  // "FTDI"
    std::string serialNumber;
    std::string stablePath;  // /dev/serial/by-id/..., empty when there is none
};

class SerialPortLister {
public:
    virtual ~SerialPortLister() = default;
    virtual std::vector<SerialPortEntry> ListPorts() const = 0;
};

// The system's ports, sorted by device; tests give the dialog a fake lister instead.
const SerialPortLister& SystemSerialPorts();

// The name a binding should keep: the stable path when there is one, since /dev/ttyUSB<n>
// numbers change with the order in which adapters are plugged in.
std::string PreferredBindingPath(const SerialPortEntry& entry);
