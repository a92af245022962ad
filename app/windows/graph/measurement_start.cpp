// The graph window's measuring routine and its statistics of a series.

#include "app/base/state/app_state.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/views/window_views.h"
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
    if (!HaveData() || !Views().FormStart->TesterForRun()) return;
    AppState& state = State();
    db::TDataSet* readings = Table("WerteStat");
    // The run window runs the measurement; the series list deletes a short
    // series and restores the windows afterwards, whichever window started.
    // Each step asks for the windows anew: a step pumps events.
    auto run = []() -> RunWindowView& { return *Views().FormComTest; };
    // The windows the START disabled come back however the run ends.
    bool restored = false;
    auto restore = rtl::OnExit([&restored] {
        if (!restored) Views().FAuflistMessungen->NachDerMessung();
    });
    if (state.Folgemessung == kFlagOff) {
        Views().FormStart->NeueMessung();
        readings = Table("WerteStat");
    } else if (readings != nullptr) {
        readings->Last();
        const std::int32_t last =
            readings->IsEmpty() ? 0 : readings->FieldByName("LaufendeNr")->AsInteger();
        state.PunktNr = last + 1;
        state.LastLaufendeNr = last;
    }
    Views().FormMesswerte->StoreMyMessNr(1);
    run().BeforeStart();
    run().Nullen();
    if (state.RunStopped != kFlagOff) {
        run().SetTestDone(0);
        run().StaticText7Click();
    } else {
        run().Button1Click();
    }
    run().CloseWindow();
    SetAutoRefresh(false);
    readings = Table("WerteStat");
    if (readings != nullptr && HasTwoRows(*readings)) {
        run().SetTestDone(-1);
    } else {
        // Fewer than two readings make no series.
        Views().FAuflistMessungen->MessreiheDel();
        run().SetTestDone(0);
    }
    if (run().TestDone() != 0) {
        const bool stored = state.Folgemessung != kFlagOff || run().OneTestFinished();
        SetAutoRefresh(false);
        // A data file that did not take the results (its message has been
        // shown) is not asked for the sample's stamp either.
        if (stored) PutDateMain();
    } else {
        // Back to the normal window state (a hidden window stays hidden).
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    }
    restored = true;
    Views().FAuflistMessungen->NachDerMessung();
}

void TFormMain::MakeStat() {
    if (HaveData()) app::MakeStat(Tables());
}

void TFormMain::MakeStatMVar(int kind, std::string_view field) {
    if (HaveData()) app::MakeStatMVar(Tables(), kind, field);
}

void TFormMain::SetStatToZero() {
    if (HaveData()) app::SetStatToZero(Tables());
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
