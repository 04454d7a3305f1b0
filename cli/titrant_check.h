#pragma once

#include <string>

#include "records/database.h"
#include "records/method.h"

// A method whose titrant is a titrant record takes its nominal concentration and its current
// titer from there, and may not start when that titer cannot be used: none assigned,
// expired, or its replicates' RSD over the titrant's limit. False with the reason then. A
// titer method takes the nominal concentration only (it is what determines the titer). A
// titrant that is no record is the method's own, as before.
bool TakeMethodTitrant(const Database& db, Method* method, std::string* error);
