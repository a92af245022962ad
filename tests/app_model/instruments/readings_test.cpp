// Readings by device code: every row of both reading tables with a recorded
// reply and the value and second value it gives, and what a reply that does
// not convert does for that row.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/instruments/device_tables.h"
#include "platform/rtl/codec.h"
#include "tests/app_model/instruments/driver_fixture.h"

namespace instruments_test {
namespace {

// How a row's reply that does not convert is judged in the second test. None skips the row there.
// Retry expects the good value once the good replies follow. Ignored keeps both outputs at their
// starting values and raises no message. Zero sets the value to 0. Beep leaves the value and beeps
// once. Cancel and CancelFirst also cancel the instrument, close its port and warn. Failure zeroes
// both outputs and reports a port failure. PassedOn lets the conversion error reach the caller.
enum class Bad { None, Retry, Ignored, Zero, Beep, Cancel, CancelFirst, Failure, PassedOn };

// One case of the readings tables. Each code in codes is run on its own fresh bench with the same
// replies and expectations, so codes that read alike share a row.
struct Row {
    // 1 reads through initcom, DriverCode1 and TT1GetVal on port1; 2 reads through initcom2,
    // DriverCode2 and TT2GetVal on port2.
    int port;
    app::DeviceCodes codes;
    std::vector<std::string> replies;  // the instrument's lines, in order
    // The value the good replies must give, compared within 1e-9.
    double value;
    // When empty, the reader must leave the second output untouched, so it is expected to still
    // hold kOldSecond.
    std::optional<double> second;
    // A '|' separates lines: "skip\n|1-2.5\n" is sent as the two replies "skip\n" and "1-2.5\n".
    std::string garbled;  // a reply that does not convert
    Bad bad;
    // When empty, the replies are fed unasked, 300 time units apart.
    std::string request = {};   // set: each reply answers this request
    // For example, the row for 900 opens the port with initcom(800, ...) and then reads with code
    // 900.
    app::DeviceCode setup = 0;  // the code whose set-up opens the port; 0: the row's code
    // Sets TriggerMode1 or TriggerMode2 after the set-up and before the reading.
    bool arm = false;           // the trigger armed by hand
    // Written to CurKorrekturfaktor before every reading, so the previous row's factor never
    // carries over. For example, code 800 with reply "10\n" and factor 2 is expected to give 5.
    double korr = 1;            // the station's correction factor
};

// The values preloaded into both outputs. A result still equal to them shows the reader wrote
// nothing. Being negative and nonzero, they cannot be mistaken for the 0 that Zero and Failure
// expect.
constexpr double kOldValue = -7;
constexpr double kOldSecond = -8;

// Concatenations of the library's texts. CancelMessagesNameTheInstrument compares the table rows'
// cancel messages against these.
const std::string kM1At180 = std::string(app::kNoValueText1) + std::string(app::kSwitchAt180Text);
const std::string kM2At180 = std::string(app::kNoValueText2) + std::string(app::kSwitchAt180Text);
// A record of at least 64 characters with ':' at position 6 and the value at 8.
std::string At200(const std::string& field) {
    // "ABCDE:X" takes 7 characters, so the field starts at index 7. With " 12.345678 " the whole
    // record is 7 + 11 + 9 + 40 + 1 = 68 characters.
    return "ABCDE:X" + field + "TEXT2-XYZ" + std::string(40, '.') + "\r";
}

// Built once, on first use, and shared by all three table tests. TheTestsCoverEveryRowOfBothTables
// requires each port's codes here to match its table exactly, counting duplicates. A code added to
// a table needs a row here, and a code listed twice fails.
const std::vector<Row>& Rows() {
    // Fields after bad fall back to their defaults: no request, set-up by the row's own code,
    // trigger not armed, factor 1. The row for 6 expects kOldValue even from its good reply, and
    // its bad is None, so only the first test reads it.
    static const std::vector<Row> rows = {
        // ---- Instrument 1 -----------------------------------------------------------------
        {1, {1, 20}, {":AAAAAAAA12.34X"}, 12.34, {}, ":AAAAAAAA1x.34X", Bad::Cancel},
        {1, {3, 4}, {":0012.345ABCDEF"}, 12.345, {}, ":0012.3x5ABCDEF", Bad::Cancel},
        {1, {6}, {"1.5\r"}, kOldValue, {}, "", Bad::None, "M"},
        {1, {7, 5000}, {"\x02 12.5\x03"}, 12.5, {}, "\x02 1x.5\x03", Bad::Cancel},
        {1, {8}, {"skip\n", "-0012.5\n"}, -12.5, {}, "skip\n|1-2.5\n", Bad::Retry},
        {1, {9}, {"0012.5\r"}, 12.5, {}, "1-2.5\r", Bad::Retry, "\x02"},
        {1, {11}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 1.1\r"},
        {1, {13}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 1\r"},
        {1, {16}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 2\r"},
        {1, {17}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 1.2\r"},
        {1, {27}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 1.3\r"},
        {1, {18}, {"MUX+0012.345\r"}, 12.345, {}, "MUX+00x2.345\r", Bad::Failure, "A\r"},
        {1,
         {21},
         {"1#2\r0012.50#0045.5\r"},
         12.5,
         45.5,
         "0012.5.#0045.5\r",
         Bad::Retry,
         "",
         0,
         true},
        {1, {23, 25, 44, 53}, {"12.5\r"}, 12.5, {}, "1-2.5\r", Bad::Retry},
        {1, {28}, {"4.00\r"}, 4, {}, "4-00\r", Bad::Failure},
        {1, {29}, {"4.00\r"}, 10, {}, "4-00\r", Bad::Failure},
        {1, {30}, {"4.00\r"}, 40, {}, "4-00\r", Bad::Failure},
        {1, {31}, {"ABC-0012.345\r"}, -12.345, {}, "ABC-00-2.345\r", Bad::Retry, "1\r"},
        {1, {33, 34}, {At200(" 12.345678 ")}, 12.3456, {}, At200(" 1x.345678 "), Bad::Cancel},
        {1,
         {35},
         {"K123+0012.345XYZ-0098.765"},
         12.345,
         -98.765,
         "K123+001x.345XYZ-0098.765",
         Bad::CancelFirst,
         "DAS\r"},
        {1, {36}, {"12.5,-0045.5\r"}, 12.5, -45.5, "12.5.,-0045.5\r", Bad::Retry},
        // 38's comma is the decimal separator: it sends '#' between its fields.
        {1, {38}, {"12.5#-0045.5\r"}, 12.5, -45.5, "12.5,#-0045.5\r", Bad::Retry},
        {1, {55}, {"-0012.5,0012.345\r"}, 12.345, -12.5, "-0012.5,0012-345\r", Bad::Retry},
        {1, {39}, {"12.3456a"}, 12.345, {}, "1-.3456a", Bad::Ignored},
        {1, {40}, {"12.345 0100.00d"}, 12.345, 100, "12.345 01x0.00d", Bad::Ignored},
        {1, {41}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Retry},
        {1, {46, 47}, {"01234567890002468\n"}, 246.8, {}, "0123456789000-468\n", Bad::Ignored},
        {1,
         {50, 81, 8200},
         {"ABCDEFG  12.34567\r"},
         12.3456,
         {},
         "ABCDEFG  1x.34567\r",
         Bad::Retry},
        {1,
         {52},
         {"  12.50;0045.50;xxxxxxxx;"},
         12.5,
         45.5,
         "  1x.50;0045.50;xxxxxxxx;",
         Bad::Retry},
        {1, {58}, {"ABC-0012.345\r"}, -12.345, {}, "ABC-00-2.345\r", Bad::Retry},
        {1, {59}, {"x\n 12.5\r"}, 12.5, {}, "x\n1-2.5\r", Bad::Retry, "val?\r"},
        {1, {60}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Ignored, "?"},
        {1, {61}, {"ID:xxx-12.50\n"}, -12.5, {}, "ID:xxx-1-.50\n", Bad::Ignored},
        {1, {62, 63}, {"0012.5\r"}, 12.5, {}, "00-2.5\r", Bad::Ignored},
        {1, {66}, {"-0012.5\n"}, -12.5, {}, "-00-2.5\n", Bad::Zero, "?"},
        {1, {69}, {"0012.5,0045.5\r"}, 12.5, 45.5, "0012.5.,0045.5\r", Bad::Retry, "m"},
        {1,
         {71},
         {"1\r2\r3\r4\rABCDEFGHIJ 12.5 \r", "x\r"},
         12.5,
         {},
         "1\r2\r3\r4\rABCDEFGHIJ 1-.5 \r|x\r",
         Bad::Failure},
        {1, {73}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Retry, "?\r"},
        {1, {74}, {"12.5a100d"}, 12.5, 100, "12.5.a100d", Bad::Retry},
        {1, {84, 88}, {"-0012.5 0045.50\n"}, -12.5, 45.5, "-00-2.5 0045.50\n", Bad::Retry},
        {1, {800}, {"10\n"}, 5, {}, "1-0\n", Bad::Ignored, "\x02", 0, false, 2},
        {1, {900}, {"10\n"}, 5, {}, "1-0\n", Bad::Ignored, "\x02", 800, false, 2},
        {1,
         {1100},
         {"K123-0012.3456789\r"},
         -12.345,
         {},
         "K123-001x.3456789\r",
         Bad::Failure,
         "DAS 1.1\r",
         1},
        {1,
         {1600},
         {"K123-0012.3456789\r"},
         -12.345,
         {},
         "K123-001x.3456789\r",
         Bad::Failure,
         "DAS 2.0\r"},
        {1,
         {1700},
         {"K123-0012.3456789\r"},
         -12.345,
         {},
         "K123-001x.3456789\r",
         Bad::Failure,
         "DAS 1.2\r"},
        {1,
         {2700},
         {"K123-0012.3456789\r"},
         -12.345,
         {},
         "K123-001x.3456789\r",
         Bad::Failure,
         "DAS 1.3\r"},
        {1, {1300}, {"123\r-12.5\r"}, -12.5, {}, "123\r-1-.5\r", Bad::Failure, "DAS 1\r", 1},
        {1, {1900}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Failure, "", 1},
        {1,
         {2100},
         {"0012.50#0045.5\r"},
         12.5,
         45.5,
         "0012.5.#0045.5\r",
         Bad::Retry,
         "m",
         21,
         true},
        {1, {2200, 3200}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Zero, "", 1},
        {1, {3800}, {"  12.50,-0045.5\r"}, 12.5, -45.5, "  12.5.,-0045.5\r", Bad::Retry},
        {1, {6900}, {"  12.50,-0045.5\r"}, 12.5, -45.5, "  12.5.,-0045.5\r", Bad::Retry, "", 1},
        {1,
         {4200},
         {"ABCDEFGHI-0045.5XXXXX-0012.50\r"},
         -12.5,
         -45.5,
         "ABCDEFGHI-0045.5XXXXX-0012-50\r",
         Bad::Retry},
        {1, {4300}, {"ABCDEFG-0012.5XX\r"}, -12.5, {}, "ABCDEFG-00-2.5XX\r", Bad::Retry, "", 1},
        {1, {4500}, {"ABCDEFGHIJ-0012.5\n"}, -12.5, {}, "ABCDEFGHIJ-00-2.5\n", Bad::Retry, "", 1},
        {1,
         {4800},
         {"ABCDEFGHIJ>0012.5XXXX\r"},
         -12.5,
         {},
         "ABCDEFGHIJ>00-2.5XXXX\r",
         Bad::Retry,
         "",
         1},
        {1, {5100}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Retry},
        {1, {5400}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Retry, "", 1},
        {1, {5600}, {"  12.5 \r"}, 12.5, {}, "  1-.5 \r", Bad::Retry, "", 1},
        {1, {5700}, {"AB125000\r"}, 12.5, {}, "AB12-000\r", Bad::Ignored, "M\r", 1},
        {1, {7200}, {"-0012.50\r"}, -12.5, {}, "-00-2.50\r", Bad::Retry, "m\r"},
        {1, {210000}, {"-012.5,-045.50\n"}, -12.5, -45.5, "-012.5.-045.50\n", Bad::Retry, "", 1},
        // Lines ended by the trigger's terminator.
        {1, {24, 54}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Failure},
        {1, {106}, {"-0012.5\n"}, -12.5, {}, "-00-2.5\n", Bad::Failure, "?\r"},
        {1,
         {43},
         {"111111111-045.52222-0012.50\n"},
         -12.5,
         -45.5,
         "111111111-045.52222-00-2.50\n",
         Bad::Retry},
        {1,
         {103},
         {"111111111-045.52222-0012.50\n"},
         -12.5,
         -45.5,
         "111111111-045.52222-00-2.50\n",
         Bad::Retry},
        {1,
         {45},
         {"1111111111111111111-0012.5\n"},
         -12.5,
         {},
         "1111111111111111111-00-2.5\n",
         Bad::Retry},
        {1, {57}, {"00+0012.50\r"}, 12.5, {}, "00+00-2.50\r", Bad::Retry, "M\r"},
        {1, {72}, {"0012.5\n"}, 12.5, {}, "0012..5\n", Bad::Retry, "m"},
        {1, {79}, {"0012.5\r"}, 12.5, {}, "0012..5\r", Bad::Retry, "*00D\r"},
        {1, {91}, {"0012.5\r"}, 12.5, {}, "0012..5\r", Bad::Retry, "smgap\r"},
        {1, {82}, {"1111111  12.345678 \n"}, 12.3456, {}, "1111111  1-.345678 \n", Bad::Retry},
        {1,
         {83},
         {"-0012.5000000045.50000m"},
         -12.5,
         45.5,
         "-00-2.5000000045.50000m",
         Bad::Retry,
         "n"},
        {1, {89}, {"0012.5000\n"}, 12.5, {}, "0012..500\n", Bad::Retry, "R\r"},
        {1, {90}, {"0012.5\r"}, 12.5, {}, "0012..5\r", Bad::Retry},
        {1, {94, 96, 97}, {"12.5\n"}, 12.5, {}, "1-.5\n", Bad::Retry, "v?\r"},
        {1, {95}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry, "v?\r"},
        {1, {99}, {"-012.500045.50m"}, -12.5, 45.5, "-01-.500045.50m", Bad::Retry, "n"},
        {1, {102}, {"-0012.50\n"}, -12.5, {}, "-00-2.50\n", Bad::Retry, "?"},
        {1, {105}, {"990000010:"}, 15, {}, "9900-0010:", Bad::Retry, "k", 0, false, 1.5},
        {1, {19}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry},
        {1, {22}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry, "?"},
        {1, {75}, {"12.5\n"}, 12.5, {}, "1-.5\n", Bad::Retry, "M"},
        {1, {86}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry, "?"},
        {1, {104}, {"12.5\n"}, 12.5, {}, "1-.5\n", Bad::Retry, ";"},
        {1, {32, 42, 48, 56, 65, 67}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry},
        {1, {51, 76, 78, 92}, {"12.5\n"}, 12.5, {}, "1-.5\n", Bad::Retry},
        {1, {68}, {"12.5\t"}, 12.5, {}, "1-.5\t", Bad::Retry},
        // 5 and 101 read trigger lines without a trigger of their own.
        {1, {5, 101}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry, "", 24},

        // ---- Instrument 2 -----------------------------------------------------------------
        {2, {8}, {"-0012.5\n"}, -12.5, {}, "1-2.5\n", Bad::Retry, "\x02"},
        {2, {9}, {"0012.5\r"}, 12.5, {}, "1-2.5\r", Bad::Retry, "\x02"},
        {2, {11}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 1.1\r"},
        {2, {13}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 1\r"},
        {2, {16}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 2\r"},
        {2, {17}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 1.2\r"},
        {2, {27}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 1.3\r"},
        {2, {80}, {"01+0012.5000\r"}, 12.5, {}, "01+00-2.5000\r", Bad::Retry, "DAS 1.4\r"},
        {2, {18}, {"MUX+0012.345\r"}, 12.345, {}, "MUX+00x2.345\r", Bad::PassedOn, "A\r"},
        {2, {21}, {"12.50,-0045.5\r"}, 12.5, -45.5, "12.5.,-0045.5\r", Bad::Retry, "\x01"},
        {2, {23, 25, 44}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Beep, "", 1},
        {2, {28}, {"+1.5\r"}, 1.5, {}, "+1-5\r", Bad::PassedOn, "\r"},
        {2, {29}, {"+1.5\r"}, 3.75, {}, "+1-5\r", Bad::PassedOn, "\r"},
        {2, {30}, {"+1.5\r"}, 15, {}, "+1-5\r", Bad::PassedOn, "\r"},
        {2, {31}, {"ABC-0012.345\r"}, -12.345, {}, "ABC-00-2.345\r", Bad::PassedOn, "1\r"},
        {2, {40}, {"12.345 0100.00d"}, 12.345, 100, "12.345 01x0.00d", Bad::Ignored},
        {2, {41}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Retry},
        {2, {46, 47}, {"0123456789024.68\n"}, 24.68, {}, "0123456789000-468\n", Bad::Ignored},
        {2, {58}, {"ABC-0012.345\r"}, -12.345, {}, "ABC-00-2.345\r", Bad::Retry},
        {2, {59}, {"x\n 12.5\r"}, 12.5, {}, "x\n1-2.5\r", Bad::Retry, "val?\r"},
        {2, {60}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Ignored, "?"},
        {2, {61}, {"ID:xxx-12.50\n"}, -12.5, {}, "ID:xxx-1-.50\n", Bad::Ignored},
        {2, {62, 63}, {"0012.5\r"}, 12.5, {}, "00-2.5\r", Bad::Ignored},
        {2, {66}, {"-0012.5\n"}, -12.5, {}, "-00-2.5\n", Bad::Zero, "?"},
        {2, {6911}, {"12.5#3\r"}, 12.5, {}, "1-.5#3\r", Bad::Zero, "m", 69},
        {2, {69}, {"0012.5,0045.5\r"}, 12.5, 45.5, "0012.5.,0045.5\r", Bad::Retry, "m"},
        {2, {1900}, {"-0012.50\r"}, -12.5, {}, "-00-2.50\r", Bad::Retry, "", 1},
        {2, {2200, 3200}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Zero, "", 1},
        {2,
         {2700},
         {"K123-0012.3456789\r"},
         -12.345,
         {},
         "K123-001x.3456789\r",
         Bad::PassedOn,
         "DAS 1.3\r",
         1},
        {2,
         {4200},
         {"ABCDEFGHIJKLMNOPQRST-0012.5\r"},
         -12.5,
         {},
         "ABCDEFGHIJKLMNOPQRST-00-2.5\r",
         Bad::Retry},
        {2, {4300}, {"ABCDEFG-0012.5XX\r"}, -12.5, {}, "ABCDEFG-00-2.5XX\r", Bad::Retry, "", 1},
        {2, {4500}, {"ABCDEFGHIJ-0012.5\n"}, -12.5, {}, "ABCDEFGHIJ-00-2.5\n", Bad::Retry, "", 1},
        {2,
         {4800},
         {"ABCDEFGHIJ<0012.5XXXX\r"},
         12.5,
         {},
         "ABCDEFGHIJ>00-2.5XXXX\r",
         Bad::Retry,
         "",
         1},
        {2, {5700}, {"AB125000\r"}, 12.5, {}, "AB12-000\r", Bad::Ignored, "M\r", 1},
        {2, {8000}, {"-12.50\n"}, -12.5, {}, "-12-50\n", Bad::Cancel, "\x02", 1},
        // Lines ended by the trigger's terminator.
        {2, {24}, {"-0012.5\r"}, -12.5, {}, "-00-2.5\r", Bad::Retry},
        {2,
         {43},
         {"111111111-045.52222-0012.50\r"},
         -12.5,
         -45.5,
         "111111111-045.52222-00-2.50\r",
         Bad::Retry},
        {2,
         {45},
         {"1111111111111111111-0012.5\n"},
         -12.5,
         {},
         "1111111111111111111-00-2.5\n",
         Bad::Retry},
        {2, {57}, {"00+0012.50\r"}, 12.5, {}, "00+00-2.50\r", Bad::Retry, "M\r"},
        {2, {79}, {"0012.5\r"}, 12.5, {}, "0012..5\r", Bad::Retry, "*00D\r"},
        {2, {91}, {"0012.5\r"}, 12.5, {}, "0012..5\r", Bad::Retry, "smgap\r"},
        {2, {94, 96, 97}, {"12.5\n"}, 12.5, {}, "1-.5\n", Bad::Retry, "v?\r"},
        {2, {95}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry, "v?\r"},
        {2, {10, 22}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry, "?"},
        {2, {86}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry, "?"},
        {2, {19}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry, "", 9},
        {2, {75}, {"12.5\n"}, 12.5, {}, "1-.5\n", Bad::Retry, "M", 45},
        {2, {32, 42, 48, 56}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry},
        {2, {65, 67}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry},
        {2, {78, 101}, {"12.5\n"}, 12.5, {}, "1-.5\n", Bad::Retry},
        {2, {68}, {"12.5\t"}, 12.5, {}, "1-.5\t", Bad::Retry},
        {2, {5, 51, 76, 92}, {"12.5\r"}, 12.5, {}, "1-.5\r", Bad::Retry, "", 24},
    };
    // Returns a reference to the static vector; callers never copy or change it.
    return rows;
}

// What one reading left behind. Both outputs start at the sentinels, so untouched outputs can be
// told apart from written ones.
struct Outcome {
    double value = kOldValue;
    double second = kOldSecond;
    // Set only when rtl::EConvertError escapes the reader; the PassedOn rows expect this.
    bool threw = false;
};

// Opens the ports as the station would, schedules the instrument's replies
// and takes one reading.
Outcome Read(DriverBench& bench, const Row& row, app::DeviceCode code,
             const std::vector<std::string>& replies) {
    // The order matters: the factor and the set-up come first, then the port record is cleared and
    // the replies scheduled, then the safety stop, and the read comes last.
    auto& d = *bench.driver;
    app::State().CurKorrekturfaktor = row.korr;
    // A row's setup of 0 means the reading code opens its own port.
    const app::DeviceCode setup = row.setup != 0 ? row.setup : code;
    // The set-ups that read a line and drop it get one.
    if (row.port == 1 && setup == 4200) bench.port1->Feed("\r\n", 3);
    // Fed at time 3, ahead of the replies at 300 or the answers to a request, so this line is the
    // one the set-up drops.
    if (row.port == 2 && setup == 57) bench.port2->Feed("\r\n", 3);
    // The port is opened with the set-up code, and DriverCode1 is then set to the reading code,
    // which may differ from it.
    if (row.port == 1) {
        d.initcom(static_cast<std::uint16_t>(setup), 1, 9600);
        d.DriverCode1 = static_cast<std::uint16_t>(code);
        if (row.arm) d.TriggerMode1 = true;
    } else {
        // Port 1 is opened with code 1 before port 2 is set up for every port-2 row.
        d.initcom(1, 1, 9600);
        d.initcom2(static_cast<std::uint16_t>(setup), 2, 9600);
        d.DriverCode2 = static_cast<std::uint16_t>(code);
        if (row.arm) d.TriggerMode2 = true;
        // Its trigger's handler would take the characters its reader waits for.
        if (code == 21) d.TriggerMode2 = false;
    }
    // Port is a reference to the fake port the row reads, used by the scheduling that follows.
    auto& port = row.port == 1 ? *bench.port1 : *bench.port2;
    // Cleared before the replies are scheduled, so only the reading's own traffic is recorded.
    port.ClearRecord();
    if (!row.request.empty()) {
        // Each request written answers with the row's replies after 5 time units.
        port.RespondTo(row.request, replies, 5);
    } else {
        // Replies are fed 300 units apart: the two lines of code 8 arrive at 300 and 600.
        std::uint32_t at = 300;
        for (const std::string& reply : replies) {
            port.Feed(reply, at);
            at += 300;
        }
    }
    // A safety net: a row that never finds its reply ends here instead of hanging.
    bench.StopAfter(60000, row.port);
    Outcome out;
    // The reading code, not the set-up code, is passed. The flag is false, so the call does not
    // ask with ENQ (see TheFlagAsksWithEnqOrLetsTheInstrumentSendAlone). The second output comes
    // before the value in the argument list.
    try {
        if (row.port == 1) {
            d.TT1GetVal(code, 1, false, out.second, out.value);
        } else {
            d.TT2GetVal(code, 2, false, out.second, out.value);
        }
    } catch (const rtl::EConvertError&) {
        out.threw = true;
    }
    return out;
}

// Every code of every row gets a new DriverBench, so no port, cancel or message state passes from
// one code to the next.
TEST(Readings, EveryRowGivesTheValueOfItsRecordedReply) {
    for (const Row& row : Rows()) {
        for (app::DeviceCode code : row.codes) {
            // Failure output names the port and code, since one test body runs every row.
            SCOPED_TRACE("port " + std::to_string(row.port) + " code " + std::to_string(code));
            DriverBench bench;
            Outcome out = Read(bench, row, code, row.replies);
            EXPECT_FALSE(out.threw);
            EXPECT_NEAR(out.value, row.value, 1e-9);
            // Rows without a second value demand that the second output still hold kOldSecond.
            EXPECT_NEAR(out.second, row.second.value_or(kOldSecond), 1e-9);
            // A good reply must leave the instrument uncancelled, and raise no message, warning or
            // ComError.
            EXPECT_FALSE(CancelOf(*bench.driver, row.port));
            EXPECT_TRUE(bench.Messages().empty());
            EXPECT_TRUE(bench.Warnings().empty());
            EXPECT_EQ(app::State().ComError, 0);
        }
    }
}

// Feeds each row's garbled reply and checks the reaction chosen by row.bad. Every code again gets
// a fresh bench.
TEST(Readings, EveryRowHandlesAReplyThatDoesNotConvertItsOwnWay) {
    for (const Row& row : Rows()) {
        // None rows have no garbled reply to test.
        if (row.bad == Bad::None) continue;
        for (app::DeviceCode code : row.codes) {
            SCOPED_TRACE("port " + std::to_string(row.port) + " code " + std::to_string(code));
            DriverBench bench;
            // The garbled replies ('|' between lines), then for a retry the good ones.
            std::vector<std::string> replies;
            // The loop splits garbled at each '|'. The last substr adds the tail, so a string
            // without '|' yields one reply.
            std::size_t begin = 0;
            for (std::size_t bar; (bar = row.garbled.find('|', begin)) != std::string::npos;
                 begin = bar + 1)
                replies.push_back(row.garbled.substr(begin, bar - begin));
            replies.push_back(row.garbled.substr(begin));
            // For code 8 this gives "skip\n", "1-2.5\n", "skip\n", "-0012.5\n": the reader must
            // pass the garbled pair and take the value from the good one.
            if (row.bad == Bad::Retry)
                replies.insert(replies.end(), row.replies.begin(), row.replies.end());
            Outcome out = Read(bench, row, code, replies);
            auto& port = row.port == 1 ? *bench.port1 : *bench.port2;
            // Read after the reading, because Cancel rows expect the reading itself to set it.
            const bool cancelled = CancelOf(*bench.driver, row.port);
            // The expected second output: the row's second value, or kOldSecond when it has none.
            const double second = row.second.value_or(kOldSecond);
            switch (row.bad) {
                case Bad::None:
                    break;
                case Bad::Retry:
                    EXPECT_NEAR(out.value, row.value, 1e-9);
                    EXPECT_NEAR(out.second, second, 1e-9);
                    EXPECT_FALSE(cancelled);
                    break;
                // The garbled reply is dropped without any message, and neither output changes.
                case Bad::Ignored:
                    EXPECT_EQ(out.value, kOldValue);
                    EXPECT_EQ(out.second, kOldSecond);
                    EXPECT_TRUE(bench.Messages().empty());
                    break;
                // Only the value is forced to 0; the second output keeps kOldSecond.
                case Bad::Zero:
                    EXPECT_EQ(out.value, 0);
                    EXPECT_EQ(out.second, kOldSecond);
                    break;
                case Bad::Beep:
                    EXPECT_EQ(out.value, kOldValue);
                    EXPECT_EQ(bench.dialogs.beeps, 1);
                    break;
                case Bad::Cancel:
                case Bad::CancelFirst: {
                    // The value is kept, exactly one beep sounds, and the instrument's port ends
                    // up closed.
                    EXPECT_EQ(out.value, kOldValue);
                    EXPECT_EQ(bench.dialogs.beeps, 1);
                    EXPECT_TRUE(cancelled);
                    EXPECT_FALSE(port.IsOpen());
                    // ASSERT_NE returns from the whole test body, so a missing table row also
                    // stops all later rows.
                    const app::ReadingRow* table_row = app::FindReadingRow(row.port, code);
                    ASSERT_NE(table_row, nullptr);
                    std::vector<std::string> warnings;
                    // The warning is the row's message with "+001x.345/" appended. That fragment
                    // matches the unconvertible field of code 35's garbled reply
                    // "K123+001x.345XYZ-0098.765".
                    if (row.bad == Bad::CancelFirst) {
                        warnings.push_back(rtl::Utf8ToAnsi(table_row->message) + "+001x.345/");
                    } else if (!table_row->message.empty()) {
                        warnings.push_back(rtl::Utf8ToAnsi(table_row->message));
                    }
                    EXPECT_EQ(bench.Warnings(), warnings);
                    break;
                }
                case Bad::Failure:
                    // Unlike Ignored, both outputs are overwritten with 0, and ComError becomes
                    // -1.
                    EXPECT_EQ(out.value, 0);
                    EXPECT_EQ(out.second, 0);
                    EXPECT_EQ(bench.Messages(), std::vector<std::string>{"A: Port failure"});
                    EXPECT_EQ(app::State().ComError, -1);
                    break;
                case Bad::PassedOn:
                    // The conversion error reaches the caller before the value is written.
                    EXPECT_TRUE(out.threw);
                    EXPECT_EQ(out.value, kOldValue);
                    break;
            }
        }
    }
}

// Compares multisets, so a code must appear as often in Rows as in its table; a code duplicated on
// either side fails.
TEST(Readings, TheTestsCoverEveryRowOfBothTables) {
    for (int port : {1, 2}) {
        std::multiset<app::DeviceCode> in_table;
        // Collects every code of each table row for the chosen port.
        for (const app::ReadingRow& r :
             port == 1 ? app::Port1ReadingTable() : app::Port2ReadingTable())
            in_table.insert(r.codes.begin(), r.codes.end());
        std::multiset<app::DeviceCode> tested;
        for (const Row& r : Rows()) {
            if (r.port == port) tested.insert(r.codes.begin(), r.codes.end());
        }
        // The streamed text names which port's multisets differ.
        EXPECT_EQ(in_table, tested) << "port " << port;
    }
}

// The cancel messages are fixed per code. Code 35 carries only the second no-value text, without
// the switch text.
TEST(Readings, CancelMessagesNameTheInstrument) {
    EXPECT_EQ(app::FindReadingRow(1, 1)->message, kM1At180);
    EXPECT_EQ(app::FindReadingRow(1, 33)->message, kM1At180);
    EXPECT_EQ(app::FindReadingRow(1, 3)->message, kM2At180);
    EXPECT_EQ(app::FindReadingRow(1, 7)->message, kM2At180);
    EXPECT_EQ(app::FindReadingRow(1, 35)->message, std::string(app::kNoValueText2));
}

}  // namespace
}  // namespace instruments_test

namespace instruments_test {
namespace {

// A reading of instrument 1 with the outputs starting at -7 / -8.
struct Values {
    // Both outputs start at the same sentinels as Outcome.
    double value = kOldValue;
    double second = kOldSecond;
};

// Adds to DriverTest a safety stop of 600000 and a short way to read instrument 1.
class ReadingTest : public DriverTest {
  protected:
    // A reading that never gets its reply ends here instead of hanging the test.
    ReadingTest() { StopAfter(600000); }

    // Each call starts from fresh sentinels, so a kept value means this reading wrote nothing.
    Values Read1(app::DeviceCode code, bool flag = false) {
        Values v;
        driver->TT1GetVal(code, 1, flag, v.second, v.value);
        return v;
    }
};

// Code 74's start command happens inside initcom; code 40 needs SendC after its initcom.
TEST_F(ReadingTest, WrapCountersOfDevices40And74StartAtZeroWithTheStartCommand) {
    driver->initcom(74, 1, 9600);  // its start command resets the counter
    std::vector<double> seconds;
    // Each line is fed at 5 and read right after, so each reading sees exactly one line.
    for (const char* line : {"1a100d", "1a6500d", "1a100d"}) {
        port1->Feed(line, 5);
        seconds.push_back(Read1(74).second);
    }
    EXPECT_NEAR(seconds[0], 100, 1e-9);
    // 6500 reads as 6500 - 6553.6 = -53.6, yet the counter falls back to 100 on the next line and
    // TurnCount stays 0.
    EXPECT_NEAR(seconds[1], 6500 - 6553.6, 1e-9);
    EXPECT_NEAR(seconds[2], 100, 1e-9);
    EXPECT_EQ(driver->TurnCount, 0);

    // A second set-up on the same port switches the fixture to code 40 with its own counter.
    driver->initcom(40, 1, 9600);
    driver->SendC(40, 1);
    seconds.clear();
    for (const char* reply : {"12.345 0100.00d", "12.345 3500.00d"}) {
        port1->Feed(reply, 20);
        seconds.push_back(Read1(40).second);
    }
    EXPECT_NEAR(seconds[0], 100, 1e-9);
    // A jump of more than 3000 counts a turn, even upwards.
    EXPECT_NEAR(seconds[1], 3500 + 6553.6, 1e-9);
    EXPECT_EQ(driver->TurnCount, 1);
}

// Checks three short replies in turn: a lone line end, a line too plain to parse, and
// single-character prompts read with code 210000.
TEST_F(ReadingTest, ShortOrEmptyLinesAndTheTorqueHeadsPrompts) {
    driver->initcom(66, 1, 9600);
    // A lone line end answering '?' reads as 0 rather than leaving the value.
    port1->RespondTo("?", {"\n"}, 5);
    EXPECT_EQ(Read1(66).value, 0);

    driver->initcom(43, 1, 9600);
    // Twenty digits with no other characters leave both outputs untouched.
    port1->Feed("12345678901234567890\n", 5);
    Values v = Read1(43);
    EXPECT_EQ(v.value, kOldValue);
    EXPECT_EQ(v.second, kOldSecond);

    driver->initcom(1, 1, 9600);
    // Cleared first, so the test can show that '>' leaves it false.
    driver->MotorCapMoving = false;
    // After '>', the value is kept and no message is raised.
    port1->Feed(">", 5);
    v = Read1(210000);
    EXPECT_EQ(v.value, kOldValue);
    EXPECT_FALSE(driver->MotorCapMoving);
    EXPECT_TRUE(Messages().empty());
    // After '!', the value is kept and exactly that message appears.
    port1->Feed("!", 5);
    v = Read1(210000);
    EXPECT_EQ(v.value, kOldValue);
    EXPECT_FALSE(driver->MotorCapMoving);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Notaus! Emergency switch!"});
}

TEST_F(ReadingTest, CorrectionFactorScalesAndAZeroFactorIsAFailedReading) {
    app::State().CurKorrekturfaktor = 1.5;
    driver->initcom(105, 1, 9600);
    port1->RespondTo("k", {"990000010:"}, 5);
    // The reply for 105 reads as 15 under factor 1.5.
    EXPECT_DOUBLE_EQ(Read1(105).value, 15);

    driver->initcom(800, 1, 9600);
    port1->RespondTo("\x02", {"10\n"}, 5);
    app::State().CurKorrekturfaktor = 2;
    // Factor 2 turns the reply "10\n" into 5, so the factor divides the reading.
    EXPECT_DOUBLE_EQ(Read1(800).value, 5);
    // A factor of 0 gives no infinite value: the reading fails as a port error would.
    app::State().CurKorrekturfaktor = 0;
    // Both outputs become 0, one port-failure message appears and ComError is -1, matching the
    // Failure rows.
    Values v = Read1(800);
    EXPECT_EQ(v.value, 0);
    EXPECT_EQ(v.second, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"A: Port failure"});
    EXPECT_EQ(app::State().ComError, -1);
}

TEST_F(ReadingTest, TheFlagAsksWithEnqOrLetsTheInstrumentSendAlone) {
    driver->initcom(9, 1, 9600);
    port1->RespondTo("\x05", {"12.5\r"}, 5);
    // With the flag set, code 9 writes "\x05" and reads the answer to it.
    EXPECT_DOUBLE_EQ(Read1(9, true).value, 12.5);
    EXPECT_EQ(port1->Written(), "\x05");

    driver->initcom(800, 1, 9600);
    port1->ClearRecord();
    // Reset to 1 so the line "7\n" comes through as 7.
    app::State().CurKorrekturfaktor = 1;
    port1->Feed("7\n", 20);
    // With the flag, code 800 writes nothing, takes the line sent on its own, and beeps once.
    EXPECT_DOUBLE_EQ(Read1(800, true).value, 7);
    EXPECT_EQ(port1->Written(), "");
    EXPECT_EQ(dialogs.beeps, 1);
}

TEST_F(ReadingTest, TheWaitOfDevices22And102IsLeftOutWithAMotor) {
    driver->initcom(22, 1, 9600);
    // The answer comes with delay 0, so Elapsed measures only the reader's own wait.
    port1->RespondTo("?", {"1\r"}, 0);
    std::uint32_t without_motor = Elapsed([&] { Read1(22); });
    app::State().MotorOn = app::kFlagOn;
    std::uint32_t with_motor = Elapsed([&] { Read1(22); });
    // Without a motor the reading waits 2 units. With MotorOn at kFlagOn it waits none.
    EXPECT_EQ(without_motor, 2u);
    EXPECT_EQ(with_motor, 0u);
}

TEST_F(ReadingTest, StarredRepliesOfDevice4200CancelFromTheSecondOn) {
    // The line the 4200 set-up drops, fed before initcom as in Read.
    port1->Feed("\r\n", 3);
    driver->initcom(4200, 1, 9600);
    const std::string starred = "ABCDEFGHI-0045.5XX*XX-0012.50\r";
    port1->Feed(starred, 5);
    // The first starred reply still gives -12.5 and does not cancel.
    Values v = Read1(4200);
    EXPECT_FALSE(driver->Heidenhain1.CancelJob);
    EXPECT_DOUBLE_EQ(v.value, -12.5);
    port1->Feed(starred, 5);
    // The second starred reply sets CancelJob and writes no value.
    v = Read1(4200);
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_EQ(v.value, kOldValue);
}

TEST_F(ReadingTest, NothingHappensForACodeWithoutARowOrACancelledInstrument) {
    driver->initcom(24, 1, 9600);
    port1->ClearRecord();
    port1->Feed("12.5\r", 5);
    // Code 0 has no row, so nothing is written to the port and the value is kept.
    Values v = Read1(0);
    EXPECT_EQ(v.value, kOldValue);
    EXPECT_EQ(port1->Written(), "");
    // Once cancelled, reads on port 1 return at once: no value, and no wait even for 22.
    driver->Heidenhain1.CancelJob = true;
    v = Read1(24);
    EXPECT_EQ(v.value, kOldValue);
    EXPECT_EQ(Elapsed([&] { Read1(22); }), 0u);
    v = Values{};
    // Code 1 has no port-2 row here; the coverage test ties Rows to the tables, so this read
    // leaves the value too.
    driver->TT2GetVal(1, 2, false, v.second, v.value);
    EXPECT_EQ(v.value, kOldValue);
}

TEST_F(ReadingTest, SilenceOnAClosedPortOrAnUnarmedTriggerEndsWithStop) {
    // 900 has no set-up of its own: its port is never opened.
    StopAfter(3000);
    std::uint32_t waited = Elapsed([&] { Read1(900); });
    EXPECT_GE(waited, 3000u);
    EXPECT_LE(waited, 3001u);

    // 5 reads trigger lines but arms none: the wait ends at STOP, without spinning.
    driver->initcom(5, 1, 9600);
    StopAfter(3000);
    // The count of sleeper calls before the read, so the later check measures only this read's
    // sleeps.
    const auto sleeps_before = fakes.sleeper.Calls().size();
    // At least 1000 sleeps within about 3000 units show the wait sleeps between its checks.
    waited = Elapsed([&] { Read1(5); });
    EXPECT_GE(waited, 3000u);
    EXPECT_LE(waited, 3001u);
    EXPECT_GE(fakes.sleeper.Calls().size() - sleeps_before, 1000u);
}

TEST_F(ReadingTest, ALineTheLastConnectionLeftUnfinishedIsNotTheFrontOfTheNextReading) {
    // The last run's instrument sent a line without its end (or rubbish)
    // and was stopped waiting for the rest.
    driver->initcom(48, 1, 9600);
    // Fed with no time argument: a line with no terminator, still pending when the reading starts.
    port1->Feed("99999 rubbish without an end");
    StopAfter(500);
    // Stopped after 500 with the line unfinished: the value is kept.
    EXPECT_EQ(Read1(48).value, kOldValue);
    // The next run sets the port up again: the new instrument's first line
    // is its first reading.
    driver->initcom(48, 1, 9600);
    port1->Feed("12.5\r", 5);
    StopAfter(2000);
    EXPECT_DOUBLE_EQ(Read1(48).value, 12.5);
}

TEST_F(ReadingTest, AGarbledStreamIsRetriedUntilStop) {
    driver->initcom(48, 1, 9600);
    // The instrument sends nothing but nonsense.
    for (int i = 0; i < 100; ++i) port1->Feed("1-2.5\r", 10 + 50 * i);
    StopAfter(2000);
    Values v;
    // The reading stops at 2000–2001 units without ever taking a value.
    std::uint32_t waited = Elapsed([&] { v = Read1(48); });
    EXPECT_GE(waited, 2000u);
    EXPECT_LE(waited, 2001u);
    EXPECT_EQ(v.value, kOldValue);
}

TEST_F(ReadingTest, ALostLineEndsTheInstrumentWithOneMessageNamingThePort) {
    // UiTexts[951] supplies the message prefix, and PortPaths fill the parentheses.
    app::State().UiTexts[951] = "Lost:";
    driver->PortPaths[1] = "/dev/pts/31";
    driver->PortPaths[2] = "/dev/pts/32";
    // A request that cannot go out (device 22), a trigger line awaited
    // (device 48) and a reader polling (device 23): each ends on the loss.
    for (app::DeviceCode code : {22, 48, 23}) {
        SCOPED_TRACE(code);
        // Cleared on each pass, so each code's single message and ComError are checked alone.
        dialogs.messages.clear();
        app::State().ComError = 0;
        driver->initcom(code, 1, 9600);
        port1->LoseLine();
        // The line is lost before the read, so the reading meets the loss at once.
        const Values v = Read1(code);
        // No reading: the outputs keep what they held.
        EXPECT_EQ(v.value, kOldValue);
        // The loss cancels the instrument, sets LineLost1 and sets ComError to -1.
        EXPECT_TRUE(driver->Heidenhain1.CancelJob);
        EXPECT_TRUE(driver->LineLost1);
        EXPECT_EQ(app::State().ComError, -1);
        EXPECT_EQ(Messages(), std::vector<std::string>{"Lost: COM1 (/dev/pts/31)"});
        // Once: the next reading returns at once and says nothing.
        Read1(code);
        EXPECT_EQ(Messages().size(), 1u);
    }
    // Instrument 2 reports its lost line the same way.
    driver->initcom2(22, 2, 9600);
    port2->LoseLine();
    double value = 3;
    double second = 4;
    // The loss on port 2 must not escape as an exception; the value 3 stays.
    EXPECT_NO_THROW(driver->TT2GetVal(22, 2, false, second, value));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(driver->Heidenhain2.CancelJob);
    EXPECT_EQ(Messages().back(), "Lost: COM2 (/dev/pts/32)");
}

TEST_F(ReadingTest, GermanDecimalCommaThroughTheFilter) {
    // The German format is in force only for the lifetime of this scoped object.
    rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
    driver->initcom(24, 1, 9600);
    port1->Feed("-0012.5\r", 5);
    EXPECT_DOUBLE_EQ(Read1(24).value, -12.5);
    // The same value arrives with a comma; both forms must read as -12.5.
    port1->Feed("-0012,5\r", 5);
    EXPECT_DOUBLE_EQ(Read1(24).value, -12.5);
    driver->initcom(46, 1, 9600);
    // Code 46 must also give 24.68 under the German format.
    port1->Feed("0123456789024.68\n", 5);
    EXPECT_DOUBLE_EQ(Read1(46).value, 24.68);
}

}  // namespace
}  // namespace instruments_test
