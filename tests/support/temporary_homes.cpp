// Linked into every test program whose code journals or reads and writes the program's
// settings: each test gets a temporary folder of its own for both (XDG_STATE_HOME for the
// journals, XDG_CONFIG_HOME and QSettings' user scope for the settings), never the user's,
// and sees nothing another test left. Child processes inherit the environment. The methods
// (XDG_DATA_HOME) get a folder of their own too.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TemporaryHomes : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvane-home-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();  // the test would write into the user's own folders
        }
        m_path = pattern;
        const std::string state = pattern + "/state";
        const std::string config = pattern + "/config";
        std::error_code error;
        std::filesystem::create_directory(config, error);
        if (error || setenv("XDG_STATE_HOME", state.c_str(), 1) != 0 ||
            setenv("XDG_CONFIG_HOME", config.c_str(), 1) != 0 ||
            setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1) != 0) {
            std::abort();
        }
        const QString settings = QString::fromStdString(config);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

private:
    std::string m_path;
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TemporaryHomes);
    return true;
}();

}  // namespace
