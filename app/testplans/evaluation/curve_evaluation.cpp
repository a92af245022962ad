/*
 * Computes the evaluation entries 6 .. 28 of a finished series' curve from a CurveBuffer, which is
 * read through 1-based slots X(k), Y(k) and LaufendeNr(k). EvaluateCurve decides the curve's
 * direction once with IsRising and passes it to the helpers. YAtPosition and XAtSearchValue give
 * Ein, Aus, Einx and Ausx. WindowResults maps three position windows to running numbers through
 * GetLnr and scans them with GetMinMax. BreakPoint, LineEnd and OffLine each read one frame row.
 * The helpers share no state, and each result lands in Wert1 and Wert2 at the index of its frame
 * row.
 */
#include "app/testplans/evaluation/curve_evaluation.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// The running extremes of GetMinMax start at these two values (of different
// magnitude); stored window results depend on both.
constexpr double kMaxStart = -22220.0;
constexpr double kMinStart = 22222.0;

// The interval is open, so a point lying exactly on FrameVal1 or FrameVal2 is outside the window.
// With lo >= hi no point is inside, so a window whose bounds are both empty (0, 0) matches
// nothing.
bool StrictlyInside(double value, double lo, double hi) {
    return lo < value && value < hi;
}

}  // namespace

bool IsRising(const CurveBuffer& curve) {
    // Slot 1 is compared with slot 5, not with the last point. The test is a strict less-than, so
    // equal X in slots 1 and 5 counts as falling.
    return curve.X(1) < curve.X(5);
}

double YAtPosition(const CurveBuffer& curve, bool rising, OptionalValue position) {
    // An empty position returns 0, not kNotFound. EvaluateCurve then drops it through the empty
    // gate, because the gate is the same position field.
    if (!position) return 0;
    const double p = *position;
    const int n = curve.Count();
    if (rising) {
        // Inside the range the scan returns the first point at or past p, with no interpolation.
        // Example: X 1, 2, 3 and Y 10, 20, 30 with p 2.5 gives Y 30, and p equal to X(1) gives
        // Y(1).
        if (p < curve.X(1) || p > curve.X(n)) return kNotFound;
        for (int k = 1; k <= n; ++k) {
            if (curve.X(k) >= p) return curve.Y(k);
        }
    } else {
        // On a falling curve X(1) is the largest value, so the bounds swap and the scan looks for
        // the first X at or below p.
        if (p > curve.X(1) || p < curve.X(n)) return kNotFound;
        for (int k = 1; k <= n; ++k) {
            if (curve.X(k) <= p) return curve.Y(k);
        }
    }
    return kNotFound;
}

double XAtSearchValue(const CurveBuffer& curve, bool rising, const FrameRowInputs& row) {
    if (!row.Suchwert) return kNotFound;
    const double s = *row.Suchwert;
    const double lo = row.FrameVal1.value_or(0);
    const double hi = row.FrameVal2.value_or(0);
    const int n = curve.Count();
    // The scan starts at slot 2, so the pair (1, 2) is never tested.
    for (int k = 2; k <= n; ++k) {
        // Only the first point of the pair must lie inside the window; the second may lie beyond
        // it.
        if (!StrictlyInside(curve.X(k), lo, hi)) continue;
        const double y0 = curve.Y(k);
        const double y1 = curve.Y(k + 1);
        // Both ends are inclusive, so a point whose Y equals the search value matches in both
        // directions. Example: s 5, Y(k) 4 and Y(k+1) 6 is upwards, and the result is X(k) on a
        // rising curve or X(k+1) on a falling one.
        const bool upwards = y0 <= s && s <= y1;
        const bool downwards = y0 >= s && s >= y1;
        if (upwards || downwards) return rising ? curve.X(k) : curve.X(k + 1);
    }
    return kNotFound;
}

// The result is the running number stored in the slot, not the slot index; GetMinMax converts it
// back with SlotOfRunningNumber. A result of 0 means no point reaches x, and WindowResults may
// replace that 0 with an end of the curve.
std::int32_t GetLnr(const CurveBuffer& curve, bool rising, double x) {
    const int n = curve.Count();
    if (rising) {
        for (int k = 1; k <= n; ++k) {
            if (x <= curve.X(k)) return curve.LaufendeNr(k);
        }
    } else {
        // On a falling curve the last slot holds the smallest X, so the first hit from the end is
        // the point with the smallest X that is still >= x. Example: X 5, 4, 3 with x 3.5 gives
        // slot 2.
        for (int k = n; k >= 1; --k) {
            if (x <= curve.X(k)) return curve.LaufendeNr(k);
        }
    }
    return 0;
}

MinMaxResult GetMinMax(const CurveBuffer& curve, std::int32_t from, std::int32_t to) {
    MinMaxResult result;
    // An equal pair, which is a window that maps to a single point, also gives kNotFound.
    if (from >= to) {
        result.Max = kNotFound;
        result.Min = kNotFound;
        return result;
    }
    double max = kMaxStart;
    double min = kMinStart;
    const int last = CurveBuffer::SlotOfRunningNumber(to);
    // The comparisons are strict, so a repeated extreme keeps its first slot, and XAtMax and
    // XAtMin name the earliest such X in slot order.
    for (int k = CurveBuffer::SlotOfRunningNumber(from); k <= last; ++k) {
        const double y = curve.Y(k);
        if (y < min) {
            min = y;
            result.XAtMin = curve.X(k);
        }
        if (y > max) {
            max = y;
            result.XAtMax = curve.X(k);
        }
    }
    result.Min = min == kMinStart ? 0 : min;
    result.Max = max == kMaxStart ? 0 : max;
    return result;
}

std::array<double, 4> WindowResults(const CurveBuffer& curve, bool rising, OptionalValue x1,
                                    OptionalValue x2, OptionalValue y1, bool fill_missing_end) {
    constexpr std::array<double, 4> kNone = {kNotFound, kNotFound, kNotFound, kNotFound};
    // An empty position ends the window before any running number is looked up.
    if (!x1 || !x2) return kNone;
    std::int32_t a = GetLnr(curve, rising, *x1);
    std::int32_t b = GetLnr(curve, rising, *x2);
    if (fill_missing_end) {
        const std::int32_t first = curve.LaufendeNr(1);
        const std::int32_t last = curve.LaufendeNr(curve.Count());
        // At most one missing end is filled. When both ends are missing they stay 0 and 0, which
        // GetMinMax turns into kNotFound because from >= to. Example: on a rising curve with x2
        // past the last X, b is 0 and becomes the last running number.
        if (a == 0 && b != 0) {
            a = rising ? first : last;
        } else if (b == 0 && a != 0) {
            b = rising ? last : first;
        }
    }
    // GetMinMax needs from < to. On a falling curve a larger x maps to an earlier slot, so with x1
    // < x2 the running number of x2 comes first and the pair is passed as (b, a).
    const MinMaxResult found = rising ? GetMinMax(curve, a, b) : GetMinMax(curve, b, a);
    // An empty lower bound counts as 0, so a window whose maximum is negative is dropped. Example:
    // y1 50 with a maximum of 42 gives all four entries kNotFound.
    if (y1.value_or(0) > found.Max) return kNone;
    // The order of the four values matches the entries entry .. entry + 3 of Wert1.
    return {found.Max, found.XAtMax, found.Min, found.XAtMin};
}

ValuePair BreakPoint(const CurveBuffer& curve, const FrameRowInputs& row) {
    const double lo = row.FrameVal1.value_or(0);
    const double hi = row.FrameVal2.value_or(0);
    const double percent = row.Suchwert.value_or(0);
    const int n = curve.Count();

    // The character of the curve where the window starts: steep when Y
    // changes by more than 10 % of the smaller magnitude over two steps.
    bool steep = false;
    // Only the first point inside the window decides steep, because the loop breaks after it. k
    // runs to n - 1, so Y(k + 2) can reach one slot past the curve.
    for (int k = 1; k <= n - 1; ++k) {
        if (!StrictlyInside(curve.X(k), lo, hi)) continue;
        const double here = std::fabs(curve.Y(k));
        const double ahead = std::fabs(curve.Y(k + 2));
        const double m = std::min(here, ahead);
        // 1.1 * m - m is 10 % of m. Example: here 100 and ahead 115 give a change of 15, which is
        // more than 10, so the start is steep.
        steep = std::fabs(ahead - here) > 1.1 * m - m;
        break;
    }

    for (int k = 1; k <= n - 1; ++k) {
        if (!StrictlyInside(curve.X(k), lo, hi)) continue;
        const double here = std::fabs(curve.Y(k));
        const double next = std::fabs(curve.Y(k + 1));
        const double m = std::min(here, next);
        // The tolerance is the given percent of the smaller magnitude. Example: here 200, next 205
        // and percent 5 give a tolerance of 10, so the change of 5 lies within it.
        const double tolerance = m * (1 + percent / 100) - m;
        const double change = std::fabs(next - here);
        int point = -1;
        // A steep start reports the first point where the curve settles. A flat start reports the
        // point before the first jump, k - 1, which is 0 when k is 1.
        if (steep && change <= tolerance) point = k;
        if (!steep && change > tolerance) point = k - 1;
        if (point < 0) continue;
        if (row.Switch1) return {curve.X(point), curve.Y(point)};
        return {curve.Y(point), curve.X(point)};
    }
    return {kNotFound, kNotFound};
}

ValuePair LineEnd(const CurveBuffer& curve, bool rising, const FrameRowInputs& row) {
    const double lo = row.FrameVal1.value_or(0);
    const double hi = row.FrameVal2.value_or(0);
    const double s = row.Suchwert.value_or(0);
    int first = 0;
    int last = 0;
    // The matching points need not be contiguous: first and last are the earliest and latest
    // matching slots, and points between them are not checked. The last point n is never tested.
    for (int k = 1; k <= curve.Count() - 1; ++k) {
        // Example: s 0.5 accepts Y in (-0.5, 0.5), while s 0 or an empty search value accepts no
        // point.
        if (!StrictlyInside(curve.X(k), lo, hi) || !StrictlyInside(curve.Y(k), -s, s)) continue;
        if (first == 0) first = k;
        last = k;
    }
    if (first == 0) return {kNotFound, kNotFound};
    if (rising) return {curve.X(last), curve.X(first)};
    return {curve.X(first), curve.X(last)};
}

double OffLine(const CurveBuffer& curve, bool rising, const FrameRowInputs& row) {
    const double x1 = row.FrameVal1.value_or(0);
    const double x2 = row.FrameVal2.value_or(0);
    const double y1 = row.UTOL.value_or(0);
    const double y2 = row.OTOL.value_or(0);
    const int n = curve.Count();
    // On a rising curve the curve must start at or before x1 and end at or after x2; on a falling
    // curve the first and last points swap roles.
    const bool covered =
        rising ? !(curve.X(1) > x1 || curve.X(n) < x2) : !(curve.X(n) > x1 || curve.X(1) < x2);
    if (!covered) return kNotFound;
    for (int k = 1; k <= n - 1; ++k) {
        const double x = curve.X(k);
        // Strictly inside, so x1 < x2 and the division is safe.
        if (!StrictlyInside(x, x1, x2)) continue;
        // This is linear interpolation between the two tolerance values. Example: x1 0, x2 10,
        // UTOL 1, OTOL 3 and x 5 give a line value of 2.
        const double line = y1 + (y2 - y1) * (x - x1) / (x2 - x1);
        const bool wrong_side = row.Switch1 ? curve.Y(k) > line : curve.Y(k) < line;
        if (wrong_side) return kNotFound;
    }
    // A pass is 1.0, and EvaluateCurve stores it in both result arrays.
    return 1.0;
}

CurveEvaluationResult EvaluateCurve(const CurveBuffer& curve, const CurveEvaluationInputs& in) {
    CurveEvaluationResult result;
    // With fewer than three points every entry stays 0 and Evaluated stays false, so the caller
    // writes no series fields.
    if (curve.Count() < 3) return result;
    result.Evaluated = true;
    const bool rising = IsRising(curve);
    const StepPositions& step = in.Step;
    auto& w1 = result.Wert1;
    auto& w2 = result.Wert2;

    const double ein = YAtPosition(curve, rising, step.F4x1);
    const double aus = YAtPosition(curve, rising, step.F4x2);
    // Einx searches with row 8 and Ausx with row 9, while the gates F4y1 and
    // F4y2 are filled from rows 9 and 8: the rows stay crossed, as stored
    // series were evaluated.
    const double einx = XAtSearchValue(curve, rising, in.Rows[8]);
    const double ausx = XAtSearchValue(curve, rising, in.Rows[9]);
    // A value reaches its series field only when its gate is filled and a value was found, while
    // Wert1 gets the raw value, kNotFound included.
    auto stored = [](const OptionalValue& gate, double value) -> OptionalValue {
        if (!gate || value == kNotFound) return std::nullopt;
        return value;
    };
    result.Ein = stored(step.F4x1, ein);
    result.Aus = stored(step.F4x2, aus);
    result.Einx = stored(step.F4y1, einx);
    result.Ausx = stored(step.F4y2, ausx);
    w1[6] = ein;
    w1[7] = aus;
    w1[8] = einx;
    w1[9] = ausx;

    // Each window fills four consecutive entries: 10 .. 13, 14 .. 17 and 18 .. 21.
    auto put_window = [&](int entry, const std::array<double, 4>& values) {
        std::copy(values.begin(), values.end(), w1.begin() + entry);
    };
    put_window(10, WindowResults(curve, rising, step.F1x1, step.F1x2, step.F1y1, false));
    put_window(14, WindowResults(curve, rising, step.F2x1, step.F2x2, step.F2y1, false));
    put_window(18, WindowResults(curve, rising, step.F3x1, step.F3x2, step.F3y1, true));

    // Each break point (22 .. 24) and line end (25 .. 26) uses the frame row whose number equals
    // its result entry.
    for (int r = 22; r <= 24; ++r) {
        const ValuePair pair = BreakPoint(curve, in.Rows[r]);
        w1[r] = pair.First;
        w2[r] = pair.Second;
    }
    for (int r = 25; r <= 26; ++r) {
        const ValuePair pair = LineEnd(curve, rising, in.Rows[r]);
        w1[r] = pair.First;
        w2[r] = pair.Second;
    }
    // Without off-line rows, entries 27 and 28 keep 0.
    if (in.OffLineRows) {
        for (int i = 0; i < 2; ++i) {
            const double passed = OffLine(curve, rising, (*in.OffLineRows)[i]);
            w1[27 + i] = passed;
            w2[27 + i] = passed;
        }
    }
    return result;
}

}  // namespace app
