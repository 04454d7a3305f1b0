#include "titration/data_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/write_faults.h"

namespace {

// What the reader is given instead of a data file. Each is refused, in good time, with
// a message naming it; FIFOs and devices are never opened, so nothing waits on them.
struct InputCase {
    const char* name;
    // Makes the input in folder; returns its path, empty when this system cannot.
    std::string (*make)(WriteTargetFolder& folder);
    const char* message;  // after "PATH: "
};

std::string MakeDirectory(WriteTargetFolder& folder) {
    return folder.Arrange(WriteTarget::kDirectory, "points.dat");
}

// No writer ever comes: opening it to read would wait for ever.
std::string MakeFifo(WriteTargetFolder& folder) {
    return folder.Arrange(WriteTarget::kFifo, "points.dat");
}

std::string MakeSocket(WriteTargetFolder& folder) {
    return folder.Arrange(WriteTarget::kSocket, "points.dat");
}

// Endless: reading it would fill memory.
std::string Zero(WriteTargetFolder&) {
    return "/dev/zero";
}

// Sparse: the size costs no disk.
std::string SizedFile(const std::string& folder, off_t size) {
    const std::string path = folder + "/points.dat";
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool sized = file != nullptr && ftruncate(fileno(file), size) == 0;
    if (file != nullptr) {
        std::fclose(file);
    }
    return sized ? path : std::string();
}

std::string OverTheLimit(WriteTargetFolder& folder) {
    return SizedFile(folder.root(), kMaxDataFileBytes + 1);
}

std::string Missing(WriteTargetFolder& folder) {
    return folder.root() + "/missing.dat";
}

class RefusedInput : public ::testing::TestWithParam<InputCase> {
protected:
    WriteTargetFolder folder_;
};

TEST_P(RefusedInput, IsNamedAndNotRead) {
    const InputCase& c = GetParam();
    const std::string path = c.make(folder_);
    if (path.empty()) {
        GTEST_SKIP() << "this system cannot make the input";
    }
    DataPoints points;
    points.volume = {1.0};
    std::string error;
    EXPECT_FALSE(ReadDataFile(path, &points, &error));
    EXPECT_EQ(error, path + ": " + c.message);
    EXPECT_TRUE(points.volume.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedInput,
    ::testing::Values(InputCase{"Directory", MakeDirectory, "is a directory, not a regular file"},
                      InputCase{"Fifo", MakeFifo, "is a FIFO, not a regular file"},
                      InputCase{"Socket", MakeSocket, "is a socket, not a regular file"},
                      InputCase{"DevZero", Zero, "is a character device, not a regular file"},
                      InputCase{"OverTheLimit", OverTheLimit,
                                "is 67108865 bytes, more than the 64 MiB a data file may have"},
                      InputCase{"Missing", Missing, "cannot open: No such file or directory"}),
    [](const ::testing::TestParamInfo<InputCase>& param) { return std::string(param.param.name); });

// A file of exactly the limit is read: its NUL bytes are then refused as text.
TEST(DataFileReader, AFileAtTheLimitIsRead) {
    const WriteTargetFolder folder;
    const std::string path = SizedFile(folder.root(), kMaxDataFileBytes);
    ASSERT_FALSE(path.empty());
    DataPoints points;
    std::string error;
    EXPECT_FALSE(ReadDataFile(path, &points, &error));
    EXPECT_EQ(error, path + ":1: expected two numbers, found one");
}

// Every number comes out as the C library reads it, to the last bit and sign, whether the
// short form read directly or any other form.
TEST(DataFileReader, NumbersAreReadAsTheCLibraryReadsThem) {
    std::mt19937_64 random(11);
    std::uniform_int_distribution<int> digitCount(1, 19);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> choice(0, 9);
    std::string text;
    std::vector<std::string> fields;
    for (int i = 0; i < 50000; ++i) {
        std::string field = choice(random) < 3 ? "-" : choice(random) < 1 ? "+" : "";
        const int digits = digitCount(random);
        const int point =
            choice(random) < 2 ? -1 : std::uniform_int_distribution<int>(0, digits)(random);
        for (int d = 0; d < digits; ++d) {
            if (d == point) {
                field += '.';
            }
            field += static_cast<char>('0' + digit(random));
        }
        if (point == digits) {
            field += '.';
        }
        if (choice(random) < 1) {
            field += "e" + std::to_string(choice(random) - 5);
        }
        fields.push_back(field);
        text += field + " " + field + "\n";
    }
    DataPoints points;
    DataFileError error;
    ASSERT_TRUE(ParseDataText(text, &points, &error)) << error.line << ": " << error.message;
    ASSERT_EQ(points.volume.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const double expected = std::strtod(fields[i].c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&points.volume[i], &expected, sizeof expected), 0)
            << fields[i] << " read as " << points.volume[i] << ", not " << expected;
    }
}

TEST(DataFileReader, ANameThatIsNotUtf8IsOpenedByItsBytes) {
    const WriteTargetFolder folder;
    const std::string path = folder.root() + "/points\xff.dat";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("0.000 210.000\r\n0.500 260.000\r\n", file);
    std::fclose(file);
    DataPoints points;
    std::string error;
    ASSERT_TRUE(ReadDataFile(path, &points, &error)) << error;
    EXPECT_EQ(points.potential, (std::vector<double>{210.0, 260.0}));
}

}  // namespace
