/*
 * Starts measurements from the main window. NeueMessung appends a series row through the data
 * module and then refreshes the graph view. FollowUpMeasurement runs START through the series list
 * with the value editor disabled, and a scope guard puts the editor back afterwards.
 */
#include "app/windows/series/new_series.h"

#include <QWidget>

#include "app/base/data/data_module.h"
#include "app/base/series/series_records.h"
#include "app/base/state/app_state.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/rtl/scope_guard.h"

namespace app {

void NeueMessung() {
    if (DM == nullptr) return;
    AppendSeriesRow(DM->Table("StatMat"), DM->Table("MessArtStep"));
    ShowNewSeries();
}

void ShowNewSeries() {
    GraphWindowView& graph = *Views().FormMain;
    if (QWidget* window = graph.Window(); window != nullptr && window->isVisible())
        graph.RefreshChartSeries();
    graph.ShowGraph();
    graph.ShowGraph();
}

void FollowUpMeasurement(AppState& state) {
    WindowViews& views = Views();
    state.Folgemessung = kFlagOn;
    ValueEditorView& editor = *views.FormMesswerte;
    editor.StoreMyMessNr(2);
    editor.StoreMyMessNr(1);
    QWidget* editor_window = editor.Window();
    if (editor_window != nullptr) editor_window->setEnabled(false);
    {
        // The editor comes back whatever the run does.
        auto back = rtl::OnExit([&] {
            // The editor is restored in a fixed order: it closes, it shows its grid only while
            // Folgemessung is still set, it locates its series again from slot 2, and only then is
            // it enabled.
            if (editor_window != nullptr) editor_window->close();
            if (state.Folgemessung != 0) editor.ShowValueGrid();
            editor.ReadMyMessNr(2);
            if (editor_window != nullptr) editor_window->setEnabled(true);
        });
        views.FAuflistMessungen->NeueMessrMessenClick();
    }
    // A follow-up that added readings stamps the series.
    if (views.FormComTest->FollowUpAddedReadings()) views.FormMain->PutDate();
    if (QWidget* graph = views.FormMain->Window()) graph->show();
}

}  // namespace app
