#pragma once

#include <string>

// Exchange of numbers between dialog fields and their members, as the desktop framework's
// data exchange does it, shared by the dialogs and the headless front end. Doubles are
// written as "%.15g" and read as sscanf's "%lf" reads them, integers as "%d"; the whole text
// must be the number (white space around it aside), so "1,5", "12abc" or "2.5" for a count are
// refused rather than cut short. Both ways use the C locale whatever
// locale the process runs in, so a field never depends on the user's decimal separator.
// Bounds are inclusive. On failure the value is left as it was and message gets the
// framework's text, word for word.

std::string FormatDoubleField(double value);
std::string FormatIntField(int value);

bool ReadDoubleField(const std::string& text, double min, double max, double* value,
                     std::string* message);
bool ReadIntField(const std::string& text, int min, int max, int* value, std::string* message);
