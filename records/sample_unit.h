#pragma once

// How a sample is measured: a volume in ml or a mass in g. A method says it, and the
// determination made with the method keeps it.
enum class SampleUnit { kMl, kG };
