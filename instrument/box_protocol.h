#pragma once

#include <cstdint>

// The interface box's byte protocol: every command byte is answered by one reply byte;
// '#' commands relay bytes to and from the burette channels and read the analog inputs.
// The results stay as the box's bytes give them; what went wrong on the way is noted as a
// link fault (instrument/link_fault.h): a reply byte that never came, an analog block cut
// short, a wrong greeting, a lost device, a stop.

// The box's answer to the greeting byte 'e'.
inline constexpr char kBoxIdentification[] = "QVB1";

// The analog input that carries the electrode potential, and its volts in the millivolts
// the program records.
inline constexpr int kElectrodeInput = 0;
inline constexpr double kMvPerVolt = 1000.0;

// 0-based serial port index; 0 is "COM1".
extern int g_nComPort;

void WaitSeconds(double seconds);
void BoxSendByte(std::uint8_t b);
void BoxSendString(const char* text);
int BoxReadByte();
void BoxRelayByte(std::uint8_t b, int channel);
void BoxRelayCommand(const char* text, int channel);
char BoxReadBuretteByte(int channel);
char BoxReadBuretteByteAndStatus(int channel, char* status);
void ReadAnalogInputs(double values[4]);
// After a reply whose bytes carry data: a byte more would mean the reply was shifted by a
// stray one; it is drained and noted as kStrayInput.
void BoxEndReply();
// Volts of analog input index (clamped to 0..3); input 0 is the electrode.
double ReadPotential(int index);
// InstrumentConnect's results. There is no 2.
inline constexpr int kConnectOk = 0;
inline constexpr int kConnectNoPort = 1;         // the serial port could not be opened
inline constexpr int kConnectWrongGreeting = 3;  // the box did not greet correctly

// Opens the port (closing it first), greets the box and sets its modes. The greeting must be
// exactly kBoxIdentification: a wrong, short or missing one, or one with more bytes after
// it, gives kConnectWrongGreeting and leaves the port closed.
int InstrumentConnect();
