#pragma once
// Work measured in a child process of its own, so that its peak memory is
// its own and not the parent's (which holds the other side's data).

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace bench_support {

// The process's peak resident memory so far, in KiB (0 when unknown).
inline long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Runs work() in a forked child and hands back what it returned; a child
// that fails (an exception, a signal, a short answer) raises here.
template <typename Result, typename Work>
Result RunInChild(Work work) {
    static_assert(std::is_trivially_copyable_v<Result>, "the result crosses a pipe as bytes");
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    // What waits in stdout would be printed by both processes.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        close(pipe_ends[0]);
        Result result{};
        try {
            result = work();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "child failed: %s\n", error.what());
            _exit(1);
        }
        (void)!write(pipe_ends[1], &result, sizeof result);
        _exit(0);
    }
    close(pipe_ends[1]);
    Result result{};
    const bool read_all =
        read(pipe_ends[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("child failed");
    return result;
}

}  // namespace bench_support
