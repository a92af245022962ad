#pragma once
// The instrument simulator (tools/instrument_sim) as a child process of a
// test: it answers on a pseudo-terminal as the instrument of a device code.
// Only for test programs that define TORVANE_INSTRUMENT_SIM (the simulator
// the build made).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/platform/temp_dir.h"

extern char** environ;

namespace testing_support {

// The simulator as a child process; its first output line is the terminal's path.
class SimProcess {
  public:
    explicit SimProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.File("sim.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        args.insert(args.begin(), TORVANE_INSTRUMENT_SIM);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, TORVANE_INSTRUMENT_SIM, &actions, nullptr, argv.data(), environ) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // The path, within a few seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string line;
        while (line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(out[0], &c, 1) != 1) break;
            line += c;
        }
        close(out[0]);
        if (!line.empty() && line.back() == '\n') path_ = line.substr(0, line.size() - 1);
    }
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Path() const { return path_; }
    // Has the simulator ended on its own (after unplug or quit)? Does not wait.
    bool Exited() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        return pid_ <= 0;
    }
    // Waits for the simulator to end on its own (after unplug or quit).
    bool WaitForExit() {
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            usleep(10000);
        }
        return pid_ <= 0;
    }
    std::string Log() const {
        std::ifstream in(log_.File("sim.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every line it sent, in order, without its terminator.
    std::vector<std::string> SentLines() const {
        std::istringstream log(Log());
        std::string sent;
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("> ", 0) == 0) sent += line.substr(2);
        }
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t end; (end = sent.find("<CR>", from)) != std::string::npos; from = end + 4)
            lines.push_back(sent.substr(from, end - from));
        return lines;
    }
    // The values of the well-formed lines among them.
    std::vector<double> SentValues() const {
        static const std::regex number(R"([+-]?\d+\.\d+)");
        std::vector<double> values;
        for (const std::string& line : SentLines()) {
            if (!std::regex_match(line, number)) continue;
            // Not stod: it follows the test's locale, which may write a
            // decimal comma.
            const char* first = line.data() + (line.front() == '+' ? 1 : 0);
            double value = 0;
            std::from_chars(first, line.data() + line.size(), value);
            values.push_back(value);
        }
        return values;
    }

  private:
    TempDir log_;
    pid_t pid_ = -1;
    std::string path_;
};

}  // namespace testing_support
