/*
 * Computes a measurement run's per-reading decisions as pure functions of their arguments: the X
 * value from the plan's channel, value conversions, switch codes, the path travelled, the
 * prioritised stop test, curve turns, and the live label texts and step-end colours. No function
 * keeps state between calls, so the run passes in its current values each time. PathTravelled
 * builds on RoundTo4, and StepEndColours reads its limits straight from TRunState.
 */
#include "app/instruments/run/run_rules.h"

#include <cmath>

#include "app/base/state/app_state.h"
#include "platform/rtl/number_text.h"

namespace app {

double ChannelX(std::int16_t channel_code, const TInstrumentValues& values, std::int32_t punkt_nr,
                bool motor_on, double motor_position) {
    switch (channel_code) {
        case x_channel::kInstrument1Value:
            return values.Value1;
        case x_channel::kInstrument1Second:
            return values.Second1;
        case x_channel::kInstrument2Value:
            return values.Value2;
        case x_channel::kInstrument2Second:
            return values.Second2;
        case x_channel::kPointNumber:
            return punkt_nr;
        case x_channel::kMotorPosition:
            // With the motor off, the position is ignored and X reads 0.
            return motor_on ? motor_position : 0;
        default:
            return 0;
    }
}

double Converted(int item, double value) {
    switch (item) {
        case conversion::kMagnitude:
            return std::fabs(value);
        case conversion::kNegated:
            return -value;
        default:
            return value;
    }
}

std::optional<std::int16_t> SwitchCode(int first_item, int second_item) {
    // For example, first item 1 and second item 3 give 5 only if the second is 0, so the result is
    // 4.
    if (first_item == 0) return second_item == 0 ? 7 : 6;
    if (first_item == 1) return second_item == 0 ? 5 : 4;
    return std::nullopt;
}

double RoundTo4(double x) {
    // nearbyint follows the current rounding mode, which rounds halves to even by default.
    return std::nearbyint(x / 0.0001) * 0.0001;
}

float PathTravelled(double x, bool torque_head, bool go_zero, double go_zero_pos) {
    // A return to zero from motor position 0 reports 10000, whatever X is.
    if (go_zero && go_zero_pos == 0) return 10000.0F;
    if (torque_head && !go_zero) return static_cast<float>(std::fabs(x));
    return static_cast<float>(std::fabs(RoundTo4(x)));
}

StopReason FirstStopCondition(const TStopInputs& in) {
    // Order decides the reason: when force and time both hold, Force is reported.
    if (std::fabs(in.Y) >= std::fabs(in.StopKraft)) return StopReason::Force;
    if (in.ElapsedMs >= in.StopZeitMs) return StopReason::Time;
    if (in.Weg >= in.StopWeg) return StopReason::Path;
    if (in.Cancelled) return StopReason::Cancelled;
    // Unsigned compare: PunktNr -1 becomes 4294967295 and always reaches the limit.
    if (static_cast<std::uint32_t>(in.PunktNr) >= static_cast<std::uint32_t>(in.MaxWerte))
        return StopReason::PointLimit;
    if (std::fabs(in.Y) >= in.UeberlastGrenze) return StopReason::Overload;
    if (std::fabs(in.Y2) >= in.Y2Stop) return StopReason::SecondChannel;
    if (in.SeriesFull) return StopReason::SeriesFull;
    return StopReason::None;
}

bool CurveTurned(double x, double letzter_wert, double prozent_faktor) {
    // Written as a negation so that a NaN factor also gives false.
    if (!(prozent_faktor > 0)) return false;
    const double last = std::fabs(letzter_wert);
    // Remembered 10 with factor 0.1 gives a threshold of 9, so X of 8.5 has turned and 9.2 has
    // not.
    return std::fabs(x) < last - last * prozent_faktor;
}

std::int32_t ReturnCurveLimit(std::int32_t punkt_nr) {
    return punkt_nr > 2 ? punkt_nr - 2 : 0;
}

bool SeriesRetained(bool save_step, std::int32_t zyklus, std::int32_t save_every) {
    if (!save_step) return false;
    // Mapping 0 to 1 keeps the modulo from dividing by zero and keeps every cycle.
    const std::int32_t every = save_every == 0 ? 1 : save_every;
    return zyklus % every == 0;
}

bool OffsetAsked(std::string_view kurve_nach) {
    // Index 9 is the tenth character.
    return kurve_nach.size() >= 10 && kurve_nach[9] == '1';
}

std::uint16_t BufferCount(std::int32_t punkt_nr) {
    if (punkt_nr <= 0) return 0;
    // Point numbers above the buffer size are clamped to the last slot count.
    if (punkt_nr >= kCopySlots) return kCopySlots;
    return static_cast<std::uint16_t>(punkt_nr);
}

TLiveTexts LiveTexts(const TLiveInputs& in) {
    using rtl::TFloatFormat;
    TLiveTexts out;
    // The live value reads as the stored reading does in the grid.
    out.Label5 = rtl::FloatToStrFAsShown(in.Y, TFloatFormat::ffFixed, 10, in.DezimalenY);
    if (in.MaxL && in.MaxU) {
        out.Label5Color = (*in.MaxL <= in.Y && in.Y <= *in.MaxU) ? ui::clLime : ui::clRed;
    }
    out.Label1 = rtl::IntToStr(in.PunktNr);
    // Whole seconds, cut (not rounded). A whole number of seconds reads the
    // same as a float as it does as an integer, which costs far less to write
    // at every reading.
    const std::string seconds = rtl::IntToStr(in.ElapsedMs / 1000);
    out.Label2 = seconds;
    if (in.XaxTypeCode == x_axis::kTime) {
        out.Label6 = seconds;
    } else if (in.XaxTypeCode >= x_axis::kTravel && in.XaxTypeCode <= x_axis::kAngle) {
        out.Label6 = rtl::FloatToStrFAsShown(in.X, TFloatFormat::ffFixed, 10, in.DezimalenX);
    } else {
        out.Label6 = rtl::FloatToStrFAsShown(in.Y2, TFloatFormat::ffFixed, 10, in.DezimalenX);
    }
    return out;
}

TStepEndColours StepEndColours(double x, double y, const TRunState& run) {
    TStepEndColours out;
    // Truncating to three decimals keeps 5.0009 from passing a path stop of 5.001 (it reads
    // 5.000).
    const double cut = std::trunc(x * 1000) / 1000;
    // A stop below the start means the run moves towards smaller X, so the test flips to <=.
    const bool forward = run.RunStartWeg < run.RunStopWeg;
    if (forward ? cut >= run.RunStopWeg : cut <= run.RunStopWeg) out.Label6 = ui::clRed;
    if (std::fabs(y) >= std::fabs(run.RunStopKraft)) out.Label5 = ui::clRed;
    if (run.RunStopZeitMs <= run.RunElapsedMs) out.Label2 = ui::clRed;
    return out;
}

}  // namespace app
