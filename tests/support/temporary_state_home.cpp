// Linked into every test program whose code may journal: the journals of the whole program
// go to a temporary folder, never to the user's state folder. Child processes inherit it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TemporaryStateHome : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvane-state-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_path = pattern;
        ASSERT_EQ(setenv("XDG_STATE_HOME", m_path.c_str(), 1), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

private:
    std::string m_path;
};

::testing::Environment* const kTemporaryStateHome =
    ::testing::AddGlobalTestEnvironment(new TemporaryStateHome);

}  // namespace
