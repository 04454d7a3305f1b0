// process_timer RUNS PROGRAM [ARGS...]: starts PROGRAM RUNS times, one after the other, with
// its standard output and error on /dev/null, and prints the median and the worst wall time
// from spawn to exit. A whole process timed from a shell loop pays for the shell's own forks
// (date before and after each run); posix_spawn and a monotonic clock leave only the program.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

int main(int argc, char* argv[]) {
    int runs = 0;
    const std::string_view count = argc > 1 ? argv[1] : "";
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), runs);
    if (argc < 3 || ec != std::errc() || end != count.data() + count.size() || runs < 1) {
        std::fputs("Usage: process_timer RUNS PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (const int error = posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ)) {
            std::fprintf(stderr, "process_timer: cannot start %s: %s\n", argv[2],
                         std::strerror(error));
            return 1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const auto stop = std::chrono::steady_clock::now();
        if (!WIFEXITED(status)) {
            std::fprintf(stderr, "process_timer: %s did not exit normally\n", argv[2]);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    posix_spawn_file_actions_destroy(&actions);
    std::sort(ms.begin(), ms.end());
    std::printf("median %.1f ms, worst %.1f ms\n", ms[ms.size() / 2], ms.back());
    return 0;
}
