#include "widgets/sphere_painter.h"

#include "widgets/blurred_circle.h"
#include "widgets/soc_band.h"
#include "widgets/wave_path.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace {

using std::numbers::pi;

constexpr qreal kGlowBlurs[] = {12, 8, 4};
constexpr qreal kGlowBaseOpacity = 0.08;
constexpr qreal kGlowFullExtraOpacity = 0.12;

constexpr QPointF kShadowOffset{0, 3};
constexpr qreal kShadowOpacity = 0.12;
constexpr qreal kShadowBlur = 6;

constexpr qreal kWaveAmplitudeOfRadius = 0.07;

constexpr int kMeridianCount = 5;
constexpr qreal kMeridianOpacity = 0.06;
constexpr qreal kMeridianWidthOfDiameter = 0.15;
// Below this width factor a meridian is a sliver at the rim and only flickers.
constexpr qreal kMeridianMinWidthFactor = 0.05;

QPainterPath circlePath(const SphereGeometry &sphere)
{
    QPainterPath path;
    path.addEllipse(sphere.centre, sphere.radius, sphere.radius);
    return path;
}

QColor whiteAt(qreal opacity)
{
    return withOpacity(Qt::white, opacity);
}

} // namespace

SphereGeometry SphereGeometry::forCanvas(QSizeF canvas)
{
    const qreal shorter = std::min(canvas.width(), canvas.height());
    return {QPointF(canvas.width() / 2, canvas.height() / 2),
            std::max(0.0, shorter / 2 - SpherePainter::padding)};
}

SpherePainter::SpherePainter(double soc, qreal phase)
    : m_soc(std::clamp(soc, 0.0, 100.0)), m_phase(phase), m_color(socBandColor(soc))
{}

bool SpherePainter::shouldRepaint(const SpherePainter &old) const
{
    return !(m_soc == old.m_soc) || !(m_phase == old.m_phase) || m_color != old.m_color;
}

qreal SpherePainter::fill() const
{
    return std::isnan(m_soc) ? 0.0 : m_soc / 100;
}

QColor SpherePainter::glowColor() const
{
    return withOpacity(m_color, fill() * kGlowFullExtraOpacity + kGlowBaseOpacity);
}

void SpherePainter::paint(QPainter &painter, QSizeF canvas) const
{
    const SphereGeometry sphere = SphereGeometry::forCanvas(canvas);
    if (sphere.radius <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    drawGlow(painter, sphere);
    drawSphere(painter, sphere);
    drawMoving(painter, sphere);
    drawHighlight(painter, sphere);
    painter.restore();
}

void SpherePainter::paint(QPainter &painter, QSizeF canvas, SphereLayerCache &layers) const
{
    if (SphereGeometry::forCanvas(canvas).radius <= 0)
        return;
    if (SphereLayerCache::canServe(painter))
        layers.paintFrame(*this, painter, canvas);
    else
        paint(painter, canvas);
}

void SpherePainter::drawGlow(QPainter &painter, const SphereGeometry &sphere) const
{
    const QColor glow = glowColor();
    for (const qreal blur : kGlowBlurs)
        fillBlurredCircle(painter, sphere.centre, sphere.radius + blur, glow, blur);
}

void SpherePainter::drawSphere(QPainter &painter, const SphereGeometry &sphere) const
{
    const qreal r = sphere.radius;
    fillBlurredCircle(painter, sphere.centre + kShadowOffset, r, withOpacity(Qt::black, kShadowOpacity),
                      kShadowBlur);

    // Lit from the upper left: the gradient's centre sits off-centre and reaches past the far edge.
    QRadialGradient body(sphere.centre + QPointF(-0.3 * r, -0.4 * r), 1.2 * 2 * r);
    body.setColorAt(0, withOpacity(m_color, 0.3));
    body.setColorAt(0.5, withOpacity(m_color, 0.1));
    body.setColorAt(1, withOpacity(m_color, 0.02));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(sphere.centre, r, r);
    painter.restore();
}

void SpherePainter::drawWater(QPainter &painter, const SphereGeometry &sphere) const
{
    painter.save();
    painter.setClipPath(circlePath(sphere));
    fillWater(painter, sphere);
    painter.restore();
}

void SpherePainter::drawRotatingLines(QPainter &painter, const SphereGeometry &sphere) const
{
    painter.save();
    painter.setClipPath(circlePath(sphere));
    strokeMeridians(painter, sphere);
    painter.restore();
}

// Rasterising the clip costs about as much as a wave layer, so both layers share one.
void SpherePainter::drawMoving(QPainter &painter, const SphereGeometry &sphere) const
{
    painter.save();
    painter.setClipPath(circlePath(sphere));
    fillWater(painter, sphere);
    strokeMeridians(painter, sphere);
    painter.restore();
}

void SpherePainter::fillWater(QPainter &painter, const SphereGeometry &sphere) const
{
    const qreal r = sphere.radius;
    const qreal side = 2 * r;
    const qreal level = side * (1 - fill());
    const qreal amplitude = kWaveAmplitudeOfRadius * r;

    painter.save();
    painter.translate(sphere.centre - QPointF(r, r));
    painter.setPen(Qt::NoPen);
    for (const WaveLayer &layer : waveLayers) {
        painter.setBrush(waveLayerColor(layer, m_color));
        painter.drawPath(wavePath({
            .side = side,
            .level = level,
            .amplitude = amplitude * layer.ampK,
            .theta = pi * layer.phOff + m_phase,
            .f1 = layer.f1,
            .f2 = layer.f2,
            .pm = layer.pm,
        }));
    }
    painter.restore();
}

void SpherePainter::strokeMeridians(QPainter &painter, const SphereGeometry &sphere) const
{
    painter.save();
    painter.setPen(QPen(whiteAt(kMeridianOpacity), 1));
    painter.setBrush(Qt::NoBrush);
    for (const QRectF &rect : meridianRects(m_phase, sphere))
        painter.drawEllipse(rect);
    painter.restore();
}

void SpherePainter::drawHighlight(QPainter &painter, const SphereGeometry &sphere) const
{
    for (int step = 0; step < 3; ++step)
        drawHighlightStep(painter, sphere, step);
}

void SpherePainter::drawHighlightStep(QPainter &painter, const SphereGeometry &sphere, int step) const
{
    const qreal r = sphere.radius;
    painter.save();
    painter.setPen(Qt::NoPen);
    if (step == 0) {
        const QPointF spot = sphere.centre + QPointF(-0.25 * r, -0.3 * r);
        QRadialGradient gloss(spot, 0.35 * r);
        gloss.setColorAt(0, whiteAt(0.35));
        gloss.setColorAt(1, whiteAt(0));
        painter.setBrush(gloss);
        painter.drawEllipse(spot, 0.35 * r / 2, 0.6 * r / 2);
    } else if (step == 1) {
        // Transparent white, not transparent black, so the ramp towards the rim does not go grey.
        QRadialGradient rim(sphere.centre, r);
        rim.setColorAt(0, whiteAt(0));
        rim.setColorAt(0.88, whiteAt(0));
        rim.setColorAt(1, whiteAt(0.1));
        painter.setBrush(rim);
        painter.drawEllipse(sphere.centre, r, r);
    } else {
        // Drawn through an image, the rim line comes out one step off on some of its pixels, so it is
        // always drawn directly.
        painter.setPen(QPen(withOpacity(m_color, 0.15), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(sphere.centre, r, r);
    }
    painter.restore();
}

bool SphereLayerCache::canServe(const QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    return engine && engine->type() == QPaintEngine::Raster && painter.device() && !painter.hasClipping() &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1 &&
           painter.worldTransform().type() <= QTransform::TxScale;
}

void SphereLayerCache::paintFrame(const SpherePainter &sphere, QPainter &painter, QSizeF canvas)
{
    const QPaintDevice &device = *painter.device();
    const Key key{
        .band = sphere.m_color,
        .glow = sphere.glowColor(),
        .canvas = canvas,
        .devicePixels = QSize(device.width(), device.height()),
        .devicePixelRatio = device.devicePixelRatio(),
        .transform = painter.worldTransform(),
        .hints = int(painter.renderHints() | QPainter::Antialiasing),
    };
    // Qt's raster engine hands the spans of every larger fill to the global thread pool in pieces and
    // waits for them, unless it already runs on one of the pool's threads. For a canvas this small the
    // hand-overs (some 35 a frame) cost more than the filling, so the frame is put together on a pool
    // thread as a whole, or here when the pool has no thread free. The semaphore belongs to the task
    // until the pool deletes it.
    QThreadPool *pool = QThreadPool::globalInstance();
    const auto done = std::make_shared<QSemaphore>();
    if (!pool->contains(QThread::currentThread()) && pool->tryStart([this, &sphere, &key, done] {
            composeFrame(sphere, key);
            done->release();
        }))
        done->acquire();
    else
        composeFrame(sphere, key);
    // The canvas is clear, so the frame is copied rather than blended over it.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    drawImage(painter, m_frame);
    painter.restore();
}

void SphereLayerCache::composeFrame(const SpherePainter &sphere, const Key &key)
{
    if (!(key == m_key) || m_below.isNull())
        paintLayers(sphere, key);
    const SphereGeometry geometry = SphereGeometry::forCanvas(key.canvas);
    // Drawn over a cleared frame the layer below comes out as itself, so its bytes are copied instead.
    ensureImage(m_frame, key);
    std::memcpy(m_frame.bits(), m_below.constBits(), size_t(m_below.sizeInBytes()));
    QPainter frame(&m_frame);
    frame.setRenderHints(QPainter::RenderHints(key.hints));
    frame.setWorldTransform(key.transform);
    sphere.drawMoving(frame, geometry);
    // The highlights lie on the sphere; the rest of their layers would only pass transparent pixels.
    const QRect box = sphereBox(geometry, key, m_frame);
    for (const QImage &image : m_above)
        drawImage(frame, image, box);
    sphere.drawHighlightStep(frame, geometry, 2);
}

void SphereLayerCache::paintLayers(const SpherePainter &sphere, const Key &key)
{
    m_key = key;
    ++m_paints;
    const SphereGeometry geometry = SphereGeometry::forCanvas(key.canvas);
    QPainter layer;
    beginImage(m_below, layer, key);
    sphere.drawGlow(layer, geometry);
    sphere.drawSphere(layer, geometry);
    layer.end();
    for (int step = 0; step < 2; ++step) {
        beginImage(m_above[step], layer, key);
        sphere.drawHighlightStep(layer, geometry, step);
        layer.end();
    }
}

// Each image matches the device pixel for pixel, so every span and gradient sample falls where it would
// on the device.
void SphereLayerCache::ensureImage(QImage &image, const Key &key)
{
    if (image.size() != key.devicePixels || image.devicePixelRatio() != key.devicePixelRatio) {
        image = QImage(key.devicePixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(key.devicePixelRatio);
    }
}

void SphereLayerCache::beginImage(QImage &image, QPainter &painter, const Key &key)
{
    ensureImage(image, key);
    image.fill(Qt::transparent);
    painter.begin(&image);
    painter.setRenderHints(QPainter::RenderHints(key.hints));
    painter.setWorldTransform(key.transform);
}

void SphereLayerCache::drawImage(QPainter &painter, const QImage &image, const QRect &pixels)
{
    painter.save();
    painter.resetTransform();
    // Pixel for pixel there is nothing to smooth, and with the hint set the raster engine blends the
    // image span by span, handing them to the thread pool as above.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (pixels.isNull()) {
        painter.drawImage(QPointF(0, 0), image);
    } else {
        const qreal ratio = image.devicePixelRatio();
        painter.drawImage(QRectF(QPointF(pixels.topLeft()) / ratio, QSizeF(pixels.size()) / ratio), image,
                          QRectF(pixels));
    }
    painter.restore();
}

QRect SphereLayerCache::sphereBox(const SphereGeometry &geometry, const Key &key, const QImage &frame)
{
    const qreal reach = geometry.radius + 2;
    const QRectF logical(geometry.centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
    const QTransform toPixels =
        key.transform * QTransform::fromScale(key.devicePixelRatio, key.devicePixelRatio);
    return toPixels.mapRect(logical).toAlignedRect().adjusted(-1, -1, 1, 1) & frame.rect();
}

QList<QRectF> meridianRects(qreal phase, const SphereGeometry &sphere)
{
    const qreal r = sphere.radius;
    if (!std::isfinite(phase) || r <= 0)
        return {};

    QList<QRectF> rects;
    const qreal turn = phase / (2 * pi);
    for (int i = 0; i < kMeridianCount; ++i) {
        const qreal position = qreal(i) / kMeridianCount + turn;
        const qreal offset = (position - std::floor(position) - 0.5) * 2 * r;
        const qreal widthFactor = std::sqrt(std::max(0.0, 1 - (offset / r) * (offset / r)));
        if (widthFactor < kMeridianMinWidthFactor)
            continue;
        QRectF rect(0, 0, 2 * r * kMeridianWidthOfDiameter * widthFactor, 2 * r);
        rect.moveCenter(sphere.centre + QPointF(offset, 0));
        rects.append(rect);
    }
    return rects;
}
