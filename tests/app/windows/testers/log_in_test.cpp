// Testers and the log-in over the data module on a program folder of its
// own: what the choice writes into SetUpSt, the log-in dialog's keys and exit
// button, the tester editor's clean-up of a nameless tester, and the rights
// check.

#include "app/base/testers/log_in.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "app/base/data/data_module.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/rights.h"
#include "app/windows/testers/log_in_dialog.h"
#include "app/windows/testers/tester_editor.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/widgets/db_ctrl_grid.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/app/recording_dialogs.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/qt/qt_application.h"

namespace {

using app::State;

class Testers : public ::testing::Test {
  protected:
    Testers() {
        testing_support::CopyProgramFolder(dir.path());
        State().ExeDir = dir.path().string() + "/";
        app::SetSettingsFile(app::State(), State().ExeDir);
        dm = std::make_unique<app::TDM>(app::State());
        dm->DataModuleCreate();
        for (const auto& message : dialogs.messages) ADD_FAILURE() << message.text;
        // Tester 1 "Prüfer" is authored; two more, in name order between.
        for (const char* name : {"Albers", "Meier"}) {
            testers().Append();
            testers().FieldByName("Pruefer")->SetAsString(name);
            testers().FieldByName("Level")->SetAsInteger(1);
            testers().Post();
        }
    }

    zeb::TZEBTable& testers() { return dm->Table("PRUEFER"); }
    zeb::TZEBTable& setup() { return dm->Table("SetUpSt"); }
    std::int32_t SetUp(const char* field) { return setup().FieldByName(field)->AsInteger(); }
    std::string SetUpText(const char* field) { return setup().FieldByName(field)->AsString(); }
    void Go(const char* name) { ASSERT_TRUE(testers().Locate("Pruefer", rtl::Variant(name), 0)); }

    // The log-in shown modally and answered by `answer`; answers PrueferName.
    std::string LogIn(const std::function<void(app::TPasswordDlg&)>& answer) {
        app::TPasswordDlg dialog(state.state());
        testing_support::WhenModalShows([&](QWidget*) { answer(dialog); });
        dialog.exec();
        return State().PrueferName;
    }

    testing_support::TempDir dir;
    app::ScopedAppState state;
    testing_support::RecordingDialogs dialogs;
    std::unique_ptr<app::TDM> dm;
};

TEST_F(Testers, OkTakesTheNameOfTheLastActiveTesterAndStoresTheCurrentOne) {
    // SetUpSt names tester 1 ("Prüfer"); the current row is another one.
    Go("Meier");
    EXPECT_EQ(app::ApplyLogIn(setup(), testers()), rtl::Utf8ToAnsi("Prüfer"));
    EXPECT_EQ(setup().State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(SetUpText("ActiveUserName"), "Meier");
    EXPECT_EQ(SetUp("ActiveUserCode"), testers().FieldByName("Code")->AsInteger());

    // A click first makes the clicked tester the active one, so OK names it.
    Go("Albers");
    app::PickTester(setup(), testers());
    EXPECT_EQ(app::ApplyLogIn(setup(), testers()), "Albers");
}

TEST_F(Testers, AVanishedOrMissingTesterLogsNobodyIn) {
    setup().Edit();
    setup().FieldByName("ActiveUserCode")->SetAsInteger(77);
    setup().Post();
    testers().First();
    EXPECT_EQ(app::ApplyLogIn(setup(), testers()), "");
    EXPECT_EQ(SetUpText("ActiveUserName"), "Albers");

    while (!testers().IsEmpty()) testers().Delete();
    EXPECT_EQ(app::ApplyLogIn(setup(), testers()), "");
    EXPECT_EQ(SetUp("ActiveUserCode"), 0);
    EXPECT_EQ(SetUpText("ActiveUserName"), "");
    EXPECT_EQ(SetUp("ActiveLevel"), 0);
}

TEST_F(Testers, TheDialogOpensOnTheLastTesterAndAnswersItsKeys) {
    struct Case {
        Qt::Key key;
        std::string logged_in;
    };
    // Enter logs in the tester it opened on; every other key closes it
    // without a log-in.
    for (const Case& c : {Case{Qt::Key_Escape, ""}, Case{Qt::Key_A, ""}, Case{Qt::Key_Down, ""},
                          Case{Qt::Key_Return, rtl::Utf8ToAnsi("Prüfer")}}) {
        State().PrueferName.clear();
        Go("Albers");
        EXPECT_EQ(LogIn([&](app::TPasswordDlg& d) { QTest::keyClick(d.DBCtrlGrid1, c.key); }),
                  c.logged_in)
            << c.key;
    }
}

TEST_F(Testers, AClickLogsInTheTesterOfTheTileAndTheExitButtonQuits) {
    // Tiles in name order: Albers, Meier, Prüfer.
    EXPECT_EQ(LogIn([](app::TPasswordDlg& d) {
                  QTest::mouseClick(d.DBCtrlGrid1, Qt::LeftButton, {},
                                    d.DBCtrlGrid1->PanelRect(1).center());
              }),
              "Meier");
    EXPECT_EQ(SetUpText("ActiveUserName"), "Meier");
    EXPECT_EQ(LogIn([](app::TPasswordDlg& d) { d.dxButton2->click(); }), app::kQuitLogIn);
}

TEST_F(Testers, TheEditorDeletesATesterLeftWithoutName) {
    const int before = testers().RecordCount();
    app::TFormPruef editor(state.state());
    testing_support::WhenModalShows([&](QWidget*) {
        testers().Append();
        editor.close();
    });
    editor.exec();
    EXPECT_EQ(testers().RecordCount(), before);

    testing_support::WhenModalShows([&](QWidget*) {
        testers().Append();
        testers().FieldByName("Pruefer")->SetAsString("Neu");
        editor.BtBack->click();
    });
    editor.exec();
    EXPECT_EQ(testers().RecordCount(), before + 1);
    EXPECT_TRUE(testers().Locate("Pruefer", rtl::Variant("Neu"), 0));
}

TEST(Rights, EveryRightIsGranted) {
    for (int right = 1; right <= 12; ++right) EXPECT_TRUE(app::CheckRight(right));
}

}  // namespace
