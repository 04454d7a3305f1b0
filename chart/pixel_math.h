#pragma once

#include <climits>

// Truncates toward zero as a cast does, but saturates where a cast would be undefined:
// values beyond the int range give its ends, and NaN gives INT_MIN.
inline int TruncateToInt(double value) {
    if (!(value > static_cast<double>(INT_MIN) - 1.0)) {
        return INT_MIN;
    }
    if (value >= static_cast<double>(INT_MAX) + 1.0) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}
