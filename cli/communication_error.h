#pragma once

// What quorvane-cli's instrument commands say when the connection fails.

// "quorvane-cli: Communication error." on standard error and why on the next line: the
// port that cannot be opened, with its device, or the fault the link noted ("The instrument
// on COM1 (/dev/ttyUSB0) stopped answering."). connectResult is InstrumentConnect's; the
// link's fault is taken.
void ReportCommunicationError(int connectResult);
