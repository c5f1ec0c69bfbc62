// A message on the bridge's command topics: the topic (the bytes before the first NUL, which no topic
// holds) and the payload (the rest), judged as the bridge judges what its subscription brings. Only the
// exact payloads switch, only on a switch's own set topic, and the notice texts built from them hold no
// control character.
#include "core/log/printable_text.h"
#include "core/mqtt/mqtt_commands.h"
#include "fuzz_check.h"

#include <QByteArrayView>
#include <algorithm>

namespace {

bool printable(const QString &text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029;
    });
}

void judge(const MqttTopics &topics, const QString &topic, QByteArrayView payload)
{
    const MqttCommand command = judgeMqttCommand(topics, topic, payload);
    const bool exact =
        payload == QByteArrayView(kSwitchPayloadOn) || payload == QByteArrayView(kSwitchPayloadOff);
    // The topic alone decides whether it is a command topic; the payload, what the command is.
    const MqttCommand withOn = judgeMqttCommand(topics, topic, QByteArrayView(kSwitchPayloadOn));
    FUZZ_CHECK((command.kind == MqttCommand::Kind::NotACommand) ==
                   (withOn.kind == MqttCommand::Kind::NotACommand),
               topic);
    if (command.kind == MqttCommand::Kind::NotACommand)
        return;
    FUZZ_CHECK(topic == topics.packCommand(command.pack, mosSwitchName(command.which)), topic);
    FUZZ_CHECK(packIdFromDeviceId(command.pack) == command.pack, topic);
    FUZZ_CHECK((command.kind == MqttCommand::Kind::Switch) == exact, topic);
    if (command.kind == MqttCommand::Kind::Switch)
        FUZZ_CHECK(command.on == (payload == QByteArrayView(kSwitchPayloadOn)), topic);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const QByteArrayView topicBytes = split < 0 ? input : input.first(split);
    const QByteArrayView payload = split < 0 ? QByteArrayView() : input.sliced(split + 1);
    const QString topic = QString::fromUtf8(topicBytes);

    MqttTopics topics;
    topics.bridgeId = QStringLiteral("garage");
    judge(topics, topic, payload);
    topics.prefix = QStringLiteral("home/batteries");
    judge(topics, topic, payload);

    // What a refused payload's notice shows of the message.
    FUZZ_CHECK(printable(printableBytes(payload)));
    FUZZ_CHECK(printable(printableText(topic)));
    return 0;
}
