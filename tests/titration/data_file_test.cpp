/*
 * Pins down the bytes a titration is saved as, and what a failed save reports and leaves behind.
 * Single lines are compared with hand-written text and with snprintf, the reference for rounding
 * and signs. The fixture tests build a store point by point, write it into a temporary folder and
 * read the raw bytes back. The last suite repeats a save under arranged faults and checks the
 * message and the folder. Each save is given the point count beside the store, because the writer
 * goes by that argument.
 */
#include "titration/data_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/write_faults.h"

namespace {

// Opens without the Text flag, so CR LF pairs come back as they stand on disk. A file that cannot
// be opened gives a marker instead of an empty string, which would pass for an empty file.
std::string ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<unreadable>";
    }
    return file.readAll().toStdString();
}

std::string PrintfLine(double volume, double potential) {
    // The largest finite double has 309 digits before the point, so with sign, point and three
    // decimals a number takes at most 314 characters. Two of them, the space, CR LF and the
    // closing NUL make 632, so nothing is cut off.
    char buffer[800];
    std::snprintf(buffer, sizeof buffer, "%.3lf %.3lf\r\n", volume, potential);
    return buffer;
}

struct LineCase {
    double volume;
    double potential;
    const char* line;
};

class DataFileLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(DataFileLineTest, WritesThreeDecimalsAndCrLf) {
    const LineCase& c = GetParam();
    std::string line;
    AppendDataFileLine(line, c.volume, c.potential);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(line, PrintfLine(c.volume, c.potential)) << "differs from the C library";
}

// Rounding goes by the binary value, not the decimal literal: 1.0005 is stored just below the half
// and gives 1.000, while 0.0005 is stored just above it and gives 0.001. The sign survives
// rounding to zero, so -0.0004 becomes -0.000.
INSTANTIATE_TEST_SUITE_P(
    Values, DataFileLineTest,
    testing::Values(
        LineCase{2.5, 153.2, "2.500 153.200\r\n"}, LineCase{12.0, -41.03576, "12.000 -41.036\r\n"},
        LineCase{0.0, -0.0004, "0.000 -0.000\r\n"}, LineCase{-0.0, 0.0, "-0.000 0.000\r\n"},
        LineCase{10000.0, 1e20, "10000.000 100000000000000000000.000\r\n"},
        LineCase{123456789.0125, 0.0005, "123456789.013 0.001\r\n"},
        // Exact binary halves round to even, as the C library does.
        LineCase{0.0625, 0.1875, "0.062 0.188\r\n"}, LineCase{2.0625, -2.0625, "2.062 -2.062\r\n"},
        LineCase{1.0005, 2.0015, "1.000 2.002\r\n"},
        LineCase{0.9995, 999.9995, "1.000 1000.000\r\n"}));

TEST(DataFileLine, AgreesWithTheCLibraryOnRandomValues) {
    // The seed is fixed, so a value that fails comes up again on the next run.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-6, 12);
    for (int i = 0; i < 20000; ++i) {
        const double volume = mantissa(random) * std::pow(10.0, exponent(random));
        const double potential = std::round(mantissa(random) * 8000.0) / 8.0;  // many halves
        std::string line;
        AppendDataFileLine(line, volume, potential);
        ASSERT_EQ(line, PrintfLine(volume, potential));
    }
}

TEST(DataFileLine, HugeValuesAreWrittenInFull) {
    std::string line;
    AppendDataFileLine(line, 1.7976931348623157e308, -1e300);
    EXPECT_EQ(line, PrintfLine(1.7976931348623157e308, -1e300));
    EXPECT_EQ(line.find('e'), std::string::npos);
}

// Gives each test a fresh folder and an empty store. The store lives on the heap, and data is only
// a shorter name for it.
class DataFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        data.count = 0;
    }
    QString PathOf(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    // Point 0 stands at 40 ml and each later one 0.0125 ml further, because AppendPoint takes the
    // volume added, not the total. A failed ASSERT in here ends Fill only, not the test that
    // called it.
    void Fill(int points) {
        data.count = 0;
        ASSERT_TRUE(StoreFirstPoint(data, 40.0, 153.2));
        for (int i = 1; i < points; ++i) {
            ASSERT_EQ(AppendPoint(data, 0.0125, -41.03576 * i), AppendResult::kAppended);
        }
    }

    QTemporaryDir dir_;
    std::unique_ptr<TitrationData> store_ = std::make_unique<TitrationData>();
    // Must stay declared after store_: members are initialised in declaration order, and this one
    // dereferences the pointer.
    TitrationData& data = *store_;
};

TEST_F(DataFileTest, WritesEveryPointInIndexOrderWithoutHeader) {
    ASSERT_TRUE(StoreFirstPoint(data, 0.0, 100.0));
    ASSERT_EQ(AppendPoint(data, 2.5, 153.2), AppendResult::kAppended);
    // 9.5 is added to the 2.5 already reached, hence 12.000 in the third line.
    ASSERT_EQ(AppendPoint(data, 9.5, -41.03576), AppendResult::kAppended);
    QString error;
    ASSERT_TRUE(WriteDataFile(data, data.count, PathOf("run1"), &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(PathOf("run1")), "0.000 100.000\r\n2.500 153.200\r\n12.000 -41.036\r\n");
    EXPECT_FALSE(QFile::exists(PathOf("run1.dat"))) << "no extension is added";
}

TEST_F(DataFileTest, OnePointIsOneLine) {
    ASSERT_TRUE(StoreFirstPoint(data, 5.0, 0.0));
    QString error;
    ASSERT_TRUE(WriteDataFile(data, data.count, PathOf("one.dat"), &error));
    EXPECT_EQ(ReadAll(PathOf("one.dat")), "5.000 0.000\r\n");
}

TEST_F(DataFileTest, StalePointsAfterClearAreNeverSaved) {
    Fill(5);
    ClearPoints(data);
    ASSERT_TRUE(StoreFirstPoint(data, 1.0, 2.0));
    QString error;
    ASSERT_TRUE(WriteDataFile(data, data.count, PathOf("cleared.dat"), &error));
    EXPECT_EQ(ReadAll(PathOf("cleared.dat")), "1.000 2.000\r\n");
}

TEST_F(DataFileTest, SavingAgainReplacesTheFile) {
    Fill(3);
    QString error;
    ASSERT_TRUE(WriteDataFile(data, data.count, PathOf("twice.dat"), &error));
    // The second save is shorter than the first, so lines left over from the longer file would
    // show up in the comparison.
    data.count = 1;
    ASSERT_TRUE(WriteDataFile(data, data.count, PathOf("twice.dat"), &error));
    EXPECT_EQ(ReadAll(PathOf("twice.dat")), "40.000 153.200\r\n");
}

// A reader on another thread saves the points it was published, whatever count the writer has
// reached meanwhile.
TEST_F(DataFileTest, WritesTheCountGivenNotTheStoresOwn) {
    Fill(3);
    // The store holds three points, but only the two asked for are written. The second volume is
    // 40.0125, which prints as 40.013.
    EXPECT_EQ(FormatDataFile(data, 2), "40.000 153.200\r\n40.013 -41.036\r\n");
    EXPECT_EQ(FormatDataFile(data, 0), "");
    QString error;
    ASSERT_TRUE(WriteDataFile(data, 1, PathOf("first.dat"), &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(PathOf("first.dat")), "40.000 153.200\r\n");
}

struct TooManyCase {
    const char* name;
    std::size_t points;
    const char* text;  // empty: the store holds them
};

class TooManyPointsTest : public testing::TestWithParam<TooManyCase> {};

// Covers both sides of the boundary: 65536 points still give no text, 65537 do. An absent text and
// an empty one count as the same here.
TEST_P(TooManyPointsTest, NamesTheFileItsPointsAndTheStoresSize) {
    const TooManyCase& c = GetParam();
    const std::optional<std::string> text = TooManyPointsText("run.dat", c.points);
    EXPECT_EQ(text.value_or(""), c.text);
}

// The store holds 65536 points (2^16).
INSTANTIATE_TEST_SUITE_P(
    Sizes, TooManyPointsTest,
    testing::Values(
        TooManyCase{"One", 1, ""}, TooManyCase{"Full", 65536, ""},
        TooManyCase{"OneMore", 65537, "run.dat holds 65537 points; Quorvane keeps at most 65536."},
        TooManyCase{"Seventy", 70000, "run.dat holds 70000 points; Quorvane keeps at most 65536."}),
    [](const testing::TestParamInfo<TooManyCase>& test) { return test.param.name; });

TEST_F(DataFileTest, BytesDoNotChangeUnderADecimalCommaLocale) {
    Fill(50);
    const std::string expected = FormatDataFile(data, data.count);
    ASSERT_NE(expected.find('.'), std::string::npos);

    // Copied into a string because a later setlocale call may overwrite the text its result points
    // to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        FAIL() << "de_DE.UTF-8 is not installed (locales-all provides it)";
    }
    // Proves that the C library really prints a comma now. Without this probe the test could pass
    // under a locale that changed nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    const std::string localePrintf = probe;
    QString error;
    const bool written = WriteDataFile(data, data.count, PathOf("comma.dat"), &error);
    // Restored before the first ASSERT below, since a failing ASSERT returns at once and would
    // leave the comma locale to the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());

    ASSERT_EQ(localePrintf, "2,5") << "the locale did not take effect, so the test shows nothing";
    ASSERT_TRUE(written) << error.toStdString();
    EXPECT_EQ(ReadAll(PathOf("comma.dat")), expected);
}

// The path with a byte that is not UTF-8, given as bytes, is written under exactly them.
TEST_F(DataFileTest, ANameThatIsNotUtf8KeepsItsBytes) {
    Fill(2);
    const WriteTargetFolder folder;
    const std::string name = "run\xff.dat";
    std::string error;
    ASSERT_TRUE(WriteDataFile(data, data.count, folder.root() + "/" + name, &error)) << error;
    // The name must be the only entry, so a converted spelling or a leftover helper file fails
    // here too.
    EXPECT_EQ(NamesIn(folder.root()), std::vector<std::string>{name});
    EXPECT_EQ(WriteTargetFolder::ReadAll(folder.root() + "/" + name),
              FormatDataFile(data, data.count));
}

// Every way a save can fail: the message names the path and the reason, and whatever was
// at the path (an earlier file, a directory, a device...) stays as it was.
class DataFileFaults : public ::testing::TestWithParam<WriteFaultCase> {
protected:
    WriteTargetFolder folder_;
};

TEST_P(DataFileFaults, AreReportedAndLoseNothing) {
    const WriteFaultCase& c = GetParam();
    const std::string path = folder_.Arrange(c.target, "run.dat");
    if (path.empty()) {
        GTEST_SKIP() << "this system cannot make the target";
    }
    auto store = std::make_unique<TitrationData>();
    store->count = 0;
    ASSERT_TRUE(StoreFirstPoint(*store, 40.0, 153.2));
    for (int i = 1; i < 5000; ++i) {  // about 100 kB
        ASSERT_EQ(AppendPoint(*store, 0.0125, -41.03576 * i), AppendResult::kAppended);
    }
    // Through the QString overload, as the view saves.
    const WriteOutcome outcome = RunUnderWriteFaults(c.faults, [&] {
        QString error;
        const bool ok = WriteDataFile(*store, store->count, QString::fromStdString(path), &error);
        return WriteOutcome{ok, error.toStdString()};
    });
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("\"" + path + "\""), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << outcome.message;
    EXPECT_TRUE(folder_.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(Faults, DataFileFaults, ::testing::ValuesIn(kWriteFaultCases),
                         WriteFaultCaseName);

}  // namespace
