/*
 * Runs MQTT publishing for a list of pack publishers over one BrokerLink session. start() starts
 * the bank timer and the broker. Each sessionStarted publishes the retained bridge status,
 * subscribes, and has every pack and the bank send everything. Home Assistant's "online" arms a
 * one-shot resend, and command topics are routed to the pack whose id matches. stop() publishes
 * retained offline states while the session is still up, then ends it.
 */
#include "mqtt_bridge.h"

#include "core/log/printable_text.h"
#include "core/mqtt/bank_figures.h"
#include "core/mqtt/broker_link.h"
#include "core/mqtt/ha_discovery.h"
#include "core/mqtt/mqtt_commands.h"
#include "core/mqtt/notice_throttle.h"
#include "core/time/clock.h"
#include "mqtt_pack_publisher.h"

#include <QRandomGenerator>

using namespace std::chrono_literals;

namespace {

// The bank is recomputed each second; the availability check and StatePacing decide whether
// anything goes out.
constexpr auto kBankInterval = 1s;
// Home Assistant asks everyone at once when it starts; the answers spread over this span.
constexpr int kResendDelayMinMs = 1000;
// The delay is 1000 ms plus a random 0 to 1999 ms, e.g. 1000 + 1347 = 2347 ms.
constexpr int kResendDelaySpreadMs = 2000;

// Enough of a refused payload to recognise it in the log.
constexpr qsizetype kPayloadShown = 32;

} // namespace

MqttBridge::MqttBridge(BrokerLink &broker, Clock &clock, Options options, QObject *parent)
    : QObject(parent), m_broker(broker), m_clock(clock), m_options(std::move(options)),
      m_bankTimer(clock.createTimer(this)), m_resendTimer(clock.createTimer(this)),
      m_notices(new NoticeThrottle(
          clock, [this](const QString &text) { emit notice(text); }, this))
{
    // One resend per announcement; scheduleResend starts it only while it is idle.
    m_resendTimer->setSingleShot(true);
    connect(m_bankTimer, &ClockTimer::timeout, this, [this] { publishBank(false); });
    connect(m_resendTimer, &ClockTimer::timeout, this, [this] {
        for (MqttPackPublisher *pack : std::as_const(m_packs))
            pack->publishDiscoveryAndState();
        if (isBankShown()) {
            for (const MqttMessage &message : bankDiscovery(m_options.topics, m_options.softwareVersion))
                publish(message.topic, message.payload, message.retain);
            publishBank(true);
        }
    });
    connect(&m_broker, &BrokerLink::sessionStarted, this, &MqttBridge::onSessionStarted);
    connect(&m_broker.client(), &MqttClient::messageReceived, this, &MqttBridge::onMessage);
}

MqttBridge::~MqttBridge() = default;

void MqttBridge::addPack(AppState &state, AlarmLog *alarms)
{
    m_packs.append(new MqttPackPublisher(*this, state, alarms));
}

void MqttBridge::start()
{
    if (m_started)
        return;
    m_started = true;
    // The bank needs two packs or more, so packs must be added before start(); a pack added later
    // does not start the timer.
    if (isBankShown())
        m_bankTimer->start(kBankInterval);
    m_broker.start();
}

void MqttBridge::stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_bankTimer->stop();
    m_resendTimer->stop();
    for (MqttPackPublisher *pack : std::as_const(m_packs))
        pack->publishOffline();
    if (isBankShown())
        publish(m_options.topics.bankAvailability(), QByteArrayLiteral("offline"), true);
    // The availability belongs to the ending session; the next one republishes it.
    m_bankOnline.reset();
    // Sent after the packs' and the bank's offline, while publish still has a session to take it.
    publish(m_options.topics.bridgeStatus(), QByteArrayLiteral("offline"), true);
    m_broker.stop();
}

bool MqttBridge::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    // Nothing is queued without a session. Callers get false and reset their pacing so the next
    // attempt goes out.
    if (!m_broker.isConnected())
        return false;
    // Retained messages describe a state that lasts: worth the broker's acknowledgement.
    if (!m_broker.client().publish(topic, payload, retain, retain ? 1 : 0))
        return false;
    // Counts only messages the client accepted.
    ++m_published;
    return true;
}

void MqttBridge::onSessionStarted()
{
    MqttClient &client = m_broker.client();
    publish(m_options.topics.bridgeStatus(), QByteArrayLiteral("online"), true);
    client.subscribe(m_options.topics.homeAssistantStatus(), 1);
    if (m_options.allowCommands)
        client.subscribe(m_options.topics.packCommand(QStringLiteral("+"), QStringLiteral("+")), 1);
    for (MqttPackPublisher *pack : std::as_const(m_packs))
        pack->publishEverything();
    if (isBankShown()) {
        for (const MqttMessage &message : bankDiscovery(m_options.topics, m_options.softwareVersion))
            publish(message.topic, message.payload, message.retain);
        publishBank(true);
    }
}

void MqttBridge::noticeOnce(const QString &key, const QString &text, const QString &more)
{
    m_notices->notice(key, text, more);
}

void MqttBridge::onMessage(const QString &topic, const QByteArray &payload)
{
    if (topic == m_options.topics.homeAssistantStatus()) {
        // Trimmed, so a payload such as "online\n" also triggers the resend.
        if (payload.trimmed() == "online")
            scheduleResend();
        return;
    }
    if (!m_options.allowCommands)
        return;
    const MqttCommand command = judgeMqttCommand(m_options.topics, topic, payload);
    if (command.kind == MqttCommand::Kind::NotACommand)
        return;
    // Packs of other bridges under the same prefix are theirs to answer.
    const auto pack = std::find_if(m_packs.cbegin(), m_packs.cend(), [&](const MqttPackPublisher *p) {
        return !p->packId().isEmpty() && p->packId() == command.pack;
    });
    if (pack == m_packs.cend())
        return;
    if (command.kind == MqttCommand::Kind::BadPayload) {
        const QString shownTopic = printableText(topic);
        // The throttle key is per topic, so a flood of bad payloads on one topic gives one notice
        // per burst.
        noticeOnce(shownTopic + QStringLiteral("/payload"),
                   QStringLiteral("ignored '%1' on %2: it takes exactly %3 or %4")
                       .arg(printableBytes(payload.left(kPayloadShown)), shownTopic,
                            QString::fromLatin1(kSwitchPayloadOn), QString::fromLatin1(kSwitchPayloadOff)),
                   QStringLiteral("ignored %1 more payload(s) on ") + shownTopic +
                       QStringLiteral(" that were not exactly ON or OFF"));
        return;
    }
    (*pack)->switchMos(command.which, command.on);
}

void MqttBridge::scheduleResend()
{
    // Further announcements while a resend is pending do not push it later.
    if (m_resendTimer->isActive())
        return;
    const int delayMs = kResendDelayMinMs + int(QRandomGenerator::global()->bounded(kResendDelaySpreadMs));
    m_resendTimer->start(std::chrono::milliseconds(delayMs));
}

void MqttBridge::publishBank(bool force)
{
    if (!isBankShown())
        return;
    QList<std::pair<QString, std::optional<PackReading>>> packs;
    for (const MqttPackPublisher *pack : std::as_const(m_packs))
        packs.append({pack->packId(), pack->latestReading()});
    const BankFigures figures = computeBank(packs, m_clock.elapsedMs(), kStaleAfterMs);
    // The bank follows its packs: online while at least one counts.
    const bool online = !figures.packsCounted.isEmpty();
    // Sent when forced or on a change. After a failed publish m_bankOnline is nullopt, which
    // differs from both values, so the next tick tries again.
    if (force || m_bankOnline != online) {
        const bool sent = publish(m_options.topics.bankAvailability(),
                                  online ? QByteArrayLiteral("online") : QByteArrayLiteral("offline"), true);
        m_bankOnline = sent ? std::optional<bool>(online) : std::nullopt;
    }
    // Compared without the time, which differs every time.
    const QByteArray content = bankStateJson(figures, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    if (force)
        m_bankPacing.reset();
    // Nothing goes out when take refuses this content at this time.
    if (!m_bankPacing.take(content, m_clock.elapsedMs()))
        return;
    // A failed send clears the pacing, so the next tick sends even if unchanged.
    if (!publish(m_options.topics.bankState(), bankStateJson(figures, m_clock.now()), false))
        m_bankPacing.reset();
}
