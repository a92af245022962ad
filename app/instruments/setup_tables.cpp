// How each device code's port is framed and started.

#include <algorithm>

#include "app/instruments/device_tables.h"

namespace app {

namespace {

using serial::Parity;
using Op = SetupOp;

// Line terminators that serve as trigger texts; a trigger ends a received line when its text
// arrives.
constexpr std::string_view kCr = "\r";
constexpr std::string_view kLf = "\n";

// The duration goes in the step's third field in milliseconds, with the text left empty.
SetupStep Wait(std::uint16_t ms) {
    return {Op::Wait, {}, ms};
}
SetupStep Trigger(std::string_view text) {
    return {Op::Trigger, text};
}
SetupStep Send(std::string_view text) {
    return {Op::Send, text};
}
// One shared start step with neither text nor duration, copied into every row that lists it.
const SetupStep kStart{Op::StartCommand};

// Every row made here starts with the same two flags; rows that need DTR set before framing, or a
// baud rate of their own, change those fields after they are built.
SetupRow Row8N1(DeviceCodes codes, std::vector<SetupStep> steps = {}) {
    return {std::move(codes), 8, Parity::None, 1, false, true, std::move(steps)};
}
SetupRow Row(DeviceCodes codes, int data_bits, Parity parity, int stop_bits,
             std::vector<SetupStep> steps = {}) {
    return {std::move(codes), data_bits, parity, stop_bits, false, true, std::move(steps)};
}

// Find returns the first row that lists a code, so a code listed in two rows would only ever get
// the first row's framing and steps.
std::vector<SetupRow> MakePort1() {
    std::vector<SetupRow> rows;
    rows.push_back(Row8N1({22, 24, 32, 42, 48, 54, 56, 79, 91, 95}, {Trigger(kCr)}));
    rows.push_back(Row8N1({43, 103}, {Trigger(kLf), Send("sbl? 2\r")}));
    rows.push_back(Row8N1({83, 99}, {Trigger("m")}));
    rows.push_back(Row8N1({105}, {Trigger(":")}));
    rows.push_back(Row8N1({45, 51, 78, 89, 94, 96, 97, 98, 102, 104, 106}, {Trigger(kLf), kStart}));
    rows.push_back(Row8N1({1, 3, 4, 5, 6, 7, 10, 33, 34, 39, 40, 44, 46, 47, 52, 53, 59, 61, 101}));
    rows.push_back(Row({8}, 7, Parity::Even, 2, {Trigger(kLf)}));
    rows.push_back(Row({9, 86, 19}, 7, Parity::Even, 2, {Trigger(kCr)}));
    rows.push_back(Row8N1({11, 13, 16, 17, 27}, {Trigger(kCr)}));
    rows.push_back(Row8N1({18, 31, 35, 58, 110, 1600, 1700, 2700}));
    rows.push_back(Row({20, 5000}, 8, Parity::None, 2));
    // Code 21 waits a full second before the unarmed CR trigger, then 50 ms more.
    rows.push_back(Row8N1({21}, {Wait(1000), {Op::TriggerUnarmed, kCr}, Wait(50)}));
    rows.push_back(Row8N1({36, 38, 55, 69}, {Wait(3000), Trigger(kCr), Wait(50)}));
    rows.push_back(Row({23, 25}, 7, Parity::Odd, 1));
    rows.push_back(Row({75, 76, 92}, 7, Parity::Odd, 1, {Trigger(kLf), kStart}));
    rows.push_back(Row({28, 29, 30, 60, 62, 800}, 7, Parity::Even, 2));
    rows.push_back(Row8N1({41}, {Wait(3000), kStart, Wait(50)}));
    // The DTR flag is not a parameter of Row8N1, so this row is built first and changed before it
    // goes in.
    SetupRow dtr = Row8N1({50, 81, 8200});
    dtr.dtr_before_framing = true;
    rows.push_back(dtr);
    // Code 57 is asked with "I\r", and after 50 ms its input is flushed and 200 ms pass before the
    // CR trigger is armed.
    rows.push_back(Row8N1({57}, {Send("I\r"), Wait(50), {Op::FlushIn}, Wait(200), Trigger(kCr)}));
    rows.push_back(Row({63}, 7, Parity::Even, 1));
    rows.push_back(Row8N1({65, 67, 90}, {Trigger(kCr), kStart}));
    rows.push_back(Row8N1({66}, {Trigger(kLf), kStart}));
    rows.push_back(Row8N1({68}, {Trigger("\t"), kStart}));
    rows.push_back(Row8N1({71}, {Wait(3000), kStart, Wait(50)}));
    rows.push_back(Row8N1({72}, {Trigger(kLf), Wait(3000)}));
    rows.push_back(Row8N1({73}, {Wait(10)}));
    rows.push_back(Row8N1({74}, {kStart, Trigger("d")}));
    rows.push_back(Row({82}, 8, Parity::Even, 1, {Trigger(kLf)}));
    rows.push_back(Row8N1({84, 88}, {Wait(3000), Trigger(kLf)}));
    // With baud_from_caller false, the caller's baud rate is not used for code 3800; the
    // SwitchBaud step comes first instead.
    SetupRow switched = Row8N1({3800}, {{Op::SwitchBaud}, Wait(3000), kStart, Wait(50)});
    switched.baud_from_caller = false;
    rows.push_back(switched);
    rows.push_back(
        Row8N1({4200},
               {Wait(200), Send("sbl? 2\r"), Wait(10), {Op::DiscardRead10}, {Op::ResetStarCount}}));
    rows.push_back(Row8N1({5100}, {Send("AOUT1\r")}));
    rows.push_back(Row8N1({7200}, {{Op::FlushBoth}, Wait(3000), kStart, Wait(50)}));
    return rows;
}

// The same code can be set up differently on port 2: code 22 here also gets the start step, and
// code 4200 sends "sbl? 0\r" instead of port 1's "sbl? 2\r".
std::vector<SetupRow> MakePort2() {
    std::vector<SetupRow> rows;
    rows.push_back(Row8N1({10, 22, 24, 32, 42, 43, 48, 56, 79, 91, 95}, {Trigger(kCr), kStart}));
    rows.push_back(Row8N1({45, 78, 94, 96, 97, 98, 101}, {Trigger(kLf), kStart}));
    rows.push_back(
        Row8N1({1, 3, 4, 5, 6, 7, 33, 34, 39, 40, 44, 46, 47, 52, 53, 54, 59, 61}, {kStart}));
    rows.push_back(Row({8}, 7, Parity::Even, 2, {Trigger(kLf)}));
    rows.push_back(Row({9}, 7, Parity::Even, 2, {Trigger(kCr)}));
    rows.push_back(Row8N1({11, 13, 16, 17, 27, 80}, {Trigger(kCr)}));
    rows.push_back(Row8N1({18, 31, 58}));
    rows.push_back(Row({19}, 7, Parity::Even, 2,
                       {{Op::FlushIn}, {Op::DtrOn}, {Op::DiscardReadHelios}, {Op::DtrOff}}));
    rows.push_back(Row({20, 5000}, 8, Parity::None, 2));
    rows.push_back(
        Row8N1({21, 36, 38, 55}, {Wait(1000), Trigger(kCr), kStart, Wait(50), {Op::FlushIn}}));
    rows.push_back(Row({28, 29, 30, 60}, 7, Parity::Even, 2));
    rows.push_back(Row8N1({41}, {Wait(3000), kStart, Wait(50)}));
    rows.push_back(Row8N1(
        {57},
        {Send("I\r"), {Op::FlushIn}, {Op::DiscardRead13}, {Op::FlushIn}, Wait(200), Trigger(kCr)}));
    rows.push_back(Row({62, 86}, 7, Parity::Even, 2, {Trigger(kCr)}));
    rows.push_back(Row({63}, 7, Parity::Even, 1, {Trigger(kCr)}));
    rows.push_back(Row8N1({65, 67, 69}, {Trigger(kCr), kStart}));
    rows.push_back(Row8N1({66}, {Trigger(kLf), kStart}));
    rows.push_back(Row8N1({68}, {Trigger("\t"), kStart}));
    rows.push_back(Row8N1({4200}, {Wait(200), Send("sbl? 0\r"), {Op::ResetStarCount}}));
    return rows;
}

// A linear search through the rows in table order. It returns nullptr when no row lists the code,
// and the caller must handle that case.
const SetupRow* Find(const std::vector<SetupRow>& rows, DeviceCode code) {
    for (const SetupRow& row : rows) {
        if (std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end()) return &row;
    }
    return nullptr;
}

}  // namespace

// The static table is built on the first call only, and the returned reference stays valid for the
// rest of the program.
const std::vector<SetupRow>& Port1SetupTable() {
    static const std::vector<SetupRow> rows = MakePort1();
    return rows;
}

const std::vector<SetupRow>& Port2SetupTable() {
    static const std::vector<SetupRow> rows = MakePort2();
    return rows;
}

// Any port number other than 2 reads the port 1 table, so ports 0 and 3 both resolve there.
const SetupRow* FindSetupRow(int port, DeviceCode code) {
    return Find(port == 2 ? Port2SetupTable() : Port1SetupTable(), code);
}

}  // namespace app
