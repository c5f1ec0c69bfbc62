/*
 * Turns a message received on a command topic into an MqttCommand. The topic must be
 * <prefix>/<pack>/set/<switch>; the payload then decides between Switch and BadPayload. Anything
 * else comes back as NotACommand.
 */
#include "mqtt_commands.h"

namespace {

const QString kSetLevel = QStringLiteral("set");

// Accepts the same alphabet that packIdFromDeviceId produces, [0-9a-z]; an empty level is refused.
bool isPackId(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return true;
}

} // namespace

QString mosSwitchName(MosSwitch which)
{
    return which == MosSwitch::Charge ? QStringLiteral("charge_mos") : QStringLiteral("discharge_mos");
}

MqttCommand judgeMqttCommand(const MqttTopics &topics, const QString &topic, QByteArrayView payload)
{
    MqttCommand command;
    // The prefix may span several levels, so it is matched whole, slash included.
    const QString head = topics.prefix + u'/';
    if (!topic.startsWith(head))
        return command;
    // What follows the prefix: exactly <pack>/set/<switch>.
    const QStringView rest = QStringView(topic).mid(head.size());
    const qsizetype firstSlash = rest.indexOf(u'/');
    if (firstSlash < 0)
        return command;
    const QStringView pack = rest.left(firstSlash);
    const QStringView afterPack = rest.mid(firstSlash + 1);
    const qsizetype secondSlash = afterPack.indexOf(u'/');
    // The name after "set/" must match exactly, so "charge_mos/x" is no command.
    if (secondSlash < 0 || afterPack.left(secondSlash) != kSetLevel || !isPackId(pack))
        return command;
    const QStringView name = afterPack.mid(secondSlash + 1);
    if (name == mosSwitchName(MosSwitch::Charge))
        command.which = MosSwitch::Charge;
    else if (name == mosSwitchName(MosSwitch::Discharge))
        command.which = MosSwitch::Discharge;
    else
        return command;
    // The pack and switch are filled before the payload is checked, so a BadPayload result still
    // says which switch was meant.
    command.pack = pack.toString();
    if (payload == QByteArrayView(kSwitchPayloadOn)) {
        command.kind = MqttCommand::Kind::Switch;
        command.on = true;
    } else if (payload == QByteArrayView(kSwitchPayloadOff)) {
        command.kind = MqttCommand::Kind::Switch;
        command.on = false;
    } else {
        command.kind = MqttCommand::Kind::BadPayload;
    }
    return command;
}
