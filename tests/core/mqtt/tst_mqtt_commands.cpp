/*
 * Table-driven test of judgeMqttCommand, which sorts an incoming message under the prefix
 * home/batteries into a MOS switch command, a command with a refused payload, or no command at
 * all. The _data slot builds one row per topic and payload, giving the expected kind, switch and
 * state. The test slot sets up MqttTopics with that prefix, calls the judge and compares the
 * result field by field. Rows that expect NotACommand stop after the kind, so their which and on
 * columns are only filler.
 */
#include "core/mqtt/mqtt_commands.h"

#include <QTest>

// Registers the enum with Qt's meta-type system so it can be a QTest column and be read back by
// QFETCH.
Q_DECLARE_METATYPE(MqttCommand::Kind)

class TestMqttCommands : public QObject
{
    Q_OBJECT

private slots:
    // Only the payloads that discovery announces switch; anything near them is refused, not guessed at.
    void judgesTopicAndPayload_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<MqttCommand::Kind>("kind");
        QTest::addColumn<int>("which"); // MosSwitch, for Switch and BadPayload
        QTest::addColumn<bool>("on");

        using K = MqttCommand::Kind;
        // The switch is stored as an int column, so the test slot casts command.which to int
        // before comparing.
        const int charge = int(MosSwitch::Charge);
        const int discharge = int(MosSwitch::Discharge);
        const QString chargeTopic = QStringLiteral("home/batteries/c0ffee000001/set/charge_mos");
        QTest::newRow("ON") << chargeTopic << QByteArray("ON") << K::Switch << charge << true;
        QTest::newRow("OFF") << chargeTopic << QByteArray("OFF") << K::Switch << charge << false;
        QTest::newRow("discharge OFF") << "home/batteries/c0ffee000001/set/discharge_mos" << QByteArray("OFF")
                                       << K::Switch << discharge << false;
        // Each near miss goes to the charge topic and must give BadPayload, still naming the
        // charge switch and off. The near misses are lower or mixed case, surrounding blanks or
        // tabs, a line ending, a NUL kept by the explicit length 3, no bytes, a digit, and control
        // bytes.
        for (const QByteArray &near :
             {QByteArray("on"), QByteArray(" ON"), QByteArray("\tON\t"), QByteArray("ON\r\n"),
              QByteArray("Off"), QByteArray("ON\0", 3), QByteArray(), QByteArray("1"), QByteArray("\x1b[2J")})
            QTest::newRow(("refused " + near.toPercentEncoding()).constData())
                << chargeTopic << near << K::BadPayload << charge << false;
        // A foreign root is not a command, even when the pack and switch levels are valid.
        QTest::newRow("other prefix") << "ohmtrail/c0ffee000001/set/charge_mos" << QByteArray("ON")
                                      << K::NotACommand << charge << false;
        // The prefix must end at a level boundary; a topic that only starts with the same
        // characters is not under it.
        QTest::newRow("prefix is only a start") << "home/batteriesX/c0ffee000001/set/charge_mos"
                                                << QByteArray("ON") << K::NotACommand << charge << false;
        QTest::newRow("unknown switch")
            << "home/batteries/c0ffee000001/set/fan" << QByteArray("ON") << K::NotACommand << charge << false;
        QTest::newRow("level too many") << "home/batteries/c0ffee000001/set/charge_mos/x" << QByteArray("ON")
                                        << K::NotACommand << charge << false;
        QTest::newRow("not a set topic")
            << "home/batteries/c0ffee000001/state" << QByteArray("ON") << K::NotACommand << charge << false;
        // Pack ids match only in lower case; an upper-case id is refused, not folded.
        QTest::newRow("pack id in upper case") << "home/batteries/C0FFEE000001/set/charge_mos"
                                               << QByteArray("ON") << K::NotACommand << charge << false;
        // An empty level where the pack belongs does not count as a pack id.
        QTest::newRow("empty pack") << "home/batteries//set/charge_mos" << QByteArray("ON") << K::NotACommand
                                    << charge << false;
    }
    void judgesTopicAndPayload()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(MqttCommand::Kind, kind);
        QFETCH(int, which);
        QFETCH(bool, on);
        // Only prefix is set; every other MqttTopics field keeps its default.
        MqttTopics topics;
        topics.prefix = QStringLiteral("home/batteries");
        const MqttCommand command = judgeMqttCommand(topics, topic, payload);
        QCOMPARE(command.kind, kind);
        // NotACommand rows carry filler in which and on, so those checks are skipped.
        if (kind == MqttCommand::Kind::NotACommand)
            return;
        // Switch and BadPayload results alike must report the pack taken from the topic.
        QCOMPARE(command.pack, QStringLiteral("c0ffee000001"));
        QCOMPARE(int(command.which), which);
        QCOMPARE(command.on, on);
    }
};

QTEST_GUILESS_MAIN(TestMqttCommands)
#include "tst_mqtt_commands.moc"
