#include "platform/widgets/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "tests/support/platform/temp_dir.h"

namespace {

using ui::TInstanceCheck;
using ui::TSingleInstanceGuard;

TEST(SingleInstance, NameIsTheUpperCasedExecutableName) {
    EXPECT_EQ(ui::InstanceName("/opt/station/torvane"), "TORVANE");
    EXPECT_EQ(ui::InstanceName("Torvane.exe"), "TORVANE.EXE");
    testing_support::TempDir dir;
    TSingleInstanceGuard guard("/opt/station/torvane", QString::fromStdString(dir.path()));
    EXPECT_EQ(QFileInfo(guard.LockFilePath()).fileName(), "TORVANE.lock");
}

TEST(SingleInstance, SecondCopyFindsTheGuardHeldAndWritesNothing) {
    testing_support::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    TSingleInstanceGuard first("torvane", folder);
    ASSERT_EQ(first.Check(), TInstanceCheck::FirstCopy);
    QFile lock(first.LockFilePath());
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    const QByteArray before = lock.readAll();
    lock.close();

    TSingleInstanceGuard second("/elsewhere/torvane", folder);
    EXPECT_EQ(second.Check(), TInstanceCheck::AnotherCopyRuns);
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readAll(), before);
    lock.close();
    // Another program name is another guard.
    TSingleInstanceGuard other("othertool", folder);
    EXPECT_EQ(other.Check(), TInstanceCheck::FirstCopy);
}

TEST(SingleInstance, GuardOfACopyThatDiedIsTakenOver) {
    testing_support::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first copy takes the guard and dies without letting it go.
        TSingleInstanceGuard guard("torvane", folder);
        _exit(guard.Check() == TInstanceCheck::FirstCopy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    TSingleInstanceGuard next("torvane", folder);
    ASSERT_TRUE(QFileInfo::exists(next.LockFilePath()));
    EXPECT_EQ(next.Check(), TInstanceCheck::FirstCopy);
}

TEST(SingleInstance, MissingFolderRunsUnguarded) {
    TSingleInstanceGuard guard("torvane", "/nonexistent/folder/for/the/guard");
    EXPECT_EQ(guard.Check(), TInstanceCheck::Unguarded);
}

}  // namespace
