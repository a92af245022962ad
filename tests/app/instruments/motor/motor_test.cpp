// The motor controller: the command sets of types 0 to 8, the driver over a
// fake port, what the driver does with the type the settings leave in force
// (99: nothing sent), "Motor.ini" written and read with every section, and
// the motor window on a pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QGroupBox>
#include <QPushButton>
#include <string>
#include <vector>

#include "app/instruments/motor/motor_connection.h"
#include "app/instruments/motor/motor_dialects.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/motor/motor_ini.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/motor/motor_form.h"
#include "platform/inifile/ini_file.h"
#include "tests/app/instruments/station_bench.h"

namespace instruments_test {
namespace {

using app::MotorOp;

// ---- Command sets
// --------------------------------------------------------------------------------

struct DialectCase {
    int type;
    MotorOp op;
    double value;
    // The texts expected, in the order they are sent; an empty list means that type sends nothing
    // for the operation.
    std::vector<std::string> texts;
};

// Builds the command texts for one operation from one fixed parameter set: 200 steps per mm,
// ministep 4, speed limit 1000, handling speed 120, channel "07" and speed step 3. Each expected
// text below follows from these numbers. For example, a relative move of 1.5 mm is 1.5 × 200 = 300
// steps.
std::vector<std::string> Texts(int type, MotorOp op, double value) {
    app::MotorParams params;
    params.steps_per_mm = 200;
    params.ministep = 4;
    params.speed_limit = 1000;
    params.handling_speed = 120;
    params.channel_text = "07";
    params.speed_step = 3;
    std::vector<std::string> texts;
    for (const app::MotorCommand& command : app::MotorCommands(type, op, value, params)) {
        texts.push_back(command.text);
    }
    return texts;
}

TEST(MotorDialects, EachTypeBuildsItsCommandTexts) {
    // Moves scale by the 200 steps per mm, so type 0 absolute -0.5 gives -100. Type 4 writes 200
    // as eight hex digits (000000C8) and -200 in two's complement (FFFFFF38), and its speed text
    // 0050 is the cap of 80. Type 6's speed of 500 would come out as 2000 and is cut to the limit
    // of 1000. Type 99, type 9 and an operation type 3 has no text for all give an empty list
    // rather than an error.
    const std::vector<DialectCase> cases = {
        {0, MotorOp::MoveRelative, 1.5, {":DR300"}},
        {0, MotorOp::MoveAbsolute, -0.5, {":DA-100"}},
        {0, MotorOp::Zero, 0, {":PS 0"}},
        {0, MotorOp::Status, 0, {":MS"}},
        {1, MotorOp::MoveRelative, 1.5, {"+300"}},
        {1, MotorOp::MoveRelative, -1.5, {"-300"}},
        {1, MotorOp::MoveAbsolute, 2, {"R400"}},
        {1, MotorOp::GoZero, 0, {"R0"}},
        {1, MotorOp::Speed, 2, {"V 20"}},         // 8 raised to 20
        {1, MotorOp::Speed, 10000, {"V 20000"}},  // 40000 lowered to 20000
        {1, MotorOp::Zero, 0, {"o", "o"}},
        {1, MotorOp::Inputs, 0, {"A129"}},
        {1, MotorOp::Stop, 0, {"\x1B"}},
        {1, MotorOp::LimitOpener, 0, {"l1", "S"}},
        {2, MotorOp::MoveRelative, 1, {"\x91"}},
        {2, MotorOp::MoveRelative, -1, {"\x92"}},
        {2, MotorOp::Speed, 100, {"\x01\xFF", std::string("\x02\xFF", 2)}},
        {2, MotorOp::Reset, 0, {"\xFF"}},
        {3, MotorOp::MoveRelative, 1, {"7"}},
        {3, MotorOp::MoveRelative, -1, {"3"}},
        {3, MotorOp::Stop, 0, {"S"}},
        {4, MotorOp::MoveRelative, 1, {"[1FR000000C8]"}},
        {4, MotorOp::MoveRelative, -1, {"[1FRFFFFFF38]"}},
        {4, MotorOp::GoZero, 0, {"[1FA00000000]"}},
        {4, MotorOp::Speed, 100, {"[1VP0050]"}},  // at most 80
        {4, MotorOp::Accel, 12, {"[1AP000C]"}},
        {4,
         MotorOp::Start,
         0,
         {"\x12"
          "07"}},
        {5, MotorOp::MoveRelative, -1, {"d1", "s200", "A"}},
        {5, MotorOp::Speed, 1, {"o60"}},
        {5, MotorOp::Speed, 100, {"o3300"}},
        {5, MotorOp::Mode, 6, {"!6"}},
        {5, MotorOp::Status, 0, {"$"}},
        {6, MotorOp::MoveAbsolute, 1, {"smmva 200", "smgo"}},
        {6, MotorOp::Speed, 500, {"smssp 1000"}},  // 2000 lowered to the limit
        {6, MotorOp::ManualOn, 0, {"manEn 1"}},
        {6, MotorOp::LimitCloser, 0, {"stopinv 0", "smstore"}},
        {6, MotorOp::Door, 0, {"getDS"}},
        {7, MotorOp::MoveRelative, 1, {"MR=200"}},
        {7, MotorOp::GoZero, 0, {"MA=0"}},
        {7, MotorOp::Status, 0, {"PR MV"}},
        {8, MotorOp::MoveRelative, 1, {"CLRE", "MREL200"}},
        {8, MotorOp::Speed, 3, {"VEND33"}},  // 1 raised to 33
        {8, MotorOp::Stop, 0, {"STOP", "VEND40"}},
        {8, MotorOp::Start, 0, {"ILIM3000"}},
        {99, MotorOp::MoveRelative, 1, {}},
        {99, MotorOp::Stop, 0, {}},
        {9, MotorOp::Speed, 1, {}},
        {3, MotorOp::Zero, 0, {}},
    };
    // The table has no names, so the streamed type, operation and value are what identify a
    // failing case.
    for (const DialectCase& c : cases) {
        EXPECT_EQ(Texts(c.type, c.op, c.value), c.texts)
            << "type " << c.type << " op " << static_cast<int>(c.op) << " value " << c.value;
    }
    // Type 8 lets the controller clear its errors before the move.
    EXPECT_EQ(app::MotorCommands(8, MotorOp::MoveRelative, 1, {})[0].wait_after_ms, 200);
}

// Framing: type 1 ends a line with a carriage return, type 5 also prefixes "#1", type 2 sends its
// bytes unchanged, and type 99 sends nothing. Baud: type 5 falls back to 19200 on empty text, type
// 6 reads "115" as 115200, and type 99 has none. Positions divide steps by steps per mm: 400 / 200
// = 2 and -200 / 200 = -1. A reply that cannot be parsed gives no value.
TEST(MotorDialects, LinesPortsAndReplies) {
    EXPECT_EQ(app::FrameMotorLine(1, "R0").bytes, "R0\r");
    EXPECT_EQ(app::FrameMotorLine(5, "c").bytes, "#1c\r");
    EXPECT_EQ(app::FrameMotorLine(2, "\x91").bytes, "\x91");
    EXPECT_FALSE(app::FrameMotorLine(99, "R0").sends);
    EXPECT_EQ(app::MotorBaud(5, ""), 19200);
    EXPECT_EQ(app::MotorBaud(5, "38400"), 38400);
    EXPECT_EQ(app::MotorBaud(6, "115"), 115200);
    EXPECT_EQ(app::MotorBaud(99, "9600"), std::nullopt);
    EXPECT_EQ(app::MotorTrigger(4), "]");
    EXPECT_EQ(app::MotorTrigger(99), std::nullopt);
    EXPECT_TRUE(app::MotorMoveEnded(0, "Y", ""));
    EXPECT_FALSE(app::MotorMoveEnded(1, "1", ""));
    EXPECT_TRUE(app::MotorMoveEnded(5, "1", "5"));
    auto at = app::ParseMotorPosition(6, "400;12.5", 200);
    ASSERT_TRUE(at);
    EXPECT_DOUBLE_EQ(at->position, 2);
    EXPECT_DOUBLE_EQ(*at->force, 12.5);
    EXPECT_DOUBLE_EQ(app::ParseMotorPosition(4, "!FFFFFF38]", 200)->position, -1);
    EXPECT_FALSE(app::ParseMotorPosition(1, "x", 200));
}

// ---- The driver
// ----------------------------------------------------------------------------------

class MotorDriver : public ::testing::Test, public StationBench {
  protected:
    // Measures how many fake-clock ticks an action takes, so waits are checked without real time
    // passing. The unsigned difference of the two readings stays correct even if the counter
    // wraps.
    std::uint32_t Elapsed(const std::function<void()>& action) {
        const std::uint32_t start = fakes.clock.TickCount();
        action();
        return fakes.clock.TickCount() - start;
    }
    // Opens the controller on port 3 as in use and not aborted. StepsPerMM is cleared to 0 first,
    // so a test can see what opening puts there: 20 without a controller.
    void Connect(std::int32_t type) {
        motor->ControllerType = type;
        motor->MotorInUse = true;
        motor->MotorAbort = false;
        motor->StepsPerMM = 0;
        motor->MotorOpen(3);
    }
};

TEST_F(MotorDriver, WithoutAControllerEveryOperationKeepsItsWaitsAndSendsNothing) {
    Connect(app::kNoController);
    // Without a controller the port still opens, but no reply terminator is armed.
    EXPECT_TRUE(motor_port->IsOpen());
    EXPECT_DOUBLE_EQ(motor->StepsPerMM, 20);
    EXPECT_TRUE(motor_port->ArmedTriggers().empty());
    // The waits are kept even though nothing is sent: 100 ticks for the move to A, 2 for a line.
    EXPECT_EQ(Elapsed([&] { motor->MotorGoANoAM(5); }), 100u);
    EXPECT_EQ(Elapsed([&] { motor->MotorSendLine("R0"); }), 2u);
    motor->MotorGoR(1);
    motor->SetSpeed(50);
    motor->motorBreak();
    motor->motorGoZero();
    motor->MotorAfterMove();
    motor->DoorCheck = true;
    EXPECT_FALSE(motor->GetDoorStatus());
    double position = 7;
    double force = 8;
    bool changed = false;
    // With no controller the reading leaves position and force at the 7 and 8 put in. Together
    // with the empty written record this shows no query went out.
    motor->TT3GetVal(99, position, changed, force);
    EXPECT_EQ(position, 7);
    EXPECT_EQ(force, 8);
    EXPECT_TRUE(motor->MotorTriggerMode);
    EXPECT_EQ(motor_port->Written(), "");
    // StoPCom both sets MotorAbort and closes the port.
    motor->StoPCom();
    EXPECT_TRUE(motor->MotorAbort);
    EXPECT_FALSE(motor_port->IsOpen());
}

TEST_F(MotorDriver, AControllerTypeSpeaksItsCommandSetAndWaitsForItsReplies) {
    Connect(1);
    // Type 1 arms a newline as the terminator that ends each reply.
    EXPECT_EQ(motor_port->ArmedTriggers(), std::vector<std::string>{"\n"});
    motor->StepsPerMM = 200;
    // Replies come after the send and its pause (the trigger is off meanwhile).
    motor_port->RespondTo("^\r", {"1\n", "0\n"}, 40);
    motor->MotorGoR(1.5);
    EXPECT_EQ(motor_port->Written(), "+300\r^\r^\r");
    motor_port->ClearRecord();
    motor_port->RespondTo("Z\r", {"400\n"}, 40);
    double position = 0;
    double force = -1;
    bool changed = false;
    // The "Z\r" query's reply of 400 steps at 200 steps per mm gives position 2 and marks it
    // changed. Type 1 reports no force, so force keeps its -1.
    motor->TT3GetVal(1, position, changed, force);
    EXPECT_DOUBLE_EQ(position, 2);
    EXPECT_TRUE(changed);
    EXPECT_EQ(force, -1);
    // MotorAbort ends a wait for a reply that does not come.
    motor_port->ClearResponses();
    // With the responses cleared no reply ever comes. Only this hook can end MotorAfterMove's
    // wait, by setting MotorAbort once the fake clock passes 5000 ticks.
    pump.on_pass = [&] {
        if (fakes.clock.TickCount() > 5000) motor->MotorAbort = true;
    };
    motor->MotorAfterMove();
    EXPECT_TRUE(motor->MotorAbort);
}

TEST_F(MotorDriver, APortThatDoesNotOpenMarksTheMotorNotInUse) {
    // A failed open shows text 263, marks the motor not in use, sets MotorAbort and raises the
    // shared ComError flag.
    motor_port->FailOpen("busy");
    Connect(app::kNoController);
    EXPECT_EQ(Messages(), std::vector<std::string>{app::UiText(263)});
    EXPECT_FALSE(motor->MotorInUse);
    EXPECT_TRUE(motor->MotorAbort);
    EXPECT_EQ(app::State().ComError, app::kFlagOn);
    // Not in use: opening does nothing.
    motor_port->FailOpen("");
    motor->MotorOpen(3);
    EXPECT_FALSE(motor_port->IsOpen());
}

// ---- Motor.ini ---------------------------------------------------------------------------------

class MotorIni : public ::testing::Test {
  protected:
    // Each test gets its own temporary folder and app state, so the Motor.ini it writes stays
    // apart from other tests.
    testing_support::TempDir dir;
    app::ScopedAppState state;
    std::string Path() { return dir.File("Motor.ini"); }
};

TEST_F(MotorIni, EverySectionRoundTripsAndFloatsAreWrittenWithAPointUnderEveryLocale) {
    app::TMotorIni written;
    written.JoystickSpeed = "B 12 80";
    written.MicrostepResolution = "D 8";
    written.Current = "Y 10 15";
    written.Ramps = "K 2 20";
    written.ModeText = "H 1";
    written.IniStepPerMy = 400;
    written.SpeedPer1MMmin = 12.125;
    written.PunkteAmEnde = 3;
    written.MotorBaudText = "19200";
    written.EndSpeedText = "1500";
    written.EndDirectionText = "-";
    written.MotorComNumber = 4;
    written.PositionA = 2.5;
    written.PositionB = -7.75;
    written.AutoReferenceRun = true;
    written.Microstep = 0.0025;
    written.ChannelText = "05";
    {
        // The file is written under the German settings, whose decimal separator is a comma. The
        // expected lines therefore prove that floats go out with a point anyway. The scope ends
        // before reading.
        rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
        // 99 and 120 land in the [Motor] section as Typ and HandlingSpeed, as the expected lines
        // show.
        app::WriteMotorIni(Path(), written, 99, 120);
    }
    const std::string text = testing_support::ReadFile(Path());
    // These are substring checks, so section order and other keys are free. A failure prints the
    // whole file.
    for (const char* line :
         {"[Setup]", "Joystickgeschwindigkeit=B 12 80",
          "Microstepauflösung / Systemgeschwindigkeit=D 8", "[Motor]", "Typ=99",
          "HandlingSpeed=120", "SpeedPer1MMmin=12.125", "[Endposition]", "[Schnittstelle am PC]",
          "Com=4", "[Referenzpunkt]", "PositionB=-7.75",
          "[Referenzfahrt automatisch nach dem Programmstart]", "Schalter=1",
          "[der kleinste Schritt in mm]", "Microstep=0.0025", "[DA58]", "Kanal=05"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Every field is read back under both settings, showing that reading does not depend on the
    // decimal separator either.
    for (const auto& format : {rtl::FormatSettings::English(), rtl::FormatSettings::German()}) {
        rtl::ScopedFormatSettings scoped(format);
        app::TMotorIni read;
        app::ReadMotorIni(Path(), read);
        EXPECT_EQ(read.JoystickSpeed, written.JoystickSpeed);
        EXPECT_EQ(read.MicrostepResolution, written.MicrostepResolution);
        EXPECT_EQ(read.Current, written.Current);
        EXPECT_EQ(read.Ramps, written.Ramps);
        EXPECT_EQ(read.ModeText, written.ModeText);
        EXPECT_EQ(read.IniStepPerMy, 400);
        EXPECT_DOUBLE_EQ(read.SpeedPer1MMmin, 12.125);
        EXPECT_EQ(read.PunkteAmEnde, 3);
        EXPECT_EQ(read.MotorBaudText, "19200");
        EXPECT_EQ(read.EndSpeedText, "1500");
        EXPECT_EQ(read.EndDirectionText, "-");
        EXPECT_EQ(read.MotorComNumber, 4);
        EXPECT_DOUBLE_EQ(read.PositionA, 2.5);
        EXPECT_DOUBLE_EQ(read.PositionB, -7.75);
        EXPECT_TRUE(read.AutoReferenceRun);
        EXPECT_DOUBLE_EQ(read.Microstep, 0.0025);
        EXPECT_EQ(read.ChannelText, "05");
    }
    // A file an older build wrote with a station's decimal comma reads the
    // same under either locale.
    testing_support::WriteFile(Path(), "[Referenzpunkt]\nPositionB=-7,75\n");
    for (const auto& format : {rtl::FormatSettings::English(), rtl::FormatSettings::German()}) {
        rtl::ScopedFormatSettings scoped(format);
        app::TMotorIni read;
        app::ReadMotorIni(Path(), read);
        EXPECT_DOUBLE_EQ(read.PositionB, -7.75);
    }
}

TEST_F(MotorIni, AMissingFileIsCreatedWithTheDefaultsAndAnyOtherSwitchTextIsOn) {
    // A fresh station has no Motor.ini beside the program. Reading creates it with the defaults
    // checked below and loads them into the motor's Ini.
    StationBench station;
    app::ReadMotorIniBeside(*station.motor);
    const std::string path = app::State().ExeDir + "Motor.ini";
    const ini::TMemIniFile file(path);
    EXPECT_EQ(file.ReadString("Setup", "Joystickgeschwindigkeit", ""), "B 10 70");
    EXPECT_EQ(file.ReadString("Schnittstelle am PC", "Com", ""), "1");
    EXPECT_EQ(file.ReadString("Motor", "StepPerMy", ""), "200");
    EXPECT_EQ(file.ReadString("Motor", "MotorBaud", ""), "9600");
    EXPECT_EQ(file.ReadString("der kleinste Schritt in mm", "Microstep", ""), "0.005");
    EXPECT_EQ(file.ReadString("Referenzfahrt automatisch nach dem Programmstart", "Schalter", ""),
              "0");
    EXPECT_EQ(station.motor->Ini.JoystickSpeed, "B 10 70");

    ini::TMemIniFile edit(path);
    // The switch text "x" reads as on, and writing the settings back turns it into "1".
    edit.WriteString("Referenzfahrt automatisch nach dem Programmstart", "Schalter", "x");
    edit.UpdateFile();
    app::ReadMotorIniBeside(*station.motor);
    EXPECT_TRUE(station.motor->Ini.AutoReferenceRun);
    app::WriteMotorIniBeside(*station.motor);
    EXPECT_EQ(ini::TMemIniFile(path).ReadString("Referenzfahrt automatisch nach dem Programmstart",
                                                "Schalter", ""),
              "1");
}

// ---- The motor window
// ----------------------------------------------------------------------------

TEST_F(MotorDriver, AJogPressedWhileAnotherIsHandledDoesNothing) {
    app::TFormMotor window(model, app::State());
    Connect(1);
    motor->Connected = true;
    motor->HandlingSpeed = 100;
    motor->StepsPerMM = 10;
    motor_port->ClearRecord();
    bool pressed = false;
    // The hook runs during the first jog's waits. It presses the other jog once while JogBusy is
    // set; that press must leave its button shown and add nothing to the port.
    pump.on_pass = [&] {
        if (pressed || !window.JogBusy) return;
        pressed = true;
        window.BitBtn4Click();
        EXPECT_FALSE(window.BitBtn4->isHidden());
    };
    window.BitBtn7Click();
    EXPECT_TRUE(pressed);
    // Only the first jog's speed and move reach the port, and the window is free again afterwards.
    EXPECT_EQ(motor_port->Written(), "V 100\r+100\r");
    EXPECT_FALSE(window.JogBusy);
    EXPECT_FALSE(window.BitBtn7->isHidden());
}

// A pseudo-terminal whose far end the test reads.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        // The master is opened non-blocking so Received can poll it, and O_NOCTTY keeps it from
        // becoming the test's controlling terminal. The path stays empty when any step fails,
        // which the tests check before use.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            path_ = ptsname(master_);
        }
    }
    ~PseudoTerminal() {
        if (master_ >= 0) close(master_);
    }
    const std::string& Path() const { return path_; }
    // Everything the far end received so far.
    std::string Received() {
        std::string bytes;
        char buffer[256];
        for (;;) {
            // Reading stops once 50 ms pass without data or read returns nothing or an error. A
            // far end that received nothing gives an empty string after one timeout.
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) break;
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

  private:
    int master_ = -1;
    std::string path_;
};

class MotorWindowOnATerminal : public ::testing::Test, public StationBench {
  protected:
    // Real ports make the motor open the pseudo-terminal's path as an actual serial device.
    MotorWindowOnATerminal() : StationBench(Ports::Real) {}
};

TEST_F(MotorWindowOnATerminal, OpensItsPortAndSendsNothingWithoutAController) {
    PseudoTerminal terminal;
    ASSERT_FALSE(terminal.Path().empty());
    // Port 7 maps to the terminal, and the setup's MotorCom selects port 7.
    motor->PortPaths[7] = terminal.Path();
    StoreSetUp([](auto& setup) { setup.FieldByName("MotorCom")->SetAsInteger(7); });
    motor->ControllerType = app::kNoController;
    app::TFormMotor window(model, app::State());
    window.show();
    window.FormCreate();
    window.ButtonInitClick();
    EXPECT_TRUE(motor->Connected);
    EXPECT_TRUE(motor->FTApdComPort().IsOpen());
    EXPECT_EQ(motor->FTApdComPort().PortName(), terminal.Path());
    EXPECT_TRUE(window.GroupBox1->isEnabled());
    EXPECT_EQ(model.MotorKraft, app::kForceFromInstruments);
    // Every jog and the stop button are clicked with no controller, and the far end must still
    // receive nothing.
    for (QPushButton* jog : {window.BitBtn1, window.BitBtn2, window.BitBtn3, window.BitBtn4,
                             window.BitBtn5, window.BitBtn6, window.BitBtn7, window.BitBtn8,
                             window.BitBtn9, window.BitBtn10, window.BitBtnStop}) {
        jog->click();
    }
    window.ButtonCancelClick();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(motor->MotorAbort);
    EXPECT_FALSE(motor->FTApdComPort().IsOpen());
    EXPECT_EQ(terminal.Received(), "");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MotorWindowOnATerminal, ConnectingAfterAnInstrumentErrorClosesTheWindowAtOnce) {
    PseudoTerminal terminal;
    motor->PortPaths[7] = terminal.Path();
    StoreSetUp([](auto& setup) { setup.FieldByName("MotorCom")->SetAsInteger(7); });
    app::TFormMotor window(model, app::State());
    window.show();
    // With ComError already on, connecting closes the window at once and leaves the motor
    // unconnected and aborted.
    app::State().ComError = app::kFlagOn;
    window.ButtonInitClick();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(motor->Connected);
    EXPECT_TRUE(motor->MotorAbort);
}

}  // namespace
}  // namespace instruments_test
