// Setting up an instrument port by device code: every row of both set-up
// tables on the fake port, against what the station's instruments expect.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/base/settings/settings_file.h"
#include "app/instruments/device_tables.h"
#include "tests/app_model/instruments/driver_fixture.h"
#include "tests/support/platform/temp_dir.h"

namespace instruments_test {
namespace {

// One row of the expected set-up for a group of device codes on port 1 or 2. The same rows drive
// both the per-code check and the table-content check below.
struct PortSetupCase {
    int port;
    // Every code here must also appear in the matching app set-up table and nowhere else, as
    // TheTablesHoldExactlyTheseCodes checks.
    app::DeviceCodes codes;
    // Data bits, parity and stop bits as OpenedFraming().ToString() spells them, such as 8N1 or
    // 7E2.
    const char* framing;
    const char* trigger;  // nullptr: no trigger
    // The expected TriggerMode1 or TriggerMode2. It can differ from trigger: code 21 on port 1
    // arms a CR trigger while the mode stays false.
    bool armed;
    // Everything the set-up writes to the instrument's own port.
    const char* writes;
    // Fake milliseconds the set-up call takes, as measured by Elapsed.
    std::uint32_t waits;
    // When true, the port's first recorded operation must be dtr on.
    bool dtr_first = false;
    const char* writes_on_port1 = "";  // instrument 2's start through the torque head
};

// One line per group of codes that the instruments treat alike.
const std::vector<PortSetupCase>& PortSetupCases() {
    // Built once and shared by both tests. A code added to an app table without a row here, or a
    // row here without a table entry, fails TheTablesHoldExactlyTheseCodes.
    static const std::vector<PortSetupCase> cases = {
        {1, {22, 24, 32, 42, 48, 54, 56, 79, 91, 95}, "8N1", "\r", true, "", 0},
        {1, {43, 103}, "8N1", "\n", true, "sbl? 2\r", 0},
        {1, {83, 99}, "8N1", "m", true, "", 0},
        {1, {105}, "8N1", ":", true, "", 0},
        {1, {45, 51, 78, 89, 94, 96, 97, 98, 102, 104, 106}, "8N1", "\n", true, "", 0},
        {1,
         {1, 3, 4, 5, 6, 7, 10, 33, 34, 39, 40, 44, 46, 47, 52, 53, 59, 61, 101},
         "8N1",
         nullptr,
         false,
         "",
         0},
        {1, {8}, "7E2", "\n", true, "", 0},
        {1, {9, 86, 19}, "7E2", "\r", true, "", 0},
        {1, {11, 13, 16, 17, 27}, "8N1", "\r", true, "", 0},
        {1, {18, 31, 35, 58, 110, 1600, 1700, 2700}, "8N1", nullptr, false, "", 0},
        {1, {20, 5000}, "8N2", nullptr, false, "", 0},
        {1, {21}, "8N1", "\r", false, "", 1050},
        {1, {36, 38, 55, 69}, "8N1", "\r", true, "", 3050},
        {1, {23, 25}, "7O1", nullptr, false, "", 0},
        {1, {75, 76}, "7O1", "\n", true, "", 0},
        {1, {92}, "7O1", "\n", true, "H", 2},
        {1, {28, 29, 30, 60, 62, 800}, "7E2", nullptr, false, "", 0},
        {1, {41}, "8N1", nullptr, false, "sv!\r", 3150},
        {1, {50, 81, 8200}, "8N1", nullptr, false, "", 0, true},
        {1, {57}, "8N1", "\r", true, "I\r", 250},
        {1, {63}, "7E1", nullptr, false, "", 0},
        {1, {65, 67, 90}, "8N1", "\r", true, "", 0},
        {1, {66}, "8N1", "\n", true, "", 0},
        {1, {68}, "8N1", "\t", true, "", 0},
        {1, {71}, "8N1", nullptr, false, "", 3050},
        {1, {72}, "8N1", "\n", true, "", 3000},
        {1, {73}, "8N1", nullptr, false, "", 10},
        {1, {74}, "8N1", "d", true, "", 0},
        {1, {82}, "8E1", "\n", true, "", 0},
        {1, {84, 88}, "8N1", "\n", true, "", 3000},
        {1, {3800}, "8N1", nullptr, false, "", 3050},
        {1, {4200}, "8N1", nullptr, false, "sbl? 2\r", 210},
        {1, {5100}, "8N1", nullptr, false, "AOUT1\r", 0},
        {1, {7200}, "8N1", nullptr, false, "", 3050},

        {2, {10, 22, 24, 32, 42, 43, 48, 79, 91, 95}, "8N1", "\r", true, "", 0},
        {2, {56}, "8N1", "\r", true, "c", 10},
        {2, {45, 94, 96, 97, 98, 101}, "8N1", "\n", true, "", 0},
        {2, {78}, "8N1", "\n", true, "AOUT1\r", 0},
        {2,
         {1, 3, 4, 5, 6, 7, 33, 34, 39, 40, 44, 46, 47, 52, 53, 54, 59},
         "8N1",
         nullptr,
         false,
         "",
         0},
        {2, {61}, "8N1", nullptr, false, "m", 100},
        {2, {8}, "7E2", "\n", true, "", 0},
        {2, {9}, "7E2", "\r", true, "", 0},
        {2, {11, 13, 16, 17, 27, 80}, "8N1", "\r", true, "", 0},
        {2, {18, 31, 58}, "8N1", nullptr, false, "", 0},
        {2, {19}, "7E2", nullptr, false, "", 5},
        {2, {20, 5000}, "8N2", nullptr, false, "", 0},
        {2, {21}, "8N1", "\r", true, "", 1070, false, "?"},
        {2, {36, 38, 55}, "8N1", "\r", true, "c", 1060},
        {2, {28, 29, 30, 60}, "7E2", nullptr, false, "", 0},
        {2, {41}, "8N1", nullptr, false, "sv!\r", 3150},
        {2, {57}, "8N1", "\r", true, "I\r", 203},
        {2, {62, 86}, "7E2", "\r", true, "", 0},
        {2, {63}, "7E1", "\r", true, "", 0},
        {2, {65, 67, 69}, "8N1", "\r", true, "", 0},
        {2, {66}, "8N1", "\n", true, "", 0},
        {2, {68}, "8N1", "\t", true, "", 0},
        {2, {4200}, "8N1", nullptr, false, "sbl? 0\r", 200},
    };
    return cases;
}

// Each code runs on a fresh DriverBench, so no open port, trigger or flag is left over from
// another code.
TEST(PortSetup, EveryRowFramesOpensArmsAndStartsItsInstrument) {
    for (const PortSetupCase& expected : PortSetupCases()) {
        for (app::DeviceCode code : expected.codes) {
            SCOPED_TRACE("port " + std::to_string(expected.port) + " code " + std::to_string(code));
            DriverBench bench;
            auto& d = *bench.driver;
            testing_support::FakeSerialPort& port =
                expected.port == 1 ? *bench.port1 : *bench.port2;
            // Code 1 on port 1 is a row with no trigger and no writes. The record is then cleared
            // so that port 1 shows only what initcom2 sends there, such as the ? for code 21.
            if (expected.port == 2) {
                // Instrument 2's torque head start goes out through port 1.
                d.initcom(1, 3, 9600);
                bench.port1->ClearRecord();
            }
            // The lines the set-up reads and drops arrive shortly after it began.
            port.Feed("0\n", 205);
            port.Feed("1.0\r", expected.port == 2 && code == 57 ? 3 : 5);
            // These flags are set beforehand so the checks below can see the set-up clear
            // CancelJob, zero StarReplies for code 4200, and zero TurnCount for code 74 on port 1
            // and code 40 on port 2.
            CancelOf(d, expected.port) = true;
            d.StarReplies = 7;
            d.TurnCount = 3;

            // Measured in fake ms: code 41 on either port writes sv! with CR and takes 3150 ms,
            // while most rows take 0.
            std::uint32_t waited = bench.Elapsed([&] {
                if (expected.port == 1) {
                    // COM number 4 opens /dev/ttyS3; in ComNumbersMapToDevicesAndOverrides, 7
                    // opens /dev/ttyS6.
                    d.initcom(static_cast<std::uint16_t>(code), 4, 9600);
                } else {
                    d.initcom2(static_cast<std::uint16_t>(code), 4, 9600);
                }
            });

            EXPECT_EQ(port.OpenCount(), 1);
            EXPECT_EQ(port.PortName(), "/dev/ttyS3");
            EXPECT_EQ(port.OpenedFraming().ToString(), expected.framing);
            EXPECT_EQ(port.CurrentFraming().baud, 9600);
            EXPECT_FALSE(CancelOf(d, expected.port));
            EXPECT_EQ(port.Written(), expected.writes);
            // For port 1 this repeats the previous check; for port 2 it limits port 1 to what
            // instrument 2's start sends there.
            EXPECT_EQ(bench.port1->Written(),
                      expected.port == 2 ? expected.writes_on_port1 : expected.writes);
            EXPECT_EQ(waited, expected.waits);
            std::vector<std::string> triggers = port.ArmedTriggers();
            if (expected.trigger == nullptr) {
                EXPECT_TRUE(triggers.empty());
            } else {
                EXPECT_EQ(triggers, std::vector<std::string>{expected.trigger});
            }
            EXPECT_EQ(expected.port == 1 ? d.TriggerMode1 : d.TriggerMode2, expected.armed);
            EXPECT_EQ(expected.port == 1 ? d.DriverCode1 : d.DriverCode2, code);
            // Port1Opened or Port2Opened is -1 after every set-up in this table.
            EXPECT_EQ(expected.port == 1 ? d.Port1Opened : d.Port2Opened, -1);
            if (expected.dtr_first) {
                // DTR goes on before the framing is set.
                EXPECT_EQ(port.Ops().front().what, "dtr on");
            }
            if (code == 4200) {
                EXPECT_EQ(d.StarReplies, 0);
            }
            if ((code == 74 && expected.port == 1) || (code == 40 && expected.port == 2)) {
                EXPECT_EQ(d.TurnCount, 0);
            }
        }
    }
}

// Multisets keep duplicates, so a code listed twice on one side must be listed twice on the other;
// order does not matter.
TEST(PortSetup, TheTablesHoldExactlyTheseCodes) {
    for (int port : {1, 2}) {
        std::multiset<app::DeviceCode> in_table;
        for (const app::SetupRow& row : port == 1 ? app::Port1SetupTable() : app::Port2SetupTable())
            in_table.insert(row.codes.begin(), row.codes.end());
        std::multiset<app::DeviceCode> expected;
        for (const PortSetupCase& e : PortSetupCases()) {
            if (e.port == port) expected.insert(e.codes.begin(), e.codes.end());
        }
        EXPECT_EQ(in_table, expected) << "port " << port;
    }
}

// Codes 0, 2, 12, 26, 37, 64 and 6900 have no row. The port is not opened or touched, and
// CancelJob keeps whatever value it had: true on port 1, false on port 2.
TEST_F(DriverTest, ACodeWithoutARowLeavesThePortAlone) {
    for (std::uint16_t code : {0, 2, 12, 26, 37, 64, 6900}) {
        driver->Heidenhain1.CancelJob = true;
        driver->initcom(code, 2, 9600);
        EXPECT_EQ(port1->OpenCount(), 0) << code;
        EXPECT_TRUE(port1->Ops().empty()) << code;
        EXPECT_TRUE(driver->Heidenhain1.CancelJob) << code;
        EXPECT_EQ(driver->Port1Opened, -1);
        driver->Heidenhain2.CancelJob = false;
        driver->initcom2(code, 2, 9600);
        EXPECT_EQ(port2->OpenCount(), 0) << code;
        EXPECT_FALSE(driver->Heidenhain2.CancelJob) << code;
    }
}

// Code 3800 opens the port, sends a rate digit at 9600 and then switches the port: 19200 sends 1
// and 38400 sends 2.
TEST_F(DriverTest, Device3800SwitchesTheInstrumentToTheAskedRate) {
    driver->initcom(3800, 1, 19200);
    EXPECT_EQ(port1->Written(), "1");
    EXPECT_EQ(port1->CurrentFraming().baud, 19200);
    // It was told at 9600, after the port opened at its earlier rate.
    std::string ops = port1->OpsText();
    EXPECT_NE(ops.find("baud 9600\nput 1\nbaud 19200\n"), std::string::npos) << ops;

    // ONECancel5 ends the earlier set-up and ClearRecord empties the record, so the next Written()
    // holds only the new digit.
    driver->ONECancel5(3800, 1);
    port1->ClearRecord();
    driver->initcom(3800, 1, 38400);
    EXPECT_EQ(port1->Written(), "2");
    EXPECT_EQ(port1->CurrentFraming().baud, 38400);

    // Any other rate leaves the port's rate as it was.
    driver->ONECancel5(3800, 1);
    // 4800 is neither rate. The port stays at the 38400 of the previous set-up and never sees a
    // baud 4800 operation.
    driver->initcom(3800, 1, 4800);
    EXPECT_EQ(port1->CurrentFraming().baud, 38400);
    EXPECT_EQ(port1->OpsText().find("baud 4800"), std::string::npos);
}

TEST_F(DriverTest, ComNumbersMapToDevicesAndOverrides) {
    driver->initcom(1, 7, 9600);
    EXPECT_EQ(port1->PortName(), "/dev/ttyS6");
    driver->PortPaths[2] = "/dev/pts/9";
    driver->initcom2(1, 2, 9600);
    EXPECT_EQ(port2->PortName(), "/dev/pts/9");
}

// The [SerialPorts] section maps COM3 to /dev/pts/77. COM4 is empty, so port 4 falls back to
// /dev/ttyS3, and the COMx line names no number.
TEST_F(DriverTest, TheSettingsFileNamesDevicesForPortNumbers) {
    testing_support::TempDir folder;
    {
        std::ofstream ini(folder.File("userforms.ini"));
        ini << "[SerialPorts]\nCOM3=/dev/pts/77\nCOMx=/dev/null\nCOM4=\n[Settings]\nLogFile=0\n";
    }
    app::SetSettingsFile(app::State(), folder.path().string() + "/");
    driver->initcom(1, 3, 9600);
    EXPECT_EQ(port1->PortName(), "/dev/pts/77");
    driver->initcom2(1, 4, 9600);
    EXPECT_EQ(port2->PortName(), "/dev/ttyS3");
    // The driver's own mapping comes first.
    driver->PortPaths[3] = "/dev/pts/78";
    driver->initcom(1, 3, 9600);
    EXPECT_EQ(port1->PortName(), "/dev/pts/78");
}

// PortReady is true only after a set-up with a row. The port is opened anew when the mapped device
// name changes or the line is lost, and is otherwise kept open.
TEST_F(DriverTest, AnOpenPortIsOpenedAnewOnTheDeviceTheSettingsNameNow) {
    driver->PortPaths[1] = "/dev/pts/40";
    driver->initcom(22, 1, 9600);
    ASSERT_TRUE(driver->PortReady(1));
    // The same device: the open line is kept.
    driver->initcom(22, 1, 9600);
    EXPECT_EQ(port1->OpenCount(), 1);
    // The instrument came back under another name: the port follows it.
    driver->PortPaths[1] = "/dev/pts/41";
    driver->initcom(22, 1, 9600);
    // The old line is closed once before the new name is opened, giving two opens and one close.
    EXPECT_EQ(port1->OpenCount(), 2);
    EXPECT_EQ(port1->CloseCount(), 1);
    EXPECT_EQ(port1->PortName(), "/dev/pts/41");
    // A lost line is opened anew too, on the same name.
    port1->LoseLine();
    driver->initcom(22, 1, 9600);
    EXPECT_EQ(port1->OpenCount(), 3);
    EXPECT_TRUE(driver->PortReady(1));
    // A code without a set-up leaves the port as it was, and not ready.
    driver->initcom(2, 1, 9600);
    // Code 2 has no row, so the line stays open but PortReady turns false.
    EXPECT_TRUE(port1->IsOpen());
    EXPECT_FALSE(driver->PortReady(1));
}

// FailOpen makes the next open raise EPortError, which passes out of initcom and leaves the port
// closed.
TEST_F(DriverTest, APortThatCannotOpenRaisesOutOfTheSetUp) {
    port1->FailOpen("Cannot open port /dev/ttyS0: No such file or directory");
    EXPECT_THROW(driver->initcom(24, 1, 9600), serial::EPortError);
    EXPECT_FALSE(port1->IsOpen());
}

// With LogFileOn set and ExeDir pointing at a temporary folder, port 1's set-up starts logging and
// tracing on both ports and creates Taster1.LOG and dodereTRC.TXT there.
TEST_F(DriverTest, LoggingFollowsTheSettingsSwitch) {
    testing_support::TempDir folder;
    app::State().ExeDir = folder.path().string() + "/";
    app::State().LogFileOn = true;
    driver->initcom(24, 1, 9600);
    // A string is written through port 1 before the files are checked.
    driver->ApdComPort1().PutString("?");
    EXPECT_TRUE(std::filesystem::exists(folder.File("Taster1.LOG")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("dodereTRC.TXT")));
    EXPECT_TRUE(port1->Logging());
    EXPECT_TRUE(port1->Tracing());
    EXPECT_TRUE(port2->Logging());
    EXPECT_TRUE(port2->Tracing());
    // Switching LogFileOn off before port 2's set-up shows which of the two switches that set-up
    // touches.
    app::State().LogFileOn = false;
    driver->initcom2(24, 2, 9600);
    // Port 2's set-up switches only its trace.
    EXPECT_FALSE(port2->Tracing());
    EXPECT_TRUE(port2->Logging());
}

}  // namespace
}  // namespace instruments_test
