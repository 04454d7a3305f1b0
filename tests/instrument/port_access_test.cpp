// What the user is told about a serial device that cannot be opened: the errors the system
// gives mapped to their meaning, and a real device this user may not open.
#include "instrument/port_access.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "tests/instrument/test_line.h"
#include "tests/support/as_unprivileged_user.h"

namespace {

struct ErrnoCase {
    int error;
    PortProblem problem;
};

TEST(PortAccessTest, SystemErrorsMeanWhatTheUserIsTold) {
    const ErrnoCase cases[] = {
        {0, PortProblem::kNone},
        {ENOENT, PortProblem::kMissing},
        {ENODEV, PortProblem::kMissing},
        {ENXIO, PortProblem::kMissing},
        {ENOTDIR, PortProblem::kMissing},
        {EACCES, PortProblem::kPermissionDenied},
        {EPERM, PortProblem::kPermissionDenied},
        {EBUSY, PortProblem::kOther},
        {EIO, PortProblem::kOther},
    };
    for (const ErrnoCase& c : cases) {
        EXPECT_EQ(PortProblemOfErrno(c.error), c.problem) << c.error;
    }
}

TEST(PortAccessTest, LooksAtWhatIsThere) {
    EXPECT_EQ(CheckPortDevice("/nonexistent/ttyUSB0").problem, PortProblem::kMissing);
    EXPECT_EQ(CheckPortDevice(::testing::TempDir()).problem, PortProblem::kNotSerial);
    TestLine line;
    ASSERT_TRUE(line.IsOpen());
    EXPECT_EQ(CheckPortDevice(line.DevicePath()).problem, PortProblem::kNone);
}

// A device whose group may read and write it names that group; anything else names dialout,
// the group Debian gives serial lines.
TEST(PortAccessTest, SaysWhichGroupToJoin) {
    EXPECT_EQ(PermissionDeniedText("/dev/ttyUSB0-quorvane-absent"),
              "Permission denied on /dev/ttyUSB0-quorvane-absent: add your user to the 'dialout' "
              "group and log in again");
    TestLine line;
    ASSERT_TRUE(line.IsOpen());
    ASSERT_EQ(chmod(line.DevicePath().c_str(), 0660), 0);
    struct stat info {};
    ASSERT_EQ(stat(line.DevicePath().c_str(), &info), 0);
    const std::string text = PermissionDeniedText(line.DevicePath());
    EXPECT_EQ(text.find("Permission denied on " + line.DevicePath() + ": add your user to the '"),
              0u)
        << text;
    EXPECT_EQ(text.find("'dialout'"), std::string::npos) << "the pty's own group: " << text;
}

// The real case: a pseudo-terminal with mode 000, looked at by a user who does not own it.
TEST(PortAccessTest, ADeviceThisUserMayNotOpenIsPermissionDenied) {
    TestLine line;
    ASSERT_TRUE(line.IsOpen());
    ASSERT_EQ(chmod(line.DevicePath().c_str(), 0), 0);
    const std::string device = line.DevicePath();
    const std::optional<std::string> seen = AsUnprivilegedUser([&device] {
        const int opened = open(device.c_str(), O_RDWR | O_NOCTTY);
        const std::string refused = opened < 0 && errno == EACCES ? "refused" : "opened";
        return refused + " " + std::to_string(static_cast<int>(CheckPortDevice(device).problem));
    });
    ASSERT_TRUE(seen) << "could not look as another user";
    EXPECT_EQ(*seen, "refused " + std::to_string(static_cast<int>(PortProblem::kPermissionDenied)));
}

}  // namespace
