#pragma once
// Fewer points that draw the same picture, for a series that gains points
// faster than a chart can draw them all (a live run of ten thousand
// readings on a plot a few hundred pixels wide). Positions are in pixels:
// a point's pixel is (x - origin.x()) * scale.x() and likewise for y.

#include <QList>
#include <QPointF>

namespace chart {

// A line: of each run of consecutive points that fall into one pixel
// column, the first, the lowest, the highest and the last, in their order.
// The line through them covers the same pixels of that column as the line
// through all of them, and it joins the next column at the same point.
QList<QPointF> LineByPixelColumn(const QList<QPointF>& points, QPointF origin, QPointF scale);

// Pointers (a marker at each point): the first point at each pixel; a
// later marker on the same pixel would draw the same square again.
QList<QPointF> PointersByPixel(const QList<QPointF>& points, QPointF origin, QPointF scale);

}  // namespace chart
