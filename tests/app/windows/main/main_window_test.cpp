// The main window: the activation step after modal windows and its log-in
// loop, settings that cannot be loaded, the repaint step run once per
// expose outside the paint, the switches with the motor override, and the
// texts it builds.

#include <gtest/gtest.h>

#include <QAction>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/base/state/app_state.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/dialogs/info_form.h"
#include "app/windows/main/form_start.h"
#include "app/windows/main/main_window_texts.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/views/window_views.h"
#include "platform/widgets/db_navigator.h"
#include "tests/app/program/program_fixture.h"
#include "tests/support/qt/qt_application.h"

namespace {

using app::State;
using testing_support::PressExit;
using testing_support::PressKey;

// Counts Prepare calls; with fail set, Prepare throws after counting, as unreadable settings
// would. The two checkboxes report the public fields.
class SettingsStandIn final : public app::SettingsWindowView {
  public:
    void Prepare() override {
        ++prepared;
        if (fail) throw std::runtime_error("SetUpSt cannot be read");
    }
    bool HintsYNChecked() const override { return hints; }
    bool AutoExportYNChecked() const override { return auto_export; }
    int prepared = 0;
    bool fail = false;
    bool hints = false;
    bool auto_export = false;
};

// Counts Prepare calls and answers the motor checkbox from motor.
class InterfaceStandIn final : public app::InterfaceWindowView {
  public:
    void Prepare() override { ++prepared; }
    bool MotorYNChecked() const override { return motor; }
    int prepared = 0;
    bool motor = false;
};

class PlanEditorStandIn final : public app::PlanEditorView {
  public:
    void Prepare() override { ++prepared; }
    int prepared = 0;
};

// Records every toolbar call as the button's name plus " on" or " off", in call order, and counts
// calls of showRightText.
class GraphStandIn final : public app::GraphWindowView {
  public:
    void showRightText() override { ++right_texts; }
    void SetToolButtonVisible(std::string_view name, bool visible) override {
        buttons.push_back(std::string(name) + (visible ? " on" : " off"));
    }
    std::vector<std::string> buttons;
    int right_texts = 0;
};

class MainWindow : public testing_support::ProgramFixture {};

TEST_F(MainWindow, EveryReturnFromAModalWindowLoadsTheSettingsAgain) {
    StartLoggedIn();
    SettingsStandIn settings;
    app::Views().GetAddress = &settings;
    // Closes the modal window as soon as it shows, so the click returns without a user.
    testing_support::WhenModalShows([](QWidget* about) { about->close(); });
    app::FormStart->Info1Click();
    // Waited for, because the activation after the modal window runs from the event loop and not
    // inside Info1Click.
    ASSERT_TRUE(WaitFor([&] { return settings.prepared > 0; }));
    // Returning from the modal window loads the settings but does not bring back the log-in.
    EXPECT_EQ(log_in.shown, 1);
    Exit();
}

TEST_F(MainWindow, ThePlanEditorOpensFromTheMenuAndIsEnabledAfterwards) {
    StartLoggedIn();
    QWidget* shown = nullptr;
    // Keeps whichever window is shown modally, to check it is the plan editor.
    testing_support::WhenModalShows([&](QWidget* editor) {
        shown = editor;
        editor->close();
    });
    app::FormStart->GerteingebenClick();
    EXPECT_EQ(shown, app::FMessArt);
    EXPECT_TRUE(app::FMessArt->isEnabled());
    EXPECT_FALSE(app::FMessArt->isVisible());
    Exit();
}

TEST_F(MainWindow, TheLogInLeftWithAnotherKeyComesBackUntilTheExitEndsTheProgram) {
    // The answers are used in order, one per showing of the log-in: Escape, then the key A, then
    // the exit button.
    log_in.answers = {PressKey(Qt::Key_Escape), PressKey(Qt::Key_A), PressExit()};
    Start();
    ASSERT_TRUE(WaitFor([this] { return ended; }));
    // Three showings: each answer other than the exit brings the log-in back.
    EXPECT_EQ(log_in.shown, 3);
    EXPECT_EQ(State().PrueferName, "99999");
    // The exit has set Terminating, which is what ends the loop.
    EXPECT_NE(State().Terminating, 0);
    Exit();
    // The exit path writes the settings as any other end.
    EXPECT_NE(Ini("AM", "Left"), "<none>");
}

TEST_F(MainWindow, SettingsThatCannotBeLoadedAreReportedOnceAndStopTheActivation) {
    SettingsStandIn settings;
    settings.fail = true;
    // The activation that failed runs to its end this once, log-in included.
    log_in.answers.push_back(testing_support::ClickTester(0));
    Start({}, [&] { app::Views().GetAddress = &settings; });
    ASSERT_TRUE(WaitFor([this] { return log_in.shown == 1; }));
    // Lets the queued work after the log-in finish before the messages are counted.
    Settle();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, app::UiText(413));
    // The failure is recorded in NoDatabase.
    EXPECT_NE(State().NoDatabase, 0);
    // The series list prepares the settings when it shows; the main window
    // itself asks no more after the failure.
    const int prepared = settings.prepared;
    app::FormStart->FormActivate();
    app::FormStart->FormPaint();
    EXPECT_EQ(settings.prepared, prepared);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    Exit();
}

TEST_F(MainWindow, TheRepaintStepRunsOncePerExposeAfterThePaint) {
    StartLoggedIn();
    PlanEditorStandIn plan_editor;
    InterfaceStandIn interface;
    app::Views().FMessArt = &plan_editor;
    app::Views().FormComDev = &interface;
    // The count before the repaints; it is expected to rise by one for all three of them.
    const int paints = app::FormStart->PaintCount();
    // Three synchronous repaints, each running the paint itself.
    for (int i = 0; i < 3; ++i) app::FormStart->centralWidget()->repaint();
    // Painting did no database work...
    EXPECT_EQ(plan_editor.prepared, 0);
    Settle();
    // ...which ran once afterwards.
    EXPECT_EQ(plan_editor.prepared, 1);
    EXPECT_EQ(interface.prepared, 1);
    // One step for three repaints: PaintCount counts the runs of the step after the paint, not
    // paint events.
    EXPECT_EQ(app::FormStart->PaintCount(), paints + 1);
    Exit();
}

// ---- Without the program around the window -----------------------------------------------------

class MainWindowAlone : public ::testing::Test {
  protected:
    MainWindowAlone() {
        app::Views().GetAddress = &settings;
        app::Views().FormComDev = &interface;
        app::Views().FormMain = &graph;
    }
    // Clears the views before the members they point to are destroyed.
    ~MainWindowAlone() override { app::ResetWindowViews(); }

    app::ScopedAppState state;
    app::StationModel station;
    SettingsStandIn settings;
    InterfaceStandIn interface;
    GraphStandIn graph;
};

TEST_F(MainWindowAlone, SwitchesEndWithTheMotorOffAndNoController) {
    struct Case {
        bool motor;
        std::int32_t angle;
        bool menu_shown;
    };
    // Motor on with the angle mode off shows the motor menu; angle mode on hides it; the motor off
    // hides it whatever the angle mode.
    for (const Case c : {Case{true, app::kFlagOff, true}, Case{true, app::kFlagOn, false},
                         Case{false, app::kFlagOff, false}}) {
        // A new window for each case, so no case starts from the state the previous one left.
        app::TFormStart window(station, State());
        // Hidden first, so a visible menu afterwards was shown by SwitchHints.
        window.Motorfunktionen->setVisible(false);
        interface.motor = c.motor;
        station.WinkelModus = c.angle;
        settings.auto_export = true;
        // A controller type is set before the switch, so the check below shows SwitchHints resets
        // it to none.
        app::Views().Motor1->SetControllerType(3);
        graph.buttons.clear();
        window.SwitchHints();
        EXPECT_EQ(window.Motorfunktionen->isVisible(), c.menu_shown) << c.motor << c.angle;
        // ToolButton 12 follows the motor checkbox alone.
        EXPECT_EQ(window.Hidden.ToolButton[12].Visible, c.motor);
        EXPECT_EQ(State().MotorOn, app::kFlagOff);
        EXPECT_EQ(app::Views().Motor1->ControllerType(), app::kNoMotorController);
        EXPECT_EQ(State().AutoExport, app::kFlagOn);
        EXPECT_FALSE(window.Toleranzkurven1->isVisible());
        // The same seven calls in the same order in each case; only ToolButton8 is switched on.
        EXPECT_EQ(graph.buttons,
                  (std::vector<std::string>{
                      "ToolButton2 off", "ToolButton4 off", "ToolButton21 off", "ToolButton1 off",
                      "ToolButton5 off", "ToolButton12 off", "ToolButton8 on"}));
    }
    // One right text per case, three cases.
    EXPECT_EQ(graph.right_texts, 3);
}

TEST_F(MainWindowAlone, TheCreationRegistersTheHotKeyAndForgetsTheTester) {
    // Records platform calls made while the window is created.
    testing_support::RecordingPlatformShell shell;
    State().PrueferName = "someone";
    app::TFormStart window(station, State());
    // The name set before the creation is cleared by it.
    EXPECT_EQ(State().PrueferName, "");
    EXPECT_FALSE(State().ExeDir.empty());
    // The program folder always ends in a slash.
    EXPECT_EQ(State().ExeDir.back(), '/');
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"RegisterHotKey 1 1 9"}));
    EXPECT_EQ(window.minimumHeight(), 500);
}

TEST(MainWindowTexts, TitleCaptionAndTesterItem) {
    EXPECT_EQ(app::ApplicationTitleText(), "VelmoraL   18.2L ");
    struct Case {
        const char* data_file;
        const char* caption;
    };
    // The last four characters of the file name are dropped: "/st/Data/standard.zeb" loses ".zeb",
    // "/st/Data/probe" loses "robe", "abcd" leaves nothing, and an empty name stays empty.
    for (const Case c :
         {Case{"/st/Data/standard.zeb", "Firm VelmoraL  18.2L * Data: /st/Data/standard"},
          // Four characters go whatever they are.
          Case{"/st/Data/probe", "Firm VelmoraL  18.2L * Data: /st/Data/p"},
          Case{"abcd", "Firm VelmoraL  18.2L * Data: "}, Case{"", "Firm VelmoraL  18.2L * Data: "}})
        EXPECT_EQ(app::MainWindowCaptionText("Firm", "Data", c.data_file), c.caption)
            << c.data_file;
    // The name is followed by five spaces: "Meier" gives ten characters.
    EXPECT_EQ(app::OperatorCaptionText("Meier"), "Meier     ");
}

TEST(MainWindowTexts, NavigatorHintsGoInFrontOfTheOldOnes) {
    app::ScopedAppState state;
    for (int entry = 403; entry <= 412; ++entry)
        State().UiTexts[entry] = "hint " + std::to_string(entry);
    const std::vector<std::string> hints = app::NavigatorHintsText(state.state(), {"old"});
    // Entries 403 to 412 give ten hints, then the one old hint: eleven in all.
    ASSERT_EQ(hints.size(), 11u);
    EXPECT_EQ(hints[0], "hint 403");
    EXPECT_EQ(hints[9], "hint 412");
    EXPECT_EQ(hints[10], "old");
}

TEST_F(MainWindowAlone, AWindowsNavigatorGetsItsHintsThroughTheMainWindow) {
    for (int entry = 403; entry <= 412; ++entry)
        State().UiTexts[entry] = "hint " + std::to_string(entry);
    ui::TDBNavigator navigator;
    // Without the main window a navigator keeps its hints.
    app::Views().FormStart->SetNavigatorHints(navigator);
    EXPECT_NE(navigator.Hint(ui::nbRefresh), "hint 412");
    app::TFormStart window(station, State());
    app::Views().FormStart = &window;
    app::Views().FormStart->SetNavigatorHints(navigator);
    // The first button gets entry 403 and the refresh button entry 412, the ten entries in order.
    EXPECT_EQ(navigator.Hint(ui::nbFirst), "hint 403");
    EXPECT_EQ(navigator.Hint(ui::nbRefresh), "hint 412");
}

}  // namespace
