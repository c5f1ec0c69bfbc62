#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

// Where the sphere sits on a canvas: centred, `SpherePainter::padding` in from the nearer edge.
struct SphereGeometry
{
    QPointF centre;
    qreal radius = 0;

    static SphereGeometry forCanvas(QSizeF canvas);
};

// One frame of the gauge's sphere: the charge clamped to 0..100, the animation phase in radians and the
// band colour. A new one is made for every frame; nothing carries over between frames.
class SpherePainter
{
public:
    static constexpr qreal padding = 12;

    SpherePainter(double soc, qreal phase);

    double soc() const { return m_soc; }
    qreal phase() const { return m_phase; }
    QColor color() const { return m_color; }

    // Halo, shadow and body, water, meridians, highlight and rim, in that order.
    void paint(QPainter &painter, QSizeF canvas) const;

    // True when this frame would look different from `old`. A not-a-number never equals anything, so it
    // always repaints.
    bool shouldRepaint(const SpherePainter &old) const;

    // The steps of paint(), public so each layer can be looked at alone.
    void drawGlow(QPainter &painter, const SphereGeometry &sphere) const;
    void drawSphere(QPainter &painter, const SphereGeometry &sphere) const;
    void drawWater(QPainter &painter, const SphereGeometry &sphere) const;
    void drawRotatingLines(QPainter &painter, const SphereGeometry &sphere) const;
    void drawHighlight(QPainter &painter, const SphereGeometry &sphere) const;

private:
    // Share of the sphere under water, 0 for a not-a-number charge.
    qreal fill() const;

    double m_soc;
    qreal m_phase;
    QColor m_color;
};

// Bounding boxes of the meridian ellipses visible at `phase`: five lines spaced 2r/5 apart that sweep
// from the left edge to the right once per turn of the phase; those too close to the edge are left out.
QList<QRectF> meridianRects(qreal phase, const SphereGeometry &sphere);
