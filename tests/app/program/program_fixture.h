#pragma once
// The station program started inside the test process, on the offscreen
// platform, in a program folder of its own built from the authored data:
//
//   class StartUp : public testing_support::ProgramFixture {};
//   TEST_F(StartUp, ...) {
//       log_in.answers = {ClickTester(0)};
//       Start();
//       ASSERT_TRUE(WaitFor([] { return !app::State().PrueferName.empty(); }));
//       ...
//       Exit();   // the main window closed, every window destroyed
//   }
//
// Message boxes are recorded instead of shown; the log-in is answered by a
// script (a log-in the script did not expect is left by its exit button, so
// a test never waits on a window).

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/program/program_windows.h"
#include "app/windows/main/form_start.h"
#include "app/windows/maintenance/file_chooser.h"
#include "app/windows/testers/log_in_dialog.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/engine_dialogs.h"
#include "engine/frontend/components/table.h"
#include "platform/inifile/ini_file.h"
#include "platform/widgets/db_ctrl_grid.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/app/recording_dialogs.h"
#include "tests/support/platform/recording_platform_shell.h"
#include "tests/support/platform/temp_dir.h"

namespace testing_support {

// One table of a data file, opened by the file's path.
class FileTable {
  public:
    FileTable(const std::string& path, const std::string& table) {
        static std::atomic<int> counter{0};
        const std::string name = "startup" + std::to_string(++counter);
        database_.SetDatabaseName(name);
        database_.SetDatabaseFileName(path);
        database_.Open();
        table_.SetDatabaseName(name);
        table_.SetTableName(table);
        table_.Open();
    }
    ~FileTable() {
        try {
            table_.Close();
            database_.Close();
        } catch (...) {
        }
    }
    zeb::TZEBTable& operator*() { return table_; }
    zeb::TZEBTable* operator->() { return &table_; }

  private:
    zeb::TZEBDatabase database_;
    zeb::TZEBTable table_;
};

// Answers every log-in that shows with the next scripted answer.
class LogInScript {
  public:
    using Answer = std::function<void(app::TPasswordDlg&)>;

    LogInScript() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    std::deque<Answer> answers;
    int shown = 0;

  private:
    void Poll() {
        app::TPasswordDlg* dialog = app::PasswordDlg;
        if (dialog == nullptr || !dialog->isVisible() || busy_ == dialog) return;
        busy_ = dialog;
        ++shown;
        Answer answer;
        if (!answers.empty()) {
            answer = std::move(answers.front());
            answers.pop_front();
        } else {
            ADD_FAILURE() << "a log-in the test did not expect";
            answer = [](app::TPasswordDlg& d) { d.dxButton2->click(); };
        }
        answer(*dialog);
        busy_ = nullptr;
    }

    QTimer timer_;
    app::TPasswordDlg* busy_ = nullptr;
};

// A click on the tile of the n-th tester (in the order of their names).
inline LogInScript::Answer ClickTester(int tile) {
    return [tile](app::TPasswordDlg& dialog) {
        QTest::mouseClick(dialog.DBCtrlGrid1, Qt::LeftButton, {},
                          dialog.DBCtrlGrid1->PanelRect(tile).center());
    };
}

inline LogInScript::Answer PressKey(Qt::Key key) {
    return [key](app::TPasswordDlg& dialog) { QTest::keyClick(dialog.DBCtrlGrid1, key); };
}

inline LogInScript::Answer PressExit() {
    return [](app::TPasswordDlg& dialog) { dialog.dxButton2->click(); };
}

class ProgramFixture : public ::testing::Test {
  protected:
    ProgramFixture() {
        CopyProgramFolder(dir.path());
        if (const char* home = std::getenv("TORVANE_HOME")) saved_home_ = home;
        setenv("TORVANE_HOME", dir.path().c_str(), 1);
    }

    ~ProgramFixture() override {
        program.reset();
        app::ResetWindowViews();
        if (saved_home_)
            setenv("TORVANE_HOME", saved_home_->c_str(), 1);
        else
            unsetenv("TORVANE_HOME");
    }

    std::string File(const std::string& relative) const { return (dir.path() / relative).string(); }
    std::string DataFile() const { return File("Data/standard.zeb"); }

    // The program made as at start-up (splash, windows, data module); then,
    // after `made`, the main window shown. Its end is recorded in `ended`.
    void Start(app::FileChooser chooser = {}, const std::function<void()>& made = {}) {
        app::ProgramOptions options;
        options.ChooseDataFile = chooser ? std::move(chooser) : [](const app::FileChoice&) {
            ADD_FAILURE() << "the open dialog of a data file was not expected";
            return std::optional<std::string>();
        };
        options.DataFileEnvironment = data_file_environment;
        // The state in force: the fixture's, or the fresh one a restart put
        // in place.
        options.StationState = &app::State();
        program = std::make_unique<app::ProgramWindows>(std::move(options));
        program->Create();
        app::FormStart->OnProgramEnd = [this] { ended = true; };
        if (made) made();
        program->ShowMainWindow();
    }

    // Runs the message loop until the condition holds (false after 30 s).
    static bool WaitFor(const std::function<bool()>& condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > 30000) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    // The pending events handled.
    static void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    // Started and logged in with a click on the first tester.
    void StartLoggedIn() {
        log_in.answers.push_back(ClickTester(0));
        Start();
        ASSERT_TRUE(WaitFor([] { return !app::State().PrueferName.empty(); }));
        Settle();
    }

    // The main window closed and every window destroyed.
    void Exit() {
        if (app::FormStart != nullptr && !ended) app::FormStart->close();
        Settle();
        program.reset();
    }

    std::string Ini(const char* section, const char* key) const {
        ini::TMemIniFile file(File(app::kSettingsFileName));
        return file.ReadString(section, key, "<none>");
    }

    TempDir dir;
    app::ScopedAppState state;
    RecordingDialogs dialogs;
    RecordingPlatformShell shell;
    LogInScript log_in;
    std::unique_ptr<app::ProgramWindows> program;
    bool ended = false;
    // The files the program opens its data file through; the system's when
    // none.
    const zeb::TZEBEnvironment* data_file_environment = nullptr;

  private:
    std::optional<std::string> saved_home_;
};

}  // namespace testing_support
