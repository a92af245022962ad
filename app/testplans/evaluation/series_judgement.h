#pragma once
// The verdict on a series: its characteristics against the plan's limits,
// the minimum against the snapshot's Max limits, and its curve against the
// plan's first tolerance window. Codes: 1 inside, 2 outside.
//
// Plain functions; the adapters in series_tables.h read the series row, the
// plan, its snapshot and the curve, and store the codes. Stored verdicts
// depend on the rules below, including these, which are kept on purpose:
// an empty characteristic counts as 0; the snapshot's Max limits reject a
// minimum below MaxL even when the maximum is not judged; the limits come
// from the plan row, not from the step.

#include <array>
#include <cstdint>
#include <span>

#include "app/testplans/evaluation/curve_buffer.h"

namespace app {

inline constexpr std::int16_t kVerdictInside = 1;
inline constexpr std::int16_t kVerdictOutside = 2;

// A lower and an upper limit; a limit test needs both.
struct LimitPair {
    OptionalValue L;
    OptionalValue U;
};

// The plan's judgement options (check boxes of the plan editor).
struct JudgementOptions {
    bool CheckEinY = false;
    bool CheckMAX = false;
    bool CheckEinX = false;
    bool CheckAusX = false;
    bool CheckAusY = false;
    bool CheckMid = false;
    bool CheckMin = false;
    bool UseLimitFrame = false;
};

// The characteristics of the series row.
struct SeriesCharacteristics {
    OptionalValue Ein;
    OptionalValue Max;
    OptionalValue Einx;
    OptionalValue Ausx;
    OptionalValue Aus;
    OptionalValue Mittelwert;
    OptionalValue Min;
};

// The plan's first tolerance window: X from x1 to x2, Y from y1 to y2.
struct ToleranceWindow {
    OptionalValue x1;
    OptionalValue x2;
    OptionalValue y1;
    OptionalValue y2;
};

struct JudgementInputs {
    SeriesCharacteristics Values;
    LimitPair EinY, EinX, AusX, AusY, Mid, Min;  // the plan row
    LimitPair Max;                               // the series' plan snapshot
    ToleranceWindow Window;                      // the plan row
    JudgementOptions Options;
};

struct CurveXY {
    double X = 0;
    double Y = 0;
};

struct SeriesVerdict {
    // Pass marks in the order Ein, Max, Einx, Ausx, Aus, Mittelwert.
    std::array<bool, 6> Marks{};
    std::int16_t UrteilCode1 = kVerdictInside;
    double Bruchwahrscheinlichkeit = 1;
    std::int16_t UrteilCode2 = kVerdictInside;
    std::int16_t UrteilCode3 = kVerdictInside;
    bool TolFrameOK = true;
    std::int16_t UrteilCode = kVerdictInside;
};

// Both limits present and L <= v <= U; v empty counts as 0. Without both
// limits the characteristic is not judged (nullopt).
std::optional<bool> InsideLimits(OptionalValue value, const LimitPair& limits);

// The frame check: from the first point with X >= x1 on, up to and including
// the first point with X > x2, a point with y1 <= Y <= y2 is a hit. The point
// that first passes x2 is still tested. Empty window fields count as 0; a
// curve without points fails.
bool FirstTolFrameOK(std::span<const CurveXY> curve, const ToleranceWindow& window);

// UrteilCode2 (the mean) and UrteilCode3 (the minimum): 2 only when checked,
// both limits present and the value outside.
std::int16_t MeanCode(const JudgementInputs& in);
std::int16_t MinimumCode(const JudgementInputs& in);

// The whole judgement. The curve is read only when the window is checked.
SeriesVerdict JudgeSeries(const JudgementInputs& in, std::span<const CurveXY> curve);

}  // namespace app
