/*
 * Holds a chart's precomputed lines, data bounds, axis ticks and event marks, all replaced
 * together by set() with a single change signal; isEmpty() and legend() derive QML properties from
 * the stored lines.
 */
#include "chart_data.h"

#include <QVariantMap>

void ChartData::set(QList<ChartLine> lines, QRectF bounds, QList<ChartTick> valueTicks,
                    QList<ChartTick> timeTicks, QList<qreal> marks)
{
    m_lines = std::move(lines);
    m_bounds = bounds;
    m_valueTicks = std::move(valueTicks);
    m_timeTicks = std::move(timeTicks);
    m_marks = std::move(marks);
    emit changed();
}

bool ChartData::isEmpty() const
{
    // No lines, or lines whose segments are all empty, count as empty.
    for (const ChartLine &line : m_lines) {
        for (const QPolygonF &segment : line.segments) {
            if (!segment.isEmpty())
                return false;
        }
    }
    return true;
}

QVariantList ChartData::legend() const
{
    QVariantList entries;
    QStringList named;
    for (const ChartLine &line : m_lines) {
        // Unnamed lines are left out, and a repeated name keeps the colour of its first line.
        if (line.name.isEmpty() || named.contains(line.name))
            continue;
        named.append(line.name);
        entries.append(
            QVariantMap{{QStringLiteral("text"), line.name}, {QStringLiteral("color"), line.color}});
    }
    return entries;
}
