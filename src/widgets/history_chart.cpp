/*
 * Binds a QML item to ChartData and ChartPainter. Setters store the data object, the cursor time
 * and the style colours, emit their notify signal only on a real change, and schedule a repaint.
 * paint() and timeAt() pass the current size, data and style to the static painter functions.
 */
#include "history_chart.h"

#include <cmath>

HistoryChart::HistoryChart(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    m_style.font.setPixelSize(10);
}

void HistoryChart::setChart(ChartData *data)
{
    if (data == m_data)
        return;
    // Dropping every connection from the old data keeps its later changes from repainting this
    // item.
    if (m_data)
        disconnect(m_data, nullptr, this, nullptr);
    m_data = data;
    if (m_data)
        connect(m_data, &ChartData::changed, this, [this] { update(); });
    emit chartChanged();
    update();
}

void HistoryChart::setCursorTime(qreal time)
{
    // NaN never equals itself, so two unset cursors are compared explicitly; otherwise setting NaN
    // again would emit and repaint each time.
    const bool bothUnset = std::isnan(time) && std::isnan(m_cursorTime);
    if (bothUnset || time == m_cursorTime)
        return;
    m_cursorTime = time;
    emit cursorTimeChanged();
    update();
}

void HistoryChart::setStyleColor(QColor &field, const QColor &color)
{
    if (field == color)
        return;
    field = color;
    emit styleChanged();
    update();
}

void HistoryChart::setGridColor(const QColor &color)
{
    setStyleColor(m_style.grid, color);
}

void HistoryChart::setTextColor(const QColor &color)
{
    setStyleColor(m_style.text, color);
}

void HistoryChart::setMarkColor(const QColor &color)
{
    setStyleColor(m_style.mark, color);
}

void HistoryChart::setCursorColor(const QColor &color)
{
    setStyleColor(m_style.cursor, color);
}

qreal HistoryChart::timeAt(qreal x) const
{
    if (!m_data || m_data->isEmpty())
        return std::numeric_limits<qreal>::quiet_NaN();
    return ChartPainter::timeAt(x, size(), m_data->bounds(), m_style);
}

void HistoryChart::paint(QPainter *painter)
{
    if (m_data)
        ChartPainter::paint(*painter, size(), *m_data, m_style, m_cursorTime);
}
