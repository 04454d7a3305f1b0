#include "instrument/low_latency.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// A pseudo-terminal has no serial driver behind it: the request must be refused quietly,
// since the simulator and many tests live on one.
TEST(LowLatencyTest, APseudoTerminalOrNoDeviceIsUnsupported) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    EXPECT_EQ(EnableLowLatency(slave), LowLatency::kUnsupported);
    EXPECT_EQ(EnableLowLatency(-1), LowLatency::kUnsupported);
    close(slave);
    close(master);
}

}  // namespace
