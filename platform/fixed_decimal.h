#pragma once
#include <string>

// A number with a fixed count of decimals and a full stop, as printf's "%.*f" writes it in
// the "C" locale, whatever the process locale: the wire, the data file and our messages must
// not change with the user's decimal separator. Rounds the exact binary value, as glibc does.
void AppendFixed(std::string& out, double value, int decimals);
std::string FormatFixed(double value, int decimals);
