/*
 * Builds the Home Assistant MQTT discovery configs for one pack device and for the bank device,
 * and works out which configs to publish when a device's set changes. packDiscovery and
 * bankDiscovery each fill an HaDevice (node id, device block, origin, availability topics, state
 * topic) and a list of HaEntity. configMessages then passes each entity through entityConfig into
 * a compact JSON message on its discovery topic, not retained. discoveryChanges compares a
 * device's previously sent list with the next one by topic, so only changed, new or removed
 * entities reach the broker.
 */
#include "ha_discovery.h"

#include "core/l10n/strings.h"
#include "core/models/bms_detail.h"
#include "core/models/bms_overview.h"
#include "core/mqtt/mqtt_commands.h"
#include "core/parser/bms_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>

namespace {

// Payloads that every availability entry of every entity names as available and not available.
const QString kOnline = QStringLiteral("online");
const QString kOffline = QStringLiteral("offline");
// A pack's and the bank's state of charge alike: the board reports it to 0.01 %, the bank to 0.1 %.
constexpr int kSocPrecision = 1;
const QString kSupportUrl = QStringLiteral("https://github.com/ohmtrail/ohmtrail");

// One entity as Home Assistant is told of it.
struct HaEntity
{
    // Becomes the component level of the discovery topic; only mosSwitch sets anything else
    // ("switch").
    QString component = QStringLiteral("sensor");
    // Joined to the device node for unique_id, and used as the object level of the discovery
    // topic, so it must be unique within a device.
    QString object;
    QString name;
    QString valueTemplate;
    QString deviceClass;          // empty: none
    QString unit;                 // empty: none
    std::optional<int> precision; // numeric sensors only: they also get a state_class
    // Written only when precision is set; the cycle count entity overrides it with
    // "total_increasing".
    QString stateClass = QStringLiteral("measurement");
    QString entityCategory; // empty: none
    // Inserted after every other key in entityConfig, so a key here replaces one set earlier.
    QJsonObject extra;      // component-specific keys
};

// What the entities of one device share.
struct HaDevice
{
    // Starts every unique_id and forms the node level of every discovery topic of the device.
    QString node;
    // Copied whole into each entity's "device" key; the shared identifiers group the entities
    // under one device.
    QJsonObject block;
    QJsonObject origin;
    // With availability_mode "all", an entity is available only while every one of these topics
    // reads kOnline.
    QStringList availabilityTopics;
    QString stateTopic;
};

// Setting precision is what makes entityConfig add state_class and suggested_display_precision;
// the component stays "sensor".
HaEntity numericSensor(QString object, QString name, QString deviceClass, QString unit, int precision,
                       QString valueTemplate)
{
    HaEntity e;
    e.object = std::move(object);
    e.name = std::move(name);
    e.deviceClass = std::move(deviceClass);
    e.unit = std::move(unit);
    e.precision = precision;
    e.valueTemplate = std::move(valueTemplate);
    return e;
}

// Example: "detail.soc" gives "{{ value_json.detail.soc }}"; the path is inserted unescaped.
QString stateValue(const QString &path)
{
    return QStringLiteral("{{ value_json.%1 }}").arg(path);
}

// A text as a Jinja string literal.
QString jinjaString(QString text)
{
    // Backslashes are doubled before quotes are escaped, so the backslash added before a quote is
    // not doubled again. Example: it's gives 'it\'s'.
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + text + u'\'';
}

// Home Assistant's object ids and node ids allow [a-zA-Z0-9_-] only.
QString haSafe(const QString &text)
{
    // Each disallowed UTF-16 unit becomes '_', so the length stays the same: "my.host" gives
    // "my_host". Different texts can map to the same result.
    QString safe = text;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!allowed)
            c = u'_';
    }
    return safe;
}

// Serials the decoder writes when it has none.
bool isMissingSerial(const QString &serial)
{
    // Both the English and the Chinese not-available texts are matched, whichever language
    // produced the serial.
    const QString trimmed = serial.trimmed();
    return trimmed.isEmpty() || trimmed == QStringLiteral("--") || trimmed == S::en().notAvailable ||
           trimmed == S::zh().notAvailable;
}

QJsonObject entityConfig(const HaDevice &device, const HaEntity &e)
{
    // Example: node "x_abc" and object "soc" give the unique_id "x_abc_soc". Nodes differ per
    // device, so ids from different devices do not collide.
    const QString id = device.node + u'_' + e.object;
    QJsonObject config{
        {QStringLiteral("name"), e.name},
        {QStringLiteral("unique_id"), id},
        {QStringLiteral("device"), device.block},
        {QStringLiteral("origin"), device.origin},
        {QStringLiteral("state_topic"), device.stateTopic},
        {QStringLiteral("value_template"), e.valueTemplate},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
    };
    // One entry per availability topic, in the device's order.
    QJsonArray availability;
    for (const QString &topic : device.availabilityTopics) {
        availability.append(QJsonObject{{QStringLiteral("topic"), topic},
                                        {QStringLiteral("payload_available"), kOnline},
                                        {QStringLiteral("payload_not_available"), kOffline}});
    }
    config.insert(QStringLiteral("availability"), availability);
    // The optional keys are left out entirely when their field is empty, instead of being sent as
    // empty strings.
    if (!e.deviceClass.isEmpty())
        config.insert(QStringLiteral("device_class"), e.deviceClass);
    if (!e.unit.isEmpty())
        config.insert(QStringLiteral("unit_of_measurement"), e.unit);
    if (e.precision) {
        config.insert(QStringLiteral("state_class"), e.stateClass);
        config.insert(QStringLiteral("suggested_display_precision"), *e.precision);
    }
    if (!e.entityCategory.isEmpty())
        config.insert(QStringLiteral("entity_category"), e.entityCategory);
    // Component-specific keys such as command_topic or options go in last.
    for (auto it = e.extra.begin(); it != e.extra.end(); ++it)
        config.insert(it.key(), it.value());
    return config;
}

// One message per entity, in list order, each with retain false.
QList<MqttMessage> configMessages(const MqttTopics &topics, const HaDevice &device,
                                  const QList<HaEntity> &entities)
{
    QList<MqttMessage> messages;
    messages.reserve(entities.size());
    for (const HaEntity &e : entities) {
        messages.append({topics.discoveryConfig(e.component, device.node, e.object),
                         QJsonDocument(entityConfig(device, e)).toJson(QJsonDocument::Compact), false});
    }
    return messages;
}

// The first protection of the most severe level that has any, else the "clear" word: one of
// protectionOptions(). The state's "none" text would not do: Home Assistant reads the payload "None"
// as no value and shows the entity as unknown exactly when all is well.
QString protectionTemplate()
{
    // Built from S::current(), so the words must match those in the state that the pack's state
    // topic carries. Levels are listed from 3 down to 1, levels equal to the "none" text are
    // dropped, and only the text before the first " | " of the first level left is shown. Example:
    // level 3 "none" and level 2 "A | B" give "A"; all three "none" give the clear word.
    const S &s = S::current();
    return QStringLiteral("{% set raised = [value_json.detail.protLevel3, value_json.detail.protLevel2, "
                          "value_json.detail.protLevel1] | reject('equalto', %1) | list %}"
                          "{{ raised[0].split(' | ')[0] if raised else %2 }}")
        .arg(jinjaString(s.none), jinjaString(s.protectionClear));
}

QStringList protectionOptions()
{
    QStringList options = BmsParser::protectionTexts();
    // The enum entity's options list the same words the template can output, with the clear word
    // in place of "none".
    options.replace(options.indexOf(S::current().none), S::current().protectionClear);
    return options;
}

// The same origin block goes on every config of both devices.
QJsonObject originBlock(const QString &softwareVersion)
{
    return QJsonObject{{QStringLiteral("name"), QStringLiteral("Ohmtrail")},
                       {QStringLiteral("sw_version"), softwareVersion},
                       {QStringLiteral("support_url"), kSupportUrl}};
}

// Reads ON while the overview's sysStatus holds an active entry whose key is flagKey. Commands go
// to the pack's command topic with kSwitchPayloadOn and kSwitchPayloadOff, the exact payloads that
// judgeMqttCommand accepts.
HaEntity mosSwitch(const MqttTopics &topics, const QString &pack, const QString &object, const QString &name,
                   const QString &flagKey)
{
    HaEntity e;
    e.component = QStringLiteral("switch");
    e.object = object;
    e.name = name;
    e.valueTemplate =
        QStringLiteral("{{ 'ON' if value_json.overview.sysStatus | selectattr('key', 'equalto', "
                       "'%1') | selectattr('active') | list else 'OFF' }}")
            .arg(flagKey);
    e.extra = QJsonObject{
        {QStringLiteral("command_topic"), topics.packCommand(pack, object)},
        {QStringLiteral("payload_on"), QString::fromLatin1(kSwitchPayloadOn)},
        {QStringLiteral("payload_off"), QString::fromLatin1(kSwitchPayloadOff)},
        {QStringLiteral("state_on"), QStringLiteral("ON")},
        {QStringLiteral("state_off"), QStringLiteral("OFF")},
    };
    return e;
}

} // namespace

// cellCount is the number of voltages in the detail record. Every entity template indexes into
// values this count covers.
PackDescription PackDescription::fromRecords(const QString &packId, const BmsOverview &overview,
                                             const BmsDetail &detail, const QString &boardName)
{
    PackDescription pack;
    pack.packId = packId;
    pack.boardName = boardName;
    pack.packSerial = overview.packSn();
    pack.bmsSerial = overview.bmsSn();
    pack.cellCount = int(detail.cellVoltages().size());
    // The answer always has eight slots; only the board's own sensors hold readings.
    pack.temperatureCount = int(std::clamp<qsizetype>(detail.tempCount(), 0, detail.temperatures().size()));
    return pack;
}

// One sensor per reading, one per temperature and one per cell, plus the protection enum and, when
// allowed, the two MOS switches. All of them share the pack's state topic.
QList<MqttMessage> packDiscovery(const MqttTopics &topics, const PackDescription &pack,
                                 const QString &softwareVersion, bool allowCommands)
{
    const QString volt = QStringLiteral("voltage");
    const QString temperature = QStringLiteral("temperature");
    const QString V = QStringLiteral("V");
    const QString celsius = QStringLiteral("°C");

    HaDevice device;
    // Example: with an empty board name and a missing pack serial, pack id "abc123" gives the
    // device name "Battery pack abc123". A 16-cell pack gets the model "16S BMS".
    device.node = QStringLiteral("ohmtrail_") + pack.packId;
    device.block = QJsonObject{
        {QStringLiteral("identifiers"), QJsonArray{device.node}},
        {QStringLiteral("name"),
         (pack.boardName.trimmed().isEmpty() ? QStringLiteral("Battery pack") : pack.boardName.trimmed()) +
             u' ' + (isMissingSerial(pack.packSerial) ? pack.packId : pack.packSerial)},
        {QStringLiteral("model"),
         pack.cellCount > 0 ? QStringLiteral("%1S BMS").arg(pack.cellCount) : QStringLiteral("BMS")},
    };
    device.origin = originBlock(softwareVersion);
    // serial_number is added only when the BMS serial is a real one.
    if (!isMissingSerial(pack.bmsSerial))
        device.block.insert(QStringLiteral("serial_number"), pack.bmsSerial);
    // Entities go unavailable when either the bridge or this pack reports offline.
    device.availabilityTopics = {topics.bridgeStatus(), topics.packAvailability(pack.packId)};
    device.stateTopic = topics.packState(pack.packId);

    // Power and remaining capacity are computed in Home Assistant from other fields of the state:
    // voltage times current, and capacity times soc / 100.
    QList<HaEntity> entities{
        numericSensor(QStringLiteral("voltage"), QStringLiteral("Voltage"), volt, V, 2,
                      stateValue(QStringLiteral("detail.totalVoltage"))),
        numericSensor(QStringLiteral("current"), QStringLiteral("Current"), QStringLiteral("current"),
                      QStringLiteral("A"), 2, stateValue(QStringLiteral("detail.totalCurrent"))),
        numericSensor(QStringLiteral("power"), QStringLiteral("Power"), QStringLiteral("power"),
                      QStringLiteral("W"), 0,
                      QStringLiteral("{{ (value_json.detail.totalVoltage * value_json.detail.totalCurrent) "
                                     "| round(1) }}")),
        numericSensor(QStringLiteral("soc"), QStringLiteral("State of charge"), QStringLiteral("battery"),
                      QStringLiteral("%"), kSocPrecision, stateValue(QStringLiteral("detail.soc"))),
        numericSensor(QStringLiteral("remaining_capacity"), QStringLiteral("Remaining capacity"), {},
                      QStringLiteral("Ah"), 1,
                      QStringLiteral("{{ (value_json.detail.capacity * value_json.detail.soc / 100) "
                                     "| round(2) }}")),
    };
    // Entity names count from 1 and array indices from 0: "Temperature 1" reads temperatures[0].
    for (int i = 1; i <= pack.temperatureCount; ++i) {
        entities.append(numericSensor(QStringLiteral("temperature_%1").arg(i),
                                      QStringLiteral("Temperature %1").arg(i), temperature, celsius, 1,
                                      stateValue(QStringLiteral("detail.temperatures[%1]").arg(i - 1))));
    }
    entities << numericSensor(QStringLiteral("mos_temperature"), QStringLiteral("MOS temperature"),
                              temperature, celsius, 1, stateValue(QStringLiteral("overview.mosTemp")))
             << numericSensor(QStringLiteral("cell_min"), QStringLiteral("Lowest cell"), volt, V, 3,
                              stateValue(QStringLiteral("overview.minCellVoltage")))
             << numericSensor(QStringLiteral("cell_max"), QStringLiteral("Highest cell"), volt, V, 3,
                              stateValue(QStringLiteral("overview.maxCellVoltage")))
             << numericSensor(QStringLiteral("cell_spread"), QStringLiteral("Cell spread"), volt, V, 3,
                              stateValue(QStringLiteral("overview.maxVoltageDiff")))
             << numericSensor(QStringLiteral("cycle_count"), QStringLiteral("Cycle count"), {}, {}, 0,
                              stateValue(QStringLiteral("detail.cycleCount")));
    // last() here is cycle_count, so adding entities to this chain after it would move
    // total_increasing onto the wrong entity.
    entities.last().stateClass = QStringLiteral("total_increasing");

    // No precision is set, so the protection enum gets no state_class or unit.
    HaEntity protection;
    protection.object = QStringLiteral("protection");
    protection.name = QStringLiteral("Protection");
    protection.deviceClass = QStringLiteral("enum");
    protection.valueTemplate = protectionTemplate();
    protection.extra.insert(QStringLiteral("options"), QJsonArray::fromStringList(protectionOptions()));
    entities << protection;

    for (int i = 1; i <= pack.cellCount; ++i) {
        // Numbers are zero-padded to two digits so entities sort in order: cell 3 becomes
        // "cell_03" and reads cellVoltages[2].
        HaEntity cell = numericSensor(QStringLiteral("cell_%1").arg(i, 2, 10, QChar(u'0')),
                                      QStringLiteral("Cell %1").arg(i, 2, 10, QChar(u'0')), volt, V, 3,
                                      stateValue(QStringLiteral("detail.cellVoltages[%1]").arg(i - 1)));
        cell.entityCategory = QStringLiteral("diagnostic");
        entities << cell;
    }

    // Without allowCommands no command topics are announced. Passed through discoveryChanges, this
    // removes switches that were sent earlier.
    if (allowCommands) {
        entities << mosSwitch(topics, pack.packId, QStringLiteral("charge_mos"), QStringLiteral("Charge MOS"),
                              QStringLiteral("CMOS_FLAG"))
                 << mosSwitch(topics, pack.packId, QStringLiteral("discharge_mos"),
                              QStringLiteral("Discharge MOS"), QStringLiteral("DMOS_FLAG"));
    }
    return configMessages(topics, device, entities);
}

// Seven entities on the bank state topic. The node takes the bridge id through haSafe, because a
// valid topic level may hold characters that object ids do not allow.
QList<MqttMessage> bankDiscovery(const MqttTopics &topics, const QString &softwareVersion)
{
    const QString volt = QStringLiteral("voltage");
    const QString V = QStringLiteral("V");

    HaDevice device;
    device.node = QStringLiteral("ohmtrail_bank_") + haSafe(topics.bridgeId);
    device.block = QJsonObject{
        {QStringLiteral("identifiers"), QJsonArray{device.node}},
        // The bridge id is often the host name; Home Assistant puts the device name in front of every
        // entity's name, so it stays out of it.
        {QStringLiteral("name"), QStringLiteral("Battery bank")},
        {QStringLiteral("model"), QStringLiteral("Bank of battery packs")},
    };
    device.origin = originBlock(softwareVersion);
    // Bank entities go unavailable when the bridge or the bank availability topic reports offline.
    device.availabilityTopics = {topics.bridgeStatus(), topics.bankAvailability()};
    device.stateTopic = topics.bankState();

    // An absent figure is null in the state; Jinja renders it "None", which Home Assistant shows as unknown.
    const auto cell = [&](const QString &object, const QString &name, const QString &key) {
        HaEntity e =
            numericSensor(object, name, volt, V, 3,
                          QStringLiteral("{{ value_json.%1.voltage if value_json.%1 else None }}").arg(key));
        e.extra = QJsonObject{
            {QStringLiteral("json_attributes_topic"), device.stateTopic},
            {QStringLiteral("json_attributes_template"),
             QStringLiteral("{{ (value_json.%1 or {}) | tojson }}").arg(key)},
        };
        return e;
    };
    // Carries the lists of included and left-out packs as attributes, read from the same bank
    // state topic.
    HaEntity counted = numericSensor(QStringLiteral("packs_counted"), QStringLiteral("Packs counted"), {}, {},
                                     0, stateValue(QStringLiteral("packsCounted")));
    counted.extra = QJsonObject{
        {QStringLiteral("json_attributes_topic"), device.stateTopic},
        {QStringLiteral("json_attributes_template"),
         QStringLiteral(
             "{{ {'packs': value_json.packs, 'packsLeftOut': value_json.packsLeftOut} | tojson }}")},
    };

    // List order is the order of the config messages.
    const QList<HaEntity> entities{
        numericSensor(QStringLiteral("soc"), QStringLiteral("State of charge"), QStringLiteral("battery"),
                      QStringLiteral("%"), kSocPrecision, stateValue(QStringLiteral("soc"))),
        numericSensor(QStringLiteral("current"), QStringLiteral("Current"), QStringLiteral("current"),
                      QStringLiteral("A"), 2, stateValue(QStringLiteral("current"))),
        numericSensor(QStringLiteral("power"), QStringLiteral("Power"), QStringLiteral("power"),
                      QStringLiteral("W"), 0, stateValue(QStringLiteral("power"))),
        numericSensor(QStringLiteral("voltage"), QStringLiteral("Mean voltage"), volt, V, 2,
                      stateValue(QStringLiteral("voltage"))),
        cell(QStringLiteral("cell_min"), QStringLiteral("Lowest cell"), QStringLiteral("lowestCell")),
        cell(QStringLiteral("cell_max"), QStringLiteral("Highest cell"), QStringLiteral("highestCell")),
        counted,
    };
    return configMessages(topics, device, entities);
}

// Entries are matched by topic only, the first match in `sent` counting. Example: sent {a: x, b:
// y} and next {a: x2, c: z} give [a: x2, c: z, b: empty]; an unchanged a would be left out.
// Changes come first, removals after.
QList<MqttMessage> discoveryChanges(const QList<MqttMessage> &sent, const QList<MqttMessage> &next)
{
    QList<MqttMessage> changes;
    for (const MqttMessage &message : next) {
        const auto before = std::find_if(sent.cbegin(), sent.cend(),
                                         [&](const MqttMessage &m) { return m.topic == message.topic; });
        if (before == sent.cend() || before->payload != message.payload)
            changes.append(message);
    }
    for (const MqttMessage &message : sent) {
        const bool kept = std::any_of(next.cbegin(), next.cend(),
                                      [&](const MqttMessage &m) { return m.topic == message.topic; });
        if (!kept)
            changes.append({message.topic, QByteArray(), false});
    }
    return changes;
}
