/*
 * Runs the built program's `method` subcommand as a separate process and compares its exit status,
 * standard output and standard error with the exact text expected. Commands in one test build on
 * each other through the methods folder under XDG_DATA_HOME, which the test process and the
 * program both take from the same environment. The tests count on that folder being empty when
 * they start: `new Acid` has to succeed in two of them, and the list test first expects no
 * methods. Input files the tests write themselves go to a temporary folder, apart from the saved
 * methods.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/text_lines.h"

namespace {

constexpr int kOk = 0;
// The command line was understood but could not be carried out in full: the name is taken, a
// method, version or file is not there, or a file in the methods folder does not parse.
constexpr int kFailed = 1;
// The command line itself is wrong: an argument is missing or extra, an option is unknown or out
// of range, or a name holds a forbidden character, like the slash in `../up`.
constexpr int kUsage = 2;
// A method file was found and read, but its content is refused, for instance for an unknown key or
// another schema number.
constexpr int kInvalid = 5;

// An exitCode of -1 stands for a program that crashed; it equals none of the statuses above, so a
// crash cannot pass for an expected failure.
struct Output {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The built program; XDG_DATA_HOME, and so the methods' folder, is the test's own.
class MethodCommand : public ::testing::Test {
protected:
    // Puts `method` before args, so an empty list runs the bare subcommand. The arguments go to
    // the program without a shell, so blanks and `%` need no quoting.
    static Output Run(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides the other locale variables, so messages, numbers and non-ASCII
        // arguments do not depend on the machine's own settings.
        env.insert("LC_ALL", "C.UTF-8");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QUORVANE_CLI_PATH, QStringList{"method"} + args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }
    // Returns the full path, ready to pass as an argument. The QFile closes on return, so the text
    // is on disk before the program is started.
    QString Write(const char* name, const std::string& text) const {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    // XDG_DATA_HOME has to be set for the test process: getenv gives null otherwise, and a
    // std::string cannot be made from that.
    static std::string MethodsFolder() {
        return std::string(std::getenv("XDG_DATA_HOME")) + "/quorvane/methods";
    }

    QTemporaryDir dir_;
};

TEST_F(MethodCommand, NewThenShowJsonIsAFileThatCheckAccepts) {
    const Output made =
        Run({"new", "Chloride", "--mode", "dynamic", "--dose", "0.5", "--min-dose", "0.02",
             "--titrant", "0.1", "--titrant-name", QString::fromUtf8("AgNO₃ 0,1 mol/l"), "--result",
             "EP1:mg/l:1", "--molar-mass", "35.45", "--limits", "1:10:250"});
    // Everything below reads the saved method, so a refusal here ends the test.
    ASSERT_EQ(made.exitCode, kOk) << made.err;
    EXPECT_EQ(made.out, "Saved 'Chloride', version 1\n");

    const Output shown = Run({"show", "Chloride", "--json"});
    ASSERT_EQ(shown.exitCode, kOk) << shown.err;
    // The file itself, byte for byte.
    QFile file(QString::fromStdString(MethodsFolder() + "/Chloride.json"));
    // The method's name plus `.json` is the file's name, and tests here that look into the folder
    // rely on that.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(shown.out, file.readAll().toStdString());
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(shown.out)).object();
    EXPECT_EQ(json["dosing"].toObject()["mode"].toString(), "dynamic");
    EXPECT_EQ(json["dosing"].toObject()["min_dose_ml"].toDouble(), 0.02);
    // A name is text: its UTF-8 arrives as it was typed.
    EXPECT_EQ(json["titrant"].toObject()["name"].toString(), QString::fromUtf8("AgNO₃ 0,1 mol/l"));

    // The copy has another file name on purpose: `check` must take 'Chloride' and the version from
    // the content, not from `copy.json`.
    const QString copy = Write("copy.json", shown.out);
    const Output checked = Run({"check", copy});
    EXPECT_EQ(checked.exitCode, kOk) << checked.out << checked.err;
    EXPECT_EQ(checked.out, copy.toStdString() + ": a valid method ('Chloride', version 1)\n");
}

TEST_F(MethodCommand, EditMakesVersionTwoAndShowKeepsVersionOne) {
    ASSERT_EQ(Run({"new", "Acid", "--titer", "1.000"}).exitCode, kOk);
    // Taken before the edit, as the reference for what `--version 1` must still print afterwards.
    const Output first = Run({"show", "Acid"});
    const Output edited = Run({"edit", "Acid", "--titer", "1.002"});
    EXPECT_EQ(edited.exitCode, kOk) << edited.err;
    EXPECT_EQ(edited.out, "Saved 'Acid', version 2\n");
    // The same titer a second time changes nothing, so the number stays at 2 instead of rising to
    // 3.
    const Output again = Run({"edit", "Acid", "--titer", "1.002"});
    EXPECT_EQ(again.out, "Unchanged 'Acid', version 2\n");

    const Output v1 = Run({"show", "Acid", "--version", "1"});
    EXPECT_EQ(v1.out, first.out);
    const std::vector<std::string> lines = Lines(Run({"show", "Acid"}).out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Method: Acid, version 2");
    // No --titrant was given, so 0.1 mol/l is what a new method starts with; only the titer comes
    // from the edit.
    EXPECT_EQ(lines[1], "Titrant: 0.1 mol/l, titer 1.002");

    const std::vector<std::string> listed = Lines(Run({"list"}).out);
    ASSERT_EQ(listed.size(), 1u);
    // rfind with position 0 tests for a prefix. What follows `modified 20` depends on when the
    // test runs and is left out.
    EXPECT_EQ(listed[0].rfind("Acid: version 2, fixed, modified 20", 0), 0u) << listed[0];
}

TEST_F(MethodCommand, StatusesAndMessages) {
    ASSERT_EQ(Run({"new", "Acid"}).exitCode, kOk);
    // Two faults in one file: both must be reported, each on its own line after the path. `check`
    // prints them to standard output as its result, `show` to standard error.
    const std::string bad =
        Write("bad.json", R"({"schema": 1, "name": "B", "dosing": {"dose_ml": 20}, "colour": 1})")
            .toStdString();
    const std::string later = Write("later.json", R"({"schema": 2, "name": "B"})").toStdString();
    // Both streams are compared whole, so a message on the wrong one fails the case.
    struct Case {
        QStringList args;
        int status;
        std::string out;
        std::string err;
    };
    const std::string methods = MethodsFolder();
    const Case cases[] = {
        {{},
         kUsage,
         "",
         "quorvane-cli method: expected new, edit, list, show, check or assign-blank\n"},
        {{"rename"},
         kUsage,
         "",
         "quorvane-cli method: unknown 'rename' (expected new, edit, list, show, check or "
         "assign-blank)\n"},
        {{"new"}, kUsage, "", "quorvane-cli method: new needs a method name\n"},
        {{"new", "A", "B"},
         kUsage,
         "",
         "quorvane-cli method: new needs a method name, and only it\n"},
        {{"new", "Acid"},
         kFailed,
         "",
         "quorvane-cli method: new: there is a method 'Acid' already (method edit changes it)\n"},
        {{"new", "../up"},
         kUsage,
         "",
         "quorvane-cli method: new: a method name holds only letters, digits, blanks, '-', '_' "
         "and '.'\n"},
        {{"new", "N", "--dose", "20"},
         kUsage,
         "",
         "quorvane-cli method: new: --dose '20': must be between 0.01 and 10\n"},
        {{"new", "N", "--ph-calibration", "4:177,7:0"},
         kUsage,
         "",
         "quorvane-cli method: new: --ph-calibration belongs to a determination, not to a "
         "method\n"},
        {{"new", "N", "--method", "fit"},
         kUsage,
         "",
         "quorvane-cli method: new: Unknown option 'method'.\n"},
        {{"edit", "Nothing", "--titer", "1"},
         kFailed,
         "",
         "quorvane-cli method: edit: there is no method 'Nothing'\n"},
        {{"show", "Nothing"},
         kFailed,
         "",
         "quorvane-cli method: show: there is no method 'Nothing'\n"},
        {{"show", "Acid", "--version", "2"},
         kFailed,
         "",
         "quorvane-cli method: show: the method 'Acid' has no version 2 (the newest is 1)\n"},
        {{"show", "Acid", "--version", "x"},
         kUsage,
         "",
         "quorvane-cli method: show --version 'x': not a whole number\n"},
        {{"show", bad.c_str()},
         kInvalid,
         "",
         bad + ": colour: unknown key\n" + bad + ": dosing.dose_ml: 20 is outside 0.01 to 10\n"},
        {{"show", bad.c_str(), "--version", "1"},
         kUsage,
         "",
         "quorvane-cli method: show: --version is for a method by name, not a file\n"},
        {{"check", bad.c_str()},
         kInvalid,
         bad + ": colour: unknown key\n" + bad + ": dosing.dose_ml: 20 is outside 0.01 to 10\n",
         ""},
        {{"check", later.c_str()},
         kInvalid,
         later + ": schema: this program reads schema 1, not 2\n",
         ""},
        {{"check", "/no/such/file.json"},
         kFailed,
         "",
         "quorvane-cli method: check: /no/such/file.json: no such file\n"},
        {{"list", "extra"}, kUsage, "", "quorvane-cli method: list takes no arguments\n"},
    };
    // The rows share one folder in which only 'Acid', version 1, is saved. The rows that use `new`
    // are all refused, so none changes what a later one finds.
    for (const Case& c : cases) {
        const Output output = Run(c.args);
        const std::string name = c.args.join(' ').toStdString();
        EXPECT_EQ(output.exitCode, c.status) << name;
        EXPECT_EQ(output.out, c.out) << name;
        EXPECT_EQ(output.err, c.err) << name;
    }
}

TEST_F(MethodCommand, ListSaysWhenThereAreNoneAndNamesABrokenFile) {
    // Has to run before anything is saved, since it checks the empty folder.
    const Output none = Run({"list"});
    EXPECT_EQ(none.exitCode, kOk);
    EXPECT_EQ(none.out, "No methods in " + MethodsFolder() + "\n");
    EXPECT_EQ(Run({"list", "--json"}).out, "[\n]\n");

    // Saving a method first also makes sure the folder exists; QFile does not create it when
    // opening Broken.json.
    ASSERT_EQ(Run({"new", "Good"}).exitCode, kOk);
    QFile broken(QString::fromStdString(MethodsFolder() + "/Broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The input ends after its single byte, which is the `byte 1` of the message below.
    broken.write("{");
    broken.close();
    const Output listed = Run({"list", "--json"});
    // One broken file makes the status a failure, yet the readable methods are still listed, and
    // standard output stays valid JSON because the complaint goes to standard error.
    EXPECT_EQ(listed.exitCode, kFailed);
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out));
    ASSERT_TRUE(json.isArray()) << listed.out;
    ASSERT_EQ(json.array().size(), 1);
    EXPECT_EQ(json.array()[0].toObject()["name"].toString(), "Good");
    EXPECT_EQ(json.array()[0].toObject()["version"].toInt(), 1);
    EXPECT_EQ(json.array()[0].toObject()["mode"].toString(), "fixed");
    EXPECT_EQ(listed.err, "quorvane-cli method: list: " + MethodsFolder() +
                              "/Broken.json: not JSON: unterminated object at byte 1\n");
}

}  // namespace
