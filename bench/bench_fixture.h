#pragma once
// What the benchmarks that write to disk share: a fresh folder for one benchmark, the curve
// their points follow, and the run a journal is opened for.

#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "titration/journal.h"

// A fresh folder for one benchmark, removed with it: on the disk of the working directory, or
// under QUORVANE_BENCH_DIR when it is set (tmpfs would hide the cost of a sync).
class BenchFolder {
public:
    // name: the folder's name before its random part, "journal-bench" and the like.
    explicit BenchFolder(const char* name) {
        const char* base = std::getenv("QUORVANE_BENCH_DIR");
        std::string pattern =
            (std::filesystem::path(base ? base : ".") / (std::string(name) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_path = std::filesystem::absolute(pattern).string();
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A titration curve's potential at point i, repeating every 2,000 points, with a little noise.
inline double PotentialMv(int i) {
    return 400.0 * std::tanh((i % 2000 - 1000) / 150.0) + 0.001 * (i % 977);
}

// The run a benchmark's journal is written for.
inline JournalRun BenchJournalRun() {
    return JournalRun{"COM1", "/dev/ttyS0", ""};
}
