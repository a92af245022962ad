#pragma once
// TChart: a chart window part over Qt Charts, shaped the way the station's
// windows use their charts: a list of named series (line, fast line, bar)
// kept in the chart's order, four axes, a title of several lines, a legend
// that lists only the series that ask for it, a background colour, zoom by
// dragging a rectangle (undone by UndoZoom), series that read their points
// from a dataset, and the chart saved as a picture.
//
// The series and axes are the model; the Qt chart is a view of them brought
// up to date after changes, at most about 25 times a second, so a series
// that grows by one point per reading costs the reading only the point.
// AutoRepaint off holds the view back until it is switched on again;
// Repaint() and Picture() bring it up to date at once.
//
// AutoRefresh is a switch the program reads before it lets a dataset change
// redraw the chart; RefreshData reads every series that has a dataset.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "platform/chart/chart_axis.h"
#include "platform/chart/chart_series.h"

class QChart;

namespace chart {

class TChartView;

class TChart : public QWidget {
    Q_OBJECT

  public:
    explicit TChart(QWidget* parent = nullptr);
    ~TChart() override;

    // ---- Series -------------------------------------------------------------------------
    // Adds a series at the end of the chart's list.
    TChartSeries& AddSeries(const QString& name, TSeriesKind kind);
    int SeriesCount() const { return static_cast<int>(series_.size()); }
    TChartSeries& Series(int index) const { return *series_.at(static_cast<std::size_t>(index)); }
    TChartSeries* FindSeries(const QString& name) const;
    int IndexOf(const TChartSeries& series) const;

    // ---- Axes ---------------------------------------------------------------------------
    TChartAxis& Axis(TAxisPlace place) const;
    TChartAxis& LeftAxis() const { return Axis(TAxisPlace::Left); }
    TChartAxis& RightAxis() const { return Axis(TAxisPlace::Right); }
    TChartAxis& BottomAxis() const { return Axis(TAxisPlace::Bottom); }
    TChartAxis& TopAxis() const { return Axis(TAxisPlace::Top); }

    // ---- Look ---------------------------------------------------------------------------
    const QStringList& Title() const { return title_; }
    void SetTitle(const QStringList& lines);
    // Line n of the title (the list grows to hold it).
    void SetTitleLine(int line, const QString& text);
    bool TitleVisible() const { return title_visible_; }
    void SetTitleVisible(bool visible);
    bool LegendVisible() const { return legend_visible_; }
    void SetLegendVisible(bool visible);
    QColor LegendColor() const { return legend_color_; }
    void SetLegendColor(const QColor& color);
    QColor BackColor() const { return back_color_; }
    void SetBackColor(const QColor& color);

    // ---- Data ---------------------------------------------------------------------------
    bool AutoRefresh() const { return auto_refresh_; }
    void SetAutoRefresh(bool on) { auto_refresh_ = on; }
    // Every series with a dataset reads all its records again.
    void RefreshData();

    // ---- Drawing ------------------------------------------------------------------------
    bool AutoRepaint() const { return auto_repaint_; }
    void SetAutoRepaint(bool on);
    // The view brought up to date now.
    void Repaint();
    // How many times the view was brought up to date (for tests and benchmarks).
    int ViewUpdates() const { return view_updates_; }
    // Milliseconds until the view may follow the model again, `elapsed` ms
    // after the last update, which took `last_update` ms: at least 40 ms
    // apart, and four times as long as an update takes up to a second, so
    // that drawing a long series leaves the window thread free most of the
    // time and still follows once a second.
    static qint64 ViewWait(qint64 elapsed, qint64 last_update);

    // ---- Zoom ---------------------------------------------------------------------------
    // Shows x0..x1 on the bottom axis and y0..y1 on the left axis.
    void ZoomRect(double x0, double x1, double y0, double y1);
    void UndoZoom();
    bool Zoomed() const;

    // ---- Pictures -----------------------------------------------------------------------
    // The chart as it is drawn, at its size (640 x 400 while it has none).
    QImage Picture();
    // Writes Picture() to the file, in the format given ("BMP", "PNG") or
    // else the one its extension names; false when it cannot be written.
    bool SaveToFile(const QString& path, const char* format = nullptr);

    // The view's Qt chart (tests look at what it draws).
    QChart* QtChart() const;

    // The extremes of the active series' drawn points on an axis, bars with
    // their width and their foot at 0; 0..0 without such points.
    std::pair<double, double> DataRange(const TChartAxis& axis) const;
    TAxisPlace PlaceOf(const TChartAxis& axis) const;
    // Half the width of one bar of a bar series, in X units: its percentage
    // of the smallest distance between two bars (of 1 for a single bar).
    static double BarHalfWidth(const TChartSeries& series);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class TChartSeries;
    friend class TChartAxis;
    friend class TChartView;

    // A series or axis changed: the view follows.
    void Changed();
    void ScheduleView();
    // The view's turn has come (the schedule's timer).
    void ViewDue();
    void UpdateView();

    std::vector<std::unique_ptr<TChartSeries>> series_;
    std::unique_ptr<TChartAxis> axes_[4];
    QStringList title_;
    bool title_visible_ = true;
    bool legend_visible_ = true;
    QColor legend_color_ = Qt::white;
    QColor back_color_ = Qt::white;
    bool auto_refresh_ = true;
    bool auto_repaint_ = true;
    bool view_pending_ = false;
    // The view waits for the end of a run to be drawn whole.
    bool full_view_asked_ = false;
    int view_updates_ = 0;
    qint64 last_view_ms_ = 0;
    QElapsedTimer since_view_;
    std::unique_ptr<TChartView> view_;
};

}  // namespace chart
