// The graph window's measuring routine and its statistics of a series.

#include "app/base/state/app_state.h"
#include "app/windows/graph/graph_window.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"

namespace app {

namespace {

// At least two rows, found without counting them all.
bool HasTwoRows(db::TDataSet& table) {
    if (!table.Active()) return false;
    table.First();
    if (table.Eof()) return false;
    table.Next();
    return !table.Eof();
}

}  // namespace

void TFormMain::ButtonMessenClick() {
    if (!HaveData()) return;
    AppState& state = State();
    db::TDataSet* readings = Table("WerteStat");
    // The windows the START disabled come back however the run ends.
    bool restored = false;
    auto restore = rtl::OnExit([this, &restored] {
        if (!restored) Road.NachDerMessung();
    });
    if (state.Folgemessung == kFlagOff) {
        Road.NeueMessung();
        readings = Table("WerteStat");
    } else if (readings != nullptr) {
        readings->Last();
        const std::int32_t last =
            readings->IsEmpty() ? 0 : readings->FieldByName("LaufendeNr")->AsInteger();
        state.PunktNr = last + 1;
        state.LastLaufendeNr = last;
    }
    Road.StoreSeries();
    Road.BeforeStart();
    Road.Nullen();
    if (state.RunStopped != kFlagOff) {
        Road.SetTestDone(0);
        Road.StaticText7Click();
    } else {
        Road.Button1Click();
    }
    Road.CloseRunWindow();
    SetAutoRefresh(false);
    readings = Table("WerteStat");
    if (readings != nullptr && HasTwoRows(*readings)) {
        Road.SetTestDone(-1);
    } else {
        // Fewer than two readings make no series.
        Road.MessreiheDel();
        Road.SetTestDone(0);
    }
    if (Road.TestDone() != 0) {
        if (state.Folgemessung == kFlagOff) Road.OneTestFinished();
        SetAutoRefresh(false);
        PutDateMain();
    } else {
        // Back to the normal window state (a hidden window stays hidden).
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    }
    restored = true;
    Road.NachDerMessung();
}

void TFormMain::MakeStat() {
    if (HaveData()) app::MakeStat(Tables(), Messages());
}

void TFormMain::MakeStatMVar(int kind, std::string_view field) {
    if (HaveData()) app::MakeStatMVar(Tables(), Messages(), kind, field);
}

void TFormMain::SetStatToZero() {
    if (HaveData()) app::SetStatToZero(Tables(), Messages());
}

void TFormMain::PutDate() {
    if (HaveData()) app::PutDate(Tables());
}

void TFormMain::PutDateMain() {
    if (HaveData()) app::PutDateMain(Tables());
}

void TFormMain::GetEHT() {
    if (HaveData()) app::GetEHT(Tables());
}

}  // namespace app
