// How a reading of each device code is requested, received, cut and
// converted, for instrument 1 (port 1) and instrument 2 (port 2).

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "app/base/state/app_state.h"
#include "app/instruments/cut_forms.h"
#include "app/instruments/device_tables.h"
#include "app/instruments/instrument_driver.h"
#include "platform/rtl/format_settings.h"

namespace app {

namespace {

using Op = ReadOp;

// Reads the decimal separator from the global format settings on every call, so a later change to
// those settings reaches Qvx10Field and Point4Cut8x11.
char Separator() {
    return rtl::GlobalFormatSettings().DecimalSeparator;
}

// ---- Request steps ---------------------------------------------------------------------------

ReadStep Wait(std::uint16_t ms) {
    // A wait step carries its milliseconds in the third field and leaves the text empty.
    return {Op::Wait, {}, ms};
}
ReadStep Send(std::string_view text) {
    // A send step carries only the text; the wait field keeps its default.
    return {Op::Send, text};
}
// Steps without arguments, shared by many rows of both tables.
const ReadStep kFlushIn{Op::FlushIn};
const ReadStep kStxOrEnq{Op::SendStxOrEnq};
const ReadStep kDtrOn{Op::DtrOn};
const ReadStep kDtrOff{Op::DtrOff};

// ---- Receiving -------------------------------------------------------------------------------

void TakeReply(const THeidenhain6& reader, Reading& reading) {
    // Copies the reader's reply, second text and garbled flag into the reading. Every receive
    // function that runs a THeidenhain6 reader ends this way, so the check and conversion that
    // follow look only at the reading.
    reading.reply = reader.fromHeidenhain;
    reading.text2 = reader.fromHeidenhainText;
    reading.garbled = reader.GarbledNumber();
}

// Runs the given reader member on instrument 1's reader and then takes its reply. For example,
// One<&H::ReadAT180> reads with ReadAT180 on Heidenhain1.
template <void (THeidenhain6::*Member)()>
void One(TFormTaster5& driver, Reading& reading) {
    (driver.Heidenhain1.*Member)();
    TakeReply(driver.Heidenhain1, reading);
}

// Port-2 counterpart of One: it runs the member on Heidenhain2.
template <void (THeidenhain6::*Member)()>
void Two(TFormTaster5& driver, Reading& reading) {
    (driver.Heidenhain2.*Member)();
    TakeReply(driver.Heidenhain2, reading);
}

// Trigger-line receive for port 1. LoopforVal writes straight into reply, and the garbled flag
// comes from the driver, so text2 is left as it was.
void Line1(TFormTaster5& driver, Reading& reading) {
    driver.LoopforVal(reading.reply);
    reading.garbled = driver.TriggerLineGarbled1;
}

void Line2(TFormTaster5& driver, Reading& reading) {
    // Port-2 trigger line: it uses LoopforVal2 and the second garbled flag.
    driver.LoopforVal2(reading.reply);
    reading.garbled = driver.TriggerLineGarbled2;
}

// The reader sends the STX itself unless the flag says the instrument sends alone.
void GetVal5(TFormTaster5& driver, Reading& reading) {
    // Port 1 only; codes 800 and 900 use it.
    driver.Heidenhain1.HeidenhainGetVal5(reading.flag);
    TakeReply(driver.Heidenhain1, reading);
}

void GetVal2(TFormTaster5& driver, Reading& reading) {
    // Port-2 form of GetVal5, through HeidenhainGetVal; code 8000 uses it.
    driver.Heidenhain2.HeidenhainGetVal(reading.flag);
    TakeReply(driver.Heidenhain2, reading);
}

void Read13LTTD3(TFormTaster5& driver, Reading& reading) {
    // Reads with Read13LTTD(3) on instrument 2; this is port 2's receive for codes 28 to 30.
    driver.Heidenhain2.Read13LTTD(3);
    TakeReply(driver.Heidenhain2, reading);
}

// ---- Which reply is taken --------------------------------------------------------------------

template <std::size_t N>
Verdict LongerThan(TFormTaster5&, Reading& reading) {
    // Takes a reply strictly longer than N and otherwise asks for another pass. For example,
    // LongerThan<3> takes a four-character reply and repeats on a three-character one.
    return reading.reply.size() > N ? Verdict::Take : Verdict::Again;
}

template <std::size_t Low, std::size_t High>
Verdict Between(TFormTaster5&, Reading& reading) {
    const std::size_t n = reading.reply.size();
    // Both bounds are inclusive: Between<13, 15> takes replies of 13, 14 or 15 characters and
    // repeats on 12 or 16.
    return n >= Low && n <= High ? Verdict::Take : Verdict::Again;
}

// A reply flagged with '*' is counted; from the second one on the
// instrument is cancelled.
template <int Port>
Verdict Stars(TFormTaster5& driver, Reading& reading) {
    // The count is kept on the driver and is not reset here, so it carries over from one reading
    // to the next.
    if (reading.text2.find('*') != std::string::npos) {
        ++driver.StarReplies;
        // On the second starred reply the reader of the port named by the template argument is
        // cancelled. The first starred reply still goes on to the length test.
        if (driver.StarReplies >= 2) {
            (Port == 2 ? driver.Heidenhain2 : driver.Heidenhain1).CancelJob = true;
            return Verdict::Stop;
        }
    }
    // A reply without a star, or the first starred one, is taken only when it is longer than 26
    // characters.
    return LongerThan<26>(driver, reading);
}

// The torque head's end prompt or emergency stop ends the reading without a value.
Verdict HeadPrompt(TFormTaster5& driver, Reading& reading) {
    // A plain '>' clears MotorCapMoving, marks the reading stopped and ends it.
    if (reading.text2 == ">") {
        driver.MotorCapMoving = false;
        reading.stop = true;
        return Verdict::Stop;
    }
    // '!>' does the same and also shows the emergency stop message once the flag is cleared.
    if (reading.text2 == "!>") {
        driver.MotorCapMoving = false;
        driver.EmergencyStopMessage();
        reading.stop = true;
        return Verdict::Stop;
    }
    // Any other reply is taken at 13 or 14 characters.
    return Between<13, 14>(driver, reading);
}

// ---- Cuts and conversions ----------------------------------------------------------------------

// Division that raises where the classic platform raised instead of giving inf or NaN.
double Divide(double a, double b) {
    // For a zero divisor, 0/0 or NaN/0 raises EInvalidOp and any other numerator raises
    // EZeroDivide, so Divide(5, 0) raises EZeroDivide. A nonzero divisor divides normally.
    if (b == 0) {
        if (a == 0 || std::isnan(a)) throw rtl::EInvalidOp("Invalid floating point operation");
        throw rtl::EZeroDivide("Floating point division by zero");
    }
    return a / b;
}

const std::string& R(const Reading& r) {
    // Returns a reference to the raw reply that every conversion below starts from.
    return r.reply;
}

void Reply(TFormTaster5&, Reading& r) {
    // Converts the whole reply as it came.
    r.value = ToFloat(R(r));
}
void TzsReply(TFormTaster5&, Reading& r) {
    r.value = ToFloat(TZS(R(r)));
}
void TzsTrimmed(TFormTaster5&, Reading& r) {
    r.value = ToFloat(TZS(TrimText(R(r))));
}
void Trimmed(TFormTaster5&, Reading& r) {
    r.value = ToFloat(TrimText(R(r)));
}
void TzReply(TFormTaster5&, Reading& r) {
    r.value = ToFloat(TZ(R(r)));
}
void Cut3x12(TFormTaster5&, Reading& r) {
    // CopyText counts from 1: AfterHash8 turns a 0-based find into hash + 2 to reach the character
    // after '#'. This row takes 12 characters starting at the third.
    r.value = ToFloat(CopyText(R(r), 3, 12));
}
void TzsCut3x12(TFormTaster5&, Reading& r) {
    r.value = ToFloat(TZS(CopyText(R(r), 3, 12)));
}
void TzsCut4x12(TFormTaster5&, Reading& r) {
    r.value = ToFloat(TZS(CopyText(R(r), 4, 12)));
}
void Scaled28To30(TFormTaster5&, Reading& r) {
    double v = ToFloat(R(r));
    // One row serves codes 28 to 30, so the factor is chosen by the reading's code. A reply of 4
    // gives 4, 10 or 40 for codes 28, 29 and 30.
    if (r.code == 29) v *= 2.5;
    if (r.code == 30) v *= 10;
    r.value = v;
}
// Torque and angle of the head: "torque#angle".
void HeadPair(TFormTaster5&, Reading& r) {
    // Only the left part is trimmed before TZ. For ' 12#30', the left field ' 12' is trimmed for
    // value and '30' goes to second.
    double value = ToFloat(TZ(TrimText(LeftOfHash(R(r)))));
    r.second = ToFloat(TZ(RightOfHash(R(r))));
    r.value = value;
}
void HeadPairSigned(TFormTaster5&, Reading& r) {
    // Same split as HeadPair, but both sides go through TZS.
    double value = ToFloat(TZS(TrimText(LeftOfHash(R(r)))));
    r.second = ToFloat(TZS(RightOfHash(R(r))));
    r.value = value;
}
void LeftAndSignedRight(TFormTaster5&, Reading& r) {
    // The left part is only trimmed, while the right part goes through TZS.
    double value = ToFloat(TrimText(LeftOfHash(R(r))));
    r.second = ToFloat(TZS(RightOfHash(R(r))));
    r.value = value;
}
void TwoChannels(TFormTaster5&, Reading& r) {
    // Value comes from reply and second from text2, the reader's second text.
    double value = ToFloat(TZS(R(r)));
    r.second = ToFloat(TZS(r.text2));
    r.value = value;
}
void AfterHash8(TFormTaster5&, Reading& r) {
    // Without a '#' the field starts at position 1.
    std::size_t hash = R(r).find('#');
    // For '12#  345678', hash is 2, so the 8-character field starts at position 4, the first
    // character after '#'.
    int pos = hash == std::string::npos ? 1 : static_cast<int>(hash) + 2;
    double value = ToFloat(TrimText(CopyText(R(r), pos, 8)));
    // Second is the text before '#'.
    r.second = ToFloat(TZS(LeftOfHash(R(r))));
    r.value = value;
}
void First6(TFormTaster5&, Reading& r) {
    r.value = ToFloat(CopyText(R(r), 1, 6));
}
// Rule A: a jump of more than 3000 counts one turn more, whichever way.
void First6WrappedA(TFormTaster5& d, Reading& r) {
    // Value is the first 6 characters and raw the 7 characters from position 8.
    double value = ToFloat(CopyText(R(r), 1, 6));
    double raw = ToFloat(CopyText(R(r), 8, 7));
    // A jump of more than 3000 either way adds a turn, and TurnCount never falls here. With last
    // 100 and raw 6000 the jump is 5900, so one turn is added and second is 6000 + 6553.6 =
    // 12553.6.
    if (std::fabs(raw - d.LastSecondValue) > 3000) ++d.TurnCount;
    d.LastSecondValue = raw;
    // The offset takes raw's sign: raw -200 with two turns gives -200 - 13107.2 = -13307.2.
    // TurnCount and LastSecondValue are shared with LeftWrappedB on the same driver.
    r.second = raw + d.TurnCount * (raw > 0 ? 6553.6 : -6553.6);
    r.value = value;
}
// Rule B: a drop of more than 6000 is a turn forward, a rise of more than 6000 a turn back.
void LeftWrappedB(TFormTaster5& d, Reading& r) {
    double value = ToFloat(TrimText(LeftOfHash(R(r))));
    double raw = ToFloat(TZS(RightOfHash(R(r))));
    // With last 6500 and raw 100, 100 < 500, so TurnCount goes up by one and second is 100 +
    // 6553.6 = 6653.6. A rise from 100 to 6500 takes that turn back. Jumps of 6000 or less change
    // nothing.
    if (raw < d.LastSecondValue - 6000) ++d.TurnCount;
    if (raw > d.LastSecondValue + 6000) --d.TurnCount;
    d.LastSecondValue = raw;
    r.second = raw + d.TurnCount * 6553.6;
    r.value = value;
}
void Qvx10Field(TFormTaster5&, Reading& r) {
    // The field is 7 characters from position 11. A field without the separator is divided by 10:
    // with ',' as separator, '1234' gives 123.4 while '12,34' stays 12.34.
    std::string field = TZS(TrimText(CopyText(R(r), 11, 7)));
    double v = ToFloat(field);
    r.value = field.find(Separator()) == std::string::npos ? v / 10 : v;
}
void A9000Pair(TFormTaster5&, Reading& r) {
    // Two 7-character fields at positions 1 and 9; only the first is trimmed.
    double value = ToFloat(TrimText(CopyText(R(r), 1, 7)));
    r.second = ToFloat(CopyText(R(r), 9, 7));
    r.value = value;
}
void DigiRockField(TFormTaster5&, Reading& r) {
    // Six characters from position 11, trimmed.
    r.value = ToFloat(TrimText(CopyText(R(r), 11, 6)));
}
void TwoFields7(TFormTaster5&, Reading& r) {
    // Fields 1 to 7 and 9 to 15; the character at position 8 between them is skipped.
    double value = ToFloat(TZS(CopyText(R(r), 1, 7)));
    r.second = ToFloat(TZS(CopyText(R(r), 9, 7)));
    r.value = value;
}
void ByCorrectionFactor(TFormTaster5& driver, Reading& r) {
    // Divides by the station's current correction factor through Divide, so a factor of 0 raises
    // instead of giving inf. A reply of 12 with a factor of 1.5 gives 8.
    r.value = Divide(ToFloat(R(r)), driver.StationState().CurKorrekturfaktor);
}
void Star4200Pair(TFormTaster5&, Reading& r) {
    // Value is 8 characters from 22 and second is 7 characters from 10; port 2 keeps only one
    // field.
    double value = ToFloat(TZS(TrimText(CopyText(R(r), 22, 8))));
    r.second = ToFloat(TZS(TrimText(CopyText(R(r), 10, 7))));
    r.value = value;
}
void Star4200Second(TFormTaster5&, Reading& r) {
    // Port 2's code 4200 keeps one field, 7 characters from 21, as value.
    r.value = ToFloat(TZS(TrimText(CopyText(R(r), 21, 7))));
}
void TzsTrimmedCut8x7(TFormTaster5&, Reading& r) {
    r.value = ToFloat(TZS(TrimText(CopyText(R(r), 8, 7))));
}
void TzsTrimmedCut11x7(TFormTaster5&, Reading& r) {
    r.value = ToFloat(TZS(TrimText(CopyText(R(r), 11, 7))));
}
// The sign stands apart at position 11.
void QvxhtSigned(TFormTaster5&, Reading& r) {
    double v = ToFloat(TZS(TrimText(CopyText(R(r), 12, 6))));
    // A '>' at position 11 negates the 6-character field from 12; any other character leaves it
    // positive.
    r.value = CopyText(R(r), 11, 1) == ">" ? -v : v;
}
void Mahr(TFormTaster5&, Reading& r) {
    // Everything from position 3 on, divided by 10000: 'ab12345' gives 1.2345.
    r.value = ToFloat(TrimText(CopyFrom(R(r), 3))) / 10000;
}
void BeforeHash(TFormTaster5&, Reading& r) {
    // Only the part before '#' counts; code 6911 on port 2 uses it.
    r.value = ToFloat(TZS(LeftOfHash(R(r))));
}

// Trigger-line cuts.
// Records of at least 27 characters carry the value at 20 and a second value
// at 10; on instrument 1 a shorter line leaves the outputs as they were.
template <int ValueLength>
void Record27(TFormTaster5&, Reading& r) {
    // ValueLength is 8 for code 43 and 7 for code 103 on port 1.
    if (R(r).size() < 27) return;
    double value = ToFloat(TZS(CopyText(R(r), 20, ValueLength)));
    // Second always takes 6 characters from position 10.
    r.second = ToFloat(TZS(CopyText(R(r), 10, 6)));
    r.value = value;
}
void Record27OrLine(TFormTaster5& d, Reading& r) {
    // Port 2's code 43 converts a short line whole instead of leaving the outputs alone, and cuts
    // a long one as port 1 does.
    if (R(r).size() < 27) {
        r.value = ToFloat(R(r));
        return;
    }
    Record27<8>(d, r);
}
void TzsCut20x7(TFormTaster5&, Reading& r) {
    r.value = ToFloat(TZS(CopyText(R(r), 20, 7)));
}
void Cut3x9(TFormTaster5&, Reading& r) {
    r.value = ToFloat(CopyText(R(r), 3, 9));
}
void Point4Cut8x11(TFormTaster5&, Reading& r) {
    // Takes 11 characters from position 8; PointToSeparator4 gets the current separator before the
    // text is trimmed.
    r.value = ToFloat(TrimText(PointToSeparator4(CopyText(R(r), 8, 11), Separator())));
}
void Pair8And14(TFormTaster5&, Reading& r) {
    // Value is positions 1 to 8 and second is 9 to 22, with no gap between them.
    double value = ToFloat(CopyText(R(r), 1, 8));
    r.second = ToFloat(CopyText(R(r), 9, 14));
    r.value = value;
}
void TzCut1x9(TFormTaster5&, Reading& r) {
    r.value = ToFloat(TZ(CopyText(R(r), 1, 9)));
}
void ShortOrCut4x7(TFormTaster5&, Reading& r) {
    // A line under 8 characters goes through TZ whole, so a 7-character line is taken entire. From
    // 8 characters on, only 7 characters from position 4 are used.
    r.value = ToFloat(R(r).size() < 8 ? TZ(R(r)) : TZ(CopyText(R(r), 4, 7)));
}
void Pair6And8(TFormTaster5&, Reading& r) {
    // Value is positions 1 to 6 and second is 7 to 14.
    double value = ToFloat(CopyText(R(r), 1, 6));
    r.second = ToFloat(CopyText(R(r), 7, 8));
    r.value = value;
}
void WithoutLast(TFormTaster5&, Reading& r) {
    std::string line = R(r);
    // The guard matters because pop_back on an empty string is undefined; an empty reply is
    // converted as it is.
    if (!line.empty()) line.pop_back();
    r.value = ToFloat(TZS(line));
}
void TimesCorrectionFactor(TFormTaster5& driver, Reading& r) {
    // Multiplies where ByCorrectionFactor divides, so a factor of 0 gives 0 here without raising.
    r.value = ToFloat(TZS(CopyText(R(r), 3, 7))) * driver.StationState().CurKorrekturfaktor;
}

ReadingRow LineRow(DeviceCodes codes, std::vector<ReadStep> request, ConvertFn convert,
                   OnError on_error = OnError::Retry) {
    ReadingRow row;
    row.codes = std::move(codes);
    row.request = std::move(request);
    row.receive = Line1;
    row.convert = convert;
    row.on_error = on_error;
    return row;
}

ReadingRow Row(DeviceCodes codes, std::vector<ReadStep> request, ReceiveFn receive,
               ConvertFn convert, OnError on_error) {
    ReadingRow row;
    row.codes = std::move(codes);
    row.request = std::move(request);
    row.receive = receive;
    row.convert = convert;
    row.on_error = on_error;
    return row;
}

ReadingRow Repeated(DeviceCodes codes, std::vector<ReadStep> each, ReceiveFn receive, CheckFn check,
                    ConvertFn convert, OnError on_error) {
    ReadingRow row;
    row.codes = std::move(codes);
    row.each = std::move(each);
    row.receive = receive;
    row.check = check;
    row.convert = convert;
    row.on_error = on_error;
    return row;
}

std::string Text(std::string_view a, std::string_view b = {}) {
    // Joins two message parts; the second defaults to empty.
    return std::string(a) + std::string(b);
}

// FindReadingRow keeps the first row it meets for each code, so a code listed twice in this table
// is served only by its earlier row.
std::vector<ReadingRow> MakePort1() {
    using H = THeidenhain6;
    std::vector<ReadingRow> rows;
    // These rows cancel on failure, show the given message, send nothing and convert the whole
    // reply.
    auto cancel = [&](DeviceCodes codes, ReceiveFn receive, std::string message) {
        ReadingRow row = Row(std::move(codes), {}, receive, Reply, OnError::Cancel);
        row.message = std::move(message);
        rows.push_back(std::move(row));
    };
    cancel({1, 20}, One<&H::ReadAT180>, Text(kNoValueText1, kSwitchAt180Text));
    cancel({3, 4}, One<&H::ReadComputest>, Text(kNoValueText2, kSwitchAt180Text));
    // Code 6 has no conversion, so its reply is not turned into a value by this table.
    rows.push_back(Row({6}, {Send("M")}, One<&H::ReadTWIN>, nullptr, OnError::Ignored));
    cancel({7, 5000}, One<&H::ReadAT130>, Text(kNoValueText2, kSwitchAt180Text));
    // The sequence is a first send, one discarded line and a 50 ms wait, then the STX-or-ENQ step.
    rows.push_back(
        LineRow({8}, {Wait(20), Send("\x02"), {Op::DiscardLine}, Wait(50), kStxOrEnq}, TzsReply));
    rows.push_back(LineRow({9}, {Wait(10), kStxOrEnq}, TzsReply));
    // The DAS rows differ only in their command, and each cuts 12 characters from position 3.
    rows.push_back(LineRow({11}, {Wait(1), Send("DAS 1.1\r"), Wait(20)}, Cut3x12));
    rows.push_back(LineRow({13}, {Wait(1), Send("DAS 1\r"), Wait(20)}, Cut3x12));
    rows.push_back(LineRow({16}, {Wait(1), Send("DAS 2\r"), Wait(20)}, Cut3x12));
    rows.push_back(LineRow({17}, {Wait(1), Send("DAS 1.2\r"), Wait(20)}, Cut3x12));
    rows.push_back(LineRow({27}, {Wait(1), Send("DAS 1.3\r"), Wait(20)}, Cut3x12));
    // The input is flushed before the reader runs.
    rows.push_back(Row({18}, {kFlushIn}, One<&H::ReadComMUX>, TzsCut4x12, OnError::Failure));
    // Nothing is sent; the trigger line is read again until it is 13 to 15 characters long.
    rows.push_back(Repeated({21}, {}, Line1, Between<13, 15>, HeadPair, OnError::Retry));
    rows.push_back(Row({23, 25, 44, 53}, {}, One<&H::Read13>, Reply, OnError::Retry));
    rows.push_back(Row({28, 29, 30}, {kFlushIn, Send("\r"), Wait(10)}, One<&H::Read13>,
                       Scaled28To30, OnError::Failure));
    rows.push_back(Row({31}, {}, One<&H::ReadComDMX3>, TzsCut4x12, OnError::Retry));
    cancel({33, 34}, One<&H::ReadAT200>, Text(kNoValueText1, kSwitchAt180Text));
    {
        // Code 35 cancels on its first failure and carries a message.
        ReadingRow row = Row({35}, {kFlushIn, Send("DAS\r")}, One<&H::ReadComIBRi2kanal>,
                             TwoChannels, OnError::CancelFirst);
        row.message = Text(kNoValueText2);
        rows.push_back(std::move(row));
    }
    rows.push_back(LineRow({36, 38}, {}, LeftAndSignedRight));
    rows.push_back(LineRow({55}, {}, AfterHash8));
    // Each pass waits 10 ms, and a reply is taken once it is over 6 characters; failures are
    // ignored.
    rows.push_back(Repeated({39}, {Wait(10)}, One<&H::ReadComMicrotestA>, LongerThan<6>, First6,
                            OnError::Ignored));
    rows.push_back(Repeated({40}, {Wait(10)}, One<&H::ReadComMicrotestAD>, LongerThan<14>,
                            First6WrappedA, OnError::Ignored));
    rows.push_back(
        Repeated({41}, {Wait(10)}, One<&H::Read13>, LongerThan<3>, TzsTrimmed, OnError::Retry));
    rows.push_back(Row({46, 47}, {}, One<&H::ReadQVX10>, Qvx10Field, OnError::Ignored));
    rows.push_back(Repeated({50, 81, 8200}, {Wait(10)}, One<&H::ReadComputestSC>, LongerThan<2>,
                            Reply, OnError::Retry));
    rows.push_back(
        Repeated({52}, {}, One<&H::ReadA9000>, LongerThan<23>, A9000Pair, OnError::Retry));
    rows.push_back(Row({58}, {}, One<&H::ReadComDMX3SigleValue>, TzsCut4x12, OnError::Retry));
    rows.push_back(Row({59}, {}, One<&H::ReadQVXHTCont>, TzsTrimmed, OnError::Retry));
    rows.push_back(
        Row({60}, {Send("?"), Wait(45)}, One<&H::Read13NoFlush>, TzsReply, OnError::Ignored));
    rows.push_back(Row({61}, {}, One<&H::ReadBMS>, TzsReply, OnError::Ignored));
    // After a flush, DTR is dropped for 200 ms and raised again before the read.
    rows.push_back(Row({62, 63}, {kFlushIn, kDtrOff, Wait(200), kDtrOn}, One<&H::Read13>, TzsReply,
                       OnError::Ignored));
    rows.push_back(LineRow({66}, {Wait(4), Send("?")}, TzsReply, OnError::Zero));
    rows.push_back(LineRow({69}, {Wait(1), Send("m")}, HeadPair));
    {
        ReadingRow row = Row({71}, {}, One<&H::ReadDigiRock>, DigiRockField, OnError::Failure);
        // The DiscardRead13 step runs after the reading.
        row.after = {{Op::DiscardRead13}};
        rows.push_back(std::move(row));
    }
    rows.push_back(Repeated({73}, {Send("?\r"), Wait(10)}, One<&H::ReadMArk10>, LongerThan<3>,
                            TzsTrimmed, OnError::Retry));
    rows.push_back(LineRow({74}, {}, LeftWrappedB));
    rows.push_back(LineRow({84, 88}, {}, TwoFields7));
    {
        ReadingRow row = Row({800, 900}, {}, GetVal5, ByCorrectionFactor, OnError::Ignored);
        // BeepIfFlag runs after the reading.
        row.after = {{Op::BeepIfFlag}};
        rows.push_back(std::move(row));
    }
    rows.push_back(
        Row({1100}, {kFlushIn, Send("DAS 1.1\r")}, One<&H::ReadComIBRi>, Reply, OnError::Failure));
    rows.push_back(
        Row({1300},
            {kFlushIn, Wait(10), Send("DAS 1\r"), Wait(10), {Op::DiscardRead13NoFlush}, Wait(10)},
            One<&H::ReadComIBRi2005>, Reply, OnError::Failure));
    rows.push_back(
        Row({1600}, {kFlushIn, Send("DAS 2.0\r")}, One<&H::ReadComIBRi>, Reply, OnError::Failure));
    rows.push_back(
        Row({1700}, {kFlushIn, Send("DAS 1.2\r")}, One<&H::ReadComIBRi>, Reply, OnError::Failure));
    {
        ReadingRow row =
            Row({1900}, {kFlushIn, kDtrOn}, One<&H::ReadComHelios>, TzsReply, OnError::Failure);
        // DTR is raised in the request and dropped again in the after steps.
        row.after = {kDtrOff};
        rows.push_back(std::move(row));
    }
    {
        ReadingRow row =
            Repeated({2100}, {Send("m")}, Line1, Between<13, 15>, HeadPair, OnError::Retry);
        // Request is replaced after Repeated, so the row sets MotorCapMoving as its request and
        // sends 'm' on each pass.
        row.request = {{Op::SetMotorCapMoving}};
        rows.push_back(std::move(row));
    }
    // Both codes read without a flush, and a failure takes the Zero path.
    rows.push_back(Row({2200, 3200}, {}, One<&H::Read13NoFlush>, TzsReply, OnError::Zero));
    rows.push_back(
        Row({2700}, {kFlushIn, Send("DAS 1.3\r")}, One<&H::ReadComIBRi>, Reply, OnError::Failure));
    rows.push_back(Repeated({3800, 6900}, {}, One<&H::ReadDigicon3>, LongerThan<12>,
                            LeftAndSignedRight, OnError::Retry));
    // Stars<1> means a second starred reply cancels instrument 1.
    rows.push_back(Repeated({4200}, {}, One<&H::ReadQVX2>, Stars<1>, Star4200Pair, OnError::Retry));
    rows.push_back(
        Repeated({4300}, {}, One<&H::ReadQVX2>, LongerThan<15>, TzsTrimmedCut8x7, OnError::Retry));
    rows.push_back(Repeated({4500}, {}, One<&H::ReadQVX10>, LongerThan<15>, TzsTrimmedCut11x7,
                            OnError::Retry));
    rows.push_back(
        Repeated({4800}, {}, One<&H::ReadQVXHT>, LongerThan<20>, QvxhtSigned, OnError::Retry));
    rows.push_back(
        Repeated({5100}, {}, One<&H::ReadMArk10>, LongerThan<3>, TzsTrimmed, OnError::Retry));
    rows.push_back(
        Repeated({5400}, {}, One<&H::Read13>, LongerThan<3>, TzsTrimmed, OnError::Retry));
    rows.push_back(Repeated({5600}, {}, One<&H::ReadDMC>, LongerThan<3>, Trimmed, OnError::Retry));
    rows.push_back(Repeated({5700}, {Wait(100), Send("M\r")}, One<&H::ReadComMahr1240>,
                            LongerThan<2>, Mahr, OnError::Ignored));
    rows.push_back(Repeated({7200}, {Send("m\r"), Wait(1)}, One<&H::Read13>, LongerThan<6>,
                            TzsTrimmed, OnError::Retry));
    // HeadPrompt can end this reading on '>' or '!>', and SetMotorCapMoving is the per-pass step.
    rows.push_back(Repeated({210000}, {{Op::SetMotorCapMoving}}, One<&H::Readmotorcap>, HeadPrompt,
                            HeadPairSigned, OnError::Retry));

    // Instruments that send lines ended by the trigger's terminator.
    const ReadStep wait2{Op::WaitUnlessMotorOn, {}, 2};
    rows.push_back(LineRow({24, 54}, {}, TzsTrimmed, OnError::Failure));
    // wait2 is a 2 ms WaitUnlessMotorOn step.
    rows.push_back(LineRow({106}, {wait2, Send("?\r")}, TzsTrimmed, OnError::Failure));
    rows.push_back(LineRow({43}, {}, Record27<8>));
    rows.push_back(LineRow({103}, {}, Record27<7>));
    rows.push_back(LineRow({45}, {}, TzsCut20x7));
    rows.push_back(LineRow({57}, {Send("M\r")}, Cut3x9));
    rows.push_back(LineRow({72}, {Send("m")}, TzReply));
    rows.push_back(LineRow({79}, {Send("*00D\r")}, TzReply));
    rows.push_back(LineRow({91}, {Send("smgap\r")}, TzReply));
    rows.push_back(LineRow({82}, {}, Point4Cut8x11));
    rows.push_back(LineRow({83}, {Send("n")}, Pair8And14));
    rows.push_back(LineRow({89}, {Send("R\r")}, TzCut1x9));
    rows.push_back(LineRow({90}, {}, ShortOrCut4x7));
    rows.push_back(LineRow({94, 95, 96, 97}, {Send("v?\r")}, Trimmed));
    rows.push_back(LineRow({99}, {Send("n")}, Pair6And8));
    rows.push_back(LineRow({102}, {wait2, Send("?")}, WithoutLast));
    // Code 105 sends three separate texts in turn.
    rows.push_back(LineRow({105}, {Send("\x02"), Send("\x01"), Send("k")}, TimesCorrectionFactor));
    rows.push_back(LineRow({19}, {kDtrOff, Wait(120), kDtrOn}, Reply));
    rows.push_back(LineRow({22}, {wait2, Send("?")}, Reply));
    rows.push_back(LineRow({75}, {Send("M")}, Reply));
    rows.push_back(LineRow({86}, {Send("?")}, Reply));
    rows.push_back(LineRow({104}, {Send(";")}, Reply));
    // Plain trigger-line codes: nothing is sent and the whole reply is converted.
    rows.push_back(LineRow({5, 32, 42, 48, 51, 56, 65, 67, 68, 76, 78, 92, 101}, {}, Reply));
    return rows;
}

// Readers run on Heidenhain2 and trigger lines go through Line2. Codes 8 and 9 share one row here,
// unlike port 1.
std::vector<ReadingRow> MakePort2() {
    using H = THeidenhain6;
    std::vector<ReadingRow> rows;
    // Builds a LineRow and swaps its receive to Line2.
    auto line = [](DeviceCodes codes, std::vector<ReadStep> request, ConvertFn convert,
                   OnError on_error = OnError::Retry) {
        ReadingRow row = LineRow(std::move(codes), std::move(request), convert, on_error);
        row.receive = Line2;
        return row;
    };
    rows.push_back(line({8, 9}, {Wait(10), kStxOrEnq}, TzsReply));
    // Each pass sends the command and waits 20 ms, and a reply is taken once it is over 7
    // characters. The request is a single 2 ms wait. Code 80 exists only on this port.
    auto das = [&](DeviceCode code, std::string_view command) {
        ReadingRow row = Repeated({code}, {Send(command), Wait(20)}, Line2, LongerThan<7>,
                                  TzsCut3x12, OnError::Retry);
        row.request = {Wait(2)};
        rows.push_back(std::move(row));
    };
    das(11, "DAS 1.1\r");
    das(13, "DAS 1\r");
    das(16, "DAS 2\r");
    das(17, "DAS 1.2\r");
    das(27, "DAS 1.3\r");
    das(80, "DAS 1.4\r");
    // For codes 18, 28 to 30, 31 and 2700, port 2 uses PassedOn where port 1 has Failure or Retry.
    rows.push_back(Row({18}, {}, Two<&H::ReadComMUX2004>, TzsCut4x12, OnError::PassedOn));
    rows.push_back(Repeated({21}, {Send("\x01")}, Two<&H::ReadDigiconC>, LongerThan<12>,
                            LeftAndSignedRight, OnError::Retry));
    // Only these codes beep on error.
    rows.push_back(Row({23, 25, 44}, {}, Two<&H::Read13>, TzsReply, OnError::Beep));
    // Nothing is sent; after a flush the reading goes through Read13LTTD3.
    rows.push_back(Row({28, 29, 30}, {kFlushIn}, Read13LTTD3, Scaled28To30, OnError::PassedOn));
    rows.push_back(Row({31}, {}, Two<&H::ReadComDMX3>, TzsCut4x12, OnError::PassedOn));
    rows.push_back(Repeated({40}, {Wait(10)}, Two<&H::ReadComMicrotestAD>, LongerThan<14>,
                            First6WrappedA, OnError::Ignored));
    rows.push_back(
        Repeated({41}, {Wait(10)}, Two<&H::Read13>, LongerThan<3>, TzsTrimmed, OnError::Retry));
    rows.push_back(Row({46, 47}, {}, Two<&H::ReadQVX10>, Qvx10Field, OnError::Ignored));
    rows.push_back(Row({58}, {}, Two<&H::ReadComDMX3SigleValue>, TzsCut4x12, OnError::Retry));
    rows.push_back(Row({59}, {}, Two<&H::ReadQVXHTCont>, TzsTrimmed, OnError::Retry));
    rows.push_back(
        Row({60}, {Send("?"), Wait(45)}, Two<&H::Read13NoFlush>, TzsReply, OnError::Ignored));
    rows.push_back(Row({61}, {}, Two<&H::ReadBMS>, TzsReply, OnError::Ignored));
    // Port 2 reads codes 62 and 63 from the trigger line, where port 1 uses Read13.
    rows.push_back(
        line({62, 63}, {kFlushIn, kDtrOff, Wait(200), kDtrOn}, TzsReply, OnError::Ignored));
    rows.push_back(line({66}, {Wait(1), Send("?")}, TzsReply, OnError::Zero));
    // Code 6911 exists only on port 2.
    rows.push_back(line({6911}, {Wait(1), Send("m")}, BeforeHash, OnError::Zero));
    rows.push_back(line({69}, {Wait(1), Send("m")}, HeadPair));
    // The DTR cycle with its 100 ms waits repeats on every pass.
    rows.push_back(Repeated({1900}, {kDtrOff, Wait(100), kDtrOn, Wait(100)},
                            Two<&H::ReadComHelios2004>, LongerThan<7>, TzsReply, OnError::Retry));
    rows.push_back(Row({2200, 3200}, {}, Two<&H::Read13>, TzsReply, OnError::Zero));
    rows.push_back(
        Row({2700}, {kFlushIn, Send("DAS 1.3\r")}, Two<&H::ReadComIBRi>, Reply, OnError::PassedOn));
    // Stars<2> cancels instrument 2.
    rows.push_back(
        Repeated({4200}, {}, Two<&H::ReadQVX2>, Stars<2>, Star4200Second, OnError::Retry));
    rows.push_back(
        Repeated({4300}, {}, Two<&H::ReadQVX2>, LongerThan<15>, TzsTrimmedCut8x7, OnError::Retry));
    rows.push_back(Repeated({4500}, {}, Two<&H::ReadQVX10>, LongerThan<15>, TzsTrimmedCut11x7,
                            OnError::Retry));
    rows.push_back(
        Repeated({4800}, {}, Two<&H::ReadQVXHT>, LongerThan<20>, QvxhtSigned, OnError::Retry));
    rows.push_back(Repeated({5700}, {Wait(100), Send("M\r")}, Two<&H::ReadComMahr1240>,
                            LongerThan<2>, Mahr, OnError::Ignored));
    // No message is set for this cancelling row.
    rows.push_back(Row({8000}, {}, GetVal2, Reply, OnError::Cancel));

    // Trigger lines; a wait of 1 ms comes first.
    const ReadStep wait1 = Wait(1);
    rows.push_back(line({24}, {wait1}, TzsTrimmed));
    rows.push_back(line({43}, {wait1}, Record27OrLine));
    rows.push_back(line({45}, {wait1}, TzsCut20x7));
    rows.push_back(line({57}, {wait1, Send("M\r")}, Cut3x9));
    rows.push_back(line({79}, {wait1, Send("*00D\r")}, TzReply));
    rows.push_back(line({91}, {wait1, Send("smgap\r")}, TzReply));
    rows.push_back(line({94, 95, 96, 97}, {wait1, Send("v?\r")}, Trimmed));
    // Code 10 appears only on port 2.
    rows.push_back(line({10, 22, 86}, {wait1, Send("?")}, Reply));
    rows.push_back(line({19}, {wait1, kDtrOff, Wait(120), kDtrOn}, Reply));
    rows.push_back(line({75}, {wait1, Send("M")}, Reply));
    rows.push_back(line({5, 32, 42, 48, 51, 56, 65, 67, 68, 76, 78, 92, 101}, {wait1}, Reply));
    return rows;
}

}  // namespace

const std::vector<ReadingRow>& Port1ReadingTable() {
    // The table is built on the first call and reused afterwards, so the row pointers handed out
    // by FindReadingRow stay valid.
    static const std::vector<ReadingRow> rows = MakePort1();
    return rows;
}

const std::vector<ReadingRow>& Port2ReadingTable() {
    // Same as port 1, built from MakePort2.
    static const std::vector<ReadingRow> rows = MakePort2();
    return rows;
}

const ReadingRow* FindReadingRow(int port, DeviceCode code) {
    // Every reading asks for its row: the rows by code, each code's first
    // row as the walk through the table finds it, made once.
    using RowsByCode = std::unordered_map<DeviceCode, const ReadingRow*>;
    auto by_code = [](const std::vector<ReadingRow>& rows) {
        RowsByCode index;
        for (const ReadingRow& row : rows) {
            // emplace keeps the first row for a code, so a later row listing the same code is
            // never found.
            for (const DeviceCode known : row.codes) index.emplace(known, &row);
        }
        return index;
    };
    static const RowsByCode port1 = by_code(Port1ReadingTable());
    static const RowsByCode port2 = by_code(Port2ReadingTable());
    // Any port other than 2 uses port 1's index.
    const RowsByCode& index = port == 2 ? port2 : port1;
    const auto found = index.find(code);
    // An unknown code gives nullptr, which callers must check.
    return found == index.end() ? nullptr : found->second;
}

}  // namespace app
