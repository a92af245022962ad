// A second copy of the station program started on a program folder while
// one runs there ends at once, with exit code 0, and leaves every file as it
// was; a station with a program folder of its own runs beside it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <map>

#include "platform/widgets/single_instance.h"
#include "tests/support/platform/temp_dir.h"

namespace {

std::map<QString, std::string> FolderContents(const QString& folder) {
    std::map<QString, std::string> contents;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        contents[name] = testing_support::ReadFile(QDir(folder).filePath(name).toStdString());
    return contents;
}

TEST(SecondCopy, EndsQuietlyWithoutTouchingTheSettingsFile) {
    testing_support::TempDir home;
    testing_support::TempDir runtime;
    const QString home_path = QString::fromStdString(home.path().string());
    const QString runtime_path = QString::fromStdString(runtime.path().string());
    testing_support::WriteFile(home.File("userforms.ini"),
                               "[AM]\r\nHeight=444\r\nTop=361\r\n\r\n[LastDir]\r\nLanguage=2\r\n");
    // The first copy: this process holds the guard of the program folder.
    ui::TSingleInstanceGuard first(TORVANE_PROGRAM_PATH, home_path);
    ASSERT_EQ(first.Check(), ui::TInstanceCheck::FirstCopy);
    const auto home_before = FolderContents(home_path);
    const auto runtime_before = FolderContents(runtime_path);

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime_path);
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
    EXPECT_EQ(FolderContents(runtime_path), runtime_before);
}

TEST(SecondCopy, AStationWithAProgramFolderOfItsOwnRunsBesideTheFirst) {
    testing_support::TempDir home;
    testing_support::TempDir other_home;
    testing_support::TempDir runtime;
    const QString runtime_path = QString::fromStdString(runtime.path().string());
    const QString other_path = QString::fromStdString(other_home.path().string());
    // The first station runs on its folder, for the same user.
    ui::TSingleInstanceGuard first(TORVANE_PROGRAM_PATH,
                                   QString::fromStdString(home.path().string()));
    ASSERT_EQ(first.Check(), ui::TInstanceCheck::FirstCopy);
    ui::TSingleInstanceGuard same_user(TORVANE_PROGRAM_PATH, runtime_path);
    ASSERT_EQ(same_user.Check(), ui::TInstanceCheck::FirstCopy);

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime_path);
    environment.insert("TORVANE_HOME", other_path);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(other_path);
    second.start(TORVANE_PROGRAM_PATH, {});
    ASSERT_TRUE(second.waitForStarted(60000));
    // It gets past the guard: it holds its own folder's, and runs on.
    const QString lock =
        QDir(other_path).filePath(ui::InstanceName(TORVANE_PROGRAM_PATH) + ".lock");
    bool holds = false;
    for (int i = 0; i < 600 && !holds && second.state() == QProcess::Running; ++i) {
        holds = QFile::exists(lock);
        if (!holds) second.waitForFinished(100);
    }
    EXPECT_TRUE(holds);
    EXPECT_EQ(second.state(), QProcess::Running);
    second.kill();
    second.waitForFinished(60000);
}

}  // namespace
