/*
 * Builds the graph window's chart series from a table of looks, then binds the data-bound ones to
 * the data module's tables by table and field name. Each kLooks row covers an inclusive run of
 * indices, and the rows run from 0 to 43 in order without a gap. CreateGraphSeries must therefore
 * run on an empty chart: AddSeries appends, so a series' position in the chart becomes the index
 * that the GraphSeries constants and every later Series(i) call rely on. BindGraphSeries finds
 * series by those indices and can run again whenever the data module changes.
 */
#include "app/windows/graph/graph_series.h"

#include "app/base/data/data_module.h"
#include "engine/frontend/components/table.h"
#include "platform/chart/chart.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

using chart::TSeriesKind;

// One row gives the inclusive range first..last a shared kind, colour, title and starting
// visibility; {11, 26, ...} makes sixteen series alike.
struct SeriesLook {
    int first;
    int last;
    TSeriesKind kind;
    ui::TColor colour;
    const char* title;
    bool active;
};

// clang-format off
constexpr SeriesLook kLooks[] = {
    {0, 0, TSeriesKind::Line, 0xA00000, "vor", true},
    {1, 2, TSeriesKind::FastLine, ui::clRed, "", true},
    {3, 5, TSeriesKind::Line, ui::clGreen, "", true},
    {6, 7, TSeriesKind::Line, ui::clLime, "", false},
    {8, 8, TSeriesKind::Line, 0x1F24FA, "zur\xFC" "ck", true},
    {9, 9, TSeriesKind::Bar, 0x000040, "", true},
    {10, 10, TSeriesKind::Line, 0x404080, "y3", false},
    {11, 26, TSeriesKind::Line, ui::clGreen, "", false},
    {27, 27, TSeriesKind::Bar, ui::clRed, "", false},
    {28, 28, TSeriesKind::Line, ui::clGray, "", false},
    {29, 29, TSeriesKind::Line, ui::clBlue, "", false},
    {30, 32, TSeriesKind::Line, ui::clYellow, "", false},
    {33, 33, TSeriesKind::FastLine, 0xA00000, "", true},
    {34, 34, TSeriesKind::FastLine, ui::clRed, "", true},
    {35, 35, TSeriesKind::Line, 0xA00000, "", false},
    {36, 36, TSeriesKind::Line, ui::clWhite, "", false},
    {37, 37, TSeriesKind::Line, ui::clFuchsia, "", false},
    {38, 38, TSeriesKind::Line, ui::clTeal, "", false},
    {39, 39, TSeriesKind::Line, ui::clNavy, "", false},
    {40, 40, TSeriesKind::Line, ui::clMaroon, "", false},
    {41, 41, TSeriesKind::Line, ui::clOlive, "", false},
    {42, 42, TSeriesKind::Line, ui::clPurple, "", false},
    {43, 43, TSeriesKind::Line, ui::clSilver, "", false},
};
// clang-format on

// The published name of the series at an index: Series1 .. Series44, with
// Series8 before Series7.
QString NameOf(int index) {
    // Index 6 carries the name Series8 and index 7 carries Series7, so a lookup by name through
    // FindSeries reaches the same series as the constants: kSeriesLimitCurveLow is index 6 and is
    // found as "Series8".
    if (index == 6) return QStringLiteral("Series8");
    if (index == 7) return QStringLiteral("Series7");
    return QStringLiteral("Series%1").arg(index + 1);
}

}  // namespace

// Series are appended in kLooks order, one per index from first to last, so chart index i gets the
// look of the row whose range holds i.
void CreateGraphSeries(chart::TChart& chart) {
    for (const SeriesLook& look : kLooks) {
        for (int i = look.first; i <= look.last; ++i) {
            chart::TChartSeries& series = chart.AddSeries(NameOf(i), look.kind);
            series.SetColor(ui::ColorToQColor(look.colour));
            series.SetTitle(ui::ToQString(look.title));
            series.SetActive(look.active);
        }
    }
    // Only the two tolerance series get marks and are left out of the legend here.
    for (int i : {kSeriesLowerTol, kSeriesUpperTol}) {
        chart.Series(i).SetMarksVisible(true);
        chart.Series(i).SetShowInLegend(false);
    }
    // At 1 percent the switch bars draw as thin strokes, while the histogram's bars fill their
    // whole slot at 100 percent.
    chart.Series(kSeriesSwitchBars).SetBarWidthPercent(1);
    chart.Series(kSeriesThird).SetHorizontalAxis(chart::TAxisPlace::Top);
    chart.Series(kSeriesHistogram).SetBarWidthPercent(100);
    chart.Series(kSeriesMean).SetMarks({true, true, true});
    chart.Series(kSeriesReadingsDots).SetLinePenVisible(false);
    chart.Series(kSeriesReadings).SetPointerVisible(true);
}

// Each binding names the series index, the table, the x and y fields and the ordering field that
// the series reads from the table's rows.
void BindGraphSeries(chart::TChart& chart, TDM* dm) {
    struct Binding {
        int index;
        const char* table;
        const char* x;
        const char* y;
        const char* order;
    };
    constexpr Binding kBindings[] = {
        {kSeriesForward, "werte", "Tiefe", "Haerte", "LaufendeNr"},
        {kSeriesLimitCurveLow, "TolWerte", "UntenX", "UntenY", "LNr"},
        {kSeriesLimitCurveUp, "TolWerte", "ObenX", "ObenY", "LNr"},
        {kSeriesReturn, "werte", "Tiefe2", "Haerte2", "LaufendeNr"},
        {kSeriesSwitchBars, "werte2", "Tiefe", "Haerte", "LaufendeNr"},
        {kSeriesThird, "werte", "Tiefe", "Tiefe2", "LaufendeNr"},
        {kSeriesReadingsDots, "WerteStat", "LaufendeNr", "Haerte", "LaufendeNr"},
        {kSeriesReadings, "WerteStat", "LaufendeNr", "Haerte", "LaufendeNr"},
    };
    for (const Binding& binding : kBindings) {
        chart::TChartSeries& series = chart.Series(binding.index);
        // Every listed series is set on each call, with a null table where there is no data module
        // or the table is not found.
        zeb::TZEBTable* table = dm != nullptr ? dm->FindTable(binding.table) : nullptr;
        series.SetDataSource(table, binding.x, binding.y, {}, binding.order);
    }
}

}  // namespace app
