// What the program meets of the system it runs on, through the program as it
// starts: a German environment's decimal comma stays out of the C library's
// number formatting, which some of its file writers use; the system's
// request to end it (SIGTERM at a shutdown or log-out, SIGHUP, SIGINT) ends
// it as Datei → Beenden does, at rest in a process of its own: the settings
// saved, the data file closed without a journal left beside it, and the
// next start comes up on everything; and on a small screen with a window
// manager (Xvfb and openbox), a window the program had to pull back onto
// the screen keeps the place the settings file asked for, start after start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/inifile/ini_file.h"
#include "tests/app/program/program_fixture.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/platform/temp_dir.h"

namespace program_environment_test {

namespace fs = std::filesystem;

class ProgramEnvironment : public testing_support::ProgramFixture {};

TEST_F(ProgramEnvironment, TheCLibraryWritesNumbersWithAPointOnceTheProgramStarted) {
    // As the application object leaves it under LANG=de_DE.UTF-8.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "the locale de_DE.UTF-8 is missing";
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1f", 0.5);
    ASSERT_STREQ(shown, "0,5");
    StartLoggedIn();
    std::snprintf(shown, sizeof shown, "%.1f", 0.5);
    EXPECT_STREQ(shown, "0.5");
    Exit();
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The station program in a process of its own on a program folder,
// offscreen, or on a screen of its own of the given size with a window
// manager.
class StationProcess {
  public:
    explicit StationProcess(const fs::path& home, QSize screen = {})
        : home_(home), screen_(screen) {
        ::chmod(runtime_.path().c_str(), 0700);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path().string()));
        environment.insert("TORVANE_HOME", QString::fromStdString(home.string()));
        environment.insert("QT_QPA_PLATFORM", screen.isEmpty() ? "offscreen" : "xcb");
        // The X libraries keep memory to the end.
        if (!screen.isEmpty()) environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(QString::fromStdString(home.string()));
    }
    ~StationProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }

    // Started and waited for until its main window has shown (it then
    // writes the language it loaded to the settings file), the log-in on
    // top: the program at rest. False when it ended first or took a minute.
    bool StartAndAwaitRest() {
        const std::string settings = (home_ / "userforms.ini").string();
        if (screen_.isEmpty()) {
            process_.start(TORVANE_PROGRAM_PATH, {});
        } else {
            // The window manager first, so that it frames every window the
            // program shows; the shell becomes the program, and says which
            // process that is.
            const QString size = QString("%1x%2x24").arg(screen_.width()).arg(screen_.height());
            process_.start("xvfb-run",
                           {"-a", "-s", "-screen 0 " + size + " -nolisten tcp", "sh", "-c",
                            "openbox >/dev/null 2>&1 & sleep 1; echo $$ > \"$0\"; exec \"$1\"",
                            QString::fromStdString(pid_file_.File("pid")), TORVANE_PROGRAM_PATH});
        }
        QElapsedTimer clock;
        clock.start();
        while (process_.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
            if (ini::TMemIniFile(settings).ValueExists("LastDir", "Language")) return true;
            process_.waitForFinished(50);
        }
        return false;
    }

    void Signal(int signal_number) {
        pid_t program = static_cast<pid_t>(process_.processId());
        if (!screen_.isEmpty())
            program = std::stoi(testing_support::ReadFile(pid_file_.File("pid")));
        ::kill(program, signal_number);
    }
    QProcess& Process() { return process_; }

  private:
    fs::path home_;
    QSize screen_;
    testing_support::TempDir runtime_;
    testing_support::TempDir pid_file_;
    QProcess process_;
};

class EndedBySystem : public ::testing::TestWithParam<int> {};

TEST_P(EndedBySystem, AtRestEndsAsTheMenuDoesAndTheNextStartComesUp) {
    testing_support::TempDir home;
    testing_support::CopyProgramFolder(home.path());
    const std::string settings = home.File("userforms.ini");
    const fs::path journal = home.path() / "Data" / "standard.zeb.rollback";

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        // The language key is written again by each start's main window.
        if (start == 2) {
            ini::TMemIniFile file(settings);
            file.DeleteKey("LastDir", "Language");
            file.UpdateFile();
        }
        StationProcess station(home.path());
        ASSERT_TRUE(station.StartAndAwaitRest())
            << station.Process().readAllStandardError().toStdString();
        station.Signal(GetParam());
        ASSERT_TRUE(station.Process().waitForFinished(30000)) << "the program did not end";
        EXPECT_EQ(station.Process().exitStatus(), QProcess::NormalExit)
            << "ended by the signal itself";
        EXPECT_EQ(station.Process().exitCode(), 0);
        // What only the end writes: the window places of the sample header
        // and the graph, the switches.
        const ini::TMemIniFile file(settings);
        for (const char* section : {"ST", "Ma", "Settings"})
            EXPECT_TRUE(file.SectionExists(section)) << section;
        EXPECT_FALSE(fs::exists(journal)) << "the data file was not closed";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySystem, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGHUP ? "SIGHUP"
                                                                       : "SIGINT");
                         });

// At 1024 x 768 the sample header, the graph and the series list asked for
// at Top 420 reach below the screen's edge; the program pulls them up for
// the tester, but what it keeps is the place asked for, not the one it
// clamped to (which was saved as 342 and the like).
TEST(ClampedWindows, KeepThePlaceAskedForStartAfterStart) {
    testing_support::TempDir home;
    testing_support::CopyProgramFolder(home.path());
    const std::string settings = home.File("userforms.ini");
    struct Asked {
        const char* section;
        int left, top, width, height;
    };
    const Asked asked[] = {
        {"ST", 10, 420, 600, 370}, {"Ma", 500, 420, 489, 400}, {"AM", 9, 420, 630, 372}};
    {
        ini::TMemIniFile file(settings);
        for (const Asked& window : asked) {
            file.WriteInteger(window.section, "Height", window.height);
            file.WriteInteger(window.section, "Top", window.top);
            file.WriteInteger(window.section, "Width", window.width);
            file.WriteInteger(window.section, "Left", window.left);
        }
        file.UpdateFile();
    }
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        {
            ini::TMemIniFile file(settings);
            file.DeleteKey("LastDir", "Language");
            file.UpdateFile();
        }
        StationProcess station(home.path(), QSize(1024, 768));
        ASSERT_TRUE(station.StartAndAwaitRest())
            << station.Process().readAllStandardError().toStdString();
        // A moment for the window manager to frame the windows.
        station.Process().waitForFinished(1500);
        station.Signal(SIGTERM);
        ASSERT_TRUE(station.Process().waitForFinished(30000)) << "the program did not end";
        const ini::TMemIniFile file(settings);
        for (const Asked& window : asked) {
            SCOPED_TRACE(window.section);
            EXPECT_EQ(file.ReadInteger(window.section, "Top", 0), window.top);
            EXPECT_EQ(file.ReadInteger(window.section, "Left", 0), window.left);
            EXPECT_EQ(file.ReadInteger(window.section, "Height", 0), window.height);
            EXPECT_EQ(file.ReadInteger(window.section, "Width", 0), window.width);
        }
    }
}

}  // namespace program_environment_test
