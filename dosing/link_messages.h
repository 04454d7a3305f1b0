#pragma once

#include <string>

#include "instrument/link_fault.h"

// What the program tells the user when the instrument link fails: which port and device, and
// what became of the run or the command.

// "the instrument on COM1 (/dev/ttyUSB0)"
std::string InstrumentOnPort(int nPort);

// "The instrument on COM1 (/dev/ttyUSB0) stopped answering. The run has stopped; the 12
// points measured are kept." A dose given after the last point and not measured
// (unmeasuredMl > 0) is named too (UnmeasuredDoseNote).
std::string RunStoppedText(LinkFault fault, int nPort, int points, double unmeasuredMl);

// "1.000 ml was given after the last point and not measured; the next point's volume
// includes it." Empty for none.
std::string UnmeasuredDoseNote(double unmeasuredMl);

// Connect reached the box, but the burette's start-up commands failed.
std::string BuretteNotInitialisedText(LinkFault fault, int nPort);

// The reading for the first point failed; nothing was recorded.
std::string FirstPointFailedText(LinkFault fault, int nPort);
