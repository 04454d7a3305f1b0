/*
 * Checks that WriteOutputFile puts exactly the given bytes at a path, respects the permissions and
 * symbolic links it finds there, and leaves the target alone when a write fails. GoogleTest builds
 * a new fixture object for each test, so a listing of the folder shows only what that test put
 * there. The parameterised part arranges a target, attempts the write under one set of faults,
 * then checks the reported reason and the folder.
 */
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/write_faults.h"

namespace {

// Bytes that text handling would change: NUL, CR LF, a byte that is not UTF-8.
std::string Awkward(size_t size) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < size; ++i) {
        // The explicit length 11 keeps the NUL and the bytes after it; without it the string would
        // end after seven characters. For 100000 bytes the loop appends 9091 times, making 100001,
        // and resize cuts off the last one.
        bytes += std::string("1.000 2\0\r\n\xff", 11);
    }
    bytes.resize(size);
    return bytes;
}

mode_t PermissionsOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
    return info.st_mode & 07777;
}

class OutputFileTest : public ::testing::Test {
protected:
    WriteTargetFolder folder_;
};

TEST_F(OutputFileTest, CreatesThenReplacesWithExactlyTheBytes) {
    const std::string path = folder_.root() + "/out.dat";
    std::string reason;
    ASSERT_TRUE(CheckOutputPath(path, &reason)) << reason;
    ASSERT_TRUE(WriteOutputFile(path, Awkward(100000), &reason)) << reason;
    EXPECT_EQ(WriteTargetFolder::ReadAll(path), Awkward(100000));
    // A shorter and then an empty write follow the long one, so any tail of the earlier contents
    // would show.
    ASSERT_TRUE(WriteOutputFile(path, "short", &reason)) << reason;
    EXPECT_EQ(WriteTargetFolder::ReadAll(path), "short");
    ASSERT_TRUE(WriteOutputFile(path, "", &reason)) << reason;
    EXPECT_EQ(WriteTargetFolder::ReadAll(path), "");
    EXPECT_EQ(NamesIn(folder_.root()), std::vector<std::string>{"out.dat"})
        << "a temporary file was left behind";
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsPermissions) {
    const std::string path = folder_.Arrange(WriteTarget::kEarlierFile, "kept.dat");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::string reason;
    ASSERT_TRUE(WriteOutputFile(path, "new", &reason)) << reason;
    EXPECT_EQ(PermissionsOf(path), 0640U);

    // umask can only be read by setting it, so the old value goes straight back. A mask of 022
    // makes the expected mode 0644.
    const mode_t mask = umask(022);
    umask(mask);
    const std::string fresh = folder_.root() + "/fresh.dat";
    ASSERT_TRUE(WriteOutputFile(fresh, "new", &reason)) << reason;
    EXPECT_EQ(PermissionsOf(fresh), 0666U & ~mask) << "a new file gets what any new file gets";
}

TEST_F(OutputFileTest, ALinkToARegularFileStaysALink) {
    const std::string target = folder_.Arrange(WriteTarget::kEarlierFile, "target.dat");
    const std::string link = folder_.root() + "/link.dat";
    ASSERT_EQ(symlink("target.dat", link.c_str()), 0);
    std::string reason;
    ASSERT_TRUE(WriteOutputFile(link, "through the link", &reason)) << reason;
    struct stat info {};
    // lstat looks at the link itself, where stat would follow it to the target.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(WriteTargetFolder::ReadAll(target), "through the link");
}

// A name that is not valid UTF-8 is written under exactly its bytes.
TEST_F(OutputFileTest, NamesKeepTheirBytes) {
    const std::string name = "chart\xff\xfe.dat";
    std::string reason;
    ASSERT_TRUE(WriteOutputFile(folder_.root() + "/" + name, "x", &reason)) << reason;
    EXPECT_EQ(NamesIn(folder_.root()), std::vector<std::string>{name});
}

class OutputFileFaults : public ::testing::TestWithParam<WriteFaultCase> {
protected:
    WriteTargetFolder folder_;
};

TEST_P(OutputFileFaults, FailsWithTheReasonAndKeepsWhatWasThere) {
    const WriteFaultCase& c = GetParam();
    const std::string path = folder_.Arrange(c.target, "out.dat");
    if (path.empty()) {
        GTEST_SKIP() << "this system cannot make the target";
    }
    const WriteOutcome outcome = RunUnderWriteFaults(c.faults, [&path] {
        WriteOutcome result;
        result.ok = WriteOutputFile(path, Awkward(100000), &result.message);
        return result;
    });
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << outcome.message;
    EXPECT_TRUE(folder_.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(Faults, OutputFileFaults, ::testing::ValuesIn(kWriteFaultCases),
                         WriteFaultCaseName);

}  // namespace
