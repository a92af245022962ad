// The interface settings: the switches of the flag string Reserve, the baud
// combo's indexes, the list of serial ports, and the interface window
// loading and storing them (showing it switches the second instrument off).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QSpinBox>
#include <string>
#include <vector>

#include "app/instruments/settings/baud_rates.h"
#include "app/instruments/settings/com_ports.h"
#include "app/instruments/settings/reserve_flags.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/motor/motor_driver_link.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/settings/com_dev_form.h"
#include "app/windows/views/window_views.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/qt_text.h"
#include "tests/app/instruments/station_bench.h"

namespace instruments_test {
namespace {

// ---- Reserve ---------------------------------------------------------------------------------

TEST(ReserveFlags, APositionReadsItsDigitAndAShortOrOddOneReadsZero) {
    struct Case {
        std::string reserve;
        int position;
        int digit;
    };
    // Worked: "0070000000" at 3 gives 7, so the digit's value is returned, not just on or off; at
    // 11 the ten-character string is too short and gives 0 while the eleven-character one gives 1;
    // 'x' and a blank give 0.
    const std::vector<Case> cases = {
        {"0010000000", 3, 1},   {"0070000000", 3, 7}, {"0000000010", 9, 1},
        {"00000000101", 11, 1}, {"", 3, 0},           {"00", 3, 0},
        {"0000000000", 11, 0},  {"00x", 3, 0},        {"00 ", 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::ReserveDigit(c.reserve, c.position), c.digit)
            << "'" << c.reserve << "' at " << c.position;
    }
}

TEST(ReserveFlags, SplicesWriteTheirPositionsAndLeaveEveryOtherCharacter) {
    // Distinct letters make any character written by mistake visible.
    const std::string reserve = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    std::string written = app::SpliceReserve(reserve, 3, true);
    written = app::SpliceReserve(written, 9, false);
    written = app::SpliceReserve(written, 11, true);
    // Position 3 turns 'C' into '1', 9 turns 'I' into '0' and 11 turns 'K' into '1'; every other
    // letter stays.
    EXPECT_EQ(written, "AB1DEFGH0J1LMNOPQRSTUVWXYZabcd");
    EXPECT_TRUE(app::ReserveOn(written, 3));
    EXPECT_FALSE(app::ReserveOn(written, 9));
    EXPECT_TRUE(app::ReserveOn(written, 11));
    // A string too short to reach the position is filled up to it, so the
    // switch reads back where it was written.
    EXPECT_EQ(app::SpliceReserve("11", 9, true), "110000001");
    EXPECT_TRUE(app::ReserveOn(app::SpliceReserve("", 11, true), 11));
    // The field's 30 characters are never exceeded.
    EXPECT_EQ(app::SpliceReserve(reserve, 30, true).size(), 30u);
}

// ---- Baud rates and the ports list
// ---------------------------------------------------------------

TEST(BaudRates, TheComboIndexNamesTheRate) {
    const auto items = app::BaudItems();
    // Ten rates, indexed as the baud combo lists them: 0 is 300, 5 is 9600, 9 is 115200.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], "300");
    EXPECT_EQ(items[5], "9600");
    EXPECT_EQ(items[6], "19200");
    EXPECT_EQ(items[9], "115200");
    EXPECT_EQ(app::BaudIndex(19200), 6);
    // A rate missing from the list, like 14400, and an empty text give no index and no rate.
    EXPECT_EQ(app::BaudIndex(14400), std::nullopt);
    EXPECT_EQ(app::BaudOfText("57600"), 57600);
    EXPECT_EQ(app::BaudOfText(""), std::nullopt);
}

TEST(ComPortsList, AvailableDevicesByTheirComNumbersAndTheUnnamedOnesByPath) {
    app::SerialDevices devices;
    devices.enumerated = {"/dev/ttyS0", "/dev/ttyS3", "/dev/ttyUSB0"};
    devices.opens = [](const std::string& path) { return path == "/dev/pts/9"; };
    const serial::PortOverrides overrides = {
        {5, "/dev/pts/9"}, {6, "/dev/pts/10"}, {7, "/dev/ttyUSB9"}};
    // Worked: ttyS0 and ttyS3 list as COM1 and COM4; override 5 opens and lists with its path; 6
    // and 7 neither open nor were enumerated, so both drop; ttyUSB0 has no number and lists by
    // path.
    EXPECT_EQ(app::ComPortsList(overrides, devices),
              (std::vector<std::string>{"COM1", "COM4", "COM5 = /dev/pts/9", "/dev/ttyUSB0"}));
    // A device named by a number counts once, under that number.
    devices.enumerated = {"/dev/ttyUSB0"};
    // ttyUSB0 is both enumerated and override 2, yet appears only once, as COM2.
    EXPECT_EQ(app::ComPortsList({{2, "/dev/ttyUSB0"}}, devices),
              (std::vector<std::string>{"COM2 = /dev/ttyUSB0"}));
}

// ---- The window
// ----------------------------------------------------------------------------------

class InterfaceWindow : public ::testing::Test, public StationBench {
  protected:
    // The window is built on the bench's model and the global state, and the destructor destroys
    // it explicitly.
    InterfaceWindow() { window = std::make_unique<app::TFormComDev>(model, app::State()); }
    ~InterfaceWindow() override { window.reset(); }

    std::string Reserve() { return Setting("Reserve").AsString(); }

    std::unique_ptr<app::TFormComDev> window;
};

TEST_F(InterfaceWindow, ShowingItSwitchesTheSecondInstrumentOff) {
    // Every position is '1' except 2; showing the window clears the second-instrument switch and
    // writes '0' at position 9 (index 8), all else unchanged.
    const std::string stored = "101111111111111111111111111111";
    StoreSetUp([&](auto& setup) { setup.FieldByName("Reserve")->SetAsString(stored); });
    window->Prepare();
    EXPECT_TRUE(window->UseCom2->isChecked());
    EXPECT_TRUE(window->MotorYN->isChecked());
    window->show();
    EXPECT_FALSE(window->UseCom2->isChecked());
    std::string expected = stored;
    expected[8] = '0';
    EXPECT_EQ(Reserve(), expected);
    // The motor switch is kept, but the motor flag stays off and no
    // controller is driven.
    EXPECT_EQ(app::State().MotorOn, app::kFlagOff);
    EXPECT_EQ(motor->ControllerType, app::kNoController);
    EXPECT_EQ(window->windowTitle(), "Schnittstellen und Geräte");
    window->hide();
}

TEST_F(InterfaceWindow, TheSwitchesGoToTheirPositionsAndComeBack) {
    const std::string stored = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    StoreSetUp([&](auto& setup) { setup.FieldByName("Reserve")->SetAsString(stored); });
    window->MotorYN->setChecked(true);
    window->UseCom2->setChecked(true);
    window->useMotorPos->setChecked(false);
    // Leaving the second-instrument switch stores all three: motor on at 3 ('C'), second
    // instrument on at 9 ('I'), motor position off at 11 ('K').
    window->UseCom2Exit();
    EXPECT_EQ(Reserve(), "AB1DEFGH1J0LMNOPQRSTUVWXYZabcd");
    window->MotorYN->setChecked(false);
    window->UseCom2->setChecked(false);
    window->useMotorPos->setChecked(true);
    // The widgets were set the other way first, so each must be read back from the string to pass.
    window->Prepare();
    EXPECT_TRUE(window->MotorYN->isChecked());
    EXPECT_TRUE(window->UseCom2->isChecked());
    EXPECT_FALSE(window->useMotorPos->isChecked());
    // Position 10 ('J') is not a digit: the path unit reads as mm.
    EXPECT_EQ(model.WinkelModus, app::kFlagOff);
    EXPECT_DOUBLE_EQ(window->JogStep, 10);
    // A '1' at position 10 switches to the angle unit and the jog step goes from 10 to 360.
    StoreSetUp([&](auto& setup) {
        setup.FieldByName("Reserve")->SetAsString("000000000100000000000000000000");
    });
    window->Prepare();
    EXPECT_NE(model.WinkelModus, app::kFlagOff);
    EXPECT_DOUBLE_EQ(window->JogStep, 360);
}

TEST_F(InterfaceWindow, TheBaudComboShowsTheStoredIndexAndStoresTheChosenOne) {
    StoreSetUp([](auto& setup) { setup.FieldByName("CodeBaud")->SetAsInteger(6); });
    window->Prepare();
    // Stored index 6 is shown as 19200, the combo's seventh rate.
    EXPECT_EQ(window->ComboBox1->currentText(), "19200");
    window->ComboBox1->setCurrentIndex(7);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted here.
    emit window->ComboBox1->activated(7);
    window->DataSave();
    EXPECT_EQ(Setting("CodeBaud").AsInteger(), 7);
    // The port opens at the rate the combo shows.
    window->InitCom();
    // Index 7 is 38400, the rate both the window and the opened port use.
    EXPECT_EQ(window->Baud1, 38400);
    EXPECT_EQ(port1->OpenedFraming().baud, 38400);
    EXPECT_EQ(app::State().ComError, app::kFlagOff);
    // The COM number's arrows store and post at once.
    window->Edit1->setValue(4);
    EXPECT_EQ(Setting("CodeCOM").AsInteger(), 4);
    EXPECT_EQ(Table("SetUpSt").State(), db::TDataSetState::dsBrowse);
}

TEST_F(InterfaceWindow, ABusyPortCancelsBothInstrumentsWithTheMessage) {
    port1->FailOpen("device busy");
    // Cleared first so the check below proves the failed open cancels the second instrument too.
    driver->Heidenhain2.CancelJob = false;
    window->Prepare();
    window->InitCom();
    // The one message is UI text 253 prefixed with "A: ".
    EXPECT_EQ(Messages(), std::vector<std::string>{"A: " + app::UiText(253)});
    EXPECT_EQ(app::State().ComError, app::kFlagOn);
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_TRUE(driver->Heidenhain2.CancelJob);
    // The group box stays enabled, so the settings can still be changed after the error.
    EXPECT_TRUE(window->GroupBox2->isEnabled());
}

TEST_F(InterfaceWindow, TheCorrectionFactorShowsForDevice85AndTheDeviceListCanBeOpenedUp) {
    window->show();
    // Before code 85 is stored the correction factor field is hidden; device 85 shows it read-only
    // until it is double-clicked.
    EXPECT_FALSE(window->DBEdit5->isVisible());
    window->hide();
    StoreSetUp([](auto& setup) { setup.FieldByName("CodeGeraet")->SetAsInteger(85); });
    window->show();
    EXPECT_TRUE(window->DBEdit5->isVisible());
    EXPECT_TRUE(window->DBEdit5->ReadOnly());
    window->DBEdit5DblClick();
    EXPECT_FALSE(window->DBEdit5->ReadOnly());
    window->hide();

    auto& devices = Table("GERLIST");
    // The device list starts filtered; double-clicking its label lifts the filter, so the count
    // can only stay or grow.
    const int filtered = devices.RecordCount();
    EXPECT_TRUE(devices.Filtered());
    window->Label8DblClick();
    EXPECT_FALSE(devices.Filtered());
    EXPECT_GE(devices.RecordCount(), filtered);

    // Choosing a device stores its code.
    devices.Locate("Code", rtl::Variant(std::int32_t{48}), 0);
    window->DBLookupComboBox4CloseUp();
    window->DataSave();
    EXPECT_EQ(Setting("CodeGeraet").AsInteger(), 48);
}

TEST_F(InterfaceWindow, ClickingTheChannelCaptionNamesTheFirstAndThirdChannel) {
    // Clicking the channel caption names the KanalY records in order: UI text 606, "Zweitwert", UI
    // text 99.
    window->Kanal1Click();
    auto& channels = Table("KanalY");
    channels.First();
    EXPECT_EQ(channels.FieldByName("Kanal")->AsString(), app::UiText(606));
    channels.Next();
    EXPECT_EQ(channels.FieldByName("Kanal")->AsString(), "Zweitwert");
    channels.Next();
    EXPECT_EQ(channels.FieldByName("Kanal")->AsString(), app::UiText(99));
}

TEST_F(InterfaceWindow, ThePlanEditorSeesTheSecondPortAndTheControllerType) {
    // The plan editor reaches the interface window and the motor through the views set here, so it
    // sees the switch and controller type as they change.
    app::ScopedWindowViews views;
    app::MotorDriverLink motor_view;
    app::Views().FormComDev = window.get();
    app::Views().Motor1 = &motor_view;
    app::TFMessArt editor{model, state};
    window->UseCom2->setChecked(true);
    motor->ControllerType = 4;
    EXPECT_TRUE(editor.SecondPort());
    EXPECT_EQ(editor.ControllerType(), 4);
    window->UseCom2->setChecked(false);
    EXPECT_FALSE(editor.SecondPort());
}

TEST_F(InterfaceWindow, ThePortsListShowsAPortGivenByItsPath) {
    // An empty file is given as COM 5's path; the ports list must show it as "COM5 = " followed by
    // that path.
    testing_support::WriteFile(dir.File("ttyFake"), "");
    driver->PortPaths[5] = dir.File("ttyFake");
    window->ToolButton29Click();
    // The button shows the list box inside the window.
    ASSERT_TRUE(window->ListBox1->isVisibleTo(window.get()));
    std::vector<std::string> entries;
    for (int i = 0; i < window->ListBox1->count(); ++i) {
        entries.push_back(window->ListBox1->item(i)->text().toStdString());
    }
    EXPECT_NE(std::find(entries.begin(), entries.end(), "COM5 = " + dir.File("ttyFake")),
              entries.end());
}

TEST_F(InterfaceWindow, AFactorThatIsNotAboveZeroKeepsTheWindowOpenWhileTheCorrectionIsOn) {
    // With Korr on and position 12 set ('1' at index 11), a factor of 0 refuses the close with a
    // message; after 1.5 is stored the close goes through.
    app::State().KorrOn = true;
    StoreSetUp([](auto& setup) {
        setup.FieldByName("Reserve")->SetAsString("000000000001000000000000000000");
        setup.FieldByName("Korrekturfaktor")->SetAsFloat(0);
    });
    window->show();
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Messages().back(), "Faktor muss >0 sein");
    StoreSetUp([](auto& setup) { setup.FieldByName("Korrekturfaktor")->SetAsFloat(1.5); });
    window->close();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace instruments_test
