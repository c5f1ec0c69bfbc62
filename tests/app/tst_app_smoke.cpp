#include "app.h"
#include "core/alarms/alarm_log.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/bms_parameters.h"
#include "core/models/parameter_changes.h"
#include "core/storage/admin_password.h"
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
#include "providers/app_state.h"
#include "providers/parameter_reader.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_bms.h"
#include "support/alarm_events.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Ohmtrail_AppPlugin)
Q_IMPORT_QML_PLUGIN(Ohmtrail_WidgetsPlugin)

namespace {

QStringList g_qmlWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String("qrc:")))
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
        QVERIFY(QDir().mkpath(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR)));
        // The window's desktop notifications go to a notification service of the test's own, never to
        // the desktop of whoever runs it.
        QString error;
        QVERIFY2(m_notifications.startBus(&error), qPrintable(error));
        QVERIFY2(m_notifications.startService(&error), qPrintable(error));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_notifications.address().toUtf8());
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
        AppOptions options;
        options.simulate = true;
        options.theme = AppOptions::Theme::Light;
        AppHost host(options);
        host.state().localeProvider().set(QStringLiteral("en"));
        QVERIFY(host.start());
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

    QList<NotificationBus::Call> notifyCalls() const
    {
        QList<NotificationBus::Call> calls = m_notifications.calls();
        calls.removeIf(
            [](const NotificationBus::Call &call) { return call.method != QLatin1String("Notify"); });
        return calls;
    }

    NotificationBus m_notifications;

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
