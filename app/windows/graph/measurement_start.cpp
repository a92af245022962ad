// The graph window's START, handed to the run, and its statistics of a series.

#include "app/base/state/app_state.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/views/window_views.h"

namespace app {

void TFormMain::ButtonMessenClick() {
    if (!HaveData() || !Views().FormStart->TesterForRun()) return;
    // The run does the whole START; this window shows its series.
    Views().FormComTest->StartRun();
}

void TFormMain::ShowNormalState() {
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void TFormMain::MakeStat() {
    if (HaveData()) app::MakeStat(state_, Tables());
}

void TFormMain::MakeStatMVar(int kind, std::string_view field) {
    if (HaveData()) app::MakeStatMVar(state_, Tables(), kind, field);
}

void TFormMain::SetStatToZero() {
    if (HaveData()) app::SetStatToZero(state_, Tables());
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
