// The live view of a run: each stored reading is added to what is drawn
// instead of the whole series being read again, so the cost of a reading
// does not grow with the series. The chart then holds what a full redraw
// holds, and the tables stand where a full redraw leaves them; where that
// cannot be made sure of, the window redraws in full.

#include <algorithm>
#include <vector>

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
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/qt_text.h"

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
                         ChargenRoutines(station_).Collections() == live_.collection &&
                         isVisible() && state_.NoGraphUpdate == kFlagOff;
    if (!follows) {
        drawn_ = false;
        ShowGraph();
        if (drawn_ && on_reading)
            live_ = {true, lnr, nummer, balken_modus_, ChargenRoutines(station_).Collections()};
        return;
    }
    in_show_graph_ = true;
    moving_live_ = true;
    auto done = rtl::OnExit([this] {
        in_show_graph_ = false;
        moving_live_ = false;
    });
    // A reading of a number the key search found before may come first in
    // the index's order: that number is searched again.
    std::erase_if(live_rows_,
                  [laufende_nr](const LiveReadingRow& row) { return row.nr == laufende_nr; });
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
        ChargenRoutines(station_).AppendReading(value->IsNull() ? 0 : value->AsFloat());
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
    const ClassList& classes = ChargenRoutines(station_).Classes().Classes();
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
        const QString label = ui::ToQString(bar.Label);
        const QColor color = ui::ColorToQColor(bar.Color);
        if (change.kind == ClassChange::Kind::Counted) {
            const chart::TChartPoint& drawn = bars.Point(first + i);
            // A bar that is not the class's (the limits changed) needs the fill.
            if (drawn.X != bar.X || drawn.Label != label || drawn.Color != color) return false;
            bars.SetY(first + i, bar.Y);
        } else {
            bars.InsertPoint(first + i, chart::TChartPoint{bar.X, bar.Y, label, color});
        }
    }
    return true;
}

void TFormMain::MoveToRecNo(db::TDataSet& table, int record) {
    if (!moving_live_) {
        table.SetRecNo(record);
        return;
    }
    // A live reading leaves the step and frame tables where they stood: the
    // same record is not read again.
    if (RecNoOf(table) == record) return;
    table.SetRecNo(record);
    RememberPlace(table);
}

int TFormMain::RecNoOf(db::TDataSet& table) {
    if (!moving_live_) return table.RecNo();
    for (const LivePlace& place : live_places_) {
        // Any move or change of the table since counts as a data event.
        if (place.table == &table && place.events == table.DataEventCount() &&
            !place.bookmark.empty() && table.GetBookmark() == place.bookmark)
            return place.record;
    }
    return RememberPlace(table);
}

int TFormMain::RememberPlace(db::TDataSet& table) {
    auto place = std::find_if(live_places_.begin(), live_places_.end(),
                              [&table](const LivePlace& known) { return known.table == &table; });
    if (place == live_places_.end()) place = live_places_.insert(live_places_.end(), LivePlace{});
    *place = {&table, table.RecNo(), table.GetBookmark(), table.DataEventCount()};
    return place->record;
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
    const db::TField& main_field = *readings->FieldByName("MainID");
    const db::TField& series_field = *readings->FieldByName("LnrStatMat");
    const db::TField& number = *readings->FieldByName("LaufendeNr");
    const bool keyed = !main_field.IsNull() && !series_field.IsNull();
    const double main_id = keyed ? main_field.AsFloat() : 0;
    const double series = keyed ? series_field.AsFloat() : 0;
    const auto known = std::find_if(live_rows_.begin(), live_rows_.end(),
                                    [nr](const LiveReadingRow& row) { return row.nr == nr; });
    if (known != live_rows_.end()) {
        // The row found before, where it still holds the number in the series.
        bool there = false;
        if (keyed && known->main_id == main_id && known->series == series) {
            try {
                readings->GotoBookmark(known->bookmark);
                there = !main_field.IsNull() && main_field.AsFloat() == main_id &&
                        !series_field.IsNull() && series_field.AsFloat() == series &&
                        !number.IsNull() && number.AsInteger() == nr;
            } catch (const rtl::Exception&) {
                // Gone (deleted meanwhile): the key search below decides.
            }
        }
        if (there) return true;
        live_rows_.erase(known);
    }
    // The key as read before: a row found before and gone since has moved the table.
    const rtl::Variant key_main = keyed ? rtl::Variant(main_id) : main_field.AsVariant();
    const rtl::Variant key_series = keyed ? rtl::Variant(series) : series_field.AsVariant();
    if (!readings->FindKey({key_main, key_series, rtl::Variant(nr)})) {
        readings->Last();
        return true;
    }
    if (keyed) live_rows_.push_back({nr, main_id, series, readings->GetBookmark()});
    return true;
}

}  // namespace app
