#pragma once
// The run's windows as the program has them: the run's notifications passed
// to the window registry (the graph window, the series list, the
// measured-value editor, the plan editor, the interface and motor windows
// through their views). Each routine does what its interface comment says;
// where a window is missing (before the start-up made it, in a test) it does
// what the window's view does, which is mostly nothing. A test derives from
// it to watch single calls.

#include <memory>
#include <vector>

#include "app/instruments/run/run_windows.h"

namespace ui {
class LivePainting;
}

namespace app {

class ProgramRunWindows : public RunWindows {
  public:
    ProgramRunWindows();
    ~ProgramRunWindows() override;

    bool GraphShowing() override;
    void GraphLiveReading(std::int32_t laufende_nr, double y) override;
    void SetGraphAutoRefresh(bool on) override;
    void RefreshGraph() override;
    void ShowGraph() override;
    void ResetGraphForRun() override;
    void CloseGraph() override;

    void SeriesAdded() override;
    void RunSeriesChosen() override;
    void SeriesDeleting() override;
    void SeriesDeleted() override;
    void SeriesDropped() override;
    void BeforeSeriesChange() override;
    void AfterSeriesChange() override;
    void SetSeriesFrameEnabled(bool on) override;
    void NachDerMessung() override;

    void EnableTaskBar() override;
    void HideValueGrid() override;

    void PlanOptionsLoaded() override;

    void PortFailed(PortFailure failure) override;
    void MotorConnectionDone(bool connected) override;

    void BeginLivePainting(std::function<bool()> idle) override;
    void EndLivePainting() override;

  private:
    // The graph followed the tables when a series deletion began.
    bool graph_followed_ = false;
    // The pacing in force, the innermost last.
    std::vector<std::unique_ptr<ui::LivePainting>> painting_;
};

}  // namespace app
