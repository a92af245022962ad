#pragma once
// Instructions counted by callgrind (valgrind's tool) in this program run
// again under it. On a machine whose processor counts no instructions (a
// virtual machine) they are the figure that does not change with what else
// runs, beside the times of the run that was measured natively.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench_support {

// The total of one callgrind output file ("totals:", else "summary:"); -1
// when the file holds none.
inline double CallgrindFileTotal(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    double total = -1;
    while (std::getline(file, line)) {
        if (line.rfind("totals:", 0) == 0 || (total < 0 && line.rfind("summary:", 0) == 0))
            total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
    return total;
}

// Runs this program again under callgrind with `options` for callgrind and
// `arguments` for the program, its output thrown away, and hands back the
// totals of the dumps the program asked for while it ran
// (CALLGRIND_DUMP_STATS), in order. The files are removed afterwards. Empty
// when valgrind cannot be run or the program failed under it.
inline std::vector<double> CallgrindDumpTotals(const std::vector<std::string>& options,
                                               const std::vector<std::string>& arguments,
                                               const std::string& out_file) {
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return {};
    exe[length] = '\0';
    std::vector<std::string> words = {"valgrind", "--tool=callgrind",
                                      "--callgrind-out-file=" + out_file};
    words.insert(words.end(), options.begin(), options.end());
    words.emplace_back(exe);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // What waits in stdout would be printed by both processes.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp("valgrind", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const bool ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The dumps the program asked for are numbered from 1; the file without
    // a number is the one at its end.
    std::vector<double> totals;
    for (int part = 1;; ++part) {
        const std::string path = out_file + "." + std::to_string(part);
        if (!std::filesystem::exists(path)) break;
        totals.push_back(CallgrindFileTotal(path));
        std::filesystem::remove(path);
    }
    std::error_code ignored;
    std::filesystem::remove(out_file, ignored);
    if (!ran) return {};
    return totals;
}

}  // namespace bench_support
