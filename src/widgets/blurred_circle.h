#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

// Fills a circle as if its edge were blurred by a Gaussian of `sigma` logical pixels. QPainter has no blur
// mask, so this is a radial gradient whose alpha follows the normal CDF across the edge: the profile a
// straight edge gets from that blur, close enough for circles much larger than sigma.
void fillBlurredCircle(QPainter &painter, QPointF centre, qreal radius, const QColor &color, qreal sigma);
