/*
 * Publishes one AppState's board under a pack id taken from the linked device, else the bound one.
 * BMS answers drive onAnswer, which refreshes the reading, restarts a single-shot patience timer
 * whose timeout marks the pack unavailable, and publishes changed discovery and paced state. A
 * board change or link loss resets that state. MOS commands go through one SwitchPacing per
 * switch. Each calls sendMos when its switch may go, and sendMosCommand writes the register, then
 * reads the status back.
 */
#include "mqtt_pack_publisher.h"

#include "app_state.h"
#include "core/alarms/alarm_log.h"
#include "core/async/async.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/remote_commands.h"
#include "core/mqtt/ha_discovery.h"
#include "core/mqtt/mqtt_topics.h"
#include "core/mqtt/switch_pacing.h"
#include "core/output/bms_json.h"
#include "core/output/json_value.h"
#include "core/output/status_format.h"
#include "core/time/clock.h"
#include "link_monitor.h"
#include "mqtt_bridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

using namespace std::chrono_literals;

namespace {

// A linked board that has not answered for this long is not available: its values would be stale.
constexpr auto kAnswerPatience = 10s;
// As the remote-control card does: the status is read again once the board has switched.
constexpr auto kMosReadBackDelay = 500ms;

const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");

} // namespace

MqttPackPublisher::MqttPackPublisher(MqttBridge &bridge, AppState &state, AlarmLog *alarms)
    : QObject(&bridge), m_bridge(bridge), m_state(state), m_alarms(alarms),
      m_answerWatch(state.clock().createTimer(this))
{
    // Both pacings hold a switch while any write is in flight; the listener below frees them once
    // writes reach zero.
    const auto writing = [this] { return m_state.writesInFlightProvider().value() > 0; };
    m_chargePacing = new SwitchPacing(
        state.clock(), writing, [this](bool on) { sendMos(MosSwitch::Charge, on); }, this);
    m_dischargePacing = new SwitchPacing(
        state.clock(), writing, [this](bool on) { sendMos(MosSwitch::Discharge, on); }, this);
    m_state.writesInFlightProvider().listen(this, [this](int, int writes) {
        if (writes > 0)
            return;
        m_chargePacing->writeEnded();
        m_dischargePacing->writeEnded();
    });
    m_answerWatch->setSingleShot(true);
    // Restarted by every full answer; 10 s without one marks the pack offline.
    connect(m_answerWatch, &ClockTimer::timeout, this, [this] { setAvailable(false); });
    connect(&m_state.bmsProvider(), &BmsNotifier::stateChanged, this, &MqttPackPublisher::onAnswer);
    m_state.isConnectedProvider().listen(this, [this](bool, bool) { onLinkChanged(); });
    m_state.boundDeviceProvider().listen(this, [this](const auto &, const auto &) { followBoard(); });
    if (m_alarms) {
        connect(m_alarms, &AlarmLog::added, this, &MqttPackPublisher::publishAlarms);
        connect(m_alarms, &AlarmLog::closed, this, &MqttPackPublisher::publishAlarms);
    }
    // Run once here, so a board already linked or bound gets its id and availability published
    // from the start.
    followBoard();
}

void MqttPackPublisher::followBoard()
{
    const QString linked = m_state.bleNotifierProvider().deviceId();
    const std::optional<BoundDevice> bound = m_state.boundDeviceProvider().value();
    // The linked id wins: bound A with B linked gives B's pack.
    const QString id = !linked.isEmpty() ? linked : bound ? bound->id : QString();
    if (id.isEmpty())
        return; // keeps the board it had: the user let the link go, the board is still the one shown
    const QString pack = packIdFromDeviceId(id);
    if (pack == m_packId)
        return;
    // The previous pack is marked offline only if it was last published online.
    if (!m_packId.isEmpty() && m_available)
        m_bridge.publish(m_bridge.options().topics.packAvailability(m_packId), kOffline, true);
    m_packId = pack;
    m_available = false;
    // Cleared, so the next discovery goes out whole for the new pack.
    m_discoverySent.clear();
    m_reading.reset();
    m_pacing.reset();
    m_answerWatch->stop();
    publishAvailability();
    publishAlarms();
}

void MqttPackPublisher::onAnswer()
{
    const BmsLiveData &live = m_state.bmsProvider().state();
    // Half an answer neither publishes nor restarts the watch.
    if (!live.overview || !live.detail)
        return;
    // Run first, so the reading is filed under the board that answered.
    followBoard();
    if (m_packId.isEmpty())
        return;
    m_reading = PackReading::fromRecords(m_packId, m_state.clock().elapsedMs(), *live.detail);
    m_answerWatch->start(kAnswerPatience);
    setAvailable(true);
    publishDiscovery(false); // again when the counts, the board's name or the language changed
    publishState(false);
}

void MqttPackPublisher::onLinkChanged()
{
    followBoard();
    // Still linked: availability waits for answers or the watch.
    if (m_state.isConnectedProvider().value())
        return;
    m_answerWatch->stop();
    m_pacing.reset();
    setAvailable(false);
}

void MqttPackPublisher::setAvailable(bool available)
{
    // Only a change is published, so repeated answers do not resend the retained availability.
    if (available == m_available)
        return;
    m_available = available;
    publishAvailability();
}

void MqttPackPublisher::publishAvailability()
{
    if (!m_packId.isEmpty())
        m_bridge.publish(m_bridge.options().topics.packAvailability(m_packId),
                         m_available ? kOnline : kOffline, true);
}

void MqttPackPublisher::publishState(bool force)
{
    const BmsLiveData &live = m_state.bmsProvider().state();
    // Nothing goes out for an unavailable pack, so no state follows its offline.
    if (m_packId.isEmpty() || !m_available || !live.overview || !live.detail)
        return;
    if (force)
        m_pacing.reset();
    // What the board reported, without the time and the link's figures, which change with every answer.
    const QByteArray content = JsonValue(JsonObject{{"overview", overviewToJson(*live.overview)},
                                                    {"detail", detailToJson(*live.detail)}})
                                   .toCompactJson();
    if (!m_pacing.take(content, m_state.clock().elapsedMs()))
        return;
    QByteArray payload = formatStatus(StatusFormat::Json, *live.overview, *live.detail, m_state.clock().now(),
                                      m_state.linkMonitor().figures());
    // The formatted status ends in a newline that the payload leaves out.
    if (payload.endsWith('\n'))
        payload.chop(1);
    if (!m_bridge.publish(m_bridge.options().topics.packState(m_packId), payload, false))
        m_pacing.reset(); // not out: the next answer goes, changed or not
}

void MqttPackPublisher::publishAlarms()
{
    if (!m_alarms || m_packId.isEmpty())
        return;
    QJsonArray active;
    for (const AlarmEvent &event : m_alarms->active()) {
        // Alarms whose device maps to another pack id are left out.
        if (packIdFromDeviceId(event.device) == m_packId)
            active.append(alarmEventToJson(event));
    }
    // Retained, so an empty array clears alarms a subscriber saw earlier.
    m_bridge.publish(m_bridge.options().topics.packAlarms(m_packId),
                     QJsonDocument(active).toJson(QJsonDocument::Compact), true);
}

QString MqttPackPublisher::boardName() const
{
    const QString advertised = m_state.bleNotifierProvider().deviceName();
    // The advertised name is preferred over the bound device's stored name.
    if (!advertised.isEmpty())
        return advertised;
    const std::optional<BoundDevice> bound = m_state.boundDeviceProvider().value();
    return bound ? bound->name : QString();
}

void MqttPackPublisher::publishDiscovery(bool all)
{
    const BmsLiveData &live = m_state.bmsProvider().state();
    if (m_packId.isEmpty() || !live.overview || !live.detail)
        return;
    const MqttBridge::Options &options = m_bridge.options();
    const PackDescription pack =
        PackDescription::fromRecords(m_packId, *live.overview, *live.detail, boardName());
    QList<MqttMessage> next =
        packDiscovery(options.topics, pack, options.softwareVersion, options.allowCommands);
    // Entities that went away (fewer sensors) are removed also when everything goes out again.
    QList<MqttMessage> changes = discoveryChanges(m_discoverySent, next);
    if (all) {
        // Keeps only the removals (empty payloads), placed after the full set of configs; the
        // updates are already in next.
        changes.removeIf([](const MqttMessage &m) { return !m.payload.isEmpty(); });
        changes = next + changes;
    }
    bool sent = true;
    for (const MqttMessage &message : std::as_const(changes))
        sent = m_bridge.publish(message.topic, message.payload, message.retain) && sent;
    // Not out: all of it goes again with the next answer.
    m_discoverySent = sent ? std::move(next) : QList<MqttMessage>{};
}

void MqttPackPublisher::publishEverything()
{
    publishAvailability();
    publishAlarms();
    publishDiscovery(true);
    publishState(true);
}

void MqttPackPublisher::publishDiscoveryAndState()
{
    publishDiscovery(true);
    publishState(true);
}

void MqttPackPublisher::publishOffline()
{
    if (!m_packId.isEmpty())
        m_bridge.publish(m_bridge.options().topics.packAvailability(m_packId), kOffline, true);
}

QString MqttPackPublisher::describe(MosSwitch which, std::optional<bool> on) const
{
    const QString name = which == MosSwitch::Charge ? QStringLiteral("charge") : QStringLiteral("discharge");
    if (!on)
        return QStringLiteral("the %1 MOS of %2").arg(name, m_packId);
    return QStringLiteral("%1 MOS %2 for %3")
        .arg(name, *on ? QStringLiteral("on") : QStringLiteral("off"), m_packId);
}

SwitchPacing &MqttPackPublisher::pacing(MosSwitch which)
{
    return which == MosSwitch::Charge ? *m_chargePacing : *m_dischargePacing;
}

void MqttPackPublisher::switchMos(MosSwitch which, bool on)
{
    const QString key = m_packId + u'/' + mosSwitchName(which);
    if (!m_state.isConnectedProvider().value()) {
        // A held command is dropped, so it does not go out when the link returns.
        pacing(which).forget();
        m_bridge.noticeOnce(
            key + QStringLiteral("/unlinked"),
            describe(which, on) +
                QStringLiteral(" not sent: the board is not linked; send it again once it is"),
            QStringLiteral("%1 more command(s) for ") + describe(which) +
                QStringLiteral(" not sent: the board is not linked"));
        return;
    }
    // A true result ends here without a notice; false means the command waits and the notice below
    // says so.
    if (pacing(which).want(on))
        return;
    m_bridge.noticeOnce(
        key + QStringLiteral("/held"),
        describe(which, on) +
            QStringLiteral(" waits: a switch goes at most once a second, one write at a time; "
                           "the last command counts"),
        QStringLiteral("%1 more command(s) for ") + describe(which) +
            QStringLiteral(" came meanwhile; only the last one counts"));
}

void MqttPackPublisher::sendMos(MosSwitch which, bool on)
{
    // The pacing can call this later, after the link dropped; the command is then dropped with a
    // notice.
    if (!m_state.isConnectedProvider().value()) {
        emit m_bridge.notice(
            describe(which, on) +
            QStringLiteral(" not sent: the link to the board was lost; send it again once the "
                           "board is linked"));
        return;
    }
    const QList<RemoteCommand> &commands = remoteCommands();
    const std::uint16_t reg =
        which == MosSwitch::Charge ? CommandRegister::chargeMos : CommandRegister::dischargeMos;
    const auto command = std::find_if(commands.cbegin(), commands.cend(), [reg](const RemoteCommand &c) {
        return c.kind == RemoteCommand::Kind::MosSwitch && c.reg == reg;
    });
    emit m_bridge.notice(describe(which, on) + QStringLiteral(" sent"));
    m_state.reportUnawaited(sendMosCommand(reg, on ? 1 : 0, command->name));
}

QFuture<void> MqttPackPublisher::sendMosCommand(std::uint16_t reg, std::uint16_t value, QString name)
{
    // The coroutine can outlive the publisher; after each suspension the QPointer tells whether it
    // still exists.
    const QPointer<MqttPackPublisher> self(this);
    AppState &state = m_state;
    {
        // Scoped so the write counts as in flight only around the send, not during the read-back
        // delay.
        const WriteInFlight writing(state, PollingPause::RemoteCommand);
        co_await state.bleNotifierProvider().send(buildMosCmd(reg, value));
    }
    if (!self)
        co_return;
    state.noteCommandSent(name, value);
    // Cleared, so the state read back is published even if unchanged.
    m_pacing.reset();
    co_await state.clock().delay(kMosReadBackDelay);
    // Read back only if the publisher still exists and the board is still linked after the delay.
    if (self && state.isConnectedProvider().value())
        co_await state.bleNotifierProvider().send(buildReadBmsCmd());
}
