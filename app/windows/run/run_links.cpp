/*
 * Implements the run's RunWindows notifications by passing each one to the matching view in the
 * Views() registry: graph, value editor, series list, plan editor, interface and motor windows.
 * Most calls forward without any logic. Three parts keep state or add conditions. graph_followed_
 * links SeriesDeleting to SeriesDeleted. painting_ holds the nested live-paint pacers. Some calls
 * are forwarded only when the view has a window.
 */
#include "app/windows/run/run_links.h"

#include <QWidget>

#include "app/windows/series/new_series.h"
#include "app/windows/views/window_views.h"
#include "platform/widgets/live_paint.h"
#include "platform/widgets/platform_shell.h"

namespace app {

ProgramRunWindows::ProgramRunWindows() = default;
ProgramRunWindows::~ProgramRunWindows() = default;

// ---- Graph window ------------------------------------------------------------------------------

bool ProgramRunWindows::GraphShowing() {
    return Views().FormMain->Showing();
}

void ProgramRunWindows::GraphLiveReading(std::int32_t laufende_nr, double y) {
    Views().FormMain->LiveReading(laufende_nr, y);
}

void ProgramRunWindows::SetGraphAutoRefresh(bool on) {
    Views().FormMain->SetGraphAutoRefresh(on);
}

void ProgramRunWindows::RefreshGraph() {
    Views().FormMain->RefreshGraphChart();
}

void ProgramRunWindows::ShowGraph() {
    Views().FormMain->ShowGraph();
}

void ProgramRunWindows::ResetGraphForRun() {
    Views().FormMain->ResetGraphForRun();
}

void ProgramRunWindows::CloseGraph() {
    // With no graph window, nothing is closed.
    if (QWidget* window = Views().FormMain->Window()) window->close();
}

// ---- Series ------------------------------------------------------------------------------------

void ProgramRunWindows::SeriesAdded() {
    ShowNewSeries();
}

void ProgramRunWindows::RunSeriesChosen() {
    Views().FormMesswerte->StoreMyMessNr(1);
}

void ProgramRunWindows::SeriesDeleting() {
    GraphWindowView& graph = *Views().FormMain;
    // The auto-refresh state is saved before it is switched off, so SeriesDeleted can restore it.
    // The two calls are meant to come in this order.
    graph_followed_ = graph.GraphAutoRefresh();
    graph.SetGraphAutoRefresh(false);
}

void ProgramRunWindows::SeriesDeleted() {
    // The graph is switched back on and redrawn only if it was following the tables when the
    // deletion began. Otherwise it stays off.
    if (!graph_followed_) return;
    GraphWindowView& graph = *Views().FormMain;
    graph.SetGraphAutoRefresh(true);
    graph.RefreshGraphChart();
}

void ProgramRunWindows::SeriesDropped() {
    Views().FormMain->ShowNormalState();
}

void ProgramRunWindows::BeforeSeriesChange() {
    // Without an editor window, the table-change notifications are dropped.
    if (ValueEditorView& editor = *Views().FormMesswerte; editor.Window() != nullptr)
        editor.BeforeTableChange();
}

void ProgramRunWindows::AfterSeriesChange() {
    if (ValueEditorView& editor = *Views().FormMesswerte; editor.Window() != nullptr)
        editor.ShowChangedTables();
}

void ProgramRunWindows::SetSeriesFrameEnabled(bool on) {
    // Only enabling is forwarded. A call with false leaves the series grid as it is.
    if (on) Views().FAuflistMessungen->EnableSeriesGrid();
}

void ProgramRunWindows::NachDerMessung() {
    Views().FAuflistMessungen->NachDerMessung();
}

// ---- Main window -------------------------------------------------------------------------------

void ProgramRunWindows::EnableTaskBar() {
    ui::PlatformShell().EnableTaskBar(true);
}

// ---- Measured-value editor ---------------------------------------------------------------------

void ProgramRunWindows::HideValueGrid() {
    Views().FormMesswerte->HideValueGrid();
}

// ---- Plan editor, interface and motor windows --------------------------------------------------

void ProgramRunWindows::PlanOptionsLoaded() {
    Views().FMessArt->OptionsLoaded();
}

void ProgramRunWindows::PortFailed(PortFailure failure) {
    InterfaceWindowView& ports = *Views().FormComDev;
    // The failure reaches the interface window only while it exists. Otherwise it is dropped here.
    if (ports.Window() != nullptr) ports.PortFailed(failure);
}

void ProgramRunWindows::MotorConnectionDone(bool connected) {
    MotorWindowView& motor = *Views().FormMotor;
    if (motor.Window() != nullptr) motor.MotorConnectionDone(connected);
}

// ---- Painting ----------------------------------------------------------------------------------

void ProgramRunWindows::BeginLivePainting(std::function<bool()> idle) {
    // Each call pushes a new pacer. Calls can nest, and the newest pacer is the last one.
    painting_.push_back(std::make_unique<ui::LivePainting>(std::move(idle)));
}

void ProgramRunWindows::EndLivePainting() {
    // Popping destroys the innermost pacer. An End with no matching Begin is ignored.
    if (!painting_.empty()) painting_.pop_back();
}

}  // namespace app
