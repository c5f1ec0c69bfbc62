#include "widgets/soc_wave.h"

#include "widgets/soc_band.h"

#include <QPaintDevice>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr qreal kPointsPerInch = 72;

bool sameValue(qreal a, qreal b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

SocWave::SocWave(QQuickItem *parent)
    : QQuickPaintedItem(parent), m_sphere(m_soc, m_phase), m_text(socText(m_soc)),
      m_textColor(socTextColor(m_soc))
{
    setAntialiasing(true);
    updateImplicitSize();
    // Constructed straight into a window's item tree, itemChange() ran before this class existed.
    if (window())
        startClock();
}

void SocWave::setSoc(qreal soc)
{
    if (sameValue(soc, m_soc))
        return;
    m_soc = soc;
    // The text depends on the raw value only, so it is rebuilt here and not on every frame.
    const QString text = socText(soc);
    const QColor textColor = socTextColor(soc);
    const bool labelChanged = text != m_text || textColor != m_textColor;
    m_text = text;
    m_textColor = textColor;
    repaintIfChanged(labelChanged);
    emit socChanged();
}

void SocWave::setGaugeSize(qreal size)
{
    if (sameValue(size, m_size))
        return;
    m_size = size;
    updateImplicitSize();
    update();
    emit gaugeSizeChanged();
}

void SocWave::setGlowMargin(qreal margin)
{
    margin = std::max<qreal>(0, margin);
    if (sameValue(margin, m_glowMargin))
        return;
    m_glowMargin = margin;
    updateImplicitSize();
    update();
    emit glowMarginChanged();
}

void SocWave::updateImplicitSize()
{
    const qreal extent = extentPerSize * m_size + 2 * m_glowMargin;
    setImplicitSize(extent, extent);
}

void SocWave::setPhase(qreal phase)
{
    if (sameValue(phase, m_phase))
        return;
    m_phase = phase;
    repaintIfChanged(false);
    emit phaseChanged();
}

void SocWave::repaintIfChanged(bool labelChanged)
{
    SpherePainter next(m_soc, m_phase);
    if (!labelChanged && !next.shouldRepaint(m_sphere))
        return;
    m_sphere = next;
    update();
}

void SocWave::paint(QPainter *painter)
{
    // The sphere's own canvas is the square inside the glow margin; the halo spills into the margin.
    painter->translate(m_glowMargin, m_glowMargin);
    const QSizeF canvas(std::max<qreal>(0, width() - 2 * m_glowMargin),
                        std::max<qreal>(0, height() - 2 * m_glowMargin));
    // The painted item clears its canvas to transparent before every paint.
    m_sphere.paint(*painter, canvas, m_layers);

    painter->save();
    QFont font = painter->font();
    font.setBold(true);
    // Point size from the device's resolution: QFont takes fractional sizes only in points.
    font.setPointSizeF(fontSizePerSize * m_size * kPointsPerInch / painter->device()->logicalDpiY());
    painter->setFont(font);
    painter->setPen(m_textColor);
    // prepare() lays the text out again every time it is called; drawing lays it out again only when
    // the painter's font or transform differs from the last draw.
    if (m_staticText.text() != m_text || m_staticFont != font) {
        m_staticText = QStaticText(m_text);
        m_staticText.setTextFormat(Qt::PlainText);
        m_staticText.prepare(painter->transform(), font);
        m_staticFont = font;
    }
    const QSizeF textSize = m_staticText.size();
    painter->drawStaticText(
        QPointF((canvas.width() - textSize.width()) / 2, (canvas.height() - textSize.height()) / 2),
        m_staticText);
    painter->restore();
}

void SocWave::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange) {
        if (value.window)
            startClock();
        else
            releaseClock();
    }
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged)
        updateClockPause();
}

void SocWave::setStill(bool still)
{
    if (still == m_still)
        return;
    m_still = still;
    updateClockPause();
    emit stillChanged();
}

void SocWave::updateClockPause()
{
    if (m_clock)
        m_clock->setPaused(m_still || !isVisible());
}

void SocWave::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void SocWave::startClock()
{
    if (m_clock)
        return;
    m_clock = new QVariantAnimation(this);
    m_clock->setObjectName(QStringLiteral("socWaveClock"));
    m_clock->setStartValue(0.0);
    m_clock->setEndValue(1.0);
    m_clock->setDuration(static_cast<int>(period.count()));
    m_clock->setLoopCount(-1);
    connect(m_clock, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setPhase(value.toReal() * 2 * std::numbers::pi); });
    m_clock->start();
    updateClockPause();
}

void SocWave::releaseClock()
{
    delete m_clock;
    m_clock = nullptr;
    setPhase(0);
}
