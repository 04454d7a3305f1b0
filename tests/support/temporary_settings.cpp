// Linked into the tests that open the Add-volume dialog: each test's settings live in a temporary
// folder of its own, so no test writes the user's settings nor starts from values another test
// remembered.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace {

class TemporarySettings : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            std::abort();  // the test would write into the user's own settings
        }
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir->path());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TemporarySettings);
    return true;
}();

}  // namespace
