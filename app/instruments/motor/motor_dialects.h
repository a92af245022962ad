#pragma once
// The command sets of the test stand's motor controllers, one per controller
// type 0 to 8: the texts of each driver operation, how a text goes onto the
// line, the port's framing and data trigger, and how a reply says that a
// move has ended. A type without a command set (the station runs with 99)
// has no command for any operation: the driver then sends nothing.
//
// The functions only build texts; TMotor1 sends them and waits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Controller type 99 is no controller: the driver sends no command. It is
// the type the settings leave in force.
inline constexpr std::int32_t kNoMotorController = 99;
inline constexpr std::int32_t kNoController = kNoMotorController;

// The controller types the run treats apart, named by what it does for them.
namespace controller {
// The rotary torque head drives itself: it goes home after a return curve,
// and the run brakes no other motor for it.
inline constexpr std::int32_t kTorqueHeadDrive = 0;
// Reports its inputs in lines ended by LF: the switch test and the switch
// contacts read them.
inline constexpr std::int32_t kSwitchInputs = 1;
// Moves back by a relative move; a gauge gives the reference position
// before the run and the port settles a second after it starts.
inline constexpr std::int32_t kReferenceGauge = 2;
// Needs two seconds after a step; its input state is the first switch state.
inline constexpr std::int32_t kSettling = 3;
// Answers in replies ended by ']': it is zeroed on an overload and waits a
// second before it goes back to zero.
inline constexpr std::int32_t kBracketReply = 4;
// Takes its baud from "Motor.ini".
inline constexpr std::int32_t kIniBaud = 5;
// Moves one step at a time in the step-by-step mode.
inline constexpr std::int32_t kStepper = 6;

// The types that go back to zero by themselves when a step starts with
// GoZero; the others move back over a fresh reading.
constexpr bool GoesZeroByItself(std::int32_t type) {
    return type == kTorqueHeadDrive || type == kSwitchInputs || type == kIniBaud ||
           type == kStepper;
}
}  // namespace controller

// The motor of the motor list (MOTLIST.Code) that takes the step's force
// limit as its external limit.
inline constexpr std::int32_t kMotorWithForceLimit = 66;

enum class MotorOp {
    MoveRelative,  // value: millimetres
    MoveAbsolute,  // value: millimetres
    SetPosition,   // value: millimetres
    Zero,          // the current position becomes 0
    GoZero,        // to position 0
    Speed,         // value: the speed setting
    Accel,         // value: the acceleration setting
    Stop,
    Reset,
    Off,          // motor current off
    Status,       // the query whose reply says whether a move has ended
    Position,     // the position query
    Inputs,       // the inputs query
    Door,         // the door query
    ManualOn,     // manual operation enabled
    ManualOff,    // manual operation disabled
    LimitOpener,  // limit switches as openers
    LimitCloser,  // limit switches as closers
    Mode,         // value: the mode number
    Start,        // the start sequence of a connection
    ExternalOn,   // the external input switched on
    ExternalOff,
    ExternalLimit,  // value: the limit of the external input
};

// What the command texts are made from besides the operation's value.
struct MotorParams {
    double steps_per_mm = 20;
    double ministep = 1;     // MOTLIST.Ministep
    double speed_limit = 0;  // MOTLIST.Rampen as a number: the highest speed of type 6
    std::int32_t handling_speed = 0;
    std::string channel_text = "03";  // "Motor.ini", DA58 / Kanal
    std::int32_t speed_step = 1;      // the speed step 1 to 7 of type 3
};

// One text of an operation (sent through MotorSendLine) and the pause the
// controller needs after it.
struct MotorCommand {
    std::string text;
    std::uint16_t wait_after_ms = 0;
    bool operator==(const MotorCommand&) const = default;
};

// The texts an operation sends, in order; empty when the type has no such
// command.
std::vector<MotorCommand> MotorCommands(std::int32_t type, MotorOp op, double value,
                                        const MotorParams& params);

// Controller steps of a distance: millimetres times steps per millimetre,
// truncated.
std::int32_t MotorSteps(double mm, double steps_per_mm);

// How MotorSendLine puts a text onto the line.
struct MotorFrame {
    bool sends = false;  // false: the type sends nothing
    std::string bytes;   // what goes onto the line
    bool flush_before = false;
    std::uint16_t wait_ms = 0;  // after the text
};
MotorFrame FrameMotorLine(std::int32_t type, std::string_view text);

// The rate the port is opened with; none keeps the port's rate. `baud_text`
// is the "Motor.ini" baud text.
std::optional<int> MotorBaud(std::int32_t type, std::string_view baud_text);
// The terminator of the type's data trigger; none for a type without one.
std::optional<std::string> MotorTrigger(std::int32_t type);

// Does the status reply (and, for type 5, the inputs text) say that the move
// has ended? Types without a status query answer true.
bool MotorMoveEnded(std::int32_t type, std::string_view reply, std::string_view inputs);
// The position in millimetres from the position reply, and the force for
// the types that send it after ';'; none when the reply does not hold one.
struct MotorPositionReply {
    double position = 0;
    std::optional<double> force;
};
std::optional<MotorPositionReply> ParseMotorPosition(std::int32_t type, std::string_view reply,
                                                     double steps_per_mm);

}  // namespace app
