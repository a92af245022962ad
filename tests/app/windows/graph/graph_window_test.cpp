// The graph window on a temporary program folder: the histogram it opens
// with (classes coloured by the limits, the mean line, the limit lines),
// the curve mode with its tolerance lines, the limit line of frame row 27
// and where a redraw leaves the readings, a step number that is not a whole
// number, the title, the chart saved as a picture, the statistics with
// their messages, and the live view of a run drawing what a full redraw
// draws without reading the series again.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/evaluation/statistics/sample_statistics.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/rtl/number_text.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/field_change_link.h"
#include "platform/widgets/qt_text.h"
#include "tests/app/windows/graph/graph_fixture.h"

namespace {

using namespace app;
using testing_support::PictureOf;

class GraphWindow : public testing_support::GraphFixture {};

const std::vector<double> kReadings = {201.4, 198.7, 176.2, 205.9, 233.1,
                                       210.0, 199.5, 203.3, 201.4};

TEST_F(GraphWindow, OpensWithTheHistogramOfTheReadings) {
    AddReadings(kReadings);
    window_->MakeStat();
    Show();
    EXPECT_EQ(window_->BalkenModus(), -1);
    EXPECT_EQ(window_->windowTitle(), "A-17 / 4");
    EXPECT_EQ(window_->DBChart1->Title().value(0), "A-17 / 4");
    EXPECT_EQ(window_->DBChart1->LeftAxis().Title(), ui::ToQString(UiText(693)));

    // Each class twice: light blue, covered green within 180..230, red outside.
    const chart::TChartSeries& bars = S(kSeriesHistogram);
    ASSERT_TRUE(bars.Active());
    ASSERT_EQ(bars.Count(), 16);
    EXPECT_EQ(bars.Point(0).X, 176.2);
    EXPECT_EQ(bars.Point(1).Color, QColor(Qt::red));
    const auto& twice = bars.Point(6);  // 201.4, twice
    EXPECT_EQ(twice.X, 201.4);
    EXPECT_EQ(twice.Y, 2);
    EXPECT_EQ(bars.Point(7).Color, QColor(Qt::green));
    EXPECT_EQ(bars.Point(15).Color, QColor(Qt::red));  // 233.1
    EXPECT_EQ(bars.MaxY(), 2);

    // The mean line up to the highest bar + 1; the limit lines likewise.
    EXPECT_TRUE(S(kSeriesMean).Active());
    const double mean = T("StatMat").FieldByName("Mittelwert")->AsFloat();
    EXPECT_EQ(Xs(kSeriesMean), (std::vector<double>{mean, mean}));
    EXPECT_EQ(Ys(kSeriesMean), (std::vector<double>{0, 3}));
    EXPECT_EQ(S(kSeriesMean).Point(1).Label, "x");
    EXPECT_EQ(Xs(kSeriesLowerTol), (std::vector<double>{180, 180}));
    EXPECT_EQ(Ys(kSeriesUpperTol), (std::vector<double>{0, 3}));
    EXPECT_EQ(S(kSeriesLowerTol).Point(0).Label,
              ui::ToQString(DM->Field("MessArt", "UTolA").DisplayLabel()));
    EXPECT_EQ(S(kSeriesUpperTol).Point(1).Label, "230,00");
    EXPECT_TRUE(S(kSeriesLowerTol).Marks().Transparent);

    // Every other series is off, and the sample's statistics are stored.
    for (int i = 0; i < kGraphSeriesCount; ++i) {
        if (i != kSeriesHistogram && i != kSeriesMean && i != kSeriesLowerTol &&
            i != kSeriesUpperTol) {
            EXPECT_FALSE(S(i).Active()) << i;
        }
    }
    EXPECT_EQ(T("StatAll").FieldByName("Anzahl")->AsFloat(), 9);
    EXPECT_NEAR(T("StatAll").FieldByName("Gut")->AsFloat(), 700.0 / 9, 1e-9);  // 176.2, 233.1 out
}

TEST_F(GraphWindow, CurveModeShowsEveryReadingAndItsToleranceLines) {
    AddReadings(kReadings);
    window_->MakeStat();
    Show();
    window_->ToolButton8Click();
    EXPECT_EQ(window_->BalkenModus(), 0);
    EXPECT_FALSE(S(kSeriesHistogram).Active());
    ASSERT_TRUE(S(kSeriesReadings).Active());
    EXPECT_EQ(Ys(kSeriesReadings), kReadings);
    EXPECT_EQ(Xs(kSeriesReadings).back(), 9);
    EXPECT_EQ(window_->DBChart1->BottomAxis().Title(), ui::ToQString(UiText(76)));
    EXPECT_EQ(window_->DBChart1->LeftAxis().Title(), "Kraft [N]");

    window_->TolLinienClick();
    EXPECT_TRUE(S(kSeriesLowerTol).Active());
    EXPECT_TRUE(S(kSeriesLimitLine).Active());
    // Horizontal, across the bottom axis' range.
    EXPECT_EQ(Xs(kSeriesLowerTol), (std::vector<double>{1, 9}));
    EXPECT_EQ(Ys(kSeriesUpperTol), (std::vector<double>{230, 230}));
    const double mean = T("StatMat").FieldByName("Mittelwert")->AsFloat();
    EXPECT_EQ(Ys(kSeriesMean), (std::vector<double>{mean, mean}));

    // A redraw shows every reading again; back to the histogram.
    AddReadings({215.5}, 10);
    window_->ShowGraph();
    EXPECT_EQ(S(kSeriesReadings).Count(), 10);
    window_->ToolButton8Click();
    EXPECT_EQ(window_->BalkenModus(), -1);
    EXPECT_TRUE(S(kSeriesHistogram).Active());
}

TEST_F(GraphWindow, LimitsAndMeanDecideWhichLinesAreDrawn) {
    struct Case {
        const char* what;
        std::optional<double> low, high;
        double mean;
        std::size_t limit_points;
        std::size_t mean_points;
    };
    const Case cases[] = {
        {"both limits", 180, 230, 200, 2, 2},  {"no upper limit", 180, std::nullopt, 200, 0, 2},
        {"equal limits", 200, 200, 200, 0, 2}, {"mean 0", 180, 230, 0, 2, 0},
        {"negative mean", 180, 230, -5, 2, 0},
    };
    AddReadings(kReadings);
    Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLimits(c.low, c.high);
        db::TDataSet& series = T("StatMat");
        series.Edit();
        series.FieldByName("Mittelwert")->SetAsFloat(c.mean);
        series.Post();
        window_->ShowGraph();
        EXPECT_EQ(S(kSeriesLowerTol).Points().size(), c.limit_points);
        EXPECT_EQ(S(kSeriesUpperTol).Points().size(), c.limit_points);
        EXPECT_EQ(S(kSeriesMean).Points().size(), c.mean_points);
    }
}

TEST_F(GraphWindow, NoReadingsNoDrawing) {
    Show();
    EXPECT_EQ(S(kSeriesHistogram).Count(), 0);
    // No dates in the title either.
    ASSERT_FALSE(window_->DBChart1->Title().isEmpty());
    EXPECT_FALSE(window_->DBChart1->Title()[0].contains("1899"))
        << window_->DBChart1->Title()[0].toStdString();
    window_->BarOn();
    EXPECT_EQ(S(kSeriesHistogram).Count(), 0);
    window_->ShowGraph();
    for (int i = 0; i < kGraphSeriesCount; ++i) EXPECT_EQ(S(i).Count(), 0) << i;
}

TEST_F(GraphWindow, ANewSeriesShowsNoneOfTheBarsOfTheSeriesBefore) {
    AddReadings(kReadings);
    window_->MakeStat();
    Show();
    ASSERT_EQ(S(kSeriesHistogram).Count(), 16);
    // START: the new series row comes before its first reading.
    AddSeries(5);
    window_->ShowGraph();
    EXPECT_EQ(window_->windowTitle(), "A-17 / 5");
    EXPECT_EQ(window_->DBChart1->Title().value(0), "A-17 / 5");
    for (int i = 0; i < kGraphSeriesCount; ++i) EXPECT_EQ(S(i).Count(), 0) << i;
}

// The sample header redraws the graph when the current series changes. The
// redraw shows the bars and the sample statistics of the series moved to,
// also after the readings were linked to their series again (the result
// window does so), which puts them behind the header in the series' links.
TEST_F(GraphWindow, ARedrawOnAMoveToAnotherSeriesShowsThatSeriesBars) {
    AddReadings(kReadings);
    AddSeries(5);
    AddReadings({-150.0, -151.0, -151.0, -249.0});
    ui::TFieldChangeLink header;
    header.OnChange = [this] { window_->ShowGraph(); };
    header.SetDataSource(&DM->DataSource("StatMat"));
    header.SetDataField("MessungNr");
    zeb::TZEBTable& readings = DM->Table("WerteStat");
    readings.Close();
    readings.SetMasterFields("MainID");
    readings.SetMasterSource(&DM->DataSource("skalen"));
    readings.SetMasterSource(&DM->DataSource("StatMat"));
    readings.SetMasterFields("MainID;Lnr");
    readings.Open();
    Show();
    struct Case {
        const char* what;
        std::function<void(db::TDataSet&)> move;
        std::vector<double> classes;
        double count, min, max;
    };
    const Case cases[] = {
        {"series 4",
         [](db::TDataSet& s) { s.First(); },
         {176.2, 198.7, 199.5, 201.4, 203.3, 205.9, 210.0, 233.1},
         9,
         176.2,
         233.1},
        {"series 5", [](db::TDataSet& s) { s.Last(); }, {150, 151, 249}, 4, 150, 249},
        {"series 4 by a search",
         [](db::TDataSet& s) { s.Locate("MessungNr", 4, {}); },
         {176.2, 198.7, 199.5, 201.4, 203.3, 205.9, 210.0, 233.1},
         9,
         176.2,
         233.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.move(T("StatMat"));
        std::vector<double> classes;
        for (const chart::TChartPoint& bar : S(kSeriesHistogram).Points())
            if (bar.Color == ui::ColorToQColor(ClassBarColour())) classes.push_back(bar.X);
        EXPECT_EQ(classes, c.classes);
        EXPECT_EQ(T("StatAll").FieldByName("Anzahl")->AsFloat(), c.count);
        EXPECT_EQ(T("StatAll").FieldByName("Min")->AsFloat(), c.min);
        EXPECT_EQ(T("StatAll").FieldByName("Max")->AsFloat(), c.max);
    }
}

TEST_F(GraphWindow, NoSampleNoDatesInTheTitle) {
    T("skalen").Delete();
    Show();
    ASSERT_FALSE(window_->DBChart1->Title().isEmpty());
    EXPECT_FALSE(window_->DBChart1->Title()[0].contains("1899"))
        << window_->DBChart1->Title()[0].toStdString();
}

class GraphLimitLine : public GraphWindow {
  protected:
    void SetRow27(bool active, std::optional<double> upper) {
        db::TDataSet& frames = T("PPFrames");
        frames.SetRecNo(27);
        ASSERT_EQ(frames.FieldByName("RahmenNr")->AsInteger(), 27);
        frames.Edit();
        frames.FieldByName("Aktiv")->SetAsBoolean(active);
        frames.FieldByName("FrameVal1")->SetAsFloat(5);
        frames.FieldByName("FrameVal2")->SetAsFloat(25);
        frames.FieldByName("UTOL")->SetAsFloat(190);
        if (upper)
            frames.FieldByName("OTOL")->SetAsFloat(*upper);
        else
            frames.FieldByName("OTOL")->Clear();
        frames.FieldByName("Unit")->SetAsString(" N");
        frames.Post();
    }
    void Judge(int reading, int code) {
        db::TDataSet& rows = T("WerteStat");
        ASSERT_TRUE(rows.Locate("LaufendeNr", rtl::Variant(reading), {}));
        rows.Edit();
        rows.FieldByName("UrteilCode")->SetAsInteger(code);
        rows.Post();
    }
    int StandsOn() { return T("WerteStat").FieldByName("LaufendeNr")->AsInteger(); }
};

TEST_F(GraphLimitLine, RowTwentySevenIsDrawnInTheColourOfItsReading) {
    std::vector<double> thirty(30, 200.0);
    thirty[3] = 210;
    AddReadings(thirty);
    Show();
    // Not active: the redraw leaves the readings on number 24, and no line.
    SetRow27(false, 220);
    window_->ShowGraph();
    EXPECT_EQ(StandsOn(), 24);
    EXPECT_EQ(S(kSeriesLimitLine).Count(), 0);

    SetRow27(true, 220);
    Judge(27, 1);
    window_->ShowGraph();
    EXPECT_EQ(StandsOn(), 27);
    ASSERT_EQ(S(kSeriesLimitLine).Count(), 4);
    EXPECT_EQ(S(kSeriesLimitLine).Point(1).Label, "190 N");
    EXPECT_EQ(Xs(kSeriesLimitLine), (std::vector<double>{5, 5, 25, 25}));
    EXPECT_EQ(S(kSeriesLimitLine).Point(2).Color, QColor(0, 0x80, 0));
    EXPECT_TRUE(S(kSeriesLimitLine).Marks().Visible);

    Judge(27, 2);
    window_->ShowGraph();
    EXPECT_EQ(S(kSeriesLimitLine).Point(0).Color, QColor(Qt::red));

    SetRow27(true, std::nullopt);
    window_->ShowGraph();
    EXPECT_EQ(S(kSeriesLimitLine).Count(), 0);
}

TEST_F(GraphLimitLine, ASeriesOfTwentyReadingsEndsOnItsLast) {
    AddReadings(std::vector<double>(20, 200.0));
    SetRow27(true, 220);
    Show();
    window_->ShowGraph();
    EXPECT_EQ(StandsOn(), 20);
    // Without a reading 27 the line is red.
    EXPECT_EQ(S(kSeriesLimitLine).Point(0).Color, QColor(Qt::red));
}

// The step number comes from a text; one that is not a whole number stops
// the routines that need it, not the redraw.
TEST_F(GraphLimitLine, AStepNumberThatIsNotAWholeNumberIsNoStep) {
    AddReadings(std::vector<double>(30, 200.0));
    SetRow27(true, 220);
    Show();
    auto& contrast = static_cast<db::TNumericField&>(DM->Field("MessArtStep", "Contrast"));
    contrast.SetDisplayFormat("0.0");
    T("WerteStat").Last();
    window_->ShowGraph();
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(S(kSeriesLimitLine).Count(), 0);
    EXPECT_EQ(StandsOn(), 30);
    EXPECT_EQ(S(kSeriesHistogram).Count(), 2);
    contrast.SetDisplayFormat("");
}

TEST_F(GraphWindow, ChartSavedAsABitmapInTheChosenFolder) {
    AddReadings(kReadings);
    window_->MakeStat();
    Show();
    db::TDataSet& sample = T("skalen");
    sample.Edit();
    sample.FieldByName("SkalaID")->SetAsString("A-17/2.5");
    sample.Post();
    const std::filesystem::path folder = dir_.path() / "Bilder";
    std::filesystem::create_directory(folder);
    app::SaveFileRequest asked;
    views_.ChooseSaveFile = [&](const app::SaveFileRequest& request) {
        asked = request;
        return std::optional<std::string>((folder / "chart.bmp").string());
    };
    window_->ButtonSaveBMPClick();
    EXPECT_EQ(asked.FileName, "A_17_2_5_4");
    EXPECT_EQ(asked.DefaultSuffix, "bmp");
    EXPECT_EQ(asked.Title, UiText(272));
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString((folder / "chart.bmp").string()), "BMP"));
    EXPECT_EQ(picture.size(), window_->DBChart1->size());
    // The next export starts in the chosen file's folder.
    EXPECT_EQ(State().ExportDir, folder.string());
    State().ExportDir.clear();
    ReadIniDir1(app::State());
    EXPECT_EQ(State().ExportDir, folder.string());
    // The picture as read back from the file, for a person to look at.
    if (const char* shots = std::getenv("TORVANE_SCREENSHOT_DIR")) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(shots) + "/graph_chart_saved.png"));
    }

    // A file that cannot be written is an error, and the folder stays.
    views_.ChooseSaveFile = [&](const app::SaveFileRequest&) {
        return std::optional<std::string>((folder / "no" / "such.bmp").string());
    };
    EXPECT_THROW(window_->ButtonSaveBMPClick(), rtl::Exception);
    EXPECT_EQ(State().ExportDir, folder.string());
}

TEST_F(GraphWindow, StatisticsOfTheSeriesWithTheirMessages) {
    AddReadings({-1.0, 1.0});
    window_->MakeStat();
    EXPECT_EQ(Warnings(), (std::vector<std::string>{UiText(52)}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{UiText(51)}));
    EXPECT_EQ(State().StatFehler, kFlagOn);
    // Through the routine other windows call.
    AddReadings({4.0}, 3);
    dialogs_.messages.clear();
    Views().FormMain->MakeStat();
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(T("StatMat").FieldByName("Anzahl")->AsFloat(), 3);
    EXPECT_EQ(State().StatFehler, kFlagOff);
}

// ---- The live view of a run ----------------------------------------------------------------

class LiveView : public GraphWindow {
  protected:
    LiveView() {
        T("WerteStat").BeforeScroll = [this](db::TDataSet&) { ++moves_; };
    }
    ~LiveView() override { T("WerteStat").BeforeScroll = nullptr; }
    // One reading stored as the run stores it, then handed to the window.
    void Reading(int nr, double value) {
        AddReadings({value}, nr);
        window_->LiveReading(nr, value);
    }
    // The drawing after a full redraw of the same readings.
    std::vector<testing_support::SeriesPicture> Redrawn() {
        window_->ShowGraph();
        return PictureOf(*window_->DBChart1);
    }
    // Where the step, its frame rows and the readings stand.
    std::vector<double> Places() {
        return {static_cast<double>(T("MessArtStep").RecNo()),
                static_cast<double>(T("PPFrames").RecNo()),
                T("WerteStat").FieldByName("Nummer")->AsFloat()};
    }
    void SetRow27Active(bool active) {
        db::TDataSet& frames = T("PPFrames");
        frames.SetRecNo(27);
        frames.Edit();
        frames.FieldByName("Aktiv")->SetAsBoolean(active);
        frames.Post();
    }
    int moves_ = 0;
};

TEST_F(LiveView, EachReadingIsAddedAndTheChartEqualsAFullRedraw) {
    for (const bool histogram : {true, false}) {
        SCOPED_TRACE(histogram ? "histogram" : "curve");
        AddSeries(histogram ? 5 : 6);
        // Frame row 27 active: the readings end on number 27, else on 24.
        SetRow27Active(histogram);
        Show();
        if (!histogram) window_->ToolButton8Click();
        // A first curve up to 40, then a return curve numbered from 0 again.
        int n = 0;
        for (int i = 1; i <= 40; ++i) Reading(++n, 150 + (i * 37) % 90 + 0.25 * (i % 3));
        for (int i = 0; i < 25; ++i) Reading(i, 120 + (i * 11) % 50);
        const auto live = PictureOf(*window_->DBChart1);
        const auto places = Places();
        EXPECT_EQ(live, Redrawn());
        // The tables stand where a full redraw leaves them.
        EXPECT_EQ(places, Places());
        EXPECT_EQ(T("WerteStat").FieldByName("LaufendeNr")->AsInteger(), histogram ? 27 : 24);
        EXPECT_EQ(S(histogram ? kSeriesHistogram : kSeriesReadings).Active(), true);
    }
}

// The reading the live view stands the table on (24 here) found again while
// readings are added, also after that reading was deleted or renumbered
// between two readings: the table stands where a full redraw leaves it.
TEST_F(LiveView, TheReadingFoundBeforeIsFoundAgainUntilItIsGone) {
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "renumbered");
        AddSeries(deleted ? 5 : 6);
        SetRow27Active(false);
        Show();
        for (int n = 1; n <= 30; ++n) Reading(n, 150 + n);
        EXPECT_EQ(T("WerteStat").FieldByName("LaufendeNr")->AsInteger(), 24);
        db::TDataSet& rows = T("WerteStat");
        for (rows.First(); !rows.Eof() && rows.FieldByName("LaufendeNr")->AsInteger() != 24;)
            rows.Next();
        ASSERT_FALSE(rows.Eof());
        if (deleted) {
            rows.Delete();
        } else {
            rows.Edit();
            rows.FieldByName("LaufendeNr")->SetAsInteger(0);
            rows.Post();
        }
        Reading(31, 181);
        const auto places = Places();
        // No reading 24 any more: the walk ends on the last one.
        EXPECT_EQ(T("WerteStat").FieldByName("LaufendeNr")->AsInteger(), 31);
        EXPECT_EQ(PictureOf(*window_->DBChart1), Redrawn());
        EXPECT_EQ(places, Places());
    }
}

// Readings added one by one never make the window read the series again:
// the moves through the readings per reading stay bounded (the walks to
// readings 22 to 27 of a redraw), whatever the series' length.
TEST_F(LiveView, AReadingCostsNoWalkThroughTheSeries) {
    AddReadings(std::vector<double>(600, 200.0));
    Show();
    Reading(601, 201);  // the first reading of the run draws in full
    const int before = moves_;
    for (int i = 602; i <= 700; ++i) Reading(i, 190 + i % 20);
    const double per_reading = (moves_ - before) / 99.0;
    EXPECT_LT(per_reading, 120);  // a full read would move 600 times and more
    EXPECT_EQ(S(kSeriesHistogram).Count() > 0, true);
    EXPECT_EQ(PictureOf(*window_->DBChart1), Redrawn());
}

// Anything between two readings that changes the drawing makes the next
// reading redraw in full.
TEST_F(LiveView, ASwitchOfTheDisplayBetweenReadingsRedrawsInFull) {
    AddReadings({200, 201, 202});
    Show();
    Reading(4, 203);
    Reading(5, 204);
    window_->ToolButton8Click();
    Reading(6, 205);
    EXPECT_EQ(S(kSeriesReadings).Count(), 6);
    // The sample statistics collected by another window.
    Views().FChargen->RebuildSampleStatistics();
    Reading(7, 206);
    window_->hide();
    window_->show();
    Reading(8, 207);
    EXPECT_EQ(PictureOf(*window_->DBChart1), Redrawn());
}

}  // namespace
