/*
 * Maps chart data to pixels and paints it with QPainter. plotArea() cuts the axis margins from the
 * item size, toPixels() builds the affine map from data bounds into that area, and reduce() thins
 * each mapped segment per pixel column. paint() draws grid lines and tick texts, then the clipped
 * lines, event marks and the cursor, in that order, and timeAt() inverts the horizontal part of
 * the map. All methods are static and keep no state.
 */
#include "chart_painter.h"

#include <QFontMetricsF>
#include <cmath>

QRectF ChartPainter::plotArea(QSizeF size, const ChartStyle &style)
{
    // Sizes are clamped to 0, so an item smaller than its margins yields an empty plot, which
    // paint() skips.
    return QRectF(style.left, style.top, std::max<qreal>(0, size.width() - style.left - style.right),
                  std::max<qreal>(0, size.height() - style.top - style.bottom));
}

QTransform ChartPainter::toPixels(const QRectF &bounds, const QRectF &plot)
{
    // A zero or negative span is taken as 1 to avoid dividing by zero; data at a single time then
    // maps to the plot's left edge.
    const qreal width = bounds.width() > 0 ? bounds.width() : 1;
    const qreal height = bounds.height() > 0 ? bounds.height() : 1;
    const qreal sx = plot.width() / width;
    const qreal sy = -plot.height() / height; // values grow upwards
    // Example: times 0 to 1000 and values 10 to 30 drawn into a plot with left 48, top 6, width
    // 500 and height 200 give sx 0.5 and sy -10, so time 500 maps to x 298, value 10 to y 206 (the
    // bottom) and value 30 to y 6.
    return QTransform(sx, 0, 0, sy, plot.left() - bounds.left() * sx, plot.bottom() - bounds.top() * sy);
}

qreal ChartPainter::timeAt(qreal x, QSizeF size, const QRectF &bounds, const ChartStyle &style)
{
    const QRectF plot = plotArea(size, style);
    if (plot.width() <= 0)
        return bounds.left();
    // Pointer positions in the margins clamp to the ends of the span; with plot left 48 and width
    // 500, x 10 gives bounds.left() and x 298 the middle time.
    const qreal fraction = std::clamp((x - plot.left()) / plot.width(), 0.0, 1.0);
    return bounds.left() + fraction * bounds.width();
}

QPolygonF ChartPainter::reduce(const QPolygonF &segment, const QTransform &map)
{
    QPolygonF out;
    out.reserve(std::min<qsizetype>(segment.size(), 4096));
    qsizetype i = 0;
    while (i < segment.size()) {
        const QPointF first = map.map(segment.at(i));
        // Columns are whole pixels by floor: x 10.2 and 10.9 share column 10, and 11.0 starts the
        // next one.
        const qreal column = std::floor(first.x());
        QPointF lowest = first, highest = first, last = first;
        qsizetype lowestAt = i, highestAt = i;
        qsizetype j = i + 1;
        for (; j < segment.size(); ++j) {
            const QPointF p = map.map(segment.at(j));
            if (std::floor(p.x()) != column)
                break;
            last = p;
            // Pixels grow downwards: the lowest value has the largest y.
            if (p.y() > lowest.y()) {
                lowest = p;
                lowestAt = j;
            }
            if (p.y() < highest.y()) {
                highest = p;
                highestAt = j;
            }
        }
        out << first;
        if (j - i > 1) {
            // The extremes are added in the order they occurred, so the polyline still runs
            // forward in time; a point equal to the one just added is skipped, as when the last
            // point is also the highest.
            const bool lowestFirst = lowestAt < highestAt;
            for (const QPointF &p : {lowestFirst ? lowest : highest, lowestFirst ? highest : lowest, last}) {
                if (p != out.last())
                    out << p;
            }
        }
        i = j;
    }
    return out;
}

void ChartPainter::paint(QPainter &painter, QSizeF size, const ChartData &data, const ChartStyle &style,
                         qreal cursorTime)
{
    const QRectF plot = plotArea(size, style);
    if (plot.isEmpty())
        return;
    const QRectF bounds = data.bounds();
    const QTransform map = toPixels(bounds, plot);
    painter.save();
    painter.setFont(style.font);
    const QFontMetricsF metrics(style.font);

    // Grid lines are drawn unantialiased at rounded positions, so each stays one crisp pixel wide.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ChartTick &tick : data.valueTicks()) {
        const qreal y = std::round(map.map(QPointF(bounds.left(), tick.at)).y());
        painter.setPen(QPen(style.grid, 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(style.text);
        painter.drawText(QRectF(0, y - metrics.height() / 2, style.left - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, tick.text);
    }
    for (const ChartTick &tick : data.timeTicks()) {
        const qreal x = std::round(map.map(QPointF(tick.at, bounds.top())).x());
        painter.setPen(QPen(style.grid, 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(style.text);
        const qreal width = metrics.horizontalAdvance(tick.text) + 2;
        // The label is centred on its tick but kept inside the item, from x 0 to its right edge.
        const qreal left = std::clamp(x - width / 2, plot.left() - style.left, size.width() - width);
        painter.drawText(QRectF(left, plot.bottom() + 2, width, style.bottom - 2), Qt::AlignCenter,
                         tick.text);
    }

    // The clip is two pixels taller than the plot on each side, so lines at the lowest or highest
    // value are not cut in half.
    painter.setClipRect(plot.adjusted(0, -2, 0, 2));
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Lines are drawn with one-pixel pens, which the raster engine strokes on its fast path; a wider
    // pen costs some ten times more per line. A wider line is a few one-pixel passes side by side,
    // shifted diagonally so that flat and steep stretches both thicken.
    for (const ChartLine &line : data.lines()) {
        painter.setPen(QPen(line.color, 1));
        // Example: width 2.5 gives 3 passes at shifts -0.7, 0 and 0.7.
        const int passes = std::max(1, int(std::ceil(line.width)));
        for (const QPolygonF &segment : line.segments) {
            QPolygonF pixels = reduce(segment, map);
            const QRectF extent = pixels.boundingRect();
            if (extent.width() < 1.5 && extent.height() < 1.5) {
                // A stretch of readings narrower than a pixel (a short recording on a long span, or a
                // lone row between gaps) would be a single pixel: a dot makes it seen.
                const qreal radius = 1.5 + line.width / 2;
                painter.setBrush(line.color);
                painter.drawEllipse(extent.center(), radius, radius);
                painter.setBrush(Qt::NoBrush);
                continue;
            }
            for (int pass = 0; pass < passes; ++pass) {
                const qreal shift = (pass - (passes - 1) / 2.0) * 0.7;
                const QPolygonF shifted = pixels.translated(shift, shift);
                if (shifted.size() == 1)
                    painter.drawPoint(shifted.first());
                else
                    painter.drawPolyline(shifted);
            }
        }
    }
    painter.setClipping(false);

    // Event marks: small upright triangles standing on the time axis.
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.mark);
    for (const qreal at : data.marks()) {
        // The clip is off by now, so marks outside the time bounds are skipped rather than drawn
        // in the margins.
        if (at < bounds.left() || at > bounds.right())
            continue;
        const qreal x = map.map(QPointF(at, bounds.top())).x();
        const QPointF tip(x, plot.bottom() - 7);
        painter.drawPolygon(QPolygonF{tip, QPointF(x - 4, plot.bottom()), QPointF(x + 4, plot.bottom())});
    }

    // NaN fails isfinite, so an unset cursor draws nothing.
    if (std::isfinite(cursorTime) && cursorTime >= bounds.left() && cursorTime <= bounds.right()) {
        const qreal x = map.map(QPointF(cursorTime, bounds.top())).x();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(style.cursor, 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    painter.restore();
}
