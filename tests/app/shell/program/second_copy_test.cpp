// A second copy of the station program started while one runs ends at once,
// with exit code 0, and leaves every file as it was.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <map>

#include "platform/widgets/single_instance.h"
#include "tests/support/platform/temp_dir.h"

namespace {

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::map<QString, QByteArray> FolderContents(const QString& folder) {
    std::map<QString, QByteArray> contents;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        contents[name] = Bytes(QDir(folder).filePath(name));
    return contents;
}

TEST(SecondCopy, EndsQuietlyWithoutTouchingTheSettingsFile) {
    testing_support::TempDir home;
    testing_support::TempDir runtime;
    const QString home_path = QString::fromStdString(home.path().string());
    const QString runtime_path = QString::fromStdString(runtime.path().string());
    {
        QFile settings(QDir(home_path).filePath("userforms.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[AM]\r\nHeight=444\r\nTop=361\r\n\r\n[LastDir]\r\nLanguage=2\r\n");
    }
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
