#include "widgets/chart_painter.h"

#include <QImage>
#include <QTest>
#include <cmath>

namespace {

// A 200 x 100 canvas whose plot is its whole area, with data 0..100 in time and 0..10 in value: one
// unit of time is 2 px, one unit of value 10 px.
const QSizeF kSize(200, 100);
const QRectF kBounds(0, 0, 100, 10);
const QColor kLine(0, 0, 255);

ChartStyle bareStyle()
{
    ChartStyle style;
    style.left = style.right = style.top = style.bottom = 0;
    style.mark = QColor(255, 0, 0);
    style.cursor = QColor(0, 200, 0);
    return style;
}

QImage draw(const ChartData &data, qreal cursorTime = std::nan(""))
{
    QImage image(kSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    ChartPainter::paint(painter, kSize, data, bareStyle(), cursorTime);
    painter.end();
    return image;
}

bool isBlue(QRgb pixel)
{
    return qBlue(pixel) > 200 && qRed(pixel) < 120 && qGreen(pixel) < 120;
}

// Rows of column x that the line covers.
QList<int> blueRows(const QImage &image, int x)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (isBlue(image.pixel(x, y)))
            rows << y;
    }
    return rows;
}

} // namespace

class TstHistoryChartPainter : public QObject
{
    Q_OBJECT

private slots:
    void valuesMapUpwardsAndGapsStayEmpty()
    {
        ChartData data;
        // Value 2 over time 0..40, a gap, value 8 over time 60..100.
        data.set({ChartLine{{QPolygonF{{0, 2}, {40, 2}}, QPolygonF{{60, 8}, {100, 8}}}, kLine, 2}}, kBounds,
                 {}, {}, {});
        const QImage image = draw(data);
        // Value 2 is 20 px above the bottom, value 8 is 80 px above it.
        QVERIFY(blueRows(image, 40).contains(80));
        QVERIFY(blueRows(image, 160).contains(20));
        QVERIFY2(blueRows(image, 100).isEmpty(), "the gap between the segments is left empty");
    }

    void stretchesNarrowerThanAPixelStillShow()
    {
        // Two short recordings far apart on a long span: a lone reading, and ten within one pixel.
        QPolygonF narrow;
        for (int i = 0; i < 10; ++i)
            narrow << QPointF(80 + i * 0.01, 5);
        ChartData data;
        data.set({ChartLine{{QPolygonF{{20, 5}}, narrow}, kLine, 1}}, kBounds, {}, {}, {});
        const QImage image = draw(data);
        for (const int x : {40, 160}) {
            QVERIFY2(blueRows(image, x).size() >= 2, qPrintable(QString::number(x)));
            QVERIFY(!blueRows(image, x + 1).isEmpty());
        }
    }

    void aLongLineKeepsItsPeaksWithFewPoints()
    {
        QPolygonF segment;
        for (int i = 0; i < 100000; ++i)
            segment << QPointF(i * 0.001, 5);
        segment[54321].setY(9.5); // one reading's spike
        segment[76543].setY(0.5); // and one's dip
        const QTransform map = ChartPainter::toPixels(kBounds, QRectF(QPointF(0, 0), kSize));
        const QPolygonF reduced = ChartPainter::reduce(segment, map);
        QVERIFY2(reduced.size() <= 4 * 200, qPrintable(QString::number(reduced.size())));
        qreal top = kSize.height(), bottom = 0;
        for (const QPointF &p : reduced) {
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        QCOMPARE(top, 5.0);     // 9.5
        QCOMPARE(bottom, 95.0); // 0.5

        ChartData data;
        data.set({ChartLine{{segment}, kLine, 1}}, kBounds, {}, {}, {});
        const QImage image = draw(data);
        const int spikeColumn = int(std::floor(54.321 * 2));
        QVERIFY(!blueRows(image, spikeColumn).isEmpty() && blueRows(image, spikeColumn).first() <= 6);
    }

    void eventsAndThePointedTimeAreMarked()
    {
        ChartData data;
        data.set({}, kBounds, {}, {}, {25.0, 150.0 /* outside the span: not drawn */});
        const QImage image = draw(data, 75);
        // A mark stands on the time axis at time 25 (x = 50).
        const QRgb mark = image.pixel(50, 97);
        QVERIFY(qRed(mark) > 200 && qGreen(mark) < 80);
        QCOMPARE(image.pixel(50, 80), qRgb(255, 255, 255));
        // The pointed time is a line over the whole height at x = 150.
        for (const int y : {2, 50, 97}) {
            const QRgb cursor = image.pixel(150, y);
            QVERIFY(qGreen(cursor) > 150 && qRed(cursor) < 80);
        }
        // Pointing with no data behind, or outside the span, draws nothing.
        QCOMPARE(draw(data, 500).pixel(150, 50), qRgb(255, 255, 255));
    }

    void pixelsMapBackToTimes()
    {
        ChartStyle style = bareStyle();
        style.left = 40;
        // The plot runs from x = 40 to 192 (right margin 8 by default is 0 here).
        const QSizeF size(200, 100);
        QCOMPARE(ChartPainter::timeAt(40, size, kBounds, style), 0.0);
        QCOMPARE(ChartPainter::timeAt(200, size, kBounds, style), 100.0);
        QCOMPARE(ChartPainter::timeAt(120, size, kBounds, style), 50.0);
        QCOMPARE(ChartPainter::timeAt(0, size, kBounds, style), 0.0); // clamped
    }
};

QTEST_MAIN(TstHistoryChartPainter)
#include "tst_history_chart_painter.moc"
