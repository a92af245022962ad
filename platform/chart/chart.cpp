/*
 * Holds a chart's model (series, four axes, title, legend and colours) and a TChartView that draws
 * it. Each model setter ends in Changed, which calls ScheduleView while AutoRepaint is on.
 * ScheduleView arms one timer and merges all changes made before it fires into a single
 * UpdateView. The delay comes from ViewWait and the duration of the last update, and the update is
 * put off while live painting forbids drawing. RefreshData reloads series from their datasets and
 * walks each dataset once for every series on it. Repaint and Picture skip the schedule and update
 * the view at once.
 */
#include "platform/chart/chart.h"

#include <QChart>
#include <QChartView>
#include <QFileInfo>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/chart/chart_view.h"
#include "platform/dataset/dataset.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/live_paint.h"

namespace chart {

namespace {

// The view follows the model at most this often; a live series gains points
// faster than anyone can see them drawn.
constexpr int kViewIntervalMs = 40;
// A view that takes long to bring up to date follows less often, but at
// least once a second.
constexpr qint64 kViewIntervalMaxMs = 1000;

}  // namespace

TChart::TChart(QWidget* parent) : QWidget(parent) {
    for (auto& axis : axes_) axis = std::make_unique<TChartAxis>(*this);
    view_ = std::make_unique<TChartView>(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_->Widget());
    // With last_view_ms_ still 0, ViewWait(0, 0) gives 40 ms, so the first update follows 40 ms
    // after construction.
    since_view_.start();
    ScheduleView();
}

TChart::~TChart() {
    // The Qt view goes first: it may still signal while its chart is torn down.
    delete view_->Widget();
    view_.reset();
    // The series are released after the view, so the view never outlives what it draws.
    series_.clear();
}

TChartSeries& TChart::AddSeries(const QString& name, TSeriesKind kind) {
    series_.push_back(std::make_unique<TChartSeries>(*this, name, kind));
    Changed();
    return *series_.back();
}

TChartSeries* TChart::FindSeries(const QString& name) const {
    for (const auto& series : series_) {
        // Names are compared without case; with duplicate names the earliest series wins.
        if (series->Name().compare(name, Qt::CaseInsensitive) == 0) return series.get();
    }
    return nullptr;
}

int TChart::IndexOf(const TChartSeries& series) const {
    for (std::size_t i = 0; i < series_.size(); ++i) {
        if (series_[i].get() == &series) return static_cast<int>(i);
    }
    return -1;
}

TChartAxis& TChart::Axis(TAxisPlace place) const {
    return *axes_[static_cast<int>(place)];
}

TAxisPlace TChart::PlaceOf(const TChartAxis& axis) const {
    for (int i = 0; i < 4; ++i) {
        if (axes_[i].get() == &axis) return static_cast<TAxisPlace>(i);
    }
    // An axis that belongs to another chart is reported as Left.
    return TAxisPlace::Left;
}

void TChart::SetTitle(const QStringList& lines) {
    if (title_ == lines) return;
    title_ = lines;
    Changed();
}

void TChart::SetTitleLine(int line, const QString& text) {
    if (line < 0) return;
    QStringList lines = title_;
    while (lines.size() <= line) lines.append(QString());
    lines[line] = text;
    SetTitle(lines);
}

void TChart::SetTitleVisible(bool visible) {
    if (title_visible_ == visible) return;
    title_visible_ = visible;
    Changed();
}

void TChart::SetLegendVisible(bool visible) {
    if (legend_visible_ == visible) return;
    legend_visible_ = visible;
    Changed();
}

void TChart::SetLegendColor(const QColor& color) {
    if (legend_color_ == color) return;
    legend_color_ = color;
    Changed();
}

void TChart::SetBackColor(const QColor& color) {
    if (back_color_ == color) return;
    back_color_ = color;
    Changed();
}

void TChart::RefreshData() {
    // Each dataset is walked once, for all the series on it.
    std::vector<db::TDataSet*> done;
    // first only picks each dataset once; the done list skips datasets that were already walked.
    for (const auto& first : series_) {
        db::TDataSet* dataset = first->DataSet();
        if (dataset == nullptr || std::find(done.begin(), done.end(), dataset) != done.end())
            continue;
        done.push_back(dataset);
        std::vector<TChartSeries*> readers;
        for (const auto& series : series_) {
            if (series->DataSet() == dataset) readers.push_back(series.get());
        }
        // Series on an inactive dataset still get BeginRead and EndRead, so they end up with no
        // points.
        for (TChartSeries* series : readers) series->BeginRead();
        if (dataset->Active()) {
            dataset->DisableControls();
            // OnExit re-enables controls when the block ends, including when a read throws.
            auto enable = rtl::OnExit([dataset] { dataset->EnableControls(); });
            const db::TBookmark place = dataset->GetBookmark();
            for (dataset->First(); !dataset->Eof(); dataset->Next()) {
                for (TChartSeries* series : readers) series->ReadRecord();
            }
            // An empty bookmark means there was no current record, so the position is left at the
            // end.
            if (!place.empty() && dataset->BookmarkValid(place)) dataset->GotoBookmark(place);
        }
        for (TChartSeries* series : readers) series->EndRead();
    }
}

// ---- Ranges --------------------------------------------------------------------------------

double TChart::BarHalfWidth(const TChartSeries& series) {
    // Null points take no room, so only non-null X values set the spacing.
    std::vector<double> xs;
    xs.reserve(series.Points().size());
    for (const TChartPoint& point : series.Points()) {
        if (!point.Null) xs.push_back(point.X);
    }
    std::sort(xs.begin(), xs.end());
    // Duplicates are removed so that a repeated X cannot make the smallest gap 0.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    double spacing = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < xs.size(); ++i) spacing = std::min(spacing, xs[i] - xs[i - 1]);
    // For example, X values 1, 3 and 4 at 80% give spacing 1 and half width 0.4. A single point
    // leaves spacing infinite, so 1 is used and the half width is 0.4.
    if (!std::isfinite(spacing) || spacing <= 0) spacing = 1;
    return spacing * series.BarWidthPercent() / 100.0 / 2;
}

std::pair<double, double> TChart::DataRange(const TChartAxis& axis) const {
    const TAxisPlace place = PlaceOf(axis);
    const bool horizontal = place == TAxisPlace::Bottom || place == TAxisPlace::Top;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& series : series_) {
        if (!series->Active() || !series->HasDrawnPoints()) continue;
        const bool bar = series->Kind() == TSeriesKind::Bar;
        if (horizontal && series->HorizontalAxis() == place) {
            const double half = bar ? BarHalfWidth(*series) : 0;
            // Bars widen the X range by half a bar on each side, so the outer bars are drawn
            // whole.
            low = std::min(low, series->MinX() - half);
            high = std::max(high, series->MaxX() + half);
        } else if (!horizontal && series->VerticalAxis() == place) {
            // Bars always reach 0, so Y values 5..9 give the range 0..9 and -3..-1 give -3..0.
            low = std::min(low, bar ? std::min(0.0, series->MinY()) : series->MinY());
            high = std::max(high, bar ? std::max(0.0, series->MaxY()) : series->MaxY());
        }
    }
    // Without any drawn point, low stays +infinity and high stays -infinity, so the result is
    // 0..0.
    if (low > high) return {0, 0};
    return {low, high};
}

// ---- Zoom ----------------------------------------------------------------------------------

void TChart::ZoomRect(double x0, double x1, double y0, double y1) {
    // Only the bottom and left axes take a zoom; each pair is ordered, so a rectangle dragged
    // right to left works the same way.
    BottomAxis().zoom_ = std::make_pair(std::min(x0, x1), std::max(x0, x1));
    LeftAxis().zoom_ = std::make_pair(std::min(y0, y1), std::max(y0, y1));
    Changed();
}

void TChart::UndoZoom() {
    bool any = false;
    for (auto& axis : axes_) {
        // Every axis is reset whether or not an earlier one was zoomed; any only decides whether
        // the view is told.
        any = any || axis->zoom_.has_value();
        axis->zoom_.reset();
    }
    if (any) Changed();
}

bool TChart::Zoomed() const {
    return std::any_of(std::begin(axes_), std::end(axes_),
                       [](const auto& axis) { return axis->zoom_.has_value(); });
}

// ---- Drawing -------------------------------------------------------------------------------

void TChart::Changed() {
    if (auto_repaint_) ScheduleView();
}

void TChart::SetAutoRepaint(bool on) {
    if (auto_repaint_ == on) return;
    auto_repaint_ = on;
    if (on) ScheduleView();
}

void TChart::ScheduleView() {
    // Changes made while an update is already pending add no timer.
    if (view_pending_) return;
    view_pending_ = true;
    const qint64 wait = ViewWait(since_view_.elapsed(), last_view_ms_);
    QTimer::singleShot(static_cast<int>(wait), this, [this] { ViewDue(); });
}

void TChart::ViewDue() {
    // Switched off meanwhile: switching it on schedules the update.
    if (!view_pending_ || !auto_repaint_) {
        // The flag is cleared so that a later ScheduleView can arm the timer again.
        view_pending_ = false;
        return;
    }
    // During a run the view follows at a moment when no reading waits.
    if (!ui::LivePainting::MayPaint()) {
        // Checks again every millisecond until painting is allowed.
        QTimer::singleShot(1, Qt::PreciseTimer, this, [this] { ViewDue(); });
        return;
    }
    UpdateView();
}

qint64 TChart::ViewWait(qint64 elapsed, qint64 last_update) {
    const qint64 interval =
        std::clamp<qint64>(4 * last_update, kViewIntervalMs, kViewIntervalMaxMs);
    // For example, a last update of 100 ms gives an interval of 400 ms, and 150 ms after it the
    // wait is 250 ms. A 2 ms update keeps the 40 ms floor. Once elapsed exceeds the interval, the
    // wait is 0.
    return std::clamp<qint64>(interval - elapsed, 0, interval);
}

void TChart::UpdateView() {
    // The flag is cleared before drawing, so a Changed call during Update schedules another pass.
    view_pending_ = false;
    ++view_updates_;
    QElapsedTimer took;
    took.start();
    view_->Update();
    // The time taken feeds the next ViewWait.
    last_view_ms_ = took.elapsed();
    since_view_.restart();
    // A view drawn reduced during a run is drawn whole once the run ends.
    if (view_->Reduced() && !full_view_asked_) {
        // The flag keeps only one end-of-run callback registered however many reduced updates
        // happen.
        full_view_asked_ = true;
        ui::LivePainting::WhenEnded(*this, [this] {
            full_view_asked_ = false;
            ScheduleView();
        });
    }
}

void TChart::Repaint() {
    UpdateView();
}

void TChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ScheduleView();
}

QChart* TChart::QtChart() const {
    return view_->Chart();
}

QImage TChart::Picture() {
    // Gives a hidden or collapsed widget a usable size, and activates the layout so the view has
    // its geometry before it renders.
    if (width() < 2 || height() < 2) resize(640, 400);
    if (QLayout* box = layout()) box->activate();
    UpdateView();
    QImage picture(size(), QImage::Format_RGB32);
    // The back colour is filled first so that areas render leaves unpainted show it.
    picture.fill(back_color_);
    QPainter painter(&picture);
    render(&painter);
    return picture;
}

bool TChart::SaveToFile(const QString& path, const char* format) {
    const QImage picture = Picture();
    if (format != nullptr) return picture.save(path, format);
    const QByteArray suffix = QFileInfo(path).suffix().toUpper().toLatin1();
    // The extension is upper-cased, so "a.png" gives "PNG"; a path without one is saved as BMP.
    return picture.save(path, suffix.isEmpty() ? "BMP" : suffix.constData());
}

}  // namespace chart
