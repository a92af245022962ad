// The live view of a run: each stored reading is added to what is drawn
// instead of the whole series being read again, so the cost of a reading
// does not grow with the series. The chart then holds what a full redraw
// holds; where that cannot be made sure of, the window redraws in full.

#include "app/evaluation/graph/graph_series.h"
#include "app/evaluation/graph/graph_window.h"
#include "app/evaluation/statistics/sample_statistics_window.h"
#include "app/shell/state/app_state.h"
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
    auto done = rtl::OnExit([this] { in_show_graph_ = false; });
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
    ChargenRoutines().AppendReading(value->IsNull() ? 0 : value->AsFloat());
    // The sample statistics are written when the readings stop (the redraw
    // after the run); the bars, the mean and the limit lines follow now.
    FillHistogram();
    ShowTolLinien();
}

}  // namespace app
