#pragma once
// The Qt Charts view of a TChart: the QChart with its four value axes, one
// line series (and a scatter series for the pointers) per drawn line
// series, filled areas for the bars (one per bar colour), and the marks as
// text items over the plot. Update() brings it in line with the model; a
// series is handed to Qt again only when it changed since the last update.

#include <QList>
#include <QPointF>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/chart/chart_series.h"

class QAbstractSeries;
class QAreaSeries;
class QChart;
class QChartView;
class QGraphicsItem;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace chart {

class TChart;

class TChartView {
  public:
    explicit TChartView(TChart& model);
    ~TChartView();
    TChartView(const TChartView&) = delete;
    TChartView& operator=(const TChartView&) = delete;

    QChartView* Widget() const { return view_; }
    QChart* Chart() const { return chart_; }
    void Update();
    // Some series are drawn reduced (during a run).
    bool Reduced() const;

  private:
    struct Items {
        QLineSeries* line = nullptr;
        QScatterSeries* pointers = nullptr;
        std::vector<QAreaSeries*> bars;
        std::uint64_t version = ~std::uint64_t{0};
        // Drawn with fewer points during a run (see UpdateSeries).
        bool reduced = false;
    };

    void UpdateAxes();
    // The range the axis at the place shows, as UpdateAxes sets it.
    std::pair<double, double> AxisRange(TAxisPlace place) const;
    // The points handed to Qt for a line or its pointers: all of them, or
    // during a run those that draw the same picture (`reduced` says which).
    QList<QPointF> DrawnPoints(const TChartSeries& series, const QList<QPointF>& points,
                               bool pointers, bool& reduced) const;
    // An active bar series stands on the vertical axis at the place.
    bool BarsOn(TAxisPlace place) const;
    void UpdateSeries(int index);
    void UpdateBars(const TChartSeries& series, Items& items);
    void UpdateLegend();
    void PlaceMarks();
    void Attach(QAbstractSeries* series, const TChartSeries& model);
    QValueAxis* AxisOf(TAxisPlace place) const { return axes_[static_cast<int>(place)]; }
    // The position of a point in the scene, by the axes the series uses.
    QPointF ScenePosition(const TChartSeries& series, double x, double y) const;
    // A user's zoom (a dragged rectangle) lands in the model's axes.
    void AxisRangeChanged(TAxisPlace place, double minimum, double maximum);

    TChart& model_;
    QChartView* view_ = nullptr;
    QChart* chart_ = nullptr;
    QValueAxis* axes_[4] = {};
    std::vector<Items> items_;
    std::vector<QGraphicsItem*> marks_;
    bool updating_ = false;
};

}  // namespace chart
