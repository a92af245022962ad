// The verdict on a series: a table of the limit rules and the codes they
// give, and a table of the frame check. Among them the rules stored verdicts
// depend on and that stay as they are: an empty characteristic counts as 0,
// the snapshot's Max limits reject a low minimum when the maximum is not
// judged, and the point that first passes the window's end is still a hit.

#include "app/testplans/evaluation/series_judgement.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using app::CurveXY;
using app::JudgementInputs;
using app::kVerdictInside;
using app::kVerdictOutside;

constexpr std::nullopt_t kEmptyLimit = std::nullopt;

struct ExpectedCodes {
    std::int16_t code1;
    std::int16_t code2;
    std::int16_t code3;
    bool frame;
    std::int16_t code;
};

TEST(SeriesJudgement, CodesTable) {
    struct Case {
        std::string name;
        std::function<void(JudgementInputs&)> setup;
        ExpectedCodes expected;
    };
    const std::vector<Case> cases = {
        {"nothing checked", [](JudgementInputs&) {}, {1, 1, 1, true, 1}},
        // The snapshot's Max limits reject a minimum below MaxL even when
        // the maximum is not checked.
        {"Max limits judge the minimum unchecked",
         [](JudgementInputs& in) {
             in.Max = {10, 20};
             in.Values.Min = 5;
         },
         {2, 1, 1, true, 2}},
        {"Max limits and a minimum at MaxL",
         [](JudgementInputs& in) {
             in.Max = {10, 20};
             in.Values.Min = 10;
         },
         {1, 1, 1, true, 1}},
        {"Max limits and an empty minimum (0)",
         [](JudgementInputs& in) {
             in.Max = {0.5, 20};
         },
         {2, 1, 1, true, 2}},
        {"only MaxL: no minimum rule",
         [](JudgementInputs& in) {
             in.Max = {10, kEmptyLimit};
             in.Values.Min = 5;
         },
         {1, 1, 1, true, 1}},
        {"maximum inside, minimum below MaxL",
         [](JudgementInputs& in) {
             in.Options.CheckMAX = true;
             in.Max = {10, 20};
             in.Values.Max = 15;
             in.Values.Min = 5;
         },
         {2, 1, 1, true, 2}},
        {"maximum and minimum inside",
         [](JudgementInputs& in) {
             in.Options.CheckMAX = true;
             in.Max = {10, 20};
             in.Values.Max = 20;
             in.Values.Min = 12;
         },
         {1, 1, 1, true, 1}},
        {"maximum above",
         [](JudgementInputs& in) {
             in.Options.CheckMAX = true;
             in.Max = {10, 20};
             in.Values.Max = 20.01;
             in.Values.Min = 12;
         },
         {2, 1, 1, true, 2}},
        {"mean on its lower limit",
         [](JudgementInputs& in) {
             in.Options.CheckMid = true;
             in.Mid = {10, 20};
             in.Values.Mittelwert = 10;
         },
         {1, 1, 1, true, 1}},
        {"mean outside",
         [](JudgementInputs& in) {
             in.Options.CheckMid = true;
             in.Mid = {10, 20};
             in.Values.Mittelwert = 21;
         },
         {2, 2, 1, true, 2}},
        {"mean outside, unchecked",
         [](JudgementInputs& in) {
             in.Mid = {10, 20};
             in.Values.Mittelwert = 21;
         },
         {1, 1, 1, true, 1}},
        // The minimum has no pass mark of its own.
        {"minimum outside",
         [](JudgementInputs& in) {
             in.Options.CheckMin = true;
             in.Min = {1, 2};
             in.Values.Min = 3;
         },
         {1, 1, 2, true, 2}},
        {"minimum checked without limits",
         [](JudgementInputs& in) {
             in.Options.CheckMin = true;
             in.Values.Min = 3;
         },
         {1, 1, 1, true, 1}},
        {"one limit of a pair only",
         [](JudgementInputs& in) {
             in.Options.CheckEinY = true;
             in.EinY = {5, kEmptyLimit};
             in.Values.Ein = 100;
         },
         {1, 1, 1, true, 1}},
        // A new series' Ein is still empty when the run judges it.
        {"empty characteristic counts as 0",
         [](JudgementInputs& in) {
             in.Options.CheckEinY = true;
             in.EinY = {5, 10};
         },
         {2, 1, 1, true, 2}},
        {"empty characteristic inside limits around 0",
         [](JudgementInputs& in) {
             in.Options.CheckAusX = true;
             in.AusX = {-1, 1};
         },
         {1, 1, 1, true, 1}},
        {"Einx outside",
         [](JudgementInputs& in) {
             in.Options.CheckEinX = true;
             in.EinX = {1, 2};
             in.Values.Einx = 2.5;
         },
         {2, 1, 1, true, 2}},
        {"Aus outside",
         [](JudgementInputs& in) {
             in.Options.CheckAusY = true;
             in.AusY = {1, 2};
             in.Values.Aus = 0.5;
         },
         {2, 1, 1, true, 2}},
        {"a limit judges only its own value",
         [](JudgementInputs& in) {
             in.Options.CheckAusY = true;
             in.AusY = {1, 2};
             in.Values.Aus = 1.5;
             in.Values.Ausx = 100;
             in.Values.Ein = 100;
         },
         {1, 1, 1, true, 1}},
        // No curve: the frame check fails although every code is 1.
        {"frame checked without a curve",
         [](JudgementInputs& in) { in.Options.UseLimitFrame = true; },
         {1, 1, 1, false, 2}},
    };
    for (const Case& c : cases) {
        JudgementInputs in;
        c.setup(in);
        const app::SeriesVerdict v = app::JudgeSeries(in, {});
        EXPECT_EQ(v.UrteilCode1, c.expected.code1) << c.name;
        EXPECT_EQ(v.Bruchwahrscheinlichkeit, c.expected.code1 == kVerdictInside ? 1 : 0) << c.name;
        EXPECT_EQ(v.UrteilCode2, c.expected.code2) << c.name;
        EXPECT_EQ(v.UrteilCode3, c.expected.code3) << c.name;
        EXPECT_EQ(v.TolFrameOK, c.expected.frame) << c.name;
        EXPECT_EQ(v.UrteilCode, c.expected.code) << c.name;
    }
}

TEST(SeriesJudgement, EachCheckTurnsItsOwnMark) {
    struct Case {
        std::string name;
        std::function<void(JudgementInputs&)> fail;
        int mark;
    };
    const std::vector<Case> cases = {
        {"Ein",
         [](JudgementInputs& in) {
             in.Options.CheckEinY = true;
             in.EinY = {1, 2};
         },
         0},
        {"Max",
         [](JudgementInputs& in) {
             in.Options.CheckMAX = true;
             in.Max = {-2, -1};
         },
         1},
        {"Einx",
         [](JudgementInputs& in) {
             in.Options.CheckEinX = true;
             in.EinX = {1, 2};
         },
         2},
        {"Ausx",
         [](JudgementInputs& in) {
             in.Options.CheckAusX = true;
             in.AusX = {1, 2};
         },
         3},
        {"Aus",
         [](JudgementInputs& in) {
             in.Options.CheckAusY = true;
             in.AusY = {1, 2};
         },
         4},
        {"Mittelwert",
         [](JudgementInputs& in) {
             in.Options.CheckMid = true;
             in.Mid = {1, 2};
         },
         5},
    };
    for (const Case& c : cases) {
        JudgementInputs in;
        c.fail(in);
        const app::SeriesVerdict v = app::JudgeSeries(in, {});
        for (int mark = 0; mark < 6; ++mark) {
            EXPECT_EQ(v.Marks[mark], mark != c.mark) << c.name << " mark " << mark;
        }
        EXPECT_EQ(v.UrteilCode1, kVerdictOutside) << c.name;
    }
}

TEST(SeriesJudgement, FrameCheckTable) {
    const app::ToleranceWindow window = {2, 4, 10, 20};
    struct Case {
        std::string name;
        std::vector<CurveXY> curve;
        app::ToleranceWindow window;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"no points", {}, window, false},
        {"never reaches the window", {{0, 15}, {1, 15}, {1.9, 15}}, window, false},
        {"a hit inside", {{1, 0}, {2, 5}, {3, 15}, {5, 0}}, window, true},
        {"bounds are inclusive", {{2, 20}}, window, true},
        {"lower bound inclusive", {{4, 10}}, window, true},
        {"a hit before the window does not count", {{1, 15}, {3, 0}, {5, 0}}, window, false},
        // The point that first passes the window's end is still tested.
        {"the first point past the end counts", {{3, 0}, {4.5, 15}}, window, true},
        {"points after that do not", {{3, 0}, {4.5, 0}, {5, 15}}, window, false},
        // A point on the window's end has not passed it: the walk goes on to
        // the first point beyond.
        {"a miss on the end goes on to the next point", {{3, 0}, {4, 0}, {4.5, 15}}, window, true},
        // The curve jumps over the window: only that point's Y is tested.
        {"jump over the window, hit", {{1, 0}, {6, 12}, {7, 0}}, window, true},
        {"jump over the window, miss", {{1, 0}, {6, 30}, {7, 15}}, window, false},
        // The walk is by order, not by X: a turn back is walked on.
        {"curve turning back", {{3, 0}, {1, 0}, {3.5, 11}}, window, true},
        // Empty window fields count as 0.
        {"empty window hits Y 0",
         {{-1, 0}, {0, 0}},
         {kEmptyLimit, kEmptyLimit, kEmptyLimit, kEmptyLimit},
         true},
        {"empty window misses",
         {{0, 1}, {1, 2}, {2, 0}},
         {kEmptyLimit, kEmptyLimit, kEmptyLimit, kEmptyLimit},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::FirstTolFrameOK(c.curve, c.window), c.ok) << c.name;
    }
}

TEST(SeriesJudgement, FrameCheckDecidesTheOverallCode) {
    JudgementInputs in;
    in.Options.UseLimitFrame = true;
    in.Window = {2, 4, 10, 20};
    const std::vector<CurveXY> inside = {{3, 15}};
    const std::vector<CurveXY> outside = {{3, 25}};
    EXPECT_EQ(app::JudgeSeries(in, inside).UrteilCode, kVerdictInside);
    const app::SeriesVerdict failed = app::JudgeSeries(in, outside);
    EXPECT_FALSE(failed.TolFrameOK);
    EXPECT_EQ(failed.UrteilCode1, kVerdictInside);
    EXPECT_EQ(failed.UrteilCode, kVerdictOutside);
    // Without the option the curve is not looked at.
    in.Options.UseLimitFrame = false;
    EXPECT_TRUE(app::JudgeSeries(in, outside).TolFrameOK);
}

}  // namespace
