// The start, stop, zero and reset commands of the instruments by device code.

#include <algorithm>

#include "app/instruments/device_tables.h"

namespace app {

namespace {

using Op = CommandOp;

// Builders that let each table row read as its sequence of steps. Wait carries its delay in
// milliseconds in the step's third member.
CommandStep Send(std::string_view text) {
    return {Op::Send, text};
}
CommandStep Head(std::string_view text) {
    return {Op::HeadSend, text};
}
CommandStep Wait(std::uint16_t ms) {
    return {Op::Wait, {}, ms};
}
// A step with no text: the operation alone.
const CommandStep kFlushIn{Op::FlushIn};

// Single ASCII control characters, each sent as a command of its own.
constexpr std::string_view kEot = "\x04";
constexpr std::string_view kEtx = "\x03";
constexpr std::string_view kSoh = "\x01";
constexpr std::string_view kEnq = "\x05";

// Each row lists device codes and the steps for them. When a code appears in two rows,
// FindCommandRow takes the first.
std::vector<CommandRow> MakeStart1() {
    return {
        {{21}, {Head("\r"), Wait(50), Head("?"), Wait(50), kFlushIn}},
        {{36, 38, 55, 56}, {Send("c"), Wait(10), kFlushIn}},
        {{40, 74}, {{Op::ResetTurns}}},
        {{41}, {Send("sv!\r"), Wait(100)}},
        {{61}, {Send("m"), Wait(100)}},
        {{92}, {Send("H"), Wait(2)}},
        {{5100, 7800}, {Send("AOUT1\r")}},
        {{5600}, {Send("c"), Wait(800), Send(kEot), Wait(800), Send("d"), Wait(500)}},
        {{6911}, {Head("r"), Wait(10), kFlushIn}},
        {{65000}, {Send("c"), Wait(200), {Op::DiscardRead10}, Wait(50), {Op::DiscardRead10}}},
    };
}

std::vector<CommandRow> MakeStart2() {
    return {
        // The torque head's send routine works on port 1, whatever port the code was set up on.
        {{21}, {Head("?"), Wait(10), kFlushIn}},
        {{36, 38, 55, 56, 84}, {Send("c"), Wait(10), kFlushIn}},
        {{40, 74}, {{Op::ResetTurns}}},
        {{41}, {Send("sv!\r"), Wait(100)}},
        {{51, 78}, {Send("AOUT1\r")}},
        {{61}, {Send("m"), Wait(100)}},
        {{5600}, {Send("c"), Wait(800), Send(kEot), Wait(800), Send("d"), Wait(500)}},
        {{6500}, {Send("c"), Wait(200), {Op::DiscardRead10}, Wait(50), {Op::DiscardRead10}}},
        {{69000}, {Head("r"), Wait(10), kFlushIn}},
    };
}

std::vector<CommandRow> MakeStop1() {
    return {
        // The torque head's limit reset is switched off: nothing goes to it.
        {{21}, {}},
        {{36, 38, 55, 56, 84}, {Send(" "), Wait(10)}},
        {{41, 44}, {Send("hv!\r"), Wait(500), Send("free!\r"), Wait(100)}},
        {{51}, {Send("AOUT00\r")}},
        {{92}, {Send("F"), Wait(2)}},
        {{5600}, {Send("c")}},
    };
}

std::vector<CommandRow> MakeZero1() {
    return {
        {{21, 6900}, {Wait(50), Head("z"), Wait(50), kFlushIn}},
        {{22}, {Send(kEnq), Wait(50)}, true},
        {{36, 84, 88}, {Send("z"), Wait(20), {Op::StartCommand}}, true},
        {{51, 78}, {Send("Z\r")}},
        {{60}, {Send("Z"), Wait(50)}, true},
        {{79}, {Send("*00r\r"), Wait(10)}, true},
        {{104}, {Send("<"), Wait(2), Send("<"), Wait(2)}, true},
    };
}

std::vector<CommandRow> MakeReset2() {
    return {
        {{21}, {}},
        {{22, 32, 36}, {Send(kEot), Wait(500)}},
        {{41}, {Send("null!\r"), Wait(100), Wait(500)}},
        {{}, {Wait(500)}},
    };
}

std::vector<CommandRow> MakeMax2() {
    return {
        {{22, 32}, {Send(kEtx), Wait(1000)}},
        {{}, {Wait(1000)}},
    };
}

std::vector<CommandRow> MakeValue2() {
    return {
        {{32}, {Send(kSoh)}},
    };
}

}  // namespace

const std::vector<CommandRow>& CommandRows(CommandTable table) {
    // Function-local statics build each table once, on the first call, and return the same vector
    // afterwards.
    static const std::vector<CommandRow> start1 = MakeStart1();
    static const std::vector<CommandRow> start2 = MakeStart2();
    static const std::vector<CommandRow> stop1 = MakeStop1();
    static const std::vector<CommandRow> zero1 = MakeZero1();
    static const std::vector<CommandRow> reset2 = MakeReset2();
    static const std::vector<CommandRow> max2 = MakeMax2();
    static const std::vector<CommandRow> value2 = MakeValue2();
    switch (table) {
        case CommandTable::Start1:
            return start1;
        case CommandTable::Start2:
            return start2;
        case CommandTable::Stop1:
            return stop1;
        case CommandTable::Zero1:
            return zero1;
        case CommandTable::Reset2:
            return reset2;
        case CommandTable::Max2:
            return max2;
        case CommandTable::Value2:
            return value2;
    }
    // Reached only for a value outside the enumerators; it falls back to Start1.
    return start1;
}

const CommandRow* FindCommandRow(CommandTable table, DeviceCode code) {
    // Remembers the last row with no codes. A listed code wins wherever its row stands, even after
    // the fallback row.
    const CommandRow* others = nullptr;
    for (const CommandRow& row : CommandRows(table)) {
        if (row.codes.empty()) {
            others = &row;
        } else if (std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end()) {
            return &row;
        }
    }
    // In Reset2, code 41 finds its own row and code 99 finds the Wait(500) row. In Start1, code 99
    // finds nothing and gets nullptr.
    return others;
}

}  // namespace app
