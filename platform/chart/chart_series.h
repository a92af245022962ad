#pragma once
// TChartSeries: one series of a chart: its kind (line, fast line or bar),
// title, colour, whether it is drawn (Active) and listed in the legend, its
// marks (a text at each point), pointers, and its points, each with an X and
// a Y value, a label and an optional colour of its own.
//
// A series can read its points from a dataset (SetDataSource): every record
// gives one point from the X and Y fields (and the label field). ReadDataSet
// reads all records again; AddCurrentRecord adds just the dataset's current
// record, at the place the dataset's order gives it, so a series that
// follows a growing table costs one record per new row instead of the whole
// table. A record whose Y field is empty gives a point that is not drawn.
//
// Extremes are kept as points come in, so asking for them costs nothing
// however long the series grows.

#include <QColor>
#include <QString>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace db {
class TDataSet;
}

namespace chart {

class TChart;

enum class TSeriesKind { Line, FastLine, Bar };
enum class TAxisPlace { Left, Right, Bottom, Top };

struct TChartPoint {
    double X = 0;
    double Y = 0;
    QString Label;
    // Invalid: the series' colour.
    QColor Color;
    // A point without a Y value: kept, not drawn.
    bool Null = false;

    friend bool operator==(const TChartPoint&, const TChartPoint&) = default;
};

// The text at each point.
struct TSeriesMarks {
    bool Visible = false;
    // No background behind the text.
    bool Transparent = false;
    // A frame around the text.
    bool Frame = true;

    friend bool operator==(const TSeriesMarks&, const TSeriesMarks&) = default;
};

class TChartSeries {
  public:
    TChartSeries(TChart& owner, QString name, TSeriesKind kind);
    ~TChartSeries();
    TChartSeries(const TChartSeries&) = delete;
    TChartSeries& operator=(const TChartSeries&) = delete;

    // The name the program knows the series by ("Series1").
    const QString& Name() const { return name_; }
    TSeriesKind Kind() const { return kind_; }
    TChart& Chart() const { return owner_; }

    const QString& Title() const { return title_; }
    void SetTitle(const QString& title);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    bool Active() const { return active_; }
    void SetActive(bool active);
    bool ShowInLegend() const { return show_in_legend_; }
    void SetShowInLegend(bool show);

    const TSeriesMarks& Marks() const { return marks_; }
    void SetMarks(const TSeriesMarks& marks);
    void SetMarksVisible(bool visible);
    // A small square at each point.
    bool PointerVisible() const { return pointer_visible_; }
    void SetPointerVisible(bool visible);
    // Lines between the points (off: the pointers alone).
    bool LinePenVisible() const { return line_pen_visible_; }
    void SetLinePenVisible(bool visible);
    // Bars: the part of the room between two bars that a bar fills, in percent.
    int BarWidthPercent() const { return bar_width_percent_; }
    void SetBarWidthPercent(int percent);

    TAxisPlace HorizontalAxis() const { return horizontal_axis_; }
    void SetHorizontalAxis(TAxisPlace place);
    TAxisPlace VerticalAxis() const { return vertical_axis_; }
    void SetVerticalAxis(TAxisPlace place);

    // ---- Points -------------------------------------------------------------------------
    int Count() const { return static_cast<int>(points_.size()); }
    const TChartPoint& Point(int index) const {
        return points_.at(static_cast<std::size_t>(index));
    }
    const std::vector<TChartPoint>& Points() const { return points_; }
    void Clear();
    // Answers the index of the new point.
    int AddXY(double x, double y, const QString& label = {}, const QColor& color = {});
    int AddNullXY(double x, const QString& label = {});
    void InsertPoint(int index, const TChartPoint& point);
    // Another Y value for the point at the index.
    void SetY(int index, double y);
    // Every point, label and colour of another series (not its settings).
    void AssignPoints(const TChartSeries& source);
    // Extremes over the points that are drawn; 0 without such a point.
    double MinX() const { return Extreme(min_x_); }
    double MaxX() const { return Extreme(max_x_); }
    double MinY() const {
        if (min_y_stale_) FreshenY();
        return Extreme(min_y_);
    }
    double MaxY() const {
        if (max_y_stale_) FreshenY();
        return Extreme(max_y_);
    }
    bool HasDrawnPoints() const { return min_x_ <= max_x_; }

    // ---- Dataset ------------------------------------------------------------------------
    // The dataset and the fields the points come from; order_field is the
    // field the dataset is ordered by (empty: new records come last).
    void SetDataSource(db::TDataSet* dataset, std::string x_field, std::string y_field,
                       std::string label_field = {}, std::string order_field = {});
    db::TDataSet* DataSet() const { return dataset_; }
    const std::string& XValuesSource() const { return x_field_; }
    void SetXValuesSource(std::string field);
    const std::string& YValuesSource() const { return y_field_; }
    const std::string& XLabelsSource() const { return label_field_; }
    void SetXLabelsSource(std::string field);
    // Reads every record of the open dataset into the points (none from a
    // closed one). The dataset's controls are switched off meanwhile and it
    // is left on the record it stood on.
    void ReadDataSet();
    // Adds the dataset's current record as one point: after the last point
    // whose order value is not larger than its own.
    void AddCurrentRecord();

    // Changes since the series was made: the chart's view redraws what changed.
    std::uint64_t Version() const { return version_; }

  private:
    friend class TChart;
    // A read of the dataset in three parts, so that the chart reads a
    // dataset once for all the series on it.
    void BeginRead();
    void ReadRecord();
    void EndRead();
    void Changed();
    void Widen(const TChartPoint& point);
    void RecomputeExtremes();
    void FreshenY() const;
    static double Extreme(double value) {
        return std::abs(value) == std::numeric_limits<double>::infinity() ? 0 : value;
    }
    TChartPoint RecordPoint(double* order) const;

    TChart& owner_;
    QString name_;
    TSeriesKind kind_;
    QString title_;
    QColor color_ = Qt::black;
    bool active_ = true;
    bool show_in_legend_ = true;
    TSeriesMarks marks_;
    bool pointer_visible_ = false;
    bool line_pen_visible_ = true;
    int bar_width_percent_ = 70;
    TAxisPlace horizontal_axis_ = TAxisPlace::Bottom;
    TAxisPlace vertical_axis_ = TAxisPlace::Left;

    std::vector<TChartPoint> points_;
    // The order value of each point read from the dataset, in step with points_.
    std::vector<double> order_;
    double min_x_ = std::numeric_limits<double>::infinity();
    double max_x_ = -std::numeric_limits<double>::infinity();
    mutable double min_y_ = std::numeric_limits<double>::infinity();
    mutable double max_y_ = -std::numeric_limits<double>::infinity();
    // A Y extreme whose point moved inwards (a bar counted up from the
    // lowest) is found again when it is asked for, not at every move: a
    // live histogram moves a bar with every reading.
    mutable bool min_y_stale_ = false;
    mutable bool max_y_stale_ = false;

    db::TDataSet* dataset_ = nullptr;
    std::string x_field_;
    std::string y_field_;
    std::string label_field_;
    std::string order_field_;
    std::uint64_t version_ = 0;
};

}  // namespace chart
