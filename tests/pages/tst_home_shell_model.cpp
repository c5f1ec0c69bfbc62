#include "core/ble/device_binding.h"
#include "core/models/status_colors.h"
#include "page_rig.h"
#include "pages/home/home_shell_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Button = HomeShellModel::ButtonKind;

class TstHomeShellModel : public QObject
{
    Q_OBJECT

    struct Shell : PageRig
    {
        explicit Shell(StartupSeeds seeds = {}, QStringList systemLanguages = {QStringLiteral("en-US")},
                       SimulationOptions options = {})
            : PageRig(seeds, std::move(systemLanguages), std::move(options))
        {
            if (seeds.boundDevice)
                DeviceBinding(store).save(seeds.boundDevice->name, seeds.boundDevice->id);
            model =
                std::make_unique<HomeShellModel>(state(), store, router, language, QStringLiteral("0.1.0"));
            state().start(); // as the window does once it is wired
        }
        std::unique_ptr<HomeShellModel> model;
    };

private slots:
    void init() { S::setLocale(QStringLiteral("zh")); }

    void idleUnboundOffersOnlyScan()
    {
        Shell shell;
        shell.run(100ms);
        HomeShellModel &bar = *shell.model;
        QCOMPARE(bar.title(), QStringLiteral("Not Connected"));
        QCOMPARE(bar.linkColor(), QColor::fromRgba(StatusColor::grey));
        QCOMPARE(bar.button(), Button::Scan);
        QVERIFY(bar.canScan());
        QVERIFY(!bar.canConnect() && !bar.canDisconnect() && !bar.canUnbind());
        QCOMPARE(bar.updatedLine(), QStringLiteral("Updated --:--:--"));
        QCOMPARE(bar.versionText(), QStringLiteral("V0.1.0"));

        QSignalSpy opened(&bar, &HomeShellModel::scanRequested);
        bar.scan();
        QCOMPARE(opened.count(), 1);
    }

    void boundBoardConnectsThroughTheConnectAction()
    {
        Shell shell(AppRig::bound());
        // Before the automatic connect (1 s after the adapter is seen on) takes over.
        shell.run(100ms);
        HomeShellModel &bar = *shell.model;
        QCOMPARE(bar.button(), Button::Connect);
        QVERIFY(!bar.canScan());

        shell.state().manualDisconnectProvider().set(true);
        bar.connect();
        QVERIFY(!shell.state().manualDisconnectProvider().value());
        QVERIFY(bar.isConnecting());
        // The link holder may not know the name yet; the title holds whatever it reports.
        QCOMPARE(bar.title(), QStringLiteral("Connecting ") + bar.deviceName() + QStringLiteral("..."));
        QCOMPARE(bar.linkColor(), QColor::fromRgba(StatusColor::orange));
        QCOMPARE(bar.button(), Button::Spinner);

        shell.run(3s);
        QVERIFY(bar.isConnected());
        QCOMPARE(bar.title(), AppRig::kBoardName);
        QCOMPARE(bar.linkColor(), QColor::fromRgba(StatusColor::blue));
        QCOMPARE(bar.button(), Button::Disconnect);
        QCOMPARE(bar.macLine(), QStringLiteral("MAC: ") + AppRig::kBoardId);
        QVERIFY(bar.canUnbind());
        // Polling runs from the start: live data and an update time arrive.
        QVERIFY(bar.bmsSn() != QStringLiteral("--"));
        QVERIFY(bar.lastUpdate() != QStringLiteral("--:--:--"));
        QVERIFY(bar.showSignal());

        bar.disconnect();
        QVERIFY(shell.state().manualDisconnectProvider().value());
        shell.run(2s);
        QVERIFY(!bar.isConnected());
        QCOMPARE(bar.button(), Button::Connect);
        // The record stays; only the bar changes.
        QVERIFY(shell.state().bmsProvider().state().overview.has_value());
    }

    void boardThatDoesNotAnswer_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("notAnswering");
        QTest::newRow("en") << "en-US"
                            << "BMS-V16 · Waiting for an answer"
                            << "BMS-V16 · Not answering";
        QTest::newRow("zh") << "zh-CN"
                            << "BMS-V16 · 等待应答"
                            << "BMS-V16 · 无应答";
    }

    // Notifications refused: linked but waiting, then not answering once the link gives up on it.
    void boardThatDoesNotAnswer()
    {
        QFETCH(QString, language);
        QFETCH(QString, waiting);
        QFETCH(QString, notAnswering);
        Shell shell(AppRig::bound(), {language},
                    SimulationOptions{.faults = {SimulationFault::NotificationsRefused}});
        HomeShellModel &bar = *shell.model;
        QSignalSpy linkChanges(&bar, &HomeShellModel::linkChanged);
        shell.run(4s); // the automatic connect, with the notification request and its retry
        QVERIFY(bar.isConnected());
        QCOMPARE(bar.title(), waiting);
        QCOMPARE(bar.linkColor(), QColor::fromRgba(StatusColor::orange));
        QCOMPARE(bar.button(), Button::Disconnect);

        shell.app.central.setConnectFault(SimulatedBleCentral::ConnectFault::NeverUp);
        linkChanges.clear();
        shell.run(10s);
        QVERIFY(!bar.isConnected());
        QCOMPARE(bar.title(), notAnswering);
        QCOMPARE(bar.linkColor(), QColor::fromRgba(StatusColor::red));
        QVERIFY(linkChanges.size() > 0);
        QCOMPARE(bar.button(), Button::Connect);
    }

    void connectedWithoutRecordShowsPlaceholders()
    {
        Shell shell;
        shell.app.central.setAnswersSwallowed(true); // no answer, so no record
        QVERIFY(shell.app.connect());
        HomeShellModel &bar = *shell.model;
        QCOMPARE(bar.bmsLine(), QStringLiteral("BMS: --"));
        QCOMPARE(bar.packLine(), QStringLiteral("PACK: --"));
        // Connected to a board that is not the bound one (none is bound): no unbind.
        QVERIFY(!bar.canUnbind());
    }

    void adapterOffDisablesScanAndConnect()
    {
        Shell shell(AppRig::bound());
        shell.app.central.setAdapterPowered(false);
        shell.run(100ms);
        HomeShellModel &bar = *shell.model;
        QVERIFY(!bar.adapterOn());
        QCOMPARE(bar.button(), Button::Scan);
        QVERIFY(!bar.canScan());
        QVERIFY(!bar.canConnect());
        QSignalSpy opened(&bar, &HomeShellModel::scanRequested);
        bar.scan();
        bar.connect();
        QCOMPARE(opened.count(), 0);
        QVERIFY(!bar.isConnecting());
    }

    void unbindKeepsTheLinkAndForgetsTheBoard()
    {
        Shell shell(AppRig::bound());
        shell.run(3s); // the automatic connect
        HomeShellModel &bar = *shell.model;
        QVERIFY(bar.isConnected());
        QVERIFY(bar.canUnbind());
        bar.unbind();
        shell.run(100ms);
        QVERIFY(!shell.state().boundDeviceProvider().value());
        QVERIFY(!DeviceBinding(shell.store).load());
        QVERIFY(bar.isConnected());
        QVERIFY(!bar.canUnbind());
        QCOMPARE(bar.button(), Button::Disconnect);
    }

    // A bound board that never answers: Unbind is offered whenever no connect is running, and leads
    // back to Scan.
    void boundBoardOutOfReachCanBeUnbound()
    {
        Shell shell(StartupSeeds{BoundDevice{QStringLiteral("BMS-GONE"), QStringLiteral("AA:BB:CC:DD:EE:FF")},
                                 std::nullopt});
        // Known to the platform, so connects to it run until they time out.
        shell.app.central.addBystander(
            {QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("BMS-GONE"), -90});
        HomeShellModel &bar = *shell.model;
        shell.run(100ms);
        QCOMPARE(bar.button(), Button::Connect);
        QVERIFY(bar.canUnbind());

        shell.run(2s); // the automatic connect has started
        QVERIFY(bar.isConnecting());
        QVERIFY(!bar.canUnbind());
        bar.unbind();
        QVERIFY(shell.state().boundDeviceProvider().value());

        shell.run(30s); // both automatic attempts time out
        QVERIFY(!bar.isConnecting() && !bar.isConnected());
        QCOMPARE(bar.button(), Button::Connect);
        QVERIFY(bar.canUnbind());

        QSignalSpy link(&bar, &HomeShellModel::linkChanged);
        bar.unbind();
        shell.run(100ms);
        QVERIFY(!shell.state().boundDeviceProvider().value());
        QVERIFY(!DeviceBinding(shell.store).load());
        QVERIFY(!link.isEmpty());
        QVERIFY(!bar.canUnbind());
        QCOMPARE(bar.button(), Button::Scan);
        QVERIFY(bar.canScan());
    }

    void boundBoardCanBeUnboundWithTheAdapterOff()
    {
        Shell shell(AppRig::bound());
        shell.app.central.setAdapterPowered(false);
        shell.run(100ms);
        HomeShellModel &bar = *shell.model;
        QVERIFY(bar.canUnbind());
        bar.unbind();
        shell.run(100ms);
        QVERIFY(!DeviceBinding(shell.store).load());
    }

    // Linked by hand to another board than the bound one: that board is not the one to forget.
    void linkedToAnotherBoardOffersNoUnbind()
    {
        Shell shell(StartupSeeds{BoundDevice{QStringLiteral("BMS-GONE"), QStringLiteral("AA:BB:CC:DD:EE:FF")},
                                 std::nullopt});
        shell.run(30s); // the automatic attempts at the bound board are over
        QVERIFY(shell.app.connect());
        HomeShellModel &bar = *shell.model;
        QVERIFY(bar.isConnected());
        QVERIFY(!bar.canUnbind());
        bar.unbind();
        shell.run(100ms);
        QVERIFY(DeviceBinding(shell.store).load());
    }

    // Said once, in the screen's language, naming where the damaged settings file went, the settings it
    // lost (escaped: they come from the file) and, when the password was among them, that it must be set.
    void damagedSettingsNoticeIsGivenOnce()
    {
        Shell shell;
        HomeShellModel &bar = *shell.model;
        QCOMPARE(bar.takeStartupNotice(), QString());
        SettingsFileReport damaged;
        damaged.kind = SettingsFileReport::Kind::Damaged;
        damaged.path = QStringLiteral("/home/u/.config/Ohmtrail/Ohmtrail.conf");
        damaged.copy = damaged.path + QStringLiteral(".damaged");
        bar.setSettingsReport(damaged);
        QCOMPARE(bar.takeStartupNotice(), S::en().settingsDamaged.arg(damaged.copy));
        QCOMPARE(bar.takeStartupNotice(), QString());

        damaged.lostKeys = QStringList{QStringLiteral("adminPassword"), QStringLiteral("bound\x7f\u0085")};
        damaged.lostKeys[1] = QStringLiteral("bound") + QChar(0x7f) + QChar(0x85);
        damaged.unnamedLostLines = 2;
        damaged.passwordLost = true;
        bar.setSettingsReport(damaged);
        QCOMPARE(bar.takeStartupNotice(), S::en().settingsDamaged.arg(damaged.copy) +
                                              QStringLiteral(" Lost: adminPassword, bound\\x7f\\x85, "
                                                             "2 damaged line(s) without a setting name. ") +
                                              S::en().passwordMustBeSetAgain);

        SettingsFileReport fifo;
        fifo.kind = SettingsFileReport::Kind::Unreadable;
        fifo.path = QStringLiteral("/c/Ohmtrail.conf");
        fifo.readProblem = BoundedFileRead::Problem::NotRegular;
        fifo.passwordLost = true;
        bar.setSettingsReport(fifo);
        shell.state().localeProvider().set(QStringLiteral("zh"));
        const QString notice = bar.takeStartupNotice();
        QCOMPARE(notice, S::zh().settingsUnreadable.arg(fifo.path, S::zh().settingsNotRegularFile) + u' ' +
                             S::zh().passwordMustBeSetAgain);
        QVERIFY(!notice.contains(QStringLiteral("%")));
    }

    void userScanDoesNotCountAsConnecting()
    {
        Shell shell;
        shell.run(100ms);
        shell.state().userScanActiveProvider().set(true);
        shell.state().bleNotifierProvider().connectById(AppRig::kBoardId, AppRig::kBoardName);
        QVERIFY(shell.state().bleNotifierProvider().isLoading());
        QVERIFY(!shell.model->isConnecting());
        QCOMPARE(shell.model->title(), QStringLiteral("Not Connected"));
    }

    void rssiBuckets_data()
    {
        QTest::addColumn<int>("rssi");
        QTest::addColumn<int>("bars");
        QTest::addColumn<QRgb>("color");
        QTest::newRow("-49") << -49 << 4 << StatusColor::green;
        QTest::newRow("-50") << -50 << 3 << StatusColor::orange;
        QTest::newRow("-69") << -69 << 3 << StatusColor::orange;
        QTest::newRow("-70") << -70 << 2 << StatusColor::red;
        QTest::newRow("-84") << -84 << 2 << StatusColor::red;
        QTest::newRow("-85") << -85 << 1 << StatusColor::red;
    }
    void rssiBuckets()
    {
        QFETCH(int, rssi);
        QFETCH(int, bars);
        QFETCH(QRgb, color);
        QCOMPARE(HomeShellModel::rssiBucket(rssi).bars, bars);
        QCOMPARE(HomeShellModel::rssiBucket(rssi).color, QColor::fromRgba(color));
    }

    void updateTimeIsLocalHoursMinutesSeconds()
    {
        QCOMPARE(HomeShellModel::formatUpdateTime(std::nullopt), QStringLiteral("--:--:--"));
        const QDateTime at(QDate(2024, 3, 1), QTime(9, 5, 3), Qt::LocalTime);
        QCOMPARE(HomeShellModel::formatUpdateTime(at), QStringLiteral("09:05:03"));
    }

    void tabsMoveTheRouterAndThePollingPage()
    {
        Shell shell;
        HomeShellModel &bar = *shell.model;
        bar.selectTab(1);
        QCOMPARE(shell.router.path(), QStringLiteral("/detail"));
        QCOMPARE(shell.state().currentPageProvider().value(), Page::Detail);
        QCOMPARE(bar.tabIndex(), 1);

        // History comes after Detail; the polling stays on.
        bar.selectTab(2);
        QCOMPARE(shell.router.path(), QStringLiteral("/history"));
        QCOMPARE(shell.state().currentPageProvider().value(), Page::History);
        QCOMPARE(bar.tabIndex(), 2);

        // Settings starts a parameter read only with a link: without one it could only fail.
        bar.selectTab(3);
        QCOMPARE(shell.state().currentPageProvider().value(), Page::Settings);
        shell.run(100ms);
        const ParameterState &shown = shell.state().settingsProvider().state();
        QVERIFY(shown.kind == ParameterState::Kind::Data && !shown.parameters && shown.error.isEmpty());
    }

    // Without a usable adapter the live pages give way to a notice that names the cause and the way on;
    // History and Settings stay. The cause comes from the platform's own state, as it changes.
    void bluetoothNoticeNamesTheCause_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");
        QTest::newRow("adapter off") << 0 << S::en().bluetoothOff << S::en().enableBluetoothHint;
        QTest::newRow("no adapter") << 1 << S::en().noBluetoothAdapter << S::en().noBluetoothAdapterHint;
        QTest::newRow("bluetoothd not running")
            << 2 << S::en().bluetoothServiceDown << S::en().bluetoothServiceDownHint;
    }

    void bluetoothNoticeNamesTheCause()
    {
        QFETCH(int, cause);
        Shell shell;
        HomeShellModel &bar = *shell.model;
        shell.run(100ms);
        QVERIFY(!bar.bluetoothNoticeShown());
        SimulatedBleCentral &central = shell.app.central;
        const auto setUsable = [&](bool usable) {
            if (cause == 0)
                central.setAdapterPowered(usable);
            else if (cause == 1)
                central.setAdapterPresent(usable);
            else
                central.setServiceRunning(usable);
        };
        QSignalSpy changes(&bar, &HomeShellModel::bluetoothChanged);
        setUsable(false);
        shell.run(100ms);
        QVERIFY(!changes.isEmpty());
        QTEST(bar.bluetoothNoticeTitle(), "title");
        QTEST(bar.bluetoothNoticeHint(), "hint");
        QVERIFY(bar.bluetoothNoticeSimulation().contains(QLatin1String("ohmtrail --simulate")));
        const QList<std::pair<int, bool>> tabs{{0, true}, {1, true}, {2, false}, {3, false}};
        for (const auto &[tab, shown] : tabs) {
            bar.selectTab(tab);
            QCOMPARE(bar.bluetoothNoticeShown(), shown);
        }
        bar.selectTab(0);
        setUsable(true);
        shell.run(100ms);
        QVERIFY(!bar.bluetoothNoticeShown());
    }

    // A drop the user did not ask for reads as a lost link with the next attempt's time (or as an attempt
    // under way) until the link is back; the values read before it are old.
    void dropReadsAsLinkLostUntilTheLinkIsBack()
    {
        Shell shell(AppRig::bound());
        shell.run(3s); // connected by itself
        HomeShellModel &bar = *shell.model;
        QVERIFY(bar.isConnected());
        QVERIFY(!bar.isLinkLost());
        QCOMPARE(bar.updatedLine(), S::en().updated + u' ' + bar.lastUpdate());

        shell.app.central.setBoardInReach(false);
        shell.run(100ms);
        QVERIFY(bar.isLinkLost());
        const std::optional<QDateTime> next = shell.state().linkRecoveryProvider().value().nextAttempt;
        QVERIFY(next);
        const qint64 ahead = shell.app.clock.now().msecsTo(*next);
        QVERIFY2(ahead > 1800 && ahead <= 2000, qPrintable(QString::number(ahead)));
        QCOMPARE(bar.title(), AppRig::kBoardName + QStringLiteral(" · ") +
                                  S::en().linkLostNextAttempt.arg(HomeShellModel::formatUpdateTime(next)));
        QCOMPARE(bar.linkColor(), QColor::fromRgba(StatusColor::orange));
        QCOMPARE(bar.updatedLine(), S::en().lastReading.arg(bar.lastUpdate()));

        shell.run(2s); // the first attempt waits for the board
        QVERIFY(bar.isLinkLost());
        QCOMPARE(bar.title(), AppRig::kBoardName + QStringLiteral(" · ") + S::en().linkLostReconnecting);
        shell.run(30s);
        QVERIFY(bar.isLinkLost());

        shell.app.central.setBoardInReach(true);
        shell.run(20s);
        QVERIFY(bar.isConnected());
        QVERIFY(!bar.isLinkLost());
        QCOMPARE(bar.title(), AppRig::kBoardName);
        QCOMPARE(shell.state().linkRecoveryProvider().value(), LinkRecovery{});
        QCOMPARE(bar.updatedLine(), S::en().updated + u' ' + bar.lastUpdate());
    }

    // The user acting on the link (forgetting the board, scanning) ends the lost-link state at once; a
    // disconnect of the user's own is no lost link at all.
    void userActionEndsTheLostLink_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("unbind") << 0;
        QTest::newRow("scan") << 1;
        QTest::newRow("disconnect") << 2;
    }

    void userActionEndsTheLostLink()
    {
        QFETCH(int, action);
        Shell shell(AppRig::bound());
        shell.run(3s);
        HomeShellModel &bar = *shell.model;
        QVERIFY(bar.isConnected());
        if (action == 2) {
            bar.disconnect();
            shell.run(1s);
            QVERIFY(!bar.isLinkLost());
            QCOMPARE(bar.title(), S::en().notConnected);
            return;
        }
        shell.app.central.setBoardInReach(false);
        shell.run(100ms);
        QVERIFY(bar.isLinkLost());
        if (action == 0)
            bar.unbind();
        else
            shell.state().userScanActiveProvider().set(true);
        shell.run(100ms);
        QVERIFY(!bar.isLinkLost());
        QCOMPARE(bar.title(), S::en().notConnected);
    }
};

QTEST_GUILESS_MAIN(TstHomeShellModel)
#include "tst_home_shell_model.moc"
