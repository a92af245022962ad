// The plan editor as a window (offscreen): browse and edit mode, what showing
// it loads, closing with and without refusals, the way out of a refusal the
// tester cannot correct, the damaged option string reported once, delete,
// new plans through the dialog, and the direction pictures.
//
// With TORVANE_SCREENSHOT_DIR set, the browse and edit views are saved there
// as PNG files (run under xvfb-run with QT_QPA_PLATFORM=xcb to look at them).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/state/firm_data.h"
#include "app/base/state/helpers.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/plans/new_plan_dialog.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/views/window_views.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_model.h"
#include "platform/widgets/db_lookup_combo_box.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/qt_text.h"
#include "tests/support/app/plan_fixture.h"
#include "tests/support/qt/qt_application.h"
#include "tests/support/qt/window_picture.h"

namespace {

using rtl::Variant;

class PlanEditorWindow : public testing_support::PlanFixture {
  protected:
    PlanEditorWindow() {
        app::InitFirmData(state());
        GoToPlan(1);
        editor = std::make_unique<app::TFMessArt>(model_, state());
        // A question the test did not answer is declined.
        dialogs.unscripted = rtl::TMessageAnswer::No;
        editor->resize(1100, 700);
    }
    ~PlanEditorWindow() override {
        dialogs.unscripted = rtl::TMessageAnswer::Yes;
        editor.reset();
    }

    void Show() {
        editor->show();
        QApplication::processEvents();
    }
    // Asks the window to close, as its close button does.
    void TryClose() {
        editor->close();
        QApplication::processEvents();
    }
    void Screenshot(const std::string& name) {
        QApplication::processEvents();
        testing_support::KeepPicture(editor->grab().toImage(), name);
    }
    bool TabShown(QWidget* tab) {
        return editor->PageControl1->isTabVisible(editor->PageControl1->indexOf(tab));
    }

    // The editor's plain messages, and its questions (warnings with Yes and
    // No), in order.
    std::vector<std::string> Messages() const {
        return dialogs.Texts(rtl::TMessageKind::Information);
    }
    std::vector<std::string> Questions() const { return dialogs.Texts(rtl::TMessageKind::Warning); }
    // The answers to the next questions: true for Yes.
    void Answer(std::initializer_list<bool> yes) {
        dialogs.answers.clear();
        for (bool y : yes)
            dialogs.answers.push_back(y ? rtl::TMessageAnswer::Yes : rtl::TMessageAnswer::No);
    }

    std::unique_ptr<app::TFMessArt> editor;
};

TEST_F(PlanEditorWindow, BrowseModeShowsThePlanListUsableAndThePlansFieldsNot) {
    AddPlan("Zugversuch", {30});
    Store(Steps(), {{"Speed", Variant(42)}});
    GoToPlan(1);
    editor->ForBrowse();
    Show();

    EXPECT_EQ(ui::FromQString(editor->windowTitle()), app::UiText(40));
    EXPECT_TRUE(editor->DBGrid1->isEnabled());
    EXPECT_TRUE(editor->DBNavigator->isEnabled());
    EXPECT_TRUE(editor->BitBtn1->isEnabled());
    EXPECT_TRUE(editor->BitBtn3->isEnabled());
    EXPECT_FALSE(editor->PanelRight->isEnabled());
    EXPECT_EQ(ui::FromQString(editor->DBText1->text()), "Kraftmessung Standard");
    EXPECT_EQ(ui::FromQString(editor->DBLookupComboBox2->Text()), "N");
    EXPECT_EQ(ui::FromQString(editor->BtBack->text()), app::UiText(667));
    EXPECT_EQ(ui::FromQString(editor->Label38->text()), app::UiText(684));
    // Only the Y tab, captioned with the Y type.
    EXPECT_TRUE(TabShown(editor->TabY1));
    EXPECT_FALSE(TabShown(editor->TabX));
    EXPECT_FALSE(TabShown(editor->TabY2));
    EXPECT_FALSE(TabShown(editor->TabOffset));
    EXPECT_EQ(ui::FromQString(
                  editor->PageControl1->tabText(editor->PageControl1->indexOf(editor->TabY1))),
              "Kraft");
    EXPECT_FALSE(editor->PanelStep->isVisible());
    EXPECT_FALSE(editor->PageControlLimits->isVisible());
    EXPECT_FALSE(editor->DBLookupComboBox1->isVisible());
    // Row 1 of the step, in the Y unit's format.
    EXPECT_EQ(Frame("RahmenNr").AsInteger(), 1);
    EXPECT_EQ(ui::FromQString(editor->DBEdit23->text()), "1000.00");
    EXPECT_EQ(ui::FromQString(editor->DBEdit26->text()), "Max");
    // Units and formats of the plan: N with 2 decimals over points with 0.
    EXPECT_EQ(editor->Label106, "[N]");
    EXPECT_EQ(editor->Label11, "[Pkt]");
    EXPECT_EQ(model_.FaktorY, 100);
    EXPECT_EQ(state().DezimalenY, 2);
    EXPECT_EQ(state().DezimalenX, 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(editor->DBGrid1->Model().rowCount(), 2);
    Screenshot("plan_editor_browse");

    // Moving to another plan loads its options.
    EXPECT_EQ(editor->Options().Edit5.Text, "1");
    ASSERT_TRUE(Plans().Locate("Bezeichnung", Variant("Zugversuch"), {}));
    QApplication::processEvents();
    EXPECT_EQ(editor->Options().Edit5.Text, "42");
    EXPECT_EQ(ui::FromQString(editor->DBText1->text()), "Zugversuch");
}

TEST_F(PlanEditorWindow, EditModeEnablesTheFieldsAndDisablesTheList) {
    editor->ForBrowse();
    Show();
    editor->BitBtn3->click();
    EXPECT_FALSE(editor->DBGrid1->isEnabled());
    EXPECT_FALSE(editor->DBNavigator->isEnabled());
    EXPECT_FALSE(editor->BitBtn1->isEnabled());
    EXPECT_FALSE(editor->BitBtn3->isEnabled());
    EXPECT_TRUE(editor->PanelRight->isEnabled());
    EXPECT_TRUE(editor->DBEdit22->isEnabled());
    Screenshot("plan_editor_edit");

    // The back button stores and closes.
    editor->DBEdit26->selectAll();
    QTest::keyClicks(editor->DBEdit26, QStringLiteral("Kraft max"));
    editor->BtBack->click();
    QApplication::processEvents();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Plan("Num1").AsFloat(), 40);
    EXPECT_EQ(Plan("Int2").AsInteger(), 1);
    EXPECT_EQ(Step("LabMax").AsString(), "Kraft max");
    EXPECT_EQ(Plans().State(), db::TDataSetState::dsBrowse);
    // Closing sets every control free again.
    EXPECT_TRUE(editor->DBGrid1->isEnabled());
}

TEST_F(PlanEditorWindow, ShowingMakesTheFrameRowActiveWithoutStoringIt) {
    // An X channel the filtered list does not show leaves plan and step
    // alone (editing the step would store the frame row).
    Store(Plans(), {{"X1kanalCode", Variant(1)}});
    GoToFrame(1);
    Store(Frames(), {{"Aktiv", Variant(false)}});
    editor->ForBrowse();
    Show();
    EXPECT_EQ(Frame("RahmenNr").AsInteger(), 1);
    EXPECT_TRUE(Frame("Aktiv").AsBoolean());
    EXPECT_EQ(Frames().State(), db::TDataSetState::dsEdit);
    EXPECT_EQ(RowsOf("PPFrames", "Code", Frame("Code").AsString(), {"Aktiv"}),
              std::vector<std::string>{"False"});
    // The channel list shows the point counter only.
    EXPECT_EQ(dm->Table("KanalX").Filter(), "code = 6");
    EXPECT_TRUE(dm->Table("KanalX").Filtered());
}

TEST_F(PlanEditorWindow, ARefusedCloseKeepsTheWindowOpenWithOneMessage) {
    GoToFrame(1);
    Store(Frames(), {{"OTOL", Variant(0.0)}});
    Frames().First();
    Store(Steps(), {{"Speed", Variant(500)}});
    editor->ForEdit();
    Show();
    TryClose();
    EXPECT_TRUE(editor->isVisible());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], app::UiText(572));
    EXPECT_EQ(Step("Speed").AsInteger(), 100);

    // Corrected, the window closes.
    Store(Frames(), {{"OTOL", Variant(10.0)}});
    TryClose();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(PlanEditorWindow, AMissingYTypeBlinksItsLookupAndLeavesItShown) {
    Store(Plans(), {{"YaxTypeCode", Variant(99)}});
    editor->ForEdit();
    Show();
    TryClose();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], app::UiText(447));
    EXPECT_TRUE(editor->isVisible());
    // Five times hidden and shown, 100 ms each, on the fake clock.
    EXPECT_GE(sleeper.TotalMilliseconds(), 1000u);
    EXPECT_TRUE(editor->DBLookupComboBox1->isVisible());
}

TEST_F(PlanEditorWindow, AStepWithoutSequenceModeCanBeLeftWithoutFurtherChanges) {
    Store(Steps(), {{"KraftModus", Variant(99)}});
    Store(Plans(), {{"MaxU", Variant(7.0)}});
    editor->ForEdit();
    Show();
    Answer({true});
    TryClose();
    EXPECT_FALSE(editor->isVisible());
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_EQ(Questions()[0], app::UiText(246) + "\n\n" + app::UiText(900));
    EXPECT_TRUE(Messages().empty());
    // The plan's Max limits of this close were dropped, nothing of the
    // second half stored.
    EXPECT_EQ(Plans().State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(Plan("MaxU").AsFloat(), 7);
    EXPECT_EQ(Plan("Num1").AsFloat(), 10);

    // Answered no, the editor stays open, as it always did.
    Show();
    Answer({false});
    TryClose();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(Questions().size(), 2u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(PlanEditorWindow, ADamagedOptionStringIsReportedOnceAndLoadsUpToTheDamage) {
    std::string options(80, '0');
    options[0] = '1';
    options[17] = 'x';
    Store(Plans(), {{"KurveNach", Variant(options)}});
    editor->Options().CheckMid.Checked = true;
    editor->Prepare();
    editor->Prepare();
    editor->ForBrowse();
    Show();
    editor->Prepare();
    ASSERT_EQ(Messages().size(), 2u);  // once before, once when the window was shown
    EXPECT_EQ(Messages()[0], Messages()[1]);
    EXPECT_NE(Messages()[0].find("Kraftmessung Standard"), std::string::npos);
    EXPECT_TRUE(editor->Options().WegNullen.Checked);
    EXPECT_TRUE(editor->Options().CheckMid.Checked);
}

TEST_F(PlanEditorWindow, DeleteAsksTwiceAndNeverTakesTheLastPlan) {
    editor->ForBrowse();
    Show();
    Answer({true, true});
    editor->ToolButton3->click();
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(Plans().RecordCount(), 1);

    const int other = AddPlan("Zugversuch", {30});
    Answer({true, false});
    editor->ToolButton3->click();
    ASSERT_EQ(Questions().size(), 2u);
    EXPECT_EQ(Questions()[0],
              app::UiText(450) + "\n\n" + app::UiText(451) + app::UiText(452) + app::UiText(453));
    EXPECT_EQ(Questions()[1], app::UiText(450) + "\n" + app::UiText(454));
    EXPECT_EQ(Plans().RecordCount(), 2);

    GoToPlan(other);
    Answer({true, true});
    editor->ToolButton3->click();
    EXPECT_EQ(Plans().RecordCount(), 1);
    EXPECT_TRUE(RowsOf("PPFrames", "PPCode", std::to_string(other), {"Code"}).empty());

    // An empty plan table asks nothing.
    Plans().Delete();
    ASSERT_EQ(Plans().RecordCount(), 0);
    dialogs.messages.clear();
    editor->ToolButton3->click();
    EXPECT_TRUE(Questions().empty());
}

TEST_F(PlanEditorWindow, TheNewButtonCopiesThePlanUnderTheTypedName) {
    editor->ForBrowse();
    Show();
    testing_support::WhenModalShows([this](QWidget* modal) {
        auto* dialog = qobject_cast<app::TFNeueMessart*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(ui::FromQString(dialog->windowTitle()), app::UiText(91));
        EXPECT_FALSE(dialog->Panel2->isVisible());
        // An empty name does nothing; a name in use says so.
        dialog->Panel1->click();
        EXPECT_TRUE(dialog->isVisible());
        dialog->Edit1->setText(QStringLiteral("Kraftmessung Standard"));
        dialog->Panel1->click();
        EXPECT_TRUE(dialog->isVisible());
        dialog->Edit1->setText(QStringLiteral("Kraftmessung Kopie"));
        dialog->Panel1->click();
    });
    editor->BitBtn1->click();
    ASSERT_EQ(Messages().size(), 1u) << Messages().back();
    EXPECT_EQ(Messages()[0], app::UiText(257));
    EXPECT_EQ(Plan("Bezeichnung").AsString(), "Kraftmessung Kopie");
    EXPECT_NE(Plan("Code").AsInteger(), 1);
    EXPECT_EQ(Steps().RecordCount(), 1);
    EXPECT_EQ(Frames().RecordCount(), 30);
    EXPECT_FALSE(editor->DBGrid1->isEnabled());  // edit mode on the new plan
    EXPECT_EQ(ui::FromQString(editor->DBText1->text()), "Kraftmessung Kopie");
    // The new plan got the editor's check-box options.
    EXPECT_EQ(Plan("KurveNach").AsString().substr(13, 2), "00");
}

TEST_F(PlanEditorWindow, AMissingDirectionPictureKeepsTheFlowGoing) {
    std::filesystem::remove(dir.path() / "r.bmp");
    app::ScopedWindowViews views;
    app::MotorDriverView motor;
    motor.SetControllerType(4);
    app::Views().Motor1 = &motor;
    model_.WinkelModus = app::kFlagOn;
    editor->SetWinklelMM();
    EXPECT_TRUE(editor->DirectionPicture1.isNull());
    EXPECT_FALSE(editor->DirectionPicture2.isNull());
    EXPECT_EQ(editor->Direction.DirectionItems,
              (std::vector<std::string>{app::UiText(438), app::UiText(439)}));
    EXPECT_EQ(editor->Direction.Label110, "[deg/s]");

    model_.WinkelModus = app::kFlagOff;
    motor.SetControllerType(1);
    editor->SetWinklelMM();
    EXPECT_FALSE(editor->DirectionPicture1.isNull());
    EXPECT_EQ(editor->Direction.DirectionItems,
              (std::vector<std::string>{app::UiText(280), app::UiText(281)}));
    EXPECT_FALSE(editor->Direction.ClockVisible);
    EXPECT_EQ(editor->Direction.Label110, app::InBrackets(app::UiText(622)));
}

TEST_F(PlanEditorWindow, CreatingTheEditorWritesTheTorqueHeadSectionBack) {
    const std::string settings = testing_support::ReadFile(state().IniFileName);
    EXPECT_NE(settings.find("[MCType]"), std::string::npos);
    EXPECT_NE(settings.find("Type=2"), std::string::npos);
    EXPECT_NE(settings.find("MCPlusGrad="), std::string::npos);
    // The overtravel it read is the station model's, for the run.
    EXPECT_DOUBLE_EQ(model_.MCPlusGrad, 2.0);
}

TEST_F(PlanEditorWindow, ASensorGoesIntoTheStationSettingsForAPortInUse) {
    zeb::TZEBTable& setup = dm->Table("SetUpSt");
    zeb::TZEBTable& sensors = dm->Table("Sensor");
    sensors.First();
    Store(sensors,
          {{"Kalibrierwert", Variant(1.25)}, {"Max. Wert", Variant(500.0)}, {"Kanal", Variant(2)}});
    Store(setup, {{"SensorMaxWert2", Variant(9.0)}});
    editor->WriteSensor(2);  // no second port
    EXPECT_EQ(setup.FieldByName("SensorMaxWert2")->AsFloat(), 9);
    editor->WriteSensor(3);
    editor->WriteSensor(1);
    EXPECT_EQ(setup.FieldByName("SensorMaxWert1")->AsFloat(), 500);
    EXPECT_EQ(setup.FieldByName("MaxKraft")->AsFloat(), 500);
    EXPECT_EQ(setup.FieldByName("Korrekturfaktor")->AsFloat(), 1.25);
    EXPECT_EQ(setup.FieldByName("SensorKanal1")->AsInteger(), 2);
    EXPECT_EQ(setup.FieldByName("Messgeraet")->AsString(),
              setup.FieldByName("LookSensorA")->DisplayText());
    // The interface window has a second instrument port in use.
    struct SecondPortInUse final : app::InterfaceWindowView {
        bool UseCom2Checked() const override { return true; }
    } interface;
    app::ScopedWindowViews views;
    app::Views().FormComDev = &interface;
    editor->WriteSensor(2);
    EXPECT_EQ(setup.FieldByName("SensorMaxWert2")->AsFloat(), 500);
}

}  // namespace
