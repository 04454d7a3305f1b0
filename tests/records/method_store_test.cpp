/*
 * Checks how methods are saved as JSON files, versioned, loaded and listed, each test working in a
 * temporary folder of its own. Saving changed settings writes a new NAME.json and keeps the former
 * file under history, while saving equal settings leaves the file as it is. Tests build a valid
 * method with Titration, alter one thing and look at the result both through the store and in the
 * files themselves. Several tests rely on the order of their saves, since the version numbers
 * follow from it.
 */
#include "records/method_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

// Gives a method the store accepts when the name is valid, so a refusal in a test comes from the
// one thing that test changed.
Method Titration(const std::string& name) {
    Method method;
    method.name = name;
    method.titrantName = "NaOH";
    method.dosing.doseVolumeMl = 0.5;
    method.results.push_back({});
    method.results[0].unit = ContentUnit::kMolPerL;
    return method;
}

// A file that cannot be opened gives empty bytes, the same as an empty file.
QByteArray FileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MethodStoreTest : public ::testing::Test {
protected:
    // Must be declared before the store: members are initialised in this order, and the store's
    // path is built from this folder. The folder and its contents are removed when the test ends.
    QTemporaryDir folder_;
    MethodStore store_{folder_.path().toStdString() + "/methods"};
    std::string error_;
};

// Needs both XDG_DATA_HOME and HOME set in the environment, because std::string cannot be built
// from a null pointer.
TEST_F(MethodStoreTest, TheFolderFollowsXdgDataHome) {
    const std::string data = std::getenv("XDG_DATA_HOME");
    EXPECT_EQ(MethodDirectory(), data + "/quorvane/methods");
    EXPECT_EQ(MethodStore().Directory(), data + "/quorvane/methods");
    // The XDG rules allow only absolute paths, so a relative value is ignored and the default
    // below HOME applies.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(MethodDirectory(), home + "/.local/share/quorvane/methods");
    // The environment belongs to the whole process, so the value is put back for the tests that
    // run after this one.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
}

TEST_F(MethodStoreTest, AChangeMakesANewVersionAndTheOldOneStays) {
    Method saved;
    Method method = Titration("Acid");
    method.version = 9;  // what the caller holds does not choose the version
    ASSERT_TRUE(store_.Save(method, &saved, &error_)) << error_;
    EXPECT_EQ(saved.version, 1);
    // Read before the second save, which replaces Acid.json; these bytes are later compared with
    // the history file.
    const QByteArray first = FileBytes(store_.Directory() + "/Acid.json");

    method.result.titer = 1.002;
    ASSERT_TRUE(store_.Save(method, &saved, &error_)) << error_;
    EXPECT_EQ(saved.version, 2);

    Method loaded;
    ASSERT_TRUE(store_.Load("Acid", &loaded, &error_)) << error_;
    EXPECT_EQ(loaded.version, 2);
    EXPECT_DOUBLE_EQ(loaded.result.titer, 1.002);
    ASSERT_TRUE(store_.Load("Acid", 1, &loaded, &error_)) << error_;
    EXPECT_EQ(loaded.version, 1);
    EXPECT_DOUBLE_EQ(loaded.result.titer, 1.0);
    // Version 1's file is byte for byte what was saved as version 1.
    EXPECT_EQ(FileBytes(store_.Directory() + "/history/Acid.v1.json"), first);
    EXPECT_EQ(store_.Versions("Acid"), (std::vector<int>{1, 2}));

    // Version 3 is one past the newest. The load must fail and name the newest version, not fall
    // back to it.
    EXPECT_FALSE(store_.Load("Acid", 3, &loaded, &error_));
    EXPECT_EQ(error_, "the method 'Acid' has no version 3 (the newest is 2)");
}

TEST_F(MethodStoreTest, AnUnchangedSaveKeepsTheVersionAndTheFile) {
    Method saved;
    ASSERT_TRUE(store_.Save(Titration("Acid"), &saved, &error_));
    Method changed = Titration("Acid");
    changed.dosing.repeat = 30;
    ASSERT_TRUE(store_.Save(changed, &saved, &error_));
    const QByteArray before = FileBytes(store_.Directory() + "/Acid.json");
    // The same settings under the version the caller last read, or any other.
    for (const int version : {2, 1, 5}) {
        // The version held by the caller does not count as a change: 2, 1 and 5 all come back as
        // version 2, and the file keeps its bytes.
        changed.version = version;
        ASSERT_TRUE(store_.Save(changed, &saved, &error_)) << error_;
        EXPECT_EQ(saved.version, 2);
    }
    EXPECT_EQ(FileBytes(store_.Directory() + "/Acid.json"), before);
    EXPECT_EQ(store_.Versions("Acid"), (std::vector<int>{1, 2}));
}

// Each case has a single fault, either the name or the dose, and loading under the same name must
// fail too.
TEST_F(MethodStoreTest, UnsafeOrInvalidMethodsAreRefusedAndNothingIsWritten) {
    struct Case {
        std::string name;
        double doseMl;
        const char* error;
    };
    const Case cases[] = {
        {"../escape", 1.0,
         "name: a method name holds only letters, digits, blanks, '-', '_' and '.'"},
        {"/etc/passwd", 1.0,
         "name: a method name holds only letters, digits, blanks, '-', '_' and '.'"},
        {".profile", 1.0, "name: a method name may not start with a dot"},
        {"Fine", 20.0, "dosing.dose_ml: 20 is outside 0.01 to 10"},
    };
    for (const Case& c : cases) {
        Method method = Titration(c.name);
        method.dosing.doseVolumeMl = c.doseMl;
        EXPECT_FALSE(store_.Save(method, nullptr, &error_)) << c.name;
        EXPECT_EQ(error_, c.error);
        Method loaded;
        EXPECT_FALSE(store_.Load(c.name, &loaded, &error_));
    }
    // The fixture never creates the methods folder itself, so its absence shows that the refusals
    // came before anything was created on disk.
    EXPECT_FALSE(QDir(QString::fromStdString(store_.Directory())).exists());
    // From the methods folder, "../escape" would have landed here, one level up.
    EXPECT_FALSE(QFile::exists(folder_.path() + "/escape.json"));
}

TEST_F(MethodStoreTest, ListNamesEachMethodsNewestVersionAndMode) {
    Method dynamic = Titration("B dynamic");
    SetMethodMode(&dynamic, DosingMode::kDynamic);
    ASSERT_TRUE(store_.Save(Titration("A fixed"), nullptr, &error_));
    ASSERT_TRUE(store_.Save(dynamic, nullptr, &error_));
    // A second save with another step size brings this method to version 2, so the list has to
    // show the newest version and still give one row per method.
    dynamic.dosing.targetStepMv = 20;
    ASSERT_TRUE(store_.Save(dynamic, nullptr, &error_));
    // A broken file is named, and the others are still listed.
    QFile broken(QString::fromStdString(store_.Directory() + "/C.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Valid JSON with a value out of range, so the message must come from checking the method and
    // carry the file's path and the key.
    broken.write("{\"schema\": 1, \"name\": \"C\", \"stop\": {\"repeat\": 0}}");
    broken.close();

    std::vector<std::string> problems;
    const std::vector<MethodSummary> list = store_.List(&problems);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "A fixed");
    EXPECT_EQ(list[0].version, 1);
    EXPECT_EQ(list[0].mode, DosingMode::kFixed);
    EXPECT_EQ(list[1].name, "B dynamic");
    EXPECT_EQ(list[1].version, 2);
    EXPECT_EQ(list[1].mode, DosingMode::kDynamic);
    EXPECT_TRUE(list[1].modified.isValid());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], store_.Directory() + "/C.json: stop.repeat: 0 is outside 1 to 1000");
}

// Base.json is a good file that says "Acid" inside. The name in the file has to agree with the
// file's name, or a copied file would be loaded as a different method.
TEST_F(MethodStoreTest, AFileUnderAnotherNameIsNotTakenForTheMethod) {
    ASSERT_TRUE(store_.Save(Titration("Acid"), nullptr, &error_));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(store_.Directory() + "/Acid.json"),
                            QString::fromStdString(store_.Directory() + "/Base.json")));
    Method loaded;
    EXPECT_FALSE(store_.Load("Base", &loaded, &error_));
    EXPECT_EQ(error_, store_.Directory() + "/Base.json: holds the method 'Acid'");
    EXPECT_FALSE(store_.Load("Nothing", &loaded, &error_));
    EXPECT_EQ(error_, "there is no method 'Nothing'");
}

}  // namespace
