#include "widgets/blurred_circle.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Past three sigma less than 0.2 % of the colour is left.
constexpr qreal kReachInSigmas = 3;
// Stops across the edge band; a few per sigma keeps the piecewise-linear gradient visually smooth.
constexpr int kEdgeStops = 24;

// Share of a blurred straight edge's colour at `sigmas` standard deviations inside it.
qreal edgeCoverage(qreal sigmas)
{
    return 0.5 * std::erfc(-sigmas / std::numbers::sqrt2);
}

} // namespace

void fillBlurredCircle(QPainter &painter, QPointF centre, qreal radius, const QColor &color, qreal sigma)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    if (sigma <= 0 || radius <= 0) {
        painter.setBrush(color);
        painter.drawEllipse(centre, std::max(radius, 0.0), std::max(radius, 0.0));
        painter.restore();
        return;
    }

    const qreal reach = radius + kReachInSigmas * sigma;
    QRadialGradient gradient(centre, reach);
    auto addStop = [&](qreal distance) {
        QColor stop = color;
        stop.setAlphaF(static_cast<float>(color.alphaF() * edgeCoverage((radius - distance) / sigma)));
        gradient.setColorAt(distance / reach, stop);
    };
    const qreal bandStart = std::max(0.0, radius - kReachInSigmas * sigma);
    if (bandStart > 0)
        addStop(0);
    for (int i = 0; i <= kEdgeStops; ++i)
        addStop(bandStart + (reach - bandStart) * i / kEdgeStops);

    painter.setBrush(gradient);
    painter.drawEllipse(centre, reach, reach);
    painter.restore();
}
