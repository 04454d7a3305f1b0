#pragma once

#include "chart/xy_types.h"

// The element readers, indexed by XYT_ code; every entry is set.
extern const XYGETPROC g_xyReaders[XYT_COUNT];

// The reader for a type code; codes outside 0..12 read unsigned bytes.
XYGETPROC XYReaderFor(int nType);

// Returns its argument unchanged.
double XYIdentity(double value);
