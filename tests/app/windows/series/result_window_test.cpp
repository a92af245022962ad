// The result window after a multi-step measurement: the series of the
// measurement collected back to its first step, the verdict over all of
// them (a step that kept no series of its own does not hide a failed step
// after it), at most 30 keys kept while the window still covers every
// series, the message when no first step is found, and the font size kept
// in the station table.

#include "app/windows/series/result_window.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/base/series/measurement_result.h"
#include "platform/widgets/colors.h"
#include "tests/app/windows/series/series_fixture.h"

namespace {

class ResultWindow : public testing_support::SeriesFixture {
  protected:
    ResultWindow() {
        results_ = std::make_unique<app::TFResults>(state_);
        list_->ShowResults = [this] {
            shown_ = true;
            results_->FormShow();
            failed_ =
                results_->Panel2->palette().color(QPalette::Window) == ui::ColorToQColor(ui::clRed);
            text_ = results_->Label1->text().toStdString();
            readings_ = T("WerteStat").RecordCount();
            series_ = T("StatMat").RecordCount();
            results_->FormClose();
        };
    }

    std::string Judgement(int row) {
        T("UrteilTxt").SetRecNo(row);
        return rtl::AnsiToUtf8(T("UrteilTxt").FieldByName("Text")->AsString());
    }

    std::unique_ptr<app::TFResults> results_;
    bool shown_ = false;
    bool failed_ = false;
    std::string text_;
    int readings_ = 0;
    int series_ = 0;
};

TEST_F(ResultWindow, TheVerdictCoversEverySeriesOfTheMeasurement) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> series;  // step number, verdict
        bool failed;
    };
    // The starter plan has one step: the window's verdict must not depend
    // on the number of steps either.
    const Case cases[] = {
        {"all inside", {{1, 1}, {2, 1}, {3, 0}}, false},
        {"second step outside", {{1, 1}, {2, 2}, {3, 1}}, true},
        {"single step outside", {{1, 2}}, true},
        {"step 2 kept no series, step 3 outside", {{1, 1}, {3, 2}, {4, 1}}, true},
        {"step 2 kept no series, step 4 outside", {{1, 1}, {3, 1}, {4, 2}}, true},
        {"last step outside", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier measurement that failed and a later one that passed
        // frame the one the window shows.
        AddSeries(1, 2);
        for (const auto& [step, verdict] : c.series) AddSeries(step, verdict, 2);
        const int last = T("StatMat").FieldByName("Lnr")->AsInteger();
        AddSeries(1, 1);
        T("StatMat").Locate("Lnr", rtl::Variant(last), {});
        shown_ = false;
        list_->LMDButton2Click();
        ASSERT_TRUE(shown_);
        EXPECT_EQ(failed_, c.failed);
        EXPECT_EQ(text_, Judgement(c.failed ? 2 : 1));
        EXPECT_EQ(series_, static_cast<int>(c.series.size()));
        EXPECT_EQ(readings_, 2 * static_cast<int>(c.series.size()));
        EXPECT_EQ(list_->ResultLnrCount, static_cast<int>(c.series.size()));
        // Afterwards the series and readings are the current series' again,
        // and the series shown is still the current one.
        EXPECT_FALSE(T("StatMat").Filtered());
        EXPECT_FALSE(T("WerteStat").Filtered());
        EXPECT_EQ(T("StatMat").FieldByName("Lnr")->AsInteger(), last);
        EXPECT_EQ(T("WerteStat").RecordCount(), 2);
        T("skalen").Append();
        T("skalen").FieldByName("SkalaID")->SetAsString(c.name);
        T("skalen").Post();
    }
}

TEST_F(ResultWindow, AMeasurementOfMoreThanThirtySeriesKeepsThirtyKeysButIsJudgedWhole) {
    for (int step = 1; step <= 35; ++step) AddSeries(step, step == 35 ? 2 : 1, 1);
    list_->LMDButton2Click();
    EXPECT_EQ(list_->ResultLnrCount, 30);
    EXPECT_EQ(series_, 35);
    EXPECT_TRUE(failed_);
    T("StatMat").First();
    EXPECT_EQ(list_->ResultLnr[1], T("StatMat").FieldByName("Lnr")->AsInteger());
}

TEST_F(ResultWindow, WithoutAFirstStepItSaysSoAndFiltersNothing) {
    AddSeries(2, 1);
    AddSeries(3, 1);
    list_->LMDButton2Click();
    EXPECT_FALSE(shown_);
    EXPECT_EQ(Messages(), (std::vector<std::string>{app::UiText(812)}));
    EXPECT_FALSE(T("StatMat").Filtered());
}

TEST_F(ResultWindow, TheFontSizeIsKeptInTheStationTable) {
    AddSeries(1, 1);
    auto stored = [&] { return T("SetUpSt").FieldByName("K2")->AsFloat(); };
    T("SetUpSt").Edit();
    T("SetUpSt").FieldByName("K2")->SetAsFloat(7);
    T("SetUpSt").Post();
    results_->FormShow();
    EXPECT_EQ(results_->FontSize(), 8);
    results_->SpeedButton14Click();
    EXPECT_EQ(results_->FontSize(), 8);
    results_->SpeedButton13Click();
    results_->SpeedButton13Click();
    results_->FormClose();
    EXPECT_EQ(stored(), 10);
    Reopen();
    EXPECT_EQ(stored(), 10);
    results_ = std::make_unique<app::TFResults>(state_);
    results_->FormShow();
    EXPECT_EQ(results_->FontSize(), 10);
    results_->FormClose();
}

TEST(MeasurementResult, RangeFilterText) {
    EXPECT_EQ(app::RangeFilter("Lnr", 5, 17), "Lnr >=5 and Lnr <=17");
    EXPECT_EQ(app::RangeFilter("LnrStatMat", 1, 1), "LnrStatMat >=1 and LnrStatMat <=1");
}

}  // namespace
