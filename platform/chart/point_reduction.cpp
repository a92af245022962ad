/*
 * Thins a series of points before it is drawn. LineByPixelColumn walks the points in order and
 * keeps at most four indices for each run of consecutive points that share a pixel column.
 * PointersByPixel keeps only the first point to reach each rounded pixel. Both map coordinates
 * through Pixel, which clamps values far off the plot so the integer cast cannot overflow.
 */
#include "platform/chart/point_reduction.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace chart {

namespace {

// The pixel of a coordinate, kept in range for a point far off the plot.
std::int64_t Pixel(double value, double origin, double scale, bool round) {
    const double pixel = (value - origin) * scale;
    constexpr double kFar = 1e15;
    // The negated comparisons also catch NaN: a NaN pixel maps to -1e15, so all NaN points share
    // one column or pixel.
    if (!(pixel > -kFar)) return static_cast<std::int64_t>(-kFar);
    if (!(pixel < kFar)) return static_cast<std::int64_t>(kFar);
    // Columns use floor, so 0.0 up to 0.999 all fall in column 0 and -0.5 falls in column -1;
    // pointers use round.
    return static_cast<std::int64_t>(round ? std::round(pixel) : std::floor(pixel));
}

}  // namespace

QList<QPointF> LineByPixelColumn(const QList<QPointF>& points, QPointF origin, QPointF scale) {
    QList<QPointF> kept;
    kept.reserve(std::min<qsizetype>(points.size(), 4096));
    qsizetype first = 0;
    qsizetype lowest = 0;
    qsizetype highest = 0;
    std::int64_t column = std::numeric_limits<std::int64_t>::min();
    auto keep_run = [&](qsizetype last) {
        // Sorting restores drawing order. Repeated indices are kept once, so a one-point run gives
        // one point and any run gives one to four.
        qsizetype picked[] = {first, lowest, highest, last};
        std::sort(std::begin(picked), std::end(picked));
        for (qsizetype i = 0; i < 4; ++i) {
            if (i == 0 || picked[i] != picked[i - 1]) kept.append(points[picked[i]]);
        }
    };
    for (qsizetype i = 0; i < points.size(); ++i) {
        const std::int64_t here = Pixel(points[i].x(), origin.x(), scale.x(), false);
        // Columns are compared only with the previous point, so a series that comes back to an
        // earlier column starts a new run there.
        if (i == 0 || here != column) {
            if (i > 0) keep_run(i - 1);
            column = here;
            first = lowest = highest = i;
            continue;
        }
        if (points[i].y() < points[lowest].y()) lowest = i;
        if (points[i].y() > points[highest].y()) highest = i;
    }
    // The last run has no later column to close it.
    if (!points.isEmpty()) keep_run(points.size() - 1);
    return kept;
}

QList<QPointF> PointersByPixel(const QList<QPointF>& points, QPointF origin, QPointF scale) {
    QList<QPointF> kept;
    // Keyed by the rounded pixel pair: the first point on a pixel wins, and later ones are dropped
    // whatever their exact coordinates.
    QHash<QPair<qint64, qint64>, bool> seen;
    seen.reserve(std::min<qsizetype>(points.size(), 1 << 16));
    for (const QPointF& point : points) {
        const QPair<qint64, qint64> pixel(Pixel(point.x(), origin.x(), scale.x(), true),
                                          Pixel(point.y(), origin.y(), scale.y(), true));
        if (seen.contains(pixel)) continue;
        seen.insert(pixel, true);
        kept.append(point);
    }
    return kept;
}

}  // namespace chart
