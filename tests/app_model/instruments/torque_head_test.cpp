// The rotary torque head's commands: moves by angle, the end of a move, halt,
// position, limits and their mode.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "tests/app_model/instruments/driver_fixture.h"

namespace instruments_test {
namespace {

class TorqueHeadTest : public DriverTest {
  protected:
    TorqueHeadTest() {
        driver->initcom(21, 1, 9600);
        // The record is cleared so that each test sees only the bytes its own calls write.
        port1->ClearRecord();
        StopAfter(600000);  // a command that never ends stops here instead of hanging
    }
};

TEST_F(TorqueHeadTest, MovesByAngleSendTurnsAndTheRest) {
    struct Case {
        double factor;
        double angle;
        const char* sent;
        bool moving;
    };
    // An angle is sent as whole turns of 360 degrees after u, then the remaining angle times the
    // factor after x. For example, 725 is 2 turns plus 5, and 5 × 2 = 10. The angle -30 gives -60,
    // and -720 keeps its sign as -0. With the second factor, 90.5 gives 2765.8, which is cut to
    // 2765. Angles of 1 and -1 send c+ or c- and mark the head as moving.
    const Case cases[] = {
        {2, 725, "u2\rx10\r", false},
        {2, 720, "u2\rx0\r", false},
        {2, -720, "u2\rx-0\r", false},
        {2, -30, "u0\rx-60\r", false},
        {30.561111111111111, 90.5, "u0\rx2765\r", false},
        {2, 1, "c+\r", true},
        {2, -1, "c-\r", true},
        // Many turns: the angle times 100000 passes 32 bits.
        {2, 100000.5, "u277\rx561\r", false},
    };
    // For 100000.5 the split gives 277 turns (99720 degrees) and a remainder of 280.5, so x is
    // 561.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        port1->ClearRecord();
        driver->MotorCapMoving = false;
        driver->MotorCapGo(c.factor, c.angle);
        EXPECT_EQ(port1->Written(), c.sent);
        EXPECT_EQ(driver->MotorCapMoving, c.moving);
    }
    // An angle too large to split raises EOverflow instead of sending anything.
    EXPECT_THROW(driver->MotorCapGo(2, 1e20), rtl::EOverflow);

    // When the job is cancelled, even a valid move writes nothing.
    driver->Heidenhain1.CancelJob = true;
    port1->ClearRecord();
    driver->MotorCapGo(2, 725);
    EXPECT_EQ(port1->Written(), "");
}

TEST_F(TorqueHeadTest, TheEndOfAMoveIsTheHeadsPromptAndCrComesBack) {
    // The prompt arrives only after 100 ms, so the call waits for it; it then leaves trigger mode
    // off with CR armed.
    port1->Feed("status\r12>", 100);
    EXPECT_GE(Elapsed([&] { driver->MotorCapAfterMove(); }), 100u);
    EXPECT_FALSE(driver->TriggerMode1);
    EXPECT_EQ(port1->ArmedTriggers(), std::vector<std::string>{"\r"});
    // The next torque line completes on CR again.
    driver->TriggerMode1 = true;
    port1->Feed("0012.50#0045.5\r", 5);
    std::string line;
    driver->LoopforVal(line);
    EXPECT_EQ(line, "0012.50#0045.5");
}

TEST_F(TorqueHeadTest, HaltSendsABlankAndRearmsOnCr) {
    // A halt sets the trigger to > before writing the blank, and ends with trigger mode on and CR
    // armed.
    driver->MotorCApHALT();
    EXPECT_EQ(port1->Written(), " ");
    EXPECT_TRUE(driver->TriggerMode1);
    EXPECT_EQ(port1->ArmedTriggers(), std::vector<std::string>{"\r"});
    std::string ops = port1->OpsText();
    EXPECT_NE(ops.find("trigger >\nput  \n"), std::string::npos) << ops;
}

TEST_F(TorqueHeadTest, PositionIsAskedAgainUntilItConverts) {
    // The first answer has two points before # and does not convert, so m is sent again; the part
    // before # goes to the second output and the part after it to the first.
    port1->RespondTo("m", {"12.5.#0045\r", " 12.5#-0045.25\r"}, 5);
    double first = -1;
    double second = -1;
    driver->MotorCApGetPosition(first, second);
    EXPECT_DOUBLE_EQ(second, 12.5);
    EXPECT_DOUBLE_EQ(first, -45.25);
    EXPECT_EQ(port1->Written(), "mm");
    EXPECT_FALSE(driver->TriggerMode1);
}

TEST_F(TorqueHeadTest, AngleFactorAndLimitDisplay) {
    double factor = 0;
    driver->MotorCApGetWinkel(factor);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(factor), 0x403E8FA4FA4FA4FAull);

    struct Case {
        const char* line;
        std::uint16_t decimals;
        double value;
    };
    // The decimals are the digits after the point, 3 for 12.345 and 0 for 001234; letters after
    // the number are ignored.
    for (const Case& c : {Case{"12.345xx\r", 3, 12.345}, Case{"123.45\r", 2, 123.45},
                          Case{"1234.5\r", 1, 1234.5}, Case{"001234\r", 0, 1234}}) {
        port1->RespondTo("\x08", {c.line}, 5);
        std::uint16_t decimals = 9;
        double value = 0;
        driver->MCGetKommaForLimits(decimals, value);
        EXPECT_EQ(decimals, c.decimals) << c.line;
        EXPECT_DOUBLE_EQ(value, c.value) << c.line;
        EXPECT_TRUE(driver->TriggerMode1);
        port1->ClearResponses();
    }
    // With two points the line cannot be read, and the conversion error reaches the caller.
    port1->RespondTo("\x08", {"1.5.5\r"}, 5);
    std::uint16_t decimals = 0;
    double value = 0;
    EXPECT_THROW(driver->MCGetKommaForLimits(decimals, value), rtl::EConvertError);
}

TEST_F(TorqueHeadTest, LimitsAndTheirModeAreByteSequences) {
    driver->MCSetLimits("L", 300.4);
    EXPECT_EQ(port1->Written(), std::string("\x1B\x0B\x1B\x2C\x1B\x01", 6));
    port1->ClearRecord();
    driver->MCSetLimits("R", 4660);
    EXPECT_EQ(port1->Written(), std::string("\x1B\x0A\x1B\x34\x1B\x12", 6));
    // Modes 1 and 4 end the sequence with their own number, and mode 2 ends it with 5.
    for (auto [mode, last] : {std::pair{1, '\x01'}, std::pair{4, '\x04'}, std::pair{2, '\x05'}}) {
        port1->ClearRecord();
        driver->MCSetLimitsModus(mode);
        EXPECT_EQ(port1->Written(), std::string("\x1B\x06\x1B") + last);
    }
    // A cancelled job writes no limit bytes; only the input flush is recorded.
    driver->Heidenhain1.CancelJob = true;
    port1->ClearRecord();
    driver->MCSetLimits("L", 10);
    EXPECT_EQ(port1->Written(), "");
    EXPECT_EQ(port1->OpsText(), "flush in\n");
}

TEST_F(TorqueHeadTest, HomeStartAndZero) {
    // Going home takes exactly 1010 ms on the test clock, writes h, and marks the head as moving.
    EXPECT_EQ(Elapsed([&] { driver->MotorCapHome(); }), 1010u);
    EXPECT_EQ(port1->Written(), "h");
    EXPECT_TRUE(driver->MotorCapMoving);
    port1->ClearRecord();
    driver->SendC(21, 1);
    driver->TasterZero(21, 1);
    EXPECT_EQ(port1->Written(), "\r?z");
    // The head gets no stop: its limit reset is switched off.
    port1->ClearRecord();
    driver->ONECancel5(21, 1);
    EXPECT_EQ(port1->Written(), "");
}

TEST_F(TorqueHeadTest, ReadingsAreTorqueAndAngleLines) {
    driver->TriggerMode1 = true;
    // Two lines are fed, and the results match only the second one: torque before # goes into
    // value and angle after it into second.
    port1->Feed("12#3\r0012.50#0045.5\r", 5);
    double value = 0;
    double second = 0;
    driver->TT1GetVal(21, 1, false, second, value);
    EXPECT_DOUBLE_EQ(value, 12.5);
    EXPECT_DOUBLE_EQ(second, 45.5);
}

}  // namespace
}  // namespace instruments_test
