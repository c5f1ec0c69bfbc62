#pragma once

#include "widgets/sphere_painter.h"

#include <QFont>
#include <QQuickPaintedItem>
#include <QStaticText>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>
#include <chrono>

class QVariantAnimation;

// The animated state-of-charge gauge: a glass sphere filled with moving water up to `soc`, the value
// printed in the middle. Owns its animation clock, which exists while the item is in a window and is
// paused while it is hidden. The clock is a Qt animation, so the Quick render loop advances it once per
// frame; each frame repaints only this item's texture.
class SocWave : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // Percent as the device reports it; drawn clamped to 0..100, printed as it is.
    Q_PROPERTY(qreal soc READ soc WRITE setSoc NOTIFY socChanged FINAL)
    // Nominal size in logical pixels (the overview uses 120): the item is 1.2 times this on each side
    // and the centre text 0.18 times this high.
    Q_PROPERTY(qreal size READ gaugeSize WRITE setGaugeSize NOTIFY gaugeSizeChanged FINAL)
    // Animation phase in radians, 0 to 2 pi over one clock period. The clock writes it every frame;
    // setting it by hand gives a fixed frame where no clock runs (no window, or in tests).
    Q_PROPERTY(qreal phase READ phase WRITE setPhase NOTIFY phaseChanged FINAL)
    // Room on every side for the halo's blur to fade out, added around the 1.2 x size square; without
    // it the halo is cut off at the square's edges. A page places the item so that only the square
    // counts in its layout.
    Q_PROPERTY(qreal glowMargin READ glowMargin WRITE setGlowMargin NOTIFY glowMarginChanged FINAL)
    // Holds the wave where it is, as for values that are no longer live.
    Q_PROPERTY(bool still READ isStill WRITE setStill NOTIFY stillChanged FINAL)

public:
    static constexpr qreal defaultSize = 120;
    static constexpr qreal extentPerSize = 1.2;
    static constexpr qreal fontSizePerSize = 0.18;
    static constexpr std::chrono::milliseconds period{4000};

    explicit SocWave(QQuickItem *parent = nullptr);

    qreal soc() const { return m_soc; }
    void setSoc(qreal soc);
    qreal gaugeSize() const { return m_size; }
    void setGaugeSize(qreal size);
    qreal phase() const { return m_phase; }
    void setPhase(qreal phase);
    qreal glowMargin() const { return m_glowMargin; }
    void setGlowMargin(qreal margin);
    bool isStill() const { return m_still; }
    void setStill(bool still);
    // True while the clock moves the wave.
    bool isMoving() const { return m_clock && m_clock->state() == QAbstractAnimation::Running; }

    // True while the animation clock exists (the item is in a window).
    bool isAnimating() const { return m_clock != nullptr; }

    void paint(QPainter *painter) override;

signals:
    void socChanged();
    void gaugeSizeChanged();
    void phaseChanged();
    void glowMarginChanged();
    void stillChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void updateImplicitSize();
    void updateClockPause();
    void startClock();
    void releaseClock();
    // Repaints when the frame made from the current inputs differs from the last one scheduled.
    void repaintIfChanged(bool labelChanged);

    qreal m_soc = 0;
    qreal m_size = defaultSize;
    qreal m_phase = 0;
    qreal m_glowMargin = 0;
    SpherePainter m_sphere;
    // The sphere's still layers, repainted only when the charge or the item's geometry changes.
    SphereLayerCache m_layers;
    QString m_text;
    QColor m_textColor;
    // The centre text laid out once per text and font, not shaped again on every frame.
    QStaticText m_staticText;
    QFont m_staticFont;
    QVariantAnimation *m_clock = nullptr;
    bool m_still = false;
};
