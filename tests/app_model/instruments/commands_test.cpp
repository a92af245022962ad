// The start, stop, zero, reset and cancel commands by device code: the bytes
// each sends and the time it waits, and what a cancelled instrument gets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app_model/instruments/driver_fixture.h"

namespace instruments_test {
namespace {

// Each value names one driver entry point, and RunCommand calls that entry point.
enum class Command { SendC, SendC2, StopC, Zero, Reset2, Max2, Value2 };

// Each row covers a set of device codes that share the same bytes and wait. For instrument 2's
// commands, writes is checked on port 2, otherwise on port 1. port1_writes is checked only when it
// is set.
struct CommandCase {
    Command command;
    app::DeviceCodes codes;
    const char* writes;  // on the instrument's port
    std::uint32_t waits;
    const char* port1_writes = nullptr;  // the torque head's sends from instrument 2's commands
};

const std::vector<CommandCase>& CommandCases() {
    // The literal is split after \x04 because a hex escape swallows following hex digits, and
    // "\x04d" would become a single character.
    static const std::vector<CommandCase> cases = {
        {Command::SendC, {21}, "\r?", 120},
        {Command::SendC, {36, 38, 55, 56}, "c", 10},
        {Command::SendC, {40, 74}, "", 0},
        {Command::SendC, {41}, "sv!\r", 100},
        {Command::SendC, {61}, "m", 100},
        {Command::SendC, {92}, "H", 2},
        {Command::SendC, {5100, 7800}, "AOUT1\r", 0},
        {Command::SendC,
         {5600},
         "c\x04"
         "d",
         2100},
        {Command::SendC, {6911}, "r", 20},
        {Command::SendC, {65000}, "c", 250},
        {Command::SendC, {1, 22, 43, 84, 6900}, "", 0},

        {Command::SendC2, {21}, "", 20, "?"},
        {Command::SendC2, {36, 38, 55, 56, 84}, "c", 10},
        {Command::SendC2, {40, 74}, "", 0},
        {Command::SendC2, {41}, "sv!\r", 100},
        {Command::SendC2, {51, 78}, "AOUT1\r", 0},
        {Command::SendC2, {61}, "m", 100},
        {Command::SendC2,
         {5600},
         "c\x04"
         "d",
         2100},
        {Command::SendC2, {6500}, "c", 250},
        {Command::SendC2, {69000}, "", 20, "r"},
        {Command::SendC2, {1, 92, 5100}, "", 0},

        {Command::StopC, {21}, "", 0},
        {Command::StopC, {36, 38, 55, 56, 84}, " ", 10},
        {Command::StopC, {41, 44}, "hv!\rfree!\r", 600},
        {Command::StopC, {51}, "AOUT00\r", 0},
        {Command::StopC, {92}, "F", 2},
        {Command::StopC, {5600}, "c", 0},
        {Command::StopC, {1, 22, 61}, "", 0},

        {Command::Zero, {21, 6900}, "z", 110},
        {Command::Zero, {22}, "\x05", 50},
        {Command::Zero, {36}, "zc", 30},     // then the start command of device 36
        {Command::Zero, {84, 88}, "z", 20},  // the start command of 84 and 88 sends nothing
        {Command::Zero, {51, 78}, "Z\r", 0},
        {Command::Zero, {60}, "Z", 50},
        {Command::Zero, {79}, "*00r\r", 10},
        {Command::Zero, {104}, "<<", 4},
        {Command::Zero, {1, 24}, "", 0},

        {Command::Reset2, {21}, "", 0},
        {Command::Reset2, {22, 32, 36}, "\x04", 500},
        {Command::Reset2, {41}, "null!\r", 600},
        {Command::Reset2, {1, 24}, "", 500},
        {Command::Max2, {22, 32}, "\x03", 1000},
        {Command::Max2, {1, 36}, "", 1000},
        {Command::Value2, {32}, "\x01", 0},
        {Command::Value2, {1, 22}, "", 0},
    };
    return cases;
}

// These commands talk to instrument 2, so the test feeds and reads port 2 for them.
bool OnPort2(Command command) {
    return command == Command::SendC2 || command == Command::Reset2 || command == Command::Max2 ||
           command == Command::Value2;
}

// SendC gets no device code and runs under whatever DriverCode1 holds. Every other command is
// passed the code of the row.
void RunCommand(app::TFormTaster5& d, Command command, app::DeviceCode code) {
    switch (command) {
        case Command::SendC:
            d.SendC(0, 0);
            break;
        case Command::SendC2:
            d.SendC2(code, 0);
            break;
        case Command::StopC:
            d.StopC();
            break;
        case Command::Zero:
            d.TasterZero(code, 0);
            break;
        case Command::Reset2:
            d.SendRESET2(code);
            break;
        case Command::Max2:
            d.GetMAXAFG2(code);
            break;
        case Command::Value2:
            d.CallValAFG2(code);
            break;
    }
}

TEST(Commands, EveryRowSendsItsBytesWithItsWaits) {
    for (const CommandCase& expected : CommandCases()) {
        for (app::DeviceCode code : expected.codes) {
            SCOPED_TRACE("command " + std::to_string(static_cast<int>(expected.command)) +
                         " code " + std::to_string(code));
            DriverBench bench;
            auto& d = *bench.driver;
            // Ports opened as for a plain instrument; the code under test is then in force.
            d.initcom(1, 1, 9600);
            d.initcom2(1, 2, 9600);
            d.DriverCode1 = static_cast<std::uint16_t>(code);
            // Clearing the records drops what initcom and initcom2 wrote, so only the command's
            // own bytes are compared.
            bench.port1->ClearRecord();
            bench.port2->ClearRecord();
            // The start of 65000 / 6500 reads two lines and drops them.
            (OnPort2(expected.command) ? bench.port2 : bench.port1)->Feed("1\n2\n", 1);
            // The value 5 shows whether a command resets TurnCount. Only SendC and SendC2 for
            // codes 40 and 74 set it to 0.
            d.TurnCount = 5;
            d.LastSecondValue = 9;

            // The measured wait is compared exactly with the row's wait.
            std::uint32_t waited = bench.Elapsed([&] { RunCommand(d, expected.command, code); });

            const auto& port = OnPort2(expected.command) ? *bench.port2 : *bench.port1;
            EXPECT_EQ(port.Written(), expected.writes);
            if (expected.port1_writes != nullptr) {
                EXPECT_EQ(bench.port1->Written(), expected.port1_writes);
            }
            EXPECT_EQ(waited, expected.waits);
            bool resets = (code == 40 || code == 74) && (expected.command == Command::SendC ||
                                                         expected.command == Command::SendC2);
            EXPECT_EQ(d.TurnCount, resets ? 0 : 5);
        }
    }
}

// With both instruments cancelled, none of the start, stop, reset or maximum commands writes
// anything, on either port.
TEST_F(DriverTest, ACancelledInstrumentGetsNoCommandButTheZerosThatAlwaysGo) {
    driver->initcom(1, 1, 9600);
    driver->initcom2(1, 2, 9600);
    driver->Heidenhain1.CancelJob = true;
    driver->Heidenhain2.CancelJob = true;
    port1->ClearRecord();
    port2->ClearRecord();
    for (std::uint16_t code : {21, 36, 41, 61, 5600}) {
        driver->DriverCode1 = code;
        driver->SendC(code, 1);
        driver->StopC();
        driver->SendC2(code, 2);
        driver->SendRESET2(code);
        driver->GetMAXAFG2(code);
    }
    EXPECT_EQ(port1->Written(), "");
    EXPECT_EQ(port2->Written(), "");
    // These zero commands go out in any case; their start command gives up by itself.
    for (std::uint16_t code : {22, 36, 60, 79, 104, 21, 51}) driver->TasterZero(code, 1);
    // These are the zero bytes of 22, 36, 60, 79 and 104 in order. Device 36 sends only "z"
    // because its start "c" gives up, while 21 and 51 send nothing here.
    EXPECT_EQ(port1->Written(), "\x05zZ*00r\r<<");
}

TEST_F(DriverTest, CancelEndsTheInstrumentWithOrWithoutItsStop) {
    driver->initcom(41, 1, 9600);
    port1->ClearRecord();
    driver->ONECancel5(41, 1);
    // Cancelling device 41 first sends its stop, then marks the instrument cancelled and closes
    // its port.
    EXPECT_EQ(port1->Written(), "hv!\rfree!\r");
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_FALSE(port1->IsOpen());

    // A second cancel sends nothing.
    port1->ClearRecord();
    // The instrument is already cancelled and its port closed, so nothing goes out.
    driver->ONECancel5(41, 1);
    EXPECT_EQ(port1->Written(), "");

    // Devices 37, 77 and 85 have no stop.
    driver->initcom(1, 1, 9600);
    driver->DriverCode1 = 37;
    port1->ClearRecord();
    driver->ONECancel5(37, 1);
    EXPECT_EQ(port1->Written(), "");
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_FALSE(port1->IsOpen());
}

TEST_F(DriverTest, ACancelWhoseStopCannotGoOutStillEndsTheInstrument) {
    driver->initcom(41, 1, 9600);
    // The line is lost, so the stop cannot be written. The cancel must still finish without
    // throwing.
    port1->LoseLine();
    EXPECT_NO_THROW(driver->ONECancel5(41, 1));
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_FALSE(port1->IsOpen());
}

TEST_F(DriverTest, InstrumentTwoGetsInstrumentOnesStop) {
    driver->initcom(41, 1, 9600);
    driver->initcom2(36, 2, 9600);
    port1->ClearRecord();
    port2->ClearRecord();
    // Instrument 1 is running device 41, so its stop goes out on port 1 while instrument 1 stays
    // open and not cancelled.
    driver->TWOCancel5(36, 2);
    // The stop of instrument 1's device goes out on port 1; instrument 2 gets nothing.
    EXPECT_EQ(port1->Written(), "hv!\rfree!\r");
    EXPECT_EQ(port2->Written(), "");
    EXPECT_TRUE(driver->Heidenhain2.CancelJob);
    EXPECT_FALSE(port2->IsOpen());
    EXPECT_FALSE(driver->Heidenhain1.CancelJob);
    EXPECT_TRUE(port1->IsOpen());

    // Not when instrument 1 is cancelled, nor for device 85.
    driver->ONECancel5(41, 1);
    // Port 2 is reopened so that the second cancel of instrument 2 can run again.
    driver->initcom2(36, 2, 9600);
    port1->ClearRecord();
    driver->TWOCancel5(36, 2);
    EXPECT_EQ(port1->Written(), "");
}

TEST_F(DriverTest, AStopPressedDuringALongWaitEndsItAtOnce) {
    driver->initcom(1, 1, 9600);
    driver->DriverCode1 = 5600;
    // The STOP comes after 100 ms. Device 5600's start normally sends "c\x04d" and waits 2100 ms
    // in all, but here it ends within 105 ms after "c".
    StopAfter(100);
    std::uint32_t waited = Elapsed([&] { driver->SendC(5600, 1); });
    // "c" went out; the 800 ms wait ended with the STOP, and nothing more was sent.
    EXPECT_EQ(port1->Written(), "c");
    EXPECT_LE(waited, 105u);
}

}  // namespace
}  // namespace instruments_test
