#pragma once
#include <string>
#include <vector>

#include "records/method.h"

// A method in readable lines, for `quorvane-cli method show` and for a determination that
// shows the method it ran with: "Dosing: dynamic, 0.02 to 1 ml a dose, aiming at 15 mV".
std::vector<std::string> MethodLines(const Method& method);
