#pragma once
// The graph window TFormMain as the other windows reach it. The window is
// built with the evaluation (app/evaluation), above the shell and the test
// plans; the main window, the lists and the editors call it through this
// view, which the program installs in WindowViews when it creates the
// window.

#include <cstdint>
#include <string>
#include <string_view>

class QWidget;

namespace chart {
class TChart;
}

namespace app {

class GraphWindowView {
  public:
    virtual ~GraphWindowView() = default;

    // The window itself (shown, closed, placed); nullptr before it exists.
    virtual QWidget* Window() { return nullptr; }
    // Redraws the graph of the current sample and series.
    virtual void ShowGraph() {}
    // The chart's starting look: no series in the legend, grids on both
    // axes, the series that start active and inactive, axis fonts. A plan
    // whose X axis counts (type 3) gets whole numbers on the bottom axis.
    virtual void InitGraphData(bool) {}
    // Grid lines on both axes of the chart.
    virtual void ShowAxisGrids() {}
    // The bar display of the histogram switched off.
    virtual void BarOff() {}
    // The texts right of the chart.
    virtual void showRightText() {}
    // A tool button by its name ("ToolButton4") shown or hidden, and
    // pressed or released.
    virtual void SetToolButtonVisible(std::string_view, bool) {}
    virtual void SetToolButtonDown(std::string_view, bool) {}
    // The chart hidden while the window is shown again with other texts.
    virtual void SetChartVisible(bool) {}
    virtual void RepaintToolBar() {}

    // The statistics of the current series into StatMat.
    virtual void MakeStat() {}
    // The chart's automatic refresh on (true) or off, around a change of
    // the readings it draws.
    virtual void SetGraphAutoRefresh(bool) {}
    virtual bool GraphAutoRefresh() const { return false; }
    // The chart refreshed and repainted from its datasets.
    virtual void RefreshGraphChart() {}
    // The window is showing (a run draws its readings live only then).
    virtual bool Showing() const { return false; }
    // One stored reading of the current series (running number, Y) added
    // to what is drawn, at a cost that does not grow with the series; the
    // chart's automatic refresh is on afterwards.
    virtual void LiveReading(std::int32_t, double) {}
    // The chart made ready for a new acquisition.
    virtual void ResetGraphForRun() {}
    // The window's title, after the readings' display is on again.
    virtual void RefreshGraphTitle() {}
    // The series (PutDate) and the sample (PutDateMain) stamped with date,
    // time and tester.
    virtual void PutDate() {}
    virtual void PutDateMain() {}
    // The case-hardening depth of the current series.
    virtual void GetEHT() {}

    // The measuring routine that START hands
    // over to; it returns when the measurement is over.
    virtual void ButtonMessenClick() {}
    // Back from minimised or maximised to the normal state (a hidden window
    // stays hidden).
    virtual void ShowNormalState() {}
    // The bar display of the histogram switched on.
    virtual void BarOn() {}
    // The current sample remembered
    // and located again.
    virtual void StoreMyMessNr() {}
    virtual void ReadMyMessNr() {}
    // A chart series by its name ("Series29") made active or inactive, its
    // points cleared, or its X values taken from a field of its dataset.
    virtual void SetSeriesActive(std::string_view, bool) {}
    virtual void ClearSeries(std::string_view) {}
    virtual void SetSeriesXValues(std::string_view, std::string_view) {}
    // The chart reloads its series from their datasets.
    virtual void RefreshChartSeries() {}
    // The text of the step number the window shows (DBText1); empty when
    // none.
    virtual std::string StepNumberText() const { return {}; }
    // The chart the protocol copies; nullptr before there is a window.
    virtual const chart::TChart* Chart() const { return nullptr; }
};

}  // namespace app
