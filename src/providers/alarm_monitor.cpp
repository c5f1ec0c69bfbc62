/*
 * Feeds the alarm engine from the state's cells and turns what it returns into log entries.
 * start() listens to the data stream, the connection flag, the user-disconnect flag and the
 * polling pauses, and hands each to the engine with the clock's monotonic time. After each input
 * the single-shot deadline timer is armed again from the engine's next deadline. deliver() stamps
 * events with wall time for the log and the recorder.
 */
#include "alarm_monitor.h"

#include "app_state.h"
#include "core/alarms/alarm_log.h"
#include "core/modbus/modbus_cmd.h"
#include "core/parser/bms_parser.h"
#include "core/time/clock.h"
#include "history_recorder.h"
#include "parameter_reader.h"
#include "state_registry.h"

AlarmMonitor::AlarmMonitor(AppState &state, AlarmLog &log, AlarmSettings settings, QObject *parent)
    : QObject(parent), m_state(state), m_log(log), m_engine(std::move(settings)),
      m_deadline(state.clock().createTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &ClockTimer::timeout, this, &AlarmMonitor::onDeadline);
}

void AlarmMonitor::start()
{
    // A second call would add a second set of listeners.
    if (m_started)
        return;
    m_started = true;
    m_state.dataStreamProvider().listen(this, [this](const auto &, const AsyncValue<QByteArray> &event) {
        if (event.hasValue())
            onFrame(event.data);
    });
    m_state.isConnectedProvider().listen(this, [this](bool, bool up) { onLinkChanged(up); });
    // Set before a disconnect by the user, whose link-down says so; with the link down already, that is
    // all there is to tell.
    m_state.manualDisconnectProvider().listen(this, [this](bool, bool byUser) {
        if (!byUser || m_state.isConnectedProvider().value())
            return;
        if (m_engine.onUserLetGo())
            closeLinkLost();
        armDeadline();
    });
    m_state.pollingPausesProvider().listen(this, [this](const auto &, const QList<PollingPause> &pauses) {
        m_engine.setPolling(elapsedMs(), pauses.isEmpty());
        armDeadline();
    });
    // Gives the engine the pauses as they stand now, without waiting for the first change.
    m_engine.setPolling(elapsedMs(), m_state.pollingPausesProvider().value().isEmpty());
    if (m_state.isConnectedProvider().value())
        onLinkChanged(true);
}

qint64 AlarmMonitor::elapsedMs() const
{
    return m_state.clock().elapsedMs();
}

void AlarmMonitor::onFrame(const QByteArray &frame)
{
    // Frames that still arrive once the flag says the link is down are dropped, so the engine gets
    // no reading for a link it counts as down.
    if (!m_state.isConnectedProvider().value())
        return;
    const std::optional<QByteArray> data = BmsParser::extractRegisterData(frame);
    if (!data)
        return;
    // A block of exactly the status size is a status reading; any other size is tried as a
    // parameter block and dropped when it does not parse.
    if (data->size() == kStatusBlockBytes) {
        deliver(m_engine.onReading(elapsedMs(), alarmReadingFrom(*data)));
        armDeadline();
    } else if (const std::optional<BmsParameters> block = BmsParameters::fromRegisterData(*data)) {
        m_engine.setParameters(block->registers());
    }
}

void AlarmMonitor::onLinkChanged(bool up)
{
    if (up) {
        // Another board's episodes cannot be followed any more: they leave the active list, unsettled.
        const QString id = m_state.bleNotifierProvider().deviceId();
        if (!m_engine.device().isEmpty() && id != m_engine.device())
            m_log.closeDevice(m_engine.device());
        m_engine.setDevice(id);
        m_engine.onLinkUp(elapsedMs());
        // The thresholds come from the board's own protection parameters, read once per link. Nobody
        // asked for that read, so the settings page shows it only when it brings the block.
        m_state.reportUnawaited(m_state.parameterReader().readUnasked());
    } else {
        // When the engine answers true, the link-lost episode is closed in the log without a
        // cleared event.
        if (m_engine.onLinkDown(elapsedMs(), m_state.linkLetGoByUser()))
            closeLinkLost();
    }
    armDeadline();
}

void AlarmMonitor::closeLinkLost()
{
    // A bare event with only this device and the LinkLost kind, built just to get the episode key
    // that the log closes.
    AlarmEvent linkLost;
    linkLost.device = m_engine.device();
    linkLost.kind = AlarmKind::LinkLost;
    m_log.close(linkLost.episodeKey());
}

void AlarmMonitor::onDeadline()
{
    deliver(m_engine.onTime(elapsedMs()));
    armDeadline();
}

void AlarmMonitor::armDeadline()
{
    const std::optional<qint64> deadline = m_engine.nextDeadline();
    if (!deadline) {
        m_deadline->stop();
        return;
    }
    // A deadline already past gives 0 ms instead of a negative wait: deadline 1000 at elapsed 1200
    // gives max(0, -200) = 0.
    m_deadline->start(std::chrono::milliseconds(std::max<qint64>(0, *deadline - elapsedMs())));
}

void AlarmMonitor::deliver(const QList<AlarmEvent> &events)
{
    // One wall time for the whole batch, so events raised together share it; any timeMs the engine
    // set is replaced on the copy.
    const qint64 wallMs = m_state.clock().now().toMSecsSinceEpoch();
    for (AlarmEvent event : events) {
        event.timeMs = wallMs;
        m_log.add(event);
        if (m_recorder)
            m_recorder->recordAlarm(event);
    }
}
