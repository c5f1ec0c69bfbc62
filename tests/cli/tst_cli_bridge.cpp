/*
 * End-to-end tests that start the ohmtrail CLI bridge as a child process on simulated boards and
 * check what it publishes on a local Mosquitto broker and what it writes to standard error. Before
 * each test, init starts a fresh broker and a probe subscribed to "#" that records every message.
 * cleanup drops the probe before the broker, and the TLS and password tests call cleanup and
 * startBroker themselves to get a differently configured broker. BridgeProcess gives each run its
 * own config home, and bridgeArguments builds the shared command line. The on, configs,
 * waitForMoreStates and chargeMosOn helpers filter the probe's recorded messages, and most tests
 * end the bridge with SIGTERM and expect exit status 0.
 */
#include "support/broker_probe.h"
#include "support/mosquitto_broker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// Status topic for bridge id "testbridge", the id bridgeArguments always passes; every discovery
// config must list it first in its availability.
const QString kBridgeStatus = QStringLiteral("ohmtrail/bridge/testbridge/status");
// Bank availability topic, which bank configs must list second in their availability.
const QString kBankAvailability = QStringLiteral("ohmtrail/bank/testbridge/availability");
// Pack ids expected in topic and node names; tests started with n packs only look at the first n.
const QStringList kPacks{QStringLiteral("c0ffee000001"), QStringLiteral("c0ffee000002"),
                         QStringLiteral("c0ffee000003")};
// One --device address per simulated pack; bridgeArguments takes the first n with at(), so at most
// three packs can be requested.
const QStringList kDevices{QStringLiteral("C0:FF:EE:00:00:01"), QStringLiteral("C0:FF:EE:00:00:02"),
                           QStringLiteral("C0:FF:EE:00:00:03")};
// Default timeout in ms for broker waits and process ends, and also the grace period terminate
// gives after SIGTERM.
constexpr int kWaitMs = 10000;

QString availability(const QString &pack)
{
    // For example, "c0ffee000001" gives "ohmtrail/c0ffee000001/availability".
    return QStringLiteral("ohmtrail/%1/availability").arg(pack);
}

QString state(const QString &pack)
{
    return QStringLiteral("ohmtrail/%1/state").arg(pack);
}

QJsonObject json(const QByteArray &payload)
{
    // A payload that is not a JSON object gives an empty object, so later value() lookups return
    // undefined instead of failing here.
    return QJsonDocument::fromJson(payload).object();
}

// ohmtrail-cli bridge on simulated boards, as a separate process with its own settings folder.
class BridgeProcess
{
public:
    // The process starts in the constructor, and tests then wait on broker messages or
    // waitForFinished rather than waitForStarted.
    explicit BridgeProcess(QStringList arguments, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Pointing both XDG_CONFIG_HOME and HOME at a fresh temporary folder keeps the user's
        // settings file out of the run, and keeps runs from sharing state.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        environment.insert(QStringLiteral("HOME"), m_home.path());
        // The password variable is removed so each run starts without one; extra is applied
        // afterwards, so a test can still supply it.
        environment.remove(QStringLiteral("OHMTRAIL_MQTT_PASSWORD"));
        for (const QString &key : extra.keys())
            environment.insert(key, extra.value(key));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(OHMTRAIL_CLI_PATH), arguments);
    }

    // A failed QVERIFY returns from the test early, so the destructor kills any bridge still
    // running to avoid leaving a child process behind.
    ~BridgeProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // SIGTERM; the exit status once it ended, -1 when it did not within 10 s.
    int terminate()
    {
        m_process.terminate();
        // A timeout, a crash, or an end by signal all return -1, so QCOMPARE(terminate(), 0) fails
        // in each of those cases.
        if (!m_process.waitForFinished(kWaitMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // readAllStandardError drains the pipe, so the text is accumulated here; each call returns
    // everything written so far, which QTRY loops rely on when they poll.
    QString errors()
    {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }

    QProcess &process() { return m_process; }

private:
    // Removed when the object is destroyed, after the destructor body has already stopped the
    // process.
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_errors;
};

// Global options come before the "bridge" subcommand and bridge options after it; index 3 is
// always "bridge". For example, packs = 2 gives "--simulate --sim-packs 2 bridge --device
// C0:FF:EE:00:00:01 --device C0:FF:EE:00:00:02 --mqtt ...". The 5 s keepalive sets the will
// deadline that aKilledBridgeLeavesItsWill checks.
QStringList bridgeArguments(const MosquittoBroker &broker, int packs, const QStringList &more = {})
{
    QStringList arguments{QStringLiteral("--simulate"), QStringLiteral("--sim-packs"), QString::number(packs),
                          QStringLiteral("bridge")};
    for (int i = 0; i < packs; ++i)
        arguments << QStringLiteral("--device") << kDevices.at(i);
    arguments << QStringLiteral("--mqtt") << QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port())
              << QStringLiteral("--bridge-id") << QStringLiteral("testbridge")
              << QStringLiteral("--mqtt-keepalive") << QStringLiteral("5") << QStringLiteral("--lang")
              << QStringLiteral("en");
    // more goes last, so an option repeated there comes after its usual value on the command line.
    return arguments + more;
}

// The value at a template's path ("value_json.detail.totalVoltage" or "...temperatures[2]") in a state.
QJsonValue atPath(const QJsonObject &state, const QString &path)
{
    // Walks from the whole state one dotted part at a time. For "value_json.cells[2]", the first
    // part is dropped, then the walk takes the "cells" member and then array index 2. A missing
    // key or an out-of-range index gives undefined, and undefined stays undefined through any
    // later parts, so callers only need to test isUndefined.
    QJsonValue value = state;
    static const QRegularExpression part(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)(?:\\[(\\d+)\\])?"));
    // mid(1) drops the leading "value_json" that names the state itself.
    const QStringList parts = path.split(u'.').mid(1);
    for (const QString &name : parts) {
        const QRegularExpressionMatch match = part.match(name);
        value = value.toObject().value(match.captured(1));
        if (match.hasCaptured(2))
            value = value.toArray().at(match.captured(2).toInt());
    }
    return value;
}

} // namespace

// Each slot runs against a fresh broker and probe. Tests read the probe's full recorded history or
// clear it to look only at what arrives afterwards.
class TstCliBridge : public QObject
{
    Q_OBJECT

    std::unique_ptr<MosquittoBroker> m_broker;
    // Subscribed to "#", so it records every topic in arrival order, retained messages included.
    std::unique_ptr<BrokerProbe> m_probe;

    // The options' credentials go to the probe too, so it can subscribe when the broker requires a
    // login.
    void startBroker(MosquittoBrokerOptions options = {})
    {
        m_broker = std::make_unique<MosquittoBroker>(options);
        QString error;
        QVERIFY2(m_broker->start(&error), qPrintable(error));
        m_probe = std::make_unique<BrokerProbe>();
        QVERIFY2(m_probe->connect(m_broker->host(), m_broker->port(), QStringLiteral("#"), &error,
                                  options.userName, options.password),
                 qPrintable(error));
    }

    QList<BrokerProbe::Message> on(const QString &topic) const
    {
        // Copies are returned in arrival order, so messages that arrive later do not change a list
        // already taken.
        QList<BrokerProbe::Message> result;
        for (const BrokerProbe::Message &message : m_probe->messages()) {
            if (message.topic == topic)
                result.append(message);
        }
        return result;
    }

    QList<BrokerProbe::Message> configs() const
    {
        QList<BrokerProbe::Message> result;
        // Matches discovery configs of any component, such as sensor or switch, for every node.
        for (const BrokerProbe::Message &message : m_probe->messages()) {
            if (message.topic.startsWith(QLatin1String("homeassistant/")) &&
                message.topic.endsWith(QLatin1String("/config")))
                result.append(message);
        }
        return result;
    }

    // Waits for `more` states of the first pack after those seen so far: the bridge's own second, as a
    // pause that lasts as long as the bridge takes, not a fixed time on the test's clock.
    bool waitForMoreStates(int more) const
    {
        // The count starts from what has been seen so far. For example, with 4 states already seen
        // and more = 3, it waits until there are 7.
        const qsizetype seen = on(state(kPacks[0])).size();
        return QTest::qWaitFor([&] { return on(state(kPacks[0])).size() >= seen + more; }, kWaitMs);
    }

    // The charge MOS flag in the first pack's latest state.
    bool chargeMosOn() const
    {
        // Callers must have waited for at least one state first, because last() needs a non-empty
        // list.
        const QJsonObject last = json(on(state(kPacks[0])).last().payload);
        for (const QJsonValue flag :
             last.value(QLatin1String("overview")).toObject().value(QLatin1String("sysStatus")).toArray()) {
            if (flag.toObject().value(QLatin1String("key")).toString() == QLatin1String("CMOS_FLAG"))
                return flag.toObject().value(QLatin1String("active")).toBool();
        }
        // With no CMOS_FLAG entry it reports on, so a wait for off keeps waiting instead of
        // passing by accident.
        return true;
    }

private slots:
    void init() { startBroker(); }

    void cleanup()
    {
        // The probe goes first so it disconnects while the broker is still up.
        m_probe.reset();
        m_broker.reset();
    }

    // Three simulated packs: status, availability, states at about one a second, the bank, and every
    // discovery config by Home Assistant's rules; SIGTERM says offline for all and exits 0.
    void publishesThreePacksAndTheirDiscovery()
    {
        BridgeProcess bridge(bridgeArguments(*m_broker, 3));
        // The bridge's stderr is the failure message, so a bridge that fails to start says why.
        QVERIFY2(m_probe->waitFor(kBridgeStatus, QByteArray("online"), kWaitMs), qPrintable(bridge.errors()));
        for (const QString &pack : kPacks) {
            QVERIFY2(m_probe->waitFor(availability(pack), QByteArray("online"), kWaitMs), qPrintable(pack));
            // std::nullopt accepts any payload; the test only needs a state to exist.
            QVERIFY(m_probe->waitFor(state(pack), std::nullopt, kWaitMs));
        }
        QVERIFY(m_probe->waitFor(QStringLiteral("ohmtrail/bank/testbridge/state"), std::nullopt, kWaitMs));

        // States keep coming (their pace is held on the virtual clock by the bridge's own tests).
        QVERIFY(waitForMoreStates(2));
        // The template paths of every pack's configs are checked below against this single latest
        // state of the second pack.
        const QJsonObject latest = json(on(state(kPacks[1])).last().payload);
        for (const char *key : {"time", "overview", "detail", "link"})
            QVERIFY2(latest.contains(QLatin1String(key)), key);
        // Sixteen cells, to match the cell_01 to cell_16 objects expected below.
        QCOMPARE(latest.value(QLatin1String("detail")).toObject().value(QLatin1String("cellCount")).toInt(),
                 16);

        // Discovery, by the rules.
        QSet<QString> objects;
        QSet<QString> uniqueIds;
        QSet<int> packSocPrecisions;
        QJsonValue bankSocPrecision;
        for (const BrokerProbe::Message &message : configs()) {
            // A discovery topic is homeassistant/<component>/<node>/<object>/config, which gives
            // five levels: the node is at index 2 and the object at index 3.
            const QStringList levels = message.topic.split(u'/');
            QCOMPARE(levels.size(), 5);
            const QJsonObject config = json(message.payload);
            const QString node = levels[2];
            const QString object = levels[3];
            // Configs must not be retained; they are sent again when Home Assistant announces
            // itself, as another test checks.
            QVERIFY2(!message.retained, qPrintable(message.topic));
            // For example, node "ohmtrail_c0ffee000001" with object "soc" must have unique_id
            // "ohmtrail_c0ffee000001_soc".
            QCOMPARE(config.value(QLatin1String("unique_id")).toString(), node + u'_' + object);
            uniqueIds.insert(config.value(QLatin1String("unique_id")).toString());
            const QJsonObject device = config.value(QLatin1String("device")).toObject();
            QCOMPARE(device.value(QLatin1String("identifiers")).toArray().first().toString(), node);
            for (const char *field : {"name", "model"})
                QVERIFY2(!device.value(QLatin1String(field)).toString().isEmpty(), field);
            // Home Assistant shows a device's sw_version as its firmware: Ohmtrail names itself as origin.
            QVERIFY(!device.contains(QLatin1String("sw_version")));
            const QJsonObject origin = config.value(QLatin1String("origin")).toObject();
            for (const char *field : {"name", "sw_version", "support_url"})
                QVERIFY2(!origin.value(QLatin1String(field)).toString().isEmpty(), field);
            QVERIFY(!device.value(QLatin1String("name")).toString().contains(QLatin1String("testbridge")));
            // An entity name must not repeat its device's name at the start.
            QVERIFY(!config.value(QLatin1String("name"))
                         .toString()
                         .startsWith(device.value(QLatin1String("name")).toString()));
            const QJsonArray availabilityList = config.value(QLatin1String("availability")).toArray();
            QCOMPARE(availabilityList.first().toObject().value(QLatin1String("topic")).toString(),
                     kBridgeStatus);
            // Bank nodes share the bank state and availability topics and are left out of the
            // per-pack object checks below.
            if (node.startsWith(QLatin1String("ohmtrail_bank_"))) {
                QCOMPARE(config.value(QLatin1String("state_topic")).toString(),
                         QStringLiteral("ohmtrail/bank/testbridge/state"));
                QCOMPARE(availabilityList.at(1).toObject().value(QLatin1String("topic")).toString(),
                         kBankAvailability);
                if (object == QLatin1String("soc"))
                    bankSocPrecision = config.value(QLatin1String("suggested_display_precision"));
                continue;
            }
            // "ohmtrail_" is nine characters, so "ohmtrail_c0ffee000001" gives the pack id
            // "c0ffee000001".
            const QString pack = node.mid(QStringLiteral("ohmtrail_").size());
            QVERIFY(kPacks.contains(pack));
            objects.insert(object);
            // With mode "all", an entity is available only while both the bridge status and its
            // pack's availability are online.
            QCOMPARE(config.value(QLatin1String("availability_mode")).toString(), QStringLiteral("all"));
            QCOMPARE(availabilityList.size(), 2);
            QCOMPARE(availabilityList.at(1).toObject().value(QLatin1String("topic")).toString(),
                     availability(pack));
            QCOMPARE(config.value(QLatin1String("state_topic")).toString(), state(pack));
            const QString unit = config.value(QLatin1String("unit_of_measurement")).toString();
            // Enum sensors carry options instead of a state_class; all others need a state_class
            // and a display precision.
            if (config.value(QLatin1String("device_class")).toString() == QLatin1String("enum")) {
                QVERIFY(!config.contains(QLatin1String("state_class")));
                QVERIFY(!config.value(QLatin1String("options")).toArray().isEmpty());
            } else {
                QCOMPARE(config.value(QLatin1String("state_class")).toString(),
                         object == QLatin1String("cycle_count") ? QStringLiteral("total_increasing")
                                                                : QStringLiteral("measurement"));
                QVERIFY(config.contains(QLatin1String("suggested_display_precision")));
            }
            if (object == QLatin1String("soc"))
                packSocPrecisions.insert(config.value(QLatin1String("suggested_display_precision")).toInt());
            // A length of seven matches cell_01 through cell_16 but not cell_min, cell_max or
            // cell_spread.
            if (object.startsWith(QLatin1String("cell_")) && object.size() == 7) {
                QCOMPARE(config.value(QLatin1String("entity_category")).toString(),
                         QStringLiteral("diagnostic"));
                QCOMPARE(unit, QStringLiteral("V"));
            }
            // Every path the template reads is in the published state.
            static const QRegularExpression paths(
                QStringLiteral("value_json(?:\\.[A-Za-z_][A-Za-z0-9_]*(?:\\[\\d+\\])?)+"));
            const QString valueTemplate = config.value(QLatin1String("value_template")).toString();
            // Each template must read at least one value_json path, and every path it reads must
            // resolve in the published state.
            QVERIFY2(paths.match(valueTemplate).hasMatch(), qPrintable(valueTemplate));
            for (const QRegularExpressionMatch &match : paths.globalMatch(valueTemplate)) {
                QVERIFY2(!atPath(latest, match.captured()).isUndefined(),
                         qPrintable(object + u' ' + match.captured()));
            }
        }
        for (const char *object :
             {"voltage", "current", "power", "soc", "remaining_capacity", "temperature_1", "cell_min",
              "cell_max", "cell_spread", "cycle_count", "protection", "cell_01", "cell_16"})
            QVERIFY2(objects.contains(QLatin1String(object)), object);
        // The simulated boards have four temperature sensors of eight slots.
        QVERIFY(objects.contains(QStringLiteral("temperature_4")));
        QVERIFY(!objects.contains(QStringLiteral("temperature_5")));
        // Every pack's soc precision must equal the bank's. toInt(-1) turns a missing bank soc
        // config into -1, which then fails this check.
        QCOMPARE(packSocPrecisions, QSet<int>{bankSocPrecision.toInt(-1)});
        QVERIFY(m_probe->waitFor(kBankAvailability, QByteArray("online"), kWaitMs));
        // Without --allow-commands, no charge MOS switch is offered.
        QVERIFY(!objects.contains(QStringLiteral("charge_mos")));
        // More than 30 distinct entities per pack across three packs; repeated sends of the same
        // config count once in the set.
        QVERIFY(uniqueIds.size() > 3 * 30);

        // A clean SIGTERM must publish offline for each pack, for the bridge status and for the
        // bank.
        QCOMPARE(bridge.terminate(), 0);
        for (const QString &pack : kPacks)
            QVERIFY(m_probe->waitFor(availability(pack), QByteArray("offline"), kWaitMs));
        QVERIFY(m_probe->waitFor(kBridgeStatus, QByteArray("offline"), kWaitMs));
        QVERIFY(m_probe->waitFor(kBankAvailability, QByteArray("offline"), kWaitMs));
    }

    // Killed outright, the bridge leaves its last will: offline, retained, within 1.5 keepalives.
    void aKilledBridgeLeavesItsWill()
    {
        BridgeProcess bridge(bridgeArguments(*m_broker, 1));
        QVERIFY2(m_probe->waitFor(kBridgeStatus, QByteArray("online"), kWaitMs), qPrintable(bridge.errors()));
        // Clearing first means the offline waited for below must be new.
        m_probe->clear();
        QElapsedTimer timer;
        timer.start();
        // SIGKILL gives the bridge no chance to disconnect cleanly, so any offline must come from
        // the broker's will.
        bridge.kill();
        const std::optional<BrokerProbe::Message> will =
            m_probe->waitFor(kBridgeStatus, QByteArray("offline"), 7500);
        QVERIFY(will);
        QVERIFY2(timer.elapsed() <= 7500, qPrintable(QString::number(timer.elapsed())));
        // A subscriber that connects after the will was sent can only receive it if the message
        // was retained.
        BrokerProbe late;
        QString error;
        QVERIFY2(late.connect(m_broker->host(), m_broker->port(), kBridgeStatus, &error), qPrintable(error));
        const std::optional<BrokerProbe::Message> kept =
            late.waitFor(kBridgeStatus, QByteArray("offline"), kWaitMs);
        QVERIFY(kept && kept->retained);
    }

    // The broker stopped and started again: one message for the outage, then everything again.
    void aRestartedBrokerGetsEverythingAgain()
    {
        BridgeProcess bridge(bridgeArguments(*m_broker, 1));
        QVERIFY(m_probe->waitFor(state(kPacks[0]), std::nullopt, kWaitMs));
        // The bridge must notice the outage and keep retrying while the broker is down.
        m_broker->stop();
        QTRY_VERIFY_WITH_TIMEOUT(bridge.errors().contains(QStringLiteral("trying the broker again")),
                                 kWaitMs);
        QString error;
        QVERIFY2(m_broker->start(&error), qPrintable(error));
        // The old probe lost its connection with the broker, so a new one subscribes from scratch.
        m_probe.reset();
        m_probe = std::make_unique<BrokerProbe>();
        QVERIFY2(m_probe->connect(m_broker->host(), m_broker->port(), QStringLiteral("#"), &error),
                 qPrintable(error));
        QVERIFY2(m_probe->waitFor(kBridgeStatus, QByteArray("online"), kWaitMs), qPrintable(bridge.errors()));
        QVERIFY(m_probe->waitFor(availability(kPacks[0]), QByteArray("online"), kWaitMs));
        QVERIFY(m_probe->waitFor(state(kPacks[0]), std::nullopt, kWaitMs));
        // Discovery configs are published again after reconnecting, not only at startup.
        QTRY_VERIFY_WITH_TIMEOUT(!configs().isEmpty(), kWaitMs);
        const QString errors = bridge.errors();
        // Exactly one outage notice is allowed, however many retries happened while the broker was
        // down.
        QCOMPARE(errors.count(QStringLiteral("trying the broker again")), 1);
        QVERIFY2(errors.contains(QStringLiteral("connected again")), qPrintable(errors));
        QCOMPARE(bridge.terminate(), 0);
    }

    // Home Assistant announcing itself gets the configs again.
    void homeAssistantOnlineGetsDiscoveryAgain()
    {
        BridgeProcess bridge(bridgeArguments(*m_broker, 1));
        // The configs go out before the first state: once it is here, the first round is complete.
        QVERIFY(m_probe->waitFor(state(kPacks[0]), std::nullopt, kWaitMs));
        // Clearing first means the configs counted below must be newly sent.
        m_probe->clear();
        // Not retained, so only the running bridge sees it.
        QVERIFY(m_probe->publish(QStringLiteral("homeassistant/status"), "online", false));
        QTRY_VERIFY_WITH_TIMEOUT(configs().size() > 30, kWaitMs);
        QVERIFY(m_probe->waitFor(state(kPacks[0]), std::nullopt, kWaitMs));
        QCOMPARE(bridge.terminate(), 0);
    }

    // The MOS switches follow their set topics with --allow-commands only.
    void commandsOnlyWhenAllowed()
    {
        const QString set = QStringLiteral("ohmtrail/c0ffee000001/set/charge_mos");
        {
            BridgeProcess bridge(bridgeArguments(*m_broker, 1));
            QVERIFY(m_probe->waitFor(state(kPacks[0]), std::nullopt, kWaitMs));
            QVERIFY(m_probe->publish(set, "OFF", false));
            // Three more states give a command time to show in the state if the bridge had acted
            // on it.
            QVERIFY(waitForMoreStates(3)); // long enough for a command taken to show
            // Without --allow-commands, the OFF is ignored and the charge MOS stays on.
            QVERIFY(chargeMosOn());
            QCOMPARE(bridge.terminate(), 0);
        }
        m_probe->clear();
        BridgeProcess bridge(bridgeArguments(*m_broker, 1, {QStringLiteral("--allow-commands")}));
        QVERIFY(m_probe->waitFor(state(kPacks[0]), std::nullopt, kWaitMs));
        // The switch config shows that the bridge offers the switch before the command is sent.
        QVERIFY(
            m_probe->waitFor(QStringLiteral("homeassistant/switch/ohmtrail_c0ffee000001/charge_mos/config"),
                             std::nullopt, kWaitMs));
        QVERIFY(chargeMosOn());
        QVERIFY(m_probe->publish(set, "OFF", false));
        QTRY_VERIFY_WITH_TIMEOUT(!chargeMosOn(), kWaitMs);
        QCOMPARE(bridge.terminate(), 0);
    }

    // The flood that once switched the MOS 149 times in a second and could leave it on: 1001 alternating
    // commands ending in OFF leave it off, told in a few lines.
    void aFloodOfCommandsEndsInTheLastOne()
    {
        BridgeProcess bridge(bridgeArguments(*m_broker, 1, {QStringLiteral("--allow-commands")}));
        QVERIFY(
            m_probe->waitFor(QStringLiteral("homeassistant/switch/ohmtrail_c0ffee000001/charge_mos/config"),
                             std::nullopt, kWaitMs));
        QVERIFY(m_probe->waitFor(state(kPacks[0]), std::nullopt, kWaitMs));
        QVERIFY(chargeMosOn());
        const QString set = QStringLiteral("ohmtrail/c0ffee000001/set/charge_mos");
        // i runs from 0 to 1000, so 1001 commands are sent, alternating OFF and ON; i = 1000 is
        // even, so the last one is OFF.
        for (int i = 0; i <= 1000; ++i)
            QVERIFY(m_probe->publish(set, i % 2 == 0 ? "OFF" : "ON", false));
        // Collects the stderr lines that report a charge MOS switch actually sent to the board.
        const auto switchesSent = [&bridge] {
            QStringList sent;
            for (const QString &line : bridge.errors().split(u'\n', Qt::SkipEmptyParts)) {
                if (line.contains(QLatin1String("charge MOS")) && line.endsWith(QLatin1String(" sent")))
                    sent << line;
            }
            return sent;
        };
        // The bridge closes the flood's burst of notices once a second has gone by without another
        // command. A switch waits at most a second, so by then the last command held back has gone out,
        // and the switches sent end in the flood's last one. (States say nothing here: with the charge MOS
        // off the board's readings settle, and an unchanged state is published once a minute.)
        QTRY_VERIFY2_WITH_TIMEOUT(
            bridge.errors().contains(QLatin1String("came meanwhile")) &&
                switchesSent().value(switchesSent().size() - 1).contains(QLatin1String("charge MOS off")),
            qPrintable(bridge.errors()), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!chargeMosOn(), kWaitMs);
        QCOMPARE(bridge.terminate(), 0);
        const QStringList lines = bridge.errors().split(u'\n', Qt::SkipEmptyParts);
        const qsizetype sent = switchesSent().size();
        // At least the first switch went; their pace of one a second is held on the virtual clock by the
        // bridge's own tests, and the few lines below bound how many went.
        QVERIFY2(sent >= 1, qPrintable(bridge.errors()));
        // Fewer than 20 stderr lines in total means the 1001 commands were summarised rather than
        // logged one by one.
        QVERIFY2(lines.size() < 20, qPrintable(bridge.errors()));
    }

    // Settings that no broker could take end the bridge at once with status 2 and the reason, escaped,
    // instead of being tried again every second for ever.
    void settingsThatCanNeverWorkExit2_data()
    {
        // more holds extra arguments, config holds an optional configuration file body, and says
        // holds text the error must contain.
        QTest::addColumn<QStringList>("more");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("says");
        QTest::newRow("bridge id with a tab")
            << QStringList{QStringLiteral("--bridge-id"), QStringLiteral("a\tb")} << QString()
            << "--bridge-id holds a control character";
        // Too long for a topic level: an MQTT topic is limited to 65535 bytes.
        QTest::newRow("bridge id of 70000 characters")
            << QStringList{QStringLiteral("--bridge-id"), QString(70000, u'b')} << QString()
            << "--bridge-id is 70000 bytes long";
        QTest::newRow("topic prefix of 70000 characters")
            << QStringList{QStringLiteral("--topic-prefix"), QString(70000, u'p')} << QString()
            << "--topic-prefix is 70000 bytes long";
        QTest::newRow("topic prefix with escapes")
            << QStringList{QStringLiteral("--topic-prefix"), QStringLiteral("x\x1b[2J\x07")} << QString()
            << "--topic-prefix holds a control character";
        QTest::newRow("discovery prefix in the configuration file")
            << QStringList{} << QStringLiteral("[bridge]\ndiscovery-prefix = %1\n").arg(QString(300, u'h'))
            << "--discovery-prefix is 300 bytes long";
    }
    void settingsThatCanNeverWorkExit2()
    {
        QFETCH(QStringList, more);
        QFETCH(QString, config);
        QFETCH(QString, says);
        QTemporaryDir dir;
        // A file is written only for rows that give one, and is then passed with --config.
        if (!config.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("bridge.conf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(config.toUtf8());
            file.close();
            more << QStringLiteral("--config") << file.fileName();
        }
        // An option given again wins over the usual one.
        BridgeProcess bridge(bridgeArguments(*m_broker, 1) + more);
        // The bridge must exit on its own without a signal, rather than retrying.
        QVERIFY(bridge.process().waitForFinished(kWaitMs));
        QCOMPARE(bridge.process().exitCode(), 2);
        const QString errors = bridge.errors();
        QVERIFY2(errors.contains(says), qPrintable(errors.left(500)));
        // Under 500 characters, so a 70000-character value is not echoed back in full.
        QVERIFY2(errors.size() < 500, qPrintable(errors.left(500)));
        // No control characters except newlines remain in the output, so the tab and the escape
        // bytes must come out escaped.
        QVERIFY2(std::none_of(errors.cbegin(), errors.cend(),
                              [](QChar c) { return c.unicode() < 0x20 && c != u'\n'; }),
                 qPrintable(errors));
        // The probe saw nothing published at all.
        QVERIFY(m_probe->messages().isEmpty());
    }

    // One board dropping (the first board's flaky course, on virtual time) turns only its own
    // availability offline; the other board and the bridge stay online throughout.
    void aDroppingBoardTurnsOnlyItsAvailabilityOffline()
    {
        QProcessEnvironment environment;
        // Runs the simulated boards on a virtual clock, which the flaky-link scenario's timing
        // depends on.
        environment.insert(QStringLiteral("OHMTRAIL_SIM_CLOCK"), QStringLiteral("virtual"));
        QStringList arguments = bridgeArguments(*m_broker, 2);
        // Inserting at index 3 places the scenario before "bridge", among the global options.
        arguments.insert(3, QStringLiteral("--sim-scenario"));
        arguments.insert(4, QStringLiteral("flaky-link"));
        BridgeProcess bridge(arguments, environment);
        // The wait is longer than kWaitMs to give the scenario time to drop and restore the link.
        QVERIFY2(m_probe->waitFor(availability(kPacks[0]), QByteArray("offline"), 20000),
                 qPrintable(bridge.errors()));
        QVERIFY(m_probe->waitFor(availability(kPacks[0]), QByteArray("online"), 20000));
        QCOMPARE(bridge.terminate(), 0);
        // The second board: offline before its link came up and after the SIGTERM, online in between.
        QList<BrokerProbe::Message> second = on(availability(kPacks[1]));
        // Leading offline messages, from before the second board's link came up, are skipped.
        while (!second.isEmpty() && second.first().payload == "offline")
            second.removeFirst();
        // At least one online and the final offline remain, and only the last message may be
        // offline.
        QVERIFY(second.size() >= 2);
        for (qsizetype i = 0; i + 1 < second.size(); ++i)
            QCOMPARE(second.at(i).payload, QByteArray("online"));
        QCOMPARE(second.last().payload, QByteArray("offline"));
        const QList<BrokerProbe::Message> status = on(kBridgeStatus);
        // Every status message except possibly the last, from the SIGTERM, is online.
        for (qsizetype i = 0; i + 1 < status.size(); ++i)
            QCOMPARE(status.at(i).payload, QByteArray("online"));
    }

    // TLS with the broker's CA works; with another CA the bridge says why it cannot connect and keeps
    // its boards.
    void tlsAndAWrongCa()
    {
        // Replaces the plain broker from init with a TLS one.
        cleanup();
        MosquittoBrokerOptions withTls;
        withTls.tls = true;
        startBroker(withTls);
        const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(m_broker->tlsPort());
        {
            QStringList arguments = bridgeArguments(*m_broker, 1);
            // Swaps the plain URL right after --mqtt for the TLS one.
            arguments[arguments.indexOf(QStringLiteral("--mqtt")) + 1] = url;
            BridgeProcess bridge(arguments + QStringList{QStringLiteral("--tls-ca"), m_broker->caFile()});
            QVERIFY2(m_probe->waitFor(kBridgeStatus, QByteArray("online"), kWaitMs),
                     qPrintable(bridge.errors()));
            QVERIFY(m_probe->waitFor(state(kPacks[0]), std::nullopt, kWaitMs));
            QCOMPARE(bridge.terminate(), 0);
        }
        m_probe->clear();
        QStringList arguments = bridgeArguments(*m_broker, 1);
        arguments[arguments.indexOf(QStringLiteral("--mqtt")) + 1] = url;
        BridgeProcess bridge(arguments + QStringList{QStringLiteral("--tls-ca"), m_broker->otherCaFile()});
        // Wait until a certificate error appears in the bridge's output.
        QTRY_VERIFY_WITH_TIMEOUT(bridge.errors().contains(QLatin1String("certificate")), kWaitMs);
        QVERIFY2(bridge.errors().contains(QLatin1String("verif")), qPrintable(bridge.errors()));
        // The bridge never got online with the wrong CA.
        QVERIFY(on(kBridgeStatus).isEmpty());
        // Even without a connection, SIGTERM still ends the bridge with status 0.
        QCOMPARE(bridge.terminate(), 0);
    }

    // --record keeps every board's readings in the history file, which the history command then reads.
    void recordsEveryBoard()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("bridge.sqlite"));
        BridgeProcess bridge(bridgeArguments(
            *m_broker, 2, {QStringLiteral("--record"), QStringLiteral("--history-file"), file}));
        // Waits until both boards have published states before stopping the bridge.
        QVERIFY(m_probe->waitFor(state(kPacks[1]), std::nullopt, kWaitMs));
        QVERIFY(m_probe->waitFor(state(kPacks[0]), std::nullopt, kWaitMs));
        QCOMPARE(bridge.terminate(), 0);
        QProcess history;
        // A separate run of the history command reads the same file after the bridge has ended.
        history.start(
            QStringLiteral(OHMTRAIL_CLI_PATH),
            {QStringLiteral("--history-file"), file, QStringLiteral("history"), QStringLiteral("--devices")});
        QVERIFY(history.waitForFinished(kWaitMs));
        QCOMPARE(history.exitCode(), 0);
        const QString devices = QString::fromUtf8(history.readAllStandardOutput());
        // Both recorded boards' addresses must be listed.
        for (const QString &device : kDevices.mid(0, 2))
            QVERIFY2(devices.contains(device), qPrintable(devices));
    }

    // The password comes from the environment (or a file), never the command line, and never shows.
    void passwordFromTheEnvironmentOnly()
    {
        cleanup();
        // A broker that requires a login, so the probe and the bridge need credentials.
        startBroker(MosquittoBrokerOptions{
            .tls = false, .userName = QStringLiteral("ohm"), .password = QStringLiteral("s3cret-word")});
        {
            // A password given on the command line is refused with status 2, and the message must
            // name the environment variable to use instead.
            BridgeProcess refused(bridgeArguments(
                *m_broker, 1, {QStringLiteral("--mqtt-password"), QStringLiteral("s3cret-word")}));
            QVERIFY(refused.process().waitForFinished(kWaitMs));
            QCOMPARE(refused.process().exitCode(), 2);
            QVERIFY2(refused.errors().contains(QLatin1String("OHMTRAIL_MQTT_PASSWORD")),
                     qPrintable(refused.errors()));
        }
        {
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("OHMTRAIL_MQTT_PASSWORD"), QStringLiteral("wrong-word"));
            BridgeProcess wrong(bridgeArguments(*m_broker, 1,
                                                {QStringLiteral("--mqtt-user"), QStringLiteral("ohm"),
                                                 QStringLiteral("--verbose")}),
                                environment);
            // A wrong password leads to retries, not an exit.
            QTRY_VERIFY_WITH_TIMEOUT(wrong.errors().contains(QLatin1String("trying the broker again")),
                                     kWaitMs);
            QCOMPARE(wrong.terminate(), 0);
            // Even with --verbose, the wrong password never appears in the output.
            QVERIFY(!wrong.errors().contains(QLatin1String("wrong-word")));
        }
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("OHMTRAIL_MQTT_PASSWORD"), QStringLiteral("s3cret-word"));
        BridgeProcess bridge(bridgeArguments(*m_broker, 1,
                                             {QStringLiteral("--mqtt-user"), QStringLiteral("ohm"),
                                              QStringLiteral("--verbose")}),
                             environment);
        QVERIFY2(m_probe->waitFor(kBridgeStatus, QByteArray("online"), kWaitMs), qPrintable(bridge.errors()));
        QCOMPARE(bridge.terminate(), 0);
        // Checks only a prefix, so a partly shown password is caught too.
        QVERIFY(!bridge.errors().contains(QLatin1String("s3cret")));
    }
};

QTEST_GUILESS_MAIN(TstCliBridge)
#include "tst_cli_bridge.moc"
