#include "core/models/status_colors.h"
#include "gauge_canvas.h"
#include "widgets/soc_band.h"
#include "widgets/soc_wave.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QtQml/qqmlextensionplugin.h>
#include <cmath>
#include <memory>
#include <numbers>

Q_IMPORT_QML_PLUGIN(Ohmtrail_WidgetsPlugin)

using std::numbers::pi;

namespace {

QVariantAnimation *clockOf(const SocWave &gauge)
{
    return gauge.findChild<QVariantAnimation *>(QStringLiteral("socWaveClock"));
}

class CountingSocWave : public SocWave
{
public:
    using SocWave::SocWave;
    void paint(QPainter *painter) override
    {
        ++paints;
        SocWave::paint(painter);
    }
    int paints = 0;
};

int countOpaque(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += pixel.alpha() == 255 && sameRgb(pixel, color, 3);
        }
    return count;
}

} // namespace

class TestSocWaveItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The offscreen platform has no GPU context; the software scene graph renders into memory.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void extentIsOnePointTwoTimesTheSize()
    {
        SocWave gauge;
        QCOMPARE(gauge.width(), 144.0);
        QCOMPARE(gauge.height(), 144.0);
        gauge.setGaugeSize(100);
        QCOMPARE(gauge.width(), 120.0);
    }

    void centreText_data()
    {
        QTest::addColumn<double>("soc");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << 0.0 << "0.0%";
        QTest::newRow("above 100 is printed as it is") << 120.0 << "120.0%";
        QTest::newRow("exact half rounds away from zero") << 0.25 << "0.3%";
        QTest::newRow("small negative keeps its sign") << -0.04 << "-0.0%";
        QTest::newRow("not a number") << std::nan("") << "NaN%";
    }

    void centreText()
    {
        QFETCH(double, soc);
        QFETCH(QString, text);
        QCOMPARE(socText(soc), text);
    }

    // Only the text is opaque: everything else in the gauge is translucent, so the opaque pixels of a
    // painted frame show which colour the text got.
    void textColour_data()
    {
        QTest::addColumn<double>("soc");
        QTest::addColumn<QColor>("textColor");
        QTest::addColumn<QColor>("otherColor");
        const QColor white(Qt::white);
        QTest::newRow("empty: red") << 0.0 << QColor::fromRgba(StatusColor::red) << white;
        QTest::newRow("50 keeps the band colour") << 50.0 << QColor::fromRgba(StatusColor::orange) << white;
        QTest::newRow("50.1 turns white") << 50.1 << white << QColor::fromRgba(StatusColor::orange);
        QTest::newRow("above 100: white") << 120.0 << white << QColor::fromRgba(StatusColor::green);
    }

    void textColour()
    {
        QFETCH(double, soc);
        QFETCH(QColor, textColor);
        QFETCH(QColor, otherColor);
        QCOMPARE(socTextColor(soc), textColor);

        SocWave gauge;
        gauge.setSoc(soc);
        gauge.setPhase(1.0);
        const QImage frame = paintCanvas([&](QPainter &p) { gauge.paint(&p); });
        QVERIFY2(countOpaque(frame, textColor) >= 20,
                 qPrintable(QString::number(countOpaque(frame, textColor))));
        QCOMPARE(countOpaque(frame, otherColor), 0);
    }

    void settingAnUnchangedValueNotifiesNothing()
    {
        SocWave gauge;
        QSignalSpy socSpy(&gauge, &SocWave::socChanged);
        QSignalSpy phaseSpy(&gauge, &SocWave::phaseChanged);
        gauge.setSoc(75);
        gauge.setSoc(75);
        gauge.setPhase(1);
        gauge.setPhase(1);
        QCOMPARE(socSpy.count(), 1);
        QCOMPARE(phaseSpy.count(), 1);
    }

    void clockRunsOnlyInAWindow()
    {
        SocWave gauge;
        QVERIFY(!gauge.isAnimating());
        QQuickWindow window;
        gauge.setParentItem(window.contentItem());
        QVERIFY(gauge.isAnimating());
        QCOMPARE(clockOf(gauge)->state(), QAbstractAnimation::Running);
    }

    // The clock's time is set directly: Qt's animation driver only decides when it moves.
    void phaseFollowsTheClock_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<qreal>("phase");
        QTest::newRow("start") << 0 << 0.0;
        QTest::newRow("one second") << 1000 << pi / 2;
        QTest::newRow("just before the turn") << 3999 << 2 * pi * 3999 / 4000;
        QTest::newRow("second turn starts again at 0, no reversal") << 5000 << pi / 2;
    }

    void phaseFollowsTheClock()
    {
        QFETCH(int, ms);
        QFETCH(qreal, phase);
        QQuickWindow window;
        SocWave gauge(window.contentItem());
        clockOf(gauge)->setCurrentTime(ms);
        QVERIFY2(std::abs(gauge.phase() - phase) < 1e-9, qPrintable(QString::number(gauge.phase())));
    }

    void newSocKeepsTheClockRunning()
    {
        QQuickWindow window;
        SocWave gauge(window.contentItem());
        QVariantAnimation *clock = clockOf(gauge);
        clock->setCurrentTime(1500);
        gauge.setSoc(80);
        QCOMPARE(clockOf(gauge), clock);
        QCOMPARE(clock->currentTime(), 1500);
        QCOMPARE(clock->state(), QAbstractAnimation::Running);
    }

    void hiddenGaugePausesItsClock()
    {
        QQuickWindow window;
        SocWave gauge(window.contentItem());
        gauge.setVisible(false);
        QCOMPARE(clockOf(gauge)->state(), QAbstractAnimation::Paused);
        gauge.setVisible(true);
        QCOMPARE(clockOf(gauge)->state(), QAbstractAnimation::Running);
    }

    // Leaving the window releases the clock; coming back starts a new one from phase 0.
    void leavingTheWindowReleasesTheClock()
    {
        QQuickWindow window;
        SocWave gauge(window.contentItem());
        clockOf(gauge)->setCurrentTime(1500);
        QVERIFY(gauge.phase() > 0);

        gauge.setParentItem(nullptr);
        QVERIFY(!gauge.isAnimating());
        QVERIFY(!clockOf(gauge));
        QCOMPARE(gauge.phase(), 0.0);

        gauge.setParentItem(window.contentItem());
        QCOMPARE(clockOf(gauge)->currentTime(), 0);
        QCOMPARE(gauge.phase(), 0.0);
    }

    // The real thing: a shown window's render loop steps the clock frame by frame and the gauge ends up
    // in the rendered frame.
    void animatesInAShownWindow()
    {
        QQuickWindow window;
        window.resize(200, 200);
        window.setColor(Qt::white);
        SocWave gauge(window.contentItem());
        gauge.setSoc(75);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(gauge.phase() > 0);
        const QImage frame = window.grabWindow();
        const qreal painted = gauge.phase();
        QTRY_VERIFY(gauge.phase() != painted);
        QVERIFY2(window.grabWindow() != frame, "the gauge was not repainted for a new phase");

        // Below the surface at 75 %, the water tints the white background green.
        const QColor water =
            frame.pixelColor(int(kCentre * frame.devicePixelRatio()), int(120 * frame.devicePixelRatio()));
        QVERIFY2(water.green() > water.red() + 40 && water.green() > water.blue() + 40,
                 qPrintable(water.name()));
    }

    // grabWindow() renders a frame at once, and a painted item paints only when it asked for an update.
    void repaintsOnlyWhenTheFrameChanges()
    {
        QQuickWindow window;
        window.resize(200, 200);
        CountingSocWave gauge(window.contentItem());
        clockOf(gauge)->pause(); // phase changes only by hand below
        gauge.setSoc(120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto paintsFor = [&](auto &&change) {
            window.grabWindow();
            const int before = gauge.paints;
            change();
            window.grabWindow();
            return gauge.paints - before;
        };
        QCOMPARE(paintsFor([&] {}), 0);
        QCOMPARE(paintsFor([&] { gauge.setSoc(120); }), 0);
        QCOMPARE(paintsFor([&] { gauge.setPhase(1); }), 1);
        QCOMPARE(paintsFor([&] { gauge.setSoc(75); }), 1);
        // Both draw a full sphere; only the printed value differs.
        QCOMPARE(paintsFor([&] { gauge.setSoc(130); }), 1);
    }

    // The halo's blur reaches three sigmas past its circles, well beyond the 1.2 x size square; with a
    // glow margin it fades out smoothly instead of ending in a visible square edge.
    void glowMarginLetsTheHaloFadeOut()
    {
        QQuickWindow window;
        window.resize(260, 260);
        window.setColor(Qt::black);
        SocWave gauge(window.contentItem());
        gauge.setGlowMargin(36);
        QCOMPARE(gauge.width(), 144.0 + 72.0);
        clockOf(gauge)->pause();
        gauge.setSoc(100); // the brightest halo
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage frame = window.grabWindow();
        const qreal ratio = frame.devicePixelRatio();
        const int y = int((36 + 72) * ratio);
        const auto greenAt = [&](qreal x) { return frame.pixelColor(int(x * ratio), y).green(); };
        // Where the square used to end (36 px in), the halo is still clearly there, and it goes on
        // outside: one pixel further out it is nearly as bright, not cut to black.
        QVERIFY2(greenAt(36) > 10, qPrintable(QString::number(greenAt(36))));
        QVERIFY(std::abs(greenAt(35) - greenAt(36)) <= 3);
        // At the outer edge it has faded to (almost) nothing.
        QVERIFY2(greenAt(0) <= 2, qPrintable(QString::number(greenAt(0))));
        // The sphere itself is where it was: centred, radius 60.
        const QColor body = frame.pixelColor(int(108 * ratio), int(108 * ratio));
        QVERIFY(body.green() > 100);
    }

    void createdFromQml()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import Ohmtrail.Widgets\nSocWave { soc: 75; size: 100 }", QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *gauge = qobject_cast<SocWave *>(object.get());
        QVERIFY(gauge);
        QCOMPARE(gauge->soc(), 75.0);
        QCOMPARE(gauge->implicitWidth(), 120.0);
    }
};

QTEST_MAIN(TestSocWaveItem)
#include "tst_soc_wave_item.moc"
