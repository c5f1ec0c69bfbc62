/*
 * Loads the History page into a software-rendered window over a day of generated minute readings
 * and one link-lost event, then checks its layout and pointer readout. The store is filled and
 * committed, then a HistoryModel is built over it with the rig's state, language and clock. The
 * model, the language and the icon font are published through QmlInstance before the engine loads
 * the page. The test checks that the charts stack at 440 px wide and sit side by side at 1280 px,
 * then hovers the cell chart and saves a screenshot at each width.
 */
#include "page_rig.h"
#include "pages/history/history_model.h"
#include "pages/icon_font.h"
#include "pages/qml_types.h"
#include "providers/state_registry.h"
#include "support/generated_history.h"
#include "support/memory_history_store.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The app and widget modules are linked in statically, so their plugins must be imported for
// `import Ohmtrail.App` to resolve.
Q_IMPORT_QML_PLUGIN(Ohmtrail_AppPlugin)
Q_IMPORT_QML_PLUGIN(Ohmtrail_WidgetsPlugin)

namespace {

// One hour in milliseconds, matching the epoch times below; as a qint64 it keeps products such as
// 24 * kHour 64-bit.
constexpr qint64 kHour = qint64(3600) * 1000;
const QString kBoard = QStringLiteral("AA:BB:CC:00:00:01");

// Depth-first search by objectName that checks the item before its children and returns the first
// match, or nullptr when none matches.
QQuickItem *find(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// Maps the item's own bounds into window coordinates, so cards under different parents can be
// compared directly.
QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

// The History page in a real window (offscreen) over a day of kept readings: one column of charts on a
// narrow window, two side by side on a wide one, and pointing at a chart shows the values there.
class TstHistoryPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QGuiApplication::styleHints()->setUseHoverEffects(true); // a desktop's pointer, as in the window
        // The screenshot directory must exist before grabWindow() results are saved into it.
        QVERIFY(QDir().mkpath(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR)));
    }

    void chartsFollowTheWidthAndThePointer()
    {
        PageRig rig;
        MemoryHistoryStore store;
        // Every time here comes from the rig's clock, so the stored range, the event and the
        // cursor bounds agree with the model's idea of now.
        const qint64 now = rig.app.clock.now().toMSecsSinceEpoch();
        store.insert(kBoard, HistoryTier::Minute, generatedRows(now - 24 * kHour, now, HistoryTier::Minute));
        store.addEvent({now - 5 * kHour, kBoard, HistoryEvent::Kind::LinkLost, {}});
        // Rows and the event are committed before the model is built; hasRows below confirms the
        // model sees them.
        store.commit();
        HistoryModel model(store, rig.state(), rig.language, rig.app.clock);
        IconFont icons(false);
        // These instances are set before the engine loads, so the page finds them when it is
        // created.
        QmlInstance<HistoryModel>::instance = &model;
        QmlInstance<ScreenLanguage>::instance = &rig.language;
        QmlInstance<IconFont>::instance = &icons;
        rig.state().currentPageProvider().set(Page::History);
        QVERIFY(model.hasRows());

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/")); // where the static modules keep their qmldir
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import QtQuick.Controls.Material
            import Ohmtrail.App
            ApplicationWindow {
                width: 440; height: 900; visible: true
                HistoryPage { anchors.fill: parent }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *root = window->contentItem();

        // Re-reads both rects on each call, because the layout changes after the resize and the
        // QTRY checks poll it.
        const auto cards = [&] {
            return std::pair(sceneRect(find(root, QStringLiteral("packChart"))),
                             sceneRect(find(root, QStringLiteral("socChart"))));
        };
        // Rects stay zero-sized until the first layout pass, so wait for a width.
        QTRY_VERIFY(cards().first.width() > 0);
        auto [pack, soc] = cards();
        QVERIFY2(soc.top() > pack.bottom() && qAbs(soc.left() - pack.left()) < 1, "stacked when narrow");
        QVERIFY(window->grabWindow().save(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR "/history-page-440.png")));

        window->resize(1280, 800);
        // The resize relayouts asynchronously; wait until socChart starts right of packChart.
        QTRY_VERIFY(cards().second.left() > cards().first.right());
        std::tie(pack, soc) = cards();
        QVERIFY2(qAbs(soc.top() - pack.top()) < 1 && qAbs(soc.width() - pack.width()) < 2,
                 "side by side when wide");

        // Pointing at the middle of the cell chart: every chart shows the pointed time, the readout its
        // values.
        QQuickItem *cells = find(find(root, QStringLiteral("cellsChart")), QStringLiteral("chart"));
        QVERIFY(cells);
        const QPointF middle = cells->mapToScene(QPointF(cells->width() / 2, cells->height() / 2));
        // A first move 10 px to the left makes the second one a real change of position over the
        // chart's middle.
        QTest::mouseMove(window, middle.toPoint() - QPoint(10, 0));
        QTest::mouseMove(window, middle.toPoint());
        QQuickItem *readout = find(root, QStringLiteral("readout"));
        QTRY_VERIFY(readout->isVisible());
        const qreal pointed = cells->property("cursorTime").toReal();
        // The middle of the chart must fall inside the stored 24-hour span.
        QVERIFY(pointed > now - 24 * kHour && pointed < now);
        QQuickItem *packChart = find(find(root, QStringLiteral("packChart")), QStringLiteral("chart"));
        // An exact comparison: every chart shows the same pointed time as the cell chart.
        QCOMPARE(packChart->property("cursorTime").toReal(), pointed);
        const QString text = find(readout, QStringLiteral("readoutText"))->property("text").toString();
        QVERIFY2(text.contains(rig.language.texts().totalVoltage), qPrintable(text));
        QVERIFY(window->grabWindow().save(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR "/history-page-1280.png")));
    }
};

QTEST_MAIN(TstHistoryPage)
#include "tst_history_page.moc"
