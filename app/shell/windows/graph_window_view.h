#pragma once
// The graph window TFormMain as the shell's windows reach it. The window is
// built with the evaluation (app/evaluation), above the shell; the main
// window, the series list and the other shell windows call it through this
// view, which the program installs in WindowViews when it creates the
// window.

#include <string_view>

class QWidget;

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
};

}  // namespace app
