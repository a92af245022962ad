// A letter where a digit should be: the line filters drop letters, so such a
// line would read as another number. The line is taken as garbled and its
// reading goes the way of a reply that does not convert; letters before or
// after the number stay dropped and the line reads as before.

#include "app/instruments/letter_in_number.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app_model/instruments/driver_fixture.h"

namespace instruments_test {
namespace {

struct LineCase {
    std::string line;
    bool garbled;
};

// Letters dropped, as the filters of most readers drop them.
bool Watch(const std::string& line) {
    app::LetterInNumberWatch watch;
    for (char c : line) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        watch.Feed(c, letter);
    }
    return watch.Garbled();
}

TEST(LetterInNumber, ALetterBetweenDigitsOfTheNumberGarblesTheLine) {
    const std::vector<LineCase> cases = {
        {"+010.750\r", false},
        {"+01A.750\r", true},  // the units digit of 10.75
        {"+010.A50\r", true},  // a decimal
        {"+010.7A0\r", true},
        {"+01AB0.750\r", true},  // several letters
        {"12,A5\r", true},       // a comma as decimal mark
        {"1.5E3\r", true},       // an exponent the filter would drop
        {"+010.75A\r", false},   // after the number: a unit or status letter
        {"+010.750 N\r", false},
        {"10.75kN\r", false},
        {"ID:xxx+12.5\n", false},  // before the number
        {"N 12.5\r", false},
        {"A12.5\r", false},
        {"12.5 N 13.5\r", false},  // letters between two fields apart from both numbers
        {"+012.3XXXXX+0012.34\r", false},
        {"12..A5\r", false},  // two marks: no longer one number
        {"", false},
    };
    for (const LineCase& c : cases) EXPECT_EQ(Watch(c.line), c.garbled) << c.line;

    // A kept letter is the reply's own text (the conversion sees it).
    app::LetterInNumberWatch watch;
    for (char c : std::string("1A5")) watch.Feed(c, false);
    EXPECT_FALSE(watch.Garbled());
    // Reset starts a new line.
    for (char c : std::string("1A5")) watch.Feed(c, c == 'A');
    EXPECT_TRUE(watch.Garbled());
    watch.Reset();
    EXPECT_FALSE(watch.Garbled());
}

struct ReadingCase {
    app::DeviceCode code;
    std::string reply;  // what the instrument sends first
    double value;       // the reading; kOld when it is left as it was
};

constexpr double kOld = -7;

TEST_F(DriverTest, AGarbledLineTakesTheRowsWayWithALineThatDoesNotConvert) {
    const std::vector<ReadingCase> cases = {
        // A stream with a trigger on CR (device 48) retries: the next good line is read.
        {48, "+01A.750\r+011.000\r", 11},
        {48, "+010.750N\r", 10.75},
        {48, "N+010.750\r", 10.75},
        // A request and reply through a line reader (device 60) ignores it.
        {60, "+01A.750\r", kOld},
        {60, "+010.750 kN\r", 10.75},
    };
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(c.reply);
        port1->ClearResponses();
        driver->initcom(static_cast<std::uint16_t>(c.code), 1, 9600);
        if (c.code == 60) {
            port1->RespondTo("?", {c.reply});
        } else {
            port1->Feed(c.reply, 5);
        }
        double second = kOld;
        double value = kOld;
        StopAfter(2000);
        driver->TT1GetVal(c.code, 1, false, second, value);
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_FALSE(driver->Heidenhain1.CancelJob);
        driver->ONECancel5(c.code, 1);
    }
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Warnings().empty());
}

}  // namespace
}  // namespace instruments_test
