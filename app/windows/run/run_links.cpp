#include "app/windows/run/run_links.h"

#include <QWidget>

#include "app/base/data/data_module.h"
#include "app/base/series/reading_buffers.h"
#include "app/base/settings/station_model.h"
#include "app/base/state/app_state.h"
#include "app/testplans/evaluation/series_tables.h"
#include "app/testplans/plans/plan_options.h"
#include "app/windows/views/window_views.h"
#include "platform/widgets/live_paint.h"
#include "platform/widgets/platform_shell.h"

namespace app {

namespace {

// The change bracket of a correction made without the editor's window: the
// run computes statistics, verdict and graph itself afterwards.
class QuietBracket final : public SeriesChangeBracket {
  public:
    void BeforeTableChange() override {}
    void AfterTableChange() override {}
};

}  // namespace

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

void ProgramRunWindows::MakeStat() {
    Views().FormMain->MakeStat();
}

void ProgramRunWindows::PutDate() {
    Views().FormMain->PutDate();
}

void ProgramRunWindows::PutDateMain() {
    Views().FormMain->PutDateMain();
}

void ProgramRunWindows::CloseGraph() {
    if (QWidget* window = Views().FormMain->Window()) window->close();
}

// ---- Series list -------------------------------------------------------------------------------

void ProgramRunWindows::SetSeriesFrameEnabled(bool on) {
    if (on) Views().FAuflistMessungen->EnableSeriesGrid();
}

void ProgramRunWindows::WriteMessArtStatMat() {
    Views().FAuflistMessungen->WriteMessArtStatMat();
}

void ProgramRunWindows::NachDerMessung() {
    Views().FAuflistMessungen->NachDerMessung();
}

// ---- Main window -------------------------------------------------------------------------------

void ProgramRunWindows::NeueMessung() {
    Views().FormStart->NeueMessung();
}

void ProgramRunWindows::ClearForCopy() {
    app::ClearForCopy(State());
}

void ProgramRunWindows::MainStatus(const std::optional<std::string>&, std::optional<ui::TColor>) {}

void ProgramRunWindows::EnableTaskBar() {
    ui::PlatformShell().EnableTaskBar(true);
}

// ---- Measured-value editor ---------------------------------------------------------------------

void ProgramRunWindows::NewOffset(double x) {
    if (ValueEditorView& editor = *Views().FormMesswerte; editor.Window() != nullptr) {
        editor.NewOffset(x);
    } else {
        app::NewOffset(SeriesTablesOf(*DM), x);
    }
}

void ProgramRunWindows::Korrigieren() {
    if (ValueEditorView& editor = *Views().FormMesswerte; editor.Window() != nullptr) {
        editor.Korrigieren();
    } else {
        QuietBracket bracket;
        app::Korrigieren(SeriesTablesOf(*DM), bracket);
    }
}

double ProgramRunWindows::GetVervormungsMM(double force) {
    return app::GetVervormungsMM(SeriesTablesOf(*DM), force);
}

void ProgramRunWindows::GetTolFrameOK() {
    app::GetTolFrameOK(SeriesTablesOf(*DM), JudgementOptionsOf(PlanOptionsOf(Station())));
}

bool ProgramRunWindows::GetFirstTolFrameOK() {
    return app::GetFirstTolFrameOK(SeriesTablesOf(*DM));
}

void ProgramRunWindows::GetXYfromGraph() {
    app::GetXYfromGraph(SeriesTablesOf(*DM));
}

void ProgramRunWindows::HideValueGrid() {
    Views().FormMesswerte->HideValueGrid();
}

void ProgramRunWindows::WriteAutoExportLine() {}

// ---- Plan editor, interface and motor windows --------------------------------------------------

void ProgramRunWindows::PreparePlanEditor() {
    Views().FMessArt->Prepare();
}

bool ProgramRunWindows::InitCom() {
    InterfaceWindowView& ports = *Views().FormComDev;
    if (ports.Window() == nullptr) return false;
    ports.InitCom();
    return true;
}

void ProgramRunWindows::InitCom2() {
    InterfaceWindowView& ports = *Views().FormComDev;
    if (ports.Window() != nullptr) ports.InitCom2();
}

void ProgramRunWindows::InitMotor() {
    MotorWindowView& motor = *Views().FormMotor;
    if (motor.Window() == nullptr) return;
    motor.FormCreate();
    motor.ButtonInitClick();
}

// ---- Painting ----------------------------------------------------------------------------------

void ProgramRunWindows::BeginLivePainting(std::function<bool()> idle) {
    painting_.push_back(std::make_unique<ui::LivePainting>(std::move(idle)));
}

void ProgramRunWindows::EndLivePainting() {
    if (!painting_.empty()) painting_.pop_back();
}

}  // namespace app
