/*
 * Tests the MQTT client against real broker processes instead of a mock. A shared plain broker
 * serves most tests, and a probe subscribed to the whole test topic tree records everything that
 * reaches it. The TLS and password brokers are made by the first row that needs them. Each test
 * opens a client and lets AttemptSpies wait for connected() or connectFailed(). It then checks the
 * signals, the messages, the retained state and wills the probe sees, and the exact failure text
 * and kind. Tests that leave a retained message clear it with an empty retained publish, so later
 * probes do not receive it.
 */
#include "platform/mosquitto_client.h"
#include "support/broker_probe.h"
#include "support/mosquitto_broker.h"
#include "support/tcp_relay.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <memory>
#include <sys/stat.h>

namespace {

// Upper bound for every wait on a signal or message; a passing test normally returns much sooner.
constexpr int kWaitMs = 5000;

MqttConnectOptions optionsFor(const QString &host, int port, const QString &clientId)
{
    MqttConnectOptions options;
    options.host = host;
    options.port = port;
    options.clientId = clientId;
    // A short keep-alive on every test client.
    options.keepAliveSeconds = 5;
    return options;
}

// The signals that end one attempt, counted from when the client was made.
struct AttemptSpies
{
    // The spies are made before open() is called, so even the first attempt's signals are counted.
    explicit AttemptSpies(MqttClient &client)
        : connected(&client, &MqttClient::connected), failed(&client, &MqttClient::connectFailed),
          lost(&client, &MqttClient::connectionLost)
    {}

    // "" once connected(); the reason once connectFailed(); "(no answer)" when neither came in time.
    QString outcome()
    {
        // Returns as soon as either signal has arrived; connectionLost() does not end the wait,
        // since it is not the outcome of an attempt.
        QTest::qWaitFor([this] { return !connected.isEmpty() || !failed.isEmpty(); }, kWaitMs);
        if (!connected.isEmpty())
            return {};
        // The reason is the first argument of the latest connectFailed(); its second argument, the
        // failure kind, is read by the credentials and options tests.
        return failed.isEmpty() ? QStringLiteral("(no answer)") : failed.constLast().constFirst().toString();
    }

    QSignalSpy connected;
    QSignalSpy failed;
    QSignalSpy lost;
};

// Listening on port 0 takes a free port from the system. The server closes when it goes out of
// scope, so the returned port has just been free and has no listener, and connecting there is
// refused.
int portWithoutListener()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class TstMosquittoClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void publishesAndReceives();
    void nothingIsSentWithoutSession();
    void brokerDownAtOpen();
    void brokerStoppedThenStartedAgain();
    void uncleanEndLeavesTheWillRetained();
    void closeDeliversWhatWasPublishedAndDropsTheWill();
    void abandonedAttemptStaysSilent();
    void tls_data();
    void tls();
    void credentials_data();
    void credentials();
    void optionsThatCanNeverWork();

private:
    // Started once for the whole run and shared by every test that needs no TLS or password.
    MosquittoBroker m_broker;
    // Its record of messages grows across tests, which is why tests publish a marker before
    // looking for something that should be absent.
    BrokerProbe m_probe;
    // Made by the first row that needs them.
    std::unique_ptr<MosquittoBroker> m_tlsBroker;
    // Kept across rows so that later rows reuse the broker the first row started.
    std::unique_ptr<MosquittoBroker> m_passwordBroker;
};

// A failure here stops the whole test case, because no test can run without the broker and the
// probe.
void TstMosquittoClient::initTestCase()
{
    QString error;
    QVERIFY2(m_broker.start(&error), qPrintable(error));
    QVERIFY2(m_probe.connect(m_broker.host(), m_broker.port(), QStringLiteral("ohmtrail/test/#"), &error),
             qPrintable(error));
}

void TstMosquittoClient::publishesAndReceives()
{
    // Covers plain and retained publishing, the QoS 2 refusal, and receiving both the client's own
    // messages and the probe's.
    MosquittoClient client;
    AttemptSpies spies(client);
    QSignalSpy received(&client, &MqttClient::messageReceived);
    client.open(optionsFor(m_broker.host(), m_broker.port(), QStringLiteral("publisher")));
    QCOMPARE(spies.connected.count(), 0); // never from inside the call
    // An empty outcome means connected() arrived.
    QCOMPARE(spies.outcome(), QString());
    QVERIFY(client.isConnected());

    QVERIFY(client.publish(QStringLiteral("ohmtrail/test/live"), "12.8", false));
    const auto live = m_probe.waitFor(QStringLiteral("ohmtrail/test/live"), QByteArray("12.8"));
    QVERIFY(live);
    // Sent with retain off, so a live subscriber gets it as a fresh message.
    QVERIFY(!live->retained);

    QVERIFY(client.publish(QStringLiteral("ohmtrail/test/state"), "online", true, 1));
    QVERIFY(m_probe.waitFor(QStringLiteral("ohmtrail/test/state"), QByteArray("online")));
    // This second probe subscribes only after the publish, so it can receive the message only
    // because the broker kept it as retained.
    BrokerProbe late;
    QString error;
    QVERIFY2(late.connect(m_broker.host(), m_broker.port(), QStringLiteral("ohmtrail/test/state"), &error),
             qPrintable(error));
    const auto kept = late.waitFor(QStringLiteral("ohmtrail/test/state"), QByteArray("online"));
    QVERIFY(kept);
    QVERIFY(kept->retained);

    // The client's own message coming back shows that the broker has taken the subscription.
    QVERIFY(client.subscribe(QStringLiteral("ohmtrail/test/commands/#"), 1));
    QVERIFY(client.publish(QStringLiteral("ohmtrail/test/commands/echo"), "ping", false));
    QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty(); }, kWaitMs));
    // Sent only once the echo has come back, so it cannot reach the broker before the subscription
    // is in place.
    QVERIFY(m_probe.publish(QStringLiteral("ohmtrail/test/commands/charge"), "off", false));
    QVERIFY(QTest::qWaitFor([&] { return received.count() == 2; }, kWaitMs));
    QCOMPARE(received.at(0),
             (QVariantList{QStringLiteral("ohmtrail/test/commands/echo"), QByteArray("ping")}));
    QCOMPARE(received.at(1),
             (QVariantList{QStringLiteral("ohmtrail/test/commands/charge"), QByteArray("off")}));

    QVERIFY(!client.publish(QStringLiteral("ohmtrail/test/live"), "x", false, 2)); // QoS 2 is not offered
    // An empty retained payload removes the broker's retained state, so later probes on this topic
    // do not receive the old value.
    m_probe.publish(QStringLiteral("ohmtrail/test/state"), {}, true);
}

void TstMosquittoClient::nothingIsSentWithoutSession()
{
    // A publish or subscribe is accepted only during a session: not before open(), not while the
    // attempt is pending, and not after close().
    MosquittoClient client;
    AttemptSpies spies(client);
    QVERIFY(!client.publish(QStringLiteral("ohmtrail/test/none"), "before", false));
    QVERIFY(!client.subscribe(QStringLiteral("ohmtrail/test/#")));

    client.open(optionsFor(m_broker.host(), m_broker.port(), QStringLiteral("quiet")));
    // An attempt is no session yet: nothing is queued for when it comes.
    QVERIFY(!client.publish(QStringLiteral("ohmtrail/test/none"), "during", false));
    QCOMPARE(spies.outcome(), QString());
    client.close();
    QVERIFY(!client.isConnected());
    QVERIFY(!client.publish(QStringLiteral("ohmtrail/test/none"), "after", false));
    QVERIFY(!client.subscribe(QStringLiteral("ohmtrail/test/#")));

    // The marker is published after every refused call and then waited for. The test relies on any
    // message that had actually gone out being recorded by the time it arrives.
    QVERIFY(m_probe.publish(QStringLiteral("ohmtrail/test/marker"), "none", false));
    QVERIFY(m_probe.waitFor(QStringLiteral("ohmtrail/test/marker"), QByteArray("none")));
    // A timeout of 0 looks only at what the probe has already recorded.
    QVERIFY(!m_probe.waitFor(QStringLiteral("ohmtrail/test/none"), std::nullopt, 0));
}

void TstMosquittoClient::brokerDownAtOpen()
{
    // Nothing listens on this port, so the attempt is refused.
    const int port = portWithoutListener();
    MosquittoClient client;
    AttemptSpies spies(client);
    client.open(optionsFor(QStringLiteral("127.0.0.1"), port, QStringLiteral("nobody-home")));
    // A failure is reported later, like a success, and never from inside open().
    QCOMPARE(spies.failed.count(), 0);
    QCOMPARE(spies.outcome(),
             QStringLiteral("cannot reach the broker at 127.0.0.1:%1: Connection refused").arg(port));
    QVERIFY(!client.isConnected());
    // A failed attempt never had a session, so nothing counts as lost.
    QCOMPARE(spies.lost.count(), 0);
}

void TstMosquittoClient::brokerStoppedThenStartedAgain()
{
    // Has its own broker, because stopping the shared one would break the tests that follow.
    MosquittoBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MosquittoClient client;
    AttemptSpies spies(client);
    client.open(optionsFor(broker.host(), broker.port(), QStringLiteral("survivor")));
    QCOMPARE(spies.outcome(), QString());

    broker.stop();
    QVERIFY(QTest::qWaitFor([&] { return !spies.lost.isEmpty(); }, kWaitMs));
    // Exactly one loss is reported for one dropped session.
    QCOMPARE(spies.lost.count(), 1);
    QVERIFY2(spies.lost.constFirst().constFirst().toString().startsWith(
                 QStringLiteral("lost the connection to the broker at 127.0.0.1:%1: ").arg(broker.port())),
             qPrintable(spies.lost.constFirst().constFirst().toString()));
    QVERIFY(!client.isConnected());
    QVERIFY(!client.publish(QStringLiteral("ohmtrail/test/x"), "x", false));

    // The client does not come back by itself; the next open() does.
    QVERIFY2(broker.start(&error), qPrintable(error));
    client.open(optionsFor(broker.host(), broker.port(), QStringLiteral("survivor")));
    // No events ran between open() and this line, so the new connected() cannot have come yet.
    // Clearing the first one makes outcome() wait for the reconnection.
    spies.connected.clear();
    QCOMPARE(spies.outcome(), QString());
    // Reconnecting after a loss must not pass through a failed attempt.
    QCOMPARE(spies.failed.count(), 0);
}

void TstMosquittoClient::uncleanEndLeavesTheWillRetained()
{
    // The relay sits between client and broker, so the test can cut the TCP connections without
    // the client sending DISCONNECT.
    TcpRelay relay(m_broker.port());
    QVERIFY(relay.listen());
    MqttConnectOptions options =
        optionsFor(QStringLiteral("127.0.0.1"), relay.port(), QStringLiteral("cut-off"));
    options.willTopic = QStringLiteral("ohmtrail/test/will/cut-off");
    options.willPayload = "offline";
    MosquittoClient client;
    AttemptSpies spies(client);
    client.open(options);
    QCOMPARE(spies.outcome(), QString());

    // The broker sees the session end without DISCONNECT, so it publishes the will.
    relay.cutAll();
    QVERIFY(QTest::qWaitFor([&] { return !spies.lost.isEmpty(); }, kWaitMs));
    QVERIFY(m_probe.waitFor(options.willTopic, QByteArray("offline")));
    // A probe connecting after the cut still gets the will, which shows it was stored as retained.
    BrokerProbe late;
    QString error;
    QVERIFY2(late.connect(m_broker.host(), m_broker.port(), options.willTopic, &error), qPrintable(error));
    const auto kept = late.waitFor(options.willTopic, QByteArray("offline"));
    QVERIFY(kept);
    QVERIFY(kept->retained);
    // Clears the retained will so it does not reach probes in later tests.
    m_probe.publish(options.willTopic, {}, true);
}

void TstMosquittoClient::closeDeliversWhatWasPublishedAndDropsTheWill()
{
    MqttConnectOptions options = optionsFor(m_broker.host(), m_broker.port(), QStringLiteral("leaving"));
    options.willTopic = QStringLiteral("ohmtrail/test/will/leaving");
    options.willPayload = "offline";
    auto client = std::make_unique<MosquittoClient>();
    AttemptSpies spies(*client);
    client->open(options);
    QCOMPARE(spies.outcome(), QString());

    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i)
        QVERIFY(client->publish(QStringLiteral("ohmtrail/test/flush"), QByteArray::number(i), false, i % 2));
    // Called right after the burst: close() must still deliver what was accepted before it.
    client->close();
    QVERIFY(!client->isConnected());
    // The destructor waits for the worker to finish its clean end (the socket closed after DISCONNECT).
    client.reset();
    // A clean end is not a lost connection.
    QCOMPARE(spies.lost.count(), 0);

    QVERIFY(m_probe.waitFor(QStringLiteral("ohmtrail/test/flush"), QByteArray::number(kCount - 1)));
    QList<QByteArray> payloads;
    for (const BrokerProbe::Message &message : m_probe.messages()) {
        if (message.topic == QLatin1String("ohmtrail/test/flush"))
            payloads << message.payload;
    }
    // Exactly 300 on this topic: none lost and none duplicated, since no other test uses it.
    QCOMPARE(payloads.size(), kCount);
    QCOMPARE(payloads.first(), QByteArray("0"));

    QVERIFY(m_probe.publish(QStringLiteral("ohmtrail/test/marker"), "leaving", false));
    QVERIFY(m_probe.waitFor(QStringLiteral("ohmtrail/test/marker"), QByteArray("leaving")));
    // The will is absent after the marker, so the clean DISCONNECT made the broker drop it.
    QVERIFY(!m_probe.waitFor(options.willTopic, std::nullopt, 0));
}

void TstMosquittoClient::abandonedAttemptStaysSilent()
{
    MosquittoClient client;
    AttemptSpies spies(client);
    // Each of these is abandoned by the next call before it can report.
    client.open(optionsFor(QStringLiteral("127.0.0.1"), portWithoutListener(), QStringLiteral("abandoned")));
    client.open(optionsFor(m_broker.host(), m_broker.port(), QStringLiteral("abandoned")));
    client.close();
    client.open(optionsFor(m_broker.host(), m_broker.port(), QStringLiteral("abandoned")));
    QCOMPARE(spies.outcome(), QString());
    // Whatever the abandoned attempts would still say has had time to arrive.
    QVERIFY(m_probe.publish(QStringLiteral("ohmtrail/test/marker"), "abandoned", false));
    QVERIFY(m_probe.waitFor(QStringLiteral("ohmtrail/test/marker"), QByteArray("abandoned")));
    // Extra time for any late signal from the abandoned attempts to arrive before counting.
    QTest::qWait(300);
    // Only the last open() reports; the refusal and the closed attempt say nothing.
    QCOMPARE(spies.connected.count(), 1);
    QCOMPARE(spies.failed.count(), 0);
    QCOMPARE(spies.lost.count(), 0);
    QVERIFY(client.isConnected());
}

// Right is the broker's own CA; Other is an unrelated CA, Missing a path that does not exist, and
// Fifo a named pipe at a path next to the CA.
enum class CaChoice { Right, Other, Missing, Fifo };
Q_DECLARE_METATYPE(CaChoice)

void TstMosquittoClient::tls_data()
{
    // Whether the client uses TLS at all.
    QTest::addColumn<bool>("tls");
    // Whether it connects to the broker's TLS port or to its plain port.
    QTest::addColumn<bool>("toTlsPort");
    QTest::addColumn<CaChoice>("ca");
    QTest::addColumn<QString>("expected"); // the failure ({port}, {ca} filled in); empty: connects

    QTest::newRow("the broker's CA") << true << true << CaChoice::Right << QString();
    QTest::newRow("an unrelated CA") << true << true << CaChoice::Other
                                     << QStringLiteral(
                                            "TLS handshake with the broker at 127.0.0.1:{port} failed: the "
                                            "broker's certificate is not signed by the CA in {ca} "
                                            "(certificate verify failed)");
    QTest::newRow("a CA file that is not there")
        << true << true << CaChoice::Missing
        << QStringLiteral("cannot read the CA file {ca}: No such file or directory");
    // Refused before libmosquitto opens it, which would wait for a writer.
    QTest::newRow("a CA file that is a FIFO")
        << true << true << CaChoice::Fifo
        << QStringLiteral("the CA file {ca} is a FIFO, not a regular file; give the path of a regular file");
    // Plain MQTT to the TLS port: the broker closes the connection before any session starts.
    QTest::newRow("plain MQTT to the TLS port")
        << false << true << CaChoice::Right
        << QStringLiteral("the broker at 127.0.0.1:{port} closed the "
                          "connection before accepting the session (is it a "
                          "TLS port?)");
    QTest::newRow("TLS to the plain port")
        << true << false << CaChoice::Right
        << QStringLiteral(
               "TLS handshake with the broker at 127.0.0.1:{port} failed: the broker closed the connection "
               "(unexpected eof while reading; is it a TLS port?)");
}

void TstMosquittoClient::tls()
{
    QFETCH(bool, tls);
    QFETCH(bool, toTlsPort);
    QFETCH(CaChoice, ca);
    QFETCH(QString, expected);
    // Made at the first row and then reused by the rows that follow.
    if (!m_tlsBroker)
        m_tlsBroker = std::make_unique<MosquittoBroker>(MosquittoBrokerOptions{.tls = true});
    MosquittoBroker &broker = *m_tlsBroker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));

    MqttConnectOptions options =
        optionsFor(broker.host(), toTlsPort ? broker.tlsPort() : broker.port(), QStringLiteral("tls"));
    options.tls = tls;
    options.caFile = ca == CaChoice::Right   ? broker.caFile()
                     : ca == CaChoice::Other ? broker.otherCaFile()
                     : ca == CaChoice::Fifo  ? broker.caFile() + QStringLiteral(".fifo")
                                             : broker.caFile() + QStringLiteral(".gone");
    // Made only when absent, so a pipe left from an earlier run does not make mkfifo fail.
    if (ca == CaChoice::Fifo && !QFileInfo::exists(options.caFile))
        QCOMPARE(::mkfifo(QFile::encodeName(options.caFile).constData(), 0600), 0);
    MosquittoClient client;
    AttemptSpies spies(client);
    client.open(options);
    // Fills the port and CA path into the row's expected text, so every row compares its exact
    // message.
    QCOMPARE(spies.outcome(), QString(expected)
                                  .replace(QLatin1String("{port}"), QString::number(options.port))
                                  .replace(QLatin1String("{ca}"), options.caFile));
    // On success the session must also carry traffic over TLS.
    if (expected.isEmpty())
        QVERIFY(client.publish(QStringLiteral("ohmtrail/test/tls"), "sealed", false));
}

void TstMosquittoClient::credentials_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected"); // %1 the port; empty: connects
    QTest::addColumn<MqttClient::Failure>("failure");

    // The password broker accepts only this user name and password pair.
    QTest::newRow("right password") << QStringLiteral("bridge") << QStringLiteral("volt-7-amp") << QString()
                                    << MqttClient::Failure::Passing;
    QTest::newRow("wrong password") << QStringLiteral("bridge") << QStringLiteral("guess-123")
                                    << QStringLiteral(
                                           "the broker at 127.0.0.1:%1 refused the user name or password")
                                    << MqttClient::Failure::Refused;
    QTest::newRow("unknown user") << QStringLiteral("stranger") << QStringLiteral("volt-7-amp")
                                  << QStringLiteral(
                                         "the broker at 127.0.0.1:%1 refused the user name or password")
                                  << MqttClient::Failure::Refused;
    // Both values are null: no user name and no password are sent.
    QTest::newRow("no user name")
        << QString() << QString()
        << QStringLiteral("the broker at 127.0.0.1:%1 refused a connection without a user name (Connection "
                          "Refused: not authorised.)")
        << MqttClient::Failure::Refused;
}

void TstMosquittoClient::credentials()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QFETCH(MqttClient::Failure, failure);
    if (!m_passwordBroker)
        m_passwordBroker = std::make_unique<MosquittoBroker>(MosquittoBrokerOptions{
            .userName = QStringLiteral("bridge"), .password = QStringLiteral("volt-7-amp")});
    MosquittoBroker &broker = *m_passwordBroker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));

    MqttConnectOptions options = optionsFor(broker.host(), broker.port(), QStringLiteral("credentials"));
    options.userName = userName;
    // An empty password leaves the option unset, so the no-user-name row sends none at all.
    if (!password.isEmpty())
        options.password = password;
    MosquittoClient client;
    AttemptSpies spies(client);
    client.open(options);
    const QString outcome = spies.outcome();
    // Fills the port into the expected message, or expects an empty outcome when the row should
    // connect.
    QCOMPARE(outcome, expected.isEmpty() ? QString() : expected.arg(broker.port()));
    if (!password.isEmpty())
        QVERIFY(!outcome.contains(password));
    if (!expected.isEmpty())
        QCOMPARE(spies.failed.constLast().at(1).value<MqttClient::Failure>(), failure);
}

// Options the library refuses every time (here a client id with a control character, which the
// bridge's own checks keep out) fail at once as lasting, not as a broker to try again.
void TstMosquittoClient::optionsThatCanNeverWork()
{
    MosquittoClient client;
    AttemptSpies spies(client);
    // The tab in the client id makes the library refuse the options.
    client.open(optionsFor(m_broker.host(), m_broker.port(), QStringLiteral("id\twith a tab")));
    QVERIFY(!spies.outcome().isEmpty());
    // Lasting marks options that will fail again however often they are retried.
    QCOMPARE(spies.failed.constLast().at(1).value<MqttClient::Failure>(), MqttClient::Failure::Lasting);
}

QTEST_GUILESS_MAIN(TstMosquittoClient)
#include "tst_mosquitto_client.moc"
