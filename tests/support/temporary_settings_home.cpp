// Linked into every test program whose code reads or writes the program's settings (the
// dialogs' last values, the last folder): each test starts from empty settings in a
// temporary folder of its own, never the user's, and sees nothing another test left.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TemporarySettingsHome : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvane-config-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr || setenv("XDG_CONFIG_HOME", pattern.c_str(), 1)) {
            std::abort();  // the test would write into the user's own settings
        }
        const QString path = QString::fromStdString(pattern);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
        m_path = pattern;
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

private:
    std::string m_path;
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TemporarySettingsHome);
    return true;
}();

}  // namespace
