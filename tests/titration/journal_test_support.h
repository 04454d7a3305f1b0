#pragma once

// Shared by the journal tests: a private folder for the journals, a store of its own with a
// journal attached, and a message sink that records and answers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "tests/support/recording_sink.h"
#include "titration/journal.h"
#include "titration/titration_data.h"

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline mode_t ModeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The journal folder lies two levels below a fresh temporary folder, so that creating it
// creates its parents too.
class JournalFixture : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "journal-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        directory = root + "/state/quorvane";
    }
    void TearDown() override {
        attachment.reset();
        journal.reset();
        std::filesystem::remove_all(root);
    }

    void Attach(JournalRun run = {"COM3", "/dev/ttyS2", "dose 0.5 ml"}) {
        journal = std::make_unique<Journal>(directory, [run] { return run; });
        attachment = std::make_unique<ScopedStoreListener>(data, *journal);
    }

    // The journal files in the folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        if (std::filesystem::exists(directory)) {
            for (const auto& entry : std::filesystem::directory_iterator(directory)) {
                files.push_back(entry.path().string());
            }
        }
        return files;
    }

    // Heap-allocated: a store is 1 MiB.
    std::unique_ptr<TitrationData> store = std::make_unique<TitrationData>();
    TitrationData& data = *store;
    std::string root;
    std::string directory;
    // Unasked questions fail the test; those that expect one set sink.answer.
    RecordingMessageSink sink;
    std::unique_ptr<Journal> journal;
    std::unique_ptr<ScopedStoreListener> attachment;
};
