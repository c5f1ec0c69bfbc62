#pragma once

#include "core/mqtt/mqtt_topics.h"

#include <QByteArrayView>
#include <QString>

// The payloads Home Assistant's discovery announces for the MOS switches (payload_on, payload_off). A
// command is exactly one of them: no other case, no blanks, no line end.
inline constexpr char kSwitchPayloadOn[] = "ON";
inline constexpr char kSwitchPayloadOff[] = "OFF";

enum class MosSwitch { Charge, Discharge };

// The switch's name in topics and discovery: "charge_mos", "discharge_mos".
QString mosSwitchName(MosSwitch which);

// What a message on the command topics asks for.
struct MqttCommand
{
    enum class Kind {
        NotACommand, // another topic, or a set topic of no switch this program knows: ignored in silence
        BadPayload,  // a switch's set topic with a payload that is neither ON nor OFF: refused, and said
        Switch,      // switch `which` of `pack` on or off
    };
    Kind kind = Kind::NotACommand;
    QString pack;
    MosSwitch which = MosSwitch::Charge;
    bool on = false;
};

// Judges one message that arrived on `topic` with `payload`, for the topics of `topics`: a command
// lives at <prefix>/<pack>/set/<charge_mos|discharge_mos>, with <pack> a pack id as packIdFromDeviceId
// makes them. Whose pack it is, is for the caller to say.
MqttCommand judgeMqttCommand(const MqttTopics &topics, const QString &topic, QByteArrayView payload);
