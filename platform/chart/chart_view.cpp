#include "platform/chart/chart_view.h"

#include <QAreaSeries>
#include <QBrush>
#include <QChart>
#include <QChartView>
#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "platform/chart/chart.h"
#include "platform/chart/point_reduction.h"
#include "platform/widgets/live_paint.h"

namespace chart {

namespace {

constexpr TAxisPlace kPlaces[] = {TAxisPlace::Left, TAxisPlace::Right, TAxisPlace::Bottom,
                                  TAxisPlace::Top};

Qt::Alignment AlignmentOf(TAxisPlace place) {
    switch (place) {
        case TAxisPlace::Left:
            return Qt::AlignLeft;
        case TAxisPlace::Right:
            return Qt::AlignRight;
        case TAxisPlace::Bottom:
            return Qt::AlignBottom;
        case TAxisPlace::Top:
            return Qt::AlignTop;
    }
    return Qt::AlignLeft;
}

// A step of 1, 2 or 5 times a power of ten that puts about eight labels on
// the range, no smaller than the step the axis asks for.
double LabelStep(double low, double high, double desired) {
    const double raw = (high - low) / 8;
    double step = 1;
    if (raw > 0 && std::isfinite(raw)) {
        const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
        const double ratio = raw / magnitude;
        step = (ratio <= 1 ? 1 : ratio <= 2 ? 2 : ratio <= 5 ? 5 : 10) * magnitude;
    }
    return std::max(step, desired);
}

// Decimals of a number pattern: the digit places after its point.
int PatternDecimals(const QString& pattern) {
    const qsizetype point = pattern.indexOf('.');
    if (point < 0) return 0;
    int decimals = 0;
    for (qsizetype i = point + 1; i < pattern.size(); ++i) {
        if (pattern[i] == '0' || pattern[i] == '#') ++decimals;
    }
    return decimals;
}

int StepDecimals(double step) {
    if (step >= 1 || step <= 0) return 0;
    return static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

// The colour a line is drawn in: the points' own colour when they all share
// one, else the series' colour.
QColor LineColor(const TChartSeries& series) {
    QColor shared;
    for (const TChartPoint& point : series.Points()) {
        if (point.Null) continue;
        if (!point.Color.isValid()) return series.Color();
        if (!shared.isValid())
            shared = point.Color;
        else if (shared != point.Color)
            return series.Color();
    }
    return shared.isValid() ? shared : series.Color();
}

// Bars per filled area during a run. Qt fills one area's outline in a time
// that grows faster than its length (a thousand narrow bars in one area take
// half a second); areas of a few bars each take a fraction of it.
constexpr std::size_t kBarsPerArea = 16;

// A line with fewer points than this many per pixel column is drawn whole
// even during a run.
constexpr double kReduceFromPointsPerColumn = 2;

}  // namespace

TChartView::TChartView(TChart& model) : model_(model) {
    chart_ = new QChart();
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->setBackgroundRoundness(0);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->legend()->setAlignment(Qt::AlignRight);
    view_ = new QChartView(chart_, &model);
    // A long series with pointers puts one item per point into the scene;
    // the scene's search index would be rebuilt for each of them at every
    // update, and the chart is always drawn whole.
    view_->scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
    view_->setRenderHint(QPainter::Antialiasing, true);
    view_->setRubberBand(QChartView::RectangleRubberBand);
    for (TAxisPlace place : kPlaces) {
        auto* axis = new QValueAxis();
        axes_[static_cast<int>(place)] = axis;
        chart_->addAxis(axis, AlignmentOf(place));
        QObject::connect(
            axis, &QValueAxis::rangeChanged, view_,
            [this, place](qreal low, qreal high) { AxisRangeChanged(place, low, high); });
    }
    QObject::connect(chart_, &QChart::plotAreaChanged, view_, [this] { PlaceMarks(); });
}

TChartView::~TChartView() = default;

void TChartView::Update() {
    updating_ = true;
    items_.resize(static_cast<std::size_t>(model_.SeriesCount()));
    for (int i = 0; i < model_.SeriesCount(); ++i) UpdateSeries(i);
    UpdateAxes();
    UpdateLegend();
    QStringList lines;
    for (const QString& line : model_.Title()) lines << line.toHtmlEscaped();
    chart_->setTitle(model_.TitleVisible() ? lines.join("<br>") : QString());
    chart_->setBackgroundBrush(model_.BackColor());
    view_->setBackgroundBrush(model_.BackColor());
    chart_->legend()->setBrush(model_.LegendColor());
    chart_->legend()->setBackgroundVisible(true);
    updating_ = false;
    PlaceMarks();
}

void TChartView::Attach(QAbstractSeries* series, const TChartSeries& model) {
    chart_->addSeries(series);
    series->attachAxis(AxisOf(model.HorizontalAxis()));
    series->attachAxis(AxisOf(model.VerticalAxis()));
}

void TChartView::UpdateSeries(int index) {
    const TChartSeries& series = model_.Series(index);
    Items& items = items_[static_cast<std::size_t>(index)];
    const bool drawn = series.Active() && series.HasDrawnPoints();
    if (series.Kind() == TSeriesKind::Bar) {
        const bool stale =
            items.version != series.Version() || (items.reduced && !ui::LivePainting::Active());
        if (drawn && stale) {
            UpdateBars(series, items);
            items.version = series.Version();
        }
        for (QAreaSeries* bar : items.bars) bar->setVisible(drawn);
        return;
    }
    const bool line = drawn && series.LinePenVisible();
    const bool pointers = drawn && series.PointerVisible();
    // Drawn reduced during a run: all the points once it has ended.
    bool changed =
        items.version != series.Version() || (items.reduced && !ui::LivePainting::Active());
    if (line && items.line == nullptr) {
        items.line = new QLineSeries();
        Attach(items.line, series);
        changed = true;
    }
    if (pointers && items.pointers == nullptr) {
        items.pointers = new QScatterSeries();
        items.pointers->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        items.pointers->setMarkerSize(7);
        Attach(items.pointers, series);
        changed = true;
    }
    if (drawn && changed) {
        // Axes are attached once; a series moved to another axis is attached anew.
        for (QAbstractSeries* qt : {static_cast<QAbstractSeries*>(items.line),
                                    static_cast<QAbstractSeries*>(items.pointers)}) {
            if (qt == nullptr) continue;
            const auto attached = qt->attachedAxes();
            const bool right = attached.contains(AxisOf(series.HorizontalAxis())) &&
                               attached.contains(AxisOf(series.VerticalAxis()));
            if (right) continue;
            for (QAbstractAxis* axis : attached) qt->detachAxis(axis);
            qt->attachAxis(AxisOf(series.HorizontalAxis()));
            qt->attachAxis(AxisOf(series.VerticalAxis()));
        }
        QList<QPointF> points;
        points.reserve(series.Count());
        for (const TChartPoint& point : series.Points()) {
            if (!point.Null) points.append(QPointF(point.X, point.Y));
        }
        const QColor colour = LineColor(series);
        items.reduced = false;
        if (items.line != nullptr) {
            bool reduced = false;
            items.line->replace(DrawnPoints(series, points, false, reduced));
            items.reduced = items.reduced || reduced;
            items.line->setPen(QPen(colour, series.Kind() == TSeriesKind::FastLine ? 1 : 2));
            items.line->setName(series.Title());
        }
        if (items.pointers != nullptr) {
            bool reduced = false;
            items.pointers->replace(DrawnPoints(series, points, true, reduced));
            items.reduced = items.reduced || reduced;
            items.pointers->setColor(colour);
            items.pointers->setBorderColor(colour.darker(150));
            items.pointers->setName(series.Title());
        }
        items.version = series.Version();
    }
    if (items.line != nullptr) items.line->setVisible(line);
    if (items.pointers != nullptr) items.pointers->setVisible(pointers);
}

void TChartView::UpdateBars(const TChartSeries& series, Items& items) {
    for (QAreaSeries* bar : items.bars) {
        chart_->removeSeries(bar);
        delete bar;
    }
    items.bars.clear();
    // A later point at the same place covers an earlier one.
    std::map<double, const TChartPoint*> bars;
    for (const TChartPoint& point : series.Points()) {
        if (!point.Null) bars[point.X] = &point;
    }
    const double half = TChart::BarHalfWidth(series);
    // During a run the bars of a colour are filled a few to an area: each bar
    // rises from 0 and falls back to it, so the areas cover the same pixels,
    // but where two areas meet the edge between two bars is blended twice (a
    // faint line). After the run one area per colour draws them exactly.
    const std::size_t per_area =
        ui::LivePainting::Active() ? kBarsPerArea : std::numeric_limits<std::size_t>::max();
    items.reduced = per_area == kBarsPerArea && bars.size() > kBarsPerArea;
    struct Group {
        QList<QPointF> upper;
        QList<QPointF> lower;
        std::size_t bars = 0;
    };
    std::map<QRgb, std::vector<Group>> groups;
    for (const auto& [x, point] : bars) {
        const QColor colour = point->Color.isValid() ? point->Color : series.Color();
        std::vector<Group>& areas = groups[colour.rgb()];
        if (areas.empty() || areas.back().bars == per_area) areas.emplace_back();
        Group& group = areas.back();
        ++group.bars;
        for (double edge : {x - half, x + half}) {
            const bool rising = edge < x;
            if (rising) group.upper.append(QPointF(edge, 0));
            group.upper.append(QPointF(edge, point->Y));
            if (!rising) group.upper.append(QPointF(edge, 0));
            group.lower.append(QPointF(edge, 0));
        }
    }
    for (auto& [rgb, areas] : groups) {
        for (Group& group : areas) {
            auto* upper = new QLineSeries();
            auto* lower = new QLineSeries();
            upper->replace(group.upper);
            lower->replace(group.lower);
            auto* area = new QAreaSeries(upper, lower);
            upper->setParent(area);
            lower->setParent(area);
            area->setColor(QColor::fromRgb(rgb));
            area->setBorderColor(Qt::black);
            area->setName(series.Title());
            Attach(area, series);
            items.bars.push_back(area);
        }
    }
}

bool TChartView::Reduced() const {
    return std::any_of(items_.begin(), items_.end(),
                       [](const Items& items) { return items.reduced; });
}

QList<QPointF> TChartView::DrawnPoints(const TChartSeries& series, const QList<QPointF>& points,
                                       bool pointers, bool& reduced) const {
    reduced = false;
    if (!ui::LivePainting::Active()) return points;
    const QRectF plot = chart_->plotArea();
    if (plot.width() < 1 || plot.height() < 1 ||
        static_cast<double>(points.size()) < kReduceFromPointsPerColumn * plot.width())
        return points;
    const auto [x_low, x_high] = AxisRange(series.HorizontalAxis());
    const auto [y_low, y_high] = AxisRange(series.VerticalAxis());
    if (!(x_high > x_low) || !(y_high > y_low)) return points;
    const QPointF origin(x_low, y_low);
    const QPointF scale(plot.width() / (x_high - x_low), plot.height() / (y_high - y_low));
    reduced = true;
    return pointers ? PointersByPixel(points, origin, scale)
                    : LineByPixelColumn(points, origin, scale);
}

bool TChartView::BarsOn(TAxisPlace place) const {
    for (int i = 0; i < model_.SeriesCount(); ++i) {
        const TChartSeries& series = model_.Series(i);
        if (series.Kind() == TSeriesKind::Bar && series.Active() && series.HasDrawnPoints() &&
            series.VerticalAxis() == place)
            return true;
    }
    return false;
}

std::pair<double, double> TChartView::AxisRange(TAxisPlace place) const {
    const TChartAxis& model = model_.Axis(place);
    double low = model.CurrentMinimum();
    double high = model.CurrentMaximum();
    if (!std::isfinite(low) || !std::isfinite(high)) low = high = 0;
    if (high < low) std::swap(low, high);
    if (high == low) {
        low -= 1;
        high += 1;
    } else if (model.Automatic() && !model.zoom_) {
        // A little room beyond the extremes, so that the outermost
        // points and pointers are drawn whole; bars keep their foot at 0.
        const double room = (high - low) * 0.02;
        if (low != 0 || !BarsOn(place)) low -= room;
        high += room;
    }
    return {low, high};
}

void TChartView::UpdateAxes() {
    std::vector<bool> used(4, false);
    used[static_cast<int>(TAxisPlace::Left)] = true;
    used[static_cast<int>(TAxisPlace::Bottom)] = true;
    for (int i = 0; i < model_.SeriesCount(); ++i) {
        const TChartSeries& series = model_.Series(i);
        if (!series.Active() || !series.HasDrawnPoints()) continue;
        used[static_cast<int>(series.HorizontalAxis())] = true;
        used[static_cast<int>(series.VerticalAxis())] = true;
    }
    for (TAxisPlace place : kPlaces) {
        const TChartAxis& model = model_.Axis(place);
        QValueAxis& axis = *AxisOf(place);
        axis.setVisible(model.Visible() && used[static_cast<int>(place)]);
        const auto [low, high] = AxisRange(place);
        const double step = LabelStep(low, high, model.Increment());
        // The axis makes its ticks for the range at the interval of the
        // moment: a range widened while the interval is still that of a
        // narrow one (the first readings of a run) would make thousands of
        // ticks and labels, a second's stall in the middle of a run. The
        // interval grows before the range and shrinks after it.
        const bool coarser =
            axis.tickType() == QValueAxis::TicksDynamic && step >= axis.tickInterval();
        const auto set_ticks = [&axis, low = low, step] {
            axis.setTickType(QValueAxis::TicksDynamic);
            axis.setTickAnchor(std::floor(low / step) * step);
            axis.setTickInterval(step);
        };
        if (coarser) set_ticks();
        axis.setRange(low, high);
        if (!coarser) set_ticks();
        axis.setReverse(model.Inverted());
        axis.setGridLineVisible(model.Grid());
        axis.setMinorGridLineVisible(false);
        axis.setTitleText(model.Title());
        axis.setLabelsAngle(model.LabelsAngle());
        if (model.LabelsFontHeight() > 0) {
            QFont font = axis.labelsFont();
            font.setPixelSize(model.LabelsFontHeight());
            axis.setLabelsFont(font);
        }
        if (model.TitleFontHeight() > 0) {
            QFont font = axis.titleFont();
            font.setPixelSize(model.TitleFontHeight());
            axis.setTitleFont(font);
        }
        const int decimals = model.LabelsFormat().isEmpty() ? StepDecimals(step)
                                                            : PatternDecimals(model.LabelsFormat());
        axis.setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    }
}

void TChartView::UpdateLegend() {
    bool any = false;
    for (int i = 0; i < model_.SeriesCount(); ++i) {
        const TChartSeries& series = model_.Series(i);
        const Items& items = items_[static_cast<std::size_t>(i)];
        const bool listed = series.ShowInLegend() && series.Active() && series.HasDrawnPoints();
        auto show = [&](QAbstractSeries* qt, bool visible) {
            if (qt == nullptr) return;
            for (QLegendMarker* marker : chart_->legend()->markers(qt)) marker->setVisible(visible);
            any = any || visible;
        };
        const bool line = items.line != nullptr && items.line->isVisible();
        show(items.line, listed && line);
        show(items.pointers, listed && !line);
        for (std::size_t b = 0; b < items.bars.size(); ++b) show(items.bars[b], listed && b == 0);
    }
    chart_->legend()->setVisible(model_.LegendVisible() && any);
}

QPointF TChartView::ScenePosition(const TChartSeries& series, double x, double y) const {
    const QRectF plot = chart_->plotArea();
    auto fraction = [](const QValueAxis& axis, double value) {
        const double span = axis.max() - axis.min();
        double f = span > 0 ? (value - axis.min()) / span : 0.5;
        return axis.isReverse() ? 1 - f : f;
    };
    const double fx = fraction(*AxisOf(series.HorizontalAxis()), x);
    const double fy = fraction(*AxisOf(series.VerticalAxis()), y);
    return QPointF(plot.left() + fx * plot.width(), plot.bottom() - fy * plot.height());
}

void TChartView::PlaceMarks() {
    for (QGraphicsItem* item : marks_) delete item;
    marks_.clear();
    const QRectF plot = chart_->plotArea().adjusted(-1, -1, 1, 1);
    // The bars drawn, in scene coordinates: a mark is placed beside them,
    // never over them (the tolerance lines' labels stand among the bars).
    std::vector<QRectF> taken;
    for (int i = 0; i < model_.SeriesCount(); ++i) {
        const TChartSeries& series = model_.Series(i);
        if (series.Kind() != TSeriesKind::Bar || !series.Active() || !series.HasDrawnPoints())
            continue;
        const double half = TChart::BarHalfWidth(series);
        for (const TChartPoint& point : series.Points()) {
            if (point.Null) continue;
            taken.push_back(QRectF(ScenePosition(series, point.X - half, point.Y),
                                   ScenePosition(series, point.X + half, 0))
                                .normalized());
        }
    }
    auto free_at = [&taken](const QRectF& box) {
        return std::none_of(taken.begin(), taken.end(),
                            [&box](const QRectF& bar) { return bar.intersects(box); });
    };
    for (int i = 0; i < model_.SeriesCount(); ++i) {
        const TChartSeries& series = model_.Series(i);
        if (!series.Active() || !series.Marks().Visible) continue;
        for (const TChartPoint& point : series.Points()) {
            if (point.Null) continue;
            const QString text =
                point.Label.isEmpty() ? QString::number(point.Y, 'g', 15) : point.Label;
            if (text.trimmed().isEmpty()) continue;
            const QPointF at = ScenePosition(series, point.X, point.Y);
            if (!plot.contains(at)) continue;
            auto* frame = new QGraphicsRectItem(chart_);
            auto* label = new QGraphicsSimpleTextItem(text, frame);
            QFont font = label->font();
            font.setPixelSize(11);
            label->setFont(font);
            const QRectF box = label->boundingRect().adjusted(-3, -1, 3, 1);
            frame->setRect(box);
            frame->setPen(series.Marks().Frame ? QPen(Qt::black) : QPen(Qt::NoPen));
            frame->setBrush(series.Marks().Transparent ? QBrush(Qt::NoBrush) : QBrush(Qt::white));
            // Kept inside the plot so that no mark runs into the title or off
            // the chart's edge.
            auto inside = [&plot, &box](double x, double y) {
                return QPointF(
                    std::clamp(x, plot.left(), std::max(plot.left(), plot.right() - box.width())),
                    std::clamp(y, plot.top(), std::max(plot.top(), plot.bottom() - box.height())));
            };
            // Above the point; where a bar is there, beside the point to the
            // right or the left, else above the bars.
            const double above = at.y() - box.height() - 4;
            std::vector<QPointF> places = {inside(at.x() - box.width() / 2, above),
                                           inside(at.x() + 4, above),
                                           inside(at.x() - box.width() - 4, above)};
            double over_bars = above;
            for (const QRectF& bar : taken)
                if (bar.left() < at.x() + box.width() && bar.right() > at.x() - box.width())
                    over_bars = std::min(over_bars, bar.top() - box.height() - 4);
            places.push_back(inside(at.x() - box.width() / 2, over_bars));
            QPointF place = places.front();
            for (const QPointF& candidate : places) {
                if (free_at(QRectF(candidate, box.size()))) {
                    place = candidate;
                    break;
                }
            }
            frame->setPos(place.x() - box.left(), place.y() - box.top());
            frame->setZValue(100);
            taken.push_back(QRectF(place, box.size()));
            marks_.push_back(frame);
        }
    }
}

void TChartView::AxisRangeChanged(TAxisPlace place, double minimum, double maximum) {
    if (updating_) return;
    model_.Axis(place).zoom_ = std::make_pair(minimum, maximum);
    model_.Changed();
}

}  // namespace chart
