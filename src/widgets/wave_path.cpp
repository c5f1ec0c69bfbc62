/*
 * Builds the water for one wave layer: waveLayerColor sets the band colour's alpha, and wavePath
 * samples a three-term surface across the square, then closes it along the bottom.
 */
#include "widgets/wave_path.h"

#include <cmath>
#include <numbers>

QColor waveLayerColor(const WaveLayer &layer, QColor band)
{
    band.setAlpha(static_cast<int>(std::lround(layer.alpha * 255)));
    return band;
}

QPainterPath wavePath(const WaveShape &shape)
{
    // The negated test also turns away a not-a-number side.
    if (!(shape.side > 0))
        return {};

    using std::numbers::pi;
    const qreal a = shape.amplitude;
    const qreal half = shape.side / 2;
    QPainterPath path(QPointF(0, shape.level));
    for (int i = 0; i * waveStep <= shape.side; ++i) {
        const qreal x = i * waveStep;
        // t runs 0 to 2 across the square, so f1 = 2 gives two full sine periods.
        const qreal t = x / half;
        const qreal y = shape.level + a * std::sin(t * shape.f1 * pi + shape.theta) +
                        0.5 * a * std::cos(t * shape.f2 * pi + shape.pm * shape.theta) +
                        0.15 * a * std::sin(t * 5 * pi + 2.3 * shape.theta);
        path.lineTo(x, y);
    }
    // Down the right edge and back along the bottom at y = side, so everything below the surface
    // is filled.
    path.lineTo(shape.side, shape.side);
    path.lineTo(0, shape.side);
    path.closeSubpath();
    return path;
}
