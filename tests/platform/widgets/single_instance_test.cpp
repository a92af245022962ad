#include "platform/widgets/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <string>

#include "tests/support/platform/temp_dir.h"

namespace {

using ui::TInstanceCheck;
using ui::TSingleInstanceGuard;

QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// A folder for lock files and a few station folders beside it.
struct Folders {
    testing_support::TempDir root;
    QString locks = Q(root.path() / "locks");
    QString station = Q(root.path() / "station");
    QString other = Q(root.path() / "other");

    Folders() {
        for (const QString& dir : {locks, station, other}) QDir().mkpath(dir);
        ::chmod(QFile::encodeName(locks).constData(), 0700);
    }
};

TEST(SingleInstance, TheLockIsNamedAfterTheProgramAndTheFolderWhateverPathLeadsThere) {
    Folders folders;
    const QString name = ui::InstanceLockName("/opt/station/torvane", folders.station);
    EXPECT_TRUE(name.startsWith("TORVANE-")) << name.toStdString();
    EXPECT_TRUE(name.endsWith(".lock")) << name.toStdString();
    // The same folder through a trailing slash, a detour and a link.
    const QString link = Q(folders.root.path() / "link");
    ASSERT_TRUE(QFile::link(folders.station, link));
    for (const QString& same : {folders.station + "/", folders.other + "/../station", link})
        EXPECT_EQ(ui::InstanceLockName("torvane", same), name) << same.toStdString();
    EXPECT_NE(ui::InstanceLockName("torvane", folders.other), name);
    EXPECT_NE(ui::InstanceLockName("othertool", folders.station), name);

    // The lock lies in the folder for locks, never in the station's folder.
    TSingleInstanceGuard guard("torvane", folders.station, folders.locks);
    EXPECT_EQ(QFileInfo(guard.LockFilePath()).absolutePath(), folders.locks);
    ASSERT_EQ(guard.Check(), TInstanceCheck::FirstCopy);
    EXPECT_TRUE(QDir(folders.station).isEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(guard.LockFilePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "the lock file is the user's alone";
}

TEST(SingleInstance, SecondCopyOnTheSameFolderFindsTheGuardHeldAndChangesNothing) {
    Folders folders;
    TSingleInstanceGuard first("torvane", folders.station, folders.locks);
    ASSERT_EQ(first.Check(), TInstanceCheck::FirstCopy);
    EXPECT_TRUE(ui::InstanceLockHeld(first.LockFilePath()));
    const std::string before = testing_support::ReadFile(first.LockFilePath().toStdString());
    EXPECT_NE(before.find(std::to_string(::getpid())), std::string::npos);

    TSingleInstanceGuard second("/elsewhere/torvane", folders.station + "/", folders.locks);
    EXPECT_EQ(second.Check(), TInstanceCheck::AnotherCopyRuns);
    EXPECT_EQ(testing_support::ReadFile(first.LockFilePath().toStdString()), before);
    // Another folder, or another program, is a guard of its own.
    TSingleInstanceGuard other_folder("torvane", folders.other, folders.locks);
    EXPECT_EQ(other_folder.Check(), TInstanceCheck::FirstCopy);
    TSingleInstanceGuard other_program("othertool", folders.station, folders.locks);
    EXPECT_EQ(other_program.Check(), TInstanceCheck::FirstCopy);
}

TEST(SingleInstance, TheSystemLetsTheGuardGoWhenItsHolderIsKilled) {
    Folders folders;
    TSingleInstanceGuard probe("torvane", folders.station, folders.locks);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first copy takes the guard, says so and waits to be killed.
        TSingleInstanceGuard guard("torvane", folders.station, folders.locks);
        const char answer = guard.Check() == TInstanceCheck::FirstCopy ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');
    EXPECT_TRUE(ui::InstanceLockHeld(probe.LockFilePath()));
    EXPECT_EQ(probe.Check(), TInstanceCheck::AnotherCopyRuns);

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The file is still there; nobody holds it.
    ASSERT_TRUE(QFileInfo::exists(probe.LockFilePath()));
    EXPECT_FALSE(ui::InstanceLockHeld(probe.LockFilePath()));
    EXPECT_EQ(probe.Check(), TInstanceCheck::FirstCopy);
}

TEST(SingleInstance, ALockFileNamingALivingProcessDoesNotLockTheFolder) {
    Folders folders;
    // Left by a copy that died, and its number now belongs to a living
    // process (this one): only the lock counts, never what the file says.
    TSingleInstanceGuard guard("torvane", folders.station, folders.locks);
    testing_support::WriteFile(guard.LockFilePath().toStdString(),
                               std::to_string(::getpid()) + "\ntorvane\nhost\n");
    ::chmod(QFile::encodeName(guard.LockFilePath()).constData(), 0600);
    EXPECT_EQ(guard.Check(), TInstanceCheck::FirstCopy);
}

TEST(SingleInstance, UnsafePlacesForTheLockAreRefused) {
    Folders folders;
    // A lock folder others may write to: anyone could hold or swap the lock.
    const QString shared = Q(folders.root.path() / "shared");
    QDir().mkpath(shared);
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    TSingleInstanceGuard in_shared("torvane", folders.station, shared);
    EXPECT_EQ(in_shared.Check(), TInstanceCheck::Unguarded);
    EXPECT_TRUE(QDir(shared).isEmpty());

    // A link where the lock file belongs is not followed: its target stays
    // as it was.
    const std::string target = (folders.root.path() / "target").string();
    testing_support::WriteFile(target, "keep");
    TSingleInstanceGuard linked("torvane", folders.station, folders.locks);
    ASSERT_TRUE(QFile::link(QString::fromStdString(target), linked.LockFilePath()));
    EXPECT_EQ(linked.Check(), TInstanceCheck::Unguarded);
    EXPECT_EQ(testing_support::ReadFile(target), "keep");

    TSingleInstanceGuard missing("torvane", folders.station, "/nonexistent/folder/for/locks");
    EXPECT_EQ(missing.Check(), TInstanceCheck::Unguarded);
}

TEST(SingleInstance, TheDefaultPlaceIsTheUsersRuntimeFolder) {
    Folders folders;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folders.locks));
    EXPECT_EQ(ui::DefaultLockFolder(), folders.locks);
    // One others may write to is passed over for a folder of the user's own.
    ::chmod(QFile::encodeName(folders.locks).constData(), 0777);
    const QString fallback = ui::DefaultLockFolder();
    EXPECT_NE(fallback, folders.locks);
    EXPECT_FALSE(fallback.isEmpty());
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

}  // namespace
