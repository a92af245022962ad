// Trigger lines: the character filter of each port by device code, and the
// handing out of complete lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/instruments/device_tables.h"
#include "tests/app_model/instruments/driver_fixture.h"

namespace instruments_test {
namespace {

// What the filter makes of a character: the stored character, or '~' for dropped.
char Filtered(int port, app::DeviceCode code, char c, char separator = ',') {
    app::FilteredChar f = app::FilterTriggerChar(port, code, c, separator);
    return f.stored ? f.c : '~';
}

// The next line port 1's wait hands out.
std::string NextLine(app::TFormTaster5& driver) {
    std::string line;
    driver.LoopforVal(line);
    return line;
}

struct FilterCase {
    int port;
    app::DeviceCodes codes;
    char in;
    char out;  // '~': dropped; the decimal separator is ',' here
};

TEST(TriggerFilter, EachPortByDeviceCode) {
    const std::vector<FilterCase> cases = {
        // Control characters and terminators never enter a line.
        {1, {1, 21, 74, 100}, '\r', '~'},
        {2, {1, 21}, '\n', '~'},
        {1, {24}, '\x1F', '~'},
        // Blanks.
        {1, {22, 24, 32, 36, 51, 66, 73, 75, 76, 78, 92, 94, 95, 96, 97, 98, 101, 106}, ' ', '~'},
        {1, {82, 84}, ' ', ' '},
        {1, {1, 21, 43, 55, 74, 99}, ' ', '0'},
        {2, {24, 36, 66, 73, 78, 94, 95, 96, 97, 98, 101}, ' ', '~'},
        {2, {22, 32, 51, 75, 82, 84, 92, 106}, ' ', '0'},
        // The emergency stop is stored on port 1 only for the torque head.
        {1, {21}, '!', '!'},
        {1, {1, 22}, '!', '~'},
        {2, {1, 21}, '!', '!'},
        {1, {94, 95, 96, 97, 98}, '*', '~'},
        {1, {93, 99, 1}, '*', '*'},
        {2, {94, 98}, '*', '*'},
        {1, {94, 98}, '?', '~'},
        {2, {94, 98}, '?', '~'},
        {1, {93, 1}, '?', '?'},
        {2, {1}, '?', '?'},
        // Comma and '@': '#' for the codes that send two fields, else the separator.
        {1, {21, 36, 55, 69, 71}, ',', '#'},
        {1, {1, 24, 74}, ',', ','},
        {2, {21, 36, 55, 69, 71}, ',', '#'},
        {2, {1}, ',', ','},
        {1, {21, 71}, '@', '#'},
        {1, {1}, '@', ','},
        {2, {21, 1}, '@', '@'},
        {1, {1, 21}, '.', ','},
        {2, {1}, '.', ','},
        {1, {1, 21}, '"', '"'},
        {1, {1}, '#', '#'},
        {1, {1}, '\'', '\''},
        {1, {1}, ')', ')'},
        {2, {1}, '(', '('},
        {1, {1}, '+', '+'},
        {1, {1}, '-', '-'},
        {1, {1}, '/', '/'},
        {1, {1}, '0', '0'},
        {2, {1}, '9', '9'},
        {1, {1}, '&', '~'},
        {1, {100}, '&', '&'},
        {1, {100}, '!', '!'},
        {2, {1}, '&', '~'},
        {1, {1}, ':', '~'},
        {1, {1}, ';', '~'},
        {1, {1}, '<', '~'},
        {1, {1}, '=', '~'},
        {2, {1}, '>', '~'},
        {1, {1}, 'A', '~'},
        {2, {1}, 'Z', '~'},
        {1, {1}, '`', '~'},
        {1, {74}, 'a', '#'},
        {1, {1, 73}, 'a', '~'},
        {2, {1, 74}, 'a', 'a'},
        {1, {1, 74}, 'b', '~'},
        {2, {1}, 'z', '~'},
        {1, {1}, '\x7F', '~'},
        {2, {1}, '\xE4', '~'},
        // Code 100 takes every character from blank up as it comes.
        {1, {100}, ' ', ' '},
        {2, {100}, ':', ':'},
        {1, {100}, 'A', 'A'},
        {2, {100}, '.', '.'},
        {1, {100}, '\xE4', '\xE4'},
        {2, {100}, '\x02', '~'},
    };
    for (const FilterCase& c : cases) {
        for (app::DeviceCode code : c.codes) {
            EXPECT_EQ(Filtered(c.port, code, c.in), c.out)
                << "port " << c.port << " code " << code << " char 0x" << std::hex
                << static_cast<int>(static_cast<unsigned char>(c.in));
        }
    }
    EXPECT_TRUE(app::FilterTriggerChar(1, 21, '!', '.').emergency_stop);
    EXPECT_FALSE(app::FilterTriggerChar(2, 21, '!', '.').emergency_stop);
}

TEST_F(DriverTest, ALineIsHandedOutOnceAndHoldsWhatCameBeforeItsTerminator) {
    for (int instrument : {1, 2}) {
        SCOPED_TRACE(instrument);
        auto& port = instrument == 1 ? *port1 : *port2;
        if (instrument == 1) {
            driver->initcom(24, 1, 9600);
        } else {
            driver->initcom2(24, 2, 9600);
        }
        auto wait_line = [&] {
            std::string line = "old";
            if (instrument == 1) {
                driver->LoopforVal(line);
            } else {
                driver->LoopforVal2(line);
            }
            return line;
        };
        port.Feed("+12.5\r+13.", 10);
        EXPECT_EQ(wait_line(), "+12.5");
        // The same line is not handed out again: the next one is awaited.
        port.Feed("0\r", 30);
        EXPECT_EQ(wait_line(), "+13.0");
        // A terminator before any stored character gives an empty line.
        port.Feed("\r", 5);
        EXPECT_EQ(wait_line(), "");
    }
}

TEST_F(DriverTest, LinesThatArriveWhileNobodyWaitsAreHandedOutInOrder) {
    driver->initcom(24, 1, 9600);
    auto next = [&] { return NextLine(*driver); };
    port1->Feed("1\r2\r3\r4", 10);
    EXPECT_EQ(next(), "1");
    EXPECT_EQ(next(), "2");
    EXPECT_EQ(next(), "3");
    // The start of the next line leaves a complete one waiting.
    port1->Feed("\r5\r6");
    port1->ProcessCommunications();
    port1->Feed("6");
    port1->ProcessCommunications();
    EXPECT_EQ(next(), "4");
    EXPECT_EQ(next(), "5");
    port1->Feed("\r", 5);
    EXPECT_EQ(next(), "66");
}

TEST_F(DriverTest, WaitingLinesGoWithAFlushTheBacklogAndTheStartOfAnAcquisition) {
    driver->initcom(24, 1, 9600);
    auto next = [&] { return NextLine(*driver); };
    // A flush of the input throws away what had come, the lines before the
    // newest included.
    port1->Feed("1\r2\r");
    port1->ProcessCommunications();
    EXPECT_TRUE(driver->LineReady1);
    port1->FlushInBuffer();
    port1->Feed("3\r", 5);
    EXPECT_EQ(next(), "2");
    EXPECT_EQ(next(), "3");
    EXPECT_FALSE(driver->LineReady1);

    // Lines that came in together after a busy spell all count as new, up
    // to the backlog.
    std::string many;
    const int count = static_cast<int>(app::TFormTaster5::kLineBacklog) + 50;
    for (int n = 1; n <= count; ++n) many += std::to_string(n) + "\r";
    port1->Feed(many);
    fakes.clock.Advance(1000);
    EXPECT_EQ(next(), "51");
    EXPECT_EQ(next(), "52");
    port1->FlushInBuffer();
    EXPECT_EQ(next(), std::to_string(count));

    // A line that waited too long since it came in gives way to a newer
    // one; the newest waits as long as it takes.
    port1->Feed("5\r6\r");
    port1->ProcessCommunications();
    fakes.clock.Advance(app::TFormTaster5::kLineMaxAgeMs / 2);
    port1->Feed("7\r");
    port1->ProcessCommunications();
    fakes.clock.Advance(app::TFormTaster5::kLineMaxAgeMs / 2 + 1);
    EXPECT_EQ(next(), "7");
    port1->Feed("8\r");
    port1->ProcessCommunications();
    fakes.clock.Advance(10 * app::TFormTaster5::kLineMaxAgeMs);
    EXPECT_EQ(next(), "8");

    // What waited before an acquisition starts: the newest line only.
    port1->Feed("7\r8\r9\r");
    driver->SkipToNewestLines();
    EXPECT_EQ(next(), "9");
    port1->Feed("10\r", 5);
    EXPECT_EQ(next(), "10");

    // A port set up again starts with nothing of the connection it
    // replaces.
    port1->Feed("11\r12\r");
    port1->ProcessCommunications();
    driver->initcom(24, 1, 9600);
    EXPECT_FALSE(driver->LineReady1);
    port1->Feed("13\r", 5);
    EXPECT_EQ(next(), "13");
}

TEST_F(DriverTest, WaitingForALineEndsWithTheTriggerOffOrTheCancel) {
    driver->initcom(21, 1, 9600);  // the torque head's trigger is not armed
    std::string line = "x";
    EXPECT_EQ(Elapsed([&] { driver->LoopforVal(line); }), 0u);
    EXPECT_EQ(line, "");

    driver->initcom(24, 1, 9600);
    StopAfter(500);
    line = "x";
    std::uint32_t waited = Elapsed([&] { driver->LoopforVal(line); });
    EXPECT_GE(waited, 500u);
    EXPECT_LE(waited, 501u);  // seen within one pass
    // A cancelled instrument's wait returns at once and leaves the line alone.
    line = "kept";
    driver->LoopforVal(line);
    EXPECT_EQ(line, "kept");
    // The wait slept between its passes.
    for (std::uint32_t ms : fakes.sleeper.Calls()) EXPECT_LE(ms, 5u);
}

TEST_F(DriverTest, TheTorqueHeadsEmergencyStopShowsOneBoxAtATime) {
    driver->initcom(21, 1, 9600);
    driver->TriggerMode1 = true;
    driver->MotorCapMoving = true;
    // While the first box is open, more '!' arrive and the event loop runs.
    dialogs.while_open = [&] {
        port1->Feed("!!\r");
        port1->ProcessCommunications();
        port1->ProcessCommunications();
    };
    port1->Feed("!", 1);
    std::string line;
    driver->LoopforVal(line);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Notaus! Emergency switch!"});
    EXPECT_FALSE(driver->MotorCapMoving);
    EXPECT_EQ(line, "!!!");

    // Once closed, the next '!' shows a box again.
    dialogs.while_open = nullptr;
    port1->Feed("!\r", 1);
    driver->LoopforVal(line);
    EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(DriverTest, Code100TakesTheLineAsItComes) {
    driver->initcom2(24, 2, 9600);
    driver->DriverCode2 = 100;
    port2->Feed("ab:1.5 \r", 1);
    std::string line;
    driver->LoopforVal2(line);
    EXPECT_EQ(line, "ab:1.5 ");
}

}  // namespace
}  // namespace instruments_test
