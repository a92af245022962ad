#pragma once
// TChartAxis: one axis of a chart as the station sets it up: a title, an
// automatic or fixed range, inversion, grid lines, a desired increment
// between labels, a label format and the label and title font heights.
//
// The range an automatic axis shows follows the points of the active series
// on it (CurrentMinimum / CurrentMaximum); a zoom of the chart replaces it
// until the zoom is undone.

#include <QString>
#include <optional>

namespace chart {

class TChart;

class TChartAxis {
  public:
    explicit TChartAxis(TChart& owner) : owner_(owner) {}
    TChartAxis(const TChartAxis&) = delete;
    TChartAxis& operator=(const TChartAxis&) = delete;

    const QString& Title() const { return title_; }
    void SetTitle(const QString& title);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

    // Automatic: the range follows the points; otherwise Minimum..Maximum.
    bool Automatic() const { return automatic_; }
    void SetAutomatic(bool automatic);
    double Minimum() const { return minimum_; }
    double Maximum() const { return maximum_; }
    // Sets both and switches the automatic range off.
    void SetMinMax(double minimum, double maximum);

    bool Inverted() const { return inverted_; }
    void SetInverted(bool inverted);
    bool Grid() const { return grid_; }
    void SetGrid(bool grid);

    // The smallest step between two labels; 0 lets the chart choose. A step
    // that would crowd the axis is widened.
    double Increment() const { return increment_; }
    void SetIncrement(double increment);
    // A number pattern ("#,##0.", "#,##0.00"); empty: as many decimals as
    // the step between labels needs.
    const QString& LabelsFormat() const { return labels_format_; }
    void SetLabelsFormat(const QString& format);
    int LabelsAngle() const { return labels_angle_; }
    void SetLabelsAngle(int angle);
    // Font heights in pixels (the classic negative form is taken as its
    // magnitude); 0 keeps the chart's default.
    int LabelsFontHeight() const { return labels_font_height_; }
    void SetLabelsFontHeight(int height);
    int TitleFontHeight() const { return title_font_height_; }
    void SetTitleFontHeight(int height);
    // The room kept for the labels (0: as they need).
    int LabelsSize() const { return labels_size_; }
    void SetLabelsSize(int size);

    // The range the axis shows now: the zoom, else the fixed range, else the
    // extremes of the active series' points on the axis (0..0 without
    // points).
    double CurrentMinimum() const;
    double CurrentMaximum() const;

    // Copies every setting (not the zoom) from another axis.
    void Assign(const TChartAxis& source);

  private:
    friend class TChart;
    friend class TChartView;
    void Changed();

    TChart& owner_;
    QString title_;
    bool visible_ = true;
    bool automatic_ = true;
    double minimum_ = 0;
    double maximum_ = 0;
    bool inverted_ = false;
    bool grid_ = true;
    double increment_ = 0;
    QString labels_format_;
    int labels_angle_ = 0;
    int labels_font_height_ = 0;
    int title_font_height_ = 0;
    int labels_size_ = 0;
    // Set by the chart while it is zoomed.
    std::optional<std::pair<double, double>> zoom_;
};

}  // namespace chart
