#pragma once

#include "dosing/dosing_setup.h"
#include "titration/journal_format.h"

// What the journal of a titrate run records about it: the port, its device and the set-up.
JournalRun TitrateJournalRun(const DosingSetup& setup);
