#pragma once
// The station's knowledge of its instruments, one table row per group of
// device codes: how a port is framed and started for a code, its start, stop,
// zero and reset commands, and how a reading is requested, received, cut and
// converted. TFormTaster5 runs the rows; tests walk the tables.
//
// A device code without a row does nothing: the port stays unopened, no
// command is sent, nothing is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/serial_port.h"

namespace app {

class TFormTaster5;

// Device codes as the tables hold them. The station keeps its codes in 16
// bits; the few rows for larger codes are there as the tables give them but
// no station code reaches them.
using DeviceCode = std::uint32_t;
using DeviceCodes = std::vector<DeviceCode>;

// ---- Port set-up (initcom, initcom2) -------------------------------------------------------

enum class SetupOp {
    Wait,            // ms
    Trigger,         // a data trigger on text, armed (TriggerMode on)
    TriggerUnarmed,  // a data trigger on text; TriggerMode stays off
    Send,            // text
    StartCommand,    // SendC / SendC2
    FlushIn,
    FlushBoth,
    DtrOn,
    DtrOff,
    DiscardRead10,  // one line read and dropped
    DiscardRead13,
    DiscardReadHelios,
    ResetStarCount,  // the counter of '*' replies
    SwitchBaud,      // the instrument is switched from 9600 to the asked rate
};

struct SetupStep {
    SetupOp op;
    std::string_view text = {};
    std::uint16_t ms = 0;
};

struct SetupRow {
    DeviceCodes codes;
    // Data bits, parity and stop bits; the rate comes from the caller.
    int data_bits = 8;
    serial::Parity parity = serial::Parity::None;
    int stop_bits = 1;
    bool dtr_before_framing = false;
    // False where the row sets the rate itself (SwitchBaud).
    bool baud_from_caller = true;
    std::vector<SetupStep> steps;
};

const std::vector<SetupRow>& Port1SetupTable();
const std::vector<SetupRow>& Port2SetupTable();
// The row of the code for port 1 or 2; null when the code has none.
const SetupRow* FindSetupRow(int port, DeviceCode code);

// ---- Commands ------------------------------------------------------------------------------

enum class CommandOp {
    Send,  // text on the instrument's port
    Wait,  // ms
    FlushIn,
    HeadSend,       // text through the torque head's send routine (port 1)
    ResetTurns,     // TurnCount and LastSecondValue := 0
    DiscardRead10,  // one Read10 line on the instrument's reader, dropped
    StartCommand,   // the start command of instrument 1 (SendC)
};

struct CommandStep {
    CommandOp op;
    std::string_view text = {};
    std::uint16_t ms = 0;
};

struct CommandRow {
    // Empty: every code without a row of its own.
    DeviceCodes codes;
    std::vector<CommandStep> steps;
    // The row's sends go out even when the instrument is cancelled.
    bool sends_when_cancelled = false;
};

enum class CommandTable {
    Start1,  // SendC: by DriverCode1
    Start2,  // SendC2: by its argument
    Stop1,   // StopC: by DriverCode1
    Zero1,   // TasterZero: by its argument
    Reset2,  // SendRESET2
    Max2,    // GetMAXAFG2
    Value2,  // CallValAFG2
};

const std::vector<CommandRow>& CommandRows(CommandTable table);
// The row of the code, the table's row for every other code, or null.
const CommandRow* FindCommandRow(CommandTable table, DeviceCode code);

// ---- Readings (TT1GetVal, TT2GetVal) -------------------------------------------------------

// One reading in progress.
struct Reading {
    DeviceCode code = 0;
    bool flag = false;
    std::string reply;  // the line, or fromHeidenhain after the reader
    std::string text2;  // fromHeidenhainText after the reader
    std::optional<double> value;
    std::optional<double> second;
    bool stop = false;  // the row ends without a value
    // A letter stood between the digits of the reply's number: the reply is
    // taken as one that does not convert.
    bool garbled = false;
};

enum class ReadOp {
    Wait,          // ms
    Send,          // text
    SendStxOrEnq,  // STX, or ENQ when the flag is set
    FlushIn,
    DtrOn,
    DtrOff,
    DiscardLine,    // one trigger line, dropped
    DiscardRead13,  // one Read13 line, dropped
    DiscardRead13NoFlush,
    SetMotorCapMoving,
    WaitUnlessMotorOn,  // ms, only while MotorOn is off
    BeepIfFlag,
};

struct ReadStep {
    ReadOp op;
    std::string_view text = {};
    std::uint16_t ms = 0;
};

enum class OnError {
    Retry,        // the whole reading again until a reply converts or the instrument is cancelled
    Ignored,      // outputs unchanged
    Zero,         // the value becomes 0
    Beep,         // a beep, outputs unchanged
    Cancel,       // beep, warning with the row's message, the instrument ended
    CancelFirst,  // the instrument ended, then beep and warning with the message, the reply and "/"
    Failure,      // instrument 1: the port failure message, outputs 0, ComError set
    PassedOn,     // instrument 2: the error goes to the caller
};

// Takes one reply into reading.reply and reading.text2.
using ReceiveFn = void (*)(TFormTaster5& driver, Reading& reading);
enum class Verdict { Take, Again, Stop };
// Is the reply the one to convert, or is the instrument read again?
using CheckFn = Verdict (*)(TFormTaster5& driver, Reading& reading);
// Cuts and converts the reply into reading.value and reading.second; raises
// rtl::EConvertError when a text is not a number.
using ConvertFn = void (*)(TFormTaster5& driver, Reading& reading);

struct ReadingRow {
    DeviceCodes codes;
    std::vector<ReadStep> request;  // once per attempt
    std::vector<ReadStep> each;     // before every receive of a repeated receive
    ReceiveFn receive = nullptr;
    CheckFn check = nullptr;      // null: the first reply is taken
    std::vector<ReadStep> after;  // after the reply was taken
    ConvertFn convert = nullptr;  // null: no value is taken
    OnError on_error = OnError::Ignored;
    std::string message;  // the warning of Cancel and CancelFirst (UTF-8)
};

const std::vector<ReadingRow>& Port1ReadingTable();
const std::vector<ReadingRow>& Port2ReadingTable();
const ReadingRow* FindReadingRow(int port, DeviceCode code);

// The warnings when a reply cannot be read (UTF-8).
inline constexpr std::string_view kNoValueText1 =
    " Das Programm kann kein Messwert erkennen. Keine Verbindung oder wählen Sie ein anderes "
    "Messgerät an. ";
inline constexpr std::string_view kNoValueText2 =
    " Das Programm kann keinen Messwert erkennen. Keine Verbindung oder wählen Sie ein anderes "
    "Messgerät an. ";
inline constexpr std::string_view kSwitchAt180Text =
    " Schalten Sie zwischen AT 180 und Computest. ";

// ---- Trigger lines -------------------------------------------------------------------------

// What the character filter of a port's trigger lines makes of a character.
struct FilteredChar {
    bool stored = false;
    char c = 0;
    bool emergency_stop = false;  // the torque head's '!' on port 1
};
FilteredChar FilterTriggerChar(int port, DeviceCode code, char c, char decimal_separator);

}  // namespace app
