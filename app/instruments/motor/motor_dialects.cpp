/*
 * Turns an abstract motor operation into the command texts of nine controller dialects, chosen by
 * a type number from 0 to 8, and answers the per-dialect questions around them: how a line is
 * framed, which baud rate applies, which character ends a reply, whether a status reply means the
 * move ended, and how a position reply is read. MotorCommands sends each operation to one TypeN
 * function, which returns its list of commands or an empty list when that dialect has no such
 * operation. Distances become steps through MotorSteps, which truncates and saturates; speeds and
 * limits are rounded and clamped into each dialect's range before formatting.
 */
#include "app/instruments/motor/motor_dialects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace app {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;
constexpr char kDc2 = 0x12;

std::string Int(std::int64_t value) {
    return std::to_string(value);
}

// A signed 32-bit value in `digits` upper-case hexadecimal digits (two's
// complement for a negative one).
std::string Hex(std::int64_t value, int digits) {
    // With at most 8 digits, the 17 bytes hold any output of the format below.
    char text[17];
    // The value is cut to 32 bits first, and the last `digits` characters are kept, so -1 with 4
    // digits gives "FFFF" and 0x12345 with 4 digits gives "2345".
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(bits));
    std::string out = text;
    return out.substr(out.size() - static_cast<std::size_t>(digits));
}

std::int64_t Clamp(double value, std::int64_t low, std::int64_t high) {
    // nearbyint follows the current rounding mode, which by default sends ties to even. A NaN
    // fails the first comparison and yields `low`; for example, 12.6 clamped to 20..20000 gives
    // 20.
    const double rounded = std::nearbyint(value);
    if (!(rounded >= static_cast<double>(low))) return low;
    if (rounded > static_cast<double>(high)) return high;
    return static_cast<std::int64_t>(rounded);
}

std::vector<MotorCommand> Texts(std::initializer_list<std::string> texts) {
    std::vector<MotorCommand> out;
    // Each text fills only the first member of MotorCommand, and the other members keep their
    // defaults.
    for (const std::string& text : texts) out.push_back({text});
    return out;
}

using Ops = std::vector<MotorCommand>;

Ops Type0(MotorOp op, double value, const MotorParams& p) {
    // Example: 1.5 mm at 400 steps/mm gives 600, so MoveRelative sends ":DR600". Operations not
    // listed here, such as Speed, give no command.
    const std::int32_t steps = MotorSteps(value, p.steps_per_mm);
    switch (op) {
        case MotorOp::MoveRelative:
            return Texts({":DR" + Int(steps)});
        case MotorOp::MoveAbsolute:
            return Texts({":DA" + Int(steps)});
        case MotorOp::GoZero:
            return Texts({":DA0"});
        case MotorOp::SetPosition:
            return Texts({":PS" + Int(steps)});
        case MotorOp::Zero:
            return Texts({":PS 0"});
        case MotorOp::Status:
            return Texts({":MS"});
        default:
            return {};
    }
}

Ops Type1(MotorOp op, double value, const MotorParams& p) {
    const std::int32_t steps = MotorSteps(value, p.steps_per_mm);
    switch (op) {
        case MotorOp::MoveRelative:
            // A "+" is added for zero or positive steps only, because a negative number already
            // carries its '-' from to_string.
            return Texts({(steps >= 0 ? "+" : "") + Int(steps)});
        case MotorOp::MoveAbsolute:
            return Texts({"R" + Int(steps)});
        case MotorOp::GoZero:
            return Texts({"R0"});
        case MotorOp::Speed:
            // The speed is scaled by the ministep before clamping; value 10 with ministep 1 is
            // raised to the minimum, 20.
            return Texts({"V " + Int(Clamp(value * p.ministep, 20, 20000))});
        case MotorOp::Zero:
            // The same command is sent twice, as two separate lines.
            return Texts({"o", "o"});
        case MotorOp::Status:
            return Texts({"^"});
        case MotorOp::Inputs:
            return Texts({"A129"});
        case MotorOp::Position:
            return Texts({"Z"});
        case MotorOp::Stop:
            return Texts({std::string(1, kEsc)});
        case MotorOp::Reset:
            return Texts({" "});
        case MotorOp::LimitOpener:
            return Texts({"l1", "S"});
        case MotorOp::LimitCloser:
            return Texts({"l0", "S"});
        case MotorOp::Start:
            return Texts({"G"});
        default:
            return {};
    }
}

Ops Type2(MotorOp op, double value, const MotorParams&) {
    switch (op) {
        case MotorOp::MoveRelative:
            // This dialect ignores the distance and steps per mm: only the sign of value picks one
            // of two single bytes.
            return Texts({std::string(1, value >= 0 ? '\x91' : '\x92')});
        case MotorOp::Speed: {
            // The value is scaled into one byte, so 100 gives 255 and 40 gives 102, and that byte
            // follows both the SOH and the STX prefix.
            const char speed = static_cast<char>(Clamp(value * 2.55, 0, 255));
            return Texts({std::string{kSoh, speed}, std::string{kStx, speed}});
        }
        case MotorOp::Start:
            return Texts({std::string(1, '\xF2')});
        case MotorOp::Reset:
            return Texts({std::string(1, '\xFF')});
        default:
            return {};
    }
}

Ops Type3(MotorOp op, double value, const MotorParams& p) {
    static const char kForward[] = "5678CDE";
    static const char kBackward[] = "12349AB";
    // speed_step is clamped to 1..7 and then picks a position in the two tables, so 0 uses the
    // first character and 9 uses the last. Value only decides the direction.
    const auto step = static_cast<std::size_t>(std::clamp(p.speed_step, 1, 7) - 1);
    switch (op) {
        case MotorOp::MoveRelative:
            return Texts({std::string(1, value >= 0 ? kForward[step] : kBackward[step])});
        case MotorOp::Stop:
            return Texts({"S"});
        default:
            return {};
    }
}

Ops Type4(MotorOp op, double value, const MotorParams& p) {
    const std::int32_t steps = MotorSteps(value, p.steps_per_mm);
    switch (op) {
        case MotorOp::MoveRelative:
            // The steps are written as 8 two's-complement hex digits, so -10 steps gives
            // "[1FRFFFFFFF6]".
            return Texts({"[1FR" + Hex(steps, 8) + "]"});
        case MotorOp::GoZero:
            return Texts({"[1FA00000000]"});
        case MotorOp::Speed:
            // Speed and acceleration are clamped to 1..80 and written in 4 hex digits, so 80 gives
            // "0050".
            return Texts({"[1VP" + Hex(Clamp(value, 1, 80), 4) + "]"});
        case MotorOp::Accel:
            return Texts({"[1AP" + Hex(Clamp(value, 1, 80), 4) + "]"});
        case MotorOp::Position:
            return Texts({"[1PA]"});
        case MotorOp::Start:
            return Texts({std::string(1, kDc2) + p.channel_text});
        default:
            return {};
    }
}

Ops Type5(MotorOp op, double value, const MotorParams& p) {
    const std::int32_t steps = MotorSteps(value, p.steps_per_mm);
    switch (op) {
        case MotorOp::MoveRelative:
            // The direction and the step magnitude are separate commands followed by "A"; -2.5 mm
            // at 200 steps/mm gives "d1", "s500", "A".
            return Texts({steps >= 0 ? "d0" : "d1", "s" + Int(std::abs(steps)), "A"});
        case MotorOp::Speed:
            // Example: value 100 gives 3300, which lies inside 60..25000.
            return Texts({"o" + Int(Clamp(value * 33, 60, 25000))});
        case MotorOp::Zero:
            return Texts({"c"});
        case MotorOp::Position:
            return Texts({"C"});
        case MotorOp::Status:
            return Texts({"$"});
        case MotorOp::Stop:
            return Texts({"S"});
        case MotorOp::Mode:
            return Texts({"!" + Int(Clamp(value, 0, 255))});
        case MotorOp::LimitOpener:
            return Texts({"e1"});
        case MotorOp::LimitCloser:
            return Texts({"e0"});
        default:
            return {};
    }
}

Ops Type6(MotorOp op, double value, const MotorParams& p) {
    const std::int32_t steps = MotorSteps(value, p.steps_per_mm);
    switch (op) {
        case MotorOp::MoveRelative:
            return Texts({"smmvr " + Int(steps), "smgo"});
        case MotorOp::MoveAbsolute:
            return Texts({"smmva " + Int(steps), "smgo"});
        case MotorOp::Speed: {
            double speed = value * p.ministep;
            // The ramp limit caps the speed only when it is positive. Example: value 50 with
            // ministep 16 gives 800; with a limit of 500, "smssp 500" is sent.
            if (p.speed_limit > 0) speed = std::min(speed, p.speed_limit);
            return Texts({"smssp " + Int(Clamp(speed, 0, 1000000))});
        }
        case MotorOp::Zero:
            return Texts({"smszp"});
        case MotorOp::GoZero:
            return Texts({"smgzp"});
        case MotorOp::Position:
            return Texts({"smgap"});
        case MotorOp::Status:
            return Texts({"smstat"});
        case MotorOp::Stop:
            return Texts({"smstp"});
        case MotorOp::Off:
            return Texts({"smoff"});
        case MotorOp::ManualOn:
            return Texts({"manEn 1"});
        case MotorOp::ManualOff:
            return Texts({"manEn 0"});
        case MotorOp::ExternalOn:
            return Texts({"ext 1"});
        case MotorOp::ExternalOff:
            return Texts({"ext 0"});
        case MotorOp::ExternalLimit:
            return Texts({"setExtLim " + Int(Clamp(value, -2147483647, 2147483647))});
        case MotorOp::LimitOpener:
            // Each limit-switch choice is followed by a store command, as a second line.
            return Texts({"stopinv 1", "smstore"});
        case MotorOp::LimitCloser:
            return Texts({"stopinv 0", "smstore"});
        case MotorOp::Door:
            return Texts({"getDS"});
        default:
            return {};
    }
}

Ops Type7(MotorOp op, double value, const MotorParams& p) {
    const std::int32_t steps = MotorSteps(value, p.steps_per_mm);
    switch (op) {
        case MotorOp::MoveRelative:
            return Texts({"MR=" + Int(steps)});
        case MotorOp::MoveAbsolute:
            return Texts({"MA=" + Int(steps)});
        case MotorOp::GoZero:
            return Texts({"MA=0"});
        case MotorOp::Zero:
            return Texts({"P=0"});
        case MotorOp::Speed:
            // Unlike types 1 and 6, the speed here is not scaled by the ministep.
            return Texts({"VM=" + Int(Clamp(value, 0, 1000000))});
        case MotorOp::Status:
            return Texts({"PR MV"});
        case MotorOp::Stop:
            return Texts({std::string(1, kEsc)});
        case MotorOp::ManualOn:
            return Texts({"JE=1"});
        case MotorOp::ManualOff:
            return Texts({"JE=0"});
        default:
            return {};
    }
}

Ops Type8(MotorOp op, double value, const MotorParams& p) {
    const std::int32_t steps = MotorSteps(value, p.steps_per_mm);
    // Example: ministep 8 and value 60 give 8*60/12 = 40, so "VEND40"; results are clamped to
    // 33..3000.
    auto speed = [&p](double v) { return "VEND" + Int(Clamp(p.ministep * v / 12, 33, 3000)); };
    switch (op) {
        case MotorOp::MoveRelative:
            // Only this CLRE sets the second member of MotorCommand, to 200; the MREL line keeps
            // the default.
            return {{"CLRE", 200}, {"MREL" + Int(steps)}};
        case MotorOp::SetPosition:
            return Texts({"PSET" + Int(steps)});
        case MotorOp::Zero:
            return Texts({"PSET0"});
        case MotorOp::Speed:
            return Texts({speed(value)});
        case MotorOp::Stop:
            // After STOP, the speed is set back to the handling speed.
            return Texts({"STOP", speed(p.handling_speed)});
        case MotorOp::Reset:
            return Texts({"CLRE"});
        case MotorOp::Start:
            return Texts({"ILIM3000"});
        default:
            return {};
    }
}

}  // namespace

std::int32_t MotorSteps(double mm, double steps_per_mm) {
    // The result is truncated toward zero, so 0.0099 mm at 100 steps/mm gives 0 steps. A NaN fails
    // the first test and gives INT32_MIN, and out-of-range products saturate.
    const double steps = std::trunc(mm * steps_per_mm);
    if (!(steps > -2147483648.0)) return INT32_MIN;
    if (steps > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(steps);
}

std::vector<MotorCommand> MotorCommands(std::int32_t type, MotorOp op, double value,
                                        const MotorParams& params) {
    switch (type) {
        case 0:
            return Type0(op, value, params);
        case 1:
            return Type1(op, value, params);
        case 2:
            return Type2(op, value, params);
        case 3:
            return Type3(op, value, params);
        case 4:
            return Type4(op, value, params);
        case 5:
            return Type5(op, value, params);
        case 6:
            return Type6(op, value, params);
        case 7:
            return Type7(op, value, params);
        case 8:
            return Type8(op, value, params);
        default:
            // An unknown type gives no commands at all, just as an operation its dialect lacks
            // does.
            return {};
    }
}

MotorFrame FrameMotorLine(std::int32_t type, std::string_view text) {
    switch (type) {
        case 0:
        case 1:
        case 6:
        case 7:
        case 8:
            // Types 0, 1, 6, 7 and 8 end each line with a CR; type 5 wraps it in "#1" and a CR;
            // types 2, 3 and 4 send the text as it is. An unknown type gets a value-initialised
            // frame.
            return {true, std::string(text) + "\r", true, 20};
        case 2:
            return {true, std::string(text), false, 50};
        case 3:
            return {true, std::string(text), true, 50};
        case 4:
            return {true, std::string(text), true, 20};
        case 5:
            return {true, "#1" + std::string(text) + "\r", false, 2};
        default:
            return {};
    }
}

std::optional<int> MotorBaud(std::int32_t type, std::string_view baud_text) {
    switch (type) {
        case 0:
        case 8:
            return 9600;
        case 5: {
            std::int32_t baud = 0;
            // An empty or non-numeric baud text falls back to 19200, and any integer the text
            // holds is taken as it stands.
            if (baud_text.empty() || !rtl::TryStrToInt(baud_text, baud)) return 19200;
            return baud;
        }
        case 6:
            // Type 6 knows only these two texts, and any other text gives no baud rate.
            if (baud_text == "57") return 57600;
            if (baud_text == "115") return 115200;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<std::string> MotorTrigger(std::int32_t type) {
    switch (type) {
        case 1:
            // Types 0, 2 and 3 have no reply terminator and get nullopt.
            return "\n";
        case 4:
            return "]";
        case 5:
        case 6:
        case 7:
        case 8:
            return "\r";
        default:
            return std::nullopt;
    }
}

bool MotorMoveEnded(std::int32_t type, std::string_view reply, std::string_view inputs) {
    // The marker may appear anywhere in the reply, since this is a substring search.
    auto holds = [&reply](std::string_view text) { return reply.find(text) != reply.npos; };
    switch (type) {
        case 0:
            return holds("S") || holds("Y");
        case 1:
        case 6:
        case 7:
            return holds("0");
        case 5:
            // A type 5 move also counts as ended when the inputs text holds a '5', whatever the
            // reply says.
            return holds("7") || inputs.find('5') != inputs.npos;
        default:
            // Types 2, 3, 4 and 8, and unknown types, report the move as ended at once.
            return true;
    }
}

std::optional<MotorPositionReply> ParseMotorPosition(std::int32_t type, std::string_view reply,
                                                     double steps_per_mm) {
    // Replies are parsed with a decimal point whatever the user's settings, after spaces, CR, LF
    // and tabs are trimmed from both ends; an all-whitespace reply trims to empty and gives
    // nullopt.
    const rtl::FormatSettings point = rtl::FormatSettings::English();
    auto number = [&point](std::string_view text) -> std::optional<double> {
        std::string trimmed(text);
        trimmed.erase(0, trimmed.find_first_not_of(" \r\n\t"));
        trimmed.erase(trimmed.find_last_not_of(" \r\n\t") + 1);
        double value = 0;
        if (trimmed.empty() || !rtl::TryStrToFloat(trimmed, value, point)) return std::nullopt;
        return value;
    };
    // A steps-per-mm of 0 is treated as 1, so the position comes back in raw steps.
    const double per_mm = steps_per_mm == 0 ? 1 : steps_per_mm;
    switch (type) {
        case 1:
        case 5: {
            auto steps = number(reply);
            if (!steps) return std::nullopt;
            return MotorPositionReply{*steps / per_mm, std::nullopt};
        }
        case 4: {
            const std::size_t bang = reply.find('!');
            // At least 8 characters must follow the '!', and every one of them must be a hex
            // digit.
            if (bang == reply.npos || reply.size() < bang + 9) return std::nullopt;
            std::uint32_t bits = 0;
            for (char c : reply.substr(bang + 1, 8)) {
                int digit = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                   : -1;
                if (digit < 0) return std::nullopt;
                bits = bits << 4 | static_cast<std::uint32_t>(digit);
            }
            // The 32 bits are read as signed, so "!FFFFFF38" is -200 steps, which is -2.0 at 100
            // steps/mm.
            return MotorPositionReply{static_cast<std::int32_t>(bits) / per_mm, std::nullopt};
        }
        case 6: {
            const std::size_t semicolon = reply.find(';');
            // The position is the text before ';', or the whole reply if there is none.
            // "1200;35.5" gives 1200 steps and a force of 35.5, and the force stays empty when it
            // is missing or unparsable.
            auto steps = number(reply.substr(0, semicolon));
            if (!steps) return std::nullopt;
            MotorPositionReply out{*steps / per_mm, std::nullopt};
            if (semicolon != reply.npos) out.force = number(reply.substr(semicolon + 1));
            return out;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace app
