/*
 * Draws each graph toolbar icon at run time onto a transparent 22 x 22 pixmap with antialiasing,
 * choosing the shapes by kind. The shared grey outline pen is used for the printer, readings,
 * picture and workbook icons. A kind without a case returns the empty transparent picture.
 */
#include "app/windows/graph/graph_icons.h"

#include <QPainter>
#include <QPixmap>

namespace app {

QIcon GraphIcon(GraphIconKind kind) {
    QPixmap picture(22, 22);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPen outline(QColor(60, 60, 60), 1.2);
    switch (kind) {
        case GraphIconKind::Print:
            // A printer: the paper over the body.
            p.setPen(outline);
            p.setBrush(Qt::white);
            // The paper spans 6 to 16 on top, the body 2 to 20 below it, and a second white sheet
            // covers the body's lower edge from y 14 to 20.
            p.drawRect(QRectF(6, 2, 10, 8));
            p.setBrush(QColor(150, 150, 160));
            p.drawRoundedRect(QRectF(2, 9, 18, 8), 2, 2);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(6, 14, 10, 6));
            break;
        case GraphIconKind::Grid:
            p.setPen(QPen(QColor(90, 90, 90), 1));
            // Lines at 3, 7, 11, 15 and 19 in both directions give five by five lines spanning 2
            // to 20.
            for (int i = 3; i <= 19; i += 4) {
                p.drawLine(QPointF(i, 2), QPointF(i, 20));
                p.drawLine(QPointF(2, i), QPointF(20, i));
            }
            break;
        case GraphIconKind::ToleranceLines:
            p.setPen(QPen(QColor(0, 0, 160), 1.5));
            // A blue reading curve between two red limit lines at y 4 and 18.
            p.drawPolyline(QPolygonF({{2, 14}, {7, 9}, {11, 12}, {15, 7}, {20, 10}}));
            p.setPen(QPen(Qt::red, 2));
            p.drawLine(QPointF(2, 4), QPointF(20, 4));
            p.drawLine(QPointF(2, 18), QPointF(20, 18));
            break;
        case GraphIconKind::Readings:
            p.setPen(outline);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3, 2, 16, 18));
            p.setPen(QPen(QColor(0, 0, 160), 1.2));
            // The loop draws lines at y 6, 10 and 14; 18 is past 17, so there are three lines.
            for (int y = 6; y <= 17; y += 4) p.drawLine(QPointF(6, y), QPointF(16, y));
            break;
        case GraphIconKind::SavePicture:
            p.setPen(outline);
            p.setBrush(QColor(230, 240, 255));
            p.drawRect(QRectF(2, 3, 18, 16));
            p.setPen(QPen(QColor(200, 0, 0), 1.5));
            p.drawPolyline(QPolygonF({{4, 16}, {8, 10}, {12, 13}, {18, 6}}));
            break;
        case GraphIconKind::Histogram:
            p.setPen(QPen(Qt::black, 0.8));
            p.setBrush(QColor(0x80, 0xC0, 0x80));
            {
                // Five bars, each 3.6 wide, stand on y 20. Bar i starts at 2 + i × 3.6, so the
                // third bar starts at 9.2 and, 16 high, reaches y 4.
                const int heights[] = {5, 11, 16, 9, 4};
                for (int i = 0; i < 5; ++i)
                    p.drawRect(QRectF(2 + i * 3.6, 20 - heights[i], 3.6, heights[i]));
            }
            break;
        case GraphIconKind::Workbook:
            p.setPen(outline);
            p.setBrush(QColor(30, 120, 60));
            p.drawRoundedRect(QRectF(2, 2, 18, 18), 2, 2);
            p.setPen(QPen(Qt::white, 2));
            // A white cross on a green rounded tile.
            p.drawLine(QPointF(7, 7), QPointF(15, 15));
            p.drawLine(QPointF(15, 7), QPointF(7, 15));
            break;
    }
    return QIcon(picture);
}

}  // namespace app
