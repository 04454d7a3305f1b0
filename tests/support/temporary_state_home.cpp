// Linked into every test program whose code may journal: each test's journals go to a
// temporary folder of its own, never to the user's state folder, and no test finds the
// journals another one left. Child processes inherit it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TemporaryStateHome : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvane-state-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr || setenv("XDG_STATE_HOME", pattern.c_str(), 1)) {
            std::abort();  // the test would write into the user's own folder
        }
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new TemporaryStateHome);
    return true;
}();

}  // namespace
