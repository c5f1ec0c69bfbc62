#include "app_rig.h"
#include "core/l10n/strings.h"
#include "core/mqtt/broker_link.h"
#include "providers/link_keeper.h"
#include "providers/mqtt_bridge.h"
#include "sim/simulated_bank.h"
#include "support/fake_mqtt_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString kPack = QStringLiteral("c0ffee000001");
const QString kState = QStringLiteral("ohmtrail/c0ffee000001/state");
const QString kAvailability = QStringLiteral("ohmtrail/c0ffee000001/availability");
const QString kBridgeStatus = QStringLiteral("ohmtrail/bridge/desk/status");

// One board bridged to a broker in memory, everything on virtual time.
struct BridgeRig
{
    explicit BridgeRig(bool allowCommands = false)
        : broker(client, rig.clock, MqttConnectOptions{.host = QStringLiteral("127.0.0.1")}),
          bridge(broker, rig.clock, options(allowCommands))
    {
        bridge.addPack(rig.state);
        rig.state.start(BackgroundWork{});
        bridge.start();
    }

    static MqttBridge::Options options(bool allowCommands)
    {
        MqttTopics topics;
        topics.bridgeId = QStringLiteral("desk");
        return {topics, allowCommands, QStringLiteral("0.1.0")};
    }

    int discoveryConfigs() const
    {
        int count = 0;
        for (const FakeMqttClient::Message &message : client.published)
            count += message.topic.startsWith(QLatin1String("homeassistant/")) ? 1 : 0;
        return count;
    }

    QList<FakeMqttClient::Message> configsOf(const QString &object) const
    {
        return client.on(QStringLiteral("homeassistant/sensor/ohmtrail_c0ffee000001/%1/config").arg(object));
    }

    QJsonObject lastState() const
    {
        const QList<FakeMqttClient::Message> states = client.on(kState);
        return states.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(states.last().payload).object();
    }

    AppRig rig{AppRig::bound()};
    FakeMqttClient client;
    BrokerLink broker;
    MqttBridge bridge;
};

// Three simulated packs of different capacities, each with its own state, on one bridge.
struct BankRig
{
    BankRig()
        : bank(clock, SimulationOptions{}, 3),
          broker(client, clock, MqttConnectOptions{.host = QStringLiteral("h")}),
          bridge(broker, clock, BridgeRig::options(false))
    {
        for (int i = 0; i < 3; ++i) {
            const QString id = simulatedPackOptions(SimulationOptions{}, i).deviceId;
            states.push_back(
                std::make_unique<AppState>(bank, clock, StartupSeeds{BoundDevice{id, id}, std::nullopt}));
            keepers.push_back(std::make_unique<LinkKeeper>(*states.back()));
            bridge.addPack(*states.back());
        }
        for (std::size_t i = 0; i < states.size(); ++i) {
            states[i]->start(BackgroundWork{});
            keepers[i]->start();
        }
        bridge.start();
    }

    QJsonObject lastBank() const
    {
        const QList<FakeMqttClient::Message> banks = client.on(QStringLiteral("ohmtrail/bank/desk/state"));
        return banks.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(banks.last().payload).object();
    }

    VirtualClock clock;
    SimulatedBank bank;
    AppRig::DrainAfterState drain{clock};
    FakeMqttClient client;
    BrokerLink broker;
    MqttBridge bridge;
    std::vector<std::unique_ptr<AppState>> states;
    std::vector<std::unique_ptr<LinkKeeper>> keepers;
};

} // namespace

class TstMqttBridge : public QObject
{
    Q_OBJECT

private slots:
    // The bridge says it is online, the board once it answers, its discovery configs go out before its
    // first state, and states follow the answers once a second.
    void publishesTheBoard()
    {
        BridgeRig r;
        r.rig.clock.advance(100ms);
        QCOMPARE(r.client.retained.value(kBridgeStatus), QByteArray("online"));
        QVERIFY(r.client.subscriptions.contains(QStringLiteral("homeassistant/status")));
        QVERIFY(!r.client.subscriptions.join(u' ').contains(QLatin1String("/set/")));

        r.rig.clock.advance(5s);
        QCOMPARE(r.client.retained.value(kAvailability), QByteArray("online"));
        const int firstState = int(std::find_if(r.client.published.cbegin(), r.client.published.cend(),
                                                [](const auto &m) { return m.topic == kState; }) -
                                   r.client.published.cbegin());
        const int firstConfig =
            int(std::find_if(r.client.published.cbegin(), r.client.published.cend(),
                             [](const auto &m) { return m.topic.endsWith(QLatin1String("/config")); }) -
                r.client.published.cbegin());
        QVERIFY(firstConfig < firstState);
        QVERIFY(r.discoveryConfigs() > 20);
        // Only the board's own temperature sensors (it counts four of eight slots).
        QCOMPARE(r.configsOf(QStringLiteral("temperature_4")).size(), 1);
        QVERIFY(r.configsOf(QStringLiteral("temperature_5")).isEmpty());
        const QJsonObject config =
            QJsonDocument::fromJson(r.configsOf(QStringLiteral("soc")).first().payload).object();
        QVERIFY2(config["device"].toObject()["name"].toString().startsWith(
                     r.rig.state.bleNotifierProvider().deviceName()),
                 qPrintable(config["device"].toObject()["name"].toString()));
        QCOMPARE(config["origin"].toObject()["sw_version"].toString(), QStringLiteral("0.1.0"));
        const QJsonObject state = r.lastState();
        for (const char *key : {"time", "overview", "detail", "link"})
            QVERIFY2(state.contains(QLatin1String(key)), key);

        const qsizetype before = r.client.on(kState).size();
        r.rig.clock.advance(10s);
        const qsizetype states = r.client.on(kState).size() - before;
        QVERIFY2(states >= 8 && states <= 11, qPrintable(QString::number(states)));
    }

    // A board out of reach is offline while the bridge stays online; back in reach, it is online again.
    void aLostBoardTurnsOnlyItsAvailabilityOffline()
    {
        BridgeRig r;
        r.rig.clock.advance(5s);
        r.rig.central.setBoardInReach(false);
        r.rig.clock.advance(2s);
        QCOMPARE(r.client.retained.value(kAvailability), QByteArray("offline"));
        QCOMPARE(r.client.retained.value(kBridgeStatus), QByteArray("online"));
        const qsizetype states = r.client.on(kState).size();
        r.rig.clock.advance(5s);
        QCOMPARE(r.client.on(kState).size(), states);

        r.rig.central.setBoardInReach(true);
        r.rig.clock.advance(20s);
        QCOMPARE(r.client.retained.value(kAvailability), QByteArray("online"));
        QVERIFY(r.client.on(kState).size() > states);
    }

    // Home Assistant's "online" brings every config and the state again, after a short delay.
    void homeAssistantRestartGetsDiscoveryAgain()
    {
        BridgeRig r;
        r.rig.clock.advance(5s);
        const int configs = r.discoveryConfigs();
        r.client.deliver(QStringLiteral("homeassistant/status"), "online");
        r.rig.clock.advance(500ms);
        QCOMPARE(r.discoveryConfigs(), configs); // not at once
        r.rig.clock.advance(3s);
        QCOMPARE(r.discoveryConfigs(), 2 * configs);
        r.client.deliver(QStringLiteral("homeassistant/status"), "offline");
        r.rig.clock.advance(5s);
        QCOMPARE(r.discoveryConfigs(), 2 * configs);
    }

    // The language of the states changes (the window's language switch): the next answer brings the
    // configs whose texts changed, before the state in the new language, and nothing else again.
    void aLanguageSwitchAnnouncesWhatChanged()
    {
        S::setLocale(QStringLiteral("en"));
        BridgeRig r;
        r.rig.clock.advance(5s);
        const int configs = r.discoveryConfigs();
        const QList<FakeMqttClient::Message> before = r.configsOf(QStringLiteral("protection"));
        QCOMPARE(before.size(), 1);
        S::setLocale(QStringLiteral("zh"));
        r.rig.clock.advance(3s);
        const QList<FakeMqttClient::Message> after = r.configsOf(QStringLiteral("protection"));
        QCOMPARE(after.size(), 2);
        QCOMPARE(r.discoveryConfigs(), configs + 1);
        const QJsonArray options = QJsonDocument::fromJson(after.last().payload)["options"].toArray();
        QVERIFY(options.contains(S::zh().protectionClear));
        // The state after it is in the same language.
        const QString level1 = r.lastState()["detail"].toObject()["protLevel1"].toString();
        QVERIFY2(level1 == S::zh().none || options.contains(level1), qPrintable(level1));
        S::setLocale(QStringLiteral("en"));
    }

    // A broker that comes back gets the bridge's status, the configs and the state again.
    void aNewSessionGetsEverythingAgain()
    {
        BridgeRig r;
        r.rig.clock.advance(5s);
        const int configs = r.discoveryConfigs();
        r.client.dropSession();
        r.client.retained.clear();
        r.rig.clock.advance(3s);
        r.client.brokerUp = true;
        r.rig.clock.advance(5s);
        QCOMPARE(r.client.retained.value(kBridgeStatus), QByteArray("online"));
        QCOMPARE(r.client.retained.value(kAvailability), QByteArray("online"));
        QCOMPARE(r.discoveryConfigs(), 2 * configs);
    }

    // The MOS switches obey their set topics only when commands are allowed; the state shows the result.
    void commandsOnlyWhenAllowed()
    {
        {
            BridgeRig r(false);
            r.rig.clock.advance(5s);
            r.client.subscriptions.append(QStringLiteral("#")); // as if someone subscribed for it
            r.client.deliver(QStringLiteral("ohmtrail/c0ffee000001/set/charge_mos"), "OFF");
            r.rig.clock.advance(3s);
            QVERIFY(r.rig.central.bms().chargeMosOn());
        }
        BridgeRig r(true);
        r.rig.clock.advance(5s);
        QVERIFY(r.client.subscriptions.contains(QStringLiteral("ohmtrail/+/set/+")));
        r.client.deliver(QStringLiteral("ohmtrail/c0ffee000001/set/charge_mos"), "OFF");
        r.rig.clock.advance(2s);
        QVERIFY(!r.rig.central.bms().chargeMosOn());
        QVERIFY(r.rig.central.bms().dischargeMosOn());
        r.client.deliver(QStringLiteral("ohmtrail/c0ffee000001/set/discharge_mos"), "nonsense");
        r.client.deliver(QStringLiteral("ohmtrail/ffffffffffff/set/discharge_mos"), "OFF");
        r.rig.clock.advance(2s);
        QVERIFY(r.rig.central.bms().dischargeMosOn());
        r.client.deliver(QStringLiteral("ohmtrail/c0ffee000001/set/charge_mos"), "ON");
        r.rig.clock.advance(2s);
        QVERIFY(r.rig.central.bms().chargeMosOn());
    }

    // A flood of alternating commands ends in the state of the last one, whichever it is, with at most
    // one switch a second; the log tells of the flood in a few lines, not one per command.
    void aFloodEndsInTheLastCommandsState_data()
    {
        QTest::addColumn<int>("commands");
        QTest::newRow("1001, the last OFF as the first") << 1001;
        QTest::newRow("1000, the last ON") << 1000;
    }
    void aFloodEndsInTheLastCommandsState()
    {
        QFETCH(int, commands);
        BridgeRig r(true);
        QStringList notices;
        connect(&r.bridge, &MqttBridge::notice, this, [&notices](const QString &text) { notices << text; });
        QList<qint64> switchedAtMs;
        connect(&r.rig.central.bms(), &VirtualBms::requestReceived, this, [&](const QByteArray &frame) {
            if (frame.size() == 11 && frame.startsWith(QByteArray::fromHex("fe10180600010200")))
                switchedAtMs << r.rig.clock.elapsedMs();
        });
        r.rig.clock.advance(5s);
        QVERIFY(r.rig.central.bms().chargeMosOn());
        const QString set = QStringLiteral("ohmtrail/c0ffee000001/set/charge_mos");
        for (int i = 0; i < commands; ++i) {
            r.client.deliver(set, i % 2 == 0 ? "OFF" : "ON");
            if (i % 100 == 99)
                r.rig.clock.advance(7ms); // the flood spreads over 70 ms, as one from a script does
        }
        r.rig.clock.advance(5s);

        const bool lastOn = (commands - 1) % 2 == 1;
        QCOMPARE(r.rig.central.bms().chargeMosOn(), lastOn);
        QVERIFY(!switchedAtMs.isEmpty());
        for (qsizetype i = 1; i < switchedAtMs.size(); ++i)
            QVERIFY2(switchedAtMs[i] - switchedAtMs[i - 1] >= 1000, qPrintable(QString::number(i)));
        QVERIFY2(notices.size() <= 4, qPrintable(notices.join(u'\n')));
        QVERIFY2(notices.join(u'\n').contains(QStringLiteral("more command(s)")),
                 qPrintable(notices.join(u'\n')));
        // The state published after the flood shows the switch as the board holds it.
        bool flagShown = !lastOn;
        for (const QJsonValue flag : r.lastState()
                                         .value(QLatin1String("overview"))
                                         .toObject()
                                         .value(QLatin1String("sysStatus"))
                                         .toArray()) {
            if (flag.toObject().value(QLatin1String("key")).toString() == QLatin1String("CMOS_FLAG"))
                flagShown = flag.toObject().value(QLatin1String("active")).toBool();
        }
        QCOMPARE(flagShown, lastOn);
    }

    // Payloads that are not exactly ON or OFF switch nothing; a burst of them is said in two lines,
    // escaped, so a payload cannot clear the terminal or forge a log line.
    void refusedPayloadsAreSaidOncePerBurstEscaped()
    {
        BridgeRig r(true);
        QStringList notices;
        connect(&r.bridge, &MqttBridge::notice, this, [&notices](const QString &text) { notices << text; });
        r.rig.clock.advance(5s);
        const QString set = QStringLiteral("ohmtrail/c0ffee000001/set/charge_mos");
        r.client.deliver(set, "\x1b[2J\x07\nforged line");
        for (const char *near : {"off", " OFF", "\tOFF\t", "OFF\r\n"})
            r.client.deliver(set, near);
        r.rig.clock.advance(3s);
        QVERIFY(r.rig.central.bms().chargeMosOn());
        QCOMPARE(notices.size(), 2);
        QVERIFY2(notices[0].contains(QLatin1String("'\\e[2J\\x07\\nforged line'")), qPrintable(notices[0]));
        QVERIFY2(notices[0].contains(QLatin1String("exactly ON or OFF")), qPrintable(notices[0]));
        QVERIFY2(notices[1].contains(QLatin1String("4 more")), qPrintable(notices[1]));
        for (const QString &notice : std::as_const(notices))
            QVERIFY(std::none_of(notice.cbegin(), notice.cend(), [](QChar c) { return c.unicode() < 0x20; }));
    }

    // Three packs make a bank with its own discovery; a pack out of reach for more than 30 s is left out
    // of the bank's figures and named, the others still count.
    void aBankOfThreeLeavesOutTheStalePack()
    {
        BankRig r;
        r.clock.advance(10s);
        QJsonObject bank = r.lastBank();
        QCOMPARE(bank.value(QLatin1String("packsCounted")).toInt(), 3);
        QVERIFY(bank.value(QLatin1String("packsLeftOut")).toArray().isEmpty());
        int bankConfigs = 0;
        for (const FakeMqttClient::Message &message : r.client.published)
            bankConfigs += message.topic.contains(QLatin1String("/ohmtrail_bank_desk/")) ? 1 : 0;
        QVERIFY(bankConfigs >= 5);

        r.bank.board(2).setBoardInReach(false);
        r.clock.advance(25s);
        QCOMPARE(r.lastBank().value(QLatin1String("packsCounted")).toInt(), 3); // not stale yet
        r.clock.advance(10s);
        bank = r.lastBank();
        QCOMPARE(bank.value(QLatin1String("packsCounted")).toInt(), 2);
        QCOMPARE(bank.value(QLatin1String("packsLeftOut")).toArray().first().toString(),
                 QStringLiteral("c0ffee000003"));
        QCOMPARE(r.client.retained.value(QStringLiteral("ohmtrail/c0ffee000003/availability")),
                 QByteArray("offline"));
        QCOMPARE(r.client.retained.value(QStringLiteral("ohmtrail/c0ffee000001/availability")),
                 QByteArray("online"));
    }

    // The bank is available while at least one of its packs counts, and offline when the bridge stops.
    void theBankFollowsItsPacks()
    {
        const QString availability = QStringLiteral("ohmtrail/bank/desk/availability");
        BankRig r;
        r.clock.advance(10s);
        QCOMPARE(r.client.retained.value(availability), QByteArray("online"));
        for (int i = 0; i < 3; ++i)
            r.bank.board(i).setBoardInReach(false);
        r.clock.advance(35s);
        QCOMPARE(r.lastBank().value(QLatin1String("packsCounted")).toInt(), 0);
        QCOMPARE(r.client.retained.value(availability), QByteArray("offline"));
        r.bank.board(1).setBoardInReach(true);
        r.clock.advance(20s);
        QCOMPARE(r.lastBank().value(QLatin1String("packsCounted")).toInt(), 1);
        QCOMPARE(r.client.retained.value(availability), QByteArray("online"));
        // Said on changes only, not with every bank state.
        const QList<FakeMqttClient::Message> said = r.client.on(availability);
        for (qsizetype i = 1; i < said.size(); ++i)
            QVERIFY(said[i].payload != said[i - 1].payload);
        r.bridge.stop();
        QCOMPARE(r.client.retained.value(availability), QByteArray("offline"));
    }

    // Stopping says offline for the board and the bridge before the session ends.
    void stopSaysOffline()
    {
        BridgeRig r;
        r.rig.clock.advance(5s);
        r.bridge.stop();
        QCOMPARE(r.client.retained.value(kAvailability), QByteArray("offline"));
        QCOMPARE(r.client.retained.value(kBridgeStatus), QByteArray("offline"));
        QCOMPARE(r.client.closes, 1);
        QVERIFY(!r.client.isConnected());
    }
};

QTEST_GUILESS_MAIN(TstMqttBridge)
#include "tst_mqtt_bridge.moc"
