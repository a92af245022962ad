// The whole curve evaluation over seeded random curves, up to and past the
// buffer's capacity, against a plain reading of the rules written here with
// vectors: a point outside 1 .. n reads X 0, Y 0 and running number 0, and a
// window over running numbers walks them as they are. Run under the address
// sanitizer this also shows that no evaluation reads outside its buffers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "app/testplans/evaluation/curve_evaluation.h"
#include "tests/support/platform/trials.h"

namespace {

using app::CurvePoint;
using app::FrameRowInputs;
using app::OptionalValue;

// Result the reference gives where nothing is found; Evaluate's keep drops it from the four
// optional positions, while the Wert arrays hold it as it is.
constexpr double kNF = 999991.0;

// Indexing is 1-based, and n, set by the test to at most the buffer's capacity, bounds every read,
// so points past n in the vector are never seen.
struct CurveReference {
    // The positions of one of the three min/max windows; third marks F3, the only window whose
    // missing end is filled from the curve's end.
    struct StepWindows {
        OptionalValue x1, x2, y1;
        bool third;
    };

    std::vector<CurvePoint> points;
    long n = 0;

    // Any k outside 1 .. n reads 0, so pairs that reach k+1 or k+2 past the last point read a zero
    // point instead of leaving the vector; with n 3, X(4) is 0.
    double X(long k) const { return k >= 1 && k <= n ? points[k - 1].X : 0.0; }
    double Y(long k) const { return k >= 1 && k <= n ? points[k - 1].Y : 0.0; }
    long L(long k) const { return k >= 1 && k <= n ? points[k - 1].LaufendeNr : 0; }

    // An empty position gives 0, not kNF. Rising takes the first point with X at or past p, so
    // with X 0 .. 5 and Y 10 .. 15, p 2.5 stops at k 4 and gives 13. A curve that turns back can
    // pass the range test and still find no point, which ends at the kNF below.
    double YAt(bool rising, OptionalValue p) const {
        if (!p) return 0;
        if (rising) {
            if (*p < X(1) || *p > X(n)) return kNF;
            for (long k = 1; k <= n; ++k)
                if (X(k) >= *p) return Y(k);
        } else {
            if (*p > X(1) || *p < X(n)) return kNF;
            for (long k = 1; k <= n; ++k)
                if (X(k) <= *p) return Y(k);
        }
        return kNF;
    }

    // Pairs start at k 2, and only the pair's first point must lie strictly inside the window; at
    // k n the second point is the zero slot. Rising reports the first point's X, falling the
    // second's, which at k n is 0.
    double XAt(bool rising, const FrameRowInputs& row) const {
        if (!row.Suchwert) return kNF;
        const double s = *row.Suchwert;
        const double lo = row.FrameVal1.value_or(0), hi = row.FrameVal2.value_or(0);
        for (long k = 2; k <= n; ++k) {
            if (!(lo < X(k) && X(k) < hi)) continue;
            const double a = Y(k), b = Y(k + 1);
            if ((a <= s && s <= b) || (a >= s && s >= b)) return rising ? X(k) : X(k + 1);
        }
        return kNF;
    }

    // Falling scans back from n, so both directions find the point nearest the curve's start side
    // of x; the result is that point's running number, or 0 when none qualifies.
    long Lnr(bool rising, double x) const {
        if (rising) {
            for (long k = 1; k <= n; ++k)
                if (x <= X(k)) return L(k);
        } else {
            for (long k = n; k >= 1; --k)
                if (x <= X(k)) return L(k);
        }
        return 0;
    }

    // maximum, X at it, minimum, X at it
    std::array<double, 4> MinMax(long a, long b) const {
        // a and b are running numbers, possibly negative or far past n, and the loop walks them as
        // they are, reading zeros outside 1 .. n. Strict comparisons keep the earlier of tied
        // points.
        if (a >= b) return {kNF, 0, kNF, 0};
        double max = -22220, min = 22222, xmax = 0, xmin = 0;
        for (long k = a; k <= b; ++k) {
            if (Y(k) < min) {
                min = Y(k);
                xmin = X(k);
            }
            if (Y(k) > max) {
                max = Y(k);
                xmax = X(k);
            }
        }
        // An extreme never passed reports 0: Y values all above 22222 leave min at its start, so
        // it becomes 0 with X 0.
        if (min == 22222) min = 0;
        if (max == -22220) max = 0;
        return {max, xmax, min, xmin};
    }

    // An empty end gives four kNF. For F3, one end that finds no point takes the curve's end in
    // its direction; both missing leave 0 and 0, which MinMax treats as empty.
    std::array<double, 4> Window(bool rising, OptionalValue x1, OptionalValue x2, OptionalValue y1,
                                 bool third) const {
        if (!x1 || !x2) return {kNF, kNF, kNF, kNF};
        long a = Lnr(rising, *x1), b = Lnr(rising, *x2);
        if (third) {
            if (a == 0 && b != 0)
                a = rising ? L(1) : L(n);
            else if (b == 0 && a != 0)
                b = rising ? L(n) : L(1);
        }
        // Falling scans back, so the first position maps to the larger running number; the swap
        // hands MinMax a rising range.
        const std::array<double, 4> r = rising ? MinMax(a, b) : MinMax(b, a);
        // An empty lower Y counts as 0, so it rejects a window only when its maximum is below 0.
        if (y1.value_or(0) > r[0]) return {kNF, kNF, kNF, kNF};
        return r;
    }

    // The first loop tests only the first point inside the window: it is steep when the change
    // from k to k+2 exceeds a tenth of the smaller magnitude. With Y 10, 10, 10, 10, 20 and an
    // empty search value (tolerance 0), the start is flat; the first change over 0 is at k 4, so
    // point 3 gives Y 10, X 3.
    std::array<double, 2> Break(const FrameRowInputs& row) const {
        const double lo = row.FrameVal1.value_or(0), hi = row.FrameVal2.value_or(0);
        const double p = row.Suchwert.value_or(0);
        bool steep = false;
        for (long k = 1; k <= n - 1; ++k) {
            if (!(lo < X(k) && X(k) < hi)) continue;
            const double m = std::min(std::fabs(Y(k)), std::fabs(Y(k + 2)));
            steep = std::fabs(std::fabs(Y(k + 2)) - std::fabs(Y(k))) > 1.1 * m - m;
            break;
        }
        for (long k = 1; k <= n - 1; ++k) {
            if (!(lo < X(k) && X(k) < hi)) continue;
            const double m = std::min(std::fabs(Y(k)), std::fabs(Y(k + 1)));
            // Suchwert is a percentage of the smaller magnitude; empty means 0, so any change at
            // all counts.
            const double d = m * (1 + p / 100) - m;
            const double c = std::fabs(std::fabs(Y(k + 1)) - std::fabs(Y(k)));
            long found = -1;
            if (steep && c <= d) found = k;
            // A flat start reports the point before the change; a change at k 1 gives slot 0,
            // which reads X 0, Y 0.
            if (!steep && c > d) found = k - 1;
            if (found < 0) continue;
            if (row.Switch1) return {X(found), Y(found)};
            return {Y(found), X(found)};
        }
        return {kNF, kNF};
    }

    // Points 1 .. n-1 strictly inside the window with |Y| strictly below s are near zero; an empty
    // s is 0 and matches nothing. Rising gives the last such X first, falling the first.
    std::array<double, 2> LineEnd(bool rising, const FrameRowInputs& row) const {
        const double lo = row.FrameVal1.value_or(0), hi = row.FrameVal2.value_or(0);
        const double s = row.Suchwert.value_or(0);
        std::vector<long> near;
        for (long k = 1; k <= n - 1; ++k) {
            if (lo < X(k) && X(k) < hi && -s < Y(k) && Y(k) < s) near.push_back(k);
        }
        if (near.empty()) return {kNF, kNF};
        if (rising) return {X(near.back()), X(near.front())};
        return {X(near.front()), X(near.back())};
    }

    // The curve must cover x1 .. x2 in its direction, else kNF. Each point strictly inside is
    // compared with the straight line from (x1, y1) to (x2, y2); Switch1 fails points above it,
    // otherwise points below. A window of no width has no point inside, so the division is never
    // reached.
    double OffLine(bool rising, const FrameRowInputs& row) const {
        const double x1 = row.FrameVal1.value_or(0), x2 = row.FrameVal2.value_or(0);
        const double y1 = row.UTOL.value_or(0), y2 = row.OTOL.value_or(0);
        if (rising && (X(1) > x1 || X(n) < x2)) return kNF;
        if (!rising && (X(n) > x1 || X(1) < x2)) return kNF;
        for (long k = 1; k <= n - 1; ++k) {
            if (!(x1 < X(k) && X(k) < x2)) continue;
            const double line = y1 + (y2 - y1) * (X(k) - x1) / (x2 - x1);
            if (row.Switch1 ? Y(k) > line : Y(k) < line) return kNF;
        }
        return 1.0;
    }

    // Under three points the result stays default: not evaluated, all entries 0. Direction
    // compares point 1 with point 5, which reads X 0 on shorter curves, so three points over
    // positive X count as falling.
    app::CurveEvaluationResult Evaluate(const app::CurveEvaluationInputs& in) const {
        app::CurveEvaluationResult r;
        if (n < 3) return r;
        r.Evaluated = true;
        const bool rising = X(1) < X(5);
        const double ein = YAt(rising, in.Step.F4x1), aus = YAt(rising, in.Step.F4x2);
        const double einx = XAt(rising, in.Rows[8]), ausx = XAt(rising, in.Rows[9]);
        auto keep = [](OptionalValue gate, double v) -> OptionalValue {
            return gate && v != kNF ? OptionalValue(v) : std::nullopt;
        };
        r.Ein = keep(in.Step.F4x1, ein);
        r.Aus = keep(in.Step.F4x2, aus);
        r.Einx = keep(in.Step.F4y1, einx);
        r.Ausx = keep(in.Step.F4y2, ausx);
        // The raw values are stored whatever the gates: an empty F4x1 stores 0, and Einx, Ausx are
        // searched even with F4y1, F4y2 empty.
        r.Wert1[6] = ein;
        r.Wert1[7] = aus;
        r.Wert1[8] = einx;
        r.Wert1[9] = ausx;
        const StepWindows windows[3] = {{in.Step.F1x1, in.Step.F1x2, in.Step.F1y1, false},
                                        {in.Step.F2x1, in.Step.F2x2, in.Step.F2y1, false},
                                        {in.Step.F3x1, in.Step.F3x2, in.Step.F3y1, true}};
        for (int w = 0; w < 3; ++w) {
            const auto v =
                Window(rising, windows[w].x1, windows[w].x2, windows[w].y1, windows[w].third);
            // Each window fills four entries from 10 + 4w, so F2 lands in 14 .. 17 as maximum, X
            // at it, minimum, X at it.
            for (int i = 0; i < 4; ++i) r.Wert1[10 + 4 * w + i] = v[i];
        }
        for (int row = 22; row <= 24; ++row) {
            const auto v = Break(in.Rows[row]);
            r.Wert1[row] = v[0];
            r.Wert2[row] = v[1];
        }
        for (int row = 25; row <= 26; ++row) {
            const auto v = LineEnd(rising, in.Rows[row]);
            r.Wert1[row] = v[0];
            r.Wert2[row] = v[1];
        }
        if (in.OffLineRows) {
            for (int i = 0; i < 2; ++i) {
                r.Wert1[27 + i] = r.Wert2[27 + i] = OffLine(rising, (*in.OffLineRows)[i]);
            }
        }
        return r;
    }
};

// Every draw comes from one seeded generator, so a trial's curve and inputs repeat with the seed.
class RandomCurves {
  public:
    explicit RandomCurves(std::uint32_t seed) : random_(seed) {}

    // Twelve in twenty curves are short, below three points included; five in twenty are medium;
    // three in twenty lie within a few points of the capacity, on either side.
    int Length() {
        const int kind = Pick(0, 19);
        if (kind < 12) return Pick(0, 12);
        if (kind < 17) return Pick(13, 300);
        return app::CurveBuffer::kCapacity + Pick(-2, 3);
    }

    std::vector<CurvePoint> Curve(int n) {
        std::vector<CurvePoint> points(static_cast<std::size_t>(n));
        const int shape = Pick(0, 4);
        double x = Grid(-5, 5);
        double y = Grid(-20, 20);
        // One curve in eight is scaled and pushed past the running extremes' start values, so
        // MinMax's report of an extreme never passed is exercised.
        const bool huge = Pick(0, 7) == 0;  // Y beyond the running extremes
        for (int k = 0; k < n; ++k) {
            switch (shape) {
                case 0:
                    x += Grid(0, 2);
                    break;  // rising, with repeats
                case 1:
                    x -= Grid(0, 2);
                    break;  // falling, with repeats
                case 2:
                    x = Grid(-10, 10);
                    break;  // anything
                case 3:
                    break;  // flat
                default:
                    x += Grid(-1, 2);
                    break;  // rising with turns back
            }
            // One step in six keeps Y, giving plateaus and ties.
            y += Pick(0, 5) == 0 ? 0 : Grid(-3, 3);
            points[static_cast<std::size_t>(k)].X = x;
            points[static_cast<std::size_t>(k)].Y = huge ? y * 2000 + (y > 0 ? 22220 : -22220) : y;
        }
        // Eight in ten curves number 1 .. n, one jitters by up to 4, and one draws any 16-bit
        // value, so windows may run backwards or far past the curve.
        const int numbering = Pick(0, 9);
        for (int k = 0; k < n; ++k) {
            std::int32_t number = k + 1;
            if (numbering == 8) number = k + 1 + Pick(-4, 4);
            if (numbering == 9) number = Pick(-32768, 32767);
            points[static_cast<std::size_t>(k)].LaufendeNr = number;
        }
        return points;
    }

    app::CurveEvaluationInputs Inputs(const std::vector<CurvePoint>& curve) {
        app::CurveEvaluationInputs in;
        app::StepPositions& s = in.Step;
        for (OptionalValue* v : {&s.F4x1, &s.F4x2, &s.F4y1, &s.F4y2, &s.F1x1, &s.F1x2, &s.F1y1,
                                 &s.F2x1, &s.F2x2, &s.F2y1, &s.F3x1, &s.F3x2, &s.F3y1}) {
            *v = Position(curve);
        }
        for (int row : {8, 9, 22, 23, 24, 25, 26}) in.Rows[row] = Row(curve);
        // Two in three inputs carry off-line rows, so both the skipped and the evaluated entries
        // 27, 28 are compared.
        if (Pick(0, 2) != 0) in.OffLineRows = std::array<FrameRowInputs, 2>{Row(curve), Row(curve)};
        return in;
    }

  private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    // Multiples of 0.5, so positions and search values meet points exactly.
    double Grid(int lo, int hi) { return Pick(2 * lo, 2 * hi) / 2.0; }

    // One in five positions is empty, two in five copy a point's X or Y, the rest fall on the
    // half-step grid.
    OptionalValue Position(const std::vector<CurvePoint>& curve) {
        const int kind = Pick(0, 4);
        if (kind == 0) return std::nullopt;
        if (kind <= 2 && !curve.empty()) {
            const auto i = static_cast<std::size_t>(Pick(0, static_cast<int>(curve.size()) - 1));
            return kind == 1 ? curve[i].X : curve[i].Y;
        }
        return Grid(-30, 30);
    }

    // Search values are empty in one case of four (and whenever the curve is empty), a point's Y
    // in one, grid values in two.
    FrameRowInputs Row(const std::vector<CurvePoint>& curve) {
        FrameRowInputs row;
        const int search = Pick(0, 3);
        if (search == 1 && !curve.empty()) {
            row.Suchwert =
                curve[static_cast<std::size_t>(Pick(0, static_cast<int>(curve.size()) - 1))].Y;
        } else if (search > 1) {
            row.Suchwert = Grid(-5, 60);
        }
        row.FrameVal1 = Position(curve);
        row.FrameVal2 = Position(curve);
        row.UTOL = Position(curve);
        row.OTOL = Position(curve);
        row.Switch1 = Pick(0, 1) == 1;
        return row;
    }

    std::mt19937 random_;
};

TEST(CurveEvaluationRandom, MatchesThePlainReadingUpToTheBufferCapacity) {
    constexpr std::uint32_t kSeed = 20240541;
    RandomCurves make(kSeed);
    const int trials = testing_support::Trials(300);
    for (int trial = 0; trial < trials; ++trial) {
        const std::vector<CurvePoint> points = make.Curve(make.Length());
        const app::CurveEvaluationInputs in = make.Inputs(points);

        CurveReference reference;
        reference.points = points;
        // The buffer keeps only its first kCapacity points, so the reference reads no further.
        reference.n = std::min<long>(static_cast<long>(points.size()), app::CurveBuffer::kCapacity);
        const app::CurveEvaluationResult expected = reference.Evaluate(in);
        const app::CurveBuffer curve(points);
        const app::CurveEvaluationResult got = app::EvaluateCurve(curve, in);

        SCOPED_TRACE(::testing::Message()
                     << "seed " << kSeed << " trial " << trial << " n " << points.size());
        // ASSERT stops at the first mismatch; the trace gives seed, trial and length to replay it.
        ASSERT_EQ(got.Evaluated, expected.Evaluated);
        ASSERT_EQ(got.Ein, expected.Ein);
        ASSERT_EQ(got.Aus, expected.Aus);
        ASSERT_EQ(got.Einx, expected.Einx);
        ASSERT_EQ(got.Ausx, expected.Ausx);
        for (int i = 0; i < app::kMatFunkCount; ++i) {
            ASSERT_EQ(got.Wert1[i], expected.Wert1[i]) << "entry " << i;
            ASSERT_EQ(got.Wert2[i], expected.Wert2[i]) << "entry " << i;
        }
    }
}

}  // namespace
