#include "analysis/buffer_sets.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// A buffer's pH between the table's rows, worked by hand from the two rows around it.
struct BufferCase {
    const char* set;
    double nominalPh;
    double temperatureC;
    double ph;
};

class BufferPhTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(BufferPhTest, IsReadLinearlyBetweenTheRows) {
    const BufferCase& c = GetParam();
    const BufferSet* set = FindBufferSet(c.set);
    ASSERT_NE(set, nullptr);
    std::string error;
    const std::optional<double> ph = BufferPhAt(*set, c.nominalPh, c.temperatureC, &error);
    ASSERT_TRUE(ph.has_value()) << error;
    EXPECT_NEAR(*ph, c.ph, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BufferPhTest,
    ::testing::Values(BufferCase{"tech", 10.01, 22.5, 10.035},  // 10.06 at 20, 10.01 at 25
                      BufferCase{"tech", 7.00, 37.0, 6.976},    // 6.98 at 35, 6.97 at 40
                      BufferCase{"tech", 4.01, 12.0, 4.00},     // 4.00 at 10 and at 15
                      BufferCase{"tech", 10.01, 0.0, 10.32},    // the first row
                      BufferCase{"tech", 4.01, 50.0, 4.06},     // the last row
                      BufferCase{"tech", 7.00, 2.0, 7.108},     // 7.12 at 0, 7.09 at 5
                      BufferCase{"din", 9.00, 21.0, 8.99},      // 9.00 at 20, 8.95 at 25
                      BufferCase{"din", 9.00, 42.0, 8.838},     // 8.85 at 40, 8.82 at 45
                      BufferCase{"din", 4.00, 5.0, 4.04},       // the first row
                      BufferCase{"din", 7.00, 12.5, 7.035},     // 7.05 at 10, 7.02 at 15
                      BufferCase{"nist", 9.18, 12.0, 9.3096},   // 9.332 at 10, 9.276 at 15
                      BufferCase{"nist", 6.86, 37.0, 6.8416},   // 6.844 at 35, 6.838 at 40
                      BufferCase{"nist", 1.68, 47.5, 1.7035},   // 1.700 at 45, 1.707 at 50
                      BufferCase{"nist", 4.01, 25.0, 4.008}),   // named 4.01, 4.008 at 25
    [](const auto& testCase) {
        const BufferCase& c = testCase.param;
        std::string name = std::string(c.set) + "_" + std::to_string(c.nominalPh) + "_at_" +
                           std::to_string(c.temperatureC);
        for (char& ch : name) {
            if (ch == '.') {
                ch = '_';
            }
        }
        return name;
    });

// Each set's table gives its named values at the temperature they are named for: a row
// typed into the wrong column or the wrong row would not.
TEST(BufferSetsTest, TheNamesHoldAtTheirTemperature) {
    ASSERT_EQ(BufferSets().size(), 3u);
    for (const BufferSet& set : BufferSets()) {
        ASSERT_EQ(set.table.size() % set.nominalPh.size(), 0u) << set.key;
        EXPECT_DOUBLE_EQ(set.LastTemperatureC(), 50.0) << set.key;
        for (const double nominal : set.nominalPh) {
            const std::optional<double> ph = BufferPhAt(set, nominal, set.nominalTemperatureC);
            ASSERT_TRUE(ph.has_value()) << set.key << " " << nominal;
            EXPECT_NEAR(*ph, nominal, 0.0051) << set.key << " " << nominal;
        }
    }
    EXPECT_EQ(BufferSetKeys(), "tech, din, nist");
    EXPECT_EQ(NominalList(*FindBufferSet("nist")), "1.68, 4.01, 6.86, 9.18");
    EXPECT_EQ(FindBufferSet("custom"), nullptr);
    EXPECT_EQ(FindBufferSet(""), nullptr);
}

struct RefusedBufferCase {
    const char* set;
    double nominalPh;
    double temperatureC;
    const char* error;
};

class RefusedBufferTest : public ::testing::TestWithParam<RefusedBufferCase> {};

TEST_P(RefusedBufferTest, SaysWhy) {
    const RefusedBufferCase& c = GetParam();
    std::string error;
    EXPECT_FALSE(BufferPhAt(*FindBufferSet(c.set), c.nominalPh, c.temperatureC, &error));
    EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBufferTest,
    ::testing::Values(
        // 4.00 is the DIN set's, 0.01 from the technical 4.01: a different buffer.
        RefusedBufferCase{"tech", 4.00, 25.0,
                          "pH 4 is not a buffer of the tech set (4.01, 7.00, 10.01)."},
        RefusedBufferCase{"din", 10.01, 25.0,
                          "pH 10.01 is not a buffer of the din set (4.00, 7.00, 9.00)."},
        RefusedBufferCase{"din", 7.00, 0.0, "The din buffers' table covers 5 to 50 C, not 0."},
        RefusedBufferCase{"tech", 7.00, 50.5,
                          "The tech buffers' table covers 0 to 50 C, not 50.5."},
        RefusedBufferCase{"nist", 6.86, std::numeric_limits<double>::quiet_NaN(),
                          "The nist buffers' table covers 0 to 50 C, not nan."}));

}  // namespace
