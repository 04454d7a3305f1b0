// quorvane-cli and its drawing module as they are laid out on disk: the program starts without
// Qt Gui's libraries, finds the module beside itself or in the installed layout's library
// folder (and nowhere else), and says so clearly when it cannot load it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kNoDrawingModule = 69;

struct Output {
    int exitCode = -1;
    std::string out;
    std::string err;
};

Output RunProgram(const QString& program, const QStringList& args,
                  const QString& workingFolder = {},
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingFolder.isEmpty()) {
        process.setWorkingDirectory(workingFolder);
    }
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// The shared libraries a file names in its dynamic section, one a line, as readelf prints them.
QStringList NeededLibraries(const QString& file) {
    const Output readelf = RunProgram("readelf", {"-d", "-W", file});
    EXPECT_EQ(readelf.exitCode, 0) << readelf.err;
    QStringList needed;
    const QRegularExpression line(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    auto it = line.globalMatch(QString::fromStdString(readelf.out));
    while (it.hasNext()) {
        needed << it.next().captured(1);
    }
    return needed;
}

QString ModuleBesideProgram() {
    return QFileInfo(QUORVANE_CLI_PATH).dir().filePath(QUORVANE_DRAWING_MODULE_NAME);
}

TEST(ProgramLibraries, TheProgramNeedsNoGuiLibrariesAndTheModuleDoes) {
    const QStringList program = NeededLibraries(QUORVANE_CLI_PATH);
    // Read as it should be: the dynamic section was found at all.
    ASSERT_TRUE(program.contains("libQt6Core.so.6")) << program.join(' ').toStdString();
    const QRegularExpression gui(R"(^lib(Qt6(Gui|Svg|DBus|OpenGL|Widgets)|X11|xcb|EGL|GL|)"
                                 R"(OpenGL|fontconfig|freetype|harfbuzz)[.-])");
    for (const QString& library : program) {
        EXPECT_FALSE(gui.match(library).hasMatch()) << library.toStdString();
    }
    const QStringList module = NeededLibraries(ModuleBesideProgram());
    EXPECT_TRUE(module.contains("libQt6Gui.so.6")) << module.join(' ').toStdString();
    EXPECT_TRUE(module.contains("libQt6Svg.so.6")) << module.join(' ').toStdString();
}

TEST(ProgramLibraries, TheModuleShowsOnlyItsEntryPoint) {
    const Output nm = RunProgram("nm", {"-D", "--defined-only", ModuleBesideProgram()});
    ASSERT_EQ(nm.exitCode, 0) << nm.err;
    QStringList names;
    for (const QString& line : QString::fromStdString(nm.out).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        // The linker's own markers of the sections' ends are always there.
        if (fields.size() == 3 && !fields[2].startsWith('_')) {
            names << fields[2];
        }
    }
    EXPECT_EQ(names, QStringList{"quorvane_cli_drawing_main"});
}

// A copy of the program, with its module where a layout puts it, in a scratch folder.
class ProgramLayout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath("bin"));
        program_ = root_.filePath("bin/quorvane-cli");
        ASSERT_TRUE(QFile::copy(QUORVANE_CLI_PATH, program_));
        QFile data(root_.filePath("curve.dat"));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        // An S-shaped curve about 10 ml: 300 mV there, 250 * 1.5 = 375 mV/ml its steepest.
        for (int i = 0; i <= 400; ++i) {
            const double volume = i * 0.05;
            char line[64];
            std::snprintf(line, sizeof line, "%.3f %.3f\r\n", volume,
                          300.0 + 250.0 * std::tanh((volume - 10.0) * 1.5));
            data.write(line);
        }
    }

    // Puts the built module at relative path inside the scratch folder.
    void PlaceModule(const QString& relative) const {
        const QString path = root_.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(QFile::copy(ModuleBesideProgram(), path));
    }

    QString Path(const char* relative) const { return root_.filePath(relative); }

    Output Plot() const {
        return RunProgram(program_, {"plot", Path("curve.dat"), "--out", Path("curve.png")});
    }
    Output Analyze() const { return RunProgram(program_, {"analyze", Path("curve.dat")}); }

    static constexpr const char* kInstalled = "lib/quorvane/modules/" QUORVANE_DRAWING_MODULE_NAME;
    static constexpr const char* kBeside = "bin/" QUORVANE_DRAWING_MODULE_NAME;

    QTemporaryDir root_;
    QString program_;
};

void ExpectCurveAnalysed(const Output& analyze) {
    EXPECT_EQ(analyze.exitCode, 0) << analyze.err;
    EXPECT_EQ(analyze.out.substr(0, analyze.out.find('\n')),
              "EP1: 10.000 ml, 300.0 mV, slope 375 mV/ml (+/- 0.050 ml)");
}

void ExpectPngOfDefaultSize(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    const QImage image(path);
    EXPECT_EQ(image.width(), 800);
    EXPECT_EQ(image.height(), 600);
}

TEST_F(ProgramLayout, FindsTheModuleInEitherPlace) {
    for (const char* place : {kInstalled, kBeside}) {
        SCOPED_TRACE(place);
        PlaceModule(place);
        const Output plot = Plot();
        EXPECT_EQ(plot.exitCode, 0) << plot.err;
        ExpectPngOfDefaultSize(Path("curve.png"));
        ExpectCurveAnalysed(Analyze());
        ASSERT_TRUE(QFile::remove(Path(place)));
        ASSERT_TRUE(QFile::remove(Path("curve.png")));
    }
}

TEST_F(ProgramLayout, WithoutTheModuleOnlyTheDrawingCommandsFail) {
    const std::string expected = "quorvane-cli: cannot load the drawing module " +
                                 Path(kInstalled).toStdString() + ": no such file\n";
    const QStringList drawing[] = {
        {"plot", Path("curve.dat"), "--out", Path("curve.png")},
        {"report", Path("curve.dat"), "--out", Path("curve.pdf")},
        {"db", "report", "1", "--out", Path("curve.pdf")},
        {"series", "report", "1", "--out", Path("curve.pdf")},
    };
    for (const QStringList& args : drawing) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Output run = RunProgram(program_, args);
        EXPECT_EQ(run.exitCode, kNoDrawingModule);
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(QFileInfo::exists(Path("curve.png")));
    EXPECT_FALSE(QFileInfo::exists(Path("curve.pdf")));
    ExpectCurveAnalysed(Analyze());
}

TEST_F(ProgramLayout, AModuleThatDoesNotLoadIsNamedWithTheReason) {
    QFile broken(Path(kInstalled));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(broken).path()));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a shared object\n");
    broken.close();
    const Output plot = Plot();
    EXPECT_EQ(plot.exitCode, kNoDrawingModule);
    const std::string prefix =
        "quorvane-cli: cannot load the drawing module " + Path(kInstalled).toStdString() + ": ";
    EXPECT_EQ(plot.err.substr(0, prefix.size()), prefix) << plot.err;
    EXPECT_GT(plot.err.size(), prefix.size() + 1);
    EXPECT_FALSE(QFileInfo::exists(Path("curve.png")));
}

// Outside input never picks the code to run: a module in the current folder or on the
// library path is not looked for.
TEST_F(ProgramLayout, TheCurrentFolderAndTheEnvironmentAreNotSearched) {
    // Where a search relative to the current folder would look, from elsewhere/bin.
    PlaceModule(QString("elsewhere/bin/") + QUORVANE_DRAWING_MODULE_NAME);
    PlaceModule(QString("elsewhere/lib/quorvane/modules/") + QUORVANE_DRAWING_MODULE_NAME);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", Path("elsewhere/bin"));
    env.insert("QT_PLUGIN_PATH", Path("elsewhere/bin"));
    const Output plot =
        RunProgram(program_, {"plot", Path("curve.dat"), "--out", Path("curve.png")},
                   Path("elsewhere/bin"), env);
    EXPECT_EQ(plot.exitCode, kNoDrawingModule) << plot.err;
    EXPECT_FALSE(QFileInfo::exists(Path("curve.png")));
}

}  // namespace
