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
    virtual QWidget* Window() = 0;
    // Redraws the graph of the current sample and series.
    virtual void ShowGraph() = 0;
    // The chart's starting look: no series in the legend, grids on both
    // axes, the series that start active and inactive, axis fonts. A plan
    // whose X axis counts (type 3) gets whole numbers on the bottom axis.
    virtual void InitGraphData(bool counting_x_axis) = 0;
    // Grid lines on both axes of the chart.
    virtual void ShowAxisGrids() = 0;
    // The bar display of the histogram switched off.
    virtual void BarOff() = 0;
    // The texts right of the chart.
    virtual void showRightText() = 0;
    // A tool button by its name ("ToolButton4") shown or hidden, and
    // pressed or released.
    virtual void SetToolButtonVisible(std::string_view name, bool visible) = 0;
    virtual void SetToolButtonDown(std::string_view name, bool down) = 0;
    // The chart hidden while the window is shown again with other texts.
    virtual void SetChartVisible(bool visible) = 0;
    virtual void RepaintToolBar() = 0;
};

}  // namespace app
