#include "app.h"
#include "core/models/bms_parameters.h"
#include "core/storage/admin_password.h"
#include "core/modbus/modbus_cmd.h"
#include "pages/home/home_shell_model.h"
#include "pages/overview/overview_model.h"
#include "pages/scan/scan_model.h"
#include "pages/settings/language_choice_model.h"
#include "pages/settings/parameter_editor_model.h"
#include "pages/settings/remote_control_model.h"
#include "providers/app_state.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_bms.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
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

const QStringList kPages{QStringLiteral("overview"), QStringLiteral("detail"), QStringLiteral("settings")};

// Works the window as a user does: finds controls by object name and clicks them with the mouse, so
// what is hidden, disabled or covered by a dialog cannot be clicked.
class WindowDriver
{
public:
    explicit WindowDriver(QQuickWindow *window) : m_window(window) {}

    // Searched in the visual tree: delegates of repeaters and the contents of dialogs are not always
    // QObject children of what shows them.
    QQuickItem *item(const QString &name) const { return find(rootItem(), name); }

    // Waits until the control is shown and usable (a dialog has finished opening), then clicks its
    // centre. False when it never became clickable.
    bool click(const QString &name)
    {
        if (!waitClickable(name))
            return false;
        QQuickItem *target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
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

    bool screenshot(const QString &name)
    {
        QTest::qWait(600); // let page transitions, the gauge's wave and the toast settle
        return m_window->grabWindow().save(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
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

    QQuickWindow *m_window;
};

} // namespace

// The real window, offscreen, on the simulated board and the real clock, worked through its controls:
// live data, the three tabs, reading, unlocking, editing and writing the parameters, a confirmed
// command, the language, the theme, and unbinding and binding the board again through the scan sheet.
// Every page is saved as a PNG in English and Chinese, light and dark.
class TstAppSmoke : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(collectWarnings);
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY(QDir().mkpath(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR)));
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
        WindowDriver ui(window);
        auto *central = dynamic_cast<SimulatedBleCentral *>(&host.central());
        QVERIFY(central);
        VirtualBms &bms = central->bms();
        QList<QByteArray> requests;
        connect(&bms, &VirtualBms::requestReceived, this, [&](const QByteArray &frame) { requests << frame; });
        QSignalSpy messages(&host.languageChoice(), &LanguageChoiceModel::message);
        QSignalSpy editorMessages(&host.parameters(), &ParameterEditorModel::message);
        QSignalSpy commandMessages(&host.remoteControl(), &RemoteControlModel::message);

        // Live data from the bound board, connected by itself.
        QTRY_VERIFY_WITH_TIMEOUT(host.overview().hasRecord(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!ui.item("updatedLine")->property("text").toString().contains(QLatin1String("--:--:--")),
                                 3000);
        QVERIFY(ui.item("gauge"));
        QCOMPARE(ui.item("barTitle")->property("text").toString(), QStringLiteral("BMS-V16"));

        // Settings. Without a saved language the system's decides (Chinese when it is neither), so
        // English is chosen first, on the page.
        QVERIFY(ui.click(QStringLiteral("tab_2")));
        QTRY_COMPARE(host.state().currentPageProvider().value(), Page::Settings);
        QVERIFY(ui.click(QStringLiteral("languageButton")));
        QVERIFY(ui.click(QStringLiteral("language_en")));
        QTRY_COMPARE(host.state().localeProvider().value().value_or(QString()), QStringLiteral("en"));
        QTRY_COMPARE(ui.item(QStringLiteral("tab_0"))->property("text").toString(), S::en().overview);
        QTRY_VERIFY(!messages.isEmpty());
        messages.clear();
        QTest::qWait(400); // the language prompt closes

        // Read the parameters.
        QVERIFY(ui.click(QStringLiteral("readParams")));
        QTRY_VERIFY_WITH_TIMEOUT(host.parameters().body() == ParameterEditorModel::Body::Parameters, 10000);
        QVERIFY(!ui.item(QStringLiteral("writeParams"))->isVisible());

        // A wrong password keeps the page locked; the administrator password unlocks it.
        QVERIFY(ui.click(QStringLiteral("lockButton")));
        QVERIFY(ui.type(QStringLiteral("passwordField"), QStringLiteral("0000")));
        QVERIFY(ui.click(QStringLiteral("passwordOk")));
        QTRY_VERIFY(!editorMessages.isEmpty());
        QCOMPARE(editorMessages.takeFirst().at(0).toString(), S::en().wrongPassword);
        QVERIFY(!host.parameters().unlocked());
        QTest::qWait(400); // the prompt closes
        QVERIFY(ui.click(QStringLiteral("lockButton")));
        QVERIFY(ui.type(QStringLiteral("passwordField"), QString::fromLatin1(kDefaultAdminPassword)));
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
        QVERIFY(ui.click(QStringLiteral("edit_%1").arg(edited.index())));
        QVERIFY(ui.waitClickable(QStringLiteral("editField")));
        QCOMPARE(ui.item(QStringLiteral("editField"))->property("text").toString(), edited.format(before));
        QVERIFY(ui.type(QStringLiteral("editField"), QStringLiteral("70000")));
        QVERIFY(ui.click(QStringLiteral("editOk")));
        QTest::qWait(100);
        QVERIFY(ui.item(QStringLiteral("editField"))->isVisible()); // out of range: the prompt stays
        QVERIFY(ui.type(QStringLiteral("editField"), edited.format(wanted)));
        QVERIFY(ui.click(QStringLiteral("editOk")));
        QTRY_COMPARE(host.parameters().editValues()->at(edited.index()), wanted);
        QCOMPARE(bms.parameterRegisters().at(edited.index()), before);
        QVERIFY(ui.click(QStringLiteral("writeParams")));
        QTRY_COMPARE_WITH_TIMEOUT(bms.parameterRegisters().at(edited.index()), wanted, 5000);

        // A confirmed command reaches the board.
        const QByteArray calibrationFrame = buildMosCmd(CommandRegister::currentCalibration, 1);
        QVERIFY(ui.click(QStringLiteral("command_current-cal")));
        QVERIFY(ui.click(QStringLiteral("confirmCommand")));
        QTRY_VERIFY_WITH_TIMEOUT(requests.contains(calibrationFrame), 5000);
        QTRY_VERIFY(!commandMessages.isEmpty());
        QVERIFY(commandMessages.takeFirst().at(0).toString().endsWith(S::en().commandSent));

        shootEveryPage(ui, host, QStringLiteral("en-light"));
        window->setProperty("themeChoice", int(AppOptions::Theme::Dark));
        shootEveryPage(ui, host, QStringLiteral("en-dark"));

        // The language, switched on the settings page.
        QVERIFY(ui.click(QStringLiteral("tab_2")));
        QVERIFY(ui.click(QStringLiteral("languageButton")));
        QVERIFY(ui.click(QStringLiteral("language_zh")));
        QTRY_COMPARE(host.state().localeProvider().value().value_or(QString()), QStringLiteral("zh"));
        QTRY_COMPARE(ui.item(QStringLiteral("tab_0"))->property("text").toString(), S::zh().overview);
        QCOMPARE(ui.item(QStringLiteral("tabs"))->property("currentIndex").toInt(), 2); // still on settings
        shootEveryPage(ui, host, QStringLiteral("zh-dark"));
        window->setProperty("themeChoice", int(AppOptions::Theme::Light));
        shootEveryPage(ui, host, QStringLiteral("zh-light"));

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

private:
    void shootEveryPage(WindowDriver &ui, AppHost &host, const QString &suffix)
    {
        for (int index : {0, 1, 2}) {
            QVERIFY(ui.click(QStringLiteral("tab_%1").arg(index)));
            QTRY_COMPARE(pageName(host.state().currentPageProvider().value()), kPages.at(index));
            if (index == 0)
                QTRY_VERIFY(ui.item(QStringLiteral("gauge")));
            QVERIFY(ui.screenshot(kPages.at(index) + QLatin1Char('-') + suffix));
        }
    }
};

QTEST_MAIN(TstAppSmoke)
#include "tst_app_smoke.moc"
