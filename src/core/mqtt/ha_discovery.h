#pragma once

#include "core/mqtt/mqtt_topics.h"

#include <QByteArray>
#include <QList>
#include <QString>

class BmsDetail;
class BmsOverview;

struct MqttMessage
{
    QString topic;
    QByteArray payload;
    bool retain = false;
};

// What the discovery needs to know of one pack, taken from its latest status records.
struct PackDescription
{
    QString packId;           // packIdFromDeviceId(...)
    QString packSerial;       // BmsOverview::packSn()
    QString bmsSerial;        // BmsOverview::bmsSn()
    int cellCount = 0;        // cells in the answer: one entity each
    int temperatureCount = 0; // the board's own sensors (tempCount), as the detail page numbers them
    QString boardName;        // the name the board advertises; the device is named by it
    // The counts are those of the values the state carries (cellVoltages, temperatures), so that every
    // entity's template points at a value that is there.
    static PackDescription fromRecords(const QString &packId, const BmsOverview &overview,
                                       const BmsDetail &detail, const QString &boardName = {});
};

// Home Assistant MQTT discovery for the bridge's devices: one config message per entity, on
// <discoveryPrefix>/<component>/<node>/<object>/config, compact JSON, not retained (the bridge sends them
// again on every connection and whenever Home Assistant announces itself online). Entity names leave the
// device name out; Home Assistant puts it in front.
//
// A pack's entities read the pack's state topic, which carries what `ohmtrail-cli status --json` prints;
// they are available while both the bridge and the pack are. softwareVersion: the application's version,
// e.g. "0.1.0", in each config's origin block (the device's own sw_version would read as the board's
// firmware). With allowCommands, the charge and discharge MOS are switches commanded on
// topics.packCommand(pack, "charge_mos" / "discharge_mos") with "ON" / "OFF".
QList<MqttMessage> packDiscovery(const MqttTopics &topics, const PackDescription &pack,
                                 const QString &softwareVersion, bool allowCommands);

// The bank device's configs, reading topics.bankState() (bankStateJson), available while the bridge is
// and topics.bankAvailability() says online (at least one pack counted).
QList<MqttMessage> bankDiscovery(const MqttTopics &topics, const QString &softwareVersion);

// What goes to the broker when a device's configs change from `sent` to `next`: the configs that
// changed or are new, and an empty config for each entity that is gone (Home Assistant then removes it).
QList<MqttMessage> discoveryChanges(const QList<MqttMessage> &sent, const QList<MqttMessage> &next);
