#pragma once
// The station program started as a process of its own, the way a tester or
// a second user starts it: on a program folder (TORVANE_HOME), with or
// without a runtime folder, from a program file of another name, as another
// user. The program's boxes are its own windows there; what a test reads is
// the text the program writes to its error output with every message that
// ends it at the start, and, under xvfb-run with TORVANE_SCREENSHOT_DIR set,
// a picture of the screen while the box is open.
//
//   ProgramCopy copy(CopyStart(folder));
//   ASSERT_TRUE(copy.WaitForErrorText("Torvane l\xc3\xa4uft bereits"));

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/platform/temp_dir.h"
#include "tests/support/qt/window_picture.h"

namespace testing_support {

inline constexpr uid_t kNobody = 65534;

struct CopyStart {
    explicit CopyStart(QString folder) : home(std::move(folder)) {}

    QString home;
    // The program file: the build's, or a copy of it under another name.
    QString program = TORVANE_PROGRAM_PATH;
    // XDG_RUNTIME_DIR: left out when empty.
    QString runtime;
    bool as_nobody = false;
};

// Becomes the user nobody (and its group), or ends the child with 111.
inline void BecomeNobody() {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(111);
}

// True when this process may start programs as nobody (it is root) and
// nobody can reach the program file.
inline bool CanRunAsNobody(const char* program) {
    if (::geteuid() != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const bool can = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 &&
                         ::setuid(kNobody) == 0 && ::access(program, X_OK) == 0;
        ::_exit(can ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether pictures are taken: the copies then draw on the test's display.
inline bool TakingPictures() {
    return std::getenv("TORVANE_SCREENSHOT_DIR") != nullptr &&
           QGuiApplication::platformName() == "xcb";
}

class ProgramCopy {
  public:
    explicit ProgramCopy(const CopyStart& start) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("XDG_RUNTIME_DIR");
        if (!start.runtime.isEmpty()) environment.insert("XDG_RUNTIME_DIR", start.runtime);
        environment.insert("TORVANE_HOME", start.home);
        if (!TakingPictures()) environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The X libraries keep memory to the end.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(QDir::tempPath());
        if (start.as_nobody) process_.setChildProcessModifier(BecomeNobody);
        process_.start(start.program, {});
    }
    ~ProgramCopy() { End(); }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    QProcess& Process() { return process_; }
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    qint64 Pid() const { return process_.processId(); }

    // Waits (a minute at most) until the error output holds the text
    // (UTF-8); false when the copy ended first or the minute passed.
    bool WaitForErrorText(const std::string& text) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            process_.waitForReadyRead(100);
            errors_ += process_.readAllStandardError().toStdString();
            if (errors_.find(text) != std::string::npos) return true;
            if (process_.state() == QProcess::NotRunning) {
                errors_ += process_.readAllStandardError().toStdString();
                return errors_.find(text) != std::string::npos;
            }
        }
        return false;
    }
    const std::string& ErrorText() const { return errors_; }

    // Killed, as a tester's logout would end a box nobody answers.
    void End() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(60000);
    }

  private:
    QProcess process_;
    std::string errors_;
};

// Every file below a folder with its bytes: what a copy must leave as it
// was.
inline std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            contents[entry.path().string()] = ReadFile(entry.path().string());
    return contents;
}

// The process that holds the guard of a program folder (a lock on the
// folder itself, as the system lists it in /proc/locks), or 0.
inline qint64 GuardHolder(const QString& folder) {
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return 0;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5382197 0 EOF"; a waiter's
        // line has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long long pid = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> device)) continue;
        if (kind != "FLOCK" || access != "WRITE") continue;
        const std::size_t colon = device.rfind(':');
        if (colon == std::string::npos) continue;
        if (std::strtoull(device.c_str() + colon + 1, nullptr, 10) == info.st_ino) return pid;
    }
    return 0;
}

// Waits until the copy holds the folder's guard (false when it ended first
// or after a minute).
inline bool HoldsTheGuard(ProgramCopy& copy, const QString& folder) {
    for (int i = 0; i < 600 && copy.Running(); ++i) {
        if (GuardHolder(folder) == copy.Pid()) return true;
        copy.Process().waitForFinished(100);
    }
    return false;
}

// The screen as a person sees it, kept as a picture while a copy's box is
// open (only when pictures are taken).
inline void KeepScreen(const std::string& name) {
    if (!TakingPictures()) return;
    // The box is mapped and framed by the window manager after the program
    // wrote its text.
    QTest::qWait(3000);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    CheckAndKeepPicture(screen->grabWindow(0).toImage(), name);
}

}  // namespace testing_support
