#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// One line of a chart in data units (x: milliseconds since the epoch, y: the value). Each segment is
// drawn as its own polyline, so a stretch without readings leaves a gap instead of a straight jump.
struct ChartLine
{
    QList<QPolygonF> segments;
    QColor color;
    qreal width = 1;   // pixels; wider lines are drawn as side-by-side passes
    QString name = {}; // its legend entry; lines without one are not listed (several may share one)
};

// A labelled tick of an axis, in data units.
struct ChartTick
{
    qreal at = 0;
    QString text;
};

// What a chart draws, made by a view model: the lines, the window of data they are drawn in, the axis
// ticks and the times of events (marked on the time axis). The chart item only maps and paints it.
class ChartData : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a view model")
    Q_PROPERTY(bool empty READ isEmpty NOTIFY changed FINAL)
    // The named lines, each name once in drawing order: a list of {text, color}.
    Q_PROPERTY(QVariantList legend READ legend NOTIFY changed FINAL)

public:
    using QObject::QObject;

    // `bounds`: left/right the time span, top the lowest value and bottom the highest (data
    // coordinates, y growing upwards on screen).
    void set(QList<ChartLine> lines, QRectF bounds, QList<ChartTick> valueTicks, QList<ChartTick> timeTicks,
             QList<qreal> marks);

    bool isEmpty() const;
    QVariantList legend() const;
    const QList<ChartLine> &lines() const { return m_lines; }
    QRectF bounds() const { return m_bounds; }
    const QList<ChartTick> &valueTicks() const { return m_valueTicks; }
    const QList<ChartTick> &timeTicks() const { return m_timeTicks; }
    const QList<qreal> &marks() const { return m_marks; }

signals:
    void changed();

private:
    QList<ChartLine> m_lines;
    QRectF m_bounds;
    QList<ChartTick> m_valueTicks;
    QList<ChartTick> m_timeTicks;
    QList<qreal> m_marks;
};
