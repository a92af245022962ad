/*
 * Tests TSingleInstanceGuard, which lets one running copy per program folder hold a guard: Check
 * answers FirstCopy to the holder, AnotherCopyRuns to a second guard on the same folder, and
 * Unguarded when the folder does not exist. Folders makes a temporary root with two subfolders.
 * GuardInChild forks a child that takes the guard, reports its answer as one byte over a pipe, and
 * pauses until End kills it, so a guard held by another process can be tested. The cases cover
 * other paths to one folder, release when the holder is killed, a program the holder started, and
 * a folder its users may only read.
 */
#include "platform/widgets/single_instance.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/platform/temp_dir.h"

namespace single_instance_test {

using ui::TInstanceCheck;
using ui::TSingleInstanceGuard;

QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// A few program folders side by side.
struct Folders {
    testing_support::TempDir root;
    QString station = Q(root.path() / "station");
    QString other = Q(root.path() / "other");

    Folders() {
        for (const QString& dir : {station, other}) QDir().mkpath(dir);
    }
};

// Runs check in a child process (as `user` when given) while this process
// waits; answers what the child's guard said, or nothing when the child
// could not run. The child takes the guard, tells, and waits until killed.
struct GuardInChild {
    pid_t pid = -1;
    char answer = 0;

    // become runs in the child before the guard is taken; if it fails, the child writes 'x' and
    // exits, so 'x' means the child could not switch user.
    explicit GuardInChild(const QString& folder, std::function<bool()> become = {}) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        const QByteArray name = QFile::encodeName(folder);
        pid = fork();
        if (pid == 0) {
            ::close(ready[0]);
            char said = 'x';
            if (!become || become()) {
                TSingleInstanceGuard guard(QFile::decodeName(name));
                const TInstanceCheck check = guard.Check();
                said = check == TInstanceCheck::FirstCopy         ? 'f'
                       : check == TInstanceCheck::AnotherCopyRuns ? 'a'
                                                                  : 'u';
                (void)!::write(ready[1], &said, 1);
                // pause only returns for a handled signal, so the loop keeps the child and its
                // guard alive until SIGKILL.
                for (;;) ::pause();
            }
            (void)!::write(ready[1], &said, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        // A failed fork, or a child that exits before writing, closes the last write end, so read
        // gets 0 bytes and answer stays 0.
        if (pid > 0 && ::read(ready[0], &answer, 1) != 1) answer = 0;
        ::close(ready[0]);
    }
    ~GuardInChild() { End(); }
    void End() {
        // pid is reset after waiting, so the destructor does nothing after an explicit End.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
};

TEST(SingleInstance, TheSameFolderByAnyPathIsOneGuardAndAnotherFolderItsOwn) {
    Folders folders;
    TSingleInstanceGuard first(folders.station);
    ASSERT_EQ(first.Check(), TInstanceCheck::FirstCopy);
    EXPECT_EQ(first.Check(), TInstanceCheck::FirstCopy) << "asked again, the holder keeps it";

    const QString link = Q(folders.root.path() / "link");
    ASSERT_TRUE(QFile::link(folders.station, link));
    const std::string saved = std::filesystem::current_path().string();
    // The relative path "station" only names the folder while the root is the working directory,
    // so the directory is changed for the loop and restored after it.
    std::filesystem::current_path(folders.root.path());
    for (const QString& same :
         {folders.station + "/", folders.other + "/../station", link, QString("station")}) {
        TSingleInstanceGuard second(same);
        EXPECT_EQ(second.Check(), TInstanceCheck::AnotherCopyRuns) << same.toStdString();
    }
    std::filesystem::current_path(saved);
    TSingleInstanceGuard other(folders.other);
    EXPECT_EQ(other.Check(), TInstanceCheck::FirstCopy);
    // Nothing is written for it: not in the folder, not anywhere else.
    EXPECT_TRUE(QDir(folders.station).isEmpty());

    TSingleInstanceGuard missing(Q(folders.root.path() / "missing"));
    // A folder that does not exist cannot be guarded.
    EXPECT_EQ(missing.Check(), TInstanceCheck::Unguarded);
}

TEST(SingleInstance, TheSystemLetsTheGuardGoWhenItsHolderIsKilled) {
    Folders folders;
    GuardInChild holder(folders.station);
    ASSERT_EQ(holder.answer, 'f');
    {
        TSingleInstanceGuard second(folders.station);
        EXPECT_EQ(second.Check(), TInstanceCheck::AnotherCopyRuns);
    }
    // SIGKILL gives the child no chance to clean up, so only the system can release its guard.
    holder.End();
    TSingleInstanceGuard after(folders.station);
    EXPECT_EQ(after.Check(), TInstanceCheck::FirstCopy);
}

TEST(SingleInstance, AProgramTheHolderStartedDoesNotKeepTheGuardAfterIt) {
    Folders folders;
    pid_t started = -1;
    {
        TSingleInstanceGuard holder(folders.station);
        ASSERT_EQ(holder.Check(), TInstanceCheck::FirstCopy);
        // A tool the program started, still running when the program ends.
        // The pipe closes when the tool's program has replaced the copy of
        // this one (or the start failed).
        int started_up[2];
        ASSERT_EQ(::pipe2(started_up, O_CLOEXEC), 0);
        started = fork();
        ASSERT_GE(started, 0);
        if (started == 0) {
            ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(started_up[1]);
        char byte = 0;
        // Reading to end-of-file waits until exec or _exit has closed the child's copy of the
        // write end, so the started program already runs when the holder goes out of scope.
        while (::read(started_up[0], &byte, 1) > 0) {
        }
        ::close(started_up[0]);
    }
    TSingleInstanceGuard next(folders.station);
    // The started program still runs, yet a new guard is the first copy.
    EXPECT_EQ(next.Check(), TInstanceCheck::FirstCopy);
    ::kill(started, SIGKILL);
    int status = 0;
    ::waitpid(started, &status, 0);
}

TEST(SingleInstance, AFolderItsUsersMayOnlyReadIsGuardedWhoeverRunsFirst) {
    Folders folders;
    ::chmod(folders.root.path().c_str(), 0755);
    ::chmod(QFile::encodeName(folders.station).constData(), 0555);
    // As its owner: a folder without write bits.
    {
        TSingleInstanceGuard first(folders.station);
        ASSERT_EQ(first.Check(), TInstanceCheck::FirstCopy);
        TSingleInstanceGuard second(folders.station);
        EXPECT_EQ(second.Check(), TInstanceCheck::AnotherCopyRuns);
    }
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(folders.station).constData(), 0755);
        GTEST_SKIP() << "another user's copy needs root to become another user";
    }
    // Another user, who may read the folder and not write it, against its
    // owner, in both orders.
    constexpr uid_t kNobody = 65534;
    const auto nobody = [] {
        // setgroups and setgid come before setuid because once setuid gives up root the process
        // can no longer change its groups or group id.
        return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    };
    {
        GuardInChild other_user(folders.station, nobody);
        ASSERT_EQ(other_user.answer, 'f') << "the other user takes the guard of a folder it reads";
        TSingleInstanceGuard owner(folders.station);
        EXPECT_EQ(owner.Check(), TInstanceCheck::AnotherCopyRuns);
    }
    {
        TSingleInstanceGuard owner(folders.station);
        ASSERT_EQ(owner.Check(), TInstanceCheck::FirstCopy);
        GuardInChild other_user(folders.station, nobody);
        // The guard taken by the owner is seen by the other user too, so the order of start does
        // not matter.
        EXPECT_EQ(other_user.answer, 'a');
    }
    ::chmod(QFile::encodeName(folders.station).constData(), 0755);
}

}  // namespace single_instance_test
