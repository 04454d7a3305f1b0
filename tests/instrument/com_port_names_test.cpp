/*
 * Checks how zero-based port indexes become COM names and device paths, the path coming from the
 * highest-ranking source that is set.
 */
#include "platform/com_port_names.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ComPortNamesTest, NamesCountFromOne) {
    EXPECT_EQ(ComPortName(0), "COM1");
    EXPECT_EQ(ComPortName(7), "COM8");
}

TEST(ComPortNamesTest, OverrideThenEnvironmentThenWineMapping) {
    ::unsetenv("QUORVANE_COM3");
    // Index 2 pairs with COM3 in the variable's name but with ttyS2 here.
    EXPECT_EQ(ComPortDevice(2), "/dev/ttyS2");

    ::setenv("QUORVANE_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(ComPortDevice(2), "/dev/ttyUSB0");

    // The variable stays set, so the override has to outrank it.
    SetComPortDevice(2, "/tmp/box");
    EXPECT_EQ(ComPortDevice(2), "/tmp/box");
    EXPECT_EQ(ComPortDevice(3), "/dev/ttyS3") << "an override is for its own port only";

    SetComPortDevice(2, "");
    EXPECT_EQ(ComPortDevice(2), "/dev/ttyUSB0");
    ::unsetenv("QUORVANE_COM3");
}
