#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "records/method.h"

// A method in readable lines, for `quorvane-cli method show` and for a determination that
// shows the method it ran with: "Dosing: dynamic, 0.02 to 1 ml a dose, aiming at 15 mV".
std::vector<std::string> MethodLines(const Method& method);

// A result by formula as one text, "FORMULA[:UNIT[:DECIMALS]]" ("EP2 - EP1:mol/l:4"), as
// --result and the Method dialog write it. Parsing keeps *request's unit and decimals where
// the text gives none; false with the reason ("unknown unit 'x' (mol/l, ...)") otherwise.
std::string ResultText(const ResultRequest& request);
bool ParseResultText(std::string_view text, ResultRequest* request, std::string* error);

// A result's limits as "RESULT:LOW:HIGH" ("1:0.095:0.105"); the range itself is checked
// with the method (MethodErrors).
std::string LimitText(const ResultLimit& limit);
bool ParseLimitText(std::string_view text, ResultLimit* limit, std::string* error);

// The shortest text that reads back as exactly value ("0.1", "1.0023456", "-5").
std::string ExactText(double value);
