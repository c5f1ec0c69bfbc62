#pragma once

#include "widgets/chart_painter.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include <limits>

// A time chart drawn from a view model's ChartData. It repaints when the data or the pointed time
// change; the lines are precomputed elsewhere, this item only maps them to its size.
class HistoryChart : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChartData *chart READ chart WRITE setChart NOTIFY chartChanged FINAL)
    // The pointed time in the data's units; NaN draws no cursor.
    Q_PROPERTY(qreal cursorTime READ cursorTime WRITE setCursorTime NOTIFY cursorTimeChanged FINAL)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor markColor READ markColor WRITE setMarkColor NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor cursorColor READ cursorColor WRITE setCursorColor NOTIFY styleChanged FINAL)

public:
    explicit HistoryChart(QQuickItem *parent = nullptr);

    ChartData *chart() const { return m_data; }
    void setChart(ChartData *data);
    qreal cursorTime() const { return m_cursorTime; }
    void setCursorTime(qreal time);
    QColor gridColor() const { return m_style.grid; }
    void setGridColor(const QColor &color);
    QColor textColor() const { return m_style.text; }
    void setTextColor(const QColor &color);
    QColor markColor() const { return m_style.mark; }
    void setMarkColor(const QColor &color);
    QColor cursorColor() const { return m_style.cursor; }
    void setCursorColor(const QColor &color);

    // The time under the item's x coordinate, NaN without data.
    Q_INVOKABLE qreal timeAt(qreal x) const;

    void paint(QPainter *painter) override;

signals:
    void chartChanged();
    void cursorTimeChanged();
    void styleChanged();

private:
    void setStyleColor(QColor &field, const QColor &color);

    QPointer<ChartData> m_data;
    qreal m_cursorTime = std::numeric_limits<qreal>::quiet_NaN();
    ChartStyle m_style;
};
