// quorvane-cli recover, and the journal of quorvane-cli titrate: a run killed outright comes
// back byte for byte; a run that ends and saves leaves no journal. A dose never measured is
// named, never written as a point; a journal is never written over, nor nan or inf recovered.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulated_instrument.h"
#include "titration/data_file_reader.h"
#include "titration/journal_format.h"
#include "titration/titration_data.h"

namespace {

// Bounds one wait for a child, not a whole test: the loops that read progress start a new wait at
// each pass.
constexpr int kProcessTimeoutMs = 60000;

// A file that cannot be opened gives "<missing>", so a comparison tells it from an empty file. The
// file is opened without text mode, so the "\r\n" of a data file reaches the comparison unchanged.
std::string ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

// A failed ASSERT leaves only this function, and the caller goes on. The file is flushed and
// closed on return, so a program started afterwards reads all the bytes.
void WriteFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Counts line ends, so a last line without one is not counted: "1 2\n3" gives 1.
int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// An exitCode of -1 stands for a program that did not exit by itself; it matches none of the
// statuses the tests expect.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Every quorvane-cli the test starts sees its own state folder and UTC clock times.
class RecoverFixture : public testing::Test {
protected:
    void SetUp() override {
        // A process may hold only one QCoreApplication, so one that is already there is kept. The
        // application refers to argc and argv for as long as it lives, which is why they are
        // static too.
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "cli_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        // A failed ASSERT in SetUp skips the test body, so no program runs with an unusable
        // folder.
        ASSERT_TRUE(state_.isValid());
        ASSERT_TRUE(work_.isValid());
    }

    // The rest of the environment is inherited. XDG_STATE_HOME keeps the tests away from the
    // journals of whoever runs them; with TZ, a start at 14:02:11+02:00 is listed as 12:02:11 on
    // any machine.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_STATE_HOME", state_.path());
        env.insert("TZ", "UTC");
        env.insert("LC_ALL", "C");
        return env;
    }

    // The caller owns the process and must outlive its use: destroying a QProcess kills a program
    // still running. A failed start leaves only this function, so tests that go on to use the
    // process wrap the call in ASSERT_NO_FATAL_FAILURE.
    void Start(QProcess& process, const QStringList& args) const {
        process.setProcessEnvironment(Environment());
        process.start(QUORVANE_CLI_PATH, args);
        ASSERT_TRUE(process.waitForStarted(kProcessTimeoutMs));
    }

    Outcome Run(const QStringList& args) const {
        QProcess process;
        Start(process, args);
        EXPECT_TRUE(process.waitForFinished(kProcessTimeoutMs));
        // exitCode() has a meaning only after a normal exit, so a crash is turned into -1 here.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // Nothing in the fixture makes this folder before LeaveJournal does, so a test without a
    // journal also covers a state folder that does not exist yet.
    QString JournalFolder() const { return state_.filePath("quorvane"); }

    // Gives bare file names in name order. A missing folder gives an empty list, just as a folder
    // without journals does.
    QStringList Journals() const {
        return QDir(JournalFolder()).entryList({"*.journal"}, QDir::Files);
    }

    // A journal as a run that was killed leaves it.
    QString LeaveJournal(const QString& name, const std::string& start, const std::string& port,
                         const std::string& points) {
        // QFile makes no folders, so the folder has to be there before WriteFile; mkpath also
        // succeeds when it already exists.
        QDir().mkpath(JournalFolder());
        const QString path = QDir(JournalFolder()).filePath(name);
        WriteFile(path, FormatJournalHeader({start, {port, "/dev/ttyS0", ""}}) + points);
        return path;
    }

    // Apart from the dose rate the simulator keeps its defaults, so no potentials are scripted: a
    // test compares with what the run reported, not with constants.
    void StartInstrument() {
        SimOptions options;
        options.doseRateMlPerSecond = 0.0;
        sim_ = std::make_unique<SimulatedInstrument>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    // Needs StartInstrument first, because the device path comes from sim_. The short tick and the
    // low maximum bring a point every few ticks, so a test waits little for its points.
    QStringList TitrateArgs(const QStringList& extra) const {
        return QStringList{"--device",
                           QString::fromStdString(sim_->DevicePath()),
                           "titrate",
                           "--out",
                           work_.filePath("run.dat"),
                           "--tick-ms",
                           "20",
                           "--max",
                           "0.1"} +
               extra;
    }

    // Each test gets its own fixture object, so both folders start empty and are deleted with
    // their contents at its end.
    QTemporaryDir state_;
    QTemporaryDir work_;
    std::unique_ptr<SimulatedInstrument> sim_;
};

// Having nothing to recover is a failure for --out, with status 1, but a normal answer for --list:
// status 0 and no output.
TEST_F(RecoverFixture, NothingToRecover) {
    const Outcome recovered = Run({"recover", "--out", work_.filePath("r.dat")});
    EXPECT_EQ(recovered.exitCode, 1);
    EXPECT_NE(recovered.err.find("no titration to recover in " + JournalFolder().toStdString()),
              std::string::npos)
        << recovered.err;
    EXPECT_FALSE(QFile::exists(work_.filePath("r.dat")));

    const Outcome listed = Run({"recover", "--list"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, "");
}

TEST_F(RecoverFixture, ListsNewestFirstThenRecoversNewestFirstAndRemovesEachJournal) {
    // In UTC this run started at 12:02:11.123 and the next at 12:02:11.124. Compared as text,
    // "14:02" would come after "13:02" and make this one the newest, so the order must come from
    // the instants, milliseconds included.
    const QString older = LeaveJournal("titration-1.journal", "2024-05-01T14:02:11.123+02:00",
                                       "COM1", "40 -350.25\n40.5 -348.0078125\n");
    // Newer by a millisecond, written in another offset; its last line was torn.
    const QString newer = LeaveJournal("titration-2.journal", "2024-05-01T13:02:11.124+01:00",
                                       "COM4", "0.1 -0.0004\n0.30000000000000004 2.0005\n1 2");

    const Outcome listed = Run({"recover", "--list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // Both times print alike because the list stops at seconds; only the order of the lines shows
    // that the milliseconds were compared.
    EXPECT_EQ(listed.out, "2024-05-01 12:02:11  COM4  2 points  " + newer.toStdString() +
                              "\n2024-05-01 12:02:11  COM1  2 points  " + older.toStdString() +
                              "\n");

    const QString first = work_.filePath("first.dat");
    Outcome recovered = Run({"recover", "--out", first});
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    EXPECT_EQ(recovered.out, first.toStdString() + "\n");
    // The journal keeps full precision and the data file three decimals: 0.30000000000000004
    // becomes 0.300, 2.0005 becomes 2.001, and -0.0004 becomes -0.000 with its sign kept.
    EXPECT_EQ(ReadFile(first), "0.100 -0.000\r\n0.300 2.001\r\n");
    // Recovering removes just the journal that was saved, and that is how the next run, given no
    // journal name, comes to the older one.
    EXPECT_EQ(Journals(), QStringList{"titration-1.journal"});

    const QString second = work_.filePath("second.dat");
    recovered = Run({"recover", "--out", second});
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    EXPECT_EQ(ReadFile(second), "40.000 -350.250\r\n40.500 -348.008\r\n");
    EXPECT_TRUE(Journals().isEmpty());

    EXPECT_EQ(Run({"recover", "--out", second}).exitCode, 1);
}

TEST_F(RecoverFixture, DamagedJournalGivesThePointsBeforeTheDamageAndStays) {
    LeaveJournal("titration-d.journal", "2024-05-01T14:02:11.123+02:00", "COM1", "1 2\n3 x\n5 6\n");
    const QString out = work_.filePath("d.dat");
    const Outcome recovered = Run({"recover", "--out", out});
    EXPECT_EQ(recovered.exitCode, 1);
    EXPECT_NE(recovered.err.find("line 3"), std::string::npos) << recovered.err;
    EXPECT_EQ(ReadFile(out), "1.000 2.000\r\n");
    EXPECT_EQ(Journals().size(), 1);
}

// A missing folder makes the write fail even for root, whom a read-only folder would not stop. The
// journal may go only after the points are saved, or a failed save would lose them.
TEST_F(RecoverFixture, AFileThatCannotBeWrittenKeepsTheJournal) {
    LeaveJournal("titration-k.journal", "2024-05-01T14:02:11.123+02:00", "COM1", "1 2\n");
    const Outcome recovered = Run({"recover", "--out", work_.filePath("no/such/folder/r.dat")});
    EXPECT_EQ(recovered.exitCode, 1);
    EXPECT_NE(recovered.err.find("no/such/folder/r.dat"), std::string::npos) << recovered.err;
    EXPECT_EQ(Journals().size(), 1);
}

TEST_F(RecoverFixture, ADoseAfterTheLastPointIsNamedAndNeverWrittenAsAPoint) {
    // The first "dose 0.5" is followed by the point at 40.5, so it counts as measured. Only 0.25
    // and 0.5 remain, giving 0.75 and not 1.25.
    const QString journal =
        LeaveJournal("titration-u.journal", "2024-05-01T14:02:11.123+02:00", "COM1",
                     "40 -350.25\ndose 0.5\n40.5 -348\ndose 0.25\ndose 0.5\n");
    const std::string dose = UnmeasuredDoseText(0.75);  // the two doses after the last point

    const Outcome listed = Run({"recover", "--list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The dose gets an indented line under its journal and does not raise the count, which stays
    // at 2 points.
    EXPECT_EQ(listed.out, "2024-05-01 12:02:11  COM1  2 points  " + journal.toStdString() +
                              "\n    " + dose + "\n");

    const QString out = work_.filePath("u.dat");
    const Outcome recovered = Run({"recover", "--out", out});
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    // Standard output carries the path alone, so a script can use it as it is; the dose is told on
    // standard error.
    EXPECT_EQ(recovered.out, out.toStdString() + "\n");
    EXPECT_EQ(ReadFile(out), "40.000 -350.250\r\n40.500 -348.000\r\n");
    EXPECT_NE(recovered.err.find(journal.toStdString() + ": " + dose), std::string::npos)
        << recovered.err;
    // An unmeasured dose is not damage: the status is 0 and the journal goes, although the data
    // file does not mention the dose.
    EXPECT_TRUE(Journals().isEmpty());
}

// --out naming a journal, however it is reached.
enum class OntoJournal { kItself, kSymbolicLink, kHardLink, kRoundaboutPath, kAnotherJournal };

// The name becomes the last part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct OntoJournalCase {
    const char* name;
    OntoJournal target;
};

class RecoverOntoJournalTest : public RecoverFixture,
                               public testing::WithParamInterface<OntoJournalCase> {};

TEST_P(RecoverOntoJournalTest, IsRefusedAndEveryJournalStays) {
    // This is the journal recover would choose, so writing to it would destroy its own source. The
    // older one stands for another titration that the same slip would overwrite.
    const QString newest = LeaveJournal("titration-2.journal", "2024-05-01T14:02:11.124+02:00",
                                        "COM1", "1 2\n3 4\ndose 0.5\n");
    const QString older =
        LeaveJournal("titration-1.journal", "2024-05-01T14:02:11.123+02:00", "COM2", "5 6\n");
    const std::string newestBytes = ReadFile(newest);
    const std::string olderBytes = ReadFile(older);
    // out is the name given to the program and named the journal its message must mention. They
    // differ for the links and the roundabout path, where the message names the journal itself.
    QString out = newest;
    QString named = newest;
    switch (GetParam().target) {
        case OntoJournal::kItself:
            break;
        case OntoJournal::kSymbolicLink:
            out = work_.filePath("link.dat");
            ASSERT_EQ(::symlink(QFile::encodeName(newest).constData(),
                                QFile::encodeName(out).constData()),
                      0);
            break;
        case OntoJournal::kHardLink:
            out = work_.filePath("hard.dat");
            // A hard link has a path of its own that leads to no other, so comparing paths cannot
            // find it; the files themselves must be compared. Such a link cannot cross file
            // systems, hence the skip.
            if (::link(QFile::encodeName(newest).constData(), QFile::encodeName(out).constData()) !=
                0) {
                GTEST_SKIP() << "no hard link from the work folder to the state folder";
            }
            break;
        case OntoJournal::kRoundaboutPath:
            // The ".." and "." make the text differ from the journal's path while the system opens
            // the same file.
            out = JournalFolder() + "/../quorvane/./titration-2.journal";
            break;
        case OntoJournal::kAnotherJournal:
            out = named = older;
            break;
    }

    const Outcome recovered = Run({"recover", "--out", out});
    EXPECT_EQ(recovered.exitCode, 1);
    EXPECT_NE(recovered.err.find("it is the journal " + named.toStdString()), std::string::npos)
        << recovered.err;
    EXPECT_EQ(recovered.out, "");
    EXPECT_EQ(ReadFile(newest), newestBytes);
    EXPECT_EQ(ReadFile(older), olderBytes);
    EXPECT_EQ(Journals().size(), 2);
    // A save that puts a new file in place of the name would leave the journal's bytes alone but
    // break the link; this comparison would show it.
    EXPECT_EQ(ReadFile(out), ReadFile(named)) << "the name given still reaches the journal";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RecoverOntoJournalTest,
    testing::Values(OntoJournalCase{"TheJournalItself", OntoJournal::kItself},
                    OntoJournalCase{"SymbolicLink", OntoJournal::kSymbolicLink},
                    OntoJournalCase{"HardLink", OntoJournal::kHardLink},
                    OntoJournalCase{"RoundaboutPath", OntoJournal::kRoundaboutPath},
                    OntoJournalCase{"AnotherTitrationsJournal", OntoJournal::kAnotherJournal}),
    [](const testing::TestParamInfo<OntoJournalCase>& test) { return test.param.name; });

// Numbers that are not finite: what came before them is recovered, in a file the program
// reads back; they never reach it.
struct NonFiniteCase {
    const char* name;
    const char* lines;
};

class RecoverNonFiniteTest : public RecoverFixture,
                             public testing::WithParamInterface<NonFiniteCase> {};

// The usual C and C++ number parsers accept "nan" and "inf", so parsing alone does not stop them;
// a separate check for finite values has to.
TEST_P(RecoverNonFiniteTest, IsDamageAndThePointsBeforeItAreReadable) {
    LeaveJournal("titration-n.journal", "2024-05-01T14:02:11.123+02:00", "COM1", GetParam().lines);
    const QString out = work_.filePath("n.dat");
    const Outcome recovered = Run({"recover", "--out", out});
    EXPECT_EQ(recovered.exitCode, 1);
    EXPECT_NE(recovered.err.find("line 3: "), std::string::npos) << recovered.err;
    EXPECT_EQ(ReadFile(out), "1.000 2.000\r\n");
    DataPoints points;
    std::string error;
    EXPECT_TRUE(ReadDataFile(QFile::encodeName(out).toStdString(), &points, &error)) << error;
    EXPECT_EQ(Journals().size(), 1) << "a damaged journal stays";
}

// NanDose holds no bad point, but its dose would turn the sum of unmeasured doses into nan, so it
// counts as damage too.
INSTANTIATE_TEST_SUITE_P(Journals, RecoverNonFiniteTest,
                         testing::Values(NonFiniteCase{"NanPotential", "1 2\n3 nan\n"},
                                         NonFiniteCase{"InfiniteVolume", "1 2\ninf 4\n5 6\n"},
                                         NonFiniteCase{"MinusInfinity", "1 2\n3 -inf\n"},
                                         NonFiniteCase{"NanDose", "1 2\ndose nan\n"}),
                         [](const testing::TestParamInfo<NonFiniteCase>& test) {
                             return test.param.name;
                         });

class RecoverUsageTest : public RecoverFixture,
                         public testing::WithParamInterface<std::vector<const char*>> {};

// Status 2 means wrong arguments, 1 a recovery that failed. No journal exists here, so accepted
// arguments would end in 1, or 0 with --list; a 2 shows that they were refused first.
TEST_P(RecoverUsageTest, IsRefusedWithUsageStatus) {
    QStringList args{"recover"};
    for (const char* arg : GetParam()) {
        args << arg;
    }
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, RecoverUsageTest,
                         testing::Values(std::vector<const char*>{},
                                         std::vector<const char*>{"--list", "--out", "x.dat"},
                                         std::vector<const char*>{"--out"},
                                         std::vector<const char*>{"--out", ""},
                                         std::vector<const char*>{"--list", "extra"},
                                         std::vector<const char*>{"--newest"}));

TEST_F(RecoverFixture, TitrateKilledMidRunIsRecoveredByteForByte) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    QProcess titrate;
    // A thousand doses keep the run going well past the sixth point, so the kill lands in the
    // middle of it.
    ASSERT_NO_FATAL_FAILURE(Start(titrate, TitrateArgs({"--repeat", "1000"})));
    std::string progress;
    // waitForReadyRead watches only the current read channel, which is standard output by default,
    // while the progress lines come on standard error.
    titrate.setReadChannel(QProcess::StandardError);
    // Output arrives in pieces that may split a line, so the search runs over all the text so far.
    // The state check ends the loop if the program exits early.
    while (progress.find("point 6:") == std::string::npos && titrate.state() == QProcess::Running) {
        titrate.waitForReadyRead(kProcessTimeoutMs);
        progress += titrate.readAllStandardError().toStdString();
    }
    ASSERT_EQ(titrate.state(), QProcess::Running) << progress;
    ::kill(static_cast<pid_t>(titrate.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the program has no chance to save or tidy up: what is recovered
    // below was on disk before the signal.
    ASSERT_TRUE(titrate.waitForFinished(kProcessTimeoutMs));
    // Lines written before the kill may still be in the pipe; without them the count of reported
    // points would be too low.
    progress += titrate.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(work_.filePath("run.dat")));

    // Each point as the run reported it, in the data file's own numbers.
    std::string reported;
    const QRegularExpression pointLine(R"(^point \d+: (\S+) ml, (\S+) mV$)",
                                       QRegularExpression::MultilineOption);
    for (const auto& match : pointLine.globalMatch(QString::fromStdString(progress))) {
        // For example, "point 2: 1.000 ml, 210.500 mV" becomes "1.000 210.500\r\n", a line as the
        // data file writes it.
        reported += (match.captured(1) + " " + match.captured(2) + "\r\n").toStdString();
    }
    // An empty text would be a prefix of any file, so the comparison below proves something only
    // with points in it.
    ASSERT_GE(Lines(reported), 6) << progress;

    const Outcome listed = Run({"recover", "--list"});
    EXPECT_NE(listed.out.find("  COM1  "), std::string::npos) << listed.out;
    const QString out = work_.filePath("recovered.dat");
    const Outcome recovered = Run({"recover", "--out", out});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.err;
    const std::string bytes = ReadFile(out);
    // Every reported point must be in the file, in order and from its start; a shorter file fails
    // as well, because substr then returns less than reported.
    EXPECT_EQ(bytes.substr(0, reported.size()), reported);
    // A point recorded just before the kill may not have been reported yet.
    EXPECT_LE(Lines(bytes), Lines(reported) + 2) << bytes;
    EXPECT_TRUE(Journals().isEmpty());
}

// A run that ends and saves its points leaves no journal behind.
class TitrateJournalTest : public RecoverFixture, public testing::WithParamInterface<int> {};

// The parameter is the signal that ends the run, or 0 for a run left to finish its two doses.
TEST_P(TitrateJournalTest, GoesOnceThePointsAreSaved) {
    const int signal = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    QProcess titrate;
    ASSERT_NO_FATAL_FAILURE(Start(titrate, TitrateArgs({"--repeat", signal == 0 ? "2" : "1000"})));
    if (signal != 0) {
        std::string progress;
        titrate.setReadChannel(QProcess::StandardError);
        while (progress.find("point 3:") == std::string::npos &&
               titrate.state() == QProcess::Running) {
            titrate.waitForReadyRead(kProcessTimeoutMs);
            progress += titrate.readAllStandardError().toStdString();
        }
        // Without this look at the running program, one that kept no journal at all would pass the
        // final check too.
        EXPECT_EQ(Journals().size(), 1) << "the run in progress keeps one";
        ::kill(static_cast<pid_t>(titrate.processId()), signal);
    }
    ASSERT_TRUE(titrate.waitForFinished(kProcessTimeoutMs));
    // The program catches the signal and exits by itself with 128 plus its number, so SIGINT,
    // which is 2, gives 130.
    EXPECT_EQ(titrate.exitCode(), signal == 0 ? 0 : 128 + signal)
        << titrate.readAllStandardError().toStdString();
    // The first point comes before any dose, so two doses make three lines; the interrupted run
    // had reported three points before its signal.
    EXPECT_GE(Lines(ReadFile(work_.filePath("run.dat"))), 3);
    EXPECT_TRUE(Journals().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Endings, TitrateJournalTest, testing::Values(0, SIGINT));

}  // namespace
