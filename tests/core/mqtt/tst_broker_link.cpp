#include "core/mqtt/broker_link.h"
#include "sim/virtual_clock.h"
#include "support/fake_mqtt_client.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

class TstBrokerLink : public QObject
{
    Q_OBJECT

    struct Rig
    {
        VirtualClock clock;
        FakeMqttClient client;
        BrokerLink link{client, clock, MqttConnectOptions{.host = QStringLiteral("127.0.0.1"), .port = 1883}};
        QSignalSpy began{&link, &BrokerLink::outageBegan};
        QSignalSpy ended{&link, &BrokerLink::outageEnded};
        QSignalSpy sessions{&link, &BrokerLink::sessionStarted};

        // The times (ms from now) at which the client is asked to open, over `span`.
        QList<qint64> attemptTimes(std::chrono::milliseconds span)
        {
            QList<qint64> times;
            const qint64 start = clock.elapsedMs();
            int seen = client.opens;
            for (auto t = 0ms; t < span; t += 100ms) {
                clock.advance(100ms);
                if (client.opens != seen) {
                    seen = client.opens;
                    times.append((clock.elapsedMs() - start + 50) / 1000);
                }
            }
            return times;
        }
    };

private slots:
    // A broker that is down from the start: one report, then attempts after 1, 2, 4 ... s, never more
    // than 60 s apart; once it is back, one session and the outage ends.
    void backsOffWhileTheBrokerIsDown()
    {
        Rig rig;
        rig.client.brokerUp = false;
        rig.link.start();
        QCOMPARE(rig.client.opens, 1);
        const QList<qint64> times = rig.attemptTimes(250s);
        // Seconds after start of each retry: waits of 1, 2, 4, 8, 16, 32, 60, 60, 60.
        QCOMPARE(times, (QList<qint64>{1, 3, 7, 15, 31, 63, 123, 183, 243}));
        QCOMPARE(rig.began.size(), 1);
        QCOMPARE(rig.began.first().first().toString(), rig.client.refusal);
        QCOMPARE(rig.sessions.size(), 0);

        rig.client.brokerUp = true;
        rig.clock.advance(61s);
        QCOMPARE(rig.sessions.size(), 1);
        QCOMPARE(rig.ended.size(), 1);
        QVERIFY(rig.link.isConnected());
    }

    // A session lost later starts a new outage whose waits start again from 1 s.
    void lostSessionStartsOverFromOneSecond()
    {
        Rig rig;
        rig.link.start();
        rig.clock.advance(10ms);
        QCOMPARE(rig.sessions.size(), 1);
        QCOMPARE(rig.began.size(), 0);

        rig.client.dropSession();
        const QList<qint64> times = rig.attemptTimes(8s);
        QCOMPARE(times, (QList<qint64>{1, 3, 7}));
        QCOMPARE(rig.began.size(), 1);
        rig.client.brokerUp = true;
        rig.clock.advance(9s);
        QCOMPARE(rig.sessions.size(), 2);
        QCOMPARE(rig.ended.size(), 1);

        // The next outage: from 1 s again, and reported again.
        rig.client.dropSession();
        QCOMPARE(rig.attemptTimes(2s), (QList<qint64>{1}));
        QCOMPARE(rig.began.size(), 2);
    }

    // A broker that refuses the user name or password is asked only once a minute, and said to refuse;
    // when it was down before and refuses once back, that is said too.
    void aRefusingBrokerIsAskedOnceAMinute()
    {
        Rig rig;
        rig.client.brokerUp = false;
        rig.link.start();
        rig.clock.advance(1500ms); // down: one attempt more, after 1 s
        QCOMPARE(rig.began.size(), 1);
        QCOMPARE(rig.began.last().at(1).toBool(), false);
        rig.client.failure = MqttClient::Failure::Refused;
        rig.client.refusal = QStringLiteral("the broker at 127.0.0.1:1883 refused the user name or password");
        const QList<qint64> times = rig.attemptTimes(200s);
        QCOMPARE(times, (QList<qint64>{1, 61, 121, 181})); // from 1.5 s: at 3 s, then a minute apart
        QCOMPARE(rig.began.size(), 2);
        QCOMPARE(rig.began.last().at(0).toString(), rig.client.refusal);
        QCOMPARE(rig.began.last().at(1).toBool(), true);
    }

    // Settings that the client says can never work end the attempts at once, with the reason.
    void aLastingFailureGivesUp()
    {
        Rig rig;
        QSignalSpy gaveUp(&rig.link, &BrokerLink::gaveUp);
        rig.client.brokerUp = false;
        rig.client.failure = MqttClient::Failure::Lasting;
        rig.link.start();
        rig.clock.advance(10min);
        QCOMPARE(rig.client.opens, 1);
        QCOMPARE(gaveUp.size(), 1);
        QCOMPARE(gaveUp.first().first().toString(), rig.client.refusal);
        QCOMPARE(rig.began.size(), 0);
        QVERIFY(!rig.link.isRunning());
    }

    // Stopped, it closes the client once and tries nothing more, whatever the client says after.
    void stopEndsTheAttempts()
    {
        Rig rig;
        rig.client.brokerUp = false;
        rig.link.start();
        rig.clock.advance(2s);
        const int opens = rig.client.opens;
        rig.link.stop();
        QCOMPARE(rig.client.closes, 1);
        rig.clock.advance(5min);
        QCOMPARE(rig.client.opens, opens);
        QVERIFY(!rig.link.isConnected());
    }
};

QTEST_GUILESS_MAIN(TstBrokerLink)
#include "tst_broker_link.moc"
