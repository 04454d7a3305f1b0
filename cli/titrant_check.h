#pragma once

#include <string>

#include "records/database.h"
#include "records/method.h"

// Whether method may start: when its titrant is a titrant record, that titrant's current
// titer must be assigned, not expired, and its replicates' RSD within the titrant's limit.
// False with the reason ("the titer of NaOH 0.1 expired on 2026-05-01 ...") otherwise. A
// titrant that is not a record is the method's own, as before.
bool CheckMethodTitrant(const Database& db, const Method& method, std::string* error);
