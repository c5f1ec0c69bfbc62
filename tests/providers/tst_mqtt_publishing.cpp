#include "app_rig.h"
#include "core/mqtt/mqtt_client.h"
#include "core/storage/memory_key_value_store.h"
#include "providers/mqtt_publishing.h"
#include "support/fake_mqtt_client.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// The window's publishing over the application state of a simulated board; each client it makes is
// kept here to look at.
struct PublishingRig
{
    PublishingRig()
        : publishing(
              rig.state, nullptr,
              [this] {
                  auto client = std::make_unique<FakeMqttClient>();
                  clients.append(client.get());
                  return client;
              },
              QStringLiteral("Ohmtrail test"), QStringLiteral("desk"))
    {
        rig.state.start(BackgroundWork{});
    }

    static WindowMqttSettings enabled(const QString &url = QStringLiteral("mqtt://127.0.0.1:1883"))
    {
        WindowMqttSettings settings;
        settings.enabled = true;
        settings.url = url;
        return settings;
    }

    AppRig rig{AppRig::bound()};
    QList<FakeMqttClient *> clients;
    MqttPublishing publishing;
};

} // namespace

class TstMqttPublishing : public QObject
{
    Q_OBJECT

private slots:
    // Off by default; on, the linked board goes out under the window's bridge name, with the will set.
    void publishesTheLinkedBoard()
    {
        PublishingRig r;
        QCOMPARE(r.publishing.status(), MqttPublishing::Status::Off);
        r.publishing.apply(PublishingRig::enabled());
        QCOMPARE(r.publishing.status(), MqttPublishing::Status::Connecting);
        r.rig.clock.advance(5s);
        QCOMPARE(r.publishing.status(), MqttPublishing::Status::Publishing);
        FakeMqttClient &client = *r.clients.constLast();
        QCOMPARE(client.lastOptions.willTopic, QStringLiteral("ohmtrail/bridge/desk/status"));
        QCOMPARE(client.lastOptions.willPayload, QByteArray("offline"));
        QCOMPARE(client.retained.value(QStringLiteral("ohmtrail/c0ffee000001/availability")),
                 QByteArray("online"));
        QVERIFY(!client.on(QStringLiteral("ohmtrail/c0ffee000001/state")).isEmpty());
    }

    // Turned off, it stops; settings that make no bridge say why.
    void offAndInvalid()
    {
        PublishingRig r;
        r.publishing.apply(PublishingRig::enabled());
        r.rig.clock.advance(5s);
        WindowMqttSettings off = PublishingRig::enabled();
        off.enabled = false;
        r.publishing.apply(off);
        QCOMPARE(r.publishing.status(), MqttPublishing::Status::Off);

        r.publishing.apply(PublishingRig::enabled(QStringLiteral("http://broker")));
        QCOMPARE(r.publishing.status(), MqttPublishing::Status::Invalid);
        QVERIFY(r.publishing.detail().contains(QLatin1String("mqtt://")));

        // A bridge id that no broker takes is refused at once, not tried against the broker.
        WindowMqttSettings tab = PublishingRig::enabled();
        tab.bridgeId = QStringLiteral("desk\tpi");
        const qsizetype clients = r.clients.size();
        r.publishing.apply(tab);
        QCOMPARE(r.publishing.status(), MqttPublishing::Status::Invalid);
        QVERIFY2(r.publishing.detail().contains(QLatin1String("control character")),
                 qPrintable(r.publishing.detail()));
        QCOMPARE(r.clients.size(), clients);
    }

    // Each save starts a new bridge; the old one's listeners on the state go with it.
    void savingAgainKeepsTheStateListenersFew()
    {
        PublishingRig r;
        const auto counts = [&r] {
            return QList<std::size_t>{r.rig.state.isConnectedProvider().listenerCount(),
                                      r.rig.state.boundDeviceProvider().listenerCount(),
                                      r.rig.state.writesInFlightProvider().listenerCount()};
        };
        r.publishing.apply(PublishingRig::enabled());
        r.rig.clock.advance(1s);
        const QList<std::size_t> afterFirst = counts();
        for (int save = 0; save < 5; ++save) {
            r.publishing.apply(PublishingRig::enabled());
            r.rig.clock.advance(1s);
        }
        QCOMPARE(counts(), afterFirst);
    }

    // The window closing: its pack goes offline before the bridge does and before the session ends, so
    // that no retained "online" of the pack outlives the window.
    void closingTakesThePackOffline()
    {
        // The publishing owns its client: what it was told is kept when it goes.
        struct KeptClient : FakeMqttClient
        {
            QList<Message> *kept = nullptr;
            ~KeptClient() override { *kept = published; }
        };
        AppRig rig{AppRig::bound()};
        QList<FakeMqttClient::Message> published;
        MqttPublishing publishing(
            rig.state, nullptr,
            [&published] {
                auto client = std::make_unique<KeptClient>();
                client->kept = &published;
                return client;
            },
            QStringLiteral("0.1.0"), QStringLiteral("desk"));
        rig.state.start(BackgroundWork{});
        publishing.apply(PublishingRig::enabled());
        rig.clock.advance(5s);
        publishing.stop();

        const QString pack = QStringLiteral("ohmtrail/c0ffee000001/availability");
        const QString bridge = QStringLiteral("ohmtrail/bridge/desk/status");
        QStringList ending;
        for (const FakeMqttClient::Message &m : published.mid(published.size() - 2))
            ending << m.topic + u' ' + QString::fromUtf8(m.payload);
        QCOMPARE(ending, (QStringList{pack + " offline", bridge + " offline"}));
    }

    // The board the user links instead takes over the topics; the one left behind is offline.
    void followsTheBoardTheUserLinks()
    {
        PublishingRig r;
        r.publishing.apply(PublishingRig::enabled());
        r.rig.clock.advance(5s);
        FakeMqttClient &client = *r.clients.constLast();
        r.rig.await(r.rig.state.bleNotifierProvider().disconnect());
        r.rig.central.setBoardId(QStringLiteral("C0:FF:EE:00:00:42"));
        QVERIFY(r.rig.await(
            r.rig.state.bleNotifierProvider().connectById(QStringLiteral("C0:FF:EE:00:00:42"), {})));
        r.rig.clock.advance(5s);
        QCOMPARE(client.retained.value(QStringLiteral("ohmtrail/c0ffee000001/availability")),
                 QByteArray("offline"));
        QCOMPARE(client.retained.value(QStringLiteral("ohmtrail/c0ffee000042/availability")),
                 QByteArray("online"));
        QVERIFY(!client.on(QStringLiteral("ohmtrail/c0ffee000042/state")).isEmpty());
    }

    // A broker that cannot be had is reported with the client's reason, and as what it is: away (retried),
    // refusing the user (retried each minute), or never to work with these settings (not retried).
    void unreachableBroker_data()
    {
        QTest::addColumn<MqttClient::Failure>("failure");
        QTest::addColumn<MqttPublishing::Status>("status");
        QTest::addColumn<int>("attemptsIn2500ms");
        QTest::newRow("away") << MqttClient::Failure::Passing << MqttPublishing::Status::Unreachable << 2;
        QTest::newRow("refused") << MqttClient::Failure::Refused << MqttPublishing::Status::Refused << 1;
        QTest::newRow("never") << MqttClient::Failure::Lasting << MqttPublishing::Status::Invalid << 1;
    }
    void unreachableBroker()
    {
        QFETCH(MqttClient::Failure, failure);
        QFETCH(MqttPublishing::Status, status);
        QFETCH(int, attemptsIn2500ms);
        PublishingRig r;
        r.publishing.apply(PublishingRig::enabled());
        r.clients.constLast()->brokerUp = false;
        r.publishing.apply(PublishingRig::enabled()); // a new client, down from the start
        r.clients.constLast()->brokerUp = false;
        r.clients.constLast()->failure = failure;
        r.rig.clock.advance(2500ms);
        QCOMPARE(r.publishing.status(), status);
        QVERIFY(r.publishing.detail().contains(QLatin1String("refused")));
        QCOMPARE(r.clients.constLast()->opens, attemptsIn2500ms);
    }
};

QTEST_GUILESS_MAIN(TstMqttPublishing)
#include "tst_mqtt_publishing.moc"
