// The computing rules of a run: the stop test's order, X by channel code,
// the value conversions, the switch codes, the path travelled, the turn of
// a curve, which cycles keep their series, and the live labels.

#include "app/instruments/run/run_rules.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/base/state/app_state.h"
#include "platform/rtl/format_settings.h"

namespace {

using app::StopReason;

// Inputs under which no condition holds.
app::TStopInputs Quiet() {
    // Each value sits well clear of its limit: force 1 against 999991, 10 ms against 60000, path 1
    // against 100, and point 5 against 100.
    app::TStopInputs in;
    in.Y = 1;
    in.Y2 = 1;
    in.StopKraft = 999991;
    in.ElapsedMs = 10;
    in.StopZeitMs = 60000;
    in.Weg = 1;
    in.StopWeg = 100;
    in.PunktNr = 5;
    in.MaxWerte = 100;
    in.UeberlastGrenze = 1000;
    in.Y2Stop = 10000;
    return in;
}

// The setters follow the stop test's order, so for every pair i < j the inputs with both set must
// still name condition i; a failure prints both indices.
TEST(RunStopTest, EachConditionHoldsAloneAndTheEarlierOneIsNamedWhenTwoHold) {
    using Set = void (*)(app::TStopInputs&);
    // In the order of the test.
    const std::vector<std::pair<StopReason, Set>> conditions = {
        {StopReason::Force, [](app::TStopInputs& in) { in.Y = -999991; }},
        {StopReason::Time, [](app::TStopInputs& in) { in.ElapsedMs = 60000; }},
        {StopReason::Path, [](app::TStopInputs& in) { in.Weg = 100; }},
        {StopReason::Cancelled, [](app::TStopInputs& in) { in.Cancelled = true; }},
        {StopReason::PointLimit, [](app::TStopInputs& in) { in.PunktNr = 100; }},
        {StopReason::Overload, [](app::TStopInputs& in) { in.Y2 = 0, in.UeberlastGrenze = 1; }},
        {StopReason::SecondChannel, [](app::TStopInputs& in) { in.Y2 = -10000; }},
        {StopReason::SeriesFull, [](app::TStopInputs& in) { in.SeriesFull = true; }},
    };
    // This baseline shows that none of the conditions below holds just because Quiet already
    // stops.
    EXPECT_EQ(app::FirstStopCondition(Quiet()), StopReason::None);
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        app::TStopInputs alone = Quiet();
        conditions[i].second(alone);
        EXPECT_EQ(app::FirstStopCondition(alone), conditions[i].first) << i;
        for (std::size_t j = i + 1; j < conditions.size(); ++j) {
            // The copy keeps condition i set while the later condition j is added to it.
            app::TStopInputs both = alone;
            conditions[j].second(both);
            EXPECT_EQ(app::FirstStopCondition(both), conditions[i].first) << i << " and " << j;
        }
    }
}

TEST(RunStopTest, ThePointLimitComparesUnsigned) {
    app::TStopInputs in = Quiet();
    // A point number taken below 0 counts as a very large one.
    in.PunktNr = -1;
    EXPECT_EQ(app::FirstStopCondition(in), StopReason::PointLimit);
    // A limit of 0 ends at the first reading.
    in = Quiet();
    in.MaxWerte = 0;
    in.PunktNr = 1;
    EXPECT_EQ(app::FirstStopCondition(in), StopReason::PointLimit);
    // The limit of a return curve started by an early turn is never below
    // 0, where it would never end the curve.
    EXPECT_EQ(app::ReturnCurveLimit(1), 0);
    EXPECT_EQ(app::ReturnCurveLimit(2), 0);
    EXPECT_EQ(app::ReturnCurveLimit(7), 5);
}

TEST(RunChannels, XByChannelCodeAndTheConversions) {
    const app::TInstrumentValues values{1.5, 2.5, 3.5, 4.5};
    const std::vector<std::pair<int, double>> cases = {
        {1, 1.5}, {2, 2.5}, {3, 3.5}, {4, 4.5}, {6, 17}, {0, 0}, {5, 0}, {8, 0},
    };
    // Codes 1 to 4 take the matching instrument value, 6 takes the passed 17, and 0, 5 and 8 give
    // 0.
    for (const auto& [code, x] : cases) {
        EXPECT_EQ(app::ChannelX(static_cast<std::int16_t>(code), values, 17, false, 9), x) << code;
    }
    // Code 7 gives the last argument, 9, only while the flag is true; otherwise it gives 0, like
    // an unknown code.
    EXPECT_EQ(app::ChannelX(7, values, 17, true, 9), 9);
    EXPECT_EQ(app::ChannelX(7, values, 17, false, 9), 0);
    // Mode 0 and the unknown -1 leave -2 as it is, mode 1 turns -2 into 2, and mode 2 flips the
    // sign both ways: -2 to 2 and 3 to -3.
    EXPECT_EQ(app::Converted(0, -2), -2);
    EXPECT_EQ(app::Converted(1, -2), 2);
    EXPECT_EQ(app::Converted(2, -2), 2);
    EXPECT_EQ(app::Converted(2, 3), -3);
    EXPECT_EQ(app::Converted(-1, -2), -2);
}

TEST(RunSwitches, TheCodesOfTheStartAndStopGroups) {
    // Group 0 gives 7 when the second argument is zero and 6 for any other, -1 included; group 1
    // gives 5 and 4 the same way; other groups have no code.
    EXPECT_EQ(app::SwitchCode(0, 0), 7);
    EXPECT_EQ(app::SwitchCode(0, 1), 6);
    EXPECT_EQ(app::SwitchCode(0, -1), 6);
    EXPECT_EQ(app::SwitchCode(1, 0), 5);
    EXPECT_EQ(app::SwitchCode(1, 2), 4);
    EXPECT_EQ(app::SwitchCode(2, 0), std::nullopt);
    EXPECT_EQ(app::SwitchCode(-1, 0), std::nullopt);
}

TEST(RunPath, FourDecimalsTheHeadUnroundedAndTheReturnToZero) {
    // The negative reading comes back positive and rounded to four decimals, so 1.23456 becomes
    // 1.2346.
    EXPECT_FLOAT_EQ(app::PathTravelled(-1.23456, false, false, 0), 1.2346F);
    EXPECT_DOUBLE_EQ(app::RoundTo4(0.00004), 0);
    EXPECT_DOUBLE_EQ(app::RoundTo4(2.71828), 2.7183);
    // With only the second flag set, every decimal is kept; with the third flag set as well and 3
    // passed, the value is rounded again.
    EXPECT_FLOAT_EQ(app::PathTravelled(-1.23456, true, false, 0), 1.23456F);
    EXPECT_FLOAT_EQ(app::PathTravelled(-1.23456, true, true, 3), 1.2346F);
    EXPECT_FLOAT_EQ(app::PathTravelled(5, false, true, 0), 10000);
}

TEST(RunCurve, TurnsWhenXFallsBelowThePercentage) {
    // A peak of 5 with 0.1 puts the turning line at 4.5: 4.6 stays above it, 4.4 falls below it,
    // and a negative peak mirrors this.
    EXPECT_FALSE(app::CurveTurned(4.6, 5, 0.1));
    EXPECT_TRUE(app::CurveTurned(4.4, 5, 0.1));
    EXPECT_TRUE(app::CurveTurned(-4.4, -5, 0.1));
    // A fraction of 0 or a peak of 0 never counts as a turn.
    EXPECT_FALSE(app::CurveTurned(0, 5, 0));
    EXPECT_FALSE(app::CurveTurned(1, 0, 0.1));
}

TEST(RunRetention, TheSaveIntervalAndZeroCountingAsOne) {
    struct Case {
        bool save;
        int cycle;
        int every;
        bool kept;
    };
    // A cycle is kept when it is a multiple of the interval, so 3 and 6 are kept but 4 is not.
    // Intervals 0 and 1 keep every cycle, and with saving off no cycle is kept.
    const std::vector<Case> cases = {
        {true, 3, 3, true}, {true, 4, 3, false},  {true, 6, 3, true},  {true, 5, 1, true},
        {true, 5, 0, true}, {false, 3, 3, false}, {true, 1, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::SeriesRetained(c.save, c.cycle, c.every), c.kept)
            << c.cycle << " every " << c.every;
    }
    // A 1 as the tenth character counts; nine characters do not, and neither does an x in tenth
    // place.
    EXPECT_TRUE(app::OffsetAsked("0000000001"));
    EXPECT_FALSE(app::OffsetAsked("000000000"));
    EXPECT_FALSE(app::OffsetAsked("000000000x1"));
    // A negative count becomes 0, and a count above the copy slots is cut to kCopySlots.
    EXPECT_EQ(app::BufferCount(-1), 0);
    EXPECT_EQ(app::BufferCount(42), 42);
    EXPECT_EQ(app::BufferCount(70000), app::kCopySlots);
}

TEST(RunLiveLabels, TextsAndColoursOfOneReading) {
    // The German settings use a comma as the decimal separator, and every expected number text
    // below depends on that.
    rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
    app::TLiveInputs in;
    in.Y = 12.3456;
    in.X = 0.125;
    in.Y2 = 7;
    in.PunktNr = 42;
    in.ElapsedMs = 2999;
    in.DezimalenY = 2;
    in.DezimalenX = 3;
    in.XaxTypeCode = 2;
    app::TLiveTexts texts = app::LiveTexts(in);
    // Y with 2 decimals rounds 12.3456 to 12,35, and 2999 ms show as 2 whole seconds.
    EXPECT_EQ(texts.Label5, "12,35");
    EXPECT_EQ(texts.Label1, "42");
    EXPECT_EQ(texts.Label2, "2");
    EXPECT_EQ(texts.Label6, "0,125");
    EXPECT_EQ(texts.Label5Color, std::nullopt);
    in.MaxL = 10;
    in.MaxU = 12;
    // 12.35 is above the upper limit 12 and turns red; once the upper limit is 13 it lies inside
    // and turns lime.
    EXPECT_EQ(app::LiveTexts(in).Label5Color, ui::clRed);
    in.MaxU = 13;
    EXPECT_EQ(app::LiveTexts(in).Label5Color, ui::clLime);
    // The axis code picks the X label: 1 shows the seconds, 2 and 4 show X, and 0 shows Y2 with 3
    // decimals.
    in.XaxTypeCode = 1;
    EXPECT_EQ(app::LiveTexts(in).Label6, "2");
    in.XaxTypeCode = 4;
    EXPECT_EQ(app::LiveTexts(in).Label6, "0,125");
    in.XaxTypeCode = 0;
    EXPECT_EQ(app::LiveTexts(in).Label6, "7,000");
    // Whole seconds, cut towards zero, without separators, at the ends of
    // the tick count.
    for (const auto& [ms, seconds] : {std::pair{2147483647, "2147483"}, std::pair{-999, "0"},
                                      std::pair{-1500, "-1"}, std::pair{0, "0"}}) {
        in.ElapsedMs = ms;
        EXPECT_EQ(app::LiveTexts(in).Label2, seconds) << ms;
    }
}

TEST(RunLiveLabels, TheColoursAtTheEndOfAStep) {
    app::TRunState run;
    run.RunStartWeg = 0;
    run.RunStopWeg = 5;
    run.RunStopKraft = 100;
    run.RunStopZeitMs = 1000;
    run.RunElapsedMs = 999;
    // The stop path 5 is reached by 5.0009 but not by 4.9999. A force of -99 stays short of the
    // stop force 100, while -100 reaches it.
    app::TStepEndColours colours = app::StepEndColours(5.0009, -99, run);
    EXPECT_EQ(colours.Label6, ui::clRed);
    EXPECT_EQ(colours.Label5, std::nullopt);
    EXPECT_EQ(colours.Label2, std::nullopt);
    EXPECT_EQ(app::StepEndColours(4.9999, -100, run).Label6, std::nullopt);
    EXPECT_EQ(app::StepEndColours(4.9999, -100, run).Label5, ui::clRed);
    // Towards smaller X the path label turns red at or below the stop.
    run.RunStartWeg = 10;
    EXPECT_EQ(app::StepEndColours(5, 0, run).Label6, ui::clRed);
    EXPECT_EQ(app::StepEndColours(5.001, 0, run).Label6, std::nullopt);
    // An elapsed time equal to the stop time of 1000 ms is enough to colour the time label.
    run.RunElapsedMs = 1000;
    EXPECT_EQ(app::StepEndColours(0, 0, run).Label2, ui::clRed);
}

}  // namespace
