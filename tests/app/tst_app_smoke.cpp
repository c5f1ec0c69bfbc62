#include "app.h"
#include "core/alarms/alarm_engine.h"
#include "core/alarms/alarm_log.h"
#include "core/history/history_span.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/bms_parameters.h"
#include "core/models/parameter_changes.h"
#include "core/mqtt/window_mqtt_settings.h"
#include "core/storage/admin_password.h"
#include "core/storage/history_setting.h"
#include "core/storage/key_value_store.h"
#include "notification_bus.h"
#include "pages/history/history_model.h"
#include "pages/home/home_shell_model.h"
#include "pages/overview/overview_model.h"
#include "pages/scan/scan_model.h"
#include "pages/settings/admin_password_model.h"
#include "pages/settings/language_choice_model.h"
#include "pages/settings/parameter_editor_model.h"
#include "pages/settings/remote_control_model.h"
#include "pages/string_fields.h"
#include "providers/app_state.h"
#include "providers/history_recorder.h"
#include "providers/parameter_reader.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_bms.h"
#include "support/alarm_events.h"
#include "widgets/chart_data.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include <functional>
#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(Ohmtrail_AppPlugin)
Q_IMPORT_QML_PLUGIN(Ohmtrail_WidgetsPlugin)

namespace {

QStringList g_qmlWarnings;

// A warning of the QML engine or of Qt Quick: a binding loop, a type error, an unknown name, a layout or
// anchor complaint. They name the QML file they come from, or come under a QML category.
bool isQmlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    const QLatin1String category(context.category ? context.category : "");
    return category == QLatin1String("qml") || category == QLatin1String("js") ||
           category.startsWith(QLatin1String("qt.qml")) || category.startsWith(QLatin1String("qt.quick")) ||
           message.contains(QLatin1String("qrc:")) || message.contains(QLatin1String(".qml:")) ||
           message.contains(QLatin1String("Binding loop"));
}

void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isQmlWarning(type, context, message))
        g_qmlWarnings << message;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

const QStringList kPages{QStringLiteral("overview"), QStringLiteral("detail"), QStringLiteral("history"),
                         QStringLiteral("settings")};

// Works the window as a user does: finds controls by object name and clicks them with the mouse, so
// what is hidden, disabled or covered by a dialog cannot be clicked.
class WindowDriver
{
public:
    explicit WindowDriver(QQuickWindow *window) : m_window(window) {}

    // Searched in the visual tree: delegates of repeaters and the contents of dialogs are not always
    // QObject children of what shows them.
    QQuickItem *item(const QString &name) const { return find(rootItem(), name); }

    // Waits until the control is shown and usable (dialogs have finished opening or closing), then clicks its
    // centre. False when it never became clickable.
    bool click(const QString &name)
    {
        if (!waitClickable(name))
            return false;
        QQuickItem *target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // The pointer moves onto the control first and rests there, as a mouse user's does.
        QTest::mouseMove(m_window, centre.toPoint());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    bool waitClickable(const QString &name)
    {
        QPointF lastPosition(-1, -1);
        for (int waited = 0; waited < 5000; waited += 50) {
            QQuickItem *target = item(name);
            if (target && target->isVisible() && target->isEnabled() && target->width() > 0 &&
                !coveredByDialog(target)) {
                // Dialogs grow into place; click once the control has stopped moving.
                const QPointF position = target->mapToScene(QPointF(0, 0));
                if (position == lastPosition)
                    return true;
                lastPosition = position;
            }
            QTest::qWait(50);
        }
        qWarning("control %s never became clickable", qPrintable(name));
        return false;
    }

    bool type(const QString &fieldName, const QString &text)
    {
        if (!waitClickable(fieldName))
            return false;
        return item(fieldName)->setProperty("text", text);
    }

    QQuickWindow *window() const { return m_window; }

    bool screenshot(const QString &name)
    {
        QTest::qWait(600); // let page transitions, the gauge's wave and the toast settle
        return m_window->grabWindow().save(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR "/") + name +
                                           QStringLiteral(".png"));
    }

    static QQuickItem *find(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }

private:
    QQuickItem *rootItem() const
    {
        QQuickItem *root = m_window->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        return root;
    }

    // A dialog that is open, opening or closing (with its modal shade) takes the clicks meant for what
    // lies below it; only the topmost dialog, once fully shown, can be clicked.
    bool coveredByDialog(QQuickItem *target) const
    {
        QList<QQuickItem *> dialogs;
        for (QQuickItem *layer : rootItem()->childItems()) {
            if (!layer->inherits("QQuickOverlay"))
                continue;
            // The overlay also holds the shades; the modal popup's own item is what counts.
            for (QQuickItem *popup : layer->childItems()) {
                const bool modal = popup->inherits("QQuickPopupItem") && popup->parent() &&
                                   popup->parent()->property("modal").toBool();
                if (modal && popup->isVisible())
                    dialogs << popup;
            }
        }
        if (dialogs.isEmpty())
            return false;
        std::stable_sort(dialogs.begin(), dialogs.end(),
                         [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        for (QQuickItem *dialog : std::as_const(dialogs)) {
            if (dialog->opacity() < 1.0)
                return true;
        }
        QQuickItem *top = dialogs.last();
        return !(top == target || top->isAncestorOf(target));
    }

    QQuickWindow *m_window;
};

QRectF sceneRect(const QQuickItem *item)
{
    // Not boundingRect(): a text input's is its text's.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString describe(const QRectF &r)
{
    return QStringLiteral("%1..%2").arg(r.left()).arg(r.right());
}

// Around the device bar's top-left corner only the window's background (left of and above the bar) and
// the bar's own (its left padding) may show. Empty when so, else what is wrong.
QString cornerProblem(QQuickWindow *window, const QQuickItem *bar)
{
    const QImage image = window->grabWindow();
    const QRect box = sceneRect(bar).toRect();
    const auto check = [&](int x, int y, QRgb wanted) {
        const QRgb found = image.pixel(x, y) & 0xFFFFFF;
        wanted &= 0xFFFFFF;
        return found == wanted ? QString()
                               : QStringLiteral("(%1, %2) is #%3, not #%4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(found, 6, 16, QLatin1Char('0'))
                                     .arg(wanted, 6, 16, QLatin1Char('0'));
    };
    QString problem;
    for (int i = 0; i < 160 && problem.isEmpty(); i += 2) {
        problem = check(i, box.top() / 2, window->color().rgb());
        if (problem.isEmpty())
            problem = check(box.left() / 2, i, window->color().rgb());
    }
    // The bar's left padding, below its rounded corner and above its shortest height.
    const QRgb barColour = image.pixel(box.left() + 3, box.top() + 20);
    for (int y = box.top() + 20; y < box.top() + 56 && problem.isEmpty(); y += 2)
        problem = check(box.left() + 3, y, barColour);
    return problem;
}

// The state-of-charge row at one window size: two tiles of equal width fill the row on either side of
// a centred gauge, each with its figures centred. The card fills the page's width, or half of it
// beside the cell bars from 900 px.
void checkSocRow(WindowDriver &ui, QQuickWindow *window, QSize size)
{
    window->resize(size);
    QQuickItem *row = ui.item(QStringLiteral("socRow"));
    QVERIFY(row);
    const qreal page = size.width() - 24; // the page's margins
    const qreal card = size.width() < 900 ? page : (page - 8) / 2;
    QTRY_VERIFY(qAbs(sceneRect(ui.item(QStringLiteral("socCard"))).width() - card) <= 2);
    QTRY_VERIFY(qAbs(sceneRect(row).width() - (card - 24)) <= 2); // the card's padding
    QTest::qWait(100);                                            // the tiles' own layouts settle
    const QRectF box = sceneRect(row);
    const QRectF voltage = sceneRect(ui.item(QStringLiteral("voltageTile")));
    const QRectF current = sceneRect(ui.item(QStringLiteral("currentTile")));
    const QRectF gauge = sceneRect(ui.item(QStringLiteral("gauge")));
    const QString layout = QStringLiteral("row %1, voltage %2, gauge %3, current %4")
                               .arg(describe(box), describe(voltage), describe(gauge), describe(current));
    QVERIFY2(qAbs(voltage.width() - current.width()) <= 1, qPrintable(layout));
    QVERIFY2(qAbs(voltage.left() - box.left()) <= 1 && qAbs(current.right() - box.right()) <= 1,
             qPrintable(layout));
    QVERIFY2(qAbs(gauge.center().x() - box.center().x()) <= 1, qPrintable(layout));
    for (const char *name : {"voltageTile", "currentTile"}) {
        QQuickItem *tile = ui.item(QLatin1String(name));
        const QRectF value = sceneRect(WindowDriver::find(tile, QStringLiteral("value")));
        QVERIFY2(qAbs(value.center().x() - sceneRect(tile).center().x()) <= 1,
                 qPrintable(QStringLiteral("%1: tile %2, value %3")
                                .arg(QLatin1String(name), describe(sceneRect(tile)), describe(value))));
    }
}

// The live cell bars: a visible bar per cell of the simulated board, each partly filled, one marked
// lowest and one highest.
void checkCellBars(WindowDriver &ui, const QString &name)
{
    QQuickItem *card = nullptr;
    QTRY_VERIFY((card = ui.item(name)) && card->isVisible() && card->width() > 0);
    QQuickItem *first = nullptr;
    QTRY_VERIFY((first = WindowDriver::find(card, QStringLiteral("cellBar_0"))) && first->width() >= 4);
    for (int i = 0; i < 16; ++i) {
        QQuickItem *bar = WindowDriver::find(card, QStringLiteral("cellBar_%1").arg(i));
        QVERIFY2(bar && bar->isVisible() && bar->width() >= 4, qPrintable(QString::number(i)));
        QQuickItem *fill = WindowDriver::find(bar, QStringLiteral("fill"));
        QVERIFY(fill && fill->height() >= 2 && fill->height() <= bar->height());
    }
}

// An outlined button: its edge is a line apart from the page around it, its inside is the page.
void checkOutlined(QQuickWindow *window, QQuickItem *button)
{
    auto *background = button->property("background").value<QQuickItem *>();
    QVERIFY(background);
    const QRect box = sceneRect(background).toRect();
    const QImage image = window->grabWindow();
    const int y = box.center().y();
    const int page = image.pixelColor(box.left() - 4, y).lightness();
    int edge = 0;
    for (int x = box.left() - 1; x <= box.left() + 1; ++x)
        edge = std::max(edge, std::abs(image.pixelColor(x, y).lightness() - page));
    const int inside = std::abs(image.pixelColor(box.left() + 4, y).lightness() - page);
    QVERIFY2(edge >= 15 && inside <= 3,
             qPrintable(QStringLiteral("edge %1, inside %2").arg(edge).arg(inside)));
}

// Two alarms on the board in the language of `s`, as the engine words them: the banner under the
// device bar names the newest and counts both; tapping it opens the list of active and recent alarms.
// Both are saved as PNGs; then the alarms end and the banner goes.
void showAlarms(WindowDriver &ui, AppHost &host, const S &s, const QString &board, const QString &suffix)
{
    const bool english = &s == &S::en();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    AlarmEvent high = alarm_events::cellHigh(7, now - 60000);
    AlarmEvent tripped = alarm_events::protection(AlarmState::Raised, now - 20000);
    AlarmEvent back = alarm_events::cellBack(7, now);
    if (!english) {
        high.text = QStringLiteral("电芯 7 电压 3.652 V，高于 3.600 V");
        tripped.text = QStringLiteral("保护：单体过充");
        back.text = QStringLiteral("电芯 7 已回到 3.412 V");
    }
    AlarmEvent trippedEnd = alarm_events::protection(AlarmState::Cleared, now);
    for (AlarmEvent *event : {&high, &tripped, &back, &trippedEnd})
        event->device = board;
    AlarmLog &log = host.alarmLog();
    log.add(high);
    log.add(tripped);

    QQuickItem *banner = nullptr;
    QTRY_VERIFY((banner = ui.item(QStringLiteral("alarmBanner"))) && banner->isVisible() &&
                banner->height() > 0);
    QCOMPARE(ui.item(QStringLiteral("alarmBannerText"))->property("text").toString(), tripped.text);
    QCOMPARE(ui.item(QStringLiteral("alarmBannerCount"))->property("text").toString(),
             s.alarmActiveCount.arg(2));
    QTRY_VERIFY(sceneRect(banner).top() >= sceneRect(ui.item(QStringLiteral("deviceBar"))).bottom());
    QVERIFY(ui.screenshot(QStringLiteral("alarm-banner-") + suffix));

    // The list: the active protection, then the recent events, after the cell has come back.
    log.add(back);
    QTRY_COMPARE(ui.item(QStringLiteral("alarmBannerText"))->property("text").toString(), tripped.text);
    QVERIFY(ui.click(QStringLiteral("alarmBanner")));
    QVERIFY(ui.waitClickable(QStringLiteral("alarmListClose")));
    QTRY_VERIFY(ui.item(QStringLiteral("alarmRow_3")));
    QVERIFY(ui.item(QStringLiteral("alarmRow_0"))->isVisible());
    QQuickItem *heading = ui.item(QStringLiteral("alarmSection"));
    QVERIFY(heading && heading->isVisible());
    QVERIFY(heading->property("text").toString() == s.alarmsActive);
    QVERIFY(ui.screenshot(QStringLiteral("alarms-") + suffix));
    QVERIFY(ui.click(QStringLiteral("alarmListClose")));
    QTRY_VERIFY(!ui.item(QStringLiteral("alarmList")));

    log.add(trippedEnd);
    QTRY_VERIFY(!banner->isVisible());
}

// A simulated window in one language and theme, its board bound and linking by itself (or not bound).
std::unique_ptr<AppHost> startWindow(const QString &language, AppOptions::Theme theme, bool unbound = false)
{
    AppOptions options;
    options.simulate = true;
    options.simUnbound = unbound;
    options.theme = theme;
    auto host = std::make_unique<AppHost>(options);
    host->state().localeProvider().set(language);
    if (!host->start())
        return nullptr;
    return host;
}

// The popup item of the dialog that shows `inside`, or null.
QQuickItem *dialogOf(QQuickItem *inside)
{
    while (inside && !inside->inherits("QQuickPopupItem"))
        inside = inside->parentItem();
    return inside;
}

// Whether the dialog showing the item with that object name has gone (closed dialogs may be kept).
bool dialogGone(WindowDriver &ui, const QString &name)
{
    const QQuickItem *item = ui.item(name);
    return !item || !item->isVisible();
}

// Scrolls the page that holds the named control until the control shows, as a user would before
// reaching for it.
bool reveal(WindowDriver &ui, const QString &name)
{
    QQuickItem *target = ui.item(name);
    for (int waited = 0; !target && waited < 5000; waited += 50) {
        QTest::qWait(50);
        target = ui.item(name);
    }
    if (!target)
        return false;
    QQuickItem *flickable = target->parentItem();
    while (flickable && !flickable->inherits("QQuickFlickable"))
        flickable = flickable->parentItem();
    if (!flickable)
        return true;
    const QRectF view = sceneRect(flickable);
    const QRectF box = sceneRect(target);
    if (view.contains(box))
        return true;
    const qreal contentY = flickable->property("contentY").toReal() + box.center().y() - view.center().y();
    const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
    flickable->setProperty("contentY", std::clamp(contentY, 0.0, std::max(0.0, end)));
    return true;
}

// Types as a keyboard does, into whatever has the focus.
void typeKeys(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// The buttons of a dialog's button row, in their order on the screen.
QList<QQuickItem *> footerButtons(QQuickItem *dialog)
{
    QList<QQuickItem *> buttons;
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->inherits("QQuickAbstractButton") && item->isVisible() && dialogOf(item) == dialog) {
            for (QQuickItem *box = item->parentItem(); box; box = box->parentItem()) {
                if (box->inherits("QQuickDialogButtonBox")) {
                    buttons << item;
                    break;
                }
            }
        }
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(dialog);
    std::sort(buttons.begin(), buttons.end(),
              [](QQuickItem *a, QQuickItem *b) { return sceneRect(a).left() < sceneRect(b).left(); });
    return buttons;
}

// Title Case: every word but the short joining ones starts with a capital ("Save to File...").
bool titleCase(const QString &caption)
{
    static const QStringList joining{QStringLiteral("to"), QStringLiteral("from"), QStringLiteral("and"),
                                     QStringLiteral("of"), QStringLiteral("a")};
    const QStringList words = caption.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (!joining.contains(word) && word.at(0).isLower())
            return false;
    }
    return true;
}

// The largest difference in lightness between the dialog's body and the top two rows of an "Off" switch's
// handle, which stands above the track, on the body.
int handleContrast(QQuickWindow *window, QQuickItem *switchItem, const QColor &body)
{
    auto *indicator = switchItem->property("indicator").value<QQuickItem *>();
    auto *handle = indicator ? indicator->property("handle").value<QQuickItem *>() : nullptr;
    if (!handle)
        return -1;
    const QImage image = window->grabWindow();
    const QRectF box = sceneRect(handle);
    int contrast = 0;
    for (int y = int(box.top()); y <= int(box.top()) + 1; ++y) {
        for (int x = int(box.center().x()) - 2; x <= int(box.center().x()) + 2; ++x)
            contrast = std::max(contrast, std::abs(image.pixelColor(x, y).lightness() - body.lightness()));
    }
    return contrast;
}

// The bar and each page's content stand one margin in from the window's left and right edges.
void checkMargins(WindowDriver &ui, AppHost &host, int width)
{
    constexpr qreal margin = 12;
    QQuickWindow *window = ui.window();
    window->resize(width, 900);
    QTRY_COMPARE(window->width(), width);
    for (int index : {0, 1, 2, 3}) {
        QVERIFY(ui.click(QStringLiteral("tab_%1").arg(index)));
        QTRY_COMPARE(pageName(host.state().currentPageProvider().value()), kPages.at(index));
        QQuickItem *content = nullptr;
        QTRY_VERIFY((content = ui.item(QStringLiteral("pageContent"))) && content->isVisible() &&
                    content->width() > 0);
        for (QQuickItem *item : {content, ui.item(QStringLiteral("deviceBar"))}) {
            const QRectF box = sceneRect(item);
            QTRY_VERIFY2(qAbs(sceneRect(item).left() - margin) < 0.5 &&
                             qAbs(sceneRect(item).right() - (width - margin)) < 0.5,
                         qPrintable(QStringLiteral("%1 at %2 px: %3")
                                        .arg(kPages.at(index), QString::number(width), describe(box))));
        }
        // Below the bar the page's own margin, no more.
        const qreal gap = sceneRect(content).top() - sceneRect(ui.item(QStringLiteral("deviceBar"))).bottom();
        QVERIFY2(qAbs(gap - margin) < 0.5,
                 qPrintable(QStringLiteral("%1: %2 px below the bar").arg(kPages.at(index)).arg(gap)));
    }
}

// The tool tips on show.
QList<QQuickItem *> visibleToolTips(QQuickWindow *window)
{
    QList<QQuickItem *> tips;
    QQuickItem *root = window->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    for (QQuickItem *layer : root->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem *popup : layer->childItems()) {
            if (popup->isVisible() && popup->parent() && popup->parent()->inherits("QQuickToolTip"))
                tips << popup;
        }
    }
    return tips;
}
} // namespace

// The real window, offscreen, on the simulated board and the real clock, worked through its controls:
// live data, the three tabs, reading, unlocking, editing and writing the parameters, a confirmed
// command, the language, the theme, and unbinding and binding the board again through the scan sheet.
// Every page is saved as a PNG in English and Chinese, light and dark, the overview also at a desktop's
// width.
class TstAppSmoke : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(collectWarnings);
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // The window's default scene graph, as main() asks for it.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Controls react to the pointer resting on them, as on a desktop (the offscreen platform's
        // default is a touch screen's: no hover).
        QGuiApplication::styleHints()->setUseHoverEffects(true);
        // File prompts as a path field the driver can type into; users get the system's file dialog.
        qputenv("OHMTRAIL_PATH_PROMPT", "1");
        QVERIFY(QDir().mkpath(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR)));
        // The window's desktop notifications go to a notification service of the test's own, never to
        // the desktop of whoever runs it.
        QString error;
        QVERIFY2(m_notifications.startBus(&error), qPrintable(error));
        QVERIFY2(m_notifications.startService(&error), qPrintable(error));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_notifications.address().toUtf8());
    }

    // Every test of the window fails on a QML warning it caused, also one printed as its window closed.
    void cleanup()
    {
        const QStringList warnings = std::exchange(g_qmlWarnings, {});
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void walkthrough()
    {
        AppOptions options;
        options.simulate = true;
        options.theme = AppOptions::Theme::Light;
        AppHost host(options);
        QVERIFY(host.start());
        QQuickWindow *window = host.window();
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Ohmtrail"));
        QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        WindowDriver ui(window);
        auto *central = dynamic_cast<SimulatedBleCentral *>(&host.central());
        QVERIFY(central);
        VirtualBms &bms = central->bms();
        QList<QByteArray> requests;
        connect(&bms, &VirtualBms::requestReceived, this,
                [&](const QByteArray &frame) { requests << frame; });
        QSignalSpy messages(&host.languageChoice(), &LanguageChoiceModel::message);
        QSignalSpy editorMessages(&host.parameters(), &ParameterEditorModel::message);
        QSignalSpy commandMessages(&host.remoteControl(), &RemoteControlModel::message);

        // Live data from the bound board, connected by itself.
        QTRY_VERIFY_WITH_TIMEOUT(host.overview().hasRecord(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !ui.item("updatedLine")->property("text").toString().contains(QLatin1String("--:--:--")), 3000);
        QVERIFY(ui.item("gauge"));
        QCOMPARE(ui.item("barTitle")->property("text").toString(), QStringLiteral("BMS-V16"));
        QQuickItem *deviceBar = ui.item(QStringLiteral("deviceBar"));
        QVERIFY(deviceBar);
        const QString cornerBeforeClick = cornerProblem(window, deviceBar);
        QVERIFY2(cornerBeforeClick.isEmpty(), qPrintable(cornerBeforeClick));

        // Settings. Without a saved language the system's decides (Chinese when it is neither), so
        // English is chosen first, on the page.
        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QTRY_COMPARE(host.state().currentPageProvider().value(), Page::Settings);
        QTest::qWait(400); // the hover tint has faded in while the pointer rests on the tab
        const QString cornerAfterClick = cornerProblem(window, deviceBar);
        QVERIFY2(cornerAfterClick.isEmpty(), qPrintable(cornerAfterClick));
        QVERIFY(ui.click(QStringLiteral("languageButton")));
        QVERIFY(ui.click(QStringLiteral("language_en")));
        QTRY_COMPARE(host.state().localeProvider().value().value_or(QString()), QStringLiteral("en"));
        QTRY_COMPARE(ui.item(QStringLiteral("tab_0"))->property("text").toString(), S::en().overview);
        QTRY_VERIFY(!messages.isEmpty());
        messages.clear();

        // The MQTT card is off; its dialog holds the broker's settings, and cancelling keeps them.
        QCOMPARE(ui.item(QStringLiteral("mqttStatus"))->property("text").toString(), S::en().mqttOff);
        QVERIFY(ui.click(QStringLiteral("mqttEdit")));
        QVERIFY(ui.type(QStringLiteral("mqttUrl"), QStringLiteral("mqtts://broker.lan:8883")));
        QVERIFY(ui.screenshot(QStringLiteral("mqtt-en-light")));
        QTest::keyClick(ui.window(), Qt::Key_Escape);
        QTRY_VERIFY([&ui] {
            const QQuickItem *field = ui.item(QStringLiteral("mqttUrl"));
            return !field || !field->isVisible();
        }());
        QCOMPARE(ui.item(QStringLiteral("mqttStatus"))->property("text").toString(), S::en().mqttOff);

        // Read the parameters.
        QVERIFY(ui.click(QStringLiteral("readParams")));
        QTRY_VERIFY_WITH_TIMEOUT(host.parameters().body() == ParameterEditorModel::Body::Parameters, 10000);
        QVERIFY(!ui.item(QStringLiteral("writeParams"))->isVisible());

        // The password is set from the page's toolbar: the one in force first, the new one twice; a
        // mistyped repeat keeps the prompt open and says why. The simulated run keeps it for this run.
        QSignalSpy passwordMessages(&host.adminPassword(), &AdminPasswordModel::message);
        const QString newPassword = QStringLiteral("2468");
        QVERIFY(ui.click(QStringLiteral("setPasswordButton")));
        QVERIFY(ui.type(QStringLiteral("currentPasswordField"), QString::fromLatin1(kDefaultAdminPassword)));
        QVERIFY(ui.type(QStringLiteral("newPasswordField"), newPassword));
        QVERIFY(ui.type(QStringLiteral("repeatPasswordField"), QStringLiteral("2469")));
        QVERIFY(ui.click(QStringLiteral("adminPasswordSave")));
        QTRY_COMPARE(ui.item(QStringLiteral("adminPasswordProblem"))->property("text").toString(),
                     S::en().passwordsDiffer);
        QVERIFY(ui.screenshot(QStringLiteral("set-password-en-light")));
        QVERIFY(ui.type(QStringLiteral("repeatPasswordField"), newPassword));
        QVERIFY(ui.click(QStringLiteral("adminPasswordSave")));
        QTRY_VERIFY(!passwordMessages.isEmpty());
        QCOMPARE(passwordMessages.takeFirst().at(0).toString(), S::en().passwordInMemory);
        QTRY_VERIFY([&ui] {
            const QQuickItem *save = ui.item(QStringLiteral("adminPasswordSave"));
            return !save || !save->isVisible();
        }());

        // A wrong password keeps the page locked (the factory default too, once another is set); the
        // administrator password unlocks it. The prompt leads to setting a new one as well.
        QVERIFY(ui.click(QStringLiteral("lockButton")));
        QVERIFY(ui.item(QStringLiteral("passwordSetNew")));
        QVERIFY(ui.type(QStringLiteral("passwordField"), QStringLiteral("0000")));
        QVERIFY(ui.click(QStringLiteral("passwordOk")));
        QTRY_VERIFY(!editorMessages.isEmpty());
        QCOMPARE(editorMessages.takeFirst().at(0).toString(), S::en().wrongPassword);
        QVERIFY(!host.parameters().unlocked());
        QVERIFY(ui.click(QStringLiteral("lockButton")));
        QVERIFY(ui.type(QStringLiteral("passwordField"), QString::fromLatin1(kDefaultAdminPassword)));
        QVERIFY(ui.click(QStringLiteral("passwordOk")));
        QTRY_VERIFY(!editorMessages.isEmpty());
        QCOMPARE(editorMessages.takeFirst().at(0).toString(), S::en().wrongPassword);
        QVERIFY(ui.click(QStringLiteral("lockButton")));
        QVERIFY(ui.type(QStringLiteral("passwordField"), newPassword));
        QVERIFY(ui.screenshot(QStringLiteral("password-en-light")));
        {
            // The dialog's body is drawn (light theme: white), not left see-through over the shaded page.
            QQuickItem *field = ui.item(QStringLiteral("passwordField"));
            const QPointF besideField = field->mapToScene(QPointF(-8, field->height() / 2));
            const QColor body = window->grabWindow().pixelColor(besideField.toPoint());
            QVERIFY2(body.lightness() > 245, qPrintable(body.name()));
        }
        QVERIFY(ui.click(QStringLiteral("passwordOk")));
        QTRY_VERIFY(host.parameters().unlocked());

        // Edit one value one step down (the first with decimals, so not the board's bus address), and
        // write the block.
        const ParamDef edited = [] {
            const QList<ParamCategory> categories = BmsParameters::categories();
            for (const ParamDef &def : categories.first().params) {
                if (!def.isSwitch() && def.decimals() > 0)
                    return def;
            }
            return BmsParameters::definition(1);
        }();
        const std::uint16_t before = bms.parameterRegisters().at(edited.index());
        QVERIFY(before > 0);
        const std::uint16_t wanted = before - 1;
        // The value, its unit and the pencil each open the prompt.
        for (const char *part : {"value_%1", "unit_%1", "edit_%1"}) {
            QVERIFY(ui.click(QString::fromLatin1(part).arg(edited.index())));
            QVERIFY(ui.waitClickable(QStringLiteral("editField")));
            QCOMPARE(ui.item(QStringLiteral("editField"))->property("text").toString(),
                     edited.format(before));
            if (part[0] == 'e')
                break;
            QVERIFY(ui.click(QStringLiteral("editCancel")));
            QTRY_VERIFY(!ui.item(QStringLiteral("editField"))); // a closed prompt leaves the overlay
        }
        {
            // The unit is a suffix inside the field, clear of the typed text.
            QQuickItem *field = ui.item(QStringLiteral("editField"));
            QQuickItem *unit = ui.item(QStringLiteral("editUnit"));
            QVERIFY(unit);
            QVERIFY(!edited.unit().isEmpty());
            QCOMPARE(unit->property("text").toString(), edited.unit());
            QVERIFY(unit->isVisible());
            const QRectF fieldBox = sceneRect(field);
            const QRectF unitBox = sceneRect(unit);
            QVERIFY2(fieldBox.contains(unitBox),
                     qPrintable(describe(fieldBox) + QLatin1Char(' ') + describe(unitBox)));
            QVERIFY(fieldBox.right() - field->property("rightPadding").toReal() <= unitBox.left());
            QVERIFY(ui.screenshot(QStringLiteral("edit-en-light")));

            // In a window too low for the prompt, the prompt stays inside it and its body scrolls.
            const QSize tall = window->size();
            window->resize(tall.width(), 200);
            QQuickItem *body = ui.item(QStringLiteral("editBody"));
            QVERIFY(body);
            QTRY_VERIFY(body->property("contentHeight").toReal() > body->height());
            QQuickItem *prompt = body;
            while (prompt && !prompt->inherits("QQuickPopupItem"))
                prompt = prompt->parentItem();
            QVERIFY(prompt);
            const QRectF promptBox = sceneRect(prompt);
            QVERIFY2(promptBox.top() >= 0 && promptBox.bottom() <= 200,
                     qPrintable(QStringLiteral("%1..%2").arg(promptBox.top()).arg(promptBox.bottom())));
            const QPointF inBody = body->mapToScene(QPointF(body->width() / 2, body->height() / 2));
            QWheelEvent wheel(inBody, window->mapToGlobal(inBody), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(window, &wheel);
            QTRY_VERIFY(body->property("contentY").toReal() > 0);
            QVERIFY(ui.screenshot(QStringLiteral("edit-low-en-light")));
            window->resize(tall);
            QTRY_COMPARE(body->property("contentY").toReal(), 0.0);
        }
        QVERIFY(ui.type(QStringLiteral("editField"), QStringLiteral("70000")));
        QVERIFY(ui.click(QStringLiteral("editOk")));
        // Out of range: the prompt stays and says why.
        QTRY_COMPARE(ui.item(QStringLiteral("editProblem"))->property("text").toString(),
                     QStringLiteral("Out of range"));
        QVERIFY(ui.item(QStringLiteral("editField"))->isVisible());
        QVERIFY(ui.type(QStringLiteral("editField"), edited.format(wanted)));
        QVERIFY(ui.click(QStringLiteral("editOk")));
        QTRY_COMPARE(host.parameters().editValues()->at(edited.index()), wanted);
        QCOMPARE(bms.parameterRegisters().at(edited.index()), before);
        // The write goes through the review, and is reported only once the read-back matched.
        QSignalSpy parameterMessages(&host.parameters(), &ParameterEditorModel::message);
        QVERIFY(ui.click(QStringLiteral("writeParams")));
        QVERIFY(ui.waitClickable(QStringLiteral("reviewWrite")));
        QCOMPARE(ui.item(QStringLiteral("reviewNew_0"))->property("text").toString(),
                 parameterValueWithUnit(edited.index(), wanted));
        QVERIFY(ui.screenshot(QStringLiteral("review-en-light")));
        QCOMPARE(bms.parameterRegisters().at(edited.index()), before);
        QVERIFY(ui.click(QStringLiteral("reviewWrite")));
        QTRY_COMPARE_WITH_TIMEOUT(bms.parameterRegisters().at(edited.index()), wanted, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!parameterMessages.isEmpty(), 8000);
        QCOMPARE(parameterMessages.takeFirst().at(0).toString(), S::en().paramsVerified);

        // A backup is saved, the board moves on, and the file is restored through the review.
        QTemporaryDir backups;
        const QString backup = backups.filePath(QStringLiteral("pack.json"));
        QVERIFY(ui.click(QStringLiteral("saveParams")));
        QVERIFY(ui.type(QStringLiteral("filePath"), backup));
        QVERIFY(ui.click(QStringLiteral("fileOk")));
        QTRY_VERIFY(QFile::exists(backup));
        QList<std::uint16_t> moved = bms.parameterRegisters();
        moved[edited.index()] = before;
        bms.receive(buildWriteParamCmd(moved));
        QTRY_VERIFY_WITH_TIMEOUT(!host.state().parameterReader().inProgress(), 8000);
        QVERIFY(ui.click(QStringLiteral("readParams")));
        QTRY_COMPARE_WITH_TIMEOUT(host.parameters().editValues()->at(edited.index()), before, 5000);
        QVERIFY(ui.click(QStringLiteral("loadParams")));
        QVERIFY(ui.type(QStringLiteral("filePath"), backup));
        QVERIFY(ui.click(QStringLiteral("fileOk")));
        QVERIFY(ui.waitClickable(QStringLiteral("reviewWrite")));
        QCOMPARE(ui.item(QStringLiteral("reviewNew_0"))->property("text").toString(),
                 parameterValueWithUnit(edited.index(), wanted));
        QVERIFY(ui.click(QStringLiteral("reviewWrite")));
        QTRY_COMPARE_WITH_TIMEOUT(bms.parameterRegisters().at(edited.index()), wanted, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(parameterMessages.contains(QVariantList{S::en().paramsVerified}), 8000);

        // A confirmed command reaches the board.
        const QByteArray calibrationFrame = buildMosCmd(CommandRegister::currentCalibration, 1);
        QVERIFY(ui.click(QStringLiteral("command_current-cal")));
        QVERIFY(ui.click(QStringLiteral("confirmCommand")));
        QTRY_VERIFY_WITH_TIMEOUT(requests.contains(calibrationFrame), 5000);
        QTRY_VERIFY(!commandMessages.isEmpty());
        QVERIFY(commandMessages.takeFirst().at(0).toString().endsWith(S::en().commandSent));

        shootEveryPage(ui, host, QStringLiteral("en-light"));

        // Alarms: the banner, the list, and the desktop's notifications of them.
        QVERIFY(ui.click(QStringLiteral("tab_0")));
        showAlarms(ui, host, S::en(), central->options().deviceId, QStringLiteral("en-light"));
        if (QTest::currentTestFailed())
            return;
        QList<NotificationBus::Call> notified;
        QTRY_COMPARE((notified = notifyCalls()).size(), 4);
        QCOMPARE(notified.first().arguments.value(3).toString(), QStringLiteral("BMS-V16: alarm"));
        QCOMPARE(notified.first().arguments.value(4).toString(), host.alarmLog().recent().last().text);
        QCOMPARE(notified.last().arguments.value(3).toString(), QStringLiteral("BMS-V16: back to normal"));

        // The link panel, opened from the link state in the device bar.
        QVERIFY(ui.click(QStringLiteral("tab_0")));
        QTRY_VERIFY(ui.item(QStringLiteral("gauge")));
        checkLinkPanel(ui, S::en(), QStringLiteral("link-en-light"));
        if (QTest::currentTestFailed())
            return;

        // The state-of-charge row at the window's width and at a desktop's.
        const QSize phone = window->size();
        QCOMPARE(phone, QSize(440, 900));
        checkSocRow(ui, window, phone);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!ui.item(QStringLiteral("overviewCellBars"))->isVisible());
        QVERIFY(ui.screenshot(QStringLiteral("overview-440-en-light")));
        checkSocRow(ui, window, QSize(1280, 800));
        if (QTest::currentTestFailed())
            return;
        checkCellBars(ui, QStringLiteral("overviewCellBars"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(ui.screenshot(QStringLiteral("overview-1280-en-light")));
        window->resize(phone);

        // The detail page shows the same bars above its cards at the narrow width.
        QVERIFY(ui.click(QStringLiteral("tab_1")));
        checkCellBars(ui, QStringLiteral("detailCellBars"));
        if (QTest::currentTestFailed())
            return;

        // History, narrow and wide: the span chips choose the span.
        QVERIFY(ui.click(QStringLiteral("tab_2")));
        QTRY_COMPARE(host.state().currentPageProvider().value(), Page::History);
        QVERIFY(ui.click(QStringLiteral("span_0")));
        QTRY_COMPARE(host.history().spanIndex(), 0);
        QVERIFY(ui.screenshot(QStringLiteral("history-440-en-light")));
        window->resize(QSize(1280, 800));
        QVERIFY(ui.click(QStringLiteral("span_3")));
        QTRY_COMPARE(host.history().spanIndex(), 3);
        QVERIFY(ui.screenshot(QStringLiteral("history-1280-en-light")));
        window->resize(phone);

        checkThemeFade(window, AppOptions::Theme::Dark);
        if (QTest::currentTestFailed())
            return;
        shootEveryPage(ui, host, QStringLiteral("en-dark"));

        // The language, switched on the settings page.
        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QVERIFY(ui.click(QStringLiteral("languageButton")));
        QVERIFY(ui.click(QStringLiteral("language_zh")));
        QTRY_COMPARE(host.state().localeProvider().value().value_or(QString()), QStringLiteral("zh"));
        QTRY_COMPARE(ui.item(QStringLiteral("tab_0"))->property("text").toString(), S::zh().overview);
        QCOMPARE(ui.item(QStringLiteral("tabs"))->property("currentIndex").toInt(), 3); // still on settings
        shootEveryPage(ui, host, QStringLiteral("zh-dark"));
        checkThemeFade(window, AppOptions::Theme::Light);
        if (QTest::currentTestFailed())
            return;
        shootEveryPage(ui, host, QStringLiteral("zh-light"));
        QVERIFY(ui.click(QStringLiteral("tab_0")));
        showAlarms(ui, host, S::zh(), central->options().deviceId, QStringLiteral("zh-light"));
        if (QTest::currentTestFailed())
            return;
        checkLinkPanel(ui, S::zh(), QStringLiteral("link-zh-light"));
        if (QTest::currentTestFailed())
            return;

        // Unbind (the link stays), disconnect, then find the board in the scan sheet and bind it.
        QVERIFY(ui.click(QStringLiteral("unbindButton")));
        QVERIFY(ui.click(QStringLiteral("confirmUnbind")));
        QTRY_VERIFY(!host.state().boundDeviceProvider().value().has_value());
        QVERIFY(host.state().isConnectedProvider().value());
        QVERIFY(ui.click(QStringLiteral("disconnectButton")));
        QTRY_VERIFY(!host.state().isConnectedProvider().value());
        QVERIFY(ui.click(QStringLiteral("connectOrScanButton")));
        QTRY_VERIFY(host.scan().isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(host.scan().body() == ScanModel::Body::Devices, 12000);
        QVERIFY(ui.screenshot(QStringLiteral("scan-zh-light")));
        QVERIFY(ui.click(QStringLiteral("bind_0")));
        QVERIFY(ui.click(QStringLiteral("confirmBind")));
        QTRY_VERIFY_WITH_TIMEOUT(host.state().isConnectedProvider().value(), 12000);
        QTRY_VERIFY(!host.scan().isOpen());
        const std::optional<BoundDevice> bound = host.state().boundDeviceProvider().value();
        QVERIFY(bound.has_value());
        QCOMPARE(bound->id, central->options().deviceId);
        // A closed dialog leaves the overlay.
        QTRY_VERIFY_WITH_TIMEOUT(!ui.item(QStringLiteral("scanSheet")), 3000);

        QVERIFY2(g_qmlWarnings.isEmpty(), qPrintable(g_qmlWarnings.join(QLatin1Char('\n'))));
    }

    // A settings file that lost the password: the prompt says so instead of asking, leads to setting a
    // new one without the old, and only the new one unlocks.
    void lostPasswordInTheWindow()
    {
        AppOptions options;
        options.simulate = true;
        options.theme = AppOptions::Theme::Light;
        AppHost host(options);
        host.store().setValue(QString::fromLatin1(kAdminPasswordLostKey), QStringLiteral("true"));
        host.state().localeProvider().set(QStringLiteral("en"));
        QVERIFY(host.start());
        WindowDriver ui(host.window());
        QSignalSpy editorMessages(&host.parameters(), &ParameterEditorModel::message);
        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QVERIFY(ui.click(QStringLiteral("lockButton")));
        QVERIFY(ui.waitClickable(QStringLiteral("passwordLostNote")));
        QVERIFY(!ui.item(QStringLiteral("passwordField"))->isVisible());
        QVERIFY(ui.screenshot(QStringLiteral("password-lost-en-light")));
        QVERIFY(ui.click(QStringLiteral("passwordOk")));
        QTRY_VERIFY(!editorMessages.isEmpty());
        QCOMPARE(editorMessages.takeFirst().at(0).toString(),
                 S::en().passwordLost.arg(S::en().settingsInMemory));
        QVERIFY(!host.parameters().unlocked());

        QVERIFY(ui.click(QStringLiteral("lockButton")));
        QVERIFY(ui.click(QStringLiteral("passwordSetNew")));
        QVERIFY(ui.waitClickable(QStringLiteral("adminPasswordLost")));
        QVERIFY(!ui.item(QStringLiteral("currentPasswordField"))->isVisible());
        QVERIFY(ui.type(QStringLiteral("newPasswordField"), QStringLiteral("2468")));
        QVERIFY(ui.type(QStringLiteral("repeatPasswordField"), QStringLiteral("2468")));
        QVERIFY(ui.screenshot(QStringLiteral("set-password-lost-en-light")));
        QVERIFY(ui.click(QStringLiteral("adminPasswordSave")));
        QTRY_VERIFY(!host.adminPassword().lost());

        QVERIFY(ui.click(QStringLiteral("lockButton")));
        QVERIFY(ui.type(QStringLiteral("passwordField"), QStringLiteral("2468")));
        QVERIFY(ui.click(QStringLiteral("passwordOk")));
        QTRY_VERIFY(host.parameters().unlocked());
        QVERIFY2(g_qmlWarnings.isEmpty(), qPrintable(g_qmlWarnings.join(QLatin1Char('\n'))));
    }

    // A first start without a saved language on an English or a Chinese desktop: the window is in that
    // one language throughout, decoded texts (protection, status chips), parameter names and categories,
    // and an alarm the engine words included.
    void languageOneAtATime_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<bool>("english");
        QTest::newRow("en_US") << QByteArray("en_US.UTF-8") << true;
        QTest::newRow("zh_CN") << QByteArray("zh_CN.UTF-8") << false;
    }
    void languageOneAtATime()
    {
        QFETCH(QByteArray, locale);
        QFETCH(bool, english);
        const QByteArray previous = qgetenv("LC_ALL");
        qputenv("LC_ALL", locale);
        AppOptions options;
        options.simulate = true;
        options.theme = AppOptions::Theme::Light;
        AppHost host(options);
        qputenv("LC_ALL", previous);
        QVERIFY(host.start());
        QVERIFY(!host.state().localeProvider().value());
        WindowDriver ui(host.window());
        const S &texts = english ? S::en() : S::zh();
        const QString suffix = english ? QStringLiteral("en") : QStringLiteral("zh");
        QTRY_VERIFY_WITH_TIMEOUT(host.overview().hasRecord(), 10000);
        QTRY_COMPARE(ui.item(QStringLiteral("tab_0"))->property("text").toString(), texts.overview);

        const auto checkShown = [&](const QString &where) {
            const QStringList wrong = textsInTheOtherLanguage(host.window(), english);
            QVERIFY2(wrong.isEmpty(), qPrintable(where + QStringLiteral(": ") + wrong.join(u" | ")));
        };
        QVERIFY(ui.screenshot(QStringLiteral("language-overview-") + suffix));
        checkShown(QStringLiteral("overview"));

        QVERIFY(ui.click(QStringLiteral("tab_1")));
        QTRY_COMPARE(host.state().currentPageProvider().value(), Page::Detail);
        QVERIFY(ui.screenshot(QStringLiteral("language-detail-") + suffix));
        checkShown(QStringLiteral("detail"));

        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QTRY_VERIFY_WITH_TIMEOUT(host.parameters().body() == ParameterEditorModel::Body::Parameters, 10000);
        QVERIFY(ui.screenshot(QStringLiteral("language-settings-") + suffix));
        checkShown(QStringLiteral("settings"));

        // An alarm as the engine words it, in the language it starts in.
        QVERIFY(ui.click(QStringLiteral("tab_0")));
        AlarmEngine engine;
        engine.setDevice(alarm_events::kBoard);
        engine.onLinkUp(0);
        const QList<AlarmEvent> lost = engine.onTime(AlarmEngine::kNoAnswerLimit.count() + 1);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost.first().text, texts.alarmNoAnswer.arg(10));
        AlarmEvent shown = lost.first();
        shown.timeMs = QDateTime::currentMSecsSinceEpoch(); // as the monitor stamps it
        host.alarmLog().add(shown);
        QTRY_VERIFY(ui.item(QStringLiteral("alarmBanner")) &&
                    ui.item(QStringLiteral("alarmBanner"))->isVisible());
        QVERIFY(ui.screenshot(QStringLiteral("language-alarm-banner-") + suffix));
        checkShown(QStringLiteral("alarm banner"));
        QVERIFY(ui.click(QStringLiteral("alarmBanner")));
        QVERIFY(ui.waitClickable(QStringLiteral("alarmListClose")));
        QVERIFY(ui.screenshot(QStringLiteral("language-alarms-") + suffix));
        checkShown(QStringLiteral("alarm list"));
        QVERIFY(ui.click(QStringLiteral("alarmListClose")));
        QVERIFY2(g_qmlWarnings.isEmpty(), qPrintable(g_qmlWarnings.join(QLatin1Char('\n'))));
    }

    // Each prompt takes the keyboard as it opens: keys typed at once reach its field, Enter does what its
    // accepting button does and Escape what Cancel does.
    void promptsTakeTheKeyboard()
    {
        const std::unique_ptr<AppHost> host = startWindow(QStringLiteral("en"), AppOptions::Theme::Light);
        QVERIFY(host);
        QQuickWindow *window = host->window();
        WindowDriver ui(window);
        auto *central = dynamic_cast<SimulatedBleCentral *>(&host->central());
        QVERIFY(central);
        VirtualBms &bms = central->bms();
        QList<QByteArray> requests;
        connect(&bms, &VirtualBms::requestReceived, this,
                [&](const QByteArray &frame) { requests << frame; });
        QTRY_VERIFY_WITH_TIMEOUT(host->state().isConnectedProvider().value(), 10000);
        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QVERIFY(reveal(ui, QStringLiteral("readParams")));
        QVERIFY(ui.click(QStringLiteral("readParams")));
        QTRY_VERIFY_WITH_TIMEOUT(host->parameters().body() == ParameterEditorModel::Body::Parameters, 10000);

        // The password prompt: the field has the keyboard at once; Escape leaves the page locked.
        QVERIFY(reveal(ui, QStringLiteral("lockButton")));
        QVERIFY(ui.click(QStringLiteral("lockButton")));
        QVERIFY(ui.waitClickable(QStringLiteral("passwordOk")));
        QVERIFY(ui.item(QStringLiteral("passwordField"))->hasActiveFocus());
        typeKeys(window, QString::fromLatin1(kDefaultAdminPassword));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(dialogGone(ui, QStringLiteral("passwordField")));
        QVERIFY(!host->parameters().unlocked());
        QVERIFY(reveal(ui, QStringLiteral("lockButton")));
        QVERIFY(ui.click(QStringLiteral("lockButton")));
        QVERIFY(ui.waitClickable(QStringLiteral("passwordOk")));
        typeKeys(window, QString::fromLatin1(kDefaultAdminPassword));
        QCOMPARE(ui.item(QStringLiteral("passwordField"))->property("text").toString(),
                 QString::fromLatin1(kDefaultAdminPassword));
        QVERIFY(ui.screenshot(QStringLiteral("password-keys-en-light")));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(host->parameters().unlocked());

        // The edit prompt: Escape keeps the value, Enter takes the typed one.
        const int index = 14; // Cell OV Threshold, 3 decimals
        const ParamDef def = BmsParameters::definition(index);
        const std::uint16_t before = host->parameters().editValues()->at(index);
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            QVERIFY(reveal(ui, QStringLiteral("edit_%1").arg(index)));
            QVERIFY(ui.click(QStringLiteral("edit_%1").arg(index)));
            QVERIFY(ui.waitClickable(QStringLiteral("editOk")));
            QVERIFY(ui.item(QStringLiteral("editField"))->hasActiveFocus());
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            typeKeys(window, def.format(before - 10));
            QTest::keyClick(window, key);
            QTRY_VERIFY(dialogGone(ui, QStringLiteral("editField")));
        }
        QCOMPARE(host->parameters().editValues()->at(index), std::uint16_t(before - 10));

        // Reading again asks first: Escape keeps the edit.
        QVERIFY(reveal(ui, QStringLiteral("readParams")));
        QVERIFY(ui.click(QStringLiteral("readParams")));
        QVERIFY(ui.waitClickable(QStringLiteral("discardOk")));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(dialogGone(ui, QStringLiteral("discardOk")));
        QCOMPARE(host->parameters().unsavedCount(), 1);

        // The review: Escape writes nothing, Enter writes.
        QVERIFY(reveal(ui, QStringLiteral("writeParams")));
        QVERIFY(ui.click(QStringLiteral("writeParams")));
        QVERIFY(ui.waitClickable(QStringLiteral("reviewWrite")));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(dialogGone(ui, QStringLiteral("reviewWrite")));
        QTest::qWait(300);
        QCOMPARE(bms.parameterRegisters().at(index), before);
        QVERIFY(reveal(ui, QStringLiteral("writeParams")));
        QVERIFY(ui.click(QStringLiteral("writeParams")));
        QVERIFY(ui.waitClickable(QStringLiteral("reviewWrite")));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(bms.parameterRegisters().at(index), std::uint16_t(before - 10), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!host->parameters().writing(), 8000);

        // A command's confirmation: Escape sends nothing, Enter sends it.
        const QByteArray calibration = buildMosCmd(CommandRegister::currentCalibration, 1);
        QVERIFY(reveal(ui, QStringLiteral("command_current-cal")));
        QVERIFY(ui.click(QStringLiteral("command_current-cal")));
        QVERIFY(ui.waitClickable(QStringLiteral("confirmCommand")));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(dialogGone(ui, QStringLiteral("confirmCommand")));
        QTest::qWait(300);
        QVERIFY(!requests.contains(calibration));
        QVERIFY(reveal(ui, QStringLiteral("command_current-cal")));
        QVERIFY(ui.click(QStringLiteral("command_current-cal")));
        QVERIFY(ui.waitClickable(QStringLiteral("confirmCommand")));
        QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY_WITH_TIMEOUT(requests.contains(calibration), 5000);

        // Setting the password: the first field has the keyboard, Tab goes on, Enter saves.
        QSignalSpy passwordMessages(&host->adminPassword(), &AdminPasswordModel::message);
        QVERIFY(reveal(ui, QStringLiteral("setPasswordButton")));
        QVERIFY(ui.click(QStringLiteral("setPasswordButton")));
        QVERIFY(ui.waitClickable(QStringLiteral("adminPasswordSave")));
        QVERIFY(ui.item(QStringLiteral("currentPasswordField"))->hasActiveFocus());
        typeKeys(window, QString::fromLatin1(kDefaultAdminPassword));
        QTest::keyClick(window, Qt::Key_Tab);
        typeKeys(window, QStringLiteral("1357"));
        QTest::keyClick(window, Qt::Key_Tab);
        typeKeys(window, QStringLiteral("1357"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!passwordMessages.isEmpty());
        QCOMPARE(passwordMessages.takeFirst().at(0).toString(), S::en().passwordInMemory);

        // The broker's settings: Escape keeps the saved ones, Enter saves the typed address.
        const QString broker = QStringLiteral("mqtt://127.0.0.1:9");
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            QVERIFY(reveal(ui, QStringLiteral("mqttEdit")));
            QVERIFY(ui.click(QStringLiteral("mqttEdit")));
            QVERIFY(ui.waitClickable(QStringLiteral("mqttOk")));
            QVERIFY(ui.item(QStringLiteral("mqttUrl"))->hasActiveFocus());
            typeKeys(window, broker);
            QTest::keyClick(window, key);
            QTRY_VERIFY(dialogGone(ui, QStringLiteral("mqttUrl")));
            QCOMPARE(WindowMqttSettings::load(host->store()).url, key == Qt::Key_Escape ? QString() : broker);
        }

        // The unbind confirmation and the language choice close on Escape and change nothing.
        QVERIFY(ui.click(QStringLiteral("unbindButton")));
        QVERIFY(ui.waitClickable(QStringLiteral("confirmUnbind")));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(dialogGone(ui, QStringLiteral("confirmUnbind")));
        QVERIFY(host->state().boundDeviceProvider().value().has_value());
        QVERIFY(reveal(ui, QStringLiteral("languageButton")));
        QVERIFY(ui.click(QStringLiteral("languageButton")));
        QVERIFY(ui.waitClickable(QStringLiteral("language_zh")));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(dialogGone(ui, QStringLiteral("language_zh")));
        QCOMPARE(host->state().localeProvider().value().value_or(QString()), QStringLiteral("en"));
    }

    // The parameters scroll with the page instead of in a box of their own, at a desktop's size and a
    // phone's, and the page's scroll bar runs clear of the values, units and pencils.
    void settingsPageScrollsAsOne()
    {
        const std::unique_ptr<AppHost> host = startWindow(QStringLiteral("en"), AppOptions::Theme::Light);
        QVERIFY(host);
        QQuickWindow *window = host->window();
        WindowDriver ui(window);
        QTRY_VERIFY_WITH_TIMEOUT(host->state().isConnectedProvider().value(), 10000);
        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QVERIFY(reveal(ui, QStringLiteral("readParams")));
        QVERIFY(ui.click(QStringLiteral("readParams")));
        QTRY_VERIFY_WITH_TIMEOUT(host->parameters().body() == ParameterEditorModel::Body::Parameters, 10000);
        QVERIFY(host->parameters().unlock(QString::fromLatin1(kDefaultAdminPassword)));
        const int last = BmsParameters::kCount - 1;
        for (const int width : {1280, 440}) {
            window->resize(width, 900);
            QQuickItem *scroll = ui.item(QStringLiteral("settingsScroll"));
            QVERIFY(scroll);
            QTRY_VERIFY(ui.item(QStringLiteral("value_%1").arg(last)));
            scroll->setProperty("contentY", 0);
            QVERIFY(ui.screenshot(QStringLiteral("settings-%1-en-light").arg(width)));
            const QString label = QString::number(width) + QStringLiteral(" px");
            QQuickItem *scrollBar = nullptr;
            for (QQuickItem *child : scroll->childItems())
                if (child->inherits("QQuickScrollBar"))
                    scrollBar = child;
            QVERIFY(scrollBar);
            for (int index = 0; index <= last; ++index) {
                QQuickItem *value = ui.item(QStringLiteral("value_%1").arg(index));
                QVERIFY(value);
                for (QQuickItem *up = value->parentItem(); up; up = up->parentItem()) {
                    QVERIFY2(up == scroll || !up->inherits("QQuickFlickable"),
                             qPrintable(QStringLiteral("%1: value_%2 scrolls in a box of its own")
                                            .arg(label)
                                            .arg(index)));
                }
                for (const char *part : {"value_%1", "unit_%1", "edit_%1"}) {
                    QQuickItem *item = ui.item(QString::fromLatin1(part).arg(index));
                    if (item && item->isVisible())
                        QVERIFY2(!sceneRect(item).intersects(sceneRect(scrollBar)),
                                 qPrintable(label + QLatin1Char(' ') + item->objectName()));
                }
            }
            // Scrolled to the end, the last parameter shows and the cards above have gone up with it.
            scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
            QTRY_VERIFY(scroll->property("atYEnd").toBool());
            const QRectF view = sceneRect(scroll);
            QTRY_VERIFY2(view.contains(sceneRect(ui.item(QStringLiteral("value_%1").arg(last)))),
                         qPrintable(label));
            QVERIFY2(sceneRect(ui.item(QStringLiteral("command_current-cal"))).bottom() < view.top(),
                     qPrintable(label));
            int shown = 0;
            for (int index = 0; index <= last; ++index)
                shown += view.contains(sceneRect(ui.item(QStringLiteral("value_%1").arg(index)))) ? 1 : 0;
            QVERIFY2(shown >= 12, qPrintable(QStringLiteral("%1: %2 rows shown").arg(label).arg(shown)));
            QVERIFY(ui.screenshot(QStringLiteral("settings-end-%1-en-light").arg(width)));
        }
    }

    // "Keep history" is a switch on the settings page: it saves the setting and the recording follows.
    void keepHistorySwitch()
    {
        const std::unique_ptr<AppHost> host = startWindow(QStringLiteral("en"), AppOptions::Theme::Light);
        QVERIFY(host);
        WindowDriver ui(host->window());
        QTRY_VERIFY_WITH_TIMEOUT(host->historyRecorder().isRecording(), 10000);
        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QVERIFY(ui.waitClickable(QStringLiteral("keepHistorySwitch")));
        QVERIFY(ui.item(QStringLiteral("keepHistorySwitch"))->property("checked").toBool());
        QVERIFY(reveal(ui, QStringLiteral("keepHistorySwitch")));
        QVERIFY(ui.click(QStringLiteral("keepHistorySwitch")));
        QTRY_VERIFY(!host->state().keepHistoryProvider().value());
        QCOMPARE(host->store().value(QString::fromLatin1(kKeepHistoryKey)), QStringLiteral("0"));
        QVERIFY(!host->historyRecorder().isRecording());
        QVERIFY(!ui.item(QStringLiteral("keepHistorySwitch"))->property("checked").toBool());
        QVERIFY(ui.screenshot(QStringLiteral("keep-history-off-en-light")));
        QVERIFY(reveal(ui, QStringLiteral("keepHistorySwitch")));
        QVERIFY(ui.click(QStringLiteral("keepHistorySwitch")));
        QTRY_VERIFY(host->state().keepHistoryProvider().value());
        QCOMPARE(host->store().value(QString::fromLatin1(kKeepHistoryKey)), QStringLiteral("1"));
        QTRY_VERIFY(host->historyRecorder().isRecording());
        host->state().localeProvider().set(QStringLiteral("zh"));
        QTRY_COMPARE(ui.item(QStringLiteral("keepHistoryTitle"))->property("text").toString(),
                     S::zh().keepHistory);
        QVERIFY(ui.screenshot(QStringLiteral("keep-history-zh-light")));
    }

    // In both themes an "Off" switch's knob stands out from the card and the dialog it sits on, and a
    // dialog's shade darkens the page around it.
    void switchesAndShadesInBothThemes()
    {
        for (const AppOptions::Theme theme : {AppOptions::Theme::Light, AppOptions::Theme::Dark}) {
            const QString suffix =
                theme == AppOptions::Theme::Light ? QStringLiteral("light") : QStringLiteral("dark");
            const std::unique_ptr<AppHost> host = startWindow(QStringLiteral("en"), theme);
            QVERIFY(host);
            QQuickWindow *window = host->window();
            WindowDriver ui(window);
            QVERIFY(ui.click(QStringLiteral("tab_3")));
            QVERIFY(reveal(ui, QStringLiteral("keepHistorySwitch")));
            QVERIFY(ui.click(QStringLiteral("keepHistorySwitch")));
            QTRY_VERIFY(!host->state().keepHistoryProvider().value());
            QTest::qWait(500); // the knob has slid over
            QQuickItem *cardSwitch = ui.item(QStringLiteral("keepHistorySwitch"));
            const QPointF aboveKnob = cardSwitch->mapToScene(QPointF(cardSwitch->width() / 2, 1));
            const QColor card = window->grabWindow().pixelColor(aboveKnob.toPoint());
            const int onCard = handleContrast(window, cardSwitch, card);
            QVERIFY2(onCard >= 40,
                     qPrintable(QStringLiteral("%1: knob on the card %2").arg(suffix).arg(onCard)));

            const QPoint besideDialog(4, window->height() / 2);
            const int pageBefore = window->grabWindow().pixelColor(besideDialog).lightness();
            QVERIFY(reveal(ui, QStringLiteral("mqttEdit")));
            QVERIFY(ui.click(QStringLiteral("mqttEdit")));
            QVERIFY(ui.waitClickable(QStringLiteral("mqttOk")));
            QTest::qWait(300); // the shade has faded in
            const int pageShaded = window->grabWindow().pixelColor(besideDialog).lightness();
            QVERIFY2(
                pageShaded <= pageBefore - 15,
                qPrintable(
                    QStringLiteral("%1: page %2, shaded %3").arg(suffix).arg(pageBefore).arg(pageShaded)));
            QQuickItem *dialogSwitch = ui.item(QStringLiteral("mqttAllowCommands"));
            const QPointF onBody = dialogSwitch->mapToScene(QPointF(dialogSwitch->width() / 2, 1));
            const QColor body = window->grabWindow().pixelColor(onBody.toPoint());
            const int inDialog = handleContrast(window, dialogSwitch, body);
            QVERIFY2(inDialog >= 40,
                     qPrintable(QStringLiteral("%1: knob in the dialog %2").arg(suffix).arg(inDialog)));
            QVERIFY(ui.screenshot(QStringLiteral("mqtt-dialog-en-") + suffix));
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY(dialogGone(ui, QStringLiteral("mqttOk")));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Button captions are Title Case as written (not upper-cased by the style) and stand at the right of
    // the button row; a count of one reads "1 unsaved change", and the question has a body. Both languages.
    void captionsAndCounts()
    {
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            const S &s = S::of(language);
            const std::unique_ptr<AppHost> host = startWindow(language, AppOptions::Theme::Light);
            QVERIFY(host);
            QQuickWindow *window = host->window();
            WindowDriver ui(window);
            QTRY_VERIFY_WITH_TIMEOUT(host->state().isConnectedProvider().value(), 10000);
            QVERIFY(ui.click(QStringLiteral("tab_3")));
            QVERIFY(reveal(ui, QStringLiteral("readParams")));
            QVERIFY(ui.click(QStringLiteral("readParams")));
            QTRY_VERIFY_WITH_TIMEOUT(host->parameters().body() == ParameterEditorModel::Body::Parameters,
                                     10000);
            QVERIFY(host->parameters().unlock(QString::fromLatin1(kDefaultAdminPassword)));
            QCOMPARE(host->parameters().commitEdit(14, QStringLiteral("3.6")),
                     ParameterEditorModel::EditResult::Accepted);

            const auto checkButtons = [&](const QString &button, const QString &what) {
                QVERIFY(ui.waitClickable(button));
                QQuickItem *dialog = dialogOf(ui.item(button));
                QVERIFY(dialog);
                const QList<QQuickItem *> buttons = footerButtons(dialog);
                QVERIFY2(!buttons.isEmpty(), qPrintable(what));
                for (QQuickItem *item : buttons) {
                    const QString caption = item->property("text").toString();
                    const QFont font = item->property("font").value<QFont>();
                    QVERIFY2(font.capitalization() == QFont::MixedCase,
                             qPrintable(QStringLiteral("%1: %2 is upper-cased").arg(what, caption)));
                    QVERIFY2(titleCase(caption), qPrintable(QStringLiteral("%1: %2").arg(what, caption)));
                }
                const qreal gap = sceneRect(dialog).right() - sceneRect(buttons.last()).right();
                QVERIFY2(
                    gap >= 0 && gap <= 24,
                    qPrintable(
                        QStringLiteral("%1: the last button is %2 px from the right").arg(what).arg(gap)));
            };

            QVERIFY(reveal(ui, QStringLiteral("readParams")));
            QVERIFY(ui.click(QStringLiteral("readParams")));
            checkButtons(QStringLiteral("discardOk"), QStringLiteral("discard"));
            auto *discard = window->findChild<QObject *>(QStringLiteral("discardPrompt"));
            QVERIFY(discard);
            QCOMPARE(discard->property("title").toString(), s.discardUnsavedOne);
            QQuickItem *hint = ui.item(QStringLiteral("discardHint"));
            QVERIFY(hint && hint->isVisible() && hint->height() > 0);
            QCOMPARE(hint->property("text").toString(), s.discardUnsavedHint);
            QVERIFY(ui.screenshot(QStringLiteral("discard-%1-light").arg(language)));
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY(dialogGone(ui, QStringLiteral("discardOk")));

            QVERIFY(reveal(ui, QStringLiteral("mqttEdit")));
            QVERIFY(ui.click(QStringLiteral("mqttEdit")));
            checkButtons(QStringLiteral("mqttOk"), QStringLiteral("mqtt"));
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY(dialogGone(ui, QStringLiteral("mqttOk")));

            QVERIFY(ui.click(QStringLiteral("linkStateButton")));
            checkButtons(QStringLiteral("closeLinkPanel"), QStringLiteral("link panel"));
            QVERIFY(ui.screenshot(QStringLiteral("link-close-%1-light").arg(language)));
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_VERIFY(dialogGone(ui, QStringLiteral("closeLinkPanel")));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A tool tip goes when the dialog its button opened comes up, and the bind button's tip leaves the
    // scan sheet's close button free.
    void toolTipsGiveWayToDialogs()
    {
        const std::unique_ptr<AppHost> host =
            startWindow(QStringLiteral("en"), AppOptions::Theme::Light, /*unbound=*/true);
        QVERIFY(host);
        QQuickWindow *window = host->window();
        WindowDriver ui(window);
        QVERIFY(ui.click(QStringLiteral("connectOrScanButton")));
        QTRY_VERIFY_WITH_TIMEOUT(host->scan().body() == ScanModel::Body::Devices, 12000);
        QVERIFY(ui.waitClickable(QStringLiteral("bind_0")));
        QQuickItem *bind = ui.item(QStringLiteral("bind_0"));
        QTest::mouseMove(window, bind->mapToScene(QPointF(bind->width() / 2, bind->height() / 2)).toPoint());
        QTRY_COMPARE(visibleToolTips(window).size(), 1);
        QQuickItem *tipBox = visibleToolTips(window).first();
        QTRY_VERIFY(tipBox->opacity() == 1.0);
        QVERIFY2(!sceneRect(tipBox).intersects(sceneRect(ui.item(QStringLiteral("scanClose")))),
                 qPrintable(describe(sceneRect(tipBox))));
        QVERIFY(ui.screenshot(QStringLiteral("bind-tip-en-light")));
        QVERIFY(ui.click(QStringLiteral("bind_0")));
        QVERIFY(ui.waitClickable(QStringLiteral("confirmBind")));
        QTRY_VERIFY(visibleToolTips(window).isEmpty());
        QVERIFY(ui.screenshot(QStringLiteral("bind-confirm-en-light")));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(dialogGone(ui, QStringLiteral("confirmBind")));
        QVERIFY(ui.click(QStringLiteral("scanClose")));
        QTRY_VERIFY(!host->scan().isOpen());

        // The settings page's tool tips, shared by its icon buttons, go the same way.
        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QVERIFY(ui.waitClickable(QStringLiteral("setPasswordButton")));
        QQuickItem *key = ui.item(QStringLiteral("setPasswordButton"));
        QTest::mouseMove(window, key->mapToScene(QPointF(key->width() / 2, key->height() / 2)).toPoint());
        QTRY_VERIFY(!visibleToolTips(window).isEmpty());
        QVERIFY(reveal(ui, QStringLiteral("setPasswordButton")));
        QVERIFY(ui.click(QStringLiteral("setPasswordButton")));
        QVERIFY(ui.waitClickable(QStringLiteral("adminPasswordSave")));
        QTRY_VERIFY(visibleToolTips(window).isEmpty());
    }

    // From 900 px the detail cards stand in two columns, each label near its value; narrow, one column.
    void detailLabelsNearTheirValues()
    {
        const std::unique_ptr<AppHost> host = startWindow(QStringLiteral("en"), AppOptions::Theme::Light);
        QVERIFY(host);
        QQuickWindow *window = host->window();
        WindowDriver ui(window);
        QTRY_VERIFY_WITH_TIMEOUT(host->overview().hasRecord(), 10000);
        QVERIFY(ui.click(QStringLiteral("tab_1")));
        for (const int width : {440, 1280}) {
            window->resize(width, 900);
            QTRY_COMPARE(window->width(), width);
            QTest::qWait(200); // the columns are made anew for the width
            QQuickItem *basic = nullptr;
            QQuickItem *protection = nullptr;
            QTRY_VERIFY((basic = ui.item(QStringLiteral("detailCard_0"))) &&
                        (protection = ui.item(QStringLiteral("detailCard_1"))));
            const QRectF first = sceneRect(basic);
            const QRectF second = sceneRect(protection);
            if (width < 900) {
                QVERIFY2(second.top() > first.bottom(),
                         qPrintable(describe(first) + u' ' + describe(second)));
            } else {
                QVERIFY2(qAbs(second.top() - first.top()) < 1 && second.left() > first.right(),
                         qPrintable(describe(first) + u' ' + describe(second)));
            }
            for (int card = 0; card < 4; ++card) {
                for (int row = 0;; ++row) {
                    QQuickItem *label = ui.item(QStringLiteral("detailLabel_%1_%2").arg(card).arg(row));
                    QQuickItem *value = ui.item(QStringLiteral("detailValue_%1_%2").arg(card).arg(row));
                    if (!label || !value)
                        break;
                    const qreal span = sceneRect(value).right() - sceneRect(label).left();
                    QVERIFY2(span <= 640 && sceneRect(value).right() <= width - 12,
                             qPrintable(QStringLiteral("%1 px, card %2 row %3: %4 px")
                                            .arg(width)
                                            .arg(card)
                                            .arg(row)
                                            .arg(span)));
                }
            }
            QVERIFY(ui.screenshot(QStringLiteral("detail-%1-en-light").arg(width)));
        }
    }

    // One margin on every page, the device bar's too, at a phone's width and a desktop's; the signal
    // strength carries its unit.
    void oneMarginEverywhere()
    {
        const std::unique_ptr<AppHost> host = startWindow(QStringLiteral("en"), AppOptions::Theme::Light);
        QVERIFY(host);
        WindowDriver ui(host->window());
        QTRY_VERIFY_WITH_TIMEOUT(host->overview().hasRecord(), 10000);
        for (const int width : {440, 1280}) {
            checkMargins(ui, *host, width);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(ui.click(QStringLiteral("tab_0")));
        QTRY_VERIFY_WITH_TIMEOUT(
            ui.item(QStringLiteral("rssiText")) && ui.item(QStringLiteral("rssiText"))->isVisible(), 8000);
        const QString rssi = ui.item(QStringLiteral("rssiText"))->property("text").toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^-\\d+ dBm$")).match(rssi).hasMatch(), qPrintable(rssi));
        QVERIFY(ui.screenshot(QStringLiteral("overview-margins-1280-en-light")));
    }

    // The report of a write the board did not take has Close alone, at the right of its row, as every
    // other dialog's last button.
    void writeReportClosesFromTheRight()
    {
        AppOptions options;
        options.simulate = true;
        options.theme = AppOptions::Theme::Light;
        options.simFaults = {SimulationFault::WriteIgnoresOne};
        AppHost host(options);
        host.state().localeProvider().set(QStringLiteral("en"));
        QVERIFY(host.start());
        QQuickWindow *window = host.window();
        WindowDriver ui(window);
        QTRY_VERIFY_WITH_TIMEOUT(host.state().isConnectedProvider().value(), 10000);
        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QVERIFY(reveal(ui, QStringLiteral("readParams")));
        QVERIFY(ui.click(QStringLiteral("readParams")));
        QTRY_VERIFY_WITH_TIMEOUT(host.parameters().body() == ParameterEditorModel::Body::Parameters, 10000);
        QVERIFY(host.parameters().unlock(QString::fromLatin1(kDefaultAdminPassword)));
        QCOMPARE(host.parameters().commitEdit(14, QStringLiteral("3.6")),
                 ParameterEditorModel::EditResult::Accepted);
        QVERIFY(ui.click(QStringLiteral("writeParams")));
        QVERIFY(ui.waitClickable(QStringLiteral("reviewWrite")));
        QTest::keyClick(window, Qt::Key_Return);
        QQuickItem *close = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                auto *report = window->findChild<QObject *>(QStringLiteral("writeReportDialog"));
                if (!report || !report->property("opened").toBool())
                    return false;
                auto *footer = report->property("footer").value<QQuickItem *>();
                const QList<QQuickItem *> shown =
                    footer ? footerButtons(dialogOf(footer)) : QList<QQuickItem *>();
                close = shown.size() == 1 ? shown.first() : nullptr;
                return close != nullptr;
            }(),
            10000);
        QCOMPARE(close->objectName(), QStringLiteral("reviewCancel"));
        QQuickItem *dialog = dialogOf(close);
        const qreal gap = sceneRect(dialog).right() - sceneRect(close).right();
        QVERIFY2(gap >= 0 && gap <= 24, qPrintable(QStringLiteral("Close is %1 px from the right").arg(gap)));
        QVERIFY(ui.screenshot(QStringLiteral("write-report-en-light")));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(
            !window->findChild<QObject *>(QStringLiteral("writeReportDialog"))->property("visible").toBool());
    }

    // A recorded week on the simulated board (--sim-history 7d): the History page opens on the span
    // that holds it, names its lines and its events, keeps the board chooser whole at 440 px, and
    // exports the rows asked for into a Documents folder that a fresh account does not have yet.
    // Parameter files start there too, and one loads before unlocking. English and Chinese, light and
    // dark, 440 and 1280 px.
    void historyAndFiles()
    {
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            if (!savedConfig.isEmpty())
                qputenv("XDG_CONFIG_HOME", savedConfig);
        });
        const QString documents = home.filePath(QStringLiteral("Documents"));
        QVERIFY(!QFileInfo::exists(documents));

        AppOptions options;
        options.simulate = true;
        options.simHistoryDays = 7;
        options.theme = AppOptions::Theme::Light;
        AppHost host(options);
        host.state().localeProvider().set(QStringLiteral("en"));
        QVERIFY(host.start());
        QQuickWindow *window = host.window();
        WindowDriver ui(window);
        QTRY_VERIFY_WITH_TIMEOUT(host.state().isConnectedProvider().value(), 10000);

        QVERIFY(ui.click(QStringLiteral("tab_2")));
        QTRY_COMPARE(host.state().currentPageProvider().value(), Page::History);
        QTRY_COMPARE(host.history().spanIndex(), int(HistorySpan::Week));
        QTRY_VERIFY(ui.item(QStringLiteral("cellsChart")) &&
                    ui.item(QStringLiteral("cellsChart"))->isVisible());
        checkBoardChooser(ui);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *legend =
            WindowDriver::find(ui.item(QStringLiteral("cellsChart")), QStringLiteral("legend"));
        QVERIFY(legend && legend->isVisible() && legend->height() > 0);
        QVERIFY(ui.screenshot(QStringLiteral("history-week-440-en-light")));
        QVERIFY(ui.click(QStringLiteral("boardChoice")));
        QTest::qWait(300);
        QVERIFY(ui.screenshot(QStringLiteral("history-boards-440-en-light")));
        QTest::keyClick(window, Qt::Key_Escape);
        pointAtEvent(ui, host, S::en().eventLinkLost, QStringLiteral("history-event-440-en-light"));
        if (QTest::currentTestFailed())
            return;

        // The export: which rows, then where; the message says how many of which kind went where.
        QSignalSpy historyMessages(&host.history(), &HistoryModel::message);
        QVERIFY(ui.click(QStringLiteral("exportCsv")));
        QVERIFY(ui.waitClickable(QStringLiteral("csvKind_0")));
        QVERIFY(ui.screenshot(QStringLiteral("history-export-440-en-light")));
        QVERIFY(ui.click(QStringLiteral("csvKind_0")));
        QVERIFY(ui.click(QStringLiteral("csvOk")));
        QVERIFY(ui.waitClickable(QStringLiteral("filePath")));
        const QString proposed = ui.item(QStringLiteral("filePath"))->property("text").toString();
        QVERIFY2(proposed.startsWith(documents + QStringLiteral("/ohmtrail-c0ffee000001-history-")) &&
                     proposed.endsWith(QStringLiteral(".csv")),
                 qPrintable(proposed));
        QVERIFY(QFileInfo(documents).isDir());
        QVERIFY(ui.click(QStringLiteral("fileOk")));
        QTRY_VERIFY(!historyMessages.isEmpty());
        const QString said = historyMessages.takeFirst().at(0).toString();
        QVERIFY2(said.startsWith(QStringLiteral("Saved ")) &&
                     said.contains(QStringLiteral(" raw readings to ")) && said.endsWith(proposed),
                 qPrintable(said));
        QVERIFY(QFileInfo(proposed).size() > 0);
        QTRY_VERIFY(ui.item(QStringLiteral("toast"))->isVisible());
        QVERIFY(ui.screenshot(QStringLiteral("history-exported-440-en-light")));

        // "All" over the same week, then the page at a desktop's width.
        QVERIFY(ui.click(QStringLiteral("span_4")));
        QTRY_COMPARE(host.history().spanIndex(), int(HistorySpan::All));
        QVERIFY(ui.screenshot(QStringLiteral("history-all-440-en-light")));
        window->resize(QSize(1280, 800));
        QVERIFY(ui.click(QStringLiteral("span_2")));
        QVERIFY(ui.screenshot(QStringLiteral("history-week-1280-en-light")));

        // Parameter files: the load prompt starts in Documents with no name, before unlocking; users
        // get the real file dialog.
        window->resize(QSize(440, 900));
        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QTRY_VERIFY_WITH_TIMEOUT(host.parameters().body() == ParameterEditorModel::Body::Parameters, 10000);
        QVERIFY(!host.parameters().unlocked());
        QVERIFY(ui.click(QStringLiteral("loadParams")));
        QVERIFY(ui.waitClickable(QStringLiteral("filePath")));
        QCOMPARE(ui.item(QStringLiteral("filePath"))->property("text").toString(), documents + u'/');
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!ui.item(QStringLiteral("filePath")) ||
                    !ui.item(QStringLiteral("filePath"))->isVisible());
        qunsetenv("OHMTRAIL_PATH_PROMPT");
        QVERIFY(ui.click(QStringLiteral("saveParams")));
        // Qt's own dialog (no desktop here offers one) fits the narrow window and is opaque: its shadow
        // layer, which the software scene graph cannot draw, is off.
        QQuickItem *fileDialog = nullptr;
        QTRY_VERIFY((fileDialog = qtFileDialog(window)) && fileDialog->isVisible());
        QTRY_VERIFY2(sceneRect(fileDialog).left() >= 0 && sceneRect(fileDialog).right() <= window->width(),
                     qPrintable(describe(sceneRect(fileDialog))));
        auto *dialogBackground = fileDialog->parent()->property("background").value<QQuickItem *>();
        QVERIFY(dialogBackground);
        QTRY_VERIFY(!QQmlProperty::read(dialogBackground, QStringLiteral("layer.enabled")).toBool());
        QTest::qWait(500);
        QVERIFY(ui.screenshot(QStringLiteral("file-dialog-save-440-en-light")));
        QVERIFY2(shownText(window, S::en().fileSave), "the save dialog's button does not say Save");
        QTest::keyClick(window, Qt::Key_Escape);
        qputenv("OHMTRAIL_PATH_PROMPT", "1");
        QTest::qWait(300);

        // The same page in Chinese, dark and light, narrow and wide.
        host.state().localeProvider().set(QStringLiteral("zh"));
        QVERIFY(ui.click(QStringLiteral("tab_2")));
        QTRY_COMPARE(ui.item(QStringLiteral("span_0"))->property("text").toString(), S::zh().span1h);
        checkBoardChooser(ui);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(ui.screenshot(QStringLiteral("history-week-440-zh-light")));
        pointAtEvent(ui, host, S::zh().eventLinkLost, QStringLiteral("history-event-440-zh-light"));
        if (QTest::currentTestFailed())
            return;
        window->setProperty("themeChoice", int(AppOptions::Theme::Dark));
        QVERIFY(ui.screenshot(QStringLiteral("history-week-440-zh-dark")));
        window->resize(QSize(1280, 800));
        QVERIFY(ui.screenshot(QStringLiteral("history-week-1280-zh-dark")));
        window->setProperty("themeChoice", int(AppOptions::Theme::Light));
        QVERIFY(ui.screenshot(QStringLiteral("history-week-1280-zh-light")));
        window->resize(QSize(440, 900));
        QVERIFY2(g_qmlWarnings.isEmpty(), qPrintable(g_qmlWarnings.join(QLatin1Char('\n'))));
    }

    // No adapter: the live pages say what is missing and how to go on (the simulation among it), while
    // History, the language and the MQTT card stay usable; the link's controls are off. 440 and 1280 px.
    void noBluetoothNoDeadEnd()
    {
        AppOptions options;
        options.simulate = true;
        options.theme = AppOptions::Theme::Light;
        AppHost host(options);
        host.state().localeProvider().set(QStringLiteral("en"));
        auto *central = dynamic_cast<SimulatedBleCentral *>(&host.central());
        QVERIFY(central);
        central->setAdapterPresent(false);
        QVERIFY(host.start());
        QQuickWindow *window = host.window();
        WindowDriver ui(window);
        const auto noticeShown = [&ui] {
            const QQuickItem *notice = ui.item(QStringLiteral("bluetoothNotice"));
            return notice && notice->isVisible();
        };
        QTRY_VERIFY(noticeShown());
        QCOMPARE(ui.item(QStringLiteral("bluetoothNoticeTitle"))->property("text").toString(),
                 S::en().noBluetoothAdapter);
        QVERIFY(ui.item(QStringLiteral("bluetoothNoticeSimulation"))
                    ->property("text")
                    .toString()
                    .contains(QLatin1String("ohmtrail --simulate")));
        for (const QSize size : {QSize(440, 900), QSize(1280, 800)}) {
            window->resize(size);
            const QString width = QString::number(size.width());
            QVERIFY(ui.click(QStringLiteral("tab_0")));
            QTRY_VERIFY(noticeShown());
            QVERIFY(
                ui.screenshot(QStringLiteral("no-adapter-overview-") + width + QStringLiteral("-en-light")));
            QVERIFY(ui.click(QStringLiteral("tab_2")));
            QTRY_VERIFY(!noticeShown());
            QTRY_VERIFY(ui.item(QStringLiteral("span_0")));
            QVERIFY(
                ui.screenshot(QStringLiteral("no-adapter-history-") + width + QStringLiteral("-en-light")));
            QVERIFY(ui.click(QStringLiteral("tab_3")));
            QVERIFY(ui.waitClickable(QStringLiteral("mqttEdit")));
            QVERIFY(!ui.item(QStringLiteral("readParams"))->isEnabled());
            QVERIFY(
                ui.screenshot(QStringLiteral("no-adapter-settings-") + width + QStringLiteral("-en-light")));
        }
        window->resize(QSize(440, 900));

        // The language can be changed, and the notice follows it.
        QVERIFY(ui.click(QStringLiteral("languageButton")));
        QVERIFY(ui.click(QStringLiteral("language_zh")));
        QTRY_COMPARE(host.state().localeProvider().value().value_or(QString()), QStringLiteral("zh"));
        QVERIFY(ui.click(QStringLiteral("tab_1")));
        QTRY_COMPARE(ui.item(QStringLiteral("bluetoothNoticeTitle"))->property("text").toString(),
                     S::zh().noBluetoothAdapter);
        QVERIFY(ui.screenshot(QStringLiteral("no-adapter-detail-440-zh-light")));

        // Bluetoothd stopped, then the adapter back: the notice names each, then gives way to the page.
        central->setServiceRunning(false);
        QTRY_COMPARE(ui.item(QStringLiteral("bluetoothNoticeTitle"))->property("text").toString(),
                     S::zh().bluetoothServiceDown);
        central->setServiceRunning(true);
        central->setAdapterPresent(true);
        QTRY_VERIFY(!noticeShown());
        QVERIFY2(g_qmlWarnings.isEmpty(), qPrintable(g_qmlWarnings.join(QLatin1Char('\n'))));
    }

    // The link told honestly: the alarm list one click away at all times; a drop shows the lost link with
    // its next attempt, the old values dimmed with their time and the gauge still, the device bar at its
    // height with its state whole, and the link's controls off and saying why. 440 and 1280 px.
    void linkToldHonestly()
    {
        const std::unique_ptr<AppHost> started = startWindow(QStringLiteral("en"), AppOptions::Theme::Light);
        QVERIFY(started);
        AppHost &host = *started;
        QQuickWindow *window = host.window();
        WindowDriver ui(window);
        auto *central = dynamic_cast<SimulatedBleCentral *>(&host.central());
        QVERIFY(central);
        QTRY_VERIFY_WITH_TIMEOUT(host.overview().hasRecord() && !host.overview().valuesOld(), 10000);
        QQuickItem *bar = ui.item(QStringLiteral("deviceBar"));
        QQuickItem *title = ui.item(QStringLiteral("barTitle"));
        const qreal linkedHeight = bar->height();
        QVERIFY(!ui.item(QStringLiteral("gauge"))->property("still").toBool());

        // No alarm yet: the list opens anyway and says so.
        QVERIFY(ui.click(QStringLiteral("alarmsButton")));
        QVERIFY(ui.waitClickable(QStringLiteral("alarmListClose")));
        QVERIFY(ui.item(QStringLiteral("alarmListEmpty"))->isVisible());
        QVERIFY(ui.click(QStringLiteral("alarmListClose")));
        QTRY_VERIFY(!ui.item(QStringLiteral("alarmList")));

        // An alarm that has come and gone stays in the list, which the bar's button still opens.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        AlarmEvent high = alarm_events::cellHigh(7, now - 2000);
        AlarmEvent back = alarm_events::cellBack(7, now);
        high.device = back.device = central->options().deviceId;
        host.alarmLog().add(high);
        QTRY_COMPARE(ui.item(QStringLiteral("alarmsButton"))->property("text").toString(),
                     QStringLiteral("1"));
        host.alarmLog().add(back);
        QTRY_VERIFY(!ui.item(QStringLiteral("alarmBanner"))->isVisible());
        QVERIFY(ui.click(QStringLiteral("alarmsButton")));
        QVERIFY(ui.waitClickable(QStringLiteral("alarmListClose")));
        QTRY_VERIFY(ui.item(QStringLiteral("alarmRow_1")));
        QVERIFY(ui.screenshot(QStringLiteral("alarms-after-clear-440-en-light")));
        QVERIFY(ui.click(QStringLiteral("alarmListClose")));
        QTRY_VERIFY(!ui.item(QStringLiteral("alarmList")));

        // The board goes out of reach: a lost link, reconnecting, with the old values dimmed and still.
        central->setBoardInReach(false);
        QTRY_VERIFY(host.shell().isLinkLost());
        QTRY_VERIFY_WITH_TIMEOUT(host.overview().valuesOld(), 5000);
        QVERIFY(title->property("text").toString().contains(QLatin1String("Link lost, reconnecting")));
        QTRY_VERIFY(ui.item(QStringLiteral("lastReading"))->isVisible());
        QVERIFY(ui.item(QStringLiteral("lastReading"))
                    ->property("text")
                    .toString()
                    .startsWith(QLatin1String("Last reading ")));
        QVERIFY(ui.item(QStringLiteral("gauge"))->property("still").toBool());
        for (const QSize size : {QSize(440, 900), QSize(1280, 800)}) {
            window->resize(size);
            QTRY_COMPARE(bar->height(), linkedHeight);
            QTRY_VERIFY(!title->property("truncated").toBool());
            QVERIFY(ui.screenshot(QStringLiteral("link-lost-overview-") + QString::number(size.width()) +
                                  QStringLiteral("-en-light")));
        }
        window->resize(QSize(440, 900));
        QVERIFY(ui.click(QStringLiteral("tab_1")));
        QTRY_VERIFY(ui.item(QStringLiteral("detailLastReading")) &&
                    ui.item(QStringLiteral("detailLastReading"))->isVisible());
        QVERIFY(ui.screenshot(QStringLiteral("link-lost-detail-440-en-light")));

        // On the settings page the switches are off; resting the pointer on them says why.
        QVERIFY(ui.click(QStringLiteral("tab_3")));
        QVERIFY(ui.waitClickable(QStringLiteral("mqttEdit")));
        QQuickItem *mosSwitch = ui.item(QStringLiteral("chargeMosSwitch"));
        QVERIFY(mosSwitch && !mosSwitch->isEnabled());
        const QPoint onSwitch =
            mosSwitch->mapToScene(QPointF(mosSwitch->width() / 2, mosSwitch->height() / 2)).toPoint();
        QTest::mouseMove(window, onSwitch - QPoint(4, 0));
        QTest::mouseMove(window, onSwitch);
        QTRY_VERIFY(shownText(window, S::en().needsLink));
        QVERIFY(ui.screenshot(QStringLiteral("link-lost-settings-440-en-light")));

        // The board back: the link comes back by itself and the values are live again.
        central->setBoardInReach(true);
        QTRY_VERIFY_WITH_TIMEOUT(host.state().isConnectedProvider().value(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!host.overview().valuesOld(), 5000);
        QVERIFY(!host.shell().isLinkLost());
        QTRY_VERIFY(mosSwitch->isEnabled());
        QCOMPARE(bar->height(), linkedHeight);

        // A disconnect of the user's own is no lost link; the bar keeps its height and its state whole.
        QVERIFY(ui.click(QStringLiteral("disconnectButton")));
        QTRY_VERIFY(!host.state().isConnectedProvider().value());
        QVERIFY(!host.shell().isLinkLost());
        for (const QSize size : {QSize(440, 900), QSize(1280, 800)}) {
            window->resize(size);
            QTRY_COMPARE(bar->height(), linkedHeight);
            QTRY_VERIFY(!title->property("truncated").toBool());
            QCOMPARE(title->property("text").toString(), S::en().notConnected);
        }
        QVERIFY(ui.click(QStringLiteral("tab_0")));
        QVERIFY(ui.screenshot(QStringLiteral("disconnected-overview-1280-en-light")));
        QVERIFY2(g_qmlWarnings.isEmpty(), qPrintable(g_qmlWarnings.join(QLatin1Char('\n'))));
    }

private:
    // Whether a shown item (a tooltip's label, say) holds exactly this text.
    static bool shownText(QQuickWindow *window, const QString &text)
    {
        QQuickItem *root = window->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        const std::function<bool(QQuickItem *)> holds = [&](QQuickItem *item) {
            if (!item->isVisible())
                return false;
            if (item->property("text").toString() == text)
                return true;
            const QList<QQuickItem *> children = item->childItems();
            return std::any_of(children.cbegin(), children.cend(), holds);
        };
        return holds(root);
    }

    // The texts shown (visible items with a text) that belong to the other language: for English any
    // text with a Han character; for Chinese any that is the English text of a label or name whose
    // Chinese differs (names, units and serials are the same in both and pass).
    static QStringList textsInTheOtherLanguage(QQuickWindow *window, bool english)
    {
        QSet<QString> englishOnly;
        if (!english) {
#define OHMTRAIL_ENGLISH_ONLY(name)                                                                          \
    if (S::en().name != S::zh().name &&                                                                      \
        S::en().name.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}"))))                            \
        englishOnly.insert(S::en().name);
            OHMTRAIL_STRING_FIELDS(OHMTRAIL_ENGLISH_ONLY)
#undef OHMTRAIL_ENGLISH_ONLY
            for (qsizetype i = 0; i < S::en().paramNames.size(); ++i) {
                if (S::en().paramNames.at(i) != S::zh().paramNames.value(i))
                    englishOnly.insert(S::en().paramNames.at(i));
            }
        }
        QStringList wrong;
        QList<QQuickItem *> pending{window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                                        : window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            if (!item->isVisible() || item->opacity() <= 0)
                continue;
            pending << item->childItems();
            const QVariant property = item->property("text");
            if (property.typeId() != QMetaType::QString || item->width() <= 0)
                continue;
            const QString text = property.toString();
            const bool han = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
                return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
            });
            if (english ? han : englishOnly.contains(text))
                wrong << text;
        }
        return wrong;
    }

    QList<NotificationBus::Call> notifyCalls() const
    {
        QList<NotificationBus::Call> calls = m_notifications.calls();
        calls.removeIf(
            [](const NotificationBus::Call &call) { return call.method != QLatin1String("Notify"); });
        return calls;
    }

    NotificationBus m_notifications;

    // The item of Qt's own file dialog in the window's overlay, if one is open.
    static QQuickItem *qtFileDialog(QQuickWindow *window)
    {
        QQuickItem *root = window->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        for (QQuickItem *layer : root->childItems()) {
            if (!layer->inherits("QQuickOverlay"))
                continue;
            for (QQuickItem *item : layer->childItems()) {
                if (item->parent() && item->parent()->inherits("QQuickFileDialogImpl"))
                    return item;
            }
        }
        return nullptr;
    }

    // The board chooser shows its whole label: no text wider than the room it is given.
    void checkBoardChooser(WindowDriver &ui)
    {
        QQuickItem *chooser = ui.item(QStringLiteral("boardChoice"));
        QVERIFY(chooser && chooser->isVisible());
        auto *text = chooser->property("contentItem").value<QQuickItem *>();
        QVERIFY(text);
        QTRY_VERIFY2(text->implicitWidth() <= text->width() + 0.5,
                     qPrintable(QStringLiteral("%1 in %2").arg(text->implicitWidth()).arg(text->width())));
        QVERIFY(sceneRect(chooser).right() <= ui.window()->width());
    }

    // Rests the pointer on the first event mark of the pack chart: a tip names the event and its time.
    void pointAtEvent(WindowDriver &ui, AppHost &host, const QString &eventText, const QString &screenshot)
    {
        QVERIFY(ui.click(QStringLiteral("span_2")));
        QQuickItem *card = ui.item(QStringLiteral("packChart"));
        QVERIFY(card);
        QQuickItem *plot = WindowDriver::find(card, QStringLiteral("chart"));
        QVERIFY(plot);
        const ChartData &data = *host.history().packVoltageChart();
        QVERIFY(!data.marks().isEmpty());
        // The mark of the link lost on the third day: the second event of the recorded week.
        const qreal at = data.marks().at(1);
        const QRectF bounds = data.bounds();
        const qreal left = 48, right = 8; // the chart's room for value texts, and its right edge
        const qreal x = left + (at - bounds.left()) / bounds.width() * (plot->width() - left - right);
        const QPoint pointer = plot->mapToScene(QPointF(x, plot->height() - 22)).toPoint();
        QTest::mouseMove(ui.window(), pointer - QPoint(20, 0));
        QTest::mouseMove(ui.window(), pointer);
        QQuickItem *tip = nullptr;
        QTRY_VERIFY((tip = ui.item(QStringLiteral("eventTip"))) && tip->isVisible());
        const QString text = tip->property("text").toString();
        QVERIFY2(
            text.contains(eventText) &&
                text.contains(QDateTime::fromMSecsSinceEpoch(qint64(at)).toString(QStringLiteral("HH:mm"))),
            qPrintable(text));
        QVERIFY(ui.screenshot(screenshot));
        QTest::mouseMove(ui.window(), QPoint(ui.window()->width() / 2, 5));
    }

    // The panel shows the live link in the screen's language and closes again.
    void checkLinkPanel(WindowDriver &ui, const S &texts, const QString &screenshot)
    {
        QVERIFY(ui.click(QStringLiteral("linkStateButton")));
        QVERIFY(ui.waitClickable(QStringLiteral("closeLinkPanel")));
        QTRY_COMPARE(ui.item(QStringLiteral("linkValue_state"))->property("text").toString(),
                     texts.linkConnected);
        QCOMPARE(ui.item(QStringLiteral("linkValue_payloadSize"))->property("text").toString(),
                 texts.linkBytes.arg(244));
        QVERIFY(ui.item(QStringLiteral("linkValue_answers"))->property("text").toString().contains(u'%'));
        QVERIFY(ui.screenshot(screenshot));
        QVERIFY(ui.click(QStringLiteral("closeLinkPanel")));
        QTRY_VERIFY_WITH_TIMEOUT(!ui.item(QStringLiteral("linkPanel")), 3000);
    }

    void shootEveryPage(WindowDriver &ui, AppHost &host, const QString &suffix)
    {
        for (int index : {0, 1, 2, 3}) {
            QVERIFY(ui.click(QStringLiteral("tab_%1").arg(index)));
            QTRY_COMPARE(pageName(host.state().currentPageProvider().value()), kPages.at(index));
            if (index == 0)
                QTRY_VERIFY(ui.item(QStringLiteral("gauge")));
            QVERIFY(ui.screenshot(kPages.at(index) + QLatin1Char('-') + suffix));
            const QString corner = cornerProblem(ui.window(), ui.item(QStringLiteral("deviceBar")));
            QVERIFY2(corner.isEmpty(), qPrintable(corner));
            if (index == 3)
                checkOutlined(ui.window(), ui.item(QStringLiteral("readParams")));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The window's background fades to the other theme's over about 200 ms instead of switching at once.
    void checkThemeFade(QQuickWindow *window, AppOptions::Theme theme)
    {
        QList<std::pair<qint64, QColor>> steps;
        QElapsedTimer clock;
        const QMetaObject::Connection recording =
            connect(window, &QQuickWindow::colorChanged, this, [&](const QColor &colour) {
                steps.append({clock.elapsed(), colour});
            });
        const int from = window->color().lightness();
        clock.start();
        window->setProperty("themeChoice", int(theme));
        QTRY_VERIFY(!steps.isEmpty() && clock.elapsed() - steps.last().first > 300);
        disconnect(recording);
        const int to = steps.last().second.lightness();
        QVERIFY(from != to);
        QStringList seen;
        for (const auto &[at, colour] : std::as_const(steps))
            seen << QStringLiteral("%1 ms %2").arg(at).arg(colour.name());
        // At least one colour between the two; under load frames are few and the last comes late.
        QVERIFY2(steps.size() >= 2 && steps.last().first >= 150 && steps.last().first < 1500,
                 qPrintable(seen.join(u", ")));
        for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
            const int lightness = steps.at(i).second.lightness();
            QVERIFY2(lightness > std::min(from, to) && lightness < std::max(from, to),
                     qPrintable(seen.join(u", ")));
        }
    }
};

QTEST_MAIN(TstAppSmoke)
#include "tst_app_smoke.moc"
