#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

class QPainter;
class SphereLayerCache;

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
    // The same frame on a canvas cleared to transparent, put together by `layers` from the layers that do
    // not move (painted into it first when it holds another colour, charge or geometry). Where `layers`
    // cannot stand in, see SphereLayerCache::canServe(), this is the plain paint().
    void paint(QPainter &painter, QSizeF canvas, SphereLayerCache &layers) const;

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
    friend class SphereLayerCache;

    // Share of the sphere under water, 0 for a not-a-number charge.
    qreal fill() const;
    QColor glowColor() const;
    // Water and meridians under one clip to the sphere.
    void drawMoving(QPainter &painter, const SphereGeometry &sphere) const;
    // The bodies of drawWater() and drawRotatingLines(), for a painter already clipped to the sphere.
    void fillWater(QPainter &painter, const SphereGeometry &sphere) const;
    void strokeMeridians(QPainter &painter, const SphereGeometry &sphere) const;
    // The three steps of drawHighlight(): gloss, rim shading and rim line, `step` 0 to 2.
    void drawHighlightStep(QPainter &painter, const SphereGeometry &sphere, int step) const;

    double m_soc;
    qreal m_phase;
    QColor m_color;
};

// Pixels of the layers that stay put while the water moves, for one gauge to keep between frames: the
// halo, shadow and body below the water as one image, the gloss and the rim shading above it as one image
// each, and the frame put together from them. Painting a fill alone onto a transparent image and drawing
// that image 1:1 gives the bytes painting it directly would give (source-over of the same premultiplied
// colour at the same coverage), so the frame comes out unchanged on a canvas cleared to transparent. The
// two above the water are kept apart because composing them first would round differently; the ones
// below go onto the transparent frame first, where composing first changes nothing.
class SphereLayerCache
{
public:
    // True when `painter` is in a state the cached images reproduce exactly: the raster engine, no clip,
    // source-over at full opacity and no more than a scale.
    static bool canServe(const QPainter &painter);

    // Puts `sphere`'s frame together in an image matching the painter's device and draws it there. The
    // still layers are painted again first when the colour or charge or the painter's device, transform
    // or hints differ from what they were painted for.
    void paintFrame(const SpherePainter &sphere, QPainter &painter, QSizeF canvas);

    // How many times the still layers were painted.
    int paints() const { return m_paints; }

private:
    struct Key
    {
        QColor band;
        QColor glow;
        QSizeF canvas;
        QSize devicePixels;
        qreal devicePixelRatio = 0;
        QTransform transform;
        int hints = 0;
        bool operator==(const Key &) const = default;
    };

    void paintLayers(const SpherePainter &sphere, const Key &key);
    void composeFrame(const SpherePainter &sphere, const Key &key);
    // Makes `image` anew at the key's device size when it has another.
    static void ensureImage(QImage &image, const Key &key);
    // Clears `image` and begins `painter` on it set up as the device's painter was.
    static void beginImage(QImage &image, QPainter &painter, const Key &key);
    static void drawImage(QPainter &painter, const QImage &image, const QRect &pixels = {});
    // The device pixels the sphere covers in the frame, with a margin of transparent ones.
    static QRect sphereBox(const SphereGeometry &geometry, const Key &key, const QImage &frame);

    Key m_key;
    QImage m_below;
    QImage m_above[2];
    QImage m_frame;
    int m_paints = 0;
};

// Bounding boxes of the meridian ellipses visible at `phase`: five lines spaced 2r/5 apart that sweep
// from the left edge to the right once per turn of the phase; those too close to the edge are left out.
QList<QRectF> meridianRects(qreal phase, const SphereGeometry &sphere);
