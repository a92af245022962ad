// The live view of a run: each stored reading is added to what is drawn
// instead of the whole series being read again, so the cost of a reading
// does not grow with the series. The chart then holds what a full redraw
// holds, and the tables stand where a full redraw leaves them; where that
// cannot be made sure of, the window redraws in full.

#include <algorithm>

#include "app/base/data/data_module.h"
#include "app/base/state/app_state.h"
#include "app/evaluation/statistics/sample_statistics.h"
#include "app/evaluation/statistics/statistics_tables.h"
#include "app/windows/graph/graph_series.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/statistics/sample_statistics_window.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"

namespace app {

void TFormMain::LiveReading(std::int32_t laufende_nr, double y) {
    SetAutoRefresh(true);
    db::TDataSet* readings = HaveData() ? Table("WerteStat") : nullptr;
    const db::TDataSet* series = Table("StatMat");
    if (readings == nullptr || series == nullptr || readings->IsEmpty()) {
        ShowGraph();
        return;
    }
    // The run has just posted the reading: the table stands on it.
    const bool on_reading = readings->State() == db::TDataSetState::dsBrowse &&
                            readings->FieldByName("LaufendeNr")->AsInteger() == laufende_nr &&
                            readings->FieldByName("Haerte")->AsFloat() == y;
    const double nummer = readings->FieldByName("Nummer")->AsFloat();
    const double lnr = series->FieldByName("Lnr")->AsFloat();
    const bool follows = live_.valid && on_reading && lnr == live_.series &&
                         nummer > live_.nummer && balken_modus_ == live_.modus &&
                         ChargenRoutines().Collections() == live_.collection && isVisible() &&
                         State().NoGraphUpdate == kFlagOff;
    if (!follows) {
        drawn_ = false;
        ShowGraph();
        if (drawn_ && on_reading)
            live_ = {true, lnr, nummer, balken_modus_, ChargenRoutines().Collections()};
        return;
    }
    in_show_graph_ = true;
    moving_live_ = true;
    auto done = rtl::OnExit([this] {
        in_show_graph_ = false;
        moving_live_ = false;
    });
    for (int i = 0; i < DBChart1->SeriesCount(); ++i) {
        if (Series(i).DataSet() == readings) Series(i).AddCurrentRecord();
    }
    if (balken_modus_ != 0 && LocatePlanAndStep()) DrawLiveHistogram();
    // What a redraw draws anew after the readings.
    Series(kSeriesLimitLine).Clear();
    ShowForceBreakLinien();
    ShowLimitLine2728();
    live_.nummer = nummer;
}

void TFormMain::DrawLiveHistogram() {
    const db::TDataSet* readings = Table("WerteStat");
    const db::TField* value = readings->FieldByName("Haerte");
    const ClassChange change =
        ChargenRoutines().AppendReading(value->IsNull() ? 0 : value->AsFloat());
    // The sample statistics are written when the readings stop (the redraw
    // after the run); the bars, the mean and the limit lines follow now.
    const double highest = HighestBar();
    if (!AddLiveBar(change)) {
        FillHistogram();
        ShowTolLinien();
        return;
    }
    // The mean and the limit lines reach one above the highest bar.
    if (HighestBar() == highest) return;
    const db::TDataSet* series = Table("StatMat");
    const double mean = series != nullptr ? series->FieldByName("Mittelwert")->AsFloat() : 0;
    if (mean > 0) {
        chart::TChartSeries& line = Series(kSeriesMean);
        line.Clear();
        line.SetActive(true);
        line.AddXY(mean, 0, " ", Qt::black);
        line.AddXY(mean, HighestBar() + 1, "x", Qt::black);
    }
    ShowTolLinien();
}

bool TFormMain::AddLiveBar(const ClassChange& change) {
    if (change.kind == ClassChange::Kind::None) return true;
    if (change.kind == ClassChange::Kind::Rebuilt) return false;
    // The bars stand as the last fill left them: one per class, or two
    // (the light one and its green or red cover) when both limits are set.
    const db::TDataSet* steps = Table("MessArtStep");
    const StepLimits limits = steps != nullptr ? StepLimitsOf(*steps) : StepLimits();
    const ClassList& classes = ChargenRoutines().Classes().Classes();
    const int per_class = limits.L && limits.U ? 2 : 1;
    chart::TChartSeries& bars = Series(kSeriesHistogram);
    const int count = static_cast<int>(classes.KlassenAnzahl.size());
    const int before = change.kind == ClassChange::Kind::Added ? count - 1 : count;
    if (!bars.Active() || bars.Count() != before * per_class || change.index < 0 ||
        change.index >= count)
        return false;
    // The bars of the one class, as the fill makes them.
    ClassList one;
    one.KlassenAnzahl = {classes.KlassenAnzahl[static_cast<std::size_t>(change.index)]};
    one.KlassenWert = {classes.KlassenWert[static_cast<std::size_t>(change.index)]};
    one.KlassenLetzter = 0;
    const std::vector<ClassBar> made = ClassBars(one, limits);
    if (static_cast<int>(made.size()) != per_class) return false;
    const int first = change.index * per_class;
    for (int i = 0; i < per_class; ++i) {
        const ClassBar& bar = made[static_cast<std::size_t>(i)];
        if (change.kind == ClassChange::Kind::Counted) {
            const chart::TChartPoint& drawn = bars.Point(first + i);
            // A bar that is not the class's (the limits changed) needs the fill.
            if (drawn.X != bar.X || drawn.Label != bar.Label || drawn.Color != bar.Color)
                return false;
            bars.SetY(first + i, bar.Y);
        } else {
            bars.InsertPoint(first + i, chart::TChartPoint{bar.X, bar.Y, bar.Label, bar.Color});
        }
    }
    return true;
}

void TFormMain::MoveToRecNo(db::TDataSet& table, int record) {
    // A live reading leaves the step and frame tables where they stood: the
    // same record is not read again.
    if (moving_live_ && table.RecNo() == record) return;
    table.SetRecNo(record);
}

bool TFormMain::FindReadingLive(int nr) {
    if (!moving_live_ || DM == nullptr) return false;
    zeb::TZEBTable* readings = DM->FindTable("WerteStat");
    if (readings == nullptr || !readings->Active() || readings->IsEmpty() ||
        readings->IndexName() != "IMainIDLnrStatMat")
        return false;
    // The walk from the first reading stops at the first one of the number in
    // the order of the index (MainID, LnrStatMat, LaufendeNr); the key search
    // finds the same one at once. Without it the walk ends on the last row.
    const rtl::Variant main_id = readings->FieldByName("MainID")->AsVariant();
    const rtl::Variant series = readings->FieldByName("LnrStatMat")->AsVariant();
    if (!readings->FindKey({main_id, series, rtl::Variant(nr)})) readings->Last();
    return true;
}

}  // namespace app
