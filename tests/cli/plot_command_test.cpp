/*
 * Checks how titration data text is parsed and what the built program's plot command does with it.
 * The parser is called in the test process with text from a table; the command runs as a child
 * process on files in scratch folders, and the tests judge it by exit status, standard error and
 * the files left behind. One generated curve feeds the drawing, option and write-failure tests.
 * Status 0 stands for a picture written, 1 for input that cannot be used or output that cannot be
 * written, and 2 for bad arguments.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/endpoints.h"
#include "chart/titration_chart.h"
#include "tests/support/write_faults.h"
#include "titration/data_file_reader.h"

namespace {

// The reader on its own: every fault is refused with its line.
struct ReaderCase {
    // Names the case in failure messages and, with other characters turned into '_', in the test's
    // name. Two cases whose names differ only in punctuation would clash, as test names must be
    // unique in a suite.
    const char* what;
    // A std::string and not a char pointer, so that a text can hold a NUL byte.
    std::string text;
    int points;  // -1: refused
    // Counted from 1; 0 goes with a fault of the whole text, as for the empty file. Compared only
    // for refused cases.
    int line;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.what;
}

class DataFileText : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(DataFileText, ReadsPointsOrNamesTheFaultyLine) {
    const ReaderCase& c = GetParam();
    DataPoints points;
    DataFileError error;
    const bool ok = ParseDataText(c.text, &points, &error);
    // The sign of the expected count picks the branch: 0 or more means the text must be accepted,
    // and then line and message of the case are not looked at.
    if (c.points >= 0) {
        ASSERT_TRUE(ok) << error.line << ": " << error.message;
        // Both columns are counted, so a value stored in one without its partner shows. The values
        // themselves are not compared here.
        EXPECT_EQ(points.volume.size(), static_cast<size_t>(c.points));
        EXPECT_EQ(points.potential.size(), static_cast<size_t>(c.points));
    } else {
        ASSERT_FALSE(ok);
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.message, c.message);
    }
}

// One CR before the LF belongs to the line end. In "1 2\r\r\n" the first CR therefore stays in the
// second field, and the message shows it as '?', as it does a NUL. The NUL case passes the length
// 5 because a string built from the bare literal would stop at the NUL and become the valid line
// "1 2".
INSTANTIATE_TEST_SUITE_P(
    Lines, DataFileText,
    ::testing::Values(
        ReaderCase{"CR LF", "0.000 210.000\r\n0.500 260.000\r\n", 2, 0, ""},
        ReaderCase{"LF, no last end", "0 210\n0.5 260", 2, 0, ""},
        ReaderCase{"blanks and signs", " \t+1.5\t-2e3 \r\n", 1, 0, ""},
        ReaderCase{"empty file", "", -1, 0, "no points: the file is empty"},
        ReaderCase{"blank line", "1 2\n\n3 4\n", -1, 2, "expected two numbers, found none"},
        ReaderCase{"one number", "1 2\r\n3\r\n", -1, 2, "expected two numbers, found one"},
        ReaderCase{"three numbers", "1 2 3\n", -1, 1, "expected two numbers, found 3 fields"},
        ReaderCase{"decimal comma", "1 2\n1,5 3\n", -1, 2, "'1,5' is not a number"},
        ReaderCase{"trailing text", "1 2mV\n", -1, 1, "'2mV' is not a number"},
        ReaderCase{"stray CR", "1 2\r\r\n", -1, 1, "'2?' is not a number"},
        ReaderCase{"NUL byte", std::string("1 2\0\n", 5), -1, 1, "'2?' is not a number"},
        ReaderCase{"nan", "nan 1\n", -1, 1, "'nan' is not a finite number"},
        ReaderCase{"infinity", "1 -inf\n", -1, 1, "'-inf' is not a finite number"},
        ReaderCase{"overflow", "1e999 0\n", -1, 1, "'1e999' is out of range"}),
    [](const ::testing::TestParamInfo<ReaderCase>& param) {
        std::string name;
        for (const char c : std::string(param.param.what)) {
            // GoogleTest accepts only letters, digits and '_' in these names: "CR LF" becomes
            // "CR_LF". The cast is needed because std::isalnum is undefined for negative char
            // values.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// An S-shaped titration curve, 0 to 20 ml by 0.05 ml, 50 to 550 mV, as the program saves it.
std::string TitrationCurveText() {
    std::string text;
    char line[64];
    // Both ends are included, which gives 401 points. The volume is computed from i and not summed
    // up, so rounding errors do not build up along the curve.
    for (int i = 0; i <= 400; ++i) {
        const double volume = i * 0.05;
        // The middle of the jump is 300 mV at 10 ml, with the steepest slope there: 250 * 1.5 =
        // 375 mV/ml. At both ends tanh(-15) and tanh(15) are so close to -1 and 1 that three
        // decimals print 50.000 and 550.000.
        const double potential = 300.0 + 250.0 * std::tanh((volume - 10.0) * 1.5);
        std::snprintf(line, sizeof line, "%.3f %.3f\r\n", volume, potential);
        text += line;
    }
    return text;
}

struct PlotRun {
    // Stays -1 for a run that ended by a crash, so it cannot be taken for one of the statuses the
    // tests expect.
    int exitCode = -1;
    std::string err;
};

// The built program's plot command, under the write faults given.
PlotRun RunPlot(const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                const WriteFaults& faults = {}) {
    QProcess process;
    process.setProcessEnvironment(env);
    // Runs in the child between fork and exec, so the faults hit the program and leave the test
    // process able to write. The faults are captured by value.
    process.setChildProcessModifier([faults] { ApplyWriteFaults(faults); });
    process.start(QUORVANE_CLI_PATH, QStringList{"plot"} + args);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
    // one. The limit turns a hanging program into a failure after 60 s.
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError().toStdString()};
}

// The built program, run on files in a scratch folder.
class PlotCommand : public ::testing::Test {
protected:
    using Result = PlotRun;

    QString Path(const char* name) const { return dir_.filePath(name); }

    void Write(const char* name, const std::string& text) const {
        // Opened without QIODevice::Text, so the CR LF in the texts reach the disk as given. The
        // file is closed when this function returns, before the program is started on it.
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    std::string TitrationCurve() const { return TitrationCurveText(); }

    Result Run(const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) const {
        return RunPlot(args, env);
    }

    std::string ReadAll(const char* name) const {
        QFile file(Path(name));
        // A file that cannot be opened reads as empty. A test that some text is absent would then
        // pass, so such tests check the exit status first.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // GoogleTest builds a new fixture for each test, so tests share no files; the folder is
    // removed with the fixture.
    QTemporaryDir dir_;
};

TEST_F(PlotCommand, DrawsTheCurveAsThePngTheViewWouldShow) {
    Write("curve.txt", TitrationCurve());
    const Result result = Run({Path("curve.txt"), "--out", Path("curve.png")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const QImage image(Path("curve.png"));
    // ASSERT, because the pixel reads below rely on this size.
    ASSERT_EQ(image.size(), QSize(800, 600));
    const auto black = [&](int x, int y) { return image.pixel(x, y) == qRgb(0, 0, 0); };
    const auto white = [&](int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 255); };

    // The chart starts 5 rows down: its frame's top edge is row 5, above it is white.
    int frameLeft = 0;
    // Row 5 is searched from the left for the first black pixel. The bound of 400 ends the search
    // when there is no frame, and the ASSERT after it then stops the test.
    while (frameLeft < 400 && !black(frameLeft, 5)) {
        ++frameLeft;
    }
    ASSERT_LT(frameLeft, 400);
    for (int x = 0; x < 800; ++x) {
        EXPECT_TRUE(white(x, 4)) << x;
    }
    int frameBottom = 5;
    // Follows the frame's left edge down to its last black pixel. The black pixel to the right of
    // that one, checked below, shows that the edge ends in a corner.
    while (frameBottom + 1 < 600 && black(frameLeft, frameBottom + 1)) {
        ++frameBottom;
    }
    EXPECT_TRUE(white(frameLeft - 1, 5));
    EXPECT_TRUE(black(frameLeft + 1, frameBottom));
    EXPECT_GT(frameBottom, 500);

    // The first point, 0 ml and the lowest potential, sits on the plot area's bottom-left
    // corner, inset 800 / 40 and 595 / 40 from the frame: a 3 by 3 square whose centre the
    // outgoing line covers, nothing drawn left of it or below it.
    const int x = frameLeft + 20;
    // The division is in whole pixels: 595 / 40 is 14.875 and gives 14. The height is 595 because
    // the chart starts 5 rows down in the 600.
    const int y = frameBottom - 14;
    // The first element spells out std::pair; the other braces take their type from it.
    for (const auto& [dx, dy] :
         {std::pair{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}, {0, 0}}) {
        EXPECT_TRUE(black(x + dx, y + dy)) << dx << "," << dy;
    }
    // Two pixels from the centre is the first one outside the square, so a larger marker fails
    // here.
    EXPECT_TRUE(white(x - 2, y));
    EXPECT_TRUE(white(x, y + 2));
}

TEST_F(PlotCommand, WritesSvgWithTextLabelsInTheCLocale) {
    // 0 .. 11.1 ml widens to 12; 120.5 .. 480.2 mV gets ticks 100 to 500.
    Write("points.txt", "0 120.5\n5.55 300\n11.1 480.2\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A locale that writes a decimal comma. LC_ALL is used because it overrides LANG and the other
    // LC_ variables.
    env.insert("LC_ALL", "de_DE.UTF-8");
    const Result result = Run({Path("points.txt"), "--out", Path("points.svg")}, env);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string svg = ReadAll("points.svg");
    EXPECT_NE(svg.find("viewBox=\"0 0 800 600\""), std::string::npos);
    // The brackets tie a label to the whole text of its element: ">0<" does not match inside
    // ">100<".
    for (const char* label : {">Volume [ml]<", ">mV<", ">0<", ">10<", ">12<", ">100<", ">500<"}) {
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    }
    EXPECT_EQ(svg.find(">14<"), std::string::npos);

    // The labels looked for above are whole numbers and cannot show a decimal comma. A range of 0
    // to 2.5 ml gets ticks such as 0.5, which can.
    Write("small.txt", "0 1\n2.5 2\n");
    ASSERT_EQ(Run({Path("small.txt"), "--out", Path("small.svg")}, env).exitCode, 0);
    const std::string small = ReadAll("small.svg");
    EXPECT_NE(small.find(">0.5<"), std::string::npos);
    EXPECT_NE(small.find(">2.5<"), std::string::npos);
    EXPECT_EQ(small.find(">0,5<"), std::string::npos);
}

TEST_F(PlotCommand, SizeOption) {
    Write("curve.txt", TitrationCurve());
    // The upper-case suffix also checks that the format is recognised whatever the case of the
    // name's ending.
    const Result result = Run({Path("curve.txt"), "--out", Path("big.PNG"), "--size", "1000x700"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(QImage(Path("big.PNG")).size(), QSize(1000, 700));
}

// Without --scale a picture keeps the width rule (4 from 1000 pixels wide, else 1), so files
// made before come out byte for byte the same; --scale overrides it.
TEST_F(PlotCommand, ScaleOption) {
    Write("curve.txt", TitrationCurve());
    const struct {
        const char* size;
        const char* scale;  // the same picture as without --scale
        const char* other;  // a different one
    } cases[] = {{"800x600", "1", "2"}, {"1000x700", "4", "1"}};
    for (const auto& c : cases) {
        const QString data = Path("curve.txt");
        ASSERT_EQ(Run({data, "--out", Path("rule.png"), "--size", c.size}).exitCode, 0);
        ASSERT_EQ(
            Run({data, "--out", Path("same.png"), "--size", c.size, "--scale", c.scale}).exitCode,
            0);
        ASSERT_EQ(
            Run({data, "--out", Path("other.png"), "--size", c.size, "--scale", c.other}).exitCode,
            0);
        // Comparing bytes works because the same picture must be encoded the same way on every
        // run. The second comparison shows that --scale has an effect at all.
        EXPECT_EQ(ReadAll("same.png"), ReadAll("rule.png")) << c.size;
        EXPECT_NE(ReadAll("other.png"), ReadAll("rule.png")) << c.size;
    }
    // Labels grow with the scale: the SVG names each text's size.
    const auto largestFont = [&](const QStringList& extra) {
        EXPECT_EQ(Run(QStringList{Path("curve.txt"), "--out", Path("chart.svg")} + extra).exitCode,
                  0);
        const std::string svg = ReadAll("chart.svg");
        int largest = 0;
        // Takes the largest size because labels may differ. The 11 is the length of the text
        // searched for, so atoi starts at the first digit and stops at the closing quote.
        for (size_t at = svg.find("font-size=\""); at != std::string::npos;
             at = svg.find("font-size=\"", at + 1)) {
            largest = std::max(largest, std::atoi(svg.c_str() + at + 11));
        }
        return largest;
    };
    const int one = largestFont({"--size", "1920x1080", "--scale", "1"});
    const int two = largestFont({"--size", "800x600", "--scale", "2"});
    // Also guards the next two checks: with no font size found, the results would be 0 and 0 would
    // agree with twice 0.
    EXPECT_GT(one, 8);
    // The two pictures differ in size as well, so this holds only if the font follows the scale
    // and not the width. The tolerance leaves room for rounding to whole sizes.
    EXPECT_NEAR(two, 2 * one, 2);
    // 1920 is over the 1000 pixel limit, so without --scale the factor is 4.
    EXPECT_NEAR(largestFont({"--size", "1920x1080"}), 4 * one, 4);
}

// --derivative adds dE/dV on its own axis, --endpoints a marked and labelled dot at each EP
// that analyze would report with the same recognition options.
TEST_F(PlotCommand, DerivativeAndEndpoints) {
    const std::string curve = TitrationCurve();
    Write("curve.txt", curve);
    DataPoints points;
    DataFileError error;
    ASSERT_TRUE(ParseDataText(curve, &points, &error));
    // The expected label is worked out from the same text with the default recognition options, so
    // the test does not fix the label's wording or the volume in it.
    const std::vector<ChartEndpoint> markers =
        EndpointMarkers(FindEndpoints(points.volume, points.potential));
    // ASSERT, because markers[0] is used below.
    ASSERT_EQ(markers.size(), 1u);

    const QString data = Path("curve.txt");
    ASSERT_EQ(Run({data, "--out", Path("both.svg"), "--derivative", "--endpoints"}).exitCode, 0);
    const std::string svg = ReadAll("both.svg");
    EXPECT_NE(svg.find(">dE/dV [mV/ml]<"), std::string::npos);
    EXPECT_NE(svg.find(">" + markers[0].label + "<"), std::string::npos) << markers[0].label;

    ASSERT_EQ(Run({data, "--out", Path("plain.svg")}).exitCode, 0);
    const std::string plain = ReadAll("plain.svg");
    EXPECT_EQ(plain.find("dE/dV"), std::string::npos);
    EXPECT_EQ(plain.find(">EP1"), std::string::npos);

    // The recognition options are analyze's: too steep a minimum finds no EP.
    ASSERT_EQ(Run({data, "--out", Path("none.svg"), "--endpoints", "--min-slope", "1000"}).exitCode,
              0);
    EXPECT_EQ(ReadAll("none.svg").find(">EP1"), std::string::npos);

    // In pixels: the derivative's blue and the EP's red, neither without the options.
    const auto colours = [&](const QStringList& extra) {
        EXPECT_EQ(Run(QStringList{data, "--out", Path("chart.png")} + extra).exitCode, 0);
        // In this format alpha is fully opaque, as it is in qRgb, so a whole pixel can be compared
        // with one value. Blended pixels at the edges of lines have other colours and are not
        // counted.
        const QImage image = QImage(Path("chart.png")).convertToFormat(QImage::Format_RGB32);
        std::pair<int, int> found{0, 0};
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                found.first += image.pixel(x, y) == qRgb(0, 0, 200) ? 1 : 0;
                found.second += image.pixel(x, y) == qRgb(200, 0, 0) ? 1 : 0;
            }
        }
        return found;
    };
    const auto [blue, red] = colours({"--derivative", "--endpoints"});
    EXPECT_GT(blue, 500);
    EXPECT_GT(red, 100);
    // Overwrites chart.png with a plain chart. The zeros show that the two colours counted above
    // come from the options.
    EXPECT_EQ(colours({}), (std::pair<int, int>{0, 0}));
}

TEST_F(PlotCommand, BadInputWritesNothing) {
    Write("out.png", "old");
    Write("bad.txt", "0 210\r\n0.5 260\r\n1.0 3x0\r\n");
    Write("empty.txt", "");
    const struct {
        const char* file;
        std::string message;
    } cases[] = {{"bad.txt", ":3: '3x0' is not a number\n"},
                 {"empty.txt", ": no points: the file is empty\n"},
                 {"missing.txt", ": cannot open: "}};
    for (const auto& c : cases) {
        const Result result = Run({Path(c.file), "--out", Path("out.png")});
        EXPECT_EQ(result.exitCode, 1) << c.file;
        // A line of its own; Qt may warn about its environment before it.
        const std::string line = Path(c.file).toStdString() + c.message;
        const size_t at = result.err.find(line);
        // The message must start the output or follow a line break; text put in front of the path
        // on the same line fails.
        EXPECT_TRUE(at != std::string::npos && (at == 0 || result.err[at - 1] == '\n'))
            << result.err;
        // The old content must survive, so the output may not be opened for writing before the
        // input has been read.
        EXPECT_EQ(ReadAll("out.png"), "old") << c.file;
    }
}

TEST_F(PlotCommand, BadArgumentsExitWithTwo) {
    // Valid data, so that a refusal can only come from the arguments.
    Write("curve.txt", "0 1\n1 2\n");
    const QString data = Path("curve.txt");
    const QString out = Path("out.png");
    // Beside missing, repeated and malformed values, the list holds options that are well formed
    // but out of place: "--min-slope 10" is refused without --endpoints, though the test above
    // uses --min-slope with it.
    const QStringList cases[] = {
        {data},
        {"--out", out},
        {data, "--out", Path("out.jpg")},
        {data, data, "--out", out},
        {data, "--out", out, "--size", "800"},
        {data, "--out", out, "--size", "0x600"},
        {data, "--out", out, "--size", "800x99999"},
        {data, "--out", out, "--colour", "red"},
        {data, "--out", out, "--scale", "0"},
        {data, "--out", out, "--scale", "9"},
        {data, "--out", out, "--scale", "1.5"},
        {data, "--out", out, "--scale", "two"},
        {data, "--out", out, "--scale", "2", "--scale", "2"},
        {data, "--out", out, "--min-slope", "10"},
        {data, "--out", out, "--endpoints", "--min-slope", "-1"},
        {data, "--out", out, "--endpoints", "--method", "guess"},
        {data, "--out", out, "--endpoints", "--titrant", "0.1"},
        {data, "--out", out, "--derivative", "--ph-calibration", "4:177,7:0"},
        {data, "--out", out, "--endpoints", "--result", "EP1"},
        {data, "--out", out, "--fixed", "250mV"},
        {data, "--out", out, "--buffer-set", "tech"},
        {data, "--out", out, "--sample-temperature", "37"},
        {data, "--out", out, "--max-zero-offset-mv", "30"},
    };
    for (const QStringList& args : cases) {
        const Result result = Run(args);
        EXPECT_EQ(result.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_NE(result.err.find("Usage: quorvane-cli plot"), std::string::npos);
    }
    // One check after the loop is enough, as the file would still be there whichever case had
    // written it.
    EXPECT_FALSE(QFile::exists(out));
}

// What cannot be read is refused with its name; nothing is written.
TEST_F(PlotCommand, InputsThatAreNotRegularFilesAreRefused) {
    WriteTargetFolder folder;
    const std::string fifo = folder.Arrange(WriteTarget::kFifo, "points.dat");
    ASSERT_FALSE(fifo.empty());
    // Opening a FIFO that has no writer can block, and /dev/zero has no end. Both must be refused
    // by their kind before reading, or the run would last until the time limit.
    for (const std::string& input : {fifo, std::string("/dev/zero")}) {
        const Result result = Run({QString::fromStdString(input), "--out", Path("out.png")});
        EXPECT_EQ(result.exitCode, 1) << input;
        EXPECT_NE(result.err.find(input + ": is a "), std::string::npos) << result.err;
        EXPECT_FALSE(QFile::exists(Path("out.png")));
    }
}

// Names are used byte for byte, even where they are not valid UTF-8 in a UTF-8 locale.
TEST_F(PlotCommand, FileNamesKeepTheirBytes) {
    WriteTargetFolder folder;
    // The byte 0xff occurs nowhere in valid UTF-8. The escape ends at the '.', which is not a hex
    // digit; a letter from a to f in that place would be read as part of it.
    const std::string points = "points\xff.dat";
    FILE* file = std::fopen((folder.root() + "/" + points).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("0 210\n0.5 260\n1 330\n", file);
    std::fclose(file);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL would override the LANG set next.
    env.remove("LC_ALL");
    env.insert("LANG", "C.UTF-8");
    for (const char* suffix : {"png", "svg"}) {
        // A QString cannot carry the bytes, so the shell makes them.
        const QString script = QString(
                                   "exec \"$0\" plot \"$1/$(printf 'points\\377.dat')\" "
                                   "--out \"$1/$(printf 'chart\\377.%1')\"")
                                   .arg(suffix);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start("/bin/sh",
                      {"-c", script, QUORVANE_CLI_PATH, QString::fromStdString(folder.root())});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    std::vector<std::string> names = NamesIn(folder.root());
    // The order of a folder's entries is not fixed. Comparing the whole list also catches a file
    // written under a changed name or left over beside the pictures.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"chart\xff.png", "chart\xff.svg", points}));
    // Read by its byte name and decoded from memory, since QImage takes its path as a QString.
    const std::string png = WriteTargetFolder::ReadAll(folder.root() + "/chart\xff.png");
    EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(png), "PNG").isNull());
}

// Every way writing the picture can fail, for both formats: the exit status says so, the
// message names the path and the reason, and whatever was at the path stays as it was.
enum class Picture { kPng, kSvg };

// The curve lies in a folder apart from the output's, so what is arranged at the target does not
// touch the input, and the check for changes looks at the output's folder alone.
class PlotWriteFaults : public ::testing::TestWithParam<std::tuple<Picture, WriteFaultCase>> {
protected:
    WriteTargetFolder data_;  // readable by a user who is not root
    WriteTargetFolder folder_;
};

TEST_P(PlotWriteFaults, AreReportedAndLoseNothing) {
    const auto& [picture, c] = GetParam();
    const std::string data = data_.root() + "/curve.txt";
    FILE* file = std::fopen(data.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string curve = TitrationCurveText();
    std::fwrite(curve.data(), 1, curve.size(), file);
    std::fclose(file);
    const std::string path =
        folder_.Arrange(c.target, picture == Picture::kPng ? "chart.png" : "chart.svg");
    // An empty path means the target could not be made here; the case is then skipped and not
    // failed.
    if (path.empty()) {
        GTEST_SKIP() << "this system cannot make the target";
    }
    const PlotRun result =
        RunPlot({QString::fromStdString(data), "--out", QString::fromStdString(path)},
                QProcessEnvironment::systemEnvironment(), c.faults);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // The path must follow the command's own prefix, and the reason expected for the case is
    // looked for separately, so the text between them is free.
    EXPECT_NE(result.err.find("quorvane-cli plot: cannot write " + path + ": "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    // Compares with the state that Arrange set up, so it must come after the run.
    EXPECT_TRUE(folder_.Unchanged());
}

// Combine pairs both formats with each fault case, so a case added to the list is run for PNG and
// SVG without a change here.
INSTANTIATE_TEST_SUITE_P(
    Faults, PlotWriteFaults,
    ::testing::Combine(::testing::Values(Picture::kPng, Picture::kSvg),
                       ::testing::ValuesIn(kWriteFaultCases)),
    [](const ::testing::TestParamInfo<std::tuple<Picture, WriteFaultCase>>& param) {
        // The format goes in front because each fault name occurs twice, once per format, and the
        // names must differ.
        return std::string(std::get<0>(param.param) == Picture::kPng ? "Png" : "Svg") +
               std::get<1>(param.param).name;
    });

}  // namespace
