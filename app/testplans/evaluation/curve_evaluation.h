#pragma once
// The curve evaluations of a finished series: the Y at two positions, the X
// at two search values, the maximum and minimum inside three windows, three
// break points, two line ends and two off-line checks. Each result belongs
// to the frame row of its number (6 .. 28), which is also its entry in the
// result arrays MatFunkWert1 and MatFunkWert2.
//
// Plain functions over the curve buffer; the tables are read and written by
// the adapters in series_tables.h. Stored results depend on the arithmetic
// below, including its odd corners (kept on purpose, see each function).

#include <array>
#include <cstdint>
#include <optional>

#include "app/testplans/evaluation/curve_buffer.h"

namespace app {

// The inputs of one frame row of a plan step; a field left empty is empty
// here. A step without the row has every field empty.
struct FrameRowInputs {
    OptionalValue Suchwert;
    OptionalValue FrameVal1;
    OptionalValue FrameVal2;
    OptionalValue UTOL;
    OptionalValue OTOL;
    bool Switch1 = false;
};

// The step's positions, gates and windows.
struct StepPositions {
    OptionalValue F4x1;  // position of Ein
    OptionalValue F4x2;  // position of Aus
    OptionalValue F4y1;  // gate of Einx (filled from frame row 9)
    OptionalValue F4y2;  // gate of Ausx (filled from frame row 8)
    OptionalValue F1x1, F1x2, F1y1;
    OptionalValue F2x1, F2x2, F2y1;
    OptionalValue F3x1, F3x2, F3y1;
};

// Frame rows by number (entry 0 unused).
using FrameRows = std::array<FrameRowInputs, kMatFunkCount>;

// Rising when X[1] < X[5]. A curve of fewer than five points compares with
// the cleared slot 5 (X 0), so a short curve over positive X counts as
// falling.
bool IsRising(const CurveBuffer& curve);

// Y where the curve reaches position p: 0 when p is empty, kNotFound when p
// lies outside X[1] .. X[n] (in the curve's direction). n >= 1.
double YAtPosition(const CurveBuffer& curve, bool rising, OptionalValue p);

// X where the curve crosses the row's search value (in either direction)
// between the pair (k, k + 1), k = 2 .. n, with FrameVal1 < X[k] < FrameVal2;
// X[k] when rising, X[k + 1] when falling. The last pair's second point is
// the cleared slot after the curve. kNotFound without a search value or a
// crossing.
double XAtSearchValue(const CurveBuffer& curve, bool rising, const FrameRowInputs& row);

// Running number of the point where the curve reaches x, or 0: rising, the
// first point from the start with x <= X[k]; falling, the first such point
// scanning back from the end.
std::int32_t GetLnr(const CurveBuffer& curve, bool rising, double x);

struct MinMaxResult {
    double Max = 0;
    double Min = 0;
    double XAtMax = 0;
    double XAtMin = 0;
};

// Maximum and minimum Y over slots from .. to (running numbers: taken into
// the buffer first). from >= to gives kNotFound for both, X 0. The running
// extremes start at -22220 and 22222; one still there is reported as 0, so a
// window whose Y all lie above 22222 has the minimum 0.
MinMaxResult GetMinMax(const CurveBuffer& curve, std::int32_t from, std::int32_t to);

// The four window results (maximum Y, X at it, minimum Y, X at it) between
// positions x1 and x2, all kNotFound when a position is empty or the lower Y
// bound (empty counts as 0) lies above the maximum. With fill_missing_end a
// position that finds no point while the other does is replaced by the
// curve's end in that direction (window F3).
std::array<double, 4> WindowResults(const CurveBuffer& curve, bool rising, OptionalValue x1,
                                    OptionalValue x2, OptionalValue y1, bool fill_missing_end);

struct ValuePair {
    double First = 0;   // MatFunkWert1
    double Second = 0;  // MatFunkWert2
};

// Break point inside the row's window (FrameVal1 < X < FrameVal2) with the
// row's search value as a tolerance in percent. A flat start reports the
// point before the first change, which for the first point is the guard
// slot (X 0, Y 0). Switch1 puts X first, otherwise Y.
ValuePair BreakPoint(const CurveBuffer& curve, const FrameRowInputs& row);

// The stretch of points 1 .. n-1 inside the row's window whose Y lies
// strictly between -Suchwert and Suchwert: its first and last X, ordered by
// the curve's direction (rising: last, first; falling: first, last).
ValuePair LineEnd(const CurveBuffer& curve, bool rising, const FrameRowInputs& row);

// 1.0 when no point strictly inside FrameVal1 .. FrameVal2 lies on the wrong
// side of the line from (FrameVal1, UTOL) to (FrameVal2, OTOL) (above it with
// Switch1, below it without), kNotFound when one does or the curve does not
// cover the window.
double OffLine(const CurveBuffer& curve, bool rising, const FrameRowInputs& row);

struct CurveEvaluationInputs {
    StepPositions Step;
    // Frame rows 8, 9 and 22 .. 26 of the current step.
    FrameRows Rows;
    // Rows 27 and 28 of the step the series' snapshot names; none when the
    // snapshot has no step number (the off-line checks are then skipped).
    std::optional<std::array<FrameRowInputs, 2>> OffLineRows;
};

struct CurveEvaluationResult {
    // False for a curve of fewer than 3 points: nothing is stored.
    bool Evaluated = false;
    // The series fields; empty when not found or not asked for.
    OptionalValue Ein;
    OptionalValue Aus;
    OptionalValue Einx;
    OptionalValue Ausx;
    // Entries 6 .. 30 of the result arrays; the others stay 0.
    std::array<double, kMatFunkCount> Wert1{};
    std::array<double, kMatFunkCount> Wert2{};
};

// First entry of the result arrays that an evaluation clears and writes.
inline constexpr int kFirstEvaluationEntry = 6;

// The whole evaluation of a series.
CurveEvaluationResult EvaluateCurve(const CurveBuffer& curve, const CurveEvaluationInputs& in);

}  // namespace app
