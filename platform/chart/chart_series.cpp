/*
 * Holds a series' points and keeps their extremes cached. Every change goes through Changed, which
 * counts version_ up and tells the owning chart. Points come from the add, insert and SetY calls
 * or from a dataset. A dataset is read by BeginRead, one ReadRecord per record and then EndRead,
 * driven by the chart's RefreshData or by ReadDataSet. AddCurrentRecord adds only the current
 * record. While an order field is set, order_ holds one key per point, so AddCurrentRecord can
 * insert by key. SetY may mark a Y extreme stale, and FreshenY rescans the points for it.
 */
#include "platform/chart/chart_series.h"

#include <algorithm>
#include <utility>

#include "platform/chart/chart.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/scope_guard.h"

namespace chart {

namespace {

QString FieldText(const db::TField& field) {
    // The field's display text is converted from the ANSI code page to UTF-16.
    return QString::fromStdU16String(rtl::AnsiToWide(field.DisplayText()));
}

}  // namespace

TChartSeries::TChartSeries(TChart& owner, QString name, TSeriesKind kind)
    : owner_(owner), name_(std::move(name)), kind_(kind) {}

TChartSeries::~TChartSeries() = default;

void TChartSeries::Changed() {
    ++version_;
    owner_.Changed();
}

void TChartSeries::SetTitle(const QString& title) {
    if (title_ == title) return;
    title_ = title;
    Changed();
}

void TChartSeries::SetColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    Changed();
}

void TChartSeries::SetActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    Changed();
}

void TChartSeries::SetShowInLegend(bool show) {
    if (show_in_legend_ == show) return;
    show_in_legend_ = show;
    Changed();
}

void TChartSeries::SetMarks(const TSeriesMarks& marks) {
    if (marks_ == marks) return;
    marks_ = marks;
    Changed();
}

void TChartSeries::SetMarksVisible(bool visible) {
    TSeriesMarks marks = marks_;
    marks.Visible = visible;
    SetMarks(marks);
}

void TChartSeries::SetPointerVisible(bool visible) {
    if (pointer_visible_ == visible) return;
    pointer_visible_ = visible;
    Changed();
}

void TChartSeries::SetLinePenVisible(bool visible) {
    if (line_pen_visible_ == visible) return;
    line_pen_visible_ = visible;
    Changed();
}

void TChartSeries::SetBarWidthPercent(int percent) {
    // The clamp is applied before the comparison: 0 becomes 1 and 150 becomes 100.
    percent = std::clamp(percent, 1, 100);
    if (bar_width_percent_ == percent) return;
    bar_width_percent_ = percent;
    Changed();
}

void TChartSeries::SetHorizontalAxis(TAxisPlace place) {
    if (horizontal_axis_ == place) return;
    horizontal_axis_ = place;
    Changed();
}

void TChartSeries::SetVerticalAxis(TAxisPlace place) {
    if (vertical_axis_ == place) return;
    vertical_axis_ = place;
    Changed();
}

// ---- Points --------------------------------------------------------------------------------

void TChartSeries::Widen(const TChartPoint& point) {
    // Null points never move the extremes.
    if (point.Null) return;
    min_x_ = std::min(min_x_, point.X);
    max_x_ = std::max(max_x_, point.X);
    min_y_ = std::min(min_y_, point.Y);
    max_y_ = std::max(max_y_, point.Y);
}

void TChartSeries::RecomputeExtremes() {
    // With no non-null point the minimum stays +infinity and the maximum -infinity.
    min_x_ = min_y_ = std::numeric_limits<double>::infinity();
    max_x_ = max_y_ = -std::numeric_limits<double>::infinity();
    min_y_stale_ = max_y_stale_ = false;
    for (const TChartPoint& point : points_) Widen(point);
}

void TChartSeries::FreshenY() const {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const TChartPoint& point : points_) {
        if (point.Null) continue;
        low = std::min(low, point.Y);
        high = std::max(high, point.Y);
    }
    // Only a stale side is replaced; a side that is still exact keeps its value.
    if (min_y_stale_) min_y_ = low;
    if (max_y_stale_) max_y_ = high;
    min_y_stale_ = max_y_stale_ = false;
}

void TChartSeries::Clear() {
    // Clearing an empty series notifies no one.
    if (points_.empty()) return;
    points_.clear();
    order_.clear();
    RecomputeExtremes();
    Changed();
}

int TChartSeries::AddXY(double x, double y, const QString& label, const QColor& color) {
    TChartPoint point{x, y, label, color, false};
    Widen(point);
    points_.push_back(std::move(point));
    // Any point added outside AddCurrentRecord empties order_, so afterwards AddCurrentRecord
    // appends instead of inserting by key.
    order_.clear();
    Changed();
    return Count() - 1;
}

int TChartSeries::AddNullXY(double x, const QString& label) {
    // A null point has Y 0 and is not passed to Widen.
    points_.push_back(TChartPoint{x, 0, label, QColor(), true});
    order_.clear();
    Changed();
    return Count() - 1;
}

void TChartSeries::InsertPoint(int index, const TChartPoint& point) {
    // An index of -5 inserts at the front; one past Count or more appends.
    index = std::clamp(index, 0, Count());
    Widen(point);
    points_.insert(points_.begin() + index, point);
    order_.clear();
    Changed();
}

void TChartSeries::SetY(int index, double y) {
    // at() throws std::out_of_range for a bad index.
    TChartPoint& point = points_.at(static_cast<std::size_t>(index));
    if (point.Y == y) return;
    const double old = point.Y;
    point.Y = y;
    if (!point.Null) {
        // An extreme that moves inwards may leave another point the extreme.
        // A stale extreme lies beyond the true one, which it still bounds.
        if (old == min_y_ && y > old) min_y_stale_ = true;
        if (old == max_y_ && y < old) max_y_stale_ = true;
        // Widen covers a move outwards, which makes the new value the exact extreme.
        Widen(point);
    }
    Changed();
}

void TChartSeries::AssignPoints(const TChartSeries& source) {
    points_ = source.points_;
    order_ = source.order_;
    min_x_ = source.min_x_;
    max_x_ = source.max_x_;
    min_y_ = source.min_y_;
    max_y_ = source.max_y_;
    min_y_stale_ = source.min_y_stale_;
    max_y_stale_ = source.max_y_stale_;
    Changed();
}

// ---- Dataset -------------------------------------------------------------------------------

void TChartSeries::SetDataSource(db::TDataSet* dataset, std::string x_field, std::string y_field,
                                 std::string label_field, std::string order_field) {
    // Setting a source reads nothing and does not notify; points change on the next RefreshData or
    // ReadDataSet.
    dataset_ = dataset;
    x_field_ = std::move(x_field);
    y_field_ = std::move(y_field);
    label_field_ = std::move(label_field);
    order_field_ = std::move(order_field);
}

void TChartSeries::SetXValuesSource(std::string field) {
    x_field_ = std::move(field);
}

void TChartSeries::SetXLabelsSource(std::string field) {
    label_field_ = std::move(field);
}

TChartPoint TChartSeries::RecordPoint(double* order) const {
    TChartPoint point;
    // A missing X field leaves X at the point's default.
    if (const db::TField* x = dataset_->FindField(x_field_)) point.X = x->AsFloat();
    const db::TField* y = dataset_->FindField(y_field_);
    // A missing or null Y field gives a null point.
    if (y == nullptr || y->IsNull())
        point.Null = true;
    else
        point.Y = y->AsFloat();
    if (!label_field_.empty()) {
        if (const db::TField* label = dataset_->FindField(label_field_))
            point.Label = FieldText(*label);
    }
    if (order != nullptr) {
        const db::TField* key = dataset_->FindField(order_field_);
        *order = key != nullptr ? key->AsFloat() : 0;
    }
    return point;
}

void TChartSeries::BeginRead() {
    // The points are emptied without notifying; EndRead recomputes the extremes and notifies once
    // for the whole read.
    points_.clear();
    order_.clear();
}

void TChartSeries::ReadRecord() {
    const bool ordered = !order_field_.empty();
    double order = 0;
    points_.push_back(RecordPoint(ordered ? &order : nullptr));
    // order_ grows only while an order field is set, which keeps one key per point.
    if (ordered) order_.push_back(order);
}

void TChartSeries::EndRead() {
    RecomputeExtremes();
    Changed();
}

void TChartSeries::ReadDataSet() {
    BeginRead();
    if (dataset_ != nullptr && dataset_->Active()) {
        db::TDataSet& dataset = *dataset_;
        dataset.DisableControls();
        // Controls are re-enabled when the function leaves, even if a read throws.
        auto enable = rtl::OnExit([&dataset] { dataset.EnableControls(); });
        const db::TBookmark place = dataset.GetBookmark();
        for (dataset.First(); !dataset.Eof(); dataset.Next()) ReadRecord();
        if (!place.empty() && dataset.BookmarkValid(place)) dataset.GotoBookmark(place);
    }
    EndRead();
}

void TChartSeries::AddCurrentRecord() {
    if (dataset_ == nullptr || !dataset_->Active() || dataset_->IsEmpty()) return;
    // Inserting by key needs one key per point; otherwise the record is appended.
    const bool ordered = !order_field_.empty() && order_.size() == points_.size();
    double order = 0;
    TChartPoint point = RecordPoint(ordered ? &order : nullptr);
    std::size_t at = points_.size();
    if (ordered) {
        // upper_bound places a new key after equal ones: keys 1, 3, 3, 5 and a new 3 give index 3.
        at = static_cast<std::size_t>(std::upper_bound(order_.begin(), order_.end(), order) -
                                      order_.begin());
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), order);
    }
    // Widen only extends the extremes, so an inserted point never makes one stale.
    Widen(point);
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(at), std::move(point));
    Changed();
}

}  // namespace chart
