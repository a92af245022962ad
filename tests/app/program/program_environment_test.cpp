// What the program meets of the system it runs on, through the program as it
// starts: a German environment's decimal comma stays out of the C library's
// number formatting, which some of its file writers use; and the system's
// request to end it (SIGTERM at a shutdown or log-out, SIGHUP, SIGINT) ends
// it as Datei → Beenden does, at rest in a process of its own: the settings
// saved, the data file closed without a journal left beside it, and the
// next start comes up on everything.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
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

// The station program in a process of its own on a program folder, offscreen.
class StationProcess {
  public:
    explicit StationProcess(const fs::path& home) : home_(home) {
        ::chmod(runtime_.path().c_str(), 0700);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path().string()));
        environment.insert("TORVANE_HOME", QString::fromStdString(home.string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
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
        process_.start(TORVANE_PROGRAM_PATH, {});
        QElapsedTimer clock;
        clock.start();
        while (process_.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
            if (ini::TMemIniFile(settings).ValueExists("LastDir", "Language")) return true;
            process_.waitForFinished(50);
        }
        return false;
    }

    void Signal(int signal_number) { ::kill(static_cast<pid_t>(process_.processId()), signal_number); }
    QProcess& Process() { return process_; }

  private:
    fs::path home_;
    testing_support::TempDir runtime_;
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

}  // namespace program_environment_test
