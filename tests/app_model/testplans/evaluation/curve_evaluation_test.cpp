// The curve evaluations, one table per function: short, flat and falling
// curves, search values never reached, windows of one point, values beyond
// the running extremes, empty inputs and curves at the buffer's capacity.

#include "app/testplans/evaluation/curve_evaluation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app_model/testplans/evaluation/curve_fixture.h"

namespace {

using app::CurveBuffer;
using app::FrameRowInputs;
using app::kNotFound;
using app::OptionalValue;
using testing_support::Points;

constexpr std::nullopt_t kEmptyCurveInput = std::nullopt;

// X 0 .. 5 rising and 5 .. 0 falling, the same Y.
const std::vector<double> kUp = {0, 1, 2, 3, 4, 5};
const std::vector<double> kDown = {5, 4, 3, 2, 1, 0};

FrameRowInputs Window(OptionalValue search, OptionalValue lo, OptionalValue hi,
                      bool switch1 = false) {
    FrameRowInputs row;
    row.Suchwert = search;
    row.FrameVal1 = lo;
    row.FrameVal2 = hi;
    row.Switch1 = switch1;
    return row;
}

TEST(CurveEvaluation, DirectionComparesPointOneWithPointFive) {
    struct Case {
        std::string name;
        std::vector<double> x;
        bool rising;
    };
    const std::vector<Case> cases = {
        {"rising", {0, 1, 2, 3, 4}, true},
        {"falling", {5, 4, 3, 2, 1}, false},
        {"flat", {2, 2, 2, 2, 2}, false},
        // Point 5 of a shorter curve is the cleared slot (X 0): a short curve
        // over positive X is taken as falling, over negative X as rising.
        {"three points rising", {1, 2, 3}, false},
        {"four points below zero", {-3, -2, -1, -0.5}, true},
        {"only point five counts", {0, 1, 2, 3, 0, 5}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        const CurveBuffer curve(Points(c.x, std::vector<double>(c.x.size(), 1.0)));
        EXPECT_EQ(app::IsRising(curve), c.rising) << c.name;
    }
}

TEST(CurveEvaluation, YAtPositionTable) {
    const std::vector<double> y = {10, 11, 12, 13, 14, 15};
    struct Case {
        std::string name;
        const std::vector<double>& x;
        bool rising;
        OptionalValue p;
        double expected;
    };
    const std::vector<Case> cases = {
        {"empty position", kUp, true, kEmptyCurveInput, 0},
        {"between points takes the next", kUp, true, 2.5, 13},
        {"on a point", kUp, true, 2, 12},
        {"first point", kUp, true, 0, 10},
        {"last point", kUp, true, 5, 15},
        {"before the curve", kUp, true, -0.1, kNotFound},
        {"beyond the curve", kUp, true, 5.01, kNotFound},
        {"falling between points", kDown, false, 2.5, 13},
        {"falling first point", kDown, false, 5, 10},
        {"falling above the start", kDown, false, 5.5, kNotFound},
        {"falling below the end", kDown, false, -1, kNotFound},
        // A rising curve evaluated as falling covers no position.
        {"rising curve taken as falling", kUp, false, 2, kNotFound},
        {"rising curve taken as falling at its start", kUp, false, 0, kNotFound},
    };
    for (const Case& c : cases) {
        const CurveBuffer curve(Points(c.x, y));
        EXPECT_EQ(app::YAtPosition(curve, c.rising, c.p), c.expected) << c.name;
    }
}

TEST(CurveEvaluation, XAtSearchValueTable) {
    // Up to 6 and back to 2; the point after the last reads Y 0.
    const std::vector<double> y = {0, 2, 4, 6, 4, 2};
    const std::vector<double> y_rising = {0, 2, 3, 4, 5, 6};
    struct Case {
        std::string name;
        const std::vector<double>& x;
        const std::vector<double>& y;
        bool rising;
        FrameRowInputs row;
        double expected;
    };
    const std::vector<Case> cases = {
        {"no search value", kUp, y, true, Window(kEmptyCurveInput, -1, 10), kNotFound},
        {"first of two crossings", kUp, y, true, Window(5, -1, 10), 2},
        {"a value equal to a point counts", kUp, y, true, Window(4, -1, 10), 1},
        {"window start is exclusive", kUp, y, true, Window(5, 2, 10), 3},
        {"empty window finds nothing", kUp, y, true, Window(5, kEmptyCurveInput, kEmptyCurveInput),
         kNotFound},
        {"never reached", kUp, y, true, Window(7, -1, 10), kNotFound},
        // The last pair's second point is the cleared slot after the curve.
        {"crossing down to the slot after the curve", kUp, y, true, Window(1, -1, 10), 5},
        {"that pair needs its first point inside", kUp, y, true, Window(1, -1, 5), kNotFound},
        // Pairs start at point 2: a crossing between points 1 and 2 is missed.
        {"the first pair is not searched", kUp, y_rising, true, Window(1, -1, 4.5), kNotFound},
        {"falling takes the pair's second point", kDown, y, false, Window(5, -1, 10), 2},
    };
    for (const Case& c : cases) {
        const CurveBuffer curve(Points(c.x, c.y));
        EXPECT_EQ(app::XAtSearchValue(curve, c.rising, c.row), c.expected) << c.name;
    }
}

TEST(CurveEvaluation, GetLnrTable) {
    struct Case {
        std::string name;
        const std::vector<double>& x;
        std::vector<std::int32_t> numbers;
        bool rising;
        double position;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {"rising between points", kUp, {}, true, 2.5, 4},
        {"rising before the start", kUp, {}, true, -1, 1},
        {"rising beyond the end", kUp, {}, true, 6, 0},
        {"falling scans back from the end", kDown, {}, false, 2.5, 3},
        {"falling beyond the start", kDown, {}, false, 6, 0},
        {"running numbers, not positions", kUp, {10, 20, 30, 40, 50, 60}, true, 1.5, 30},
    };
    for (const Case& c : cases) {
        const CurveBuffer curve(Points(c.x, std::vector<double>(c.x.size(), 0), c.numbers));
        EXPECT_EQ(app::GetLnr(curve, c.rising, c.position), c.expected) << c.name;
    }
}

TEST(CurveEvaluation, GetMinMaxTable) {
    const std::vector<double> y = {3, 7, 1, 7, 1, 5};
    struct Case {
        std::string name;
        std::vector<double> y;
        std::int32_t from;
        std::int32_t to;
        app::MinMaxResult expected;  // Max, Min, XAtMax, XAtMin
    };
    const std::vector<Case> cases = {
        {"ties keep the earlier point", y, 1, 6, {7, 1, 1, 2}},
        {"one point", y, 3, 3, {kNotFound, kNotFound, 0, 0}},
        {"reversed", y, 4, 2, {kNotFound, kNotFound, 0, 0}},
        // Slot 0 lies before the curve and reads X 0, Y 0.
        {"from slot 0", y, 0, 2, {7, 0, 1, 0}},
        {"from a negative number", y, -100, 2, {7, 0, 1, 0}},
        // Slots past the curve read 0; numbers past the buffer stop at its end.
        {"past the curve", y, 5, 20000, {5, 0, 5, 0}},
        // The running extremes start at -22220 and 22222; one never passed
        // is reported as 0.
        {"all above 22222", {30000, 25000, 22223}, 1, 3, {30000, 0, 0, 0}},
        {"all below -22220", {-30000, -22221}, 1, 2, {0, -30000, 0, 0}},
        {"never below 22222", {22222, 22222}, 1, 2, {22222, 0, 0, 0}},
        {"never above -22220", {-22220, -22220}, 1, 2, {0, -22220, 0, 0}},
        {"just inside the start values", {22221, -22219}, 1, 2, {22221, -22219, 0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<double> x;
        for (std::size_t i = 0; i < c.y.size(); ++i) x.push_back(static_cast<double>(i));
        const CurveBuffer curve(Points(x, c.y));
        const app::MinMaxResult r = app::GetMinMax(curve, c.from, c.to);
        EXPECT_EQ(r.Max, c.expected.Max) << c.name;
        EXPECT_EQ(r.Min, c.expected.Min) << c.name;
        EXPECT_EQ(r.XAtMax, c.expected.XAtMax) << c.name;
        EXPECT_EQ(r.XAtMin, c.expected.XAtMin) << c.name;
    }
}

TEST(CurveEvaluation, WindowResultsTable) {
    const std::vector<double> y = {3, 7, 1, 7, 1, 5};
    using Four = std::array<double, 4>;
    const Four none = {kNotFound, kNotFound, kNotFound, kNotFound};
    struct Case {
        std::string name;
        const std::vector<double>& x;
        bool rising;
        OptionalValue x1, x2, y1;
        bool fill;
        Four expected;
    };
    const std::vector<Case> cases = {
        {"inside", kUp, true, 1, 4, 0, false, {7, 1, 1, 2}},
        {"empty lower Y counts as 0", kUp, true, 1, 4, kEmptyCurveInput, false, {7, 1, 1, 2}},
        {"lower Y above the maximum", kUp, true, 1, 4, 8, false, none},
        {"empty start", kUp, true, kEmptyCurveInput, 4, 0, false, none},
        {"empty end", kUp, true, 1, kEmptyCurveInput, 0, false, none},
        // Both positions on one point: not found, X 0.
        {"one point", kUp, true, 2, 2, 0, false, {kNotFound, 0, kNotFound, 0}},
        {"end beyond the curve", kUp, true, 1, 9, 0, false, {kNotFound, 0, kNotFound, 0}},
        {"falling", kDown, false, 1, 4, 0, false, {7, 4, 1, 3}},
        // Window F3: a position that finds no point takes the curve's end.
        {"F3 end beyond, rising", kUp, true, 1, 9, 0, true, {7, 1, 1, 2}},
        {"F3 start beyond, rising", kUp, true, 9, 4, 0, true, {7, 1, 1, 2}},
        {"F3 both beyond", kUp, true, 9, 10, 0, true, {kNotFound, 0, kNotFound, 0}},
        {"F3 end beyond, falling", kDown, false, 1, 9, 0, true, {7, 4, 1, 3}},
        {"F3 start beyond, falling", kDown, false, 9, 4, 0, true, {7, 4, 1, 3}},
    };
    for (const Case& c : cases) {
        const CurveBuffer curve(Points(c.x, y));
        EXPECT_EQ(app::WindowResults(curve, c.rising, c.x1, c.x2, c.y1, c.fill), c.expected)
            << c.name;
    }
}

TEST(CurveEvaluation, BreakPointTable) {
    const std::vector<double> x8 = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        std::string name;
        std::vector<double> y;
        FrameRowInputs row;
        app::ValuePair expected;
    };
    const std::vector<Case> cases = {
        // Flat start: the point before the first change.
        {"flat start", {10, 10, 10, 10, 20, 30, 40, 50}, Window(kEmptyCurveInput, 0, 100), {10, 3}},
        {"flat start, X first",
         {10, 10, 10, 10, 20, 30, 40, 50},
         Window(kEmptyCurveInput, 0, 100, true),
         {3, 10}},
        {"flat start within tolerance",
         {10, 10, 10, 10, 20, 30, 40, 50},
         Window(200, 0, 100),
         {kNotFound, kNotFound}},
        // Steep start: the first point where the curve flattens.
        {"steep start", {0, 10, 20, 25, 25, 25, 25, 25}, Window(kEmptyCurveInput, 0, 100), {25, 4}},
        {"steep start with 50 %", {0, 10, 20, 25, 25, 25, 25, 25}, Window(50, 0, 100), {20, 3}},
        // A change at the first point of a flat start: the point before it
        // is the cleared slot 0.
        {"change at the first point",
         {10, 12, 10, 10, 10, 10, 10, 10},
         Window(kEmptyCurveInput, 0, 100),
         {0, 0}},
        {"window holds no point",
         {10, 10, 10, 10, 20, 30, 40, 50},
         Window(kEmptyCurveInput, 100, 200),
         {kNotFound, kNotFound}},
        {"empty window",
         {10, 10, 10, 10, 20, 30, 40, 50},
         Window(kEmptyCurveInput, kEmptyCurveInput, kEmptyCurveInput),
         {kNotFound, kNotFound}},
        // The last point is never a window start (points 1 .. n-1).
        {"last point only",
         {10, 10, 10, 10, 20, 30, 40, 50},
         Window(kEmptyCurveInput, 7.5, 9),
         {kNotFound, kNotFound}},
    };
    for (const Case& c : cases) {
        const CurveBuffer curve(Points(x8, c.y));
        const app::ValuePair r = app::BreakPoint(curve, c.row);
        EXPECT_EQ(r.First, c.expected.First) << c.name;
        EXPECT_EQ(r.Second, c.expected.Second) << c.name;
    }
}

TEST(CurveEvaluation, LineEndTable) {
    const std::vector<double> up = {0, 1, 2, 3, 4, 5, 6};
    const std::vector<double> down = {6, 5, 4, 3, 2, 1, 0};
    const std::vector<double> y = {5, 0.5, -0.2, 0.1, 3, 0, 0};
    struct Case {
        std::string name;
        const std::vector<double>& x;
        bool rising;
        FrameRowInputs row;
        app::ValuePair expected;
    };
    const std::vector<Case> cases = {
        // Points 2, 3, 4 and 6 lie near zero; the last point is not searched.
        {"rising: last, then first", up, true, Window(1, -1, 10), {5, 1}},
        {"falling: first, then last", down, false, Window(1, -1, 10), {5, 1}},
        {"window start is exclusive", up, true, Window(1, 1, 10), {5, 2}},
        // Nothing lies strictly between -0 and 0.
        {"empty search value", up, true, Window(kEmptyCurveInput, -1, 10), {kNotFound, kNotFound}},
        {"empty window",
         up,
         true,
         Window(1, kEmptyCurveInput, kEmptyCurveInput),
         {kNotFound, kNotFound}},
    };
    for (const Case& c : cases) {
        const CurveBuffer curve(Points(c.x, y));
        const app::ValuePair r = app::LineEnd(curve, c.rising, c.row);
        EXPECT_EQ(r.First, c.expected.First) << c.name;
        EXPECT_EQ(r.Second, c.expected.Second) << c.name;
    }
}

TEST(CurveEvaluation, OffLineTable) {
    auto line = [](OptionalValue x1, OptionalValue x2, OptionalValue y1, OptionalValue y2,
                   bool switch1) {
        FrameRowInputs row;
        row.FrameVal1 = x1;
        row.FrameVal2 = x2;
        row.UTOL = y1;
        row.OTOL = y2;
        row.Switch1 = switch1;
        return row;
    };
    // Y = X; the line from (1, 0) to (4, 6) lies above the point at X 3.
    struct Case {
        std::string name;
        const std::vector<double>& x;
        bool rising;
        FrameRowInputs row;
        double expected;
    };
    const std::vector<Case> cases = {
        {"a point below the line fails", kUp, true, line(1, 4, 0, 6, false), kNotFound},
        {"above the line with Switch1 passes", kUp, true, line(1, 4, 0, 6, true), 1.0},
        {"all above a low line", kUp, true, line(1, 4, -10, -10, false), 1.0},
        {"all above a low line with Switch1", kUp, true, line(1, 4, -10, -10, true), kNotFound},
        {"curve ends before the window", kUp, true, line(1, 6, -10, -10, false), kNotFound},
        {"curve starts after the window", kUp, true, line(-1, 4, -10, -10, false), kNotFound},
        // No point lies strictly inside x1 .. x1: nothing to fail.
        {"window of no width", kUp, true, line(3, 3, 100, 100, false), 1.0},
        {"falling, a point below the line", kDown, false, line(1, 4, 0, 6, false), kNotFound},
        {"falling, not covered", kDown, false, line(1, 6, -10, -10, false), kNotFound},
        // An empty row is the window 0 .. 0 with its line at 0.
        {"empty row", kUp, true, FrameRowInputs{}, 1.0},
    };
    for (const Case& c : cases) {
        const CurveBuffer curve(Points(c.x, c.x));
        EXPECT_EQ(app::OffLine(curve, c.rising, c.row), c.expected) << c.name;
    }
}

TEST(CurveEvaluation, EvaluateCurveStoresThePositionsAndFillsTheArrays) {
    struct Case {
        std::string name;
        std::vector<double> x;
        std::vector<double> y;
        OptionalValue f4x1, f4x2, f4y1, f4y2;
        OptionalValue ein, aus, einx, ausx;
        std::array<double, 4> wert6to9;
    };
    const std::vector<double> y = {10, 11, 12, 13, 14, 15};
    const std::vector<Case> cases = {
        {"found", kUp, y, 2.5, 5, 1, 1, 13, 15, 1, 4, {13, 15, 1, 4}},
        {"empty positions and gates",
         kUp,
         y,
         kEmptyCurveInput,
         kEmptyCurveInput,
         kEmptyCurveInput,
         kEmptyCurveInput,
         kEmptyCurveInput,
         kEmptyCurveInput,
         kEmptyCurveInput,
         kEmptyCurveInput,
         {0, 0, 1, 4}},
        {"beyond the curve",
         kUp,
         y,
         7,
         -1,
         1,
         1,
         kEmptyCurveInput,
         kEmptyCurveInput,
         1,
         4,
         {kNotFound, kNotFound, 1, 4}},
        // Three points over positive X count as falling: no position is
        // found, and a search value crossed between the last point and the
        // cleared slot after it gives that slot's X 0.
        {"short curve",
         {1, 2, 3},
         {10, 20, 30},
         2,
         1,
         1,
         1,
         kEmptyCurveInput,
         kEmptyCurveInput,
         0,
         0,
         {kNotFound, kNotFound, 0, 0}},
    };
    for (const Case& c : cases) {
        app::CurveEvaluationInputs in;
        in.Step.F4x1 = c.f4x1;
        in.Step.F4x2 = c.f4x2;
        in.Step.F4y1 = c.f4y1;
        in.Step.F4y2 = c.f4y2;
        // Row 8 is searched for Einx (gated by F4y1), row 9 for Ausx (gated
        // by F4y2).
        in.Rows[8] = Window(11.5, -1, 10);
        in.Rows[9] = Window(14.5, -1, 10);
        const CurveBuffer curve(Points(c.x, c.y));
        const app::CurveEvaluationResult r = app::EvaluateCurve(curve, in);
        EXPECT_TRUE(r.Evaluated) << c.name;
        EXPECT_EQ(r.Ein, c.ein) << c.name;
        EXPECT_EQ(r.Aus, c.aus) << c.name;
        EXPECT_EQ(r.Einx, c.einx) << c.name;
        EXPECT_EQ(r.Ausx, c.ausx) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.Wert1[6 + i], c.wert6to9[i]) << c.name << i;
        for (int i = 6; i <= 21; ++i) EXPECT_EQ(r.Wert2[i], 0) << c.name << i;
        for (int i = 29; i <= 30; ++i) EXPECT_EQ(r.Wert1[i] + r.Wert2[i], 0) << c.name << i;
        // Without a step number of the snapshot the off-line checks do nothing.
        EXPECT_EQ(r.Wert1[27], 0) << c.name;
    }
}

TEST(CurveEvaluation, FewerThanThreePointsEvaluateNothing) {
    for (int n = 0; n <= 2; ++n) {
        std::vector<double> x(static_cast<std::size_t>(n), 1.0);
        const CurveBuffer curve(Points(x, x));
        app::CurveEvaluationInputs in;
        in.Step.F4x1 = 1;
        in.Rows[8] = Window(1, 0, 2);
        in.OffLineRows = std::array<FrameRowInputs, 2>{};
        const app::CurveEvaluationResult r = app::EvaluateCurve(curve, in);
        EXPECT_FALSE(r.Evaluated);
        EXPECT_FALSE(r.Ein.has_value());
        for (double v : r.Wert1) EXPECT_EQ(v, 0);
        for (double v : r.Wert2) EXPECT_EQ(v, 0);
    }
}

TEST(CurveEvaluation, EvaluateCurveWritesEveryEntryOfItsRow) {
    // A rising curve with a plateau and a dip: every function finds
    // something, and each lands in the entry of its frame row.
    const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<double> y = {0, 5, 10, 10, 10, 0.5, -0.5, 2, 8, 9};
    const CurveBuffer curve(Points(x, y));
    app::CurveEvaluationInputs in;
    in.Step.F1x1 = 1;
    in.Step.F1x2 = 8;
    in.Step.F2x1 = 5;
    in.Step.F2x2 = 7;
    in.Step.F2y1 = 50;  // above the window's maximum
    in.Step.F3x1 = 6;
    in.Step.F3x2 = 20;  // beyond the curve: the last point ends the window
    in.Rows[22] = Window(kEmptyCurveInput, 0.5, 9);
    in.Rows[23] = Window(kEmptyCurveInput, 2.5, 9, true);
    in.Rows[25] = Window(1, 0, 9);
    FrameRowInputs off_line;
    off_line.FrameVal1 = 1;
    off_line.FrameVal2 = 8;
    off_line.UTOL = -5;
    off_line.OTOL = -5;
    in.OffLineRows = std::array<FrameRowInputs, 2>{off_line, FrameRowInputs{}};
    const app::CurveEvaluationResult r = app::EvaluateCurve(curve, in);

    struct Entry {
        int index;
        double wert1;
        double wert2;
    };
    const std::vector<Entry> expected = {
        // F1 over points 2 .. 9: maximum 10 at X 2 (the earlier of the
        // plateau), minimum -0.5 at X 6.
        {10, 10, 0},
        {11, 2, 0},
        {12, -0.5, 0},
        {13, 6, 0},
        // F2: its lower Y bound lies above the maximum.
        {14, kNotFound, 0},
        {15, kNotFound, 0},
        {16, kNotFound, 0},
        {17, kNotFound, 0},
        // F3 from point 7 to the last point.
        {18, 9, 0},
        {19, 9, 0},
        {20, -0.5, 0},
        {21, 6, 0},
        // Break points: a steep start flattening on the plateau, Y first;
        // the same with Switch1 from X 3, X first; an empty row finds none.
        {22, 10, 2},
        {23, 3, 10},
        {24, kNotFound, kNotFound},
        // The stretch near zero runs from X 5 to X 6 (rising: last first).
        {25, 6, 5},
        {26, kNotFound, kNotFound},
        // Off-line: every point above the line at -5; the empty row passes.
        {27, 1.0, 1.0},
        {28, 1.0, 1.0},
        {29, 0, 0},
        {30, 0, 0}};
    for (const Entry& e : expected) {
        EXPECT_EQ(r.Wert1[e.index], e.wert1) << e.index;
        EXPECT_EQ(r.Wert2[e.index], e.wert2) << e.index;
    }
}

TEST(CurveEvaluation, CurvesAtTheBufferCapacity) {
    constexpr int n = CurveBuffer::kCapacity;
    std::vector<double> x;
    for (int k = 1; k <= n + 5; ++k) x.push_back(k);
    const std::vector<double> y(x.size(), 10.0);
    const CurveBuffer curve(Points(x, y));
    // A longer curve keeps its first kCapacity points.
    ASSERT_EQ(curve.Count(), n);
    EXPECT_EQ(curve.X(n), n);
    EXPECT_EQ(curve.X(CurveBuffer::kLastSlot), 0);
    EXPECT_TRUE(app::IsRising(curve));

    // The last pair reaches the guard slot after the curve (Y 0).
    EXPECT_EQ(app::XAtSearchValue(curve, true, Window(5, n - 0.5, n + 1)), n);
    // The steepness test at point n-1 looks two points ahead, into the guard.
    const app::ValuePair bp = app::BreakPoint(curve, Window(kEmptyCurveInput, n - 1.5, n - 0.5));
    EXPECT_EQ(bp.First, 10);
    EXPECT_EQ(bp.Second, n - 1);
    // Running numbers past the buffer stop at the guard slot.
    const app::MinMaxResult mm = app::GetMinMax(curve, n - 1, 40000);
    EXPECT_EQ(mm.Max, 10);
    EXPECT_EQ(mm.XAtMax, n - 1);
    EXPECT_EQ(mm.Min, 0);
    EXPECT_EQ(mm.XAtMin, 0);
    // The last point is never part of a line end.
    EXPECT_EQ(app::LineEnd(curve, true, Window(11, n - 0.5, n + 1)).First, kNotFound);

    app::CurveEvaluationInputs in;
    in.Step.F4x1 = n;
    in.Step.F3x1 = n - 2;
    in.Step.F3x2 = n + 100;
    const app::CurveEvaluationResult r = app::EvaluateCurve(curve, in);
    EXPECT_EQ(r.Ein, 10);
    EXPECT_EQ(r.Wert1[18], 10);
    EXPECT_EQ(r.Wert1[19], n - 2);
}

}  // namespace
