/*
 * Judges a series. InsideLimits tests one characteristic against a lower and an upper limit.
 * JudgeSeries turns six such tests into pass marks and UrteilCode1, and adds the mean and minimum
 * codes from MeanCode and MinimumCode. The curve check through the first tolerance window is
 * FirstTolFrameOK. The final UrteilCode is inside only when those three codes and the frame check
 * all pass.
 */
#include "app/testplans/evaluation/series_judgement.h"

namespace app {

std::optional<bool> InsideLimits(OptionalValue value, const LimitPair& limits) {
    if (!limits.L || !limits.U) return std::nullopt;
    const double v = value.value_or(0);
    // Both limits are inclusive, so a value equal to a limit is inside.
    return *limits.L <= v && v <= *limits.U;
}

bool FirstTolFrameOK(std::span<const CurveXY> curve, const ToleranceWindow& window) {
    const double x1 = window.x1.value_or(0);
    const double x2 = window.x2.value_or(0);
    const double y1 = window.y1.value_or(0);
    const double y2 = window.y2.value_or(0);
    std::size_t i = 0;
    while (i < curve.size() && !(curve[i].X >= x1)) ++i;
    for (; i < curve.size(); ++i) {
        const CurveXY& point = curve[i];
        if (y1 <= point.Y && point.Y <= y2) return true;
        if (point.X > x2) break;
    }
    return false;
}

namespace {

std::int16_t CodeOf(bool checked, OptionalValue value, const LimitPair& limits) {
    if (!checked) return kVerdictInside;
    const std::optional<bool> inside = InsideLimits(value, limits);
    // A missing limit counts as inside, so an unchecked value, or one without both limits, never
    // yields code 2.
    return inside.value_or(true) ? kVerdictInside : kVerdictOutside;
}

}  // namespace

std::int16_t MeanCode(const JudgementInputs& in) {
    return CodeOf(in.Options.CheckMid, in.Values.Mittelwert, in.Mid);
}

std::int16_t MinimumCode(const JudgementInputs& in) {
    return CodeOf(in.Options.CheckMin, in.Values.Min, in.Min);
}

SeriesVerdict JudgeSeries(const JudgementInputs& in, std::span<const CurveXY> curve) {
    SeriesVerdict verdict;
    // All marks start true, so a characteristic that is not judged keeps its pass.
    verdict.Marks.fill(true);
    const JudgementOptions& options = in.Options;
    const SeriesCharacteristics& values = in.Values;
    auto judge = [&](int mark, bool checked, OptionalValue value, const LimitPair& limits) {
        if (!checked) return;
        // Without both limits the mark is left as it was.
        if (const std::optional<bool> inside = InsideLimits(value, limits)) {
            verdict.Marks[static_cast<std::size_t>(mark)] = *inside;
        }
    };
    judge(0, options.CheckEinY, values.Ein, in.EinY);
    judge(1, options.CheckMAX, values.Max, in.Max);
    // The snapshot's Max limits also reject a series whose minimum lies
    // below MaxL, whether the maximum is judged or not; this only ever
    // turns the mark false.
    if (in.Max.L && in.Max.U && *in.Max.L > values.Min.value_or(0)) verdict.Marks[1] = false;
    judge(5, options.CheckMid, values.Mittelwert, in.Mid);
    judge(2, options.CheckEinX, values.Einx, in.EinX);
    judge(3, options.CheckAusX, values.Ausx, in.AusX);
    judge(4, options.CheckAusY, values.Aus, in.AusY);

    bool all = true;
    // Bruchwahrscheinlichkeit is 1 only when all six marks pass.
    for (bool mark : verdict.Marks) all = all && mark;
    verdict.Bruchwahrscheinlichkeit = all ? 1 : 0;
    verdict.UrteilCode1 = all ? kVerdictInside : kVerdictOutside;
    verdict.UrteilCode2 = MeanCode(in);
    verdict.UrteilCode3 = MinimumCode(in);
    // Without the limit frame the curve is not read and the frame check passes.
    verdict.TolFrameOK = options.UseLimitFrame ? FirstTolFrameOK(curve, in.Window) : true;
    const bool good = verdict.UrteilCode1 != kVerdictOutside &&
                      verdict.UrteilCode2 != kVerdictOutside &&
                      verdict.UrteilCode3 != kVerdictOutside && verdict.TolFrameOK;
    verdict.UrteilCode = good ? kVerdictInside : kVerdictOutside;
    return verdict;
}

}  // namespace app
