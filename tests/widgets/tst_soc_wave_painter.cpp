/*
 * Tests the sphere gauge's drawing pieces on their own: the charge-to-band colour rule, the water
 * below its waving surfaces, the outline path of one surface, the blurred halo, the meridian
 * rectangles, the repaint decision and the layer cache. Each case either paints onto a canvas from
 * paintCanvas and reads alpha, colour or hue at chosen pixels, or inspects a returned path or list
 * of rectangles directly. Every drawing call uses kSphere, so sampled coordinates are offsets from
 * the shared kCentre and kRadius. The cache case paints each frame twice, with and without one
 * SphereLayerCache, and checks both the pixels and how often the cache repainted.
 */
#include "core/models/status_colors.h"
#include "gauge_canvas.h"
#include "widgets/soc_band.h"
#include "widgets/sphere_painter.h"
#include "widgets/wave_path.h"

#include <QTest>
#include <cmath>
#include <numbers>

using std::numbers::pi;

namespace {

// Shared geometry for every drawing call below, so pixel positions in the checks follow from
// kCentre and kRadius.
const SphereGeometry kSphere{QPointF(kCentre, kCentre), kRadius};
// Amplitude scales with the radius, and so do the clearance margins the waterLevel rows derive
// from it.
const qreal kAmplitude = 0.07 * kRadius;
// Largest excursion of a surface from its level: the three terms' amplitudes added up.
const qreal kMaxExcursion = 1.65 * kAmplitude;

// Turns a band's QRgb, alpha included, into a QColor so it compares directly with socBandColor and
// pixel colours.
QColor band(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// Paints the water layers alone, with no halo or text, so a pixel's alpha reflects only the layers
// that cover it.
QImage waterOnly(double soc, qreal phase)
{
    return paintCanvas([&](QPainter &p) { SpherePainter(soc, phase).drawWater(p, kSphere); });
}

// For faint pixels: premultiplied 8-bit storage loses most of their channel precision, not their hue.
bool sameHue(const QColor &a, const QColor &b)
{
    // Only hue is compared, within 4 degrees; saturation, value and alpha are ignored.
    return std::abs(a.hue() - b.hue()) <= 4;
}

QPointF surfacePoint(const QPainterPath &path, int surfaceIndex)
{
    // The returned element converts to its point; surfaceIndex 0 is the left edge of the surface.
    return path.elementAt(1 + surfaceIndex); // element 0 is the move to (0, level)
}

} // namespace

// Each private slot is one test; a slot named X_data supplies the rows that slot X reads with
// QFETCH.
class TestSocWavePainter : public QObject
{
    Q_OBJECT

private slots:
    void bandColor_data()
    {
        QTest::addColumn<double>("soc");
        QTest::addColumn<QColor>("color");
        QTest::newRow("empty") << 0.0 << band(StatusColor::red);
        // Band limits are inclusive upper bounds: 20 stays red and 20.1 turns orange, 60 stays
        // orange and 60.1 turns green.
        QTest::newRow("20 is still red") << 20.0 << band(StatusColor::red);
        QTest::newRow("20.1") << 20.1 << band(StatusColor::orange);
        QTest::newRow("60 is still orange") << 60.0 << band(StatusColor::orange);
        QTest::newRow("60.1") << 60.1 << band(StatusColor::green);
        QTest::newRow("above 100") << 120.0 << band(StatusColor::green);
        // Negative and NaN charges both fall through to the lowest band.
        QTest::newRow("negative") << -5.0 << band(StatusColor::red);
        QTest::newRow("not a number") << std::nan("") << band(StatusColor::red);
    }

    void bandColor()
    {
        QFETCH(double, soc);
        QFETCH(QColor, color);
        QCOMPARE(socBandColor(soc), color);
        // The painter's colour must agree with the free function for every row.
        QCOMPARE(SpherePainter(soc, 0).color(), color);
    }

    void waterIsPaintedInTheBandColour_data()
    {
        QTest::addColumn<double>("soc");
        QTest::addColumn<QColor>("color");
        QTest::newRow("20") << 20.0 << band(StatusColor::red);
        QTest::newRow("20.1") << 20.1 << band(StatusColor::orange);
        QTest::newRow("60") << 60.0 << band(StatusColor::orange);
        QTest::newRow("60.1") << 60.1 << band(StatusColor::green);
    }

    void waterIsPaintedInTheBandColour()
    {
        QFETCH(double, soc);
        QFETCH(QColor, color);
        // Near the bottom, below every surface from 20 % up.
        const QColor pixel = waterOnly(soc, 1.0).pixelColor(int(kCentre), 125);
        // The layers are translucent, so alpha above 200 is reached only where they all overlap.
        QVERIFY2(pixel.alpha() > 200, qPrintable(QString::number(pixel.alpha())));
        QVERIFY2(sameRgb(pixel, color), qPrintable(pixel.name() + " vs " + color.name()));
    }

    // Catches truncation (127, 96, 71, 45, 25) instead of rounding halves away from zero.
    void layerAlphaBytes()
    {
        // The loop runs over waveLayers, so these five bytes require exactly five layers.
        const int expected[] = {128, 97, 71, 46, 26};
        for (int i = 0; i < int(waveLayers.size()); ++i) {
            const QColor color = waveLayerColor(waveLayers[i], band(StatusColor::green));
            QCOMPARE(color.alpha(), expected[i]);
            // waveLayerColor changes only alpha; the RGB stays the band's.
            QCOMPARE(color.rgb(), band(StatusColor::green).rgb());
        }
    }

    void waterLevel_data()
    {
        QTest::addColumn<double>("soc");
        QTest::addColumn<qreal>("y");
        QTest::addColumn<bool>("wet");
        // Rows at the sphere's top and bottom; clear is 1.5 px beyond the largest surface
        // excursion, so no crest, trough or antialiased edge reaches a sampled pixel at any phase.
        const qreal top = kCentre - kRadius;
        const qreal bottom = kCentre + kRadius;
        const qreal clear = kMaxExcursion + 1.5;
        QTest::newRow("empty: above the highest crest") << 0.0 << bottom - clear << false;
        QTest::newRow("negative draws as empty") << -5.0 << bottom - clear << false;
        QTest::newRow("full: below the deepest trough") << 100.0 << top + clear << true;
        QTest::newRow("above 100 draws as full") << 120.0 << top + clear << true;
        QTest::newRow("half: below the surface") << 50.0 << kCentre + clear << true;
        QTest::newRow("half: above the surface") << 50.0 << kCentre - clear << false;
        // 75 % puts the level a quarter of the diameter below the top, which these rows take as 30
        // px.
        QTest::newRow("75: below the surface") << 75.0 << top + 30 + clear << true;
        QTest::newRow("75: above the surface") << 75.0 << top + 30 - clear << false;
    }

    void waterLevel()
    {
        QFETCH(double, soc);
        QFETCH(qreal, y);
        QFETCH(bool, wet);
        // Phases cover a whole turn up to just short of 2 pi, and three columns around the centre,
        // so each wet or dry row must hold everywhere on the wave.
        for (const qreal phase : {0.0, 1.0, 2.5, 4.0, 2 * pi - 0.01}) {
            for (const qreal x : {kCentre - 20, kCentre, kCentre + 20}) {
                const int alpha = waterOnly(soc, phase).pixelColor(int(x), int(y)).alpha();
                // Wet means under all five layers at once.
                if (wet)
                    QVERIFY2(alpha > 200,
                             qPrintable(QStringLiteral("phase %1 x %2: %3").arg(phase).arg(x).arg(alpha)));
                else
                    QVERIFY2(alpha == 0,
                             qPrintable(QStringLiteral("phase %1 x %2: %3").arg(phase).arg(x).arg(alpha)));
            }
        }
    }

    void wavePathKnownPoints_data()
    {
        QTest::addColumn<qreal>("theta");
        QTest::addColumn<int>("index");
        QTest::addColumn<qreal>("x");
        QTest::addColumn<qreal>("yOverAmplitude"); // (y - level) / a
        // With side 120 the surface points are 4 px apart: index 15 lands on x 60 and index 30 on
        // the right edge at x 120.
        QTest::newRow("left edge") << 0.0 << 0 << 0.0 << 0.5;
        QTest::newRow("centre: cos(3 pi)") << 0.0 << 15 << 60.0 << -0.5;
        QTest::newRow("right edge included") << 0.0 << 30 << 120.0 << 0.5;
        // At theta pi/2 the left edge is no longer the simple half-amplitude offset of theta 0.
        QTest::newRow("left edge, theta pi/2") << pi / 2 << 0 << 0.0 << 1 - 0.15 * std::sin(0.15 * pi);
    }

    void wavePathKnownPoints()
    {
        QFETCH(qreal, theta);
        QFETCH(int, index);
        QFETCH(qreal, x);
        QFETCH(qreal, yOverAmplitude);
        // Level 60 and amplitude 4, so the expected y is 60 plus 4 times the tabulated ratio.
        const WaveShape shape{
            .side = 120, .level = 60, .amplitude = 4, .theta = theta, .f1 = 2, .f2 = 3, .pm = 1};
        const QPointF point = surfacePoint(wavePath(shape), index);
        QCOMPARE(point.x(), x);
        QVERIFY2(std::abs(point.y() - (60 + 4 * yOverAmplitude)) < 1e-9,
                 qPrintable(QString::number(point.y())));
    }

    void wavePathOutline_data()
    {
        QTest::addColumn<qreal>("side");
        QTest::addColumn<int>("surfacePoints");
        QTest::addColumn<qreal>("lastX");
        QTest::newRow("standard size") << 120.0 << 31 << 120.0;
        // A side of 122 still gives 31 points ending at x 120: the surface stops at the last whole
        // step, and only the corners reach the full side.
        QTest::newRow("side not a multiple of the step") << 122.0 << 31 << 120.0;
    }

    void wavePathOutline()
    {
        QFETCH(qreal, side);
        QFETCH(int, surfacePoints);
        QFETCH(qreal, lastX);
        const QPainterPath path = wavePath(
            {.side = side, .level = 30, .amplitude = 4, .theta = 0.7, .f1 = 2.5, .f2 = 3.8, .pm = 1.3});
        // move, surface points, two corners, close back to the start
        QCOMPARE(path.elementCount(), 1 + surfacePoints + 2 + 1);
        // The path starts at x 0 on the level itself.
        QCOMPARE(path.elementAt(0).y, 30.0);
        QCOMPARE(surfacePoint(path, surfacePoints - 1).x(), lastX);
        // After the surface the path drops to the bottom corners of the side by side square,
        // closing the water area beneath the wave.
        QCOMPARE(surfacePoint(path, surfacePoints), QPointF(side, side));
        QCOMPARE(surfacePoint(path, surfacePoints + 1), QPointF(0, side));
    }

    // The glow alone: three stacked blurred circles of one colour, so where all three are solid the alpha
    // is 1 - (1 - opacity)^3, with opacity 0.08 when empty growing to 0.20 when full.
    void haloOpacity_data()
    {
        QTest::addColumn<double>("soc");
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<QColor>("color");
        QTest::newRow("empty") << 0.0 << 0.08 << band(StatusColor::red);
        QTest::newRow("half") << 50.0 << 0.14 << band(StatusColor::orange);
        QTest::newRow("full") << 100.0 << 0.20 << band(StatusColor::green);
        QTest::newRow("above 100 clamps") << 150.0 << 0.20 << band(StatusColor::green);
    }

    void haloOpacity()
    {
        QFETCH(double, soc);
        QFETCH(qreal, opacity);
        QFETCH(QColor, color);
        const QImage glow = paintCanvas([&](QPainter &p) { SpherePainter(soc, 0).drawGlow(p, kSphere); });
        const QColor centre = glow.pixelColor(int(kCentre), int(kCentre));
        // For example opacity 0.08 gives 1 - 0.92^3 = 0.2213, so 255 times that rounds to 56; half
        // charge at 0.14 gives 0.3639 and 93.
        const int expectedAlpha = qRound(255 * (1 - std::pow(1 - opacity, 3)));
        // A tolerance of 2 absorbs 8-bit rounding in the premultiplied image.
        QVERIFY2(std::abs(centre.alpha() - expectedAlpha) <= 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(centre.alpha()).arg(expectedAlpha)));
        // Only hue is checked because a faint pixel's stored channels lose precision.
        QVERIFY2(sameHue(centre, color), qPrintable(centre.name() + " vs " + color.name()));
    }

    // A hard-edged halo would stop dead 12 px out; a blurred one fades past it and is gone at the corner.
    // Measured towards the top-left corner, the only direction with room beyond 12 px.
    void haloFadesOutsideTheSphere()
    {
        const QImage image =
            paintCanvas([](QPainter &p) { SpherePainter(100, 0).paint(p, QSizeF(kCanvas, kCanvas)); });
        auto towardsCorner = [&](qreal distance) {
            // Dividing by sqrt 2 steps along the diagonal: a distance d moves d / sqrt 2 on each
            // axis.
            const int at = int(kCentre - distance / std::numbers::sqrt2);
            return image.pixelColor(at, at);
        };
        const int nearRim = towardsCorner(kRadius + 3).alpha();
        const int atOuterEdge = towardsCorner(kRadius + 12).alpha();
        const int beyond = towardsCorner(kRadius + 24).alpha();
        // Alpha must fall strictly from just outside the rim to 12 and then 24 px out, yet still
        // be above zero at 24 px.
        QVERIFY2(nearRim > atOuterEdge && atOuterEdge > beyond && beyond > 0,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(nearRim).arg(atOuterEdge).arg(beyond)));
        QVERIFY(sameHue(towardsCorner(kRadius + 12), band(StatusColor::green)));
        // The canvas corner stays fully transparent.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    void meridians_data()
    {
        QTest::addColumn<qreal>("turn"); // clock value, phase / 2 pi
        QTest::addColumn<int>("count");
        // The count switches between 4 and 5 as the first line crosses a rim, so these turns sit
        // just either side of that point.
        QTest::newRow("start: first line on the left rim is skipped") << 0.0 << 4;
        QTest::newRow("first line just inside the right rim") << 0.999 << 5;
        QTest::newRow("first line too close to the right rim") << 0.9995 << 4;
        QTest::newRow("half a turn") << 0.5 << 5;
        // A whole turn repeats the start, so the lines' positions have a period of one turn.
        QTest::newRow("a whole turn matches the start") << 1.0 << 4;
    }

    void meridians()
    {
        QFETCH(qreal, turn);
        QFETCH(int, count);
        // meridianRects takes a phase in radians, turn times 2 pi.
        const QList<QRectF> rects = meridianRects(turn * 2 * pi, kSphere);
        QCOMPARE(rects.size(), count);
        for (const QRectF &rect : rects) {
            // Every rectangle spans the sphere's full height centred on it; only x and width vary.
            QCOMPARE(rect.height(), 2 * kRadius);
            QCOMPARE(rect.center().y(), kCentre);
        }
    }

    void meridianAtTheCentreIsWidest()
    {
        const QList<QRectF> rects = meridianRects(pi, kSphere); // line 0 half-way across
        QVERIFY(!rects.isEmpty());
        QCOMPARE(rects.first().center().x(), kCentre);
        QCOMPARE(rects.first().width(), 0.3 * kRadius);
        // The others are spaced 2r/5 apart.
        QCOMPARE(rects.at(1).center().x() - rects.at(0).center().x(), 2 * kRadius / 5);
    }

    void shouldRepaint_data()
    {
        QTest::addColumn<double>("oldSoc");
        QTest::addColumn<qreal>("oldPhase");
        QTest::addColumn<double>("newSoc");
        QTest::addColumn<qreal>("newPhase");
        QTest::addColumn<bool>("repaint");
        // NaN never equals itself, so any NaN input always asks for a repaint.
        const double nan = std::nan("");
        QTest::newRow("same inputs") << 42.0 << 1.5 << 42.0 << 1.5 << false;
        QTest::newRow("phase moved") << 42.0 << 1.5 << 42.0 << 1.6 << true;
        QTest::newRow("soc moved") << 42.0 << 1.5 << 42.5 << 1.5 << true;
        QTest::newRow("soc moved across a band") << 60.0 << 1.5 << 60.1 << 1.5 << true;
        // 120 and 130 clamp to the same drawing, so no repaint is needed.
        QTest::newRow("both above 100 clamp alike") << 120.0 << 1.5 << 130.0 << 1.5 << false;
        QTest::newRow("not-a-number soc never equal") << nan << 1.5 << nan << 1.5 << true;
        QTest::newRow("not-a-number phase never equal") << 42.0 << nan << 42.0 << nan << true;
    }

    void shouldRepaint()
    {
        QFETCH(double, oldSoc);
        QFETCH(qreal, oldPhase);
        QFETCH(double, newSoc);
        QFETCH(qreal, newPhase);
        QFETCH(bool, repaint);
        QCOMPARE(SpherePainter(newSoc, newPhase).shouldRepaint(SpherePainter(oldSoc, oldPhase)), repaint);
    }

    // Two painters that do not need a repaint must also paint the same pixels.
    void equalPaintersPaintEqualFrames()
    {
        auto frame = [](double soc, qreal phase) {
            return paintCanvas(
                [&](QPainter &p) { SpherePainter(soc, phase).paint(p, QSizeF(kCanvas, kCanvas)); });
        };
        // Equal painters must give identical bytes, while a 0.1 change of phase must change the
        // frame.
        QCOMPARE(frame(120, 2.0), frame(130, 2.0));
        QVERIFY(frame(42, 2.0) != frame(42, 2.1));
    }

    // The item paints through a layer cache; its frames must be the plain frames byte for byte, through
    // phase-only frames (no repaint of the cache), new charges and a new device pixel ratio (repaints).
    void cachedLayersPaintTheSameFrames_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("hints");
        QTest::addColumn<bool>("clipped");
        QTest::addColumn<int>("cachePaints");
        const int antialiased = QPainter::Antialiasing;
        // What QQuickPaintedItem sets for an antialiased item.
        const int smooth =
            QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
        QTest::newRow("plain painter") << 1.0 << antialiased << false << 5;
        QTest::newRow("painted item's hints") << 1.0 << smooth << false << 5;
        QTest::newRow("scaled painter") << 1.5 << smooth << false << 5;
        // With a clip the cache is bypassed entirely, so it never paints.
        QTest::newRow("clipped painter draws without the cache") << 1.0 << smooth << true << 0;
    }

    void cachedLayersPaintTheSameFrames()
    {
        QFETCH(qreal, scale);
        QFETCH(int, hints);
        QFETCH(bool, clipped);
        QFETCH(int, cachePaints);
        struct Frame
        {
            double soc;
            qreal phase;
            qreal dpr;
        };
        // Tracing the cache: frame 1 paints it, frame 2 changes phase only and reuses it, frames 3
        // and 4 bring new charges, frame 5 a new ratio and frame 6 a NaN charge, giving 5 cache
        // paints.
        const Frame frames[] = {{75, 0.3, 1},   {75, 1.9, 1},   {30, 1.9, 1},
                                {30.5, 4.0, 1}, {30.5, 4.5, 2}, {std::nan(""), 5.0, 2}};
        SphereLayerCache layers;
        for (const Frame &frame : frames) {
            auto paint = [&](auto &&draw) {
                // The image is twice the canvas in logical size, so even the 1.5 scale fits inside
                // it.
                const int side = int(2 * kCanvas * frame.dpr);
                QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(frame.dpr);
                // Both images start transparent so their bytes can match exactly.
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setRenderHints(QPainter::RenderHints(hints));
                painter.scale(scale, scale);
                if (clipped)
                    painter.setClipRect(QRectF(20, 0, kCanvas, kCanvas));
                draw(painter, SpherePainter(frame.soc, frame.phase), QSizeF(kCanvas, kCanvas));
                painter.end();
                return image;
            };
            const QImage plain = paint([](QPainter &p, const SpherePainter &s, QSizeF c) { s.paint(p, c); });
            const QImage cached =
                paint([&](QPainter &p, const SpherePainter &s, QSizeF c) { s.paint(p, c, layers); });
            // QImage equality compares every pixel, so any difference between the cached and plain
            // paths fails.
            QVERIFY2(cached == plain,
                     qPrintable(QStringLiteral("soc %1 phase %2").arg(frame.soc).arg(frame.phase)));
        }
        // Counted over all six frames with the one cache.
        QCOMPARE(layers.paints(), cachePaints);
    }
};

QTEST_MAIN(TestSocWavePainter)
#include "tst_soc_wave_painter.moc"
