#include "core/ble/link_health.h"
#include "core/l10n/strings.h"
#include "core/mqtt/bank_figures.h"
#include "core/mqtt/ha_discovery.h"
#include "core/output/status_format.h"
#include "core/parser/bms_parser.h"
#include "core/parser/status_words.h"
#include "support/status_block.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString kPack = QStringLiteral("c0ffee000001");
const QString kVersion = QStringLiteral("0.1.0");
const QString kBoardName = QStringLiteral("JK-B2A16S");

// What every config names as the software that published it.
const QJsonObject kOrigin{
    {"name", "Ohmtrail"}, {"sw_version", kVersion}, {"support_url", "https://github.com/ohmtrail/ohmtrail"}};

// A 16-cell pack with four of its eight temperature slots in use, a level-1 and a level-3 protection,
// the charge MOS on and the discharge MOS off.
StatusBlock packBlock()
{
    StatusBlock b;
    b.bytes(0, QByteArray::fromHex("4D42325330303130"))        // "BMS20001", each register's bytes swapped
        .bytes(32, QByteArray::fromHex("4150 4B43 0000 0031")) // "PACK1"
        .u16(64, 5312)                                         // 53.12 V
        .u32(66, 0xFFFFFC18)                                   // -1.000 A
        .u16(70, 8750)                                         // 87.50 %
        .u16(72, 9900)
        .u16(74, 2800) // 280.0 Ah
        .u16(76, 123)
        .u16(92, 0x0204) // cell OV, temperature difference
        .u16(96, 0x0004) // sensor disconnected
        .u16(98, 0x0011) // charge MOS, charging
        .u16(100, 4);
    const int temps[8] = {300, 250, 265, 240, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        b.u16(102 + 2 * i, std::uint16_t(temps[i]));
    b.u16(118, 16);
    for (int i = 0; i < 16; ++i)
        b.u16(120 + 2 * i, 33100);
    b.u16(120 + 2 * 3, 33000).u16(120 + 2 * 9, 33250);
    return b;
}

struct Records
{
    BmsOverview overview;
    BmsDetail detail;
};

Records decode(const StatusBlock &block)
{
    return {BmsParser::parseOverview(block.data()), BmsParser::parseDetail(block.data())};
}

// What the bridge publishes on the pack's state topic.
QJsonObject stateJson(const Records &r)
{
    const QByteArray json = formatStatus(StatusFormat::Json, r.overview, r.detail,
                                         QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC), LinkFigures{});
    return QJsonDocument::fromJson(json).object();
}

MqttTopics topics()
{
    MqttTopics t;
    t.bridgeId = QStringLiteral("garage pi.2");
    return t;
}

struct Config
{
    QString component;
    QString node;
    QJsonObject json;
};

// Configs by object id, failing on a topic of the wrong shape or a payload that is not one JSON object.
QMap<QString, Config> byObject(const QList<MqttMessage> &messages)
{
    static const QRegularExpression shape(
        QStringLiteral("^homeassistant/(sensor|switch)/([a-z0-9_]+)/([a-z0-9_]+)/config$"));
    QMap<QString, Config> configs;
    for (const MqttMessage &m : messages) {
        const auto match = shape.match(m.topic);
        if (!match.hasMatch())
            qFatal("unexpected topic %s", qPrintable(m.topic));
        if (m.retain)
            qFatal("retained config on %s", qPrintable(m.topic));
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(m.payload, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject() || m.payload.contains('\n'))
            qFatal("not one compact JSON object on %s", qPrintable(m.topic));
        if (configs.contains(match.captured(3)))
            qFatal("object %s twice", qPrintable(match.captured(3)));
        configs.insert(match.captured(3), {match.captured(1), match.captured(2), doc.object()});
    }
    return configs;
}

QList<MqttMessage> fixtureDiscovery(bool allowCommands)
{
    const Records r = decode(packBlock());
    return packDiscovery(topics(), PackDescription::fromRecords(kPack, r.overview, r.detail, kBoardName),
                         kVersion, allowCommands);
}

// The value_json paths a template reads: "detail.cellVoltages[3]" -> {"detail", "cellVoltages", 3}.
QList<QStringList> templatePaths(const QString &jinja)
{
    static const QRegularExpression path(
        QStringLiteral("value_json((?:\\.[A-Za-z_][A-Za-z0-9_]*|\\[\\d+\\])+)"));
    static const QRegularExpression step(QStringLiteral("\\.([A-Za-z_][A-Za-z0-9_]*)|\\[(\\d+)\\]"));
    QList<QStringList> paths;
    for (const auto &m : path.globalMatch(jinja)) {
        QStringList steps;
        for (const auto &s : step.globalMatch(m.captured(1)))
            steps << (s.captured(1).isEmpty() ? u'#' + s.captured(2) : s.captured(1));
        paths << steps;
    }
    return paths;
}

// Undefined where the JSON has nothing at that path.
QJsonValue resolve(const QJsonObject &root, const QStringList &steps)
{
    QJsonValue value = root;
    for (const QString &s : steps) {
        if (s.startsWith(u'#')) {
            const int index = s.mid(1).toInt();
            if (!value.isArray() || index >= value.toArray().size())
                return QJsonValue(QJsonValue::Undefined);
            value = value.toArray().at(index);
        } else {
            if (!value.isObject() || !value.toObject().contains(s))
                return QJsonValue(QJsonValue::Undefined);
            value = value.toObject().value(s);
        }
    }
    return value;
}

// Every path of every template of `configs` leads to a value in `state`.
void checkTemplatePaths(const QMap<QString, Config> &configs, const QJsonObject &state)
{
    for (auto it = configs.cbegin(); it != configs.cend(); ++it) {
        for (const QString &key :
             {QStringLiteral("value_template"), QStringLiteral("json_attributes_template")}) {
            const QString jinja = it->json.value(key).toString();
            if (jinja.isEmpty())
                continue;
            const QList<QStringList> paths = templatePaths(jinja);
            QVERIFY2(!paths.isEmpty(), qPrintable(it.key() + ": " + jinja));
            for (const QStringList &p : paths)
                QVERIFY2(!resolve(state, p).isUndefined(), qPrintable(it.key() + ": " + p.join(u'.')));
        }
    }
}

StatusBlock withProtection(qsizetype offset, int bit)
{
    StatusBlock b = packBlock();
    b.u16(StatusWords::kProtection1At, 0)
        .u16(StatusWords::kProtection2At, 0)
        .u16(StatusWords::kProtection3At, 0);
    return b.u16(offset, std::uint16_t(1u << bit));
}

StatusBlock withFlags(std::uint16_t level1, std::uint16_t level2, std::uint16_t level3, std::uint16_t status)
{
    StatusBlock b = packBlock();
    return b.u16(StatusWords::kProtection1At, level1)
        .u16(StatusWords::kProtection2At, level2)
        .u16(StatusWords::kProtection3At, level3)
        .u16(StatusWords::kStatusAt, status);
}

// Every template of `configs`: "<object>" for the value, "<object> attributes" for the attributes.
QMap<QString, QString> templatesOf(const QMap<QString, Config> &configs)
{
    QMap<QString, QString> templates;
    for (auto it = configs.cbegin(); it != configs.cend(); ++it) {
        templates.insert(it.key(), it->json["value_template"].toString());
        if (it->json.contains("json_attributes_template"))
            templates.insert(it.key() + " attributes", it->json["json_attributes_template"].toString());
    }
    return templates;
}

struct RenderCase
{
    QJsonObject state;
    QMap<QString, QString> templates;
};

// What Jinja2 makes of each case's templates (see render_templates.py); nullopt without Jinja2.
std::optional<QList<QMap<QString, QString>>> renderInJinja(const QList<RenderCase> &cases)
{
    QJsonArray input;
    for (const RenderCase &c : cases) {
        QJsonObject templates;
        for (auto it = c.templates.cbegin(); it != c.templates.cend(); ++it)
            templates.insert(it.key(), it.value());
        input.append(QJsonObject{{"state", c.state}, {"templates", templates}});
    }
    QProcess python;
    python.start(QStringLiteral(OHMTRAIL_PYTHON3), {QStringLiteral(OHMTRAIL_RENDER_TEMPLATES)});
    if (!python.waitForStarted())
        return std::nullopt;
    python.write(QJsonDocument(QJsonObject{{"cases", input}}).toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    python.waitForFinished(60000);
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() == 3)
        return std::nullopt;
    QList<QMap<QString, QString>> results;
    for (const QJsonValue &r : QJsonDocument::fromJson(python.readAllStandardOutput())["results"].toArray()) {
        QMap<QString, QString> rendered;
        const QJsonObject object = r.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            rendered.insert(it.key(), it.value().toString());
        results << rendered;
    }
    return results;
}

} // namespace

class TestHaDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init() { S::setLocale(QStringLiteral("en")); }
    void cleanupTestCase() { S::setLocale(QStringLiteral("zh")); }

    void everyConfigNamesItsEntityAndDevice()
    {
        const QMap<QString, Config> configs = byObject(fixtureDiscovery(true));
        const QJsonObject device{
            {"identifiers", QJsonArray{"ohmtrail_c0ffee000001"}},
            {"name", "JK-B2A16S PACK1"},
            {"model", "16S BMS"},
            {"serial_number", "BMS20001"},
        };
        const QJsonArray availability{
            QJsonObject{{"topic", "ohmtrail/bridge/garage pi.2/status"},
                        {"payload_available", "online"},
                        {"payload_not_available", "offline"}},
            QJsonObject{{"topic", "ohmtrail/c0ffee000001/availability"},
                        {"payload_available", "online"},
                        {"payload_not_available", "offline"}},
        };
        QVERIFY(!configs.isEmpty());
        for (auto it = configs.cbegin(); it != configs.cend(); ++it) {
            const QJsonObject &c = it->json;
            QCOMPARE(it->node, "ohmtrail_c0ffee000001");
            QCOMPARE(c["unique_id"].toString(), "ohmtrail_c0ffee000001_" + it.key());
            // Home Assistant shows the device's sw_version as the board's firmware: Ohmtrail is the origin.
            QCOMPARE(c["device"].toObject(), device);
            QCOMPARE(c["origin"].toObject(), kOrigin);
            QCOMPARE(c["availability"].toArray(), availability);
            QCOMPARE(c["availability_mode"].toString(), "all");
            QCOMPARE(c["state_topic"].toString(), "ohmtrail/c0ffee000001/state");
            QVERIFY(c["value_template"].toString().contains("value_json"));
            // Home Assistant puts the device name in front itself since 2024.2; twice reads badly.
            const QString name = c["name"].toString();
            QVERIFY2(!name.isEmpty() && !name.startsWith(kBoardName), qPrintable(name));
            // object_id is deprecated and dropped in 2026.4; Home Assistant derives the entity id.
            QVERIFY(!c.contains("object_id"));
        }
    }

    void entitiesFollowThePack_data()
    {
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("temperatures");
        QTest::addColumn<bool>("allowCommands");
        QTest::addColumn<QStringList>("objects");

        const QStringList common{"voltage", "current", "power", "soc", "remaining_capacity"};
        const QStringList middle{"mos_temperature", "cell_min",    "cell_max",
                                 "cell_spread",     "cycle_count", "protection"};
        QStringList sixteen;
        for (int i = 1; i <= 16; ++i)
            sixteen << QStringLiteral("cell_%1").arg(i, 2, 10, QChar(u'0'));
        QStringList eight;
        for (int i = 1; i <= 8; ++i)
            eight << QStringLiteral("temperature_%1").arg(i);

        QTest::newRow("16 cells, 8 temperatures, commands")
            << 16 << 8 << true
            << common + eight + middle + sixteen + QStringList{"charge_mos", "discharge_mos"};
        QTest::newRow("3 cells, no temperatures, no commands")
            << 3 << 0 << false << common + middle + QStringList{"cell_01", "cell_02", "cell_03"};
    }
    void entitiesFollowThePack()
    {
        QFETCH(int, cells);
        QFETCH(int, temperatures);
        QFETCH(bool, allowCommands);
        QFETCH(QStringList, objects);

        PackDescription pack{kPack, "PACK1", "BMS20001", cells, temperatures, kBoardName};
        QStringList published;
        for (const MqttMessage &m : packDiscovery(topics(), pack, kVersion, allowCommands))
            published << m.topic.section(u'/', 3, 3);
        QCOMPARE(published, objects);
    }

    void descriptionFromRecords()
    {
        const Records r = decode(packBlock());
        const PackDescription pack = PackDescription::fromRecords(kPack, r.overview, r.detail);
        QCOMPARE(pack.packId, kPack);
        QCOMPARE(pack.packSerial, "PACK1");
        QCOMPARE(pack.bmsSerial, "BMS20001");
        QCOMPARE(pack.cellCount, 16);
        // Four sensors of eight slots: the others would be announced as sensors reading 0 °C.
        QCOMPARE(pack.temperatureCount, 4);
        // A count beyond the slots the answer holds stays within them.
        QCOMPARE(PackDescription::fromRecords(kPack, r.overview, decode(packBlock().u16(100, 12)).detail)
                     .temperatureCount,
                 8);
        QCOMPARE(PackDescription::fromRecords(kPack, r.overview, decode(packBlock().u16(100, 0)).detail)
                     .temperatureCount,
                 0);

        // A cell count larger than the cells the answer holds must not make entities that read nothing.
        StatusBlock cut = packBlock();
        const Records shortRecords = decode(StatusBlock(130).bytes(0, cut.data().first(130)));
        QCOMPARE(PackDescription::fromRecords(kPack, shortRecords.overview, shortRecords.detail).cellCount,
                 5);
    }

    void entityKinds_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("deviceClass"); // empty: no key
        QTest::addColumn<QString>("unit");        // empty: no key
        QTest::addColumn<int>("precision");       // -1: no key, and no state_class either
        QTest::addColumn<QString>("category");    // empty: no key

        QTest::newRow("voltage") << "voltage"
                                 << "sensor"
                                 << "voltage"
                                 << "V" << 2 << "";
        QTest::newRow("current") << "current"
                                 << "sensor"
                                 << "current"
                                 << "A" << 2 << "";
        QTest::newRow("power") << "power"
                               << "sensor"
                               << "power"
                               << "W" << 0 << "";
        QTest::newRow("soc") << "soc"
                             << "sensor"
                             << "battery"
                             << "%" << 1 << "";
        QTest::newRow("remaining") << "remaining_capacity"
                                   << "sensor"
                                   << ""
                                   << "Ah" << 1 << "";
        QTest::newRow("temperature 1") << "temperature_1"
                                       << "sensor"
                                       << "temperature"
                                       << "°C" << 1 << "";
        QTest::newRow("temperature 4") << "temperature_4"
                                       << "sensor"
                                       << "temperature"
                                       << "°C" << 1 << "";
        QTest::newRow("mos") << "mos_temperature"
                             << "sensor"
                             << "temperature"
                             << "°C" << 1 << "";
        QTest::newRow("lowest") << "cell_min"
                                << "sensor"
                                << "voltage"
                                << "V" << 3 << "";
        QTest::newRow("highest") << "cell_max"
                                 << "sensor"
                                 << "voltage"
                                 << "V" << 3 << "";
        QTest::newRow("spread") << "cell_spread"
                                << "sensor"
                                << "voltage"
                                << "V" << 3 << "";
        QTest::newRow("cycles") << "cycle_count"
                                << "sensor"
                                << ""
                                << "" << 0 << "";
        // Home Assistant rejects an enum sensor with a state class or a unit.
        QTest::newRow("protection") << "protection"
                                    << "sensor"
                                    << "enum"
                                    << "" << -1 << "";
        QTest::newRow("cell 1") << "cell_01"
                                << "sensor"
                                << "voltage"
                                << "V" << 3 << "diagnostic";
        QTest::newRow("cell 16") << "cell_16"
                                 << "sensor"
                                 << "voltage"
                                 << "V" << 3 << "diagnostic";
        QTest::newRow("charge MOS") << "charge_mos"
                                    << "switch"
                                    << ""
                                    << "" << -1 << "";
        QTest::newRow("discharge MOS") << "discharge_mos"
                                       << "switch"
                                       << ""
                                       << "" << -1 << "";
    }
    void entityKinds()
    {
        QFETCH(QString, object);
        QFETCH(QString, component);
        QFETCH(QString, deviceClass);
        QFETCH(QString, unit);
        QFETCH(int, precision);
        QFETCH(QString, category);

        const QMap<QString, Config> configs = byObject(fixtureDiscovery(true));
        QVERIFY(configs.contains(object));
        const Config &c = configs[object];
        QCOMPARE(c.component, component);
        const auto expectKey = [&c](const char *key, const QJsonValue &value) {
            if (value.isNull())
                QVERIFY2(!c.json.contains(key), key);
            else
                QCOMPARE(c.json[key], value);
        };
        expectKey("device_class", deviceClass.isEmpty() ? QJsonValue() : QJsonValue(deviceClass));
        expectKey("unit_of_measurement", unit.isEmpty() ? QJsonValue() : QJsonValue(unit));
        expectKey("suggested_display_precision", precision < 0 ? QJsonValue() : QJsonValue(precision));
        // A count that only grows: Home Assistant keeps its sum, and a drop as a new start.
        const QString stateClass = object == "cycle_count" ? "total_increasing" : "measurement";
        expectKey("state_class", precision < 0 ? QJsonValue() : QJsonValue(stateClass));
        expectKey("entity_category", category.isEmpty() ? QJsonValue() : QJsonValue(category));
    }

    void switchesCommandTheirMos()
    {
        const QMap<QString, Config> configs = byObject(fixtureDiscovery(true));
        for (const QString &object : {QStringLiteral("charge_mos"), QStringLiteral("discharge_mos")}) {
            const QJsonObject &c = configs[object].json;
            QCOMPARE(c["command_topic"].toString(), "ohmtrail/c0ffee000001/set/" + object);
            QCOMPARE(c["payload_on"].toString(), "ON");
            QCOMPARE(c["payload_off"].toString(), "OFF");
            QCOMPARE(c["state_on"].toString(), "ON");
            QCOMPARE(c["state_off"].toString(), "OFF");
        }
        QCOMPARE(configs["charge_mos"].json["name"].toString(), "Charge MOS");
        QCOMPARE(configs["discharge_mos"].json["name"].toString(), "Discharge MOS");
    }

    // Catches a template reading a field the state does not have (a typo, a field of the other record,
    // an index past the cells) or the wrong one of two similar fields.
    void templatesReadTheStatusJson()
    {
        const Records r = decode(packBlock());
        const QJsonObject state = stateJson(r);
        const QMap<QString, Config> configs = byObject(fixtureDiscovery(true));
        checkTemplatePaths(configs, state);

        // Templates that show one value as it is: the value each should give.
        const QList<std::pair<QString, double>> plain{
            {"voltage", 53.12},      {"current", -1.0},         {"soc", 87.5},     {"temperature_1", 30.0},
            {"temperature_4", 24.0}, {"mos_temperature", 30.0}, {"cell_min", 3.3}, {"cell_max", 3.325},
            {"cell_spread", 0.025},  {"cycle_count", 123},      {"cell_04", 3.3},  {"cell_10", 3.325},
            {"cell_16", 3.31},
        };
        static const QRegularExpression single(QStringLiteral("^\\{\\{ value_json\\.[^ ]+ \\}\\}$"));
        for (const auto &[object, expected] : plain) {
            const QString jinja = configs[object].json["value_template"].toString();
            QVERIFY2(single.match(jinja).hasMatch(), qPrintable(jinja));
            QCOMPARE(resolve(state, templatePaths(jinja).first()).toDouble(), expected);
        }

        // The switches pick their flag out of sysStatus by key.
        const QJsonArray flags = state["overview"]["sysStatus"].toArray();
        const auto flagActive = [&flags](const QString &key) -> std::optional<bool> {
            for (const QJsonValue &f : flags) {
                if (f["key"].toString() == key)
                    return f["active"].toBool();
            }
            return std::nullopt;
        };
        QVERIFY(configs["charge_mos"].json["value_template"].toString().contains("'CMOS_FLAG'"));
        QVERIFY(configs["discharge_mos"].json["value_template"].toString().contains("'DMOS_FLAG'"));
        QVERIFY(flagActive("CMOS_FLAG") == true);
        QVERIFY(flagActive("DMOS_FLAG") == false);
    }

    // The templates as Home Assistant's engine runs them: syntax, filters, precedence and the values
    // they give, on states decoded from status answers and on the bank's state.
    void templatesRenderInJinja()
    {
        struct PackCase
        {
            QString language;
            std::uint16_t level1, level2, level3, status;
            QString protection, chargeMos, dischargeMos;
        };
        const QList<PackCase> packCases{
            {"en", 0x0204, 0, 0x0004, 0x0011, "Sensor Disconnected", "ON", "OFF"},
            // Level 2 before level 1; bit 9 of level 2 is the short circuit.
            {"en", 0x0204, 0x0200, 0, 0x0002, "Short Circuit", "OFF", "ON"},
            {"en", 0x0204, 0, 0, 0x0003, "Cell OV", "ON", "ON"},
            // Home Assistant takes the payload "None" for no value: a pack that is well would be unknown.
            {"en", 0, 0, 0, 0, "Normal", "OFF", "OFF"},
            {"zh", 0x0001, 0, 0, 0, S::zh().totalOv, "OFF", "OFF"},
            {"zh", 0, 0, 0, 0, S::zh().protectionClear, "OFF", "OFF"},
        };
        QList<RenderCase> cases;
        QList<QStringList> optionsOf;
        for (const PackCase &p : packCases) {
            S::setLocale(p.language);
            const Records r = decode(withFlags(p.level1, p.level2, p.level3, p.status));
            const QMap<QString, Config> configs = byObject(packDiscovery(
                topics(), PackDescription::fromRecords(kPack, r.overview, r.detail), kVersion, true));
            cases << RenderCase{stateJson(r), templatesOf(configs)};
            QStringList options;
            for (const QJsonValue &o : configs["protection"].json["options"].toArray())
                options << o.toString();
            optionsOf << options;
        }
        S::setLocale("en");
        const QMap<QString, Config> bankConfigs = byObject(bankDiscovery(topics(), kVersion));
        const QDateTime time(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        const PackReading a{"aa", 0, 50, 100, 52, 1, {3.2, 3.3}};
        const PackReading b{"bb", 0, 60, 200, 53, 2, {3.25}};
        for (const BankFigures &bank :
             {computeBank({{"aa", a}, {"bb", b}}, 0), computeBank({{"cc", std::nullopt}}, 0)})
            cases << RenderCase{QJsonDocument::fromJson(bankStateJson(bank, time)).object(),
                                templatesOf(bankConfigs)};

        const auto results = renderInJinja(cases);
        if (!results)
            QSKIP("no Jinja2 (Debian: python3-jinja2)");
        QCOMPARE(results->size(), cases.size());
        for (qsizetype i = 0; i < cases.size(); ++i) {
            QCOMPARE(results->at(i).keys(), cases[i].templates.keys());
            for (auto it = results->at(i).cbegin(); it != results->at(i).cend(); ++it)
                QVERIFY2(!it.value().startsWith("ERROR"), qPrintable(it.key() + ": " + it.value()));
        }

        for (qsizetype i = 0; i < packCases.size(); ++i) {
            const QMap<QString, QString> &got = results->at(i);
            QCOMPARE(got["protection"], packCases[i].protection);
            QVERIFY(optionsOf[i].contains(got["protection"]));
            QCOMPARE(got["charge_mos"], packCases[i].chargeMos);
            QCOMPARE(got["discharge_mos"], packCases[i].dischargeMos);
        }
        // 53.12 V * -1 A; 280 Ah * 87.5 %; JSON writes 30.0 as 30.
        const QMap<QString, QString> &pack = results->first();
        QCOMPARE(pack["voltage"], "53.12");
        QCOMPARE(pack["current"], "-1");
        QCOMPARE(pack["power"], "-53.1");
        QCOMPARE(pack["remaining_capacity"], "245.0");
        QCOMPARE(pack["soc"], "87.5");
        QCOMPARE(pack["temperature_1"], "30");
        QCOMPARE(pack["cell_10"], "3.325");
        QCOMPARE(pack["cell_spread"], "0.025");

        // (50 * 100 + 60 * 200) / 300 = 56.666... -> 56.7 %.
        const QMap<QString, QString> &bank = results->at(packCases.size());
        QCOMPARE(bank["soc"], "56.7");
        QCOMPARE(bank["cell_min"], "3.2");
        QCOMPARE(QJsonDocument::fromJson(bank["cell_min attributes"].toUtf8()).object(),
                 (QJsonObject{{"pack", "aa"}, {"cell", 1}, {"voltage", 3.2}}));
        QCOMPARE(QJsonDocument::fromJson(bank["packs_counted attributes"].toUtf8()).object(),
                 (QJsonObject{{"packs", QJsonArray{"aa", "bb"}}, {"packsLeftOut", QJsonArray{}}}));
        // Nothing counted: Home Assistant shows "None" as unknown; attributes must stay a JSON object.
        const QMap<QString, QString> &empty = results->last();
        QCOMPARE(empty["soc"], "None");
        QCOMPARE(empty["voltage"], "None");
        QCOMPARE(empty["cell_max"], "None");
        QCOMPARE(empty["cell_max attributes"], "{}");
        QCOMPARE(empty["packs_counted"], "0");
    }

    void protectionOptionsCoverEveryDecodedText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Chinese") << "zh";
    }
    // Home Assistant refuses a state outside the options: every single name any level can decode to
    // must be there, in the language the state is published in (bit 9 means something else per level).
    void protectionOptionsCoverEveryDecodedText()
    {
        QFETCH(QString, language);
        S::setLocale(language);
        const QMap<QString, Config> configs = byObject(fixtureDiscovery(false));
        const QJsonObject &c = configs["protection"].json;
        QStringList options;
        for (const QJsonValue &o : c["options"].toArray())
            options << o.toString();
        QCOMPARE(options.first(), S::current().protectionClear);
        QVERIFY(!options.contains("None"));
        QCOMPARE(options.size(), QSet<QString>(options.cbegin(), options.cend()).size());

        for (const qsizetype offset :
             {StatusWords::kProtection1At, StatusWords::kProtection2At, StatusWords::kProtection3At}) {
            for (int bit = 0; bit < 16; ++bit) {
                const BmsDetail d = BmsParser::parseDetail(withProtection(offset, bit).data());
                for (const QString &text : {d.protLevel1(), d.protLevel2(), d.protLevel3()})
                    // A level without protection is left out by the template, which then gives the clear
                    // word.
                    QVERIFY2(text == S::current().none || options.contains(text),
                             qPrintable(QStringLiteral("%1 bit %2: %3").arg(offset).arg(bit).arg(text)));
            }
        }

        // Most severe level first; the state's "none" text as a Jinja literal, in the state's language.
        const QString jinja = c["value_template"].toString();
        const qsizetype l3 = jinja.indexOf("value_json.detail.protLevel3");
        const qsizetype l2 = jinja.indexOf("value_json.detail.protLevel2");
        const qsizetype l1 = jinja.indexOf("value_json.detail.protLevel1");
        QVERIFY(l3 >= 0 && l3 < l2 && l2 < l1);
        QVERIFY(jinja.contains(u'\'' + S::current().none + u'\''));
        QVERIFY(jinja.contains(u'\'' + S::current().protectionClear + u'\''));
        QVERIFY(jinja.contains("split(' | ')[0]"));
        checkTemplatePaths(configs, stateJson(decode(packBlock())));
    }

    void deviceName_data()
    {
        QTest::addColumn<QString>("boardName");
        QTest::addColumn<QString>("packSerial");
        QTest::addColumn<QString>("bmsSerial");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("serialNumber"); // empty: no key

        QTest::newRow("both serials") << "JK-B2A16S"
                                      << "PACK1"
                                      << "BMS20001"
                                      << "JK-B2A16S PACK1"
                                      << "BMS20001";
        QTest::newRow("empty") << "JK-B2A16S"
                               << ""
                               << ""
                               << "JK-B2A16S c0ffee000001"
                               << "";
        QTest::newRow("English N/A") << "JK-B2A16S"
                                     << "N/A"
                                     << "N/A"
                                     << "JK-B2A16S c0ffee000001"
                                     << "";
        QTest::newRow("Chinese N/A") << "JK-B2A16S"
                                     << "未获取"
                                     << "BMS20001"
                                     << "JK-B2A16S c0ffee000001"
                                     << "BMS20001";
        QTest::newRow("short answer") << "JK-B2A16S"
                                      << "--"
                                      << "--"
                                      << "JK-B2A16S c0ffee000001"
                                      << "";
        QTest::newRow("no board name") << " "
                                       << "PACK1"
                                       << "BMS20001"
                                       << "Battery pack PACK1"
                                       << "BMS20001";
    }
    void deviceName()
    {
        QFETCH(QString, boardName);
        QFETCH(QString, packSerial);
        QFETCH(QString, bmsSerial);
        QFETCH(QString, name);
        QFETCH(QString, serialNumber);

        const PackDescription pack{kPack, packSerial, bmsSerial, 4, 2, boardName};
        const QJsonObject device =
            QJsonDocument::fromJson(packDiscovery(topics(), pack, kVersion, false).first().payload)["device"]
                .toObject();
        QCOMPARE(device["name"].toString(), name);
        QCOMPARE(device["model"].toString(), "4S BMS");
        QCOMPARE(device.contains("serial_number"), !serialNumber.isEmpty());
        QCOMPARE(device["serial_number"].toString(), serialNumber);
        QVERIFY(!device.contains("sw_version"));
    }

    // What goes out again when a pack's description or the language changes: only what changed, and
    // an empty config (Home Assistant's removal) for each entity that is gone.
    void changesAnnounceAgainAndRemove()
    {
        const auto configs = [](int temperatures) {
            return packDiscovery(topics(), {kPack, "PACK1", "BMS20001", 4, temperatures, kBoardName},
                                 kVersion, false);
        };
        const auto described = [](const QList<MqttMessage> &messages) {
            QStringList out;
            for (const MqttMessage &m : messages)
                out << m.topic.section(u'/', 3, 3) + (m.payload.isEmpty() ? " removed" : "");
            return out;
        };
        const QList<MqttMessage> four = configs(4);
        QCOMPARE(described(discoveryChanges(four, four)), QStringList{});
        QCOMPARE(described(discoveryChanges({}, four)).size(), four.size());
        QCOMPARE(described(discoveryChanges(four, configs(2))),
                 (QStringList{"temperature_3 removed", "temperature_4 removed"}));
        QCOMPARE(described(discoveryChanges(four, configs(6))),
                 (QStringList{"temperature_5", "temperature_6"}));

        // The protection's options and its state word follow the language of the states.
        S::setLocale("zh");
        QCOMPARE(described(discoveryChanges(four, configs(4))), QStringList{"protection"});
    }

    void bankDevice()
    {
        const MqttTopics t = topics();
        const QList<MqttMessage> messages = bankDiscovery(t, kVersion);
        const QMap<QString, Config> configs = byObject(messages);
        QStringList objects;
        for (const MqttMessage &m : messages)
            objects << m.topic.section(u'/', 3, 3);
        QCOMPARE(objects, (QStringList{"soc", "current", "power", "voltage", "cell_min", "cell_max",
                                       "packs_counted"}));

        for (auto it = configs.cbegin(); it != configs.cend(); ++it) {
            const QJsonObject &c = it->json;
            // The bridge id may hold what an object id may not.
            QCOMPARE(it->node, "ohmtrail_bank_garage_pi_2");
            QCOMPARE(c["unique_id"].toString(), "ohmtrail_bank_garage_pi_2_" + it.key());
            const QJsonObject device = c["device"].toObject();
            QCOMPARE(device["identifiers"].toArray(), QJsonArray{"ohmtrail_bank_garage_pi_2"});
            // Home Assistant puts the device name in front of each entity's: the bridge id (by default
            // the host name) stays out of both.
            QCOMPARE(device["name"].toString(), "Battery bank");
            QVERIFY(!device.contains("sw_version"));
            QCOMPARE(c["origin"].toObject(), kOrigin);
            QCOMPARE(c["state_topic"].toString(), "ohmtrail/bank/garage pi.2/state");
            // Unavailable, not a bank of nothing, while no pack counts.
            QCOMPARE(c["availability"].toArray(),
                     (QJsonArray{QJsonObject{{"topic", "ohmtrail/bridge/garage pi.2/status"},
                                             {"payload_available", "online"},
                                             {"payload_not_available", "offline"}},
                                 QJsonObject{{"topic", "ohmtrail/bank/garage pi.2/availability"},
                                             {"payload_available", "online"},
                                             {"payload_not_available", "offline"}}}));
            QCOMPARE(c["availability_mode"].toString(), "all");
            QCOMPARE(c["state_class"].toString(), "measurement");
            QVERIFY(c.contains("suggested_display_precision"));
            QVERIFY(!c["name"].toString().startsWith("Battery bank"));
            QVERIFY(!c["name"].toString().contains("garage"));
            if (c.contains("json_attributes_topic"))
                QCOMPARE(c["json_attributes_topic"].toString(), c["state_topic"].toString());
        }
        QCOMPARE(configs["cell_min"].json["device_class"].toString(), "voltage");
        QCOMPARE(configs["cell_max"].json["unit_of_measurement"].toString(), "V");
        QCOMPARE(configs["cell_max"].json["suggested_display_precision"].toInt(), 3);
        QCOMPARE(configs["soc"].json["unit_of_measurement"].toString(), "%");
        QCOMPARE(configs["soc"].json["suggested_display_precision"],
                 byObject(fixtureDiscovery(false))["soc"].json["suggested_display_precision"]);
        QCOMPARE(configs["power"].json["unit_of_measurement"].toString(), "W");
        QVERIFY(!configs["packs_counted"].json.contains("unit_of_measurement"));
        QVERIFY(!configs["packs_counted"].json.contains("device_class"));

        PackReading a{"aa", 0, 50, 100, 52, 1, {3.2, 3.3}};
        PackReading b{"bb", 0, 60, 200, 53, 2, {3.25}};
        const BankFigures bank = computeBank({{"aa", a}, {"bb", b}, {"cc", std::nullopt}}, 0);
        const QJsonObject state =
            QJsonDocument::fromJson(bankStateJson(bank, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)))
                .object();
        checkTemplatePaths(configs, state);
        QVERIFY(
            configs["cell_min"].json["value_template"].toString().contains("value_json.lowestCell.voltage"));
        QVERIFY(
            configs["cell_max"].json["value_template"].toString().contains("value_json.highestCell.voltage"));
        QCOMPARE(configs["soc"].json["value_template"].toString(), "{{ value_json.soc }}");
        QCOMPARE(configs["voltage"].json["value_template"].toString(), "{{ value_json.voltage }}");
        QCOMPARE(configs["packs_counted"].json["value_template"].toString(), "{{ value_json.packsCounted }}");
    }
};

QTEST_GUILESS_MAIN(TestHaDiscovery)
#include "tst_ha_discovery.moc"
