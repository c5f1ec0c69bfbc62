#pragma once

#include "widgets/chart_data.h"

#include <QFont>
#include <QPainter>
#include <QTransform>

// Colours and room for the axis texts around the plot.
struct ChartStyle
{
    QColor grid = QColor(0, 0, 0, 30);
    QColor text = QColor(0x75, 0x75, 0x75);
    QColor mark = QColor(0xE6, 0x51, 0x00);
    QColor cursor = QColor(0, 0, 0, 120);
    QFont font;
    qreal left = 48;   // value texts
    qreal bottom = 18; // time texts
    qreal top = 6;
    qreal right = 8;
};

// Draws a ChartData into a rectangle of a given size: grid lines and texts at the ticks, the lines,
// event marks along the time axis and the pointed time as a vertical line.
class ChartPainter
{
public:
    static QRectF plotArea(QSizeF size, const ChartStyle &style);
    // Data coordinates to pixels, for data `bounds` drawn into `plot`.
    static QTransform toPixels(const QRectF &bounds, const QRectF &plot);
    // The time shown at pixel column `x` (clamped to the data bounds).
    static qreal timeAt(qreal x, QSizeF size, const QRectF &bounds, const ChartStyle &style);

    // A data segment as a pixel polyline. Points falling in one pixel column are reduced to the first,
    // lowest, highest and last of them, so a line costs a few points per column whatever its length,
    // and its drawn shape (every peak included) does not change.
    static QPolygonF reduce(const QPolygonF &segment, const QTransform &map);

    // `cursorTime` is NaN when nothing is pointed at.
    static void paint(QPainter &painter, QSizeF size, const ChartData &data, const ChartStyle &style,
                      qreal cursorTime);
};
