// The rotary torque head on port 1: it measures torque and angle and turns
// the sample. Text commands end with CR, single characters go alone; its
// replies are trigger lines, and a move ends with its '>' prompt.

#include <cmath>
#include <cstdint>
#include <limits>

#include "app/base/state/helpers.h"
#include "app/instruments/cut_forms.h"
#include "app/instruments/instrument_driver.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace app {

namespace {

// Control bytes sent one at a time: ESC comes before each byte of the limit and mode sequences,
// and backspace asks for the limit reading.
constexpr char kEsc = 0x1B;
constexpr char kVt = 0x0B;
constexpr char kLf = 0x0A;
constexpr char kAck = 0x06;
constexpr char kSoh = 0x01;
constexpr char kEot = 0x04;
constexpr char kEnq = 0x05;
constexpr char kBs = 0x08;

// A whole number of a double that must fit 64 bits; raises the overflow the
// classic platform raised for a value out of range.
std::int64_t WholeNumber(long double value) {
    // 9.2e18 stays below the int64 maximum of about 9.22e18, so the cast after this check cannot
    // overflow. NaN and infinity fail the check as well.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18L) {
        throw rtl::EOverflow("Floating point overflow");
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

// A handle of 0 means no trigger is armed; the new handle replaces the old one in TriggerHandle1.
void TFormTaster5::RearmTrigger1(std::string_view text) {
    // The superseded trigger goes: two triggers armed together would each
    // report the terminator, and the older one would empty the line before the
    // current handle takes it.
    if (TriggerHandle1 != 0) port1_->RemoveTrigger(TriggerHandle1);
    TriggerHandle1 = port1_->AddDataTrigger(text, false);
}

// The text goes out as given, with no CR added. The input is emptied first so that stale bytes do
// not join the reply.
void TFormTaster5::MotorCapSendLineNo13(std::string_view text) {
    if (Heidenhain1.CancelJob) return;
    port1_->FlushInBuffer();
    SendIfOpen(*port1_, text);
    Wait(10, Heidenhain1);
}

void TFormTaster5::MotorCapSendLine(std::string_view text) {
    if (Heidenhain1.CancelJob) return;
    port1_->FlushInBuffer();
    SendIfOpen(*port1_, std::string(text) + "\r");
    Wait(10, Heidenhain1);
}

// The command ends with CR, and whatever the head answers in the next 100 ms is flushed unread.
void TFormTaster5::MotorCapSendReadLine(std::string_view text) {
    if (Heidenhain1.CancelJob) return;
    port1_->FlushInBuffer();
    Wait(50, Heidenhain1);
    if (Heidenhain1.CancelJob) return;
    SendIfOpen(*port1_, std::string(text) + "\r");
    Wait(50, Heidenhain1);
    port1_->FlushInBuffer();
    Wait(50, Heidenhain1);
    port1_->FlushInBuffer();
}

// A cancel during the one-second wait returns before "h" is sent, and MotorCapMoving then stays
// unchanged.
void TFormTaster5::MotorCapHome() {
    if (Heidenhain1.CancelJob) return;
    Wait(1000, Heidenhain1);
    if (Heidenhain1.CancelJob) return;
    port1_->FlushInBuffer();
    SendIfOpen(*port1_, "h");
    Wait(10, Heidenhain1);
    MotorCapMoving = true;
}

void TFormTaster5::MotorCapGo(double factor, double angle) {
    if (Heidenhain1.CancelJob) return;
    // The part of the angle below a full turn in units of 0.00001 degree, with
    // the angle's sign. Angles of many turns pass 32 bits here.
    const std::int64_t scaled =
        WholeNumber(std::nearbyint(static_cast<long double>(angle) * 100000));
    // Example: angle 725.5 gives scaled 72550000 and rest 550000, so x = trunc(5.5 * factor) and
    // turns = 2. An angle of -725.5 gives rest -550000, because % keeps the sign, while turns
    // stays 2 through fabs.
    const std::int64_t rest = scaled % 36000000;
    const std::int64_t x =
        WholeNumber(std::trunc(static_cast<long double>(rest) * factor / 100000));
    // An angle of exactly +1 or -1 selects the continuous "c+" or "c-" command instead, and only
    // that path sets MotorCapMoving.
    if (angle != 1 && angle != -1) {
        const std::int64_t turns =
            WholeNumber(std::trunc(std::fabs(static_cast<long double>(angle)) / 360));
        Wait(50, Heidenhain1);
        MotorCapSendReadLine("u" + rtl::IntToStr(turns));
        port1_->FlushInBuffer();
        port1_->FlushInBuffer();
        Wait(50, Heidenhain1);
        if (rest != 0) {
            MotorCapSendReadLine("x" + rtl::IntToStr(x));
        } else {
            // Whole turns such as 720 leave rest 0, so the sign has to travel as "x0" or "x-0".
            MotorCapSendReadLine(angle > 0 ? "x0" : "x-0");
        }
        port1_->FlushInBuffer();
        return;
    }
    MotorCapSendLine(angle == 1 ? "c+" : "c-");
    port1_->FlushInBuffer();
    if (!Heidenhain1.CancelJob) MotorCapMoving = true;
    port1_->FlushInBuffer();
}

// With '>' armed, LoopforVal waits for the prompt that ends the move. The line itself is
// discarded, and CR is armed again for normal replies.
void TFormTaster5::MotorCapAfterMove() {
    if (Heidenhain1.CancelJob) return;
    TriggerMode1 = true;
    RearmTrigger1(">");
    std::string line;
    LoopforVal(line);
    RearmTrigger1("\r");
    TriggerMode1 = false;
}

// The space is sent while '>' is armed, and the line is cleared twice before CR is armed again.
void TFormTaster5::MotorCApHALT() {
    TriggerMode1 = false;
    Wait(50, Heidenhain1);
    RearmTrigger1(">");
    if (!Heidenhain1.CancelJob) SendIfOpen(*port1_, " ");
    Wait(100, Heidenhain1);
    TriggerMode1 = false;
    ClearHeadLine(50);
    RearmTrigger1("\r");
    TriggerMode1 = true;
    ClearHeadLine(100);
}

void TFormTaster5::ClearHeadLine(std::uint16_t pause) {
    port1_->FlushInBuffer();
    Wait(pause, Heidenhain1);
    port1_->FlushOutBuffer();
    Wait(pause, Heidenhain1);
    port1_->FlushInBuffer();
    Wait(pause, Heidenhain1);
}

// Retries until a reply parses or the job is cancelled. The angle is left of '#' and the position
// right of it, and on cancel both outputs keep their old values.
void TFormTaster5::MotorCApGetPosition(double& first, double& second) {
    while (!Heidenhain1.CancelJob) {
        TriggerMode1 = false;
        Wait(50, Heidenhain1);
        ClearHeadLine(50);
        TriggerMode1 = true;
        Wait(100, Heidenhain1);
        if (Heidenhain1.CancelJob) break;
        SendIfOpen(*port1_, "m");
        std::string line;
        LoopforVal(line);
        if (Heidenhain1.CancelJob) break;
        try {
            double angle = ToFloat(TrimText(LeftOfHash(line)));
            double position = ToFloat(TZS(RightOfHash(line)));
            second = angle;
            first = position;
            TriggerMode1 = false;
            break;
        } catch (const rtl::EConvertError&) {
            // A garbled reply: the query is asked again.
            TriggerMode1 = false;
        }
    }
    TriggerMode1 = false;
    Wait(50, Heidenhain1);
    port1_->FlushInBuffer();
}

void TFormTaster5::MotorCApGetWinkel(double& factor) {
    // A fixed ratio of about 30.561 per degree; the port is not used.
    factor = 11002.0 / 360.0;
}

void TFormTaster5::MCGetKommaForLimits(std::uint16_t& decimals, double& value) {
    port1_->FlushInBuffer();
    Wait(10, Heidenhain1);
    TriggerMode1 = true;
    port1_->FlushInBuffer();
    Wait(10, Heidenhain1);
    if (!Heidenhain1.CancelJob) SendIfOpen(*port1_, std::string(1, kBs));
    Wait(10, Heidenhain1);
    std::string line;
    LoopforVal(line);
    const std::string text = CopyText(line, 1, 6);
    TriggerMode1 = false;
    // The separator's 0-based index sets the count of decimals: "12.345" has index 2 and gives 3,
    // "123.45" gives 2, "1234.5" gives 1, and npos or any other index gives 0.
    const std::size_t separator = text.find(rtl::GlobalFormatSettings().DecimalSeparator);
    switch (separator) {
        case 2:
            decimals = 3;
            break;
        case 3:
            decimals = 2;
            break;
        case 4:
            decimals = 1;
            break;
        default:
            decimals = 0;
            break;
    }
    value = ToFloat(TZ(text));
    Wait(10, Heidenhain1);
    TriggerMode1 = true;
}

void TFormTaster5::MCSetLimits(std::string_view side, double value) {
    TriggerMode1 = false;
    if (Heidenhain1.CancelJob) {
        port1_->FlushInBuffer();
        return;
    }
    // Only the low 16 bits are sent. For example, 300 is 0x012C, with bytes.low 0x2C and
    // bytes.high 0x01.
    const std::int64_t whole = WholeNumber(std::nearbyint(static_cast<long double>(value)));
    const ByteParts bytes = WordToBytes(static_cast<std::uint16_t>(whole & 0xFFFF));
    // Once CancelJob is set, every later byte is skipped but the waits still run, so a cancelled
    // sequence stops part-way.
    auto put = [this](char c) {
        if (!Heidenhain1.CancelJob) SendIfOpen(*port1_, std::string(1, c));
    };
    auto flush_if_cancelled = [this] {
        if (Heidenhain1.CancelJob) port1_->FlushInBuffer();
    };
    put(kEsc);
    Wait(50, Heidenhain1);
    // "L" selects VT; any other side text selects LF.
    put(side == "L" ? kVt : kLf);
    flush_if_cancelled();
    Wait(50, Heidenhain1);
    put(kEsc);
    Wait(50, Heidenhain1);
    put(static_cast<char>(bytes.low));
    flush_if_cancelled();
    Wait(50, Heidenhain1);
    put(kEsc);
    Wait(50, Heidenhain1);
    put(static_cast<char>(bytes.high));
    flush_if_cancelled();
    Wait(100, Heidenhain1);
    Wait(100, Heidenhain1);
    flush_if_cancelled();
    Wait(100, Heidenhain1);
    flush_if_cancelled();
}

void TFormTaster5::MCSetLimitsModus(std::int32_t mode) {
    auto put = [this](char c) {
        if (!Heidenhain1.CancelJob) SendIfOpen(*port1_, std::string(1, c));
    };
    put(kEsc);
    Wait(50, Heidenhain1);
    put(kAck);
    Wait(50, Heidenhain1);
    put(kEsc);
    Wait(50, Heidenhain1);
    // Mode 1 sends SOH, mode 4 sends EOT, and any other mode sends ENQ.
    put(mode == 1 ? kSoh : mode == 4 ? kEot : kEnq);
    Wait(100, Heidenhain1);
    if (Heidenhain1.CancelJob) port1_->FlushInBuffer();
}

}  // namespace app
