// A second copy of the station program started on a program folder while
// one runs there ends at once, with exit code 0, and leaves every file as it
// was; a station with a program folder of its own runs beside it, whatever
// lock file a dead copy left; and a program folder nobody may write to is
// guarded all the same.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "platform/widgets/single_instance.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/platform/temp_dir.h"

namespace {

QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

std::map<QString, std::string> FolderContents(const QString& folder) {
    std::map<QString, std::string> contents;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        contents[name] = testing_support::ReadFile(QDir(folder).filePath(name).toStdString());
    return contents;
}

// A folder for the lock files, as the user's runtime folder is: the user's
// alone.
struct RuntimeFolder {
    testing_support::TempDir dir;
    QString path = Q(dir.path());
    RuntimeFolder() { ::chmod(dir.path().c_str(), 0700); }
};

// A copy of the program on a program folder, started offscreen.
std::unique_ptr<QProcess> StartCopy(const QString& home, const QString& runtime,
                                    const std::function<void()>& in_child = {}) {
    auto copy = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("TORVANE_HOME", home);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    copy->setProcessEnvironment(environment);
    copy->setWorkingDirectory(home);
    if (in_child) copy->setChildProcessModifier(in_child);
    copy->start(TORVANE_PROGRAM_PATH, {});
    return copy;
}

// True once the copy holds the lock of its folder (false when it ended
// first, or after a minute).
bool HoldsItsLock(QProcess& copy, const QString& lock) {
    for (int i = 0; i < 600 && copy.state() != QProcess::NotRunning; ++i) {
        if (ui::InstanceLockHeld(lock)) return true;
        copy.waitForFinished(100);
    }
    return false;
}

// Whether a user can run the program (its path is open to that user).
bool NobodyCanRun(const char* program, uid_t user) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const bool can = ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 &&
                         ::setuid(user) == 0 && ::access(program, X_OK) == 0;
        ::_exit(can ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QString LockOf(const QString& home, const QString& runtime) {
    return QDir(runtime).filePath(ui::InstanceLockName(TORVANE_PROGRAM_PATH, home));
}

void EndCopy(QProcess& copy) {
    copy.kill();
    copy.waitForFinished(60000);
}

TEST(SecondCopy, EndsQuietlyWithoutTouchingAnyFile) {
    testing_support::TempDir home;
    RuntimeFolder runtime;
    const QString home_path = Q(home.path());
    testing_support::WriteFile(home.File("userforms.ini"),
                               "[AM]\r\nHeight=444\r\nTop=361\r\n\r\n[LastDir]\r\nLanguage=2\r\n");
    // The first copy: this process holds the guard of the program folder.
    ui::TSingleInstanceGuard first(TORVANE_PROGRAM_PATH, home_path, runtime.path);
    ASSERT_EQ(first.Check(), ui::TInstanceCheck::FirstCopy);
    const auto home_before = FolderContents(home_path);
    const auto runtime_before = FolderContents(runtime.path);

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path);
    environment.insert("TORVANE_HOME", home_path);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Qt reports every plugin it loads: a copy that set up its windows at all
    // would say so on its error output.
    environment.insert("QT_DEBUG_PLUGINS", "1");
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(home_path);
    second.start(TORVANE_PROGRAM_PATH, {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(second.readAllStandardError(), QByteArray());

    EXPECT_EQ(FolderContents(home_path), home_before);
    EXPECT_EQ(FolderContents(runtime.path), runtime_before);
}

TEST(SecondCopy, AFolderWhoseLeftLockNamesALivingCopyOfAnotherFolderStarts) {
    testing_support::TempDir one;
    testing_support::TempDir two;
    RuntimeFolder runtime;
    testing_support::CopyProgramFolder(one.path());
    testing_support::CopyProgramFolder(two.path());
    const QString one_path = Q(one.path());
    const QString two_path = Q(two.path());

    // A station runs on the first folder.
    std::unique_ptr<QProcess> first = StartCopy(one_path, runtime.path);
    ASSERT_TRUE(HoldsItsLock(*first, LockOf(one_path, runtime.path)));
    const std::string pid = std::to_string(first->processId());
    // A copy on the second folder died and left its lock files behind,
    // naming the process that now is the first station: one in the folder
    // (as older versions kept it) and one where the lock lies now.
    testing_support::WriteFile(
        two.File("TORVANE.lock"),
        pid + "\ntorvane\n" + QSysInfo::machineHostName().toStdString() + "\n");
    testing_support::WriteFile(LockOf(two_path, runtime.path).toStdString(), pid + "\n");
    ::chmod(QFile::encodeName(LockOf(two_path, runtime.path)).constData(), 0600);

    std::unique_ptr<QProcess> second = StartCopy(two_path, runtime.path);
    EXPECT_TRUE(HoldsItsLock(*second, LockOf(two_path, runtime.path)));
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_EQ(first->state(), QProcess::Running);
    EndCopy(*second);
    EndCopy(*first);
}

TEST(SecondCopy, TwoCopiesOnAFolderNobodyMayWriteToOneRuns) {
    testing_support::TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const std::filesystem::path folder = base.path() / "station";
    testing_support::CopyProgramFolder(folder);
    RuntimeFolder runtime;
    // The folder cannot be written to by the copies: as root, they run as
    // nobody on a folder of nobody's without its write bits (root writes
    // anywhere).
    constexpr uid_t kNobody = 65534;
    // Where nobody cannot reach the program (a build below a private
    // folder), root runs them: one runs all the same, but root writes
    // anywhere.
    const bool as_root = ::geteuid() == 0 && NobodyCanRun(TORVANE_PROGRAM_PATH, kNobody);
    std::function<void()> in_child;
    if (as_root) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            (void)::lchown(entry.path().c_str(), kNobody, kNobody);
        (void)::chown(folder.c_str(), kNobody, kNobody);
        (void)::chown(runtime.dir.path().c_str(), kNobody, kNobody);
        in_child = [] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(111);
        };
    }
    ::chmod(folder.c_str(), 0555);
    const QString home = Q(folder);

    std::unique_ptr<QProcess> first = StartCopy(home, runtime.path, in_child);
    ASSERT_TRUE(HoldsItsLock(*first, LockOf(home, runtime.path)));
    std::unique_ptr<QProcess> second = StartCopy(home, runtime.path, in_child);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(QDir(home).filePath("TORVANE.lock")));
    EndCopy(*first);
    ::chmod(folder.c_str(), 0755);
}

}  // namespace
