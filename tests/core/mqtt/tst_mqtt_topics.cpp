/*
 * Tests three groups of helpers. packIdFromDeviceId turns device ids into pack ids. MqttTopics
 * builds every topic the bridge uses from its fields. The validity checks decide whether text may
 * serve as a single topic level or as a topic prefix. topics() first checks the default roots,
 * then sets prefix and discoveryPrefix on the same object and checks again. validity() runs each
 * text through both isValidTopicLevel and isValidTopicPrefix, so every row fixes both verdicts at
 * once.
 */
#include "core/mqtt/mqtt_topics.h"

#include <QTest>

class TestMqttTopics : public QObject
{
    Q_OBJECT

private slots:
    void packId_data()
    {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("packId");

        // Separators are removed and hex letters lowered, so C0:FF:EE:00:00:01 gives c0ffee000001.
        QTest::newRow("MAC address") << "C0:FF:EE:00:00:01"
                                     << "c0ffee000001";
        // Feeding a pack id back in leaves it unchanged.
        QTest::newRow("already a pack id") << "c0ffee000001"
                                           << "c0ffee000001";
        // Braces and dashes go as well, so a 128-bit UUID yields 32 lower-case hex digits.
        QTest::newRow("UUID as macOS gives") << "{1A2B3C4D-0000-1000-8000-00805F9B34FB}"
                                             << "1a2b3c4d00001000800000805f9b34fb";
        // Letters outside ASCII have lower-case forms too; they must not reach a topic or an object id.
        QTest::newRow("non-ASCII letters dropped") << "Ä1:É2/+#"
                                                   << "12";
        // An id with no ASCII letters or digits maps to an empty pack id rather than to an error.
        QTest::newRow("nothing usable") << ":-:"
                                        << "";
    }
    void packId()
    {
        QFETCH(QString, deviceId);
        QFETCH(QString, packId);
        QCOMPARE(packIdFromDeviceId(deviceId), packId);
    }

    void topics()
    {
        // Before prefix is set, the bridge topics use the root ohmtrail, and the discovery root is
        // homeassistant.
        MqttTopics t;
        t.bridgeId = QStringLiteral("garage");
        QCOMPARE(t.bridgeStatus(), "ohmtrail/bridge/garage/status");
        QCOMPARE(t.homeAssistantStatus(), "homeassistant/status");

        // The same object is reused, so these checks also show that each getter reads the current
        // fields on every call.
        t.prefix = QStringLiteral("home/batteries");
        t.discoveryPrefix = QStringLiteral("ha");
        const QString pack = QStringLiteral("c0ffee000001");
        QCOMPARE(t.bridgeStatus(), "home/batteries/bridge/garage/status");
        QCOMPARE(t.packAvailability(pack), "home/batteries/c0ffee000001/availability");
        QCOMPARE(t.packState(pack), "home/batteries/c0ffee000001/state");
        QCOMPARE(t.packAlarms(pack), "home/batteries/c0ffee000001/alarms");
        // Command topics take the form prefix/pack/set/name, which is the form judgeMqttCommand
        // parses.
        QCOMPARE(t.packCommand(pack, "charge_mos"), "home/batteries/c0ffee000001/set/charge_mos");
        QCOMPARE(t.packCommand(pack, "discharge_mos"), "home/batteries/c0ffee000001/set/discharge_mos");
        // The bank state topic is keyed by bridgeId, not by a pack.
        QCOMPARE(t.bankState(), "home/batteries/bank/garage/state");
        QCOMPARE(t.homeAssistantStatus(), "ha/status");
        // Discovery config topics are built as discoveryPrefix/component/object id/entity/config.
        QCOMPARE(t.discoveryConfig("sensor", "ohmtrail_c0ffee000001", "voltage"),
                 "ha/sensor/ohmtrail_c0ffee000001/voltage/config");
    }

    void validity_data()
    {
        QTest::addColumn<QString>("text");
        // The level column means acceptable as one topic level, such as the bridge id. The prefix
        // column means acceptable as the prefix, which may span several levels.
        QTest::addColumn<bool>("level");
        QTest::addColumn<bool>("prefix");

        QTest::newRow("word") << "garage" << true << true;
        // Blanks, dots and non-ASCII letters are accepted by both checks.
        QTest::newRow("spaces and dots") << "garage pi.2" << true << true;
        QTest::newRow("non-ASCII") << "Garage-Süd" << true << true;
        QTest::newRow("empty") << "" << false << false;
        // A slash is accepted only in a prefix, and only between non-empty levels, as the next
        // three rows show.
        QTest::newRow("two levels") << "home/ohmtrail" << false << true;
        QTest::newRow("leading slash") << "/ohmtrail" << false << false;
        QTest::newRow("trailing slash") << "ohmtrail/" << false << false;
        QTest::newRow("doubled slash") << "home//ohmtrail" << false << false;
        // Both wildcard characters are refused anywhere in the text, not only when they form a
        // whole level.
        QTest::newRow("single-level wildcard") << "home/+" << false << false;
        QTest::newRow("plus inside") << "a+b" << false << false;
        QTest::newRow("multi-level wildcard") << "home/#" << false << false;
        // NUL is refused by both checks; the string is built from parts because a C string literal
        // would end at the NUL.
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")) << false
                             << false;
        // Brokers keep $-topics ($SYS) to themselves; a level further down may start with one.
        QTest::newRow("dollar first") << "$SYS" << true << false;
        // The slash already rules out a level here, and the prefix passes because the $ is not its
        // first character.
        QTest::newRow("dollar further down") << "home/$x" << false << true;
        // MQTT's rules for its strings: a client id or topic with these is refused by the library or
        // the broker every time, so they must be refused before any attempt.
        QTest::newRow("tab") << "a\tb" << false << false;
        QTest::newRow("escape") << "a\x1b[2Jb" << false << false;
        QTest::newRow("DEL") << "a\x7f" << false << false;
        QTest::newRow("C1 control") << QString(QStringLiteral("a") + QChar(0x85)) << false << false;
        // QString::fromUtf8 turns the invalid byte into the replacement character U+FFFD, which
        // both checks refuse.
        QTest::newRow("broken UTF-8 as read") << QString::fromUtf8("a\xff") << false << false;
        // U+FFFF, and below it an unpaired high surrogate, are refused even though each fits in a
        // single QChar.
        QTest::newRow("non-character") << QString(QStringLiteral("a") + QChar(0xFFFF)) << false << false;
        QTest::newRow("lone surrogate") << QString(QStringLiteral("a") + QChar(0xD800)) << false << false;
        // Limits count UTF-8 bytes. kMaxBridgeIdBytes ASCII letters pass as a level and one more
        // fails. The prefix check accepts both lengths, so its own limit is higher.
        QTest::newRow("bridge id at its limit") << QString(kMaxBridgeIdBytes, u'b') << true << true;
        QTest::newRow("bridge id one byte over") << QString(kMaxBridgeIdBytes + 1, u'b') << false << true;
        // U+00FC takes two UTF-8 bytes, so limit/2 + 1 of them is one or two bytes over the level
        // limit, although it is far fewer characters.
        QTest::newRow("multi-byte letters count as bytes")
            << QString(kMaxBridgeIdBytes / 2 + 1, QChar(0xFC)) << false << true;
        // One byte past the prefix limit fails both checks, because it is also past the smaller
        // level limit.
        QTest::newRow("prefix one byte over") << QString(kMaxTopicPrefixBytes + 1, u'p') << false << false;
        // This is past both limits and past the 65535 bytes that an MQTT length-prefixed string
        // can carry.
        QTest::newRow("70000 characters") << QString(70000, u'x') << false << false;
    }
    void validity()
    {
        QFETCH(QString, text);
        QFETCH(bool, level);
        QFETCH(bool, prefix);
        QCOMPARE(isValidTopicLevel(text), level);
        QCOMPARE(isValidTopicPrefix(text), prefix);
    }
};

QTEST_GUILESS_MAIN(TestMqttTopics)
#include "tst_mqtt_topics.moc"
