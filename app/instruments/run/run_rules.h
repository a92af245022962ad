#pragma once
// The rules of a measurement run that compute: which X the plan's channel
// takes, the value conversions, the switch codes, the path travelled, the
// stop test in its order, the turn of a curve, whether a step keeps its
// series, and the texts and colours of the run window's live labels. Plain
// functions; the run (measurement_run.h) feeds them its state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/instruments/run/run_state.h"
#include "platform/rtl/color_values.h"

namespace app {

// The plan's X channel (MessArt.X1kanalCode, the rows of KanalX).
namespace x_channel {
inline constexpr std::int16_t kInstrument1Value = 1;
inline constexpr std::int16_t kInstrument1Second = 2;
inline constexpr std::int16_t kInstrument2Value = 3;
inline constexpr std::int16_t kInstrument2Second = 4;
inline constexpr std::int16_t kNoChannel = 5;
inline constexpr std::int16_t kPointNumber = 6;
inline constexpr std::int16_t kMotorPosition = 7;

// X is a travel the test stand's own deformation adds to (instrument 1's
// second value or the motor position): the deformation correction applies.
constexpr bool IsTravel(std::int32_t code) {
    return code == kInstrument1Second || code == kMotorPosition;
}
// X has no zero reference to take off: no channel, or the point number.
constexpr bool WithoutZeroReference(std::int32_t code) {
    return code == kNoChannel || code == kPointNumber;
}
}  // namespace x_channel

// What the X axis shows (MessArt.XaxTypeCode, the rows of TypeX).
namespace x_axis {
inline constexpr std::int16_t kTime = 1;
inline constexpr std::int16_t kTravel = 2;
inline constexpr std::int16_t kPointNumber = 3;
inline constexpr std::int16_t kAngle = 4;

// X is a measured position (travel or angle).
constexpr bool IsPosition(std::int32_t type) {
    return type == kTravel || type == kAngle;
}
}  // namespace x_axis

// One reading of the instruments: main and second value of each.
struct TInstrumentValues {
    double Value1 = 0;
    double Second1 = 0;
    double Value2 = 0;
    double Second2 = 0;
};

// X by the plan's channel code: 1 instrument 1's value (as Y), 2 its second
// value, 3 instrument 2's value, 4 its second value, 6 the point number, 7
// the motor position (0 without the motor); 0, 5 and any other code 0.
double ChannelX(std::int16_t channel_code, const TInstrumentValues& values, std::int32_t punkt_nr,
                bool motor_on, double motor_position);

// The items of a value conversion radio group (WertumwandlungX, Y, Y2).
namespace conversion {
inline constexpr int kUnchanged = 0;
inline constexpr int kMagnitude = 1;
inline constexpr int kNegated = 2;
}  // namespace conversion

// A conversion radio group's item applied to a value; any other item leaves
// it.
double Converted(int item, double value);

// The switch code of a start (or stop) pair of radio groups: 7, 6, 5 or 4
// for the first group at item 0 or 1 and the second at item 0 or another;
// nothing (the code stays) when the first group is at another item.
std::optional<std::int16_t> SwitchCode(int first_item, int second_item);

// X rounded to four decimals, halves to the even digit (RoundTo with -4).
double RoundTo4(double x);

// The path travelled (single precision): |X| to four decimals, |X| as it is
// for the rotary torque head without a return to zero, and 10000 when the
// step returns to zero from the motor position 0.
float PathTravelled(double x, bool torque_head, bool go_zero, double go_zero_pos);

// What the stop test compares.
struct TStopInputs {
    double Y = 0;
    double Y2 = 0;
    double StopKraft = 0;
    std::int32_t ElapsedMs = 0;
    double StopZeitMs = 0;
    float Weg = 0;
    float StopWeg = 0;
    bool Cancelled = false;
    std::int32_t PunktNr = 0;
    std::int32_t MaxWerte = 0;
    double UeberlastGrenze = 0;
    double Y2Stop = 0;
    bool SeriesFull = false;
};

// The first condition that holds, in the order force, time, path, cancel,
// point limit, overload, second channel (and last the full series); None
// when the step goes on. The point limit compares unsigned, as stored runs
// were recorded: a negative point number counts as a very large one.
StopReason FirstStopCondition(const TStopInputs& in);

// The curve has turned back: |X| fell below the remembered value by more
// than the percentage factor (which must be above 0).
bool CurveTurned(double x, double letzter_wert, double prozent_faktor);

// The point limit of a return curve started by a turn at point number
// punkt_nr: two below it, never below 0 (a limit below 0 would compare as a
// very large unsigned number and the point limit would never end the curve).
std::int32_t ReturnCurveLimit(std::int32_t punkt_nr);

// A step's series is kept when the step saves it and the cycle fits the save
// interval; an interval of 0 counts as 1.
bool SeriesRetained(bool save_step, std::int32_t zyklus, std::int32_t save_every);

// Position 10 of a plan's option string is "1" (the offset runs); a shorter
// string or another character there is not.
bool OffsetAsked(std::string_view kurve_nach);

// A point number as the reading buffers' 16-bit count takes it: 0 .. the
// buffers' last slot.
std::uint16_t BufferCount(std::int32_t punkt_nr);

// The live labels of the run window for one reading.
struct TLiveInputs {
    double Y = 0;
    double X = 0;
    double Y2 = 0;
    std::int32_t PunktNr = 0;
    std::int32_t ElapsedMs = 0;
    std::uint16_t DezimalenY = 0;
    std::uint16_t DezimalenX = 0;
    std::int16_t XaxTypeCode = 0;
    // The plan's MaxL and MaxU when both hold a value.
    std::optional<double> MaxL;
    std::optional<double> MaxU;
};
struct TLiveTexts {
    std::string Label5;  // Y
    // Lime inside MaxL .. MaxU, red outside; none without both limits.
    std::optional<ui::TColor> Label5Color;
    std::string Label1;  // point number
    std::string Label2;  // whole seconds
    std::string Label6;  // X or Y2
};
TLiveTexts LiveTexts(const TLiveInputs& in);

// The label colours at the end of a step: X against the path stop (towards
// larger or smaller X), Y against the force stop, the time against the time
// stop. Nothing for a label that keeps its colour.
struct TStepEndColours {
    std::optional<ui::TColor> Label6;
    std::optional<ui::TColor> Label5;
    std::optional<ui::TColor> Label2;
};
TStepEndColours StepEndColours(double x, double y, const TRunState& run);

}  // namespace app
