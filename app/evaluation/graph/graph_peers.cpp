/*
 * Points the shared peer routines at one graph window, so other code reaches its statistics,
 * drawing, title and date routines through Peers(). Every routine but the last calls the window
 * captured here, which must still exist whenever such a peer is called.
 */
#include "app/evaluation/graph/graph_window.h"
#include "app/evaluation/statistics/sample_statistics_window.h"
#include "app/shell/data/data_module.h"
#include "app/testplans/peer_routines.h"

namespace app {

void InstallGraphWindowPeers(TFormMain& window) {
    PeerRoutines& peers = Peers();
    TFormMain* graph = &window;
    peers.MakeStat = [graph] { graph->MakeStat(); };
    peers.ShowGraph = [graph] { graph->ShowGraph(); };
    peers.SetGraphAutoRefresh = [graph](bool on) { graph->SetAutoRefresh(on); };
    peers.RefreshGraphChart = [graph] { graph->RefreshChart(); };
    peers.RefreshGraphTitle = [graph] { graph->RefreshTitle(); };
    peers.PutDate = [graph] { graph->PutDate(); };
    peers.PutDateMain = [graph] { graph->PutDateMain(); };
    peers.GetEHT = [graph] { graph->GetEHT(); };
    // Works on the data module, not the window, and does nothing while no data module exists.
    peers.RebuildSampleStatistics = [] {
        if (DM == nullptr) return;
        const StatisticsTables tables = StatisticsTablesOf(*DM);
        ChargenRoutines().MakeBarDataMemVar(tables, 3, "haerte");
        ChargenRoutines().MakeStatMem(tables);
    };
}

}  // namespace app
