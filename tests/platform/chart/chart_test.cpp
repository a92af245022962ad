// The chart layer: series and their extremes, series read from a dataset
// (all at once, or record by record as a table grows, with the same result),
// axis ranges, what the Qt view draws (lines, pointers, bars by colour,
// marks, the legend), how often the view follows the model, zoom, and the
// chart saved as a picture and read back.

#include "platform/chart/chart.h"

#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QChart>
#include <QElapsedTimer>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "platform/chart/point_reduction.h"
#include "platform/dataset/field.h"
#include "platform/widgets/live_paint.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/qt/qt_application.h"

namespace {

using chart::LineByPixelColumn;
using chart::PointersByPixel;
using chart::TAxisPlace;
using chart::TChart;
using chart::TChartPoint;
using chart::TChartSeries;
using chart::TSeriesKind;

// Readings as the station keeps them: a running number, a value, a text.
class Readings {
  public:
    Readings() {
        table.FieldDefs().Add("Nummer", db::TFieldType::ftInteger);
        table.FieldDefs().Add("Nr", db::TFieldType::ftInteger);
        table.FieldDefs().Add("Haerte", db::TFieldType::ftFloat);
        table.FieldDefs().Add("Name", db::TFieldType::ftString, 20);
        table.SetIndexFieldNames("Nr");
        table.Open();
    }
    void Add(int nr, std::optional<double> value, const char* name = "") {
        table.Append();
        table.FieldByName("Nummer")->SetAsInteger(++count_);
        table.FieldByName("Nr")->SetAsInteger(nr);
        if (value)
            table.FieldByName("Haerte")->SetAsFloat(*value);
        else
            table.FieldByName("Haerte")->Clear();
        table.FieldByName("Name")->SetAsString(name);
        table.Post();
    }
    testing_support::TArrayDataSet table{"Readings"};

  private:
    int count_ = 0;
};

std::vector<QPointF> QtPoints(const QXYSeries& series) {
    const QList<QPointF> points = series.points();
    return std::vector<QPointF>(points.begin(), points.end());
}

TEST(ChartSeries, ExtremesFollowTheDrawnPointsOnly) {
    TChart chart;
    TChartSeries& series = chart.AddSeries("Series1", TSeriesKind::Line);
    EXPECT_FALSE(series.HasDrawnPoints());
    EXPECT_EQ(series.MinX(), 0);
    EXPECT_EQ(series.MaxY(), 0);
    series.AddXY(3, -2);
    series.AddNullXY(-50);
    series.AddXY(1, 7, "a", Qt::red);
    series.InsertPoint(0, TChartPoint{9, 0.5, "b", QColor(), false});
    EXPECT_EQ(series.Count(), 4);
    EXPECT_EQ(series.MinX(), 1);
    EXPECT_EQ(series.MaxX(), 9);
    EXPECT_EQ(series.MinY(), -2);
    EXPECT_EQ(series.MaxY(), 7);
    EXPECT_EQ(series.Point(0).Label, "b");
    EXPECT_TRUE(series.Point(2).Null);
    series.Clear();
    EXPECT_FALSE(series.HasDrawnPoints());
    EXPECT_EQ(series.MaxX(), 0);
}

// Bars counted up and down one at a time (a live histogram), Null points
// among them and a copy taken midway: the extremes are always those of the
// points as they stand.
TEST(ChartSeries, ExtremesFollowPointsMovedOneByOne) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_int_distribution<int> step(-3, 4);
    TChart chart;
    TChartSeries& bars = chart.AddSeries("bars", TSeriesKind::Bar);
    TChartSeries& copy = chart.AddSeries("copy", TSeriesKind::Bar);
    for (int i = 0; i < 8; ++i) {
        if (i == 5)
            bars.AddNullXY(i);
        else
            bars.AddXY(i, 0);
    }
    auto expect_extremes = [](const TChartSeries& series, int move) {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (const TChartPoint& point : series.Points()) {
            if (point.Null) continue;
            low = std::min(low, point.Y);
            high = std::max(high, point.Y);
        }
        ASSERT_EQ(series.MinY(), low) << move;
        ASSERT_EQ(series.MaxY(), high) << move;
    };
    for (int move = 0; move < 2000; ++move) {
        const int index = pick(random);
        bars.SetY(index, bars.Point(index).Y + step(random));
        // Asked now and then, as a paint asks: the moves between stay unseen.
        if (move % 7 == 0) expect_extremes(bars, move);
        if (move == 1000) copy.AssignPoints(bars);
    }
    expect_extremes(bars, -1);
    expect_extremes(copy, -2);
}

TEST(ChartDataSeries, ReadsEveryRecordAndLeavesTheTableWhereItStood) {
    Readings readings;
    readings.Add(2, 20.5, "zwei");
    readings.Add(1, 10.25, "eins");
    readings.Add(3, std::nullopt, "leer");
    readings.Add(4, 40, "vier");
    readings.table.Locate("Nr", rtl::Variant(3), {});
    TChart chart;
    TChartSeries& series = chart.AddSeries("Series1", TSeriesKind::Line);
    series.SetDataSource(&readings.table, "Nr", "Haerte", "Name");
    series.ReadDataSet();
    ASSERT_EQ(series.Count(), 4);
    EXPECT_EQ(series.Point(0), (TChartPoint{1, 10.25, "eins", QColor(), false}));
    EXPECT_EQ(series.Point(1).Y, 20.5);
    EXPECT_TRUE(series.Point(2).Null);
    EXPECT_EQ(series.Point(3).Label, "vier");
    EXPECT_EQ(series.MaxY(), 40);
    EXPECT_EQ(readings.table.FieldByName("Nr")->AsInteger(), 3);
    EXPECT_FALSE(readings.table.ControlsDisabled());

    // A closed table gives no points.
    readings.table.Close();
    series.ReadDataSet();
    EXPECT_EQ(series.Count(), 0);
}

// A series that follows a growing table one record at a time holds what a
// full read holds, also when records land between earlier ones (running
// numbers that start again, as a return curve's do).
TEST(ChartDataSeries, RecordsAddedOneByOneEqualAFullRead) {
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> value(0, 500);
    Readings readings;
    TChart chart;
    TChartSeries& live = chart.AddSeries("live", TSeriesKind::Line);
    live.SetDataSource(&readings.table, "Nr", "Haerte", "Name", "Nr");
    live.ReadDataSet();
    for (int i = 1; i <= 300; ++i) {
        // Numbers 1..200, then again from 0, some of them twice.
        const int nr = i <= 200 ? i : (i - 201) / 2;
        readings.Add(nr, value(random), "");
        live.AddCurrentRecord();
    }
    TChartSeries& full = chart.AddSeries("full", TSeriesKind::Line);
    full.SetDataSource(&readings.table, "Nr", "Haerte", "Name", "Nr");
    full.ReadDataSet();
    ASSERT_EQ(live.Count(), 300);
    for (int i = 0; i < full.Count(); ++i) ASSERT_EQ(live.Point(i), full.Point(i)) << i;
    EXPECT_EQ(live.MaxY(), full.MaxY());
    EXPECT_EQ(live.MinX(), full.MinX());
}

TEST(ChartAxes, AutomaticRangeFollowsTheActiveSeriesOnTheAxis) {
    TChart chart;
    TChartSeries& line = chart.AddSeries("line", TSeriesKind::Line);
    TChartSeries& hidden = chart.AddSeries("hidden", TSeriesKind::Line);
    TChartSeries& bars = chart.AddSeries("bars", TSeriesKind::Bar);
    TChartSeries& top = chart.AddSeries("top", TSeriesKind::Line);
    line.AddXY(2, 5);
    line.AddXY(4, 9);
    hidden.AddXY(-100, 1000);
    hidden.SetActive(false);
    bars.SetBarWidthPercent(100);
    bars.AddXY(10, 3);
    bars.AddXY(10.5, 2);
    top.SetHorizontalAxis(TAxisPlace::Top);
    top.AddXY(77, 1);

    // Bars reach half their width to each side and stand on 0.
    EXPECT_DOUBLE_EQ(chart.BottomAxis().CurrentMinimum(), 2);
    EXPECT_DOUBLE_EQ(chart.BottomAxis().CurrentMaximum(), 10.75);
    EXPECT_DOUBLE_EQ(chart.LeftAxis().CurrentMinimum(), 0);
    EXPECT_DOUBLE_EQ(chart.LeftAxis().CurrentMaximum(), 9);
    EXPECT_DOUBLE_EQ(chart.TopAxis().CurrentMinimum(), 77);

    chart.LeftAxis().SetMinMax(-1, 1);
    EXPECT_DOUBLE_EQ(chart.LeftAxis().CurrentMaximum(), 1);
    chart.LeftAxis().SetAutomatic(true);

    chart.ZoomRect(3, 2.5, 6, 7);
    EXPECT_TRUE(chart.Zoomed());
    EXPECT_DOUBLE_EQ(chart.BottomAxis().CurrentMinimum(), 2.5);
    EXPECT_DOUBLE_EQ(chart.LeftAxis().CurrentMaximum(), 7);
    chart.UndoZoom();
    EXPECT_FALSE(chart.Zoomed());
    EXPECT_DOUBLE_EQ(chart.LeftAxis().CurrentMaximum(), 9);

    // An empty chart has the range 0..0.
    TChart empty;
    EXPECT_EQ(empty.BottomAxis().CurrentMinimum(), 0);
    EXPECT_EQ(empty.BottomAxis().CurrentMaximum(), 0);
}

class ChartViewTest : public ::testing::Test {
  protected:
    ChartViewTest() {
        chart.resize(600, 400);
        chart.show();
        QApplication::processEvents();
    }
    template <typename T>
    std::vector<T*> Visible() {
        std::vector<T*> found;
        for (QAbstractSeries* series : chart.QtChart()->series()) {
            if (auto* typed = qobject_cast<T*>(series); typed != nullptr && typed->isVisible())
                found.push_back(typed);
        }
        return found;
    }
    std::multiset<QString> MarkTexts() {
        std::multiset<QString> texts;
        for (QGraphicsItem* item : chart.QtChart()->childItems()) {
            for (QGraphicsItem* child : item->childItems()) {
                if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(child))
                    texts.insert(text->text());
            }
        }
        return texts;
    }
    TChart chart;
};

TEST_F(ChartViewTest, DrawsActiveSeriesLinesPointersAndLegend) {
    TChartSeries& curve = chart.AddSeries("Series36", TSeriesKind::Line);
    curve.SetTitle("Messwerte");
    curve.SetColor(QColor(0, 0, 0xA0));
    curve.SetPointerVisible(true);
    for (int i = 1; i <= 5; ++i) curve.AddXY(i, i * i);
    TChartSeries& dots = chart.AddSeries("Series30", TSeriesKind::Line);
    dots.SetLinePenVisible(false);
    dots.SetPointerVisible(true);
    dots.SetShowInLegend(false);
    dots.AddXY(1, 3);
    TChartSeries& off = chart.AddSeries("Series1", TSeriesKind::Line);
    off.AddXY(1, 1);
    off.SetActive(false);
    TChartSeries& mean = chart.AddSeries("Series29", TSeriesKind::Line);
    mean.SetShowInLegend(false);
    mean.AddXY(1, 12, " ", Qt::black);
    mean.AddXY(5, 12, "x", Qt::black);
    chart.Repaint();

    const auto lines = Visible<QLineSeries>();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(QtPoints(*lines[0]),
              (std::vector<QPointF>{{1, 1}, {2, 4}, {3, 9}, {4, 16}, {5, 25}}));
    EXPECT_EQ(lines[0]->pen().color(), QColor(0, 0, 0xA0));
    // A line whose points share a colour is drawn in it.
    EXPECT_EQ(lines[1]->pen().color(), QColor(Qt::black));
    EXPECT_EQ(Visible<QScatterSeries>().size(), 2u);

    // Only the readings are listed in the legend.
    int listed = 0;
    for (QLegendMarker* marker : chart.QtChart()->legend()->markers()) {
        if (marker->isVisible()) {
            ++listed;
            EXPECT_EQ(marker->label(), "Messwerte");
        }
    }
    EXPECT_EQ(listed, 1);
    EXPECT_TRUE(chart.QtChart()->legend()->isVisible());
    curve.SetShowInLegend(false);
    chart.Repaint();
    EXPECT_FALSE(chart.QtChart()->legend()->isVisible());

    // Switched off, a series leaves the view; its points stay in the model.
    curve.SetActive(false);
    chart.Repaint();
    EXPECT_EQ(Visible<QLineSeries>().size(), 1u);
    EXPECT_EQ(curve.Count(), 5);
}

// A run's first readings span a narrow range, later ones a range thousands
// of times wider. At no moment of an update may an axis hold the wide range
// at the narrow range's tick interval: it would make a tick and a label for
// each step (thousands), a stall of a second while the readings wait.
TEST_F(ChartViewTest, AnAxisNeverHoldsARangeAtAFinerIntervalThanItsOwn) {
    TChartSeries& curve = chart.AddSeries("Series36", TSeriesKind::Line);
    chart.BottomAxis().SetIncrement(0.0001);
    double most_ticks = 0;
    for (QAbstractAxis* axis : chart.QtChart()->axes()) {
        auto* values = qobject_cast<QValueAxis*>(axis);
        ASSERT_NE(values, nullptr);
        QObject::connect(
            values, &QValueAxis::rangeChanged, [values, &most_ticks](qreal low, qreal high) {
                if (values->tickType() == QValueAxis::TicksDynamic && values->tickInterval() > 0)
                    most_ticks = std::max(most_ticks, (high - low) / values->tickInterval());
            });
    }
    // Wider by a factor of a thousand from one view to the next, then narrow again.
    for (const double last : {0.01, 10.0, 5000.0, 0.02}) {
        curve.Clear();
        curve.AddXY(0, 0);
        curve.AddXY(last, last * 3);
        chart.Repaint();
    }
    EXPECT_GT(most_ticks, 0);
    EXPECT_LT(most_ticks, 100);
}

TEST_F(ChartViewTest, BarsAreFilledInTheColourOfThePointThatCoversThem) {
    TChartSeries& bars = chart.AddSeries("Series28", TSeriesKind::Bar);
    bars.SetBarWidthPercent(100);
    bars.SetColor(Qt::red);
    const QColor light(0xBB, 0xBB, 0xFF);
    // Each class twice: a light bar, covered by a green or red one.
    for (double x : {1.0, 2.0, 3.0}) {
        bars.AddXY(x, x, QString::number(x), light);
        bars.AddXY(x, x, QString::number(x), x < 3 ? QColor(Qt::green) : QColor(Qt::red));
    }
    chart.Repaint();
    std::set<QRgb> colours;
    for (QAreaSeries* area : Visible<QAreaSeries>()) colours.insert(area->color().rgb());
    EXPECT_EQ(colours, (std::set<QRgb>{QColor(Qt::green).rgb(), QColor(Qt::red).rgb()}));
}

TEST_F(ChartViewTest, MarksShowTheLabelsOrTheValues) {
    TChartSeries& limits = chart.AddSeries("Series2", TSeriesKind::FastLine);
    limits.SetMarks({true, true, true});
    limits.AddXY(1, 10, "UTol");
    limits.AddXY(5, 10, "  10.00");
    TChartSeries& values = chart.AddSeries("Series3", TSeriesKind::Line);
    values.SetMarksVisible(true);
    values.AddXY(3, 12.5);
    values.AddXY(4, 11, " ");  // a blank label shows nothing
    TChartSeries& quiet = chart.AddSeries("Series4", TSeriesKind::Line);
    quiet.AddXY(2, 11, "hidden");
    chart.Repaint();
    EXPECT_EQ(MarkTexts(), (std::multiset<QString>{"UTol", "  10.00", "12.5"}));
    limits.SetMarksVisible(false);
    chart.Repaint();
    EXPECT_EQ(MarkTexts(), (std::multiset<QString>{"12.5"}));
}

TEST_F(ChartViewTest, TheLabelsOfALimitLineStandBesideTheBarsNotOverThem) {
    // A histogram with the lower limit at a class among the bars: its line's
    // labels at the foot and at the height of the highest bar.
    TChartSeries& bars = chart.AddSeries("Series28", TSeriesKind::Bar);
    bars.SetBarWidthPercent(100);
    const std::vector<std::pair<double, double>> classes = {{1, 4}, {2, 6}, {3, 5}, {4, 2}};
    for (const auto& [x, count] : classes) bars.AddXY(x, count);
    TChartSeries& lower = chart.AddSeries("Series2", TSeriesKind::FastLine);
    lower.SetMarks({true, true, false});
    lower.AddXY(2.5, 0, "U Tol");
    lower.AddXY(2.5, 7, "  2.50");
    chart.Repaint();

    std::vector<QRectF> drawn_bars;
    for (const auto& [x, count] : classes)
        drawn_bars.push_back(QRectF(chart.QtChart()->mapToPosition(QPointF(x - 0.5, count)),
                                    chart.QtChart()->mapToPosition(QPointF(x + 0.5, 0)))
                                 .normalized()
                                 .adjusted(1, 1, -1, -1));
    int marks = 0;
    for (QGraphicsItem* item : chart.QtChart()->childItems()) {
        if (item->childItems().empty() ||
            dynamic_cast<QGraphicsSimpleTextItem*>(item->childItems().front()) == nullptr)
            continue;
        ++marks;
        const QRectF mark = item->sceneBoundingRect();
        EXPECT_TRUE(chart.QtChart()->plotArea().adjusted(-1, -1, 1, 1).contains(mark));
        for (const QRectF& bar : drawn_bars) EXPECT_FALSE(mark.intersects(bar)) << bar.x();
    }
    EXPECT_EQ(marks, 2);
}

// Points arriving faster than anyone sees them are drawn together: the view
// follows at most every 40 ms, and not at all while repainting is off.
TEST_F(ChartViewTest, ViewFollowsAtMostEveryFortyMilliseconds) {
    TChartSeries& live = chart.AddSeries("live", TSeriesKind::FastLine);
    QApplication::processEvents();
    chart.Repaint();
    const int before = chart.ViewUpdates();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 2000; ++i) {
        live.AddXY(i, i % 7);
        QApplication::processEvents();
    }
    // The last points follow within 40 ms, or four times the last update
    // (a slow machine).
    auto drawn = [this] {
        const auto lines = Visible<QLineSeries>();
        return lines.size() == 1 ? lines[0]->count() : -1;
    };
    for (int i = 0; i < 750 && drawn() != 2000; ++i) QTest::qWait(20);
    const int updates = chart.ViewUpdates() - before;
    EXPECT_GE(updates, 1);
    EXPECT_LE(updates, clock.elapsed() / 40 + 2);
    ASSERT_EQ(drawn(), 2000);

    chart.SetAutoRepaint(false);
    const int held = chart.ViewUpdates();
    live.AddXY(2001, 3);
    QTest::qWait(60);
    EXPECT_EQ(chart.ViewUpdates(), held);
    chart.SetAutoRepaint(true);
    for (int i = 0; i < 750 && drawn() != 2001; ++i) QTest::qWait(20);
    EXPECT_EQ(drawn(), 2001);
}

// A view update that takes long (a long series with pointers) spaces the
// next ones out to four times its cost, up to a second.
TEST(ChartViewWait, FortyMillisecondsApartOrFourTimesTheLastUpdateUpToASecond) {
    struct Case {
        qint64 elapsed, last_update, wait;
    };
    const Case cases[] = {
        {0, 0, 40},      {25, 3, 15},    {40, 3, 0},      {500, 9, 0},
        {0, 10, 40},     {0, 11, 44},    {0, 200, 800},   {0, 500, 1000},
        {600, 500, 400}, {1500, 500, 0}, {0, 9000, 1000}, {-5, 0, 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TChart::ViewWait(c.elapsed, c.last_update), c.wait)
            << c.elapsed << " ms after an update of " << c.last_update << " ms";
    }
}

// A line keeps, of each run of points in one pixel column, the first, the
// lowest, the highest and the last, in their order; pointers keep the first
// point on each pixel.
TEST(PointReduction, LinesKeepTheExtremesOfEachColumnAndPointersOnePerPixel) {
    const QPointF origin(0, 0);
    const QPointF scale(1, 1);  // one unit a pixel
    const QList<QPointF> zigzag = {{0.1, 5}, {0.3, 9}, {0.5, 1}, {0.7, 4}, {0.9, 6},
                                   {1.2, 2}, {1.8, 3}, {2.5, 7}, {0.4, 8}};
    EXPECT_EQ(LineByPixelColumn(zigzag, origin, scale),
              (QList<QPointF>{
                  {0.1, 5}, {0.3, 9}, {0.5, 1}, {0.9, 6}, {1.2, 2}, {1.8, 3}, {2.5, 7}, {0.4, 8}}));
    EXPECT_TRUE(LineByPixelColumn({}, origin, scale).isEmpty());
    // Far off the plot (and not a number) the points still fall into a column.
    const QList<QPointF> far = {{-1e300, 1}, {1e300, 2}, {std::nan(""), 3}};
    EXPECT_EQ(LineByPixelColumn(far, origin, scale).size(), 3);

    const QList<QPointF> dots = {{0.1, 0.1}, {0.4, 0.2}, {0.6, 0.1}, {1.4, 0.3}, {0.2, 0.4}};
    EXPECT_EQ(PointersByPixel(dots, origin, scale), (QList<QPointF>{{0.1, 0.1}, {0.6, 0.1}}));
    // The scale of each axis counts: ten pixels a unit upwards.
    EXPECT_EQ(PointersByPixel(dots, origin, QPointF(1, 10)).size(), 5);
}

// During a run a long line is handed to Qt reduced to what draws the same
// pixels, and in full once the run is over; bars are filled a few to an
// area, in their colours, the same bars either way.
TEST_F(ChartViewTest, ALongLineIsDrawnReducedDuringARunAndWholeAfterwards) {
    TChartSeries& curve = chart.AddSeries("Series36", TSeriesKind::Line);
    curve.SetPointerVisible(true);
    for (int i = 0; i < 1500; ++i) curve.AddXY(i, (i / 100) % 3);
    auto counts = [this] {
        const auto lines = Visible<QLineSeries>();
        const auto dots = Visible<QScatterSeries>();
        return std::pair<qsizetype, qsizetype>(lines.size() == 1 ? lines[0]->count() : -1,
                                               dots.size() == 1 ? dots[0]->count() : -1);
    };
    {
        const ui::LivePainting run([] { return true; });
        chart.Repaint();
        const auto [line, dots] = counts();
        EXPECT_GT(line, 0);
        EXPECT_LE(line, 4 * chart.width());
        EXPECT_GT(dots, 0);
        EXPECT_LT(dots, 1000);
    }
    // The end of the run brings the whole series back.
    for (int i = 0; i < 100 && counts().first != 1500; ++i) QTest::qWait(20);
    EXPECT_EQ(counts(), (std::pair<qsizetype, qsizetype>(1500, 1500)));

    // A short line is drawn whole even during a run.
    curve.Clear();
    for (int i = 0; i < 50; ++i) curve.AddXY(i, i);
    {
        const ui::LivePainting run([] { return true; });
        chart.Repaint();
        EXPECT_EQ(counts(), (std::pair<qsizetype, qsizetype>(50, 50)));
    }
}

// During a run many bars are filled a few to an area, the same bars in the
// same colours; afterwards, and outside a run, one area per colour.
TEST_F(ChartViewTest, ManyBarsAreFilledAFewToAnAreaDuringARun) {
    TChartSeries& bars = chart.AddSeries("Series28", TSeriesKind::Bar);
    bars.SetBarWidthPercent(100);
    for (int i = 0; i < 100; ++i)
        bars.AddXY(i, 1 + i % 5, {}, i < 60 ? QColor(Qt::green) : QColor(Qt::red));
    // Bars per colour (four points each) and the most bars in one area.
    auto drawn = [this] {
        std::map<QRgb, int> per_colour;
        int most = 0;
        for (QAreaSeries* area : Visible<QAreaSeries>()) {
            const int count = static_cast<int>(area->upperSeries()->count()) / 4;
            per_colour[area->color().rgb()] += count;
            most = std::max(most, count);
        }
        return std::pair(per_colour, most);
    };
    const std::map<QRgb, int> all = {{QColor(Qt::green).rgb(), 60}, {QColor(Qt::red).rgb(), 40}};
    chart.Repaint();
    EXPECT_EQ(drawn(), std::pair(all, 60));
    {
        // A reading changes a bar during the run.
        const ui::LivePainting run([] { return true; });
        bars.SetY(0, 7);
        chart.Repaint();
        EXPECT_EQ(drawn(), std::pair(all, 16));
    }
    for (int i = 0; i < 100 && drawn().second != 60; ++i) QTest::qWait(20);
    EXPECT_EQ(drawn(), std::pair(all, 60));
}

TEST_F(ChartViewTest, SavedAsAPictureAndReadBack) {
    chart.SetBackColor(QColor(0xF7, 0xF7, 0xF7));
    chart.SetTitle({"A-17 / 4"});
    TChartSeries& curve = chart.AddSeries("Series36", TSeriesKind::Line);
    curve.SetColor(QColor(0xC0, 0, 0));
    for (int i = 0; i < 50; ++i) curve.AddXY(i, (i % 10) * 3.0);
    testing_support::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "A_17_4.bmp").string());
    ASSERT_TRUE(chart.SaveToFile(path));
    QImage picture;
    ASSERT_TRUE(picture.load(path, "BMP"));
    EXPECT_EQ(picture.size(), chart.size());
    int red = 0;
    int background = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 80 && c.blue() < 80) ++red;
            if (c == QColor(0xF7, 0xF7, 0xF7)) ++background;
        }
    }
    EXPECT_GT(red, 200);
    EXPECT_GT(background, picture.width() * picture.height() / 4);

    // A folder that does not exist cannot take the file.
    EXPECT_FALSE(chart.SaveToFile(QString::fromStdString((dir.path() / "no/such.bmp").string())));
}

}  // namespace
