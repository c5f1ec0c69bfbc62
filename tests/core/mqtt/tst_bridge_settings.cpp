#include "core/log/printable_text.h"
#include "core/mqtt/bridge_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <sys/stat.h>

namespace {

bool holdsControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

class TstBridgeSettings : public QObject
{
    Q_OBJECT

    static BridgeSettingValues minimal()
    {
        return {{QStringLiteral("device"), QStringLiteral("c0:ff:ee:00:00:01")},
                {QStringLiteral("mqtt"), QStringLiteral("mqtt://127.0.0.1:1884")}};
    }

private slots:
    void brokerUrls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain default port") << "mqtt://broker.lan"
                                            << "broker.lan" << 1883 << false;
        QTest::newRow("tls default port") << "mqtts://broker.lan"
                                          << "broker.lan" << 8883 << true;
        QTest::newRow("port and slash") << "MQTT://10.0.0.2:1999/"
                                        << "10.0.0.2" << 1999 << false;
        QTest::newRow("ipv6") << "mqtts://[::1]:8884"
                              << "::1" << 8884 << true;
        QTest::newRow("other scheme") << "tcp://broker:1883"
                                      << "" << 0 << false;
        QTest::newRow("no scheme") << "broker:1883"
                                   << "" << 0 << false;
        QTest::newRow("no host") << "mqtt://:1883"
                                 << "" << 0 << false;
        QTest::newRow("path") << "mqtt://broker/topic"
                              << "" << 0 << false;
        QTest::newRow("credentials") << "mqtt://user:secret@broker"
                                     << "" << 0 << false;
        QTest::newRow("port out of range") << "mqtt://broker:70000"
                                           << "" << 0 << false;
    }

    void brokerUrls()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QString error;
        const std::optional<BrokerUrl> url = parseBrokerUrl(text, &error);
        if (host.isEmpty()) {
            QVERIFY(!url);
            QVERIFY(error.startsWith(QLatin1String("--mqtt")));
            QVERIFY2(!error.contains(QLatin1String("secret")), qPrintable(error));
            return;
        }
        QVERIFY2(url, qPrintable(error));
        QCOMPARE(url->host, host);
        QTEST(url->port, "port");
        QTEST(url->tls, "tls");
    }

    void defaultsAndDevices()
    {
        BridgeSettingValues values = minimal();
        values.append({QStringLiteral("device"),
                       QStringLiteral("C0:FF:EE:00:00:02, c0:ff:ee:00:00:01 C0:FF:EE:00:00:03")});
        QString error;
        const std::optional<BridgeSettings> settings =
            readBridgeSettings(values, QStringLiteral("garage"), &error);
        QVERIFY2(settings, qPrintable(error));
        QCOMPARE(settings->devices,
                 (QStringList{QStringLiteral("C0:FF:EE:00:00:01"), QStringLiteral("C0:FF:EE:00:00:02"),
                              QStringLiteral("C0:FF:EE:00:00:03")}));
        QCOMPARE(settings->bridgeId, QStringLiteral("garage"));
        QCOMPARE(settings->topicPrefix, QStringLiteral("ohmtrail"));
        QCOMPARE(settings->discoveryPrefix, QStringLiteral("homeassistant"));
        QCOMPARE(settings->keepAliveSeconds, 30);
        QVERIFY(!settings->allowCommands);
        QCOMPARE(settings->broker.port, 1884);
    }

    void refusedSettings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("says");
        QTest::newRow("keepalive text") << "mqtt-keepalive"
                                        << "soon"
                                        << "--mqtt-keepalive";
        QTest::newRow("keepalive too short") << "mqtt-keepalive"
                                             << "1"
                                             << "--mqtt-keepalive";
        QTest::newRow("bridge id with a slash") << "bridge-id"
                                                << "a/b"
                                                << "--bridge-id";
        QTest::newRow("bridge id wildcard") << "bridge-id"
                                            << "a+"
                                            << "--bridge-id";
        QTest::newRow("prefix wildcard") << "topic-prefix"
                                         << "home/#"
                                         << "--topic-prefix";
        QTest::newRow("prefix empty level") << "discovery-prefix"
                                            << "home//x"
                                            << "--discovery-prefix";
        QTest::newRow("bridge id with a tab") << "bridge-id"
                                              << "a\tb"
                                              << "--bridge-id holds a control character (U+0009)";
        QTest::newRow("bridge id of 70000 characters")
            << "bridge-id" << QString(70000, u'x') << "--bridge-id is 70000 bytes long; at most 48";
        QTest::newRow("prefix of 70000 characters")
            << "topic-prefix" << QString(70000, u'x') << "--topic-prefix is 70000 bytes long";
        QTest::newRow("prefix with an escape") << "topic-prefix"
                                               << "home/\x1b]0;x\x07"
                                               << "--topic-prefix holds a control character (U+001b)";
        QTest::newRow("discovery prefix with broken UTF-8")
            << "discovery-prefix" << QString::fromUtf8("ha\xc3") << "--discovery-prefix is not valid UTF-8";
        QTest::newRow("ca without tls") << "tls-ca"
                                        << "/etc/ca.pem"
                                        << "mqtts://";
        QTest::newRow("cert without key") << "tls-cert"
                                          << "/etc/c.pem"
                                          << "go together";
        QTest::newRow("password file without user") << "mqtt-password-file"
                                                    << "/etc/pw"
                                                    << "--mqtt-user";
        QTest::newRow("commands not a flag value") << "allow-commands"
                                                   << "maybe"
                                                   << "allow-commands";
    }

    void refusedSettings()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, says);
        BridgeSettingValues values = minimal();
        values.append({name, value});
        QString error;
        QVERIFY(!readBridgeSettings(values, QStringLiteral("host"), &error));
        QVERIFY2(error.contains(says), qPrintable(error));
        // The value shown is escaped and short: no control character or screenful reaches the terminal.
        QVERIFY2(error.size() < 400, qPrintable(error.left(400)));
        QVERIFY2(std::none_of(error.cbegin(), error.cend(),
                              [](QChar c) { return c.category() == QChar::Other_Control; }),
                 qPrintable(error));
    }

    void missingEssentials()
    {
        QString error;
        QVERIFY(!readBridgeSettings({{QStringLiteral("mqtt"), QStringLiteral("mqtt://h")}},
                                    QStringLiteral("h"), &error));
        QVERIFY(error.contains(QLatin1String("--device")));
        QVERIFY(!readBridgeSettings({{QStringLiteral("device"), QStringLiteral("AA")}}, QStringLiteral("h"),
                                    &error));
        QVERIFY(error.contains(QLatin1String("--mqtt")));
    }

    // The README's example file reads as the options would.
    void configFile()
    {
        const QString text = QStringLiteral("# Ohmtrail bridge in the garage\n"
                                            "[bridge]\n"
                                            "device = C0:FF:EE:00:00:01\n"
                                            "device = C0:FF:EE:00:00:02\n"
                                            "mqtt = mqtts://broker.lan\n"
                                            "mqtt-user = ohmtrail\n"
                                            "mqtt-password-file = /etc/ohmtrail/mqtt-password\n"
                                            "; the broker's CA\n"
                                            "tls-ca = \"/etc/ohmtrail/ca.pem\"\n"
                                            "bridge-id = garage\n"
                                            "allow-commands = true\n"
                                            "record = yes\n"
                                            "history-file = /var/lib/ohmtrail/history.sqlite\n"
                                            "adapter = hci1\n"
                                            "\n");
        QString error;
        const std::optional<BridgeSettingValues> values = parseBridgeConfig(text, &error);
        QVERIFY2(values, qPrintable(error));
        const std::optional<BridgeSettings> settings =
            readBridgeSettings(*values, QStringLiteral("host"), &error);
        QVERIFY2(settings, qPrintable(error));
        QCOMPARE(settings->devices.size(), 2);
        QVERIFY(settings->broker.tls);
        QCOMPARE(settings->caFile, QStringLiteral("/etc/ohmtrail/ca.pem"));
        QCOMPARE(settings->bridgeId, QStringLiteral("garage"));
        QVERIFY(settings->allowCommands);
        QVERIFY(settings->record);
        QCOMPARE(settings->historyFile, QStringLiteral("/var/lib/ohmtrail/history.sqlite"));
        QCOMPARE(settings->adapter, QStringLiteral("hci1"));
    }

    void refusedConfigFiles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("says");
        QTest::newRow("password") << "[bridge]\nmqtt-password = hunter2\n"
                                  << "line 2: no password";
        QTest::newRow("unknown name") << "devices = AA\n"
                                      << "line 1: unknown setting 'devices'";
        QTest::newRow("other section") << "[mqtt]\n"
                                       << "line 1: only a [bridge] section";
        QTest::newRow("no equals") << "\n\ndevice AA\n"
                                   << "line 3: expected name = value";
        // What the file holds is escaped, so that a line of it cannot clear a terminal or forge a log line.
        QTest::newRow("binary section") << QStringLiteral("[bridge]\n[\x1b[2J\x07\x00]\n")
                                        << "line 2: only a [bridge] section is known, not [\\e[2J\\x07\\x00]";
        QTest::newRow("binary name") << "\x1b]0;owned\x07\rdevice = AA\n"
                                     << "line 1: unknown setting '\\e]0;owned\\x07\\rdevice'";
    }

    void refusedConfigFiles()
    {
        QFETCH(QString, text);
        QFETCH(QString, says);
        QString error;
        QVERIFY(!parseBridgeConfig(text, &error));
        QVERIFY2(error.startsWith(says), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String("hunter2")));
        QVERIFY2(!holdsControlCharacter(error), qPrintable(printableText(error)));
    }

    // A value of the file that the settings refuse is escaped as well.
    void refusedValuesAreEscaped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("keepalive") << "mqtt-keepalive"
                                   << "\x1b[2J30";
        QTest::newRow("allow-commands") << "allow-commands"
                                        << "yes\x07\x1b[1A";
        QTest::newRow("record") << "record"
                                << "\u009b"
                                   "31m";
        QTest::newRow("broker address") << "mqtt"
                                        << "tcp://\x1b[2Jbroker";
        QTest::newRow("bridge id") << "bridge-id"
                                   << "a/\x1b[2J";
        QTest::newRow("topic prefix") << "topic-prefix"
                                      << "a/+/\r\x1b[2J";
    }

    void refusedValuesAreEscaped()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        BridgeSettingValues values = minimal();
        values.append({name, value});
        QString error;
        QVERIFY(!readBridgeSettings(values, QStringLiteral("host"), &error));
        QVERIFY2(error.contains(QLatin1String("\\e")) || error.contains(QLatin1String("\\x9b")),
                 qPrintable(error));
        QVERIFY2(!holdsControlCharacter(error), qPrintable(printableText(error)));
    }

    // The password file is read only when it is a regular file of at most 4 KB; one refused for what it is
    // or its size is told apart from one that cannot be read.
    void passwordFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says"); // empty: read
        QTest::addColumn<bool>("refused");
        QTest::newRow("first line") << "good"
                                    << "" << false;
        QTest::newRow("at the limit") << "4096"
                                      << "" << false;
        QTest::newRow("over the limit") << "4097"
                                        << "is larger than 4 KB" << true;
        QTest::newRow("device") << "/dev/zero"
                                << "is a device, not a regular file" << true;
        QTest::newRow("FIFO without a writer") << "fifo"
                                               << "is a FIFO, not a regular file" << true;
        QTest::newRow("directory") << "dir"
                                   << "is a directory, not a regular file" << true;
        QTest::newRow("missing") << "missing"
                                 << "does not exist" << false;
    }

    void passwordFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, says);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        QString path = kind.startsWith(u'/') ? kind : dir.filePath(kind);
        if (kind == QLatin1String("good") || kind.front().isDigit()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray start("s3cret\r\nsecond line\n");
            file.write(start + QByteArray(qMax(0, kind.toInt() - int(start.size())), 'x'));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("dir")) {
            QVERIFY(QDir(dir.path()).mkdir(kind));
        }
        BridgeSettings settings;
        settings.passwordFile = path;
        QString error;
        bool wasRefused = false;
        const std::optional<std::optional<QString>> password =
            readBrokerPassword(settings, QStringLiteral("from the environment"), &error, &wasRefused);
        if (says.isEmpty()) {
            QVERIFY2(password, qPrintable(error));
            QCOMPARE(*password, std::optional<QString>(QStringLiteral("s3cret")));
            return;
        }
        QVERIFY(!password);
        QVERIFY2(error.contains(path + u' ' + says), qPrintable(error));
        QCOMPARE(wasRefused, refused);
    }
};

QTEST_GUILESS_MAIN(TstBridgeSettings)
#include "tst_bridge_settings.moc"
