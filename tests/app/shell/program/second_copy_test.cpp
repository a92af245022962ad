// A second copy of the station program started while one runs ends at once,
// with exit code 0, and leaves every file as it was.

#include <gtest/gtest.h>

#include <QDir>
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
    // The first copy: this process holds the program's guard.
    ui::TSingleInstanceGuard first(TORVANE_PROGRAM_PATH, runtime_path);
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

}  // namespace
