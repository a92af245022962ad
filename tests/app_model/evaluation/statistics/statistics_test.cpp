// The series statistics, the histogram classes and the sample statistics
// with their capability indices, as plain functions: the worked examples
// as tables, the arithmetic that stored rows depend on pinned (the sentinel
// extremes, CPK chosen by |L|, the count 0 of equal values, Gut 0 % with one
// limit), the classes of a growing series equal to classing it anew.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/evaluation/statistics/histogram_classes.h"
#include "app/evaluation/statistics/sample_statistics.h"
#include "app/evaluation/statistics/series_statistics.h"
#include "platform/rtl/format_settings.h"

namespace {

using app::ClassList;
using app::ComputeSampleStatistics;
using app::ComputeSeriesStatistics;
using app::ReadingClasses;
using app::SampleStatistics;
using app::SeriesStatistics;
using app::StepLimits;

TEST(SeriesStatistics, WorkedExamples) {
    struct Case {
        std::vector<double> readings;
        SeriesStatistics expected;
    };
    const Case cases[] = {
        {{10.0, 10.0}, {2, 10, 0, 10, -22220, 22222, 0, 10, 0, 0, 0}},
        {{1.0, 2.0, 4.0},
         {3, 4, 0, 1, -22220, 22222, 3, 7.0 / 3, 1.53, 7.0 / 3, 1.53 / (7.0 / 3) * 100}},
    };
    for (const Case& c : cases) {
        const SeriesStatistics s = ComputeSeriesStatistics(c.readings);
        EXPECT_EQ(s.Anzahl, c.expected.Anzahl);
        EXPECT_EQ(s.Max, c.expected.Max);
        EXPECT_EQ(s.Min, c.expected.Min);
        EXPECT_EQ(s.Max2, -22220.0);
        EXPECT_EQ(s.Min2, 22222.0);
        EXPECT_EQ(s.Range, c.expected.Range);
        EXPECT_DOUBLE_EQ(s.Mittelwert, c.expected.Mittelwert);
        EXPECT_EQ(s.StAbweichung, c.expected.StAbweichung);
        EXPECT_NEAR(s.Varianz, c.expected.Varianz, 1e-12);
        EXPECT_NEAR(s.VarKoef, c.expected.VarKoef, 1e-12);
    }
    // The coefficient of variation uses the rounded deviation: 65.571...
    EXPECT_NEAR(ComputeSeriesStatistics(std::vector<double>{1, 2, 4}).VarKoef, 65.5714285714, 1e-9);
}

TEST(SeriesStatistics, SentinelExtremesAndTheFirstOfEqualMaxima) {
    // The extremes start at -22220 and 22222 and are replaced only by
    // readings strictly beyond them.
    const SeriesStatistics low = ComputeSeriesStatistics(std::vector<double>{-22220, -30000});
    EXPECT_EQ(low.Max, -22220.0);
    EXPECT_EQ(low.MaxP, 0);
    const SeriesStatistics high = ComputeSeriesStatistics(std::vector<double>{22222, 30000});
    EXPECT_EQ(high.Min, 22222.0);
    // MaxP is the X beside the first of equal maxima; a reading past the
    // buffer has 0 beside it.
    const std::vector<double> beside = {5, 6, 7};
    EXPECT_EQ(ComputeSeriesStatistics(std::vector<double>{3, 9, 9}, beside).MaxP, 6);
    EXPECT_EQ(ComputeSeriesStatistics(std::vector<double>{3, 2, 1, 9}, beside).MaxP, 0);
}

TEST(SeriesStatistics, ImpossibleNumbersAreErrorsNotInfinities) {
    // A mean of 0 under the coefficient of variation, as the old platform
    // raised on it; and an overflow.
    EXPECT_THROW(ComputeSeriesStatistics(std::vector<double>{-1.0, 1.0}), app::StatisticsError);
    EXPECT_THROW(ComputeSeriesStatistics(std::vector<double>{0.0, 0.0}), app::StatisticsError);
    EXPECT_THROW(ComputeSeriesStatistics(std::vector<double>{1e308, 1e308, -1e308}),
                 app::StatisticsError);
    EXPECT_THROW(ComputeSeriesStatistics(std::vector<double>{5}), app::StatisticsError);
}

TEST(SeriesStatistics, HundredthsRoundHalvesToEven) {
    EXPECT_EQ(app::RoundToHundredths(0.125), 0.12);
    EXPECT_EQ(app::RoundToHundredths(0.375), 0.38);
    EXPECT_EQ(app::RoundToHundredths(-0.125), -0.12);
    EXPECT_EQ(app::RoundToHundredths(1.534), 1.53);
}

TEST(CaseHardeningDepth, InterpolatesBetweenTheRowsAroundTheLimit) {
    const std::vector<app::DepthHardness> rows = {{0.1, 700}, {0.2, 600}, {0.3, 500}};
    ASSERT_TRUE(app::CaseHardeningDepth(rows, 550).has_value());
    EXPECT_NEAR(*app::CaseHardeningDepth(rows, 550), 0.25, 1e-12);
    EXPECT_FALSE(app::CaseHardeningDepth(rows, 0));
    EXPECT_FALSE(app::CaseHardeningDepth(rows, 700));  // first not above the limit
    EXPECT_FALSE(app::CaseHardeningDepth(rows, 400));  // nothing below it
    EXPECT_FALSE(app::CaseHardeningDepth(
        std::vector<app::DepthHardness>(rows.begin(), rows.begin() + 2), 650));
}

TEST(CaseHardeningDepth, AHardnessEqualToTheLimitIsNotBelowIt) {
    // The first row strictly below the limit counts: a row at the limit is
    // passed over, and with no row below it there is no depth.
    const std::vector<app::DepthHardness> falls_again = {
        {0.1, 700}, {0.2, 550}, {0.3, 600}, {0.4, 500}};
    ASSERT_TRUE(app::CaseHardeningDepth(falls_again, 550).has_value());
    EXPECT_NEAR(*app::CaseHardeningDepth(falls_again, 550), 0.35, 1e-12);
    const std::vector<app::DepthHardness> ends_at_the_limit = {{0.1, 700}, {0.2, 600}, {0.3, 550}};
    EXPECT_FALSE(app::CaseHardeningDepth(ends_at_the_limit, 550));
}

TEST(ReadingClasses, ClassesByTheRoundingToTheYDecimals) {
    ReadingClasses classes;
    classes.Collect(std::vector<double>{10.004, 10.006, -10.01}, 100);
    EXPECT_EQ(classes.StatAnzahl(), 3);
    const ClassList& list = classes.Classes();
    EXPECT_EQ(list.KlassenLetzter, 1);
    EXPECT_EQ(list.KlassenWert, (std::vector<double>{10.00, 10.01}));
    EXPECT_EQ(list.KlassenAnzahl, (std::vector<int>{1, 2}));
    // Magnitudes are collected.
    EXPECT_EQ(classes.StatWerte()[2], 10.01);
}

TEST(ReadingClasses, TooWideASpanOrNoRowsKeepThePreviousClasses) {
    ReadingClasses classes;
    classes.Collect(std::vector<double>{1, 2, 2}, 1);
    const ClassList before = classes.Classes();
    // 0.5 to 150 with four decimals spans 1,495,000 positions.
    std::vector<double> wide;
    for (double v = 0.5; v <= 150; v += 0.5) wide.push_back(v);
    classes.Collect(wide, 10000);
    EXPECT_EQ(classes.StatAnzahl(), static_cast<int>(wide.size()));
    EXPECT_EQ(classes.Classes().KlassenWert, before.KlassenWert);
    EXPECT_EQ(classes.Classes().KlassenAnzahl, before.KlassenAnzahl);
    classes.CollectNothing();
    EXPECT_EQ(classes.StatAnzahl(), 0);
    EXPECT_EQ(classes.Classes().KlassenLetzter, 1);
    // A value that is not a number is left out of the classes.
    classes.Collect(std::vector<double>{1, NAN, 3}, 10);
    EXPECT_EQ(classes.Classes().KlassenWert, (std::vector<double>{1, 3}));
    classes.Collect(std::vector<double>{NAN, NAN}, 10);
    EXPECT_EQ(classes.Classes().KlassenLetzter, -1);
}

// The live view adds readings one by one: the classes stay those of
// classing all readings again, across a span that grows too wide.
TEST(ReadingClasses, AppendingEqualsCollectingAgain) {
    std::mt19937 random(20240611);
    std::normal_distribution<double> value(180, 12);
    for (const double factor : {1.0, 10.0, 100.0, 10000.0}) {
        ReadingClasses live;
        ReadingClasses again;
        std::vector<double> readings;
        for (int i = 0; i < 400; ++i) {
            // Now and then far off, so the span at factor 10000 outgrows the limit.
            double v = i % 97 == 96 ? 200 + i : std::round(value(random) * 1000) / 1000;
            if (i == 3) v = NAN;  // not a number: kept, never classed
            readings.push_back(i % 5 == 0 ? -v : v);
            live.Append(readings.back(), factor);
            again.Collect(readings, factor);
            ASSERT_EQ(live.Classes().KlassenWert, again.Classes().KlassenWert)
                << factor << " " << i;
            ASSERT_EQ(live.Classes().KlassenAnzahl, again.Classes().KlassenAnzahl);
            ASSERT_EQ(live.Classes().KlassenLetzter, again.Classes().KlassenLetzter);
        }
        EXPECT_EQ(live.StatAnzahl(), again.StatAnzahl());
    }
}

TEST(SampleStatistics, WorkedExamples) {
    struct Case {
        const char* what;
        std::vector<double> values;
        StepLimits limits;
        SampleStatistics expected;
    };
    const double s459 = std::sqrt(7.0);
    const Case cases[] = {
        {"two readings", {4, 5}, {-10, 10}, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"three equal", {5, 5, 5}, {-10, 10}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1 2 3 in 1..2.5",
         {1, 2, 3},
         {1, 2.5},
         {3, 3, 1, 2, 2, 1, 2 / 0.03, 1 / 0.03, 1, 50, 0.5 / 3, 0.25}},
        // U - m = 4 is greater than m - |L| = -4: CPK = (m - L) / 3s.
        {"4 5 9 in -10..10",
         {4, 5, 9},
         {-10, 10},
         {3, 9, 4, 5, 6, 2.65, 100, 0, 7, 2.65 / 6 * 100, 16 / (3 * s459), 20 / (6 * s459)}},
        // U - m = 4 equals m - |L| = 4: a tie takes U's side, CPK = (U - m) / 3s.
        {"4 5 9 in -2..10",
         {4, 5, 9},
         {-2, 10},
         {3, 9, 4, 5, 6, 2.65, 100, 0, 7, 2.65 / 6 * 100, 4 / (3 * s459), 12 / (6 * s459)}},
        // One limit: nothing counts as good, and CPK is 0.
        {"4 5 9 below 10",
         {4, 5, 9},
         {std::nullopt, 10},
         {3, 9, 4, 5, 6, 2.65, 0, 100, 7, 2.65 / 6 * 100, 0, 10 / (6 * s459)}},
        {"4 5 9 without limits",
         {4, 5, 9},
         {},
         {3, 9, 4, 5, 6, 2.65, 100, 0, 7, 2.65 / 6 * 100, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SampleStatistics s = ComputeSampleStatistics(c.values, c.limits);
        const SampleStatistics& e = c.expected;
        EXPECT_EQ(s.Anzahl, e.Anzahl);
        EXPECT_EQ(s.Max, e.Max);
        EXPECT_EQ(s.Min, e.Min);
        EXPECT_EQ(s.Range, e.Range);
        EXPECT_DOUBLE_EQ(s.Mittelwert, e.Mittelwert);
        EXPECT_EQ(s.StAbweichung, e.StAbweichung);
        EXPECT_NEAR(s.Gut, e.Gut, 1e-9);
        EXPECT_NEAR(s.Schlecht, e.Schlecht, 1e-9);
        EXPECT_NEAR(s.Varianz, e.Varianz, 1e-12);
        EXPECT_NEAR(s.VarKoef, e.VarKoef, 1e-9);
        EXPECT_NEAR(s.CPK, e.CPK, 1e-12);
        EXPECT_NEAR(s.CM, e.CM, 1e-12);
    }
    // The figures as a report shows them.
    const SampleStatistics s = ComputeSampleStatistics(std::vector<double>{4, 5, 9}, {-10, 10});
    EXPECT_EQ(std::round(s.CPK * 1000) / 1000, 2.016);
    const SampleStatistics t = ComputeSampleStatistics(std::vector<double>{1, 2, 3}, {1, 2.5});
    EXPECT_EQ(std::round(t.Gut * 100) / 100, 66.67);
    EXPECT_EQ(std::round(t.CPK * 10000) / 10000, 0.1667);
}

TEST(SampleStatistics, ClassBarsAreColouredByTheLimits) {
    rtl::ScopedFormatSettings format(rtl::FormatSettings::German());
    ReadingClasses classes;
    classes.Collect(std::vector<double>{9.5, 10.25, 10.25, 12}, 100);
    const auto both = app::ClassBars(classes.Classes(), {10, 11});
    const ui::TColor light = app::ClassBarColour();
    EXPECT_EQ(light, 0xFFBBBB) << "$FFBBBB, blue byte first";
    const std::vector<app::ClassBar> expected = {
        {9.5, 1, "9,5", light},          {9.5, 1, "9,5", ui::clRed}, {10.25, 2, "10,25", light},
        {10.25, 2, "10,25", ui::clLime}, {12, 1, "12", light},       {12, 1, "12", ui::clRed},
    };
    EXPECT_EQ(both, expected);
    const auto one = app::ClassBars(classes.Classes(), {10, std::nullopt});
    ASSERT_EQ(one.size(), 3u);
    for (const app::ClassBar& bar : one) EXPECT_EQ(bar.Color, light);
}

}  // namespace
